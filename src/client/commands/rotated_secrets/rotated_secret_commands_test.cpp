// The rotated-secret commands as the registry holds them, in relay context
// (the public gateway's refusal, the gateway's default key, no file read),
// and the remote-access sets: their checks, the record they build and the
// session settings.
#include "client/commands/rotated_secrets/rotated_secret_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "client/commands/common/families.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/commands/common/local_gateway_testing.h"
#include "client/commands/rotated_secrets/sql_kinds.h"
#include "client/registry.h"
#include "client/runner.h"
#include "core/json.h"
#include "core/testing/scratch_dir.h"

namespace morvelin::commands {
namespace {

std::string Msg(const Result<void>& r) { return r ? "" : r.error().Message(); }
// The record's JSON with its keys in order.
std::string Sorted(const types::Trellant& t) {
  return json::Marshal(*json::ParseAny(json::Marshal(t).value())).value();
}

TEST(RotatedSecretRegistry, KindsByPathAndAliasWithTheirTexts) {
  const auto& reg = client::GlobalRegistry();
  auto byAlias = reg.Get("rotated-secret-create-postgresql");
  ASSERT_NE(byAlias, nullptr);
  ASSERT_NE(byAlias->AsRunnerCommand(), nullptr);
  EXPECT_EQ(byAlias->AsRunnerCommand()->Name(), "postgresql");
  EXPECT_EQ(byAlias->AsRunnerCommand()->Desc(), "Creates new postgresql rotated secret item. ");
  EXPECT_EQ(byAlias->AsRunnerCommand()->Text(), "");
  auto byPath = reg.Get("rotated-secret", {"update", "oracledb"});
  ASSERT_NE(byPath, nullptr);
  EXPECT_EQ(byPath->AsRunnerCommand()->Desc(), "Updates new oracledb rotated secret item. ");
  // The kinds are refused by a public gateway; the group nodes are not.
  EXPECT_NE(dynamic_cast<client::BlockOnPublicGatewayInterface*>(byAlias.get()), nullptr);
  EXPECT_NE(dynamic_cast<client::BlockOnPublicGatewayInterface*>(byPath.get()), nullptr);
  auto group = reg.Get("rotated-secret");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(dynamic_cast<client::BlockOnPublicGatewayInterface*>(group.get()), nullptr);
  EXPECT_EQ(group->AsRunnerCommand()->Desc(), "Commands to interact with a Rotated Secret");
  // Every kind has its create command; F5 BIG-IP alone has no update.
  const auto& create = *reg.Entries().at("rotated-secret").SubCmd->at("create").SubCmd;
  const auto& update = *reg.Entries().at("rotated-secret").SubCmd->at("update").SubCmd;
  for (const char* kind : {"custom", "cassandra", "hashi-vault", "splunk", "okta", "openai", "dockerhub"}) {
    EXPECT_EQ(create.count(kind), 1u) << kind;
    EXPECT_EQ(update.count(kind), 1u) << kind;
  }
  EXPECT_EQ(create.size(), 25u);
  EXPECT_EQ(update.size(), 24u);
  EXPECT_EQ(create.count("f5-big-ip"), 1u);
  EXPECT_EQ(update.count("f5-big-ip"), 0u);
  EXPECT_EQ(create.count("aws"), 1u);
  EXPECT_EQ(create.count("snowflake"), 1u);
}

// A platform client whose targets all have one type.
class TargetClient : public client::testing::FakeClient {
 public:
  std::string targetType = "mysql";
  Result<types::GetTargetOutput> GetTarget(const types::GetTargetInput& in) override {
    if (in.Name != "t") return Fail("target not found: the service's own words");
    types::Target t;
    t.TargetName = in.Name;
    t.TargetType = types::TargetType(targetType);
    types::GetTargetOutput out;
    out.Target = t;
    return out;
  }
};

class RotatedSecretRelay : public testing::LocalGatewayTest {
 protected:
  void SetUp() override {
    LocalGatewayTest::SetUp();
    rsClient_.itemsById = client_.itemsById;
    SetAccountCustomFieldsLister([](sdk::Client*, const std::string&, const std::string&) {
      return Result<types::ListAccountCustomFieldOutput>(types::ListAccountCustomFieldOutput{});
    });
    server_->Route("GET", "/api/item/key/default", fake::Reply::Json(200, "42"));
    server_->Route("POST", "/config/rotated_secret", fake::Reply::Json(201, "{}"));
  }
  void TearDown() override {
    SetAccountCustomFieldsLister(nullptr);
    client::ResetRunnerHooks();
    LocalGatewayTest::TearDown();
  }
  // The protection key of the record a target-rotator create sends.
  std::string SentKey(const std::string& givenKey, bool curl) {
    rotatedSecretCreateMysql cmd;
    cmd.ResourceRotated.SecretName = "/db/rs";
    cmd.TargetName = "t";
    cmd.Rotator.RotatorType = "target-rotator";
    cmd.Rotator.Common.AuthenticationCredentials = "use-self-creds";
    cmd.Rotator.Common.Shared.Key = givenKey;
    cmd.Rotator.Common.Shared.GatewayURL.GatewayUrl = server_->BaseUrl();
    auto r = cmd.Run(client::RunContext{}, &rsClient_, curl);
    EXPECT_TRUE(r.ok()) << r.error->Message();
    std::string key = "<nothing sent>";
    for (const auto& req : server_->Requests()) {
      if (req.method != "POST" || req.path != "/config/rotated_secret") continue;
      auto any = json::ParseAny(req.body);
      const auto* m = any ? any->As<AnyMap>() : nullptr;
      key = m && m->contains("protection_key") ? *m->at("protection_key").As<std::string>() : "<absent>";
    }
    return key;
  }
  TargetClient rsClient_;
};

TEST_F(RotatedSecretRelay, WithoutAKeyARelayedCreateNamesTheGatewaysDefaultKey) {
  EXPECT_EQ(SentKey("", true), "gw-default-key");
  server_->ClearRequests();
  EXPECT_EQ(SentKey("", false), "<absent>");
  EXPECT_EQ(KeyRequests(), 0u);
  server_->ClearRequests();
  EXPECT_EQ(SentKey("/keys/mine", true), "/keys/mine");
}

TEST_F(RotatedSecretRelay, TheTargetCheckShowsNoServiceError) {
  rotatedSecretCreateMysql cmd;
  cmd.TargetName = "other";
  auto r = cmd.Run(client::RunContext{}, &rsClient_, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->Message(), "failed to get target: other");
}

TEST_F(RotatedSecretRelay, RequiredCustomFieldsAreListed) {
  SetAccountCustomFieldsLister([](sdk::Client*, const std::string& object, const std::string& type) {
    EXPECT_EQ(object + "/" + type, "ITEM/ROTATED_SECRET");
    types::ListAccountCustomFieldOutput defs(3);
    defs[0].ID = 1, defs[0].Name = "owner", defs[0].Required = true;
    defs[1].ID = 2, defs[1].Name = "team", defs[1].Required = true;
    defs[2].ID = 3, defs[2].Name = "note";
    return Result<types::ListAccountCustomFieldOutput>(defs);
  });
  rotatedSecretCreateMysql cmd;
  cmd.ResourceRotated.SecretName = "/db/rs";
  cmd.TargetName = "t";
  cmd.Rotator.RotatorType = "target-rotator";
  cmd.Rotator.Common.Shared.CustomFields.ItemCustomFields = {{"note", "n"}};
  cmd.Rotator.Common.Shared.GatewayURL.GatewayUrl = server_->BaseUrl();
  auto r = cmd.Run(client::RunContext{}, &rsClient_, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->Message(),
            "failed to build rotated secret details: missing required custom field(s): owner, team");
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(RotatedSecretRelay, APublicGatewayRefusesRelayedKinds) {
  client::Registry reg;
  RegisterRotatedSecretCommands(reg);
  client::RunnerHooks h;
  h.isCurlContext = [] { return true; };
  client::SetRunnerHooks(h);
  client::SetPublicGatewayModeForTesting(true);
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{"rotated-secret", "create", "mysql", "--name", "/db/rs", "--target-name",
                                 "t", "--rotator-type", "target"},
        std::vector<std::string>{"rotated-secret", "update", "snowflake", "--name", "/db/rs"}}) {
    auto r = client::testing::RunLine(reg, line);
    ASSERT_TRUE(r.err) << line[1];
    EXPECT_EQ(r.err->Message(), "unknown command") << line[1];
  }
  EXPECT_TRUE(server_->Requests().empty());
}

TEST(SnowflakeRotator, AKeyFileIsReadOnlyOutsideRelayContext) {
  const test_env::ScratchDir dir("mv-sf-key");
  const std::string path = dir.File("sf-key.pem");
  std::ofstream(path) << "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  SnowflakeRotatorParams relayed;
  relayed.RotatedUsername = "svc";
  relayed.PrivateKeyFileName = path;
  EXPECT_EQ(Msg(relayed.prepareRotatorParamsByType("key-rotator", "use-self-creds", true)),
            "private-key is required.");
  ASSERT_TRUE(relayed.prepareRotatorParamsByType("key-rotator", "use-target-creds", true));
  EXPECT_EQ(
      json::Marshal(*relayed.initRotatedSecretValueByType("key-rotator", "use-target-creds").value()).value(),
      R"({"username":"svc"})");

  SnowflakeRotatorParams direct = relayed;
  ASSERT_TRUE(direct.prepareRotatorParamsByType("key-rotator", "use-self-creds", false));
  // The build's pass reads nothing and keeps the key found.
  auto v = direct.initRotatedSecretValueByType("key-rotator", "use-self-creds");
  ASSERT_TRUE(v && *v);
  EXPECT_EQ((*v)->PrivateKey, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  auto empty = direct.initRotatedSecretValueByType("", "use-self-creds");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "invalid rotator-type ");
}

TEST(RsTvxParams, RotateAfterDisconnectAndLock) {
  struct Case {
    std::string rotate, lock;
    std::string record;  // the session keys of the record; "" when the check fails
    std::string err;
  } cases[] = {
      {"0", "", R"({"db_name":"d","enable":true,"host":["h"],"is_web":true})", ""},
      {"1", "", R"({"db_name":"d","enable":true,"host":["h"],"is_web":true,"rotate_after_disconnect":true})",
       ""},
      {"15", "false",
       R"({"db_name":"d","enable":true,"host":["h"],"is_web":true,"rotate_after_disconnect":true,"rotate_after_disconnect_delay_mins":15})",
       ""},
      {"", "T", R"({"db_name":"d","enable":true,"host":["h"],"is_web":true,"lock_during_tvx_session":true})",
       ""},
      {"-5", "", "", "rotate-after-disconnect delay must be non-negative, got -5"},
      {"soon", "", "",
       "soon is not a valid value for rotate-after-disconnect (use false, true, 0, or a positive number of "
       "minutes)"},
      {"", "yes", "", "yes is not a valid value for lock-during-tvx-session"},
  };
  for (const auto& c : cases) {
    RsMysqlTvxParams t;
    t.Common.TvxEnabled.SecureAccessEnabled = "true";
    t.Common.TvxRotateAfterDisconnect.RotateAfterDisconnect.value = c.rotate;
    t.Common.TvxLockDuringTvxSession.LockDuringTvxSession = c.lock;
    t.TvxHost.SecureAccessHost = {"h"};
    t.TvxDBName.SecureAccessDBName = "d";
    t.TvxWebCategory.SecureAccessWebCategory = true;
    EXPECT_EQ(Msg(t.validateTvxParams()), c.err) << c.rotate << "/" << c.lock;
    if (c.err.empty()) {
      EXPECT_EQ(Sorted(*t.build()), c.record) << c.rotate << "/" << c.lock;
    }
  }
}

TEST(RsTvxParams, ChecksRunOnlyWhenEnabledHostsFirst) {
  RsRedshiftTvxParams t;
  t.Common.TvxEnabled.SecureAccessEnabled = "TRUE";
  t.Common.TvxLockDuringTvxSession.LockDuringTvxSession = "yes";
  EXPECT_TRUE(t.validateTvxParams());
  EXPECT_FALSE(t.build());
  t.Common.TvxEnabled.SecureAccessEnabled = "true";
  EXPECT_EQ(Msg(t.validateTvxParams()), "missing required parameter - secure-access-host");
  t.TvxHost.SecureAccessHost = {"h"};
  EXPECT_EQ(Msg(t.validateTvxParams()), "missing required parameter - secure-access-db-name");

  // The certificate issuer wins over its older name.
  RsMssqlTvxParams m;
  m.Common.TvxEnabled.SecureAccessEnabled = "true";
  m.TvxBastionIssuer.SecureAccessBastionIssuer = "/old";
  EXPECT_TRUE(m.validateIssuer());
  m.TvxBastionIssuer.SecureAccessCertIssuer = "/new";
  m.TvxHost.SecureAccessHost = {"h"};
  m.TvxDBName.SecureAccessDBName = "d";
  EXPECT_EQ(Sorted(*m.build()),
            R"({"bastion_issuer":"/new","db_name":"d","enable":true,"host":["h"],"is_cli":true})");
}

TEST(RsTvxParams, TheOlderCommandsChecks) {
  struct Case {
    std::vector<std::string> hosts;
    bool web;
    std::string issuer, db, err;
  } cases[] = {
      {{}, true, "", "d", "missing required parameter - secure-access-host"},
      {{"h"}, true, "", "", "missing required parameter - secure-access-db-name"},
      {{"h"}, false, "/iss", "", "missing required parameter - secure-access-db-name"},
      {{"h"},
       false,
       "",
       "d",
       "missing required parameter for Trellant: secure-access-bastion-issuer or enable secure-access-web"},
      {{"h"}, false, "/iss", "d", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Msg(verifyRotatorDbTvxParams(c.hosts, c.web, c.issuer, c.db)), c.err);
  EXPECT_EQ(Msg(verifyRotatorAwsTvxParams("")), "missing required parameter - secure-access-aws-account-id");
  EXPECT_TRUE(verifyRotatorAwsTvxParams("123"));
}

}  // namespace
}  // namespace morvelin::commands
