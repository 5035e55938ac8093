#include "gateway/kvt/target_query.h"

#include <gtest/gtest.h>

#include <atomic>

#include "ai_agents/aicache/entries.h"
#include "core/json.h"
#include "gateway/kvt/kvt_session.h"
#include "gateway/kvt/quorum_switch.h"
#include "gateway/kvt/testing/policy_fixture.h"
#include "gateway/kvt/testing/target_query_platform.h"
#include "gateway/runtime/config_login.h"
#include "gateway/runtime/gateway_config.h"

namespace morvelin::kvt {
namespace {

using testing::Answer;
using testing::ScriptedPlatform;

constexpr const char* kAccept = R"({"valid":true,"reason":"","category":"safe","rule_evaluations":[]})";
constexpr const char* kReject =
    R"({"valid":false,"reason":"drops a table","category":"rule_violation","rule_evaluations":[{"rule_index":0,"applies":true,"evidence":"DROP"}]})";

types::AgenticRule rule(const std::string& name, const std::string& text) {
  types::AgenticRule r;
  r.Name = name;
  r.Rule = text;
  return r;
}

// What the dispatch was asked, and what it answers in turn.
struct ScriptedDispatch {
  std::vector<std::string> credentials;
  std::vector<ExecutorOutcome> answers;
  kvtExecutors executors() {
    kvtExecutors e = DefaultKVTExecutors();
    e.target = [this](const http_ex::CancelContext&, std::string_view, const types::GetTargetDetailsOutput*,
                      std::string_view creds, const std::string&) {
      credentials.emplace_back(creds);
      if (answers.empty()) return ExecutorOutcome{{ResultRow{{"one", Any::Of(int64_t{1})}}}, std::nullopt};
      auto a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    return e;
  }
};

class Pipeline : public testing::PolicyTest {
 protected:
  void SetUp() override {
    PolicyTest::SetUp();
    gateway::SetAdminAccountId("acc-1");
    gateway::AiDynamicSecretStore().InvalidateAll();
    aicache::accountDetailsStore().InvalidateAll();
    SetAccountDetailsClientGetter([this]() -> Result<std::shared_ptr<accountDetailsGetter>> {
      return std::shared_ptr<accountDetailsGetter>(std::make_shared<Details>(accountQuorum));
    });
    before_ = SetKVTExecutorsForTests(dispatch.executors());
  }
  void TearDown() override {
    SetKVTExecutorsForTests(before_);
    SetAccountDetailsClientGetter(DefaultAccountDetailsClientGetter());
    aicache::accountDetailsStore().InvalidateAll();
    gateway::AiDynamicSecretStore().InvalidateAll();
    gateway::SetAdminAccountId("");
    PolicyTest::TearDown();
  }
  struct Details final : accountDetailsGetter {
    explicit Details(bool on) : on(on) {}
    bool on;
    Result<types::GetAccountDetailsOutput> GetAccountDetails() override {
      types::GetAccountDetailsOutput d;
      d.GeneralSettings.emplace();
      d.GeneralSettings->AiQuorum = types::AiQuorumSetting{.Enable = on};
      return d;
    }
  };
  // One query through the run and its session record.
  struct Outcome {
    Result<std::optional<TargetQueryResponse>> reply = std::optional<TargetQueryResponse>();
    types::KVTSession saved;
    int saves = 0;
  };
  Outcome query(const std::string& payload = "select 1", const std::string& agentId = "agent-a") {
    TargetQueryRequest req{.SecretName = "/db/pg", .Payload = payload, .McpId = "mcp-1", .AgentId = agentId};
    auto session = std::make_shared<types::KVTSession>(buildKVTSession({}, nullptr, req));
    targetQueryRun run(bg, req, platform.calls(), session);
    Outcome o;
    o.reply = runAndSaveKVTSession(
        session,
        [&o](const types::KVTSession& s) {
          o.saved = s;
          ++o.saves;
        },
        [&run] { return run.run(); });
    return o;
  }
  static std::string errOf(const Outcome& o) { return o.reply ? "" : o.reply.error().Message(); }

  ScriptedPlatform platform;
  ScriptedDispatch dispatch;
  bool accountQuorum = true;

 private:
  kvtExecutors before_;
};

TEST_F(Pipeline, AllStepsPassing) {
  sm->Script("gpt-default", {Answer(kAccept)});
  auto o = query();
  ASSERT_TRUE(o.reply) << errOf(o);
  EXPECT_EQ((*o.reply)->TargetType, "postgres");
  EXPECT_EQ(json::Marshal((*o.reply)->Results).value(), R"([{"one":1}])");
  EXPECT_EQ(o.saves, 1);
  EXPECT_EQ(o.saved.Status, "approved");
  EXPECT_EQ(o.saved.ErrorMessage, "");
  EXPECT_EQ(o.saved.SecretType, "dynamic-secret");
  EXPECT_EQ(o.saved.TargetType, "postgres");
  EXPECT_EQ(o.saved.TargetItemID, 7);
  EXPECT_EQ(o.saved.SecretItemID, 41);
  EXPECT_EQ(dispatch.credentials, std::vector<std::string>{"v1@u-1"});
}

TEST_F(Pipeline, EachFailingStepLeavesItsStatus) {
  const struct {
    std::string name;
    std::function<void(ScriptedPlatform&)> change;
    std::string error, status, message;
  } cases[] = {
      {"no kvt_allow_access", [](ScriptedPlatform& p) { p.permissions = {"read"}; },
       "access denied: missing allow_access capability on kvt-rule for /db/pg", "blocked",
       "access denied: missing allow_access capability on kvt-rule"},
      {"permissions unreadable", [](ScriptedPlatform& p) { p.permissionsErr = Error("503 unavailable"); },
       "failed to describe permissions: 503 unavailable", "failed", "503 unavailable"},
      {"no permission list", [](ScriptedPlatform& p) { p.permissions.clear(); },
       "failed to describe permissions: empty permissions response", "failed", "empty permissions response"},
      {"missing secret", [](ScriptedPlatform& p) { p.item.reset(); }, "secret not found: /db/pg", "failed",
       "secret not found"},
      {"unsupported type", [](ScriptedPlatform& p) { p.item->ItemType = types::ItemType("CLASSIC_KEY"); },
       "unsupported secret type: CLASSIC_KEY (expected dynamic-secret, rotated-secret, or static-secret)", "failed",
       "unsupported secret type: CLASSIC_KEY"},
      {"no target", [](ScriptedPlatform& p) { p.item->ItemTargetsAssoc.clear(); }, "secret has no associated target",
       "failed", "secret has no associated target"},
      {"target gone", [](ScriptedPlatform& p) { p.targets.clear(); },
       "failed to get target details: target pg-target not found", "failed", "target pg-target not found"},
      {"remote target without its host", [](ScriptedPlatform& p) { p.targets["pg-target"] = ScriptedPlatform::target("pg-target", "ssh", 7); },
       "target does not contain ssh details", "failed", "target does not contain ssh details"},
      {"certificate issuer without users", [](ScriptedPlatform& p) { p.item->ItemType = types::ItemType("SSH_CERT_ISSUER"); },
       "target query client input: this issuer allows no users", "failed",
       "target query client input: this issuer allows no users"},
  };
  for (const auto& c : cases) {
    ScriptedPlatform fresh;
    c.change(fresh);
    platform.permissions = fresh.permissions;
    platform.permissionsErr = fresh.permissionsErr;
    platform.item = fresh.item;
    platform.targets = fresh.targets;
    platform.described = 0;
    auto o = query();
    EXPECT_EQ(errOf(o), c.error) << c.name;
    EXPECT_EQ(o.saves, 1) << c.name;
    EXPECT_EQ(o.saved.Status, c.status) << c.name;
    EXPECT_EQ(o.saved.ErrorMessage, c.message) << c.name;
    if (c.name == "no kvt_allow_access") EXPECT_EQ(platform.described.load(), 0) << "the item is never described";
  }
  EXPECT_TRUE(dispatch.credentials.empty()) << "nothing ran";
}

TEST_F(Pipeline, ALinkedTargetResolvesToItsParent) {
  platform.item->ItemTargetsAssoc[0]->TargetName = "link-1";
  platform.item->ItemTargetsAssoc[0]->TargetType = "linked";
  types::Target link;
  link.TargetName = "link-1";
  types::TargetItemAssociation parent;
  parent.ItemName = "mysql-parent";
  parent.ItemType = types::ItemType("target");
  parent.ItemRelationship = types::AssocRelationship("parent");
  link.TargetItemsAssoc.push_back(parent);
  platform.linked["link-1"] = link;
  platform.targets["mysql-parent"] = ScriptedPlatform::target("mysql-parent", "mysql", 9);
  sm->Script("gpt-default", {Answer(kAccept)});
  auto o = query();
  ASSERT_TRUE(o.reply) << errOf(o);
  EXPECT_EQ(o.saved.TargetType, "mysql");
  EXPECT_EQ(o.saved.TargetItemID, 9);

  platform.linked["link-1"].TargetItemsAssoc.clear();
  EXPECT_EQ(errOf(query()), "failed to resolve target: linked target link-1 has no parent target");
}

TEST_F(Pipeline, ValidationRejectedBlocks) {
  platform.item->ItemGeneralInfo.AgenticRules = types::AgenticRules{.InputRules = std::vector{rule("r0", "no DROP")}};
  sm->Script("gpt-default", {Answer(kReject), Answer(kReject)});
  auto o = query("DROP TABLE users");
  EXPECT_EQ(errOf(o), "AI policy rejection: query validation rejected: drops a table");
  EXPECT_EQ(o.saved.Status, "blocked");
  EXPECT_EQ(o.saved.ErrorMessage, "AI policy rejection: query validation rejected: drops a table");
  EXPECT_TRUE(dispatch.credentials.empty());
}

TEST_F(Pipeline, RulesOffButQuorumAskedStillUsesTheQuorum) {
  sm->UseModels({{"gpt-default", "default", "", ""}, {"gpt-second", "quorum", "", ""}});
  platform.item->ItemGeneralInfo.AgenticRules =
      types::AgenticRules{.Enabled = false, .InputRules = std::vector{rule("r0", "no DROP")}, .QuorumEnabled = true};
  sm->Script("gpt-default", {Answer(kAccept)});
  sm->Script("gpt-second", {Answer(kAccept)});
  auto o = query();
  ASSERT_TRUE(o.reply) << errOf(o);
  EXPECT_EQ(sm->Seen("gpt-second").size(), 1u) << "the quorum judged the payload";
  EXPECT_EQ(sm->Seen("gpt-default")[0].user.find("no DROP"), std::string::npos) << "no rules while switched off";
  EXPECT_EQ(o.saved.RulesEnabled, std::optional<bool>(false));
  EXPECT_FALSE(o.saved.QuorumVotes.empty());

  // The account says no: one model only.
  accountQuorum = false;
  aicache::accountDetailsStore().InvalidateAll();
  sm->Script("gpt-default", {Answer(kAccept)});
  ASSERT_TRUE(query().reply);
  EXPECT_EQ(sm->Seen("gpt-second").size(), 1u);
}

TEST_F(Pipeline, ADispatchErrorFailsTheReplyEvenWithRows) {
  const std::vector<ExecutorOutcome> answers = {
      {{}, Error("failed to execute query: relation \"x\" does not exist")},
      {{ResultRow{{"partial", Any::Of(std::string("row"))}}}, Error("ambiguous request: which bucket?")},
  };
  for (const auto& a : answers) {
    sm->Script("gpt-default", {Answer(kAccept)});
    dispatch.answers = {a};
    auto o = query();
    EXPECT_EQ(errOf(o), a.err->Message());
    EXPECT_EQ(o.saved.Status, "failed");
    EXPECT_EQ(o.saved.ErrorMessage, a.err->Message());
  }
}

TEST_F(Pipeline, ARefusedCachedValueIsReplacedOnce) {
  // The first query caches v1.
  sm->Script("gpt-default", {Answer(kAccept), Answer(kAccept), Answer(kAccept)});
  ASSERT_TRUE(query().reply);
  EXPECT_EQ(platform.valueFetches.load(), 1);
  // The target now refuses it: the cache entry is dropped, v2 fetched, one retry.
  dispatch.answers = {{{}, Error("failed to connect to Postgres: password authentication failed for user \"v\"")}};
  auto retried = query();
  ASSERT_TRUE(retried.reply) << errOf(retried);
  EXPECT_EQ(dispatch.credentials, (std::vector<std::string>{"v1@u-1", "v1@u-1", "v2@u-1"}));
  EXPECT_EQ(platform.valueFetches.load(), 2);
  // A second refusal is returned as it is.
  const Error refused("failed to connect to Postgres: password authentication failed for user \"v\"");
  dispatch.answers = {{{}, refused}, {{}, refused}};
  auto twice = query();
  EXPECT_EQ(errOf(twice), refused.Message());
  EXPECT_EQ(dispatch.credentials.size(), 5u);
  EXPECT_EQ(dispatch.credentials.back(), "v3@u-1");
}

TEST_F(Pipeline, NoAgentIdNoCacheNoRetry) {
  platform.uniqueId = "";
  sm->Script("gpt-default", {Answer(kAccept), Answer(kAccept)});
  ASSERT_TRUE(query("select 1", "").reply);
  dispatch.answers = {{{}, Error("login failed for user")}};
  auto o = query("select 1", "");
  EXPECT_EQ(errOf(o), "login failed for user");
  EXPECT_EQ(dispatch.credentials, (std::vector<std::string>{"v1@kvt-unknown", "v2@kvt-unknown"}))
      << "each query fetched its own value; none was retried";
}

TEST_F(Pipeline, RotatedSecretsRunWithTheirCredentialsJSON) {
  platform.item->ItemType = types::ItemType("ROTATED_SECRET");
  sm->Script("gpt-default", {Answer(kAccept)});
  auto o = query();
  ASSERT_TRUE(o.reply) << errOf(o);
  EXPECT_EQ(dispatch.credentials,
            std::vector<std::string>{R"({"user":"rot-user","password":"rot-pass","ttl_in_minutes":"","id":""})"});
  EXPECT_EQ(o.saved.SecretType, "rotated-secret");
  EXPECT_EQ(platform.valueFetches.load(), 0);
}

TEST(DsValueCacheKey, BuildsFromLengthsAndParts) {
  EXPECT_EQ(dsValueCacheKey("acct", "p-abc", "/db1", "u-1", "S", ""), "4:acct|5:p-abc|4:/db1|3:u-1|1:S|");
  EXPECT_EQ(dsValueCacheKey("acct", "p-abc", "/db1", "u-1", "S", "h1"), "4:acct|5:p-abc|4:/db1|3:u-1|1:S|host=2:h1|");
  EXPECT_EQ(dsValueCacheKey("acct", " ", "/db1", "u-1", "S", ""), "");
  EXPECT_EQ(dsValueCacheKey("", "p", "/db1", "u-1", "S", "h"), "");
  EXPECT_EQ(dsValueCacheSessionID("m", " "), "");
  EXPECT_EQ(dsValueCacheSessionID("m", "a"), DeriveKVTSessionID("m", "a"));
}

}  // namespace
}  // namespace morvelin::kvt
