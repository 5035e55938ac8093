// The operations on stored rotated secrets through the real binary against
// the fake platform (rotated secrets with and without Windows services, a
// target-rotator value) and a fake gateway: list, delete, get-value, sync,
// delete-sync and gateway-rotate-secret with its confirmation.
#include <fstream>

#include "fake/gateway/fake_gateway.h"
#include "process.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

class RotatedSecretOps : public MainRoad {
 protected:
  void SetUp() override {
    const std::string seed = seedDir_.path() + "/seed.json";
    std::ofstream(seed) << R"([
      {"kind": "target", "name": "/t/box", "target_details": {
         "ssh_target_details": {"username": "root", "password": "pw"}}},
      {"kind": "item", "name": "/rs/box", "item_type": "ROTATED_SECRET", "target_name": "/t/box",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "target-rotator"}}},
      {"kind": "item", "name": "/rs/win", "item_type": "ROTATED_SECRET", "item_sub_type": "windows",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "user-pass-rotator",
         "services_details": [{"name": "svc1", "host": "h1"}, {"name": "svc2", "host": "h2"}]}}},
      {"kind": "item", "name": "/rs/iis", "item_type": "ROTATED_SECRET", "item_sub_type": "windows",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "target-rotator",
         "services_details": [{"name": "svc", "host": "h"}],
         "iis_apps_details": [{"name": "app1", "host": "h"}, {"name": "app2", "host": "h"}]}}},
      {"kind": "item", "name": "/rs/bare", "item_type": "ROTATED_SECRET", "item_sub_type": "windows",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "user-pass-rotator"}}}
    ])";
    Start({.kfmCount = 2, .seedFile = seed});
    gw_ = fake::FakeGateway::Start();
    ASSERT_NE(gw_, nullptr);
  }
  void TearDown() override {
    if (gw_) gw_->Server().Stop();
    MainRoad::TearDown();
  }
  std::vector<std::string> Cmd(std::vector<std::string> words) {
    words.insert(words.end(), {"-u", gw_->BaseUrl()});
    return words;
  }
  ProcessResult RunWithInput(const std::vector<std::string>& args, const std::string& input) {
    auto o = Options();
    o.stdinText = input;
    return RunMorvelin(args, o);
  }
  static AnyMap Body(const fake::RecordedRequest& r) {
    auto any = json::ParseAny(r.body);
    return any && any->As<AnyMap>() ? *any->As<AnyMap>() : AnyMap{};
  }
  static std::string Text(const AnyMap& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? "<absent>" : json::Marshal(it->second).value_or("?");
  }
  static std::string Query(const fake::RecordedRequest& r, const std::string& key) {
    auto it = r.query.find(key);
    return it == r.query.end() || it->second.empty() ? "<absent>" : it->second.front();
  }
  size_t SentToGateway() {
    size_t n = 0;
    for (const auto& r : gw_->Requests()) n += r.path.starts_with("/config/rotated_secret") ? 1 : 0;
    return n;
  }
  TempDir seedDir_;
  std::unique_ptr<fake::FakeGateway> gw_;
};

TEST_F(RotatedSecretOps, ListPrintsTheGatewaysPageAsIndentedJson) {
  // A page without items shows them as null, as the gateway sent none.
  gw_->SetPart("/config/rotated_secret", R"({"next_page":"p2","has_next":true})");
  auto c = Run(Cmd({"rotated-secret", "list"}));
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_EQ(c.out, "{\n  \"items\": null,\n  \"next_page\": \"p2\",\n  \"has_next\": true\n}\n");
  auto gets = gw_->Requests("GET", "/config/rotated_secret");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_TRUE(gets[0].Header("Authorization").starts_with("Bearer ")) << gets[0].Header("Authorization");

  gw_->SetPart("/config/rotated_secret", "[1]");
  auto bad = Run(Cmd({"rotated-secret", "list"}));
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("failed to unmarshal rotated secrets list reponse: "), std::string::npos) << bad.err;
}

TEST_F(RotatedSecretOps, DeleteSendsTheVersionAndNamesTheDeletedOne) {
  struct Case {
    std::vector<std::string> more;
    std::string version;  // the body's "version"
    std::string force;    // the body's "force_delete_in_provider"
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {{}, "-1", "<absent>", "Rotated secret /rs/a was successfully deleted\n"},
           {{"--version", "3", "--force-delete", "true"}, "3", "true",
            "Rotated secret /rs/a version 3 was successfully deleted\n"},
           {{"--version", "0"}, "<absent>", "<absent>", "Rotated secret /rs/a was successfully deleted\n"}}) {
    auto args = Cmd({"rotated-secret", "delete", "--name", "/rs/a"});
    args.insert(args.end(), c.more.begin(), c.more.end());
    auto r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.line);
    auto deletes = gw_->Requests("DELETE", "/config/rotated_secret");
    ASSERT_FALSE(deletes.empty());
    auto body = Body(deletes.back());
    EXPECT_EQ(Text(body, "name"), "\"/rs/a\"");
    EXPECT_EQ(Text(body, "version"), c.version) << c.line;
    EXPECT_EQ(Text(body, "force_delete_in_provider"), c.force) << c.line;
  }
  // A reply that names version 0 is shown with it.
  gw_->Server().Route("DELETE", "/config/rotated_secret",
                      fake::Reply::Json(200, R"({"item_name":"/rs/a","version_deleted":0})"));
  auto zero = Run(Cmd({"rotated-secret", "delete", "-n", "/rs/a"}));
  ASSERT_EQ(zero.exitCode, 0) << zero.err;
  EXPECT_EQ(zero.out, "Rotated secret /rs/a version 0 was successfully deleted\n");

  gw_->Server().Route("DELETE", "/config/rotated_secret", fake::Reply::Json(500, R"({"error":"boom"})"));
  auto failed = Run(Cmd({"rotated-secret", "delete", "-n", "/rs/a"}));
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("failed to delete item /rs/a. error: "), std::string::npos) << failed.err;
}

TEST_F(RotatedSecretOps, GetValueReadsThroughThePlatform) {
  auto r = Run({"rotated-secret", "get-value", "--name", "/rs/box"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"value\": {\n    \"username\": \"root\",\n    \"password\": \"pw\"\n  }\n}\n");
  auto bad = Run({"rotated-secret", "get-value", "--name", "/rs/box", "--ignore-cache", "yes"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("Invalid parameter value - ignore-cache should be true or false"), std::string::npos)
      << bad.err;
}

TEST_F(RotatedSecretOps, SyncWithAConnectorPostsAndWithoutPutsToSyncAll) {
  auto one = Run(Cmd({"rotated-secret", "sync", "-n", "/rs/a", "--qjn-name", "/qjn", "--remote-secret-name",
                      "remote"}));
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.out, "Rotated secret /rs/a sync with QJN /qjn to remote secret remote was successfully created\n");
  auto posts = gw_->Requests("POST", "/config/rotated_secret/sync-qjn");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(Query(posts[0], "item_name"), "/rs/a");
  auto body = Body(posts[0]);
  EXPECT_EQ(Text(body, "qjn_item_name"), "\"/qjn\"");
  EXPECT_EQ(Text(body, "delete_remote"), "true");

  auto kept = Run(Cmd({"rotated-secret", "sync", "-n", "/rs/a", "--qjn-name", "/qjn", "--remote-secret-name", "r",
                       "--delete-remote", "false", "--json"}));
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_EQ(kept.out,
            "{\n  \"secret-name\": \"/rs/a\",\n  \"qjn-name\": \"/qjn\",\n  \"remote-secret-name\": \"r\"\n}\n");
  body = Body(gw_->Requests("POST", "/config/rotated_secret/sync-qjn").back());
  EXPECT_EQ(Text(body, "delete_remote"), "<absent>");

  auto all = Run(Cmd({"rotated-secret", "sync", "-n", "/rs/a"}));
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.out, "Rotated secret /rs/a sync with QJNs to remote secrets was successfully created\n");
  auto puts = gw_->Requests("PUT", "/config/rotated_secret/sync-qjn-all");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(Query(puts[0], "item_name"), "/rs/a");

  // Each path accepts only its own status.
  gw_->Server().Route("PUT", "/config/rotated_secret/sync-qjn-all", fake::Reply::Json(200, "{}"));
  gw_->Server().Route("POST", "/config/rotated_secret/sync-qjn", fake::Reply::Json(200, "{}"));
  for (const auto& args : {Cmd({"rotated-secret", "sync", "-n", "/rs/a"}),
                           Cmd({"rotated-secret", "sync", "-n", "/rs/a", "--qjn-name", "q", "--remote-secret-name",
                                "r"})}) {
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("sync operation failed: "), std::string::npos) << r.err;
  }
}

TEST_F(RotatedSecretOps, SyncWithOnlyOneOfConnectorAndRemoteNameFailsBeforeSending) {
  struct Case {
    std::string flag, message;
  };
  for (const Case& c : std::vector<Case>{
           {"--remote-secret-name",
            "missing Pellowin name for sync creation. if you want to sync already attached QJN's, please set only "
            "secret name"},
           {"--qjn-name",
            "missing remote secret name for sync creation. if you want to sync already attached QJN's, please set "
            "only secret name"}}) {
    auto r = Run(Cmd({"rotated-secret", "sync", "-n", "/rs/a", c.flag, "x"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(SentToGateway(), 0u);
}

TEST_F(RotatedSecretOps, DeleteSyncNamesTheRemoteSecretOnlyWhenGiven) {
  auto plain = Run(Cmd({"rotated-secret", "delete-sync", "-n", "/rs/a", "--qjn-name", "/qjn"}));
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.out, "Rotated secret /rs/a sync to QJN /qjn was successfully deleted\n");
  auto named = Run(Cmd({"rotated-secret", "delete-sync", "-n", "/rs/a", "--qjn-name", "/qjn", "--remote-secret-name",
                        "/r", "--delete-from-qjn", "true"}));
  ASSERT_EQ(named.exitCode, 0) << named.err;
  auto deletes = gw_->Requests("DELETE", "/config/rotated_secret/sync-qjn");
  ASSERT_EQ(deletes.size(), 2u);
  EXPECT_EQ(Query(deletes[0], "item_name"), "/rs/a");
  EXPECT_EQ(Query(deletes[0], "secret_name"), "<absent>");
  EXPECT_EQ(Query(deletes[1], "secret_name"), "/r");
  for (const auto& d : deletes) EXPECT_EQ(Text(Body(d), "qjn_item_name"), "\"/qjn\"");
  EXPECT_EQ(Text(Body(deletes[1]), "delete_remote"), "true");

  auto missing = Run(Cmd({"rotated-secret", "delete-sync", "-n", "/rs/a"}));
  EXPECT_EQ(missing.exitCode, 1);
  gw_->Server().Route("DELETE", "/config/rotated_secret/sync-qjn", fake::Reply::Json(404, "{}"));
  auto failed = Run(Cmd({"rotated-secret", "delete-sync", "-n", "/rs/a", "--qjn-name", "/qjn"}));
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("delete sync failed: "), std::string::npos) << failed.err;
}

TEST_F(RotatedSecretOps, RotateReportsTheGatewaysAnswer) {
  auto done = Run(Cmd({"gateway-rotate-secret", "-n", "/rs/a"}));
  ASSERT_EQ(done.exitCode, 0) << done.err;
  EXPECT_EQ(done.out, "The Rotated Secret named /rs/a was successfully rotated\n");
  auto rotations = gw_->Requests("POST", "/config/rotated_secret/rotate");
  ASSERT_EQ(rotations.size(), 1u);
  EXPECT_EQ(Query(rotations[0], "item_name"), "/rs/a");
  EXPECT_EQ(rotations[0].body, "{}");

  gw_->Server().Route("POST", "/config/rotated_secret/rotate", fake::Reply::Json(202, "{}"));
  auto pending = Run(Cmd({"rotate-secret", "-n", "/rs/a"}));
  ASSERT_EQ(pending.exitCode, 0) << pending.err;
  EXPECT_EQ(pending.out, "The Rotated Secret named /rs/a is in rotation progress\n");

  gw_->Server().Route("POST", "/config/rotated_secret/rotate", fake::Reply::Json(201, "{}"));
  auto other = Run(Cmd({"rotate-secret", "-n", "/rs/a"}));
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_NE(other.err.find("failed to rotate secret: "), std::string::npos) << other.err;

  auto yes = Run(Cmd({"gateway-rotate-secret", "-n", "/rs/a", "--rotate-all-services", "yes"}));
  EXPECT_EQ(yes.exitCode, 1);
  EXPECT_NE(yes.err.find("invalid parameter value - rotate-all-services should be true or false"),
            std::string::npos)
      << yes.err;
  EXPECT_EQ(gw_->Requests("POST", "/config/rotated_secret/rotate").size(), 3u);
}

TEST_F(RotatedSecretOps, RotatingTheServicesAsksFirstAndSendsThem) {
  for (const std::string answer : {"Y\n", "yes\n"}) {
    auto t = RunOnTerminal(Cmd({"gateway-rotate-secret", "-n", "/rs/win", "-r", "1"}), Options(),
                           {{"Please type your answer:", answer}});
    ASSERT_EQ(t.second, 0) << t.first;
    EXPECT_NE(t.first.find("The following will be rotated: windows services: svc1, svc2. "), std::string::npos)
        << t.first;
    EXPECT_NE(t.first.find("The Rotated Secret named /rs/win was successfully rotated"), std::string::npos)
        << t.first;
  }
  // A user-password secret has its services refreshed first.
  auto refreshes = gw_->Requests("POST", "/config/rotated_secret/sync");
  ASSERT_EQ(refreshes.size(), 2u);
  EXPECT_EQ(Query(refreshes[0], "item_name"), "/rs/win");
  auto rotations = gw_->Requests("POST", "/config/rotated_secret/rotate");
  ASSERT_EQ(rotations.size(), 2u);
  auto services = Body(rotations[0])["services"];
  ASSERT_NE(services.As<AnyList>(), nullptr) << rotations[0].body;
  ASSERT_EQ(services.As<AnyList>()->size(), 2u);
  EXPECT_EQ(Text(Body(rotations[0]), "iis_apps"), "<absent>");

  auto no = RunOnTerminal(Cmd({"gateway-rotate-secret", "-n", "/rs/win", "-r", "true"}), Options(),
                          {{"Please type your answer:", "n\n"}});
  EXPECT_EQ(no.second, 1);
  EXPECT_NE(no.first.find("aborting"), std::string::npos) << no.first;
  EXPECT_EQ(gw_->Requests("POST", "/config/rotated_secret/rotate").size(), 2u);
}

TEST_F(RotatedSecretOps, TheTerminalPromptNamesServicesAndApplications) {
  auto t = RunOnTerminal(Cmd({"gateway-rotate-secret", "-n", "/rs/iis", "-r", "true"}), Options(),
                         {{"Please type your answer:", "y\n"}});
  ASSERT_EQ(t.second, 0) << t.first;
  EXPECT_NE(t.first.find("windows services: svc, IIS apps: app1, app2"), std::string::npos) << t.first;
  // Not a user-password secret: no refresh.
  EXPECT_TRUE(gw_->Requests("POST", "/config/rotated_secret/sync").empty());
  auto body = Body(gw_->Requests("POST", "/config/rotated_secret/rotate").back());
  ASSERT_NE(body["iis_apps"].As<AnyList>(), nullptr);
  EXPECT_EQ(body["iis_apps"].As<AnyList>()->size(), 2u);
}

TEST_F(RotatedSecretOps, RotatingServicesOfASecretWithoutAnyFails) {
  auto r = RunWithInput(Cmd({"gateway-rotate-secret", "-n", "/rs/bare", "-r", "true"}), "y\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("rotated secret has no services or IIS apps associated with it"), std::string::npos) << r.err;
  EXPECT_TRUE(gw_->Requests("POST", "/config/rotated_secret/rotate").empty());

  gw_->Server().Route("POST", "/config/rotated_secret/sync", fake::Reply::Json(500, "{}"));
  auto refresh = RunWithInput(Cmd({"gateway-rotate-secret", "-n", "/rs/win", "-r", "true"}), "y\n");
  EXPECT_EQ(refresh.exitCode, 1);
  EXPECT_NE(refresh.err.find("failed to sync rotated secret services: "), std::string::npos) << refresh.err;
}

}  // namespace
}  // namespace morvelin::e2e
