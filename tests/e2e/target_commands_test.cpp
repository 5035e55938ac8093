// The target group and the flat target lifecycle commands, run through the
// program against the fake platform.
#include <fstream>
#include <regex>

#include "core/urlx.h"
#include "fake/fake_server.h"
#include "road.h"
#include "target_road.h"

namespace morvelin::e2e {
namespace {

TEST_F(TargetCommands, CreateAwsSendsOnlyItsDetailsAndWarnsOfTheKeyOnTheCommandLine) {
  platform_->Account().Server().ClearRequests();
  auto r = CreateAws("t1", {"--region", "us-east-1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kWarning) + "A new target named t1 was successfully created\n");
  EXPECT_EQ(Sent("POST", "/target").size(), 1u);
  EXPECT_EQ(r.err.find("S3cr3t-Wq4Zn8Lx2V"), std::string::npos);

  auto details = StoredDetails("t1");
  ASSERT_EQ(details.size(), 1u);
  const auto aws = details.contains("aws_target_details") ? *details.at("aws_target_details").As<AnyMap>() : AnyMap{};
  EXPECT_EQ(Text(aws, "aws_access_key_id"), "AKIAEXAMPLE");
  EXPECT_EQ(Text(aws, "aws_region"), "us-east-1");
  // The secret travelled encrypted and a plain read of the target shows none.
  auto create = Sent("POST", "/target");
  EXPECT_EQ(create[0].body.find("S3cr3t-Wq4Zn8Lx2V"), std::string::npos);
  auto got = Run({"target", "get", "--name", "t1"});
  EXPECT_EQ(got.exitCode, 0) << got.err;
  EXPECT_EQ(got.out.find("S3cr3t-Wq4Zn8Lx2V"), std::string::npos) << got.out;

  // Without --region the region is the default one.
  ASSERT_EQ(CreateAws("t2").exitCode, 0);
  auto t2 = StoredDetails("t2");
  const auto aws2 = t2.contains("aws_target_details") ? *t2.at("aws_target_details").As<AnyMap>() : AnyMap{};
  EXPECT_EQ(Text(aws2, "aws_region"), "us-east-2");
}

TEST_F(TargetCommands, CreateWithJsonPrintsOnlyTheTargetId) {
  auto r = CreateAws("t1", {"--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto v = Parsed(r.out);
  const auto* m = v.As<AnyMap>();
  ASSERT_NE(m, nullptr) << r.out;
  ASSERT_EQ(m->size(), 1u) << r.out;
  EXPECT_TRUE(m->contains("target_id")) << r.out;
}

TEST_F(TargetCommands, CloudIdentityWithAGeneratedExternalIdStoresALowerCaseUuid) {
  auto r = Run({"target", "create", "aws", "--name", "t1", "-i", "--generate-external-id"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "A new target named t1 was successfully created\n");
  auto details = StoredDetails("t1");
  const auto aws = details.contains("aws_target_details") ? *details.at("aws_target_details").As<AnyMap>() : AnyMap{};
  const AnyMap opt = aws.contains("gw_cloud_identity_external_id_opt")
                         ? *aws.at("gw_cloud_identity_external_id_opt").As<AnyMap>()
                         : AnyMap{};
  const std::string id = Text(opt, "generated_external_id");
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
}

TEST_F(TargetCommands, RefusedCreatesSendNothing) {
  platform_->Account().Server().ClearRequests();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"target", "create", "aws", "--name", "t", "--no-creds-cleanup", "--access-key", "S"},
       "AWSAccessKeyID must not be empty\n"},
      {{"target", "create", "aws", "--name", "t", "--access-key-id", "A", "--access-key", "S", "--max-versions", "0"},
       "invalid max-versions. should be a positive number \n"},
      {{"target", "create", "aws", "--name", "t", "--access-key-id", "A", "--access-key", "S", "--lock-ttl", "2881"},
       "lock TTL must be between 1 and 2880 minutes (default 60)\n"},
      {{"target", "create", "aws", "--name", "t", "--access-key-id", "A", "--access-key", "S", "--delete-protection",
        "yes"},
       "invalid delete-protection. Valid options [true, false]\n"},
      {{"target", "create", "aws", "--name", "t", "--access-key-id", "A", "--access-key", "S", "--region", "mars-1"},
       "Invalid AWS Region \"mars-1\"\n"},
      {{"target", "create", "splunk", "--name", "s", "-u", "https://s:8089", "--password", "p", "--splunk-token", "x"},
       "please provide either username/password or token for splunk target (password cannot be used together with "
       "token)\n"},
      {{"target", "create", "gcp", "--name", "g"}, "Missing service account key\n"},
      {{"target", "create", "dockerhub", "--name", "d", "--dockerhub-username", "u", "--dockerhub-password", ""},
       "missing DockerHub password\n"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[2] << " " << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.err.find("S3cr3t-Wq4Zn8Lx2V"), std::string::npos);
  }
  EXPECT_TRUE(Sent("POST", "/target").empty());
}

TEST_F(TargetCommands, CreateSplunkAndGcpAndDockerhub) {
  auto s = Run({"target", "create", "splunk", "--name", "s", "-u", "https://s:8089", "--splunk-token", "tok"});
  ASSERT_EQ(s.exitCode, 0) << s.err;
  EXPECT_EQ(s.out, std::string(kWarning) + "A new target named s was successfully created\n");
  auto sd = StoredDetails("s");
  const auto splunk = sd.contains("splunk_target_details") ? *sd.at("splunk_target_details").As<AnyMap>() : AnyMap{};
  EXPECT_EQ(Text(splunk, "auth_mode"), "token");

  auto g = Run({"target", "create", "gcp", "--name", "g", "-i"});
  ASSERT_EQ(g.exitCode, 0) << g.err;
  EXPECT_EQ(g.out, "A new target named g was successfully created\n");

  auto d = Run({"target", "create", "dockerhub", "--name", "d", "--dockerhub-username", "u", "--dockerhub-password",
                "p"});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_EQ(d.out, "A new target named d was successfully created\n");
}

TEST_F(TargetCommands, UpdateRenamesKeepsTheDescriptionAndTheExternalId) {
  ASSERT_EQ(Run({"target", "create", "aws", "--name", "t1", "--access-key-id", "AKIAEXAMPLE", "--access-key", "S3cr3t-Wq4Zn8Lx2V",
                 "--generate-external-id", "--description", "keep me"})
                .exitCode,
            0);
  auto before = StoredDetails("t1");
  const auto aws0 = before.contains("aws_target_details") ? *before.at("aws_target_details").As<AnyMap>() : AnyMap{};
  const AnyMap opt0 = aws0.contains("gw_cloud_identity_external_id_opt")
                          ? *aws0.at("gw_cloud_identity_external_id_opt").As<AnyMap>()
                          : AnyMap{};
  const std::string id = Text(opt0, "generated_external_id");
  ASSERT_EQ(id.size(), 36u);

  platform_->Account().Server().ClearRequests();
  auto r = Run({"target", "update", "aws", "--name", "t1", "--new-name", " a / b ", "--access-key-id", "AKIANEW",
                "--access-key", "S2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kWarning) + "Target t1 was successfully updated\n");
  auto puts = Sent("PUT", "/target");
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[0].query["target_name"], std::vector<std::string>{"t1"});
  EXPECT_EQ(Text(*Parsed(puts[0].body).As<AnyMap>(), "new_target_name"), "a/b");
  EXPECT_EQ(Text(*Parsed(puts[0].body).As<AnyMap>(), "comment"), "keep me");
  EXPECT_EQ(puts[1].query["target_name"], std::vector<std::string>{"a/b"});

  auto after = StoredDetails("a/b");
  const auto aws = after.contains("aws_target_details") ? *after.at("aws_target_details").As<AnyMap>() : AnyMap{};
  EXPECT_EQ(Text(aws, "aws_access_key_id"), "AKIANEW");
  const AnyMap opt = aws.contains("gw_cloud_identity_external_id_opt")
                         ? *aws.at("gw_cloud_identity_external_id_opt").As<AnyMap>()
                         : AnyMap{};
  EXPECT_EQ(Text(opt, "generated_external_id"), id);
  auto got = Run({"target", "get", "--name", "a/b"});
  ASSERT_EQ(got.exitCode, 0) << got.err;
  EXPECT_EQ(Text(*Parsed(got.out).As<AnyMap>(), "comment"), "keep me");

  // An explicitly empty description is sent as the new, empty comment
  // without reading the stored one first.
  ASSERT_EQ(Run({"target", "create", "dockerhub", "--name", "d", "--dockerhub-username", "u", "--dockerhub-password",
                 "p", "--description", "x"})
                .exitCode,
            0);
  platform_->Account().Server().ClearRequests();
  ASSERT_EQ(Run({"target", "update", "dockerhub", "--name", "d", "--dockerhub-username", "u", "--dockerhub-password",
                 "p", "--description", ""})
                .exitCode,
            0);
  auto cleared = Sent("PUT", "/target");
  ASSERT_EQ(cleared.size(), 2u);
  EXPECT_EQ(Text(*Parsed(cleared[0].body).As<AnyMap>(), "comment"), "");
  EXPECT_TRUE(Sent("GET", "/target/").empty());
}

TEST_F(TargetCommands, UpdateWithJsonPrintsAnEmptyObjectAndBadBooleansFailFirst) {
  ASSERT_EQ(CreateAws("t1").exitCode, 0);
  auto r = Run({"target", "update", "aws", "--name", "t1", "--access-key-id", "A", "--access-key", "S", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{}\n");

  platform_->Account().Server().ClearRequests();
  for (const auto& [flag, name] : std::vector<std::pair<std::string, std::string>>{
           {"--keep-prev-version", "keep-prev-version"}, {"--delete-protection", "delete-protection"}}) {
    auto bad = Run({"target", "update", "aws", "--name", "t1", "--access-key-id", "A", "--access-key", "S", flag, "yes"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, "invalid " + name + ". Valid options [true, false]\n");
  }
  EXPECT_EQ(platform_->Account().Server().RequestCount(), 0u);
}

TEST_F(TargetCommands, AFailedDetailsUpdateLeavesTheRenameInForce) {
  ASSERT_EQ(Run({"target", "create", "dockerhub", "--name", "d1", "--dockerhub-username", "u", "--dockerhub-password",
                 "p"})
                .exitCode,
            0);
  ASSERT_TRUE(platform_->FailOperation("GetUploadTargetSecretCredentials", 500));
  auto r = Run({"target", "update", "dockerhub", "--name", "d1", "--new-name", "d2", "--dockerhub-username", "u",
                "--dockerhub-password", "p2", "--description", "x"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.starts_with("failed to update target details: ")) << r.err;
  auto renamed = Run({"target", "get", "--name", "d2"});
  EXPECT_EQ(renamed.exitCode, 0) << renamed.err;
}

TEST_F(TargetCommands, ListChecksItsTypesBeforeAnyCall) {
  ASSERT_EQ(Run({"target", "list", "-t", "redis"}).exitCode, 0);
  platform_->Account().Server().ClearRequests();
  auto r = Run({"target", "list", "-t", "foo"});
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_TRUE(r.err.starts_with("invalid requested type 'foo'; valid options are: [")) << r.err;
  const std::string list = r.err.substr(r.err.find('[') + 1, r.err.find(']') - r.err.find('[') - 1);
  std::istringstream words(list);
  std::set<std::string> names;
  for (std::string w; words >> w;) names.insert(w);
  EXPECT_EQ(names.size(), 54u);
  EXPECT_TRUE(names.contains("redis") && names.contains("f5-big-ip") && names.contains("globalsign_atlas"));
  EXPECT_EQ(platform_->Account().Server().RequestCount(), 0u);
  EXPECT_EQ(Run({"list-targets", "-t", "MySQL"}).exitCode, 1);
}

TEST_F(TargetCommands, LockTargetChecksActionsAndBoundsAndTheFakeKeepsTheLock) {
  ASSERT_EQ(CreateAws("t1").exitCode, 0);
  struct Case {
    std::vector<std::string> extra;
    std::string err;  // "" succeeds
  } cases[] = {
      {{"--actions", "read, update"}, ""},
      {{"--actions", "read,,update"}, "empty action is not allowed\n"},
      {{"--actions", "Read"}, "invalid action 'Read'; allowed values: read, update\n"},
      {{"--lock-ttl", "2880"}, ""},
      {{"--lock-ttl", "2881"}, "lock TTL must be between 1 and 2880 minutes (default 60)\n"},
      // A negative value is taken only joined to its flag.
      {{"--lock-ttl=-1"}, "lock TTL must be between 1 and 2880 minutes (default 60)\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"lock-target", "--name", "t1"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = Run(args);
    if (c.err.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, "Target t1 was successfully locked\n");
    } else {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, c.err);
    }
  }
  auto locked = Run({"target", "get", "--name", "t1"});
  EXPECT_NE(locked.out.find("\"locking_info\""), std::string::npos) << locked.out;
  auto unlocked = Run({"unlock-target", "--name", "t1"});
  EXPECT_EQ(unlocked.out, "Target t1 was successfully unlocked\n") << unlocked.err;
  EXPECT_EQ(Run({"target", "get", "--name", "t1"}).out.find("\"locking_info\""), std::string::npos);
}

TEST_F(TargetCommands, UpdateTargetWithOnlyANameSendsNothing) {
  ASSERT_EQ(CreateAws("t1", {"--description", "d"}).exitCode, 0);
  platform_->Account().Server().ClearRequests();
  auto r = Run({"update-target", "--name", "t1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Nothing to update\n");
  EXPECT_TRUE(Sent("PUT", "/target").empty());
  auto changed = Run({"update-target", "--name", "t1", "--max-versions", "5"});
  EXPECT_EQ(changed.out, "The target was successfully updated\n") << changed.err;
}

TEST_F(TargetCommands, DeleteTargetsCleansEveryPageBeforeTheDelete) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(CreateAws("/x/t" + std::to_string(i)).exitCode, 0);
  platform_->Account().Server().ClearRequests();
  // Three pages of one target each.
  int page = 0;
  platform_->Account().SetHandler("ListTargetsInPath", [&page](const fake::RecordedRequest&) {
    const int n = page++;
    std::string next = n < 2 ? std::to_string(n + 1) : "";
    return fake::Reply::Json(200, R"({"targets": [{"target_name": "/x/t)" + std::to_string(n) +
                                      R"("}], "folders": [], "next_page": ")" + next + R"("})");
  });
  auto r = Run({"delete-targets", "-p", "/x", "--force-deletion"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Target(s) deleted successfully from /x\n");
  std::vector<std::string> read;
  for (const auto& q : Sent("GET", "/target/"))
    if (q.query.contains("target_name")) read.push_back(q.query.at("target_name")[0]);
  EXPECT_EQ(read, (std::vector<std::string>{"/x/t0", "/x/t1", "/x/t2"}));
  EXPECT_EQ(page, 3);
}

TEST_F(TargetCommands, DeletePrintsItsLineAndForceDeletionDeletesAtOnce) {
  ASSERT_EQ(CreateAws("t1").exitCode, 0);
  platform_->Account().Server().ClearRequests();
  auto r = Run({"target", "delete", "--name", "t1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Target t1 was successfully deleted\n");
  auto sent = Sent("DELETE", "/target");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query["target_name"], std::vector<std::string>{"t1"});
  EXPECT_NE(sent[0].query["delete_immediately"], std::vector<std::string>{"true"});
  EXPECT_NE(Run({"target", "get", "--name", "t1"}).exitCode, 0);

  ASSERT_EQ(CreateAws("t2").exitCode, 0);
  platform_->Account().Server().ClearRequests();
  auto forced = Run({"target", "delete", "--name", "t2", "--force-deletion"});
  ASSERT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(forced.out, "Target t2 was successfully deleted\n");
  EXPECT_FALSE(Sent("GET", "/target").empty()) << "the associations are read first";
  auto deleted = Sent("DELETE", "/target");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].query["target_name"], std::vector<std::string>{"t2"});
  EXPECT_EQ(deleted[0].query["delete_immediately"], std::vector<std::string>{"true"});
  EXPECT_NE(Run({"target", "get", "--name", "t2"}).exitCode, 0);
}

TEST_F(TargetCommands, DeleteWithForceFailsWhenTheAssociationsCannotBeRead) {
  ASSERT_EQ(CreateAws("t1").exitCode, 0);
  auto ok = Run({"target", "delete", "--name", "t1", "--json"});
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out, "{}\n");
  ASSERT_EQ(CreateAws("t2").exitCode, 0);
  ASSERT_TRUE(platform_->FailOperation("GetTarget", 500));
  platform_->Account().Server().ClearRequests();
  auto r = Run({"target", "delete", "--name", "t2", "--force-deletion"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.starts_with("failed to delete target 't2' associations to classic keys: ")) << r.err;
  EXPECT_TRUE(Sent("DELETE", "/target").empty());
}

TEST_F(TargetCommands, GroupNodesPrintNothingAndTheKindsHaveTheirHelp) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"target"}, {"target", "create"}, {"target", "update"}}) {
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
  }
  auto help = Run({"target", "create", "aws", "-h"});
  EXPECT_NE(help.out.find("--access-key-id"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--generate-external-id"), std::string::npos) << help.out;
  EXPECT_NE(Run({"target-create-aws", "--name", "x"}).exitCode, 0);
}

// Targets preloaded with what only the platform sets: the protection key
// name and an access date.
class SeededTargets : public TargetCommands {
 protected:
  void SetUp() override {
    const std::string seed = seedDir_.path() + "/seed.json";
    std::ofstream(seed) << R"([
      {"kind": "target", "name": "/t/keyed", "target_type": "aws", "protection_key_name": "/my-key",
       "target_details": {"aws_target_details": {"aws_access_key_id": "AK", "aws_secret_access_key": "SK"}}},
      {"kind": "target", "name": "/t/gcp", "target_type": "gcp",
       "protection_key_name": "acc-1__account-def-secrets-key__", "access_date": "2025-03-03T14:05:09Z",
       "target_details": {"gcp_target_details": {"gcp_service_account_key": "{\"type\":\"service_account\"}"}}}
    ])";
    Start({.kfmCount = 2, .seedFile = seed});
  }
  TempDir seedDir_;
};

TEST_F(SeededTargets, GetDetailsHidesTheDefaultKeyNameAndShowsTheGcpKeyBothWays) {
  auto r = Run({"target", "get-details", "--name", "/t/gcp"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto v = Parsed(r.out);
  EXPECT_EQ(Text(Obj(v, "target"), "protection_key_name"), "") << r.out;
  const auto gcp = Obj(v, "value").contains("gcp_target_details")
                       ? *Obj(v, "value").at("gcp_target_details").As<AnyMap>()
                       : AnyMap{};
  EXPECT_EQ(Text(gcp, "gcp_service_account_key"), R"({"type":"service_account"})") << r.out;
  EXPECT_EQ(Text(gcp, "gcp_service_account_key_base64"), "eyJ0eXBlIjoic2VydmljZV9hY2NvdW50In0=") << r.out;

  auto keyed = Run({"target", "get-details", "--name", "/t/keyed"});
  ASSERT_EQ(keyed.exitCode, 0) << keyed.err;
  EXPECT_EQ(Text(Obj(Parsed(keyed.out), "target"), "protection_key_name"), "/my-key") << keyed.out;
}

TEST_F(SeededTargets, AnAccessedTargetShowsOnlyTheDisplayOfItsAccessDate) {
  auto got = Run({"target", "get", "--name", "/t/gcp"});
  ASSERT_EQ(got.exitCode, 0) << got.err;
  auto v = Parsed(got.out);
  const auto* m = v.As<AnyMap>();
  ASSERT_NE(m, nullptr) << got.out;
  EXPECT_EQ(Text(*m, "access_date_display"), "2025-03-03T14Z") << got.out;
  EXPECT_FALSE(m->contains("access_date")) << got.out;

  auto listed = Run({"target", "list"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("\"access_date_display\": \"2025-03-03T14Z\""), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("\"access_date\""), std::string::npos) << listed.out;
  // The never accessed target shows neither.
  auto never = Run({"target", "get", "--name", "/t/keyed"});
  EXPECT_EQ(never.out.find("access_date"), std::string::npos) << never.out;
}

// ---- the hidden flat pairs create-<kind>-target and update-<kind>-target ------

TEST_F(TargetCommands, FlatCommandsAreHiddenFromHelpAndRunByName) {
  auto opts = Options();
  auto plain = RunMorvelin({"-h"}, opts);
  opts.env["SHOW_HIDDEN_CLI_COMMANDS"] = "1";
  auto shown = RunMorvelin({"-h"}, opts);
  for (const char* flat : {"create-aws-target", "update-aws-target", "create-gcp-target", "update-gcp-target",
                           "create-web-target", "update-web-target"}) {
    EXPECT_EQ(plain.out.find(flat), std::string::npos) << flat;
    EXPECT_NE(shown.out.find(flat), std::string::npos) << flat;
  }
  auto help = Run({"update-aws-target", "-h"});
  EXPECT_TRUE(help.out.starts_with("Updates an existing aws target. [Deprecated: Use target command]\n")) << help.out;
  for (const char* flag : {"--update-version", "--keep-prev-version", "--comment", "--access-key-id"})
    EXPECT_NE(help.out.find(flag), std::string::npos) << flag;
  EXPECT_EQ(help.out.find("--delete-protection"), std::string::npos) << help.out;

  auto r = Run({"create-aws-target", "--name", "f1", "--access-key-id", "AKIAEXAMPLE", "--access-key", "S3cr3t-Wq4Zn8Lx2V"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kWarning) + "A new target named f1 was successfully created\n");
  auto details = StoredDetails("f1");
  const auto aws = details.contains("aws_target_details") ? *details.at("aws_target_details").As<AnyMap>() : AnyMap{};
  EXPECT_EQ(Text(aws, "aws_access_key_id"), "AKIAEXAMPLE");
  EXPECT_EQ(r.err.find("S3cr3t-Wq4Zn8Lx2V"), std::string::npos);
}

TEST_F(TargetCommands, FlatUpdateRenamesSendsTheGivenDescriptionAndTheVersionChoice) {
  ASSERT_EQ(Run({"create-aws-target", "--name", "a", "--access-key-id", "A", "--access-key", "S", "--comment", "old",
                 "--description", "first"})
                .exitCode,
            0);
  auto got = Run({"target", "get", "--name", "a"});
  ASSERT_EQ(got.exitCode, 0) << got.err;
  EXPECT_EQ(Text(*Parsed(got.out).As<AnyMap>(), "comment"), "first");

  platform_->Account().Server().ClearRequests();
  auto r = Run({"update-aws-target", "--name", "a", "--new-name", " b ", "--access-key-id", "A2", "--access-key", "S",
                "--update-version"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kWarning) + "Target a was successfully updated\n");
  auto puts = Sent("PUT", "/target");
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[0].query["target_name"], std::vector<std::string>{"a"});
  const auto first = *Parsed(puts[0].body).As<AnyMap>();
  EXPECT_EQ(Text(first, "new_target_name"), "b");
  // Neither --description nor --comment: the comment is sent empty, and the
  // stored one is not read.
  EXPECT_EQ(Text(first, "comment"), "");
  EXPECT_TRUE(Sent("GET", "/target/").empty());
  EXPECT_EQ(puts[1].query["target_name"], std::vector<std::string>{"b"});
  EXPECT_NE(puts[1].body.find("\"create_new_version\":true"), std::string::npos) << puts[1].body;
  auto after = StoredDetails("b");
  const auto aws = after.contains("aws_target_details") ? *after.at("aws_target_details").As<AnyMap>() : AnyMap{};
  EXPECT_EQ(Text(aws, "aws_access_key_id"), "A2");

  struct Case {
    std::vector<std::string> extra;
    std::string comment;
    std::string version;  // the create_new_version member sent, "" when left out
  } cases[] = {
      {{"--comment", "c", "--description", "d"}, "d", ""},
      {{"--comment", "c"}, "c", ""},
      {{"--update-version", "--keep-prev-version", "false"}, "", "false"},
      {{"--keep-prev-version", "true"}, "", "true"},
  };
  for (const auto& c : cases) {
    platform_->Account().Server().ClearRequests();
    std::vector<std::string> args{"update-aws-target", "--name", "b", "--access-key-id", "A", "--access-key", "S"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto u = Run(args);
    ASSERT_EQ(u.exitCode, 0) << u.err;
    auto sent = Sent("PUT", "/target");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Text(*Parsed(sent[0].body).As<AnyMap>(), "comment"), c.comment) << c.extra[0];
    const auto details = *Parsed(sent[1].body).As<AnyMap>();
    if (c.version.empty()) {
      EXPECT_FALSE(details.contains("create_new_version")) << sent[1].body;
    } else {
      EXPECT_NE(sent[1].body.find("\"create_new_version\":" + c.version), std::string::npos) << sent[1].body;
    }
  }

  // A bad --keep-prev-version fails before any prompt or call.
  platform_->Account().Server().ClearRequests();
  auto bad = Run({"update-aws-target", "--name", "b", "--keep-prev-version", "maybe"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "invalid keep-prev-version. Valid options [true, false]\n");
  EXPECT_EQ(platform_->Account().Server().RequestCount(), 0u);
}

TEST_F(TargetCommands, FlatCreateRefusalsPrintNothingOnStandardOutput) {
  platform_->Account().Server().ClearRequests();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"create-gcp-target", "--name", "g"}, "Missing service account key\n"},
      {{"create-aws-target", "--name", "t", "--access-key-id", "A", "--access-key", "S", "--lock-ttl", "0"},
       "lock TTL must be between 1 and 2880 minutes (default 60)\n"},
      {{"create-aws-target", "--name", "t", "--no-creds-cleanup", "--access-key", "S"},
       "AWSAccessKeyID must not be empty\n"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(Sent("POST", "/target").empty());

  ASSERT_TRUE(platform_->FailOperation("CreateTarget", 500));
  auto refused = Run({"create-web-target", "--name", "w", "--url", "https://app.example"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(refused.err.starts_with("failed to create target: ")) << refused.err;
}

TEST_F(TargetCommands, FlatWebTargetsTakeAnyUrlAndNeverWarn) {
  auto r = Run({"create-web-target", "--name", "w", "--url", ""});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "A new target named w was successfully created\n");
  auto details = StoredDetails("w");
  ASSERT_TRUE(details.contains("web_target_details")) << details.size();
  auto missing = Run({"create-web-target", "--name", "w2"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");

  ASSERT_EQ(Run({"create-web-target", "--name", "w3", "--url", "https://app.example"}).exitCode, 0);
  auto stored = StoredDetails("w3");
  const auto web = stored.contains("web_target_details") ? *stored.at("web_target_details").As<AnyMap>() : AnyMap{};
  EXPECT_EQ(Text(web, "url"), "https://app.example");
  // An update without --url replaces the stored URL with an empty one.
  auto u = Run({"update-web-target", "--name", "w3", "--description", "d"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "Target w3 was successfully updated\n");
  auto cleared = StoredDetails("w3");
  const auto web2 = cleared.contains("web_target_details") ? *cleared.at("web_target_details").As<AnyMap>() : AnyMap{};
  EXPECT_TRUE(Text(web2, "url") == "<absent>" || Text(web2, "url").empty()) << Text(web2, "url");

  // The second call's failure reads as the first's, and the rename stays.
  ASSERT_TRUE(platform_->FailOperation("GetUploadTargetSecretCredentials", 500));
  auto failed = Run({"update-web-target", "--name", "w3", "--new-name", "w4", "--url", "https://x.example"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_TRUE(failed.err.starts_with("failed to update target: ")) << failed.err;
  EXPECT_EQ(Run({"target", "get", "--name", "w4"}).exitCode, 0);
}

TEST_F(TargetCommands, FlatWindowsChecksItsConnectionBeforeAnyCall) {
  platform_->Account().Server().ClearRequests();
  const std::vector<std::string> base{"create-windows-target", "--name", "w", "--hostname", "10.1.1.1"};
  struct Case {
    std::vector<std::string> extra;
    std::string err;
  } cases[] = {
      {{"--username", "dummy_value", "--password", "P4ss-Nd6Gx9Ks3T"}, "username must not be empty\n"},
      {{"--username", "u", "--password", "dummy_value", "--no-creds-cleanup"}, "password must not be empty, Error: \n"},
      {{"--connection-type", "parent-target", "--parent-target-name", "p", "--password", "P4ss-Nd6Gx9Ks3T"},
       "username and password are not supported for parent-target connection\n"},
      {{"--connection-type", "parent-target"}, "missing parent target name\n"},
      {{"--connection-type", "cloud-identity", "--password", "P4ss-Nd6Gx9Ks3T"},
       "cloud-identity connection type is not supported for windows target\n"},
      {{"--username", "u", "--password", "P4ss-Nd6Gx9Ks3T", "--parent-target-name", "p"},
       "parent-target name is only supported for parent-target connection\n"},
      {{"--username", "u", "--password", "P4ss-Nd6Gx9Ks3T", "--port", "59a6"}, "invalid port, must be integer\n"},
      {{"--username", "u", "--password", "P4ss-Nd6Gx9Ks3T", "--use-tls", "yes"},
       "invalid parameter value - use-tls should be true or false\n"},
      {{"--username", "u", "--password", "P4ss-Nd6Gx9Ks3T", "--certificate", "not base64!"},
       "SSL certificate is not encoded in base64\n"},
      {{"--username", "u", "--password", "P4ss-Nd6Gx9Ks3T", "--certificate", "aGVsbG8="},
       "certificate is not a valid PEM certificate\n"},
      {{"--username", "u", "--password", "P4ss-Nd6Gx9Ks3T", "--max-versions", "0"},
       "invalid max-versions. should be a positive number \n"},
  };
  for (const auto& c : cases) {
    auto args = base;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.extra[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err) << c.extra[0];
    EXPECT_EQ(r.err.find("P4ss-Nd6Gx9Ks3T"), std::string::npos);
  }
  EXPECT_EQ(platform_->Account().Server().RequestCount(), 0u);
  // The group has no windows commands yet, and the flat create has no --comment.
  EXPECT_NE(Run({"create-windows-target", "--name", "w", "--hostname", "h", "--comment", "c"}).exitCode, 0);
}

TEST_F(TargetCommands, FlatWindowsStoresThePemTextTheParentAndTheDefaults) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki) << pki.error().Message();
  auto r = Run({"create-windows-target", "--name", "w1", "--hostname", "win.example", "--username", "admin",
                "--password", "P4ss-Nd6Gx9Ks3T", "--domain", "corp", "--port", "", "--use-tls", "false", "--certificate",
                urlx::Base64StdEncode(pki->caCertPem), "--connection-type", "wallet", "--description", "d"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kWarning) + "A new target named w1 was successfully created\n");
  auto details = StoredDetails("w1");
  const auto win =
      details.contains("windows_target_details") ? *details.at("windows_target_details").As<AnyMap>() : AnyMap{};
  EXPECT_EQ(Text(win, "hostname"), "win.example");
  EXPECT_EQ(Text(win, "username"), "admin");
  EXPECT_EQ(Text(win, "domain_name"), "corp");
  EXPECT_EQ(Text(win, "port"), "5986");
  EXPECT_EQ(Text(win, "certificate"), pki->caCertPem);
  EXPECT_EQ(Text(win, "connection_type"), "wallet");
  EXPECT_FALSE(win.contains("use_tls"));

  // Through a parent target: nothing is asked and the parent is named.
  ASSERT_EQ(CreateAws("parent").exitCode, 0);
  platform_->Account().Server().ClearRequests();
  auto p = Run({"create-windows-target", "--name", "w2", "--hostname", "win.example", "--connection-type",
                "parent-target", "--parent-target-name", "parent"});
  ASSERT_EQ(p.exitCode, 0) << p.err;
  EXPECT_EQ(p.out, "A new target named w2 was successfully created\n");
  auto posts = Sent("POST", "/target");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(Text(*Parsed(posts[0].body).As<AnyMap>(), "parent_target_name"), "parent") << posts[0].body;

  // A missing password is asked without echo.
  auto [screen, code] =
      RunOnTerminal({"create-windows-target", "--name", "w3", "--hostname", "h", "--username", "u"}, Options(),
                    {{"User Password:", "Typed-S3cret-Hk7Rb3Yp9M\n"}});
  ASSERT_EQ(code, 0) << screen;
  EXPECT_EQ(screen.find("Typed-S3cret-Hk7Rb3Yp9M"), std::string::npos) << screen;
  EXPECT_NE(screen.find("A new target named w3 was successfully created"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("[Warning]"), std::string::npos) << screen;

  // The update: both failed calls read "failed to update target: ".
  ASSERT_TRUE(platform_->FailOperation("GetUploadTargetSecretCredentials", 500));
  auto u = Run({"update-windows-target", "--name", "w3", "--hostname", "h2", "--username", "u", "--password", "P"});
  EXPECT_EQ(u.exitCode, 1);
  EXPECT_TRUE(u.err.starts_with("failed to update target: ")) << u.err;
}

TEST_F(TargetCommands, FlatLdapChecksTypeCertificateAndExpirationAndStoresThemAsTyped) {
  const std::vector<std::string> base{"create-ldap-target", "--name", "l", "--ldap-url", "ldaps://dc.example",
                                      "--bind-dn", "cn=admin", "--bind-dn-password", "B1nd-Ue8Wr2Fz5Q"};
  platform_->Account().Server().ClearRequests();
  struct Refused {
    std::vector<std::string> extra;
    std::string err;
  } refused[] = {
      {{"--server-type", "openldap"}, "openldap is invalid LDAP Server Type. Supported types: OpenLDAP, ActiveDirectory\n"},
      {{"--token-expiration=-5"}, "Negative values aren't allowed.\n"},
      {{"--token-expiration", "12s"}, "failed to parse token expiration. Error: "},
      {{"--ldap-ca-cert", "%%%"}, "failed to decode ldap CA certificate, "},
  };
  for (const auto& c : refused) {
    auto args = base;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.extra[0];
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_EQ(r.err.find("B1nd-Ue8Wr2Fz5Q"), std::string::npos);
  }
  EXPECT_EQ(platform_->Account().Server().RequestCount(), 0u);

  struct Stored {
    std::string name;
    std::vector<std::string> extra;
    std::string expiration;
    std::string type;
  } stored[] = {
      {"l1", {}, "60", "OpenLDAP"},
      {"l2", {"--token-expiration", "0x3c", "--server-type", "ActiveDirectory"}, "0x3c", "ActiveDirectory"},
      {"l3", {"--token-expiration", "1_800"}, "1_800", "OpenLDAP"},
  };
  for (const auto& c : stored) {
    auto args = base;
    args[2] = c.name;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "A new target named " + c.name + " was successfully created\n");
    auto details = StoredDetails(c.name);
    const auto ldap =
        details.contains("ldap_target_details") ? *details.at("ldap_target_details").As<AnyMap>() : AnyMap{};
    EXPECT_EQ(Text(ldap, "ldap_token_expiration"), c.expiration) << c.name;
    EXPECT_EQ(Text(ldap, "implementation_type"), c.type) << c.name;
    EXPECT_EQ(Text(ldap, "ldap_bind_dn"), "cn=admin");
  }

  // The certificate is stored decoded; an update without --server-type keeps
  // the stored type and sends no expiration.
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki) << pki.error().Message();
  platform_->Account().Server().ClearRequests();
  auto u = Run({"update-ldap-target", "--name", "l2", "--ldap-url", "ldaps://dc2.example", "--bind-dn", "cn=admin",
                "--bind-dn-password", "B1nd-Ue8Wr2Fz5Q", "--ldap-ca-cert", urlx::Base64StdEncode(pki->caCertPem)});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "Target l2 was successfully updated\n");
  auto after = StoredDetails("l2");
  const auto ldap = after.contains("ldap_target_details") ? *after.at("ldap_target_details").As<AnyMap>() : AnyMap{};
  EXPECT_EQ(Text(ldap, "ldap_url"), "ldaps://dc2.example");
  EXPECT_EQ(Text(ldap, "implementation_type"), "ActiveDirectory");
  EXPECT_EQ(Text(ldap, "ldap_certificate"), pki->caCertPem);
  EXPECT_EQ(Text(ldap, "ldap_token_expiration"), "<absent>");

  // The bind password is a required flag: nothing is asked.
  auto missing = Run({"create-ldap-target", "--name", "l4", "--ldap-url", "ldaps://x", "--bind-dn", "cn=a"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
}

TEST_F(TargetCommands, FlatSshReadsTheKeyFileAsksForAMissingPasswordAndChecksTheRecord) {
  TempDir dir;
  const std::string keyPath = dir.path() + "/id_test";
  std::ofstream(keyPath) << "-----BEGIN OPENSSH PRIVATE KEY-----\nFILE-KEY-Pm3Vy7Hc4R\n-----END OPENSSH PRIVATE KEY-----\n";
  platform_->Account().Server().ClearRequests();
  struct Refused {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"create-ssh-target", "--name", "s", "--host", "h", "--ssh-username", "u", "--no-creds-cleanup"},
       "Missing required parameter - private-key/ssh-password\n"},
      {{"create-ssh-target", "--name", "s", "--host", "h", "--ssh-username", "u", "--private-key-path",
        dir.path() + "/none"},
       "open " + dir.path() + "/none: no such file or directory\n"},
      {{"create-ssh-target", "--name", "s", "--ssh-username", "u", "--ssh-password", "sshPw-Jt5Qm8Vc2X"},
       "Missing required parameter - host\n"},
      {{"create-ssh-target", "--name", "s", "--host", "h", "--ssh-password", "sshPw-Jt5Qm8Vc2X"},
       "Missing required parameter - username\n"},
      {{"update-ssh-target", "--name", "s", "--host", "h", "--ssh-username", "u", "--ssh-password", "sshPw-Jt5Qm8Vc2X", "--keep-prev-version", "no"},
       "invalid keep-prev-version. Valid options [true, false]\n"},
  };
  for (const auto& c : refused) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.err.find("sshPw-Jt5Qm8Vc2X"), std::string::npos);
  }
  // The record's own check runs once the run has its client, before any write.
  EXPECT_TRUE(Sent("POST", "/target").empty());
  EXPECT_TRUE(Sent("PUT", "/target").empty());

  // The key file wins over --private-key, the port defaults to 22, and a key
  // on the command line warns.
  auto r = Run({"create-ssh-target", "--name", "s1", "--host", "h", "--ssh-username", "u", "--private-key", "FLAG-KEY",
                "--private-key-path", keyPath, "--comment", "c"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kWarning) + "A new target named s1 was successfully created\n");
  auto details = StoredDetails("s1");
  const auto ssh = details.contains("ssh_target_details") ? *details.at("ssh_target_details").As<AnyMap>() : AnyMap{};
  EXPECT_NE(Text(ssh, "private_key").find("FILE-KEY-Pm3Vy7Hc4R"), std::string::npos) << Text(ssh, "private_key");
  EXPECT_EQ(Text(ssh, "port"), "22");
  EXPECT_EQ(r.err.find("FILE-KEY-Pm3Vy7Hc4R"), std::string::npos);

  // Neither key nor password: "SSH Password:" without echo, and no warning.
  auto [screen, code] = RunOnTerminal({"create-ssh-target", "--name", "s2", "--host", "h", "--ssh-username", "u"},
                                      Options(), {{"SSH Password:", "Typed-S3cret-Hk7Rb3Yp9M\n"}});
  ASSERT_EQ(code, 0) << screen;
  EXPECT_EQ(screen.find("Typed-S3cret-Hk7Rb3Yp9M"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("[Warning]"), std::string::npos) << screen;

  // The update has --description alone, sends port 22 when --port is
  // explicitly empty, and both failed calls read the same.
  EXPECT_NE(Run({"update-ssh-target", "--name", "s1", "--host", "h", "--ssh-username", "u", "--ssh-password", "P",
                 "--comment", "c"})
                .exitCode,
            0);
  auto u = Run({"update-ssh-target", "--name", "s1", "--host", "h2", "--port", "", "--ssh-username", "u",
                "--ssh-password", "P", "--description", "d"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, std::string(kWarning) + "Target s1 was successfully updated\n");
  auto after = StoredDetails("s1");
  const auto ssh2 = after.contains("ssh_target_details") ? *after.at("ssh_target_details").As<AnyMap>() : AnyMap{};
  EXPECT_EQ(Text(ssh2, "host"), "h2");
  EXPECT_EQ(Text(ssh2, "port"), "22");
  ASSERT_TRUE(platform_->FailOperation("GetUploadTargetSecretCredentials", 500));
  auto failed = Run({"update-ssh-target", "--name", "s1", "--host", "h", "--ssh-username", "u", "--ssh-password", "P"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_TRUE(failed.err.starts_with("failed to update target: ")) << failed.err;
}

// Nobody at a console: the question goes to standard error and a plain line
// from the pipe is the answer. An input that ends first, or non-interactive
// mode (which asks nothing), names the flag that gives the value.
TEST_F(TargetCommands, SshPasswordFromAPipeOrTheFlagItNeeds) {
  const std::vector<std::string> args{"create-ssh-target", "--host", "h", "--ssh-username", "u", "--name"};
  auto named = [&](const std::string& name) {
    auto a = args;
    a.push_back(name);
    return a;
  };
  auto piped = RunMorvelin(named("p1"), Piped("Piped-S3cret-Hk7Rb3Yp9M\n"));
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out, "A new target named p1 was successfully created\n");
  EXPECT_EQ(piped.err, "SSH Password: \n");
  auto details = StoredDetails("p1");
  const auto ssh = details.contains("ssh_target_details") ? *details.at("ssh_target_details").As<AnyMap>() : AnyMap{};
  EXPECT_EQ(Text(ssh, "password"), "Piped-S3cret-Hk7Rb3Yp9M");

  platform_->Account().Server().ClearRequests();
  auto closed = RunMorvelin(named("p2"), Piped(""));
  EXPECT_EQ(closed.exitCode, 1);
  EXPECT_EQ(closed.out, "");
  EXPECT_EQ(closed.err, "SSH Password: \nmissing value for --ssh-password flag\n");

  auto quiet = RunMorvelin(named("p3"), [&] {
    auto o = Piped("never-read\n");
    o.env["MORVELIN_CLI_NON_INTERACTIVE"] = "true";
    return o;
  }());
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "missing value for --ssh-password flag\n");
  EXPECT_TRUE(Sent("POST", "/target").empty());
}

// One run, questions of the command and of the login from one pipe: the
// command asks for the SSH password, then the directory profile's login asks
// for the user and its password. Every question reads only its own line
// through the one reader of standard input, and each goes to standard
// error, shown as every prompt is: "Username: (Default: ) ", "Password: ".
TEST_F(TargetCommands, APipeAnswersTheCommandsQuestionAndTheLogins) {
  auto proxy = fake::FakeServer::Start();
  ASSERT_NE(proxy, nullptr);
  proxy->Route("GET", "/api/ldap-token", fake::Reply::Json(200, R"({"ldap_token":"ldap-tok"})"));
  platform_->Auth().AddToken(platform_->Access().accessId, "ldap-tok");
  std::ofstream(home_.path() + "/.morvelin/profiles/dir.toml")
      << "[\"dir\"]\n  access_id = '" << platform_->Access().accessId
      << "'\n  access_type = 'ldap'\n  ldap_proxy_url = '" << proxy->BaseUrl() << "'\n";
  auto r = RunMorvelin({"create-ssh-target", "--host", "h", "--ssh-username", "u", "--name", "piped", "--profile", "dir"},
                       Piped("Piped-S3cret-Hk7Rb3Yp9M\nalice\npa:ss\n"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "SSH Password: \nUsername: (Default: ) \nPassword: \n");
  EXPECT_EQ(r.out, "A new target named piped was successfully created\n");
  ASSERT_FALSE(proxy->Requests().empty());
  EXPECT_EQ(proxy->Requests()[0].Header("Proxy-Ldap-User-Authentication"), urlx::Base64StdEncode("alice:pa:ss"));
  auto details = StoredDetails("piped");
  const auto ssh = details.contains("ssh_target_details") ? *details.at("ssh_target_details").As<AnyMap>() : AnyMap{};
  EXPECT_EQ(Text(ssh, "password"), "Piped-S3cret-Hk7Rb3Yp9M");
}

TEST_F(TargetCommands, FlatHashiVaultAsksForTheTokenWithoutEchoAndJoinsTheNamespaces) {
  platform_->Account().Server().ClearRequests();
  auto noUrl = Run({"create-hashi-vault-target", "--name", "v", "--vault-token", "T0ken-Bx9Lq4Md7W"});
  EXPECT_EQ(noUrl.exitCode, 1);
  EXPECT_EQ(noUrl.err, "missing required parameter - hashi-url\n");
  auto relay = Run({"create-hashi-vault-target", "--name", "v", "--hashi-url", "https://v:8200", "--no-creds-cleanup"});
  EXPECT_EQ(relay.exitCode, 1);
  EXPECT_EQ(relay.out, "");
  EXPECT_EQ(relay.err, "missing required parameter - vault-token\n");
  EXPECT_EQ(platform_->Account().Server().RequestCount(), 0u);

  auto r = Run({"create-hashi-vault-target", "--name", "v1", "--hashi-url", "https://v:8200", "--vault-token", "T0ken-Bx9Lq4Md7W",
                "--namespace", "a", "--namespace", "b"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kWarning) + "A new target named v1 was successfully created\n");
  EXPECT_EQ(r.err.find("T0ken-Bx9Lq4Md7W"), std::string::npos);
  auto details = StoredDetails("v1");
  const auto vault =
      details.contains("hashi_vault_target_details") ? *details.at("hashi_vault_target_details").As<AnyMap>() : AnyMap{};
  EXPECT_EQ(Text(vault, "vault_url"), "https://v:8200");
  EXPECT_EQ(Text(vault, "vault_namespaces"), "a,b");
  auto got = Run({"target", "get", "--name", "v1"});
  ASSERT_EQ(got.exitCode, 0) << got.err;
  EXPECT_NE(got.out.find("hashi_vault"), std::string::npos) << got.out;

  auto [screen, code] = RunOnTerminal({"create-hashi-vault-target", "--name", "v2", "--hashi-url", "https://v:8200"},
                                      Options(), {{"Vault Root Token:", "Typed-T0ken-Bx9Lq4Md7W\n"}});
  ASSERT_EQ(code, 0) << screen;
  EXPECT_EQ(screen.find("Typed-T0ken-Bx9Lq4Md7W"), std::string::npos) << "the token was echoed: " << screen;
  EXPECT_EQ(screen.find("[Warning]"), std::string::npos) << screen;

  auto u = Run({"update-hashi-vault-target", "--name", "v1", "--hashi-url", "https://v2:8200", "--vault-token", "T"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, std::string(kWarning) + "A new target named v1 was successfully updated\n");
}

TEST_F(TargetCommands, FlatK8sChecksAuthTypeEndpointAndCertificatesAndReadsKeyFiles) {
  TempDir dir;
  const std::string keyFile = dir.path() + "/client.key";
  std::ofstream(keyFile) << "CLIENT-KEY-Zs2Np6Jv8H-PEM";
  const std::string ca = urlx::Base64StdEncode("CA-PEM");
  const std::vector<std::string> base{"create-k8s-target", "--name", "k", "--k8s-cluster-endpoint", "https://k:443",
                                      "--k8s-cluster-ca-cert", ca};
  platform_->Account().Server().ClearRequests();
  struct Refused {
    std::vector<std::string> extra;
    std::string err;
  } refused[] = {
      {{"--k8s-auth-type", "Token", "-t", "tok"}, "invalid k8s auth type: Token\n"},
      {{"--k8s-auth-type", "certificate", "--k8s-client-certificate", "Y2VydA==", "--k8s-client-key-file", keyFile,
        "--no-creds-cleanup"},
       "K8s client key is required\n"},
      {{"--k8s-auth-type", "certificate"}, "K8s client certificate is required\n"},
      {{}, "K8S bearer token cannot be empty\n"},
  };
  for (const auto& c : refused) {
    auto args = base;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  struct Checked {
    std::vector<std::string> args;
    std::string err;
  } checked[] = {
      {{"create-k8s-target", "--name", "k", "-e", "10.0.0.1:443", "-c", ca, "-t", "tok"},
       "Cluster Endpoint must be a valid URL\n"},
      {{"create-k8s-target", "--name", "k", "-e", "https://k", "-c=-----BEGIN CERTIFICATE-----", "-t", "tok"},
       "failed to decode Cluster CA Certificate from base64: "},
      {{"create-k8s-target", "--name", "k", "-c", ca, "-t", "tok"}, "Cluster Endpoint cannot be empty!\n"},
  };
  for (const auto& c : checked) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  EXPECT_TRUE(Sent("POST", "/target").empty());

  // An inline certificate and a key file: the file is read and sent base64.
  auto r = Run({"create-k8s-target", "--name", "k1", "-e", "https://k:443", "-c", ca, "--k8s-auth-type",
                "certificate", "--k8s-client-certificate", "Y2VydA==", "--k8s-client-key-file", keyFile});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "A new target named k1 was successfully created\n");
  auto details = StoredDetails("k1");
  const auto k8s =
      details.contains("native_k8s_target_details") ? *details.at("native_k8s_target_details").As<AnyMap>() : AnyMap{};
  EXPECT_EQ(Text(k8s, "k8s_auth_type"), "client_cert");
  EXPECT_EQ(Text(k8s, "k8s_client_key_data"), urlx::Base64StdEncode("CLIENT-KEY-Zs2Np6Jv8H-PEM"));
  EXPECT_EQ(r.err.find("CLIENT-KEY-Zs2Np6Jv8H"), std::string::npos);

  // The gateway's service account needs nothing else; the update's failures
  // read "failed to update target: ".
  ASSERT_EQ(Run({"create-k8s-target", "--name", "k2", "-i"}).exitCode, 0);
  auto u = Run({"update-k8s-target", "--name", "k2", "--new-name", "k3", "-i"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "Target k2 was successfully updated\n");
  ASSERT_TRUE(platform_->FailOperation("GetUploadTargetSecretCredentials", 500));
  auto failed = Run({"update-k8s-target", "--name", "k3", "-i"});
  EXPECT_TRUE(failed.err.starts_with("failed to update target: ")) << failed.err;
}

// A failing filter of a target's details names the record read by its
// size: the target's key reaches no message, on either command.
TEST_F(TargetCommands, AFailingFilterOfATargetsDetailsNeverQuotesThem) {
  const std::string marker = "SECRET-MARKER-3a9d62f0";
  ASSERT_EQ(Run({"target", "create", "aws", "--name", "/t/aws", "--access-key-id", "AKIAEXAMPLE", "--access-key",
                 marker})
                .exitCode,
            0);
  for (const std::vector<std::string>& get : {std::vector<std::string>{"get-target-details", "-n", "/t/aws"},
                                             std::vector<std::string>{"target", "get-details", "-n", "/t/aws"}}) {
    SCOPED_TRACE(get[0]);
    auto shown = Run(get);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    ASSERT_NE(shown.out.find(marker), std::string::npos) << "the details hold no key: " << shown.out;
    std::vector<std::string> filtered = get;
    filtered.insert(filtered.end(), {"--jq-expression", ".value | keys[0] | tonumber"});
    auto r = Run(filtered);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find(marker), std::string::npos) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(^error parse data value for jq format, data: the record )"
                                                    R"(read \(\d+ bytes\), JQuery expression: \.value \| keys)")))
        << r.err;
  }
}

}  // namespace
}  // namespace morvelin::e2e
