// lock-item, set-item-state and the static-secret sync commands as a user
// runs them, against the fake platform and a fake gateway: what each sends,
// what it prints, and that checks fail before any request.
#include <gtest/gtest.h>

#include <fstream>

#include "fake/gateway/fake_gateway.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

// Fixture for commands that may talk to either of two servers. MainRoad's platform is started with
// three seeded items, one per item type the commands tell apart, and the fake gateway runs beside
// it. A test points a command at that gateway with -u, then reads both request logs to see which
// server was used.
class ItemStateE2E : public MainRoad {
 protected:
  void SetUp() override {
    const std::string seed = seedDir_.path() + "/seed.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Start is given its path.
    std::ofstream(seed) << R"([{"kind":"item","name":"/ds","item_type":"DYNAMIC_SECRET"},)"
                        << R"({"kind":"item","name":"/ck","item_type":"CLASSIC_KEY"},)"
                        << R"({"kind":"item","name":"/s","item_type":"STATIC_SECRET"}])";
    Start({.kfmCount = 2, .seedFile = seed});
    gw_ = fake::FakeGateway::Start();
    // A fatal failure in SetUp keeps gtest from running the test body, which is why the tests use
    // gw_ without a null check.
    ASSERT_NE(gw_, nullptr);
  }

  // Matches the path alone, whatever the method. A second call counts the earlier requests again,
  // so a test that runs a command twice expects 2 and finds the newer request at index 1.
  std::vector<fake::RecordedRequest> AccountRequests(const std::string& path) {
    std::vector<fake::RecordedRequest> out;
    for (auto& r : platform_->Account().Server().Requests()) {
      if (r.path == path) out.push_back(std::move(r));
    }
    return out;
  }

  // The account-service operations requested so far, one per line (the
  // program's start-up look at GET /status aside).
  std::string AccountPaths() {
    std::string out;
    for (const auto& r : platform_->Account().Server().Requests()) {
      // Without this exception a run that fails its checks would still leave a line here, and the
      // comparisons with "" could not hold.
      if (r.path != "/status") out += r.method + " " + r.path + "\n";
    }
    return out;
  }

  // Reads the state back through the program itself, so it adds requests of its own to the account
  // log. Count requests with that in mind.
  std::string ItemState(const std::string& name) {
    auto d = Run({"describe-item", "--name", name, "--json"});
    return JsonTexts(d.out)["item_state"];
  }

  TempDir seedDir_;
  std::unique_ptr<fake::FakeGateway> gw_;
};

TEST_F(ItemStateE2E, LockItemSendsTheDefaultActionsAndNoTTLForZero) {
  auto r = Run({"lock-item", "--name", "/s"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Item /s was successfully locked\n");
  auto sent = AccountRequests("/lock-item");
  ASSERT_EQ(sent.size(), 1u);
  // One value holding both words: the actions travel as a single comma-joined parameter, not as a
  // repeated one.
  EXPECT_EQ(sent[0].query["actions"], std::vector<std::string>{"update,read"});
  // With no --lock-ttl given the key is absent, rather than sent as 0.
  EXPECT_FALSE(sent[0].query.contains("lock_ttl"));

  // A space after the comma passes the check and is sent as typed.
  ASSERT_EQ(Run({"unlock-item", "--name", "/s"}).exitCode, 0);
  r = Run({"lock-item", "--name", "/s", "--actions", "read, update", "--lock-ttl", "30"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  sent = AccountRequests("/lock-item");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].query["actions"], std::vector<std::string>{"read, update"});
  EXPECT_EQ(sent[1].query["lock_ttl"], std::vector<std::string>{"30"});
}

TEST_F(ItemStateE2E, LockChecksFailBeforeAnyRequest) {
  // The TTL cases sit just past the upper bound (2881) and below the lower one. The -1 is joined
  // with '=' so that its dash cannot be read as another flag. "read,,update" splits into three
  // parts with an empty middle one, and "enabled" shows that the state is matched by case.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"lock-item", "--name", "/s", "--lock-ttl", "2881"}, "lock TTL must be between 1 and 2880 minutes (default 60)\n"},
      {{"lock-item", "--name", "/s", "--lock-ttl=-1"}, "lock TTL must be between 1 and 2880 minutes (default 60)\n"},
      {{"lock-item", "--name", "/s", "--actions", "read,write"},
       "invalid action 'write'; allowed values: read, update\n"},
      {{"lock-item", "--name", "/s", "--actions", "read,,update"}, "empty action is not allowed\n"},
      {{"set-item-state", "--name", "/s", "--desired-state", "enabled"},
       "Incorrect value for --desired-state; valid options are: [Enabled/Disabled]\n"},
  };
  // Drops what was logged before the loop, so the final check sees only what these cases caused.
  platform_->ClearRequests();
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
  }
  // Checked once for all the cases; on failure the text shows the method and path of each request
  // that got out.
  EXPECT_EQ(AccountPaths(), "");
}

TEST_F(ItemStateE2E, SetItemStateByItemType) {
  // A static secret: the platform's item state.
  auto r = Run({"set-item-state", "--name", "/s", "--desired-state", "Disabled"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Item /s's state was successfully set to Disabled\n");
  EXPECT_EQ(ItemState("/s"), "Disabled");

  // A classic key changes state through its own road (rotation lock first).
  r = Run({"set-item-state", "--name", "/ck", "--desired-state", "Disabled", "--version", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Item /ck version 2's state was successfully set to Disabled\n");
  EXPECT_EQ(AccountRequests("/classic-key-rotation-lock").size(), 1u);
  auto states = AccountRequests("/set-item-state");
  // back() on an empty vector is undefined, so this has to stop the test first.
  ASSERT_FALSE(states.empty());
  // The last request is taken because the log still holds whatever the static secret's change
  // sent.
  EXPECT_EQ(states.back().query["item_name"], std::vector<std::string>{"/ck"});
  EXPECT_EQ(states.back().query["item_version"], std::vector<std::string>{"2"});

  // A dynamic secret is stopped on its gateway, by numeric id.
  auto describe = Run({"describe-item", "--name", "/ds", "--json"});
  auto any = json::ParseAny(describe.out);
  ASSERT_TRUE(any) << describe.out;
  // The seed gives no id, so it is read from describe-item. JSON numbers are held as double here,
  // and As gives null for another type.
  const auto* id = any->As<AnyMap>()->at("item_id").As<double>();
  ASSERT_NE(id, nullptr);
  r = Run({"set-item-state", "--name", "/ds", "--desired-state", "Disabled", "-u", gw_->BaseUrl()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Item /ds's state was successfully set to Disabled\n");
  auto sent = gw_->Requests("GET");
  ASSERT_EQ(sent.size(), 1u);
  // The cast matters: std::to_string of a double 7 gives "7.000000", while the path needs "7".
  EXPECT_EQ(sent[0].path, "/config/ds_producer/stop/" + std::to_string(static_cast<int64_t>(*id)));
  EXPECT_TRUE(sent[0].Header("Authorization").starts_with("Bearer "));
}

TEST_F(ItemStateE2E, StaticSecretSyncWithAQJNPostsToTheGateway) {
  auto r = Run({"static-secret-sync", "--name", "/s", "--qjn-name", "/q", "--remote-secret-name", "remote",
                "-u", gw_->BaseUrl()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Static secret /s sync with QJN /q to remote secret remote was successfully created\n");
  auto sent = gw_->Requests("POST", "/config/sync-qjn");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rawQuery, "item_name=%2Fs");
  // The whole body is compared as text, which fixes the key order as well as the defaults for
  // flags not given: empty strings, "all" twice, and delete_remote true.
  EXPECT_EQ(sent[0].body,
            R"({"qjn_item_name":"/q","secret_name":"remote","secret_id":"","namespace":"",)"
            R"("selected_repositories":"all","selected_environments":"all","jq_secret_filter":"",)"
            R"("delete_remote":true})");

  // --delete-remote=false leaves the key out.
  r = Run({"static-secret-sync", "--name", "/s", "--qjn-name", "/q", "--remote-secret-name", "remote",
           "--delete-remote", "false", "-u", gw_->BaseUrl()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  sent = gw_->Requests("POST", "/config/sync-qjn");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body.find("delete_remote"), std::string::npos) << sent[1].body;
}

TEST_F(ItemStateE2E, StaticSecretSyncAcceptsOnly201) {
  // Replaces the gateway's usual answer before the command runs. A 200 with valid JSON is still a
  // failure to this command.
  gw_->Server().Route("POST", "/config/sync-qjn", fake::Reply::Json(200, "{}"));
  auto r = Run({"static-secret-sync", "--name", "/s", "--qjn-name", "/q", "--remote-secret-name", "remote",
                "-u", gw_->BaseUrl()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("sync operation failed: ")) << r.err;
}

TEST_F(ItemStateE2E, StaticSecretSyncWithOnlyTheNameSyncsEveryAttachedQJN) {
  auto r = Run({"static-secret-sync", "--name", "/s", "-u", gw_->BaseUrl()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Static secret /s sync with QJNs to remote secrets was successfully created\n");
  auto all = AccountRequests("/sync-qjn-all");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].query["item_name"], std::vector<std::string>{"/s"});
  // The gateway was named with -u, yet the request goes to the account service alone.
  EXPECT_TRUE(gw_->Requests().empty());
}

TEST_F(ItemStateE2E, SyncChecksFailInPreRun) {
  // The QJN name and the remote secret name go together: each case gives one without the other.
  // Giving neither is valid and syncs what is attached.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"static-secret-sync", "--name", "/s", "--qjn-name", "/q"},
       "missing remote secret name for sync creation. if you want to sync already attached QJN's, please set only "
       "secret name\n"},
      {{"static-secret-sync", "--name", "/s", "--remote-secret-name", "r"},
       "missing Pellowin name for sync creation. if you want to sync already attached QJN's, please set only "
       "secret name\n"},
  };
  platform_->ClearRequests();
  for (const auto& c : cases) {
    auto args = c.args;
    // With a gateway supplied, the missing name is what fails the command, and the empty gateway
    // log below has meaning.
    args.insert(args.end(), {"-u", gw_->BaseUrl()});
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(AccountPaths(), "");
  EXPECT_TRUE(gw_->Requests().empty());
}

TEST_F(ItemStateE2E, DeleteSyncSendsSecretNameOnlyWhenGiven) {
  auto r = Run({"static-secret-delete-sync", "--name", "/s", "--qjn-name", "/q", "-u", gw_->BaseUrl()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Static secret /s sync to QJN /q was successfully deleted\n");
  r = Run({"static-secret-delete-sync", "--name", "/s", "--qjn-name", "/q", "--remote-secret-name", "rs",
           "--delete-from-qjn", "-u", gw_->BaseUrl()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto sent = gw_->Requests("DELETE", "/config/sync-qjn");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].rawQuery, "item_name=%2Fs");
  // The remote name adds secret_name to the query, while --delete-from-qjn shows up in the body as
  // delete_remote.
  EXPECT_EQ(sent[1].rawQuery, "item_name=%2Fs&secret_name=rs");
  EXPECT_NE(sent[1].body.find(R"("delete_remote":true)"), std::string::npos) << sent[1].body;
}

}  // namespace
}  // namespace morvelin::e2e
