/*
 * These tests run target queries through permission checks, target resolution, model validation,
 * dispatch and session recording, using a scripted platform, scripted model answers and a scripted
 * executor. The Pipeline fixture installs the scripted parts in process-wide hooks and caches, its
 * query() helper performs one run and captures the reply with the saved session, and teardown puts
 * the hooks back. RemotePipeline adds a local sshd, so commands and file transfers there really
 * run over SSH. The remaining tests call cache key building, remote host gathering and the
 * platform client directly, without the fixture.
 */
#include "gateway/kvt/target_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "ai_agents/aicache/entries.h"
#include "core/json.h"
#include "core/testing/loopback_listener.h"
#include "gateway/kvt/kvt_session.h"
#include "gateway/kvt/quorum_switch.h"
#include "gateway/kvt/errors.h"
#include "gateway/kvt/remote_exec.h"
#include "gateway/kvt/testing/cert_signer.h"
#include "gateway/kvt/testing/policy_fixture.h"
#include "gateway/kvt/testing/remote_sshd.h"
#include "gateway/kvt/testing/target_query_platform.h"
#include "gateway/requests/target_lookup.h"
#include "gateway/runtime/config_login.h"
#include "gateway/runtime/gateway_config.h"

namespace morvelin::kvt {
namespace {

using testing::Answer;
using testing::ScriptedPlatform;

// Raw model verdicts in the JSON form the validator parses. The rejection names rule_index 0,
// which matches the single input rule of the test that scripts it.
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
  // Credentials in call order, gathered over all queries of a test and not cleared between them. A
  // retry therefore shows up as one more entry, and expected lists include the attempts of earlier
  // queries.
  std::vector<std::string> credentials;
  // Consumed from the front, one per attempt. Once the list is empty every further attempt
  // succeeds with the single row {"one":1}, so a test scripts just the failures it needs, and an
  // unexpected retry turns into a success that the test notices.
  std::vector<ExecutorOutcome> answers;
  // Starts from the default executors and replaces only the target one, so remote hosts still go
  // through the default code. The lambda captures this, so the object must outlive the time its
  // executors are installed.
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

// Fixture for whole queries. Members hold the scripts, and a test changes platform, dispatch or
// accountQuorum before calling query().
class Pipeline : public testing::PolicyTest {
 protected:
  void SetUp() override {
    PolicyTest::SetUp();
    // The account id is part of the value cache key, and an empty part makes that key empty, so
    // the caching tests depend on this being set.
    gateway::SetAdminAccountId("acc-1");
    // Both stores outlive a single test. Many tests use the same account, caller, item and agent,
    // so an entry left behind would satisfy a later query and upset its fetch counts.
    gateway::AiDynamicSecretStore().InvalidateAll();
    aicache::accountDetailsStore().InvalidateAll();
    // Reads accountQuorum when the getter is called, not when it is installed. A test that flips
    // the flag midway must also invalidate the account details store, or the cached answer stays
    // in force.
    SetAccountDetailsClientGetter([this]() -> Result<std::shared_ptr<accountDetailsGetter>> {
      return std::shared_ptr<accountDetailsGetter>(std::make_shared<Details>(accountQuorum));
    });
    // The previous executors are kept so that TearDown can put them back.
    before_ = SetKVTExecutorsForTests(dispatch.executors());
  }
  // The installed executors and the getter point into this fixture, so they are replaced here,
  // before the members are destroyed. The base class is torn down last, the reverse of SetUp.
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
    // Starts as a success without a response and is overwritten by query() once the run returns.
    Result<std::optional<TargetQueryResponse>> reply = std::optional<TargetQueryResponse>();
    types::KVTSession saved;
    // Counts calls of the save callback, so tests can check that a query is recorded exactly once,
    // on failure as well as on success.
    int saves = 0;
  };
  // The run and the recorder share one session object: the run fills it in as its steps progress,
  // and the recorder hands it to the save callback. The lambdas refer to locals of this function,
  // so they are valid only during the call.
  Outcome query(const std::string& payload = "select 1", const std::string& agentId = "agent-a") {
    // Follows the scripted item, so renaming the item needs no change here. When a case removes
    // the item, the fallback name still gives the lookup something to miss and the error text
    // something to name.
    TargetQueryRequest req{.SecretName = platform.item ? platform.item->ItemName : "/db/pg",
                           .Payload = payload,
                           .McpId = "mcp-1",
                           .AgentId = agentId};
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
  // Empty on success, so it can be compared directly or streamed into an assertion message without
  // checking the reply first.
  static std::string errOf(const Outcome& o) { return o.reply ? "" : o.reply.error().Message(); }

  ScriptedPlatform platform;
  ScriptedDispatch dispatch;
  bool accountQuorum = true;

 private:
  kvtExecutors before_;
};

// The baseline the other tests deviate from: a dynamic secret on a postgres target, one model
// approval and one dispatch.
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
  // In the scripted values the number counts the fetches and the part after @ is the caller's
  // unique id, so v1@u-1 is the first value, fetched for u-1.
  EXPECT_EQ(dispatch.credentials, std::vector<std::string>{"v1@u-1"});
}

// Runs one broken precondition at a time and checks both what the caller gets and what the session
// keeps. A refusal by permission is recorded as blocked; the other failures in the table are
// recorded as failed.
TEST_F(Pipeline, EachFailingStepLeavesItsStatus) {
  const struct {
    std::string name;
    std::function<void(ScriptedPlatform&)> change;
    // error is the reply to the caller, message is the text saved in the session. They can differ:
    // the caller sees "failed to describe permissions: 503 unavailable" while the record holds
    // just "503 unavailable". An empty permission list counts as an unreadable answer (failed),
    // while a list without the needed entry is a denial (blocked).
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
    // Each case starts from defaults, so changes do not pile up. Only the fields copied below
    // reach the platform that query() uses; a new case that changes another field needs that field
    // copied too.
    ScriptedPlatform fresh;
    c.change(fresh);
    platform.permissions = fresh.permissions;
    platform.permissionsErr = fresh.permissionsErr;
    platform.item = fresh.item;
    platform.targets = fresh.targets;
    // The counter runs across cases, so it is reset for the check below that a denied caller
    // causes no describe call.
    platform.described = 0;
    auto o = query();
    EXPECT_EQ(errOf(o), c.error) << c.name;
    EXPECT_EQ(o.saves, 1) << c.name;
    EXPECT_EQ(o.saved.Status, c.status) << c.name;
    EXPECT_EQ(o.saved.ErrorMessage, c.message) << c.name;
    if (c.name == "no kvt_allow_access") { EXPECT_EQ(platform.described.load(), 0) << "the item is never described"; }
  }
  EXPECT_TRUE(dispatch.credentials.empty()) << "nothing ran";
}

// The item points at link-1, whose details name a parent target, and the parent supplies the real
// type and id. The session must therefore show mysql and 9 rather than the link's own "linked" or
// the default postgres and 7.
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

  // With the parent association gone there is nothing to resolve to, and the query must fail
  // rather than run against the link itself.
  platform.linked["link-1"].TargetItemsAssoc.clear();
  EXPECT_EQ(errOf(query()), "failed to resolve target: linked target link-1 has no parent target");
}

// A model rejection is a policy decision, so the session says blocked and the executor is not
// reached. Both scripted answers reject, so the result is the same whether the model is asked once
// or twice.
TEST_F(Pipeline, ValidationRejectedBlocks) {
  platform.item->ItemGeneralInfo->AgenticRules = types::AgenticRules{.InputRules = std::vector{rule("r0", "no DROP")}};
  sm->Script("gpt-default", {Answer(kReject), Answer(kReject)});
  auto o = query("DROP TABLE users");
  EXPECT_EQ(errOf(o), "AI policy rejection: query validation rejected: drops a table");
  EXPECT_EQ(o.saved.Status, "blocked");
  EXPECT_EQ(o.saved.ErrorMessage, "AI policy rejection: query validation rejected: drops a table");
  EXPECT_TRUE(dispatch.credentials.empty());
}

// The rule switch and the quorum switch are independent: switching rules off removes their text
// from the prompt, yet the second model is still consulted when the item asks for a quorum.
TEST_F(Pipeline, RulesOffButQuorumAskedStillUsesTheQuorum) {
  // Two models are needed for a quorum: gpt-default as the default one and gpt-second marked for
  // the quorum.
  sm->UseModels({{"gpt-default", "default", "", ""}, {"gpt-second", "quorum", "", ""}});
  platform.item->ItemGeneralInfo->AgenticRules =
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
  // The first query left the enabled setting in the store; without this the changed flag would not
  // be seen.
  aicache::accountDetailsStore().InvalidateAll();
  sm->Script("gpt-default", {Answer(kAccept)});
  ASSERT_TRUE(query().reply);
  // Seen() accumulates over the test, so a count that stays at 1 after two queries shows that the
  // second query did not ask gpt-second.
  EXPECT_EQ(sm->Seen("gpt-second").size(), 1u);
}

// An error takes precedence over rows that came with it, so partial results are not returned as a
// success.
TEST_F(Pipeline, ADispatchErrorFailsTheReplyEvenWithRows) {
  const std::vector<ExecutorOutcome> answers = {
      {{}, Error("failed to execute query: relation \"x\" does not exist")},
      {{ResultRow{{"partial", Any::Of(std::string("row"))}}}, Error("ambiguous request: which bucket?")},
  };
  for (const auto& a : answers) {
    sm->Script("gpt-default", {Answer(kAccept)});
    // Just one failing answer is queued. If these errors caused a retry, the second attempt would
    // get the default row and the query would succeed, so the test also shows that errors other
    // than refused logins are not retried.
    dispatch.answers = {a};
    auto o = query();
    EXPECT_EQ(errOf(o), a.err->Message());
    EXPECT_EQ(o.saved.Status, "failed");
    EXPECT_EQ(o.saved.ErrorMessage, a.err->Message());
  }
}

// A cached credential may have stopped working at the target, so a refused login earns one fresh
// fetch and one more attempt. Three model approvals cover three queries and five dispatches: a
// retry does not validate the payload again.
TEST_F(Pipeline, ARefusedCachedValueIsReplacedOnce) {
  // The first query caches v1.
  sm->Script("gpt-default", {Answer(kAccept), Answer(kAccept), Answer(kAccept)});
  ASSERT_TRUE(query().reply);
  EXPECT_EQ(platform.valueFetches.load(), 1);
  // The target now refuses it: the cache entry is dropped, v2 fetched, one retry.
  dispatch.answers = {{{}, Error("failed to connect to Postgres: password authentication failed for user \"v\"")}};
  auto retried = query();
  ASSERT_TRUE(retried.reply) << errOf(retried);
  // The first entry is the initial query, the second is the cached v1 being refused, the third is
  // the retry with the newly fetched v2. That makes two fetches for three attempts.
  EXPECT_EQ(dispatch.credentials, (std::vector<std::string>{"v1@u-1", "v1@u-1", "v2@u-1"}));
  EXPECT_EQ(platform.valueFetches.load(), 2);
  // A second refusal is returned as it is.
  const Error refused("failed to connect to Postgres: password authentication failed for user \"v\"");
  // Two refusals in a row use up the single retry. The query begins with v2, cached by the
  // previous retry, and then fetches v3, which brings the attempts from three to five.
  dispatch.answers = {{{}, refused}, {{}, refused}};
  auto twice = query();
  EXPECT_EQ(errOf(twice), refused.Message());
  EXPECT_EQ(dispatch.credentials.size(), 5u);
  EXPECT_EQ(dispatch.credentials.back(), "v3@u-1");
}

// An empty agent id gives no session id and so no cache key. With no cached value that could be
// stale, a refusal is final, and the default success row queued behind it is never reached.
TEST_F(Pipeline, NoAgentIdNoCacheNoRetry) {
  // With no unique id the fetch falls back to kvt-unknown, visible in the suffix of both values.
  platform.uniqueId = "";
  sm->Script("gpt-default", {Answer(kAccept), Answer(kAccept)});
  ASSERT_TRUE(query("select 1", "").reply);
  dispatch.answers = {{{}, Error("login failed for user")}};
  auto o = query("select 1", "");
  EXPECT_EQ(errOf(o), "login failed for user");
  EXPECT_EQ(dispatch.credentials, (std::vector<std::string>{"v1@kvt-unknown", "v2@kvt-unknown"}))
      << "each query fetched its own value; none was retried";
}

// A rotated secret carries its login in its own value, so the executor receives that as JSON,
// unset fields included as empty strings. The dynamic value counter stays at 0.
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

// Each part is written as its length, a colon, the text and a bar. The length keeps neighbouring
// parts apart: "ab" then "c" gives 2:ab|1:c|, while "a" then "bc" gives 1:a|2:bc|. The host is
// optional and appears with its own host= prefix only when set.
TEST(DsValueCacheKey, BuildsFromLengthsAndParts) {
  EXPECT_EQ(dsValueCacheKey("acct", "p-abc", "/db1", "u-1", "S", ""), "4:acct|5:p-abc|4:/db1|3:u-1|1:S|");
  EXPECT_EQ(dsValueCacheKey("acct", "p-abc", "/db1", "u-1", "S", "h1"), "4:acct|5:p-abc|4:/db1|3:u-1|1:S|host=2:h1|");
  // A blank part, even one of spaces alone, yields an empty key instead of one that different
  // callers could share. The session id below treats a blank agent the same way.
  EXPECT_EQ(dsValueCacheKey("acct", " ", "/db1", "u-1", "S", ""), "");
  EXPECT_EQ(dsValueCacheKey("", "p", "/db1", "u-1", "S", "h"), "");
  EXPECT_EQ(dsValueCacheSessionID("m", " "), "");
  EXPECT_EQ(dsValueCacheSessionID("m", "a"), DeriveKVTSessionID("m", "a"));
}

// What a remote call gathers about its host before any connection.
TEST(RemoteQuery, HostInputsOfLinkedTargetsAndIssuers) {
  ScriptedPlatform p;
  types::GetTargetDetailsOutput withHosts = ScriptedPlatform::target("lt", "linked", 3);
  withHosts.Value->LinkedTargetDetails.emplace();
  withHosts.Value->LinkedTargetDetails->Hosts = std::map<std::string, std::string>{{"h1", "one"}, {"h2", "two"}};
  // An empty host map and missing link details are different: the first is accepted and gives no
  // hosts, the second ("bare") is an error.
  types::GetTargetDetailsOutput emptyHosts = withHosts;
  emptyHosts.Value->LinkedTargetDetails->Hosts = std::map<std::string, std::string>{};
  p.targets = {{"lt", withHosts}, {"empty", emptyHosts}, {"bare", ScriptedPlatform::target("bare", "linked", 4)}};
  const kvtPlatform calls = p.calls();

  // Builds an item whose only association is a linked target of the given name.
  auto linkedItem = [](const std::string& type, const std::string& target) {
    types::Item i;
    i.ItemName = "/x";
    i.ItemType = types::ItemType(type);
    types::ItemTargetAssociation a;
    a.TargetName = target;
    a.TargetType = "linked";
    i.ItemTargetsAssoc.push_back(a);
    return i;
  };
  auto dyn = newRemoteQuery(calls, linkedItem("DYNAMIC_SECRET", "lt"), "ssh", nullptr, std::nullopt, RemoteCall{});
  ASSERT_TRUE(dyn) << dyn.error().Message();
  EXPECT_TRUE(dyn->linked);
  // The host names are the map's keys; the values "one" and "two" are not used. Sorting a copy
  // keeps the check independent of their order.
  auto hosts = dyn->linkedTargetHosts;
  std::sort(hosts.begin(), hosts.end());
  EXPECT_EQ(hosts, (std::vector<std::string>{"h1", "h2"}));
  auto empty = newRemoteQuery(calls, linkedItem("DYNAMIC_SECRET", "empty"), "ssh", nullptr, std::nullopt, RemoteCall{});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->linkedTargetHosts.empty());
  auto bare = newRemoteQuery(calls, linkedItem("DYNAMIC_SECRET", "bare"), "ssh", nullptr, std::nullopt, RemoteCall{});
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().Message(), "linked target bare has no host list");
  auto gone = newRemoteQuery(calls, linkedItem("DYNAMIC_SECRET", "gone"), "ssh", nullptr, std::nullopt, RemoteCall{});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Message(), "failed to get linked target gone: target gone not found");
  // A rotated secret is marked linked but fetches no host list.
  auto rotated = newRemoteQuery(calls, linkedItem("ROTATED_SECRET", "bare"), "ssh", nullptr, std::nullopt, RemoteCall{});
  ASSERT_TRUE(rotated);
  // The same "bare" target made the dynamic secret fail above, so success here shows that its
  // details were not needed.
  EXPECT_TRUE(rotated->linked && rotated->linkedTargetHosts.empty());

  // An RDP dynamic secret on an ssh target is a Windows host over SSH; the
  // remote-access hosts come first, then those of each target entry.
  types::Item rdp = linkedItem("DYNAMIC_SECRET", "lt");
  rdp.ItemGeneralInfo->DynamicSecretProducerInfo->ProducerType = "rdp";
  rdp.ItemGeneralInfo->TrellantInfo.emplace();
  rdp.ItemGeneralInfo->TrellantInfo->Host = {"a"};
  rdp.ItemGeneralInfo->TrellantInfo->TargetNameWithHosts = {{"t1", {"b", "c"}}, {"t2", {"d"}}};
  auto r = newRemoteQuery(calls, rdp, "ssh", nullptr, std::nullopt, RemoteCall{});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->windowsOverSSH);
  EXPECT_EQ(r->tvxHosts, (std::vector<std::string>{"a", "b", "c", "d"}));
  // The same item on a windows target does not set the flag, so it depends on the target type as
  // well as on the rdp producer.
  auto overWinRM = newRemoteQuery(calls, rdp, "windows", nullptr, std::nullopt, RemoteCall{});
  ASSERT_TRUE(overWinRM);
  EXPECT_FALSE(overWinRM->windowsOverSSH);

  // An issuer item brings its name, lifetime and users, and no target.
  types::Item issuer;
  issuer.ItemName = "/issuers/ops";
  issuer.ItemType = types::ItemType("SSH_CERT_ISSUER");
  issuer.CertificateIssueInfo.MaxTTL = 90;
  issuer.CertificateIssueInfo.SSHCertIssueDetails.emplace();
  issuer.CertificateIssueInfo.SSHCertIssueDetails->AllowedUsers = {"dev*"};
  issuer.CertificateIssueInfo.SSHCertIssueDetails->IsExternallyProvidedUser = true;
  // The issuer item has no associated target, and the call must succeed without one.
  auto iq = newRemoteQuery(calls, issuer, "ssh", nullptr, std::nullopt, RemoteCall{});
  ASSERT_TRUE(iq && iq->certIssuer);
  EXPECT_EQ(iq->certIssuer->Name, "/issuers/ops");
  EXPECT_EQ(iq->certIssuer->MaxTTL, 90);
  EXPECT_EQ(iq->certIssuer->AllowedUsers, std::vector<std::string>{"dev*"});
  EXPECT_TRUE(iq->certIssuer->ExternallyProvidedUser);
  EXPECT_FALSE(iq->linked);
}

// The scope for remote sessions is the value cache key with no host part, so it separates account,
// caller, item and agent session. If the agent or the caller's unique id is missing the scope is
// empty, rather than one shared by unidentified callers.
TEST(RemoteQuery, SessionScopeNeedsAnAgentAndACallerUniqueId) {
  gateway::SetAdminAccountId("acc-1");
  ScriptedPlatform p;
  EXPECT_EQ(remoteSessionScope(p.calls(), "/hosts/box", "mcp-1", "agent-a"),
            dsValueCacheKey("acc-1", "p-caller", "/hosts/box", "u-1", DeriveKVTSessionID("mcp-1", "agent-a"), ""));
  EXPECT_EQ(remoteSessionScope(p.calls(), "/hosts/box", "mcp-1", ""), "");
  p.uniqueId = "";
  EXPECT_EQ(remoteSessionScope(p.calls(), "/hosts/box", "mcp-1", "agent-a"), "") << "no kvt-unknown stand-in";
  // This test has no fixture to clean up after it, so it clears the global account id itself.
  gateway::SetAdminAccountId("");
}

// Queries of items on remote hosts, run for real on a local sshd that also
// trusts the test user CA.
class RemotePipeline : public Pipeline {
 protected:
  void SetUp() override {
    Pipeline::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be checked here
    // before more setup runs.
    if (::testing::Test::IsSkipped()) return;
    if (!ca.ok()) MORVELIN_SKIP_UNLESS_CI("ssh-keygen could not make the user CA");
    // The CA must exist first, because its public key is part of the daemon's configuration.
    sshd = std::make_unique<remote::ssh::testing::Sshd>(
        remote::ssh::testing::SshdOptions{.trustedUserCAKey = ca.caPublicLine()});
    if (!sshd->error.empty()) MORVELIN_SKIP_UNLESS_CI(sshd->error);
    fingerprint = testing::FingerprintOf(sshd->hostKeyLine());
    // A dynamic secret on the ssh target "box"; its values are key logins.
    platform.item->ItemName = "/hosts/box";
    platform.item->ItemTargetsAssoc.front()->TargetName = "box";
    platform.item->ItemTargetsAssoc.front()->TargetType = "ssh";
    types::GetTargetDetailsOutput box = ScriptedPlatform::target("box", "ssh", 9);
    box.Value->SSHTargetDetails.emplace();
    box.Value->SSHTargetDetails->HostName = "127.0.0.1";
    box.Value->SSHTargetDetails->HostPort = sshd->port();
    platform.targets = {{"box", box}};
    // The scripted platform would otherwise tag values with the caller id, as in v1@u-1, and the
    // login JSON set next has to arrive unchanged.
    platform.tagIdentifier = false;
    platform.values = {login(sshd->clientKey())};
  }
  void TearDown() override {
    // Only one test overrides the known_hosts files, but clearing the override here also covers
    // the case where that test stops at a failed assertion.
    SetKnownHostsFilesForTesting(std::nullopt);
    Pipeline::TearDown();
  }
  // Logs in as the account running the tests, which is also the account that commands on the local
  // sshd run under.
  static std::string login(const std::string& key) {
    gateway::requests::common_util::Credentials c;
    c.User = testing::CurrentUser();
    c.PrivateKey = key;
    return json::Marshal(c).value();
  }
  // A sub-tool call that pins the host key.
  std::string call(const std::string& tool, AnyMap args) {
    // Pinning the key in the payload means tests that use this helper need no known_hosts file.
    args["host_key_fingerprint"] = Any::Of(fingerprint);
    return json::Marshal(AnyMap{{"tool", Any::Of(tool)}, {"arguments", Any::Of(std::move(args))}}).value();
  }
  static Any text(const std::string& s) { return Any::Of(s); }
  // Sets output rules and no input rules, so just the handling of results changes.
  void outputRules() {
    types::AgenticRules rules;
    rules.OutputRules = {rule("mask", "mask secrets in file contents")};
    platform.item->ItemGeneralInfo->AgenticRules = rules;
  }

  // Order matters: ca is initialised from caDir's path, and members are destroyed in reverse, so
  // the directory outlasts the signer and the sshd.
  pki_testing::TempDir caDir;
  fake::SshCertSigner ca{caDir.path()};
  std::unique_ptr<remote::ssh::testing::Sshd> sshd;
  std::string fingerprint;
};

TEST_F(RemotePipeline, APlainPayloadRunsAsOneCommand) {
  // Without a fingerprint in the payload the gateway's known_hosts decides.
  pki_testing::TempDir tmp;
  const std::string known = tmp.path() + "/known_hosts";
  // A host on a non-default port is listed as [host]:port. The temporary stream is closed at the
  // end of this statement, so the file is complete before the query reads it.
  std::ofstream(known) << "[127.0.0.1]:" << sshd->port() << " " << sshd->hostKeyLine();
  SetKnownHostsFilesForTesting(std::vector<std::string>{known});
  sm->Script("gpt-default", {Answer(kAccept)});
  auto o = query("echo hello; echo oops >&2");
  ASSERT_TRUE(o.reply) << errOf(o);
  EXPECT_EQ((*o.reply)->TargetType, "ssh");
  ASSERT_EQ((*o.reply)->Results.size(), 1u);
  const ResultRow& row = (*o.reply)->Results.front();
  EXPECT_EQ(testing::Text(row, "stdout"), "hello\n");
  EXPECT_EQ(testing::Text(row, "stderr"), "oops\n");
  EXPECT_EQ(testing::Int(row, "exit_code"), 0);
  EXPECT_EQ(o.saves, 1);
  EXPECT_EQ(o.saved.Status, "approved");
  EXPECT_EQ(o.saved.TargetType, "ssh");
  // The record puts the resolved host and port in front of the command, so a reader can tell where
  // it ran.
  EXPECT_EQ(o.saved.Payload, "[127.0.0.1:" + sshd->port() + "] echo hello; echo oops >&2");
  // The model judged the command and knew the host.
  ASSERT_FALSE(sm->Seen("gpt-default").empty());
  // System and user prompts are joined, so the test does not fix which of the two carries the
  // command or the host line.
  const std::string asked = sm->Seen("gpt-default").back().system + sm->Seen("gpt-default").back().user;
  EXPECT_NE(asked.find("echo hello"), std::string::npos);
  EXPECT_NE(asked.find("Remote host: 127.0.0.1:" + sshd->port()), std::string::npos) << asked;
}

TEST_F(RemotePipeline, ACommandWithAWorkingDirectoryReportsWhereItEnded) {
  sm->Script("gpt-default", {Answer(kAccept)});
  // There is no "sub" in the working directory, so cd fails, pwd is skipped and the shell stays
  // where it began. The row reports exit code 1 and the starting directory. A non-zero exit is
  // still a successful query.
  auto o = query(call("run", {{"command", text("cd sub && pwd")}, {"cwd", text(sshd->dir())}}));
  ASSERT_TRUE(o.reply) << errOf(o);
  const ResultRow& row = (*o.reply)->Results.front();
  EXPECT_EQ(testing::Int(row, "exit_code"), 1) << testing::Text(row, "stderr");
  EXPECT_EQ(testing::Text(row, "cwd"), sshd->dir());
  EXPECT_EQ(o.saved.Payload, "[127.0.0.1:" + sshd->port() + " cwd=" + sshd->dir() + "] cd sub && pwd");
}

TEST_F(RemotePipeline, ARefusedLoginIsRetriedOnceWithAFreshValue) {
  // The first value carries a key the host does not know.
  const std::string stranger = [] {
    pki_testing::TempDir d;
    pki_testing::RunCommand("ssh-keygen -q -t ed25519 -N '' -C '' -f " + d.path() + "/k");
    std::ifstream in(d.path() + "/k");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  platform.values = {login(stranger), login(sshd->clientKey())};
  sm->Script("gpt-default", {Answer(kAccept), Answer(kAccept)});
  auto o = query(call("run", {{"command", text("echo again")}}));
  ASSERT_TRUE(o.reply) << errOf(o);
  EXPECT_EQ(testing::Text((*o.reply)->Results.front(), "stdout"), "again\n");
  EXPECT_EQ(platform.valueFetches.load(), 2);
  EXPECT_EQ(o.saved.Status, "approved");

  // Without an agent id nothing is cached, so a refusal is not retried.
  gateway::AiDynamicSecretStore().InvalidateAll();
  platform.values = {login(stranger), login(sshd->clientKey())};
  // Restarts the count so that the 1 expected below belongs to this query alone.
  platform.valueFetches = 0;
  auto once = query(call("run", {{"command", text("echo again")}}), "");
  ASSERT_FALSE(once.reply);
  EXPECT_TRUE(once.reply.error().Is(ErrRemoteCredentialsRejected())) << errOf(once);
  EXPECT_EQ(platform.valueFetches.load(), 1);
  EXPECT_EQ(once.saved.Status, "failed");
}

TEST_F(RemotePipeline, BinaryDownloadsNeedAnItemWithoutOutputRules) {
  const std::string file = sshd->dir() + "/blob.bin";
  // The explicit length of 3 is needed because the data begins with a zero byte, which would
  // otherwise end the string at once and leave an empty file.
  std::ofstream(file, std::ios::binary) << std::string("\x00\xff\x01", 3);
  // Without output rules the bytes come back in base64.
  sm->Script("gpt-default", {Answer(kAccept)});
  auto plain = query(call("download", {{"remote_path", text(file)}}));
  ASSERT_TRUE(plain.reply) << errOf(plain);
  // The bytes 00 ff 01 split into the six-bit groups 0, 15, 60 and 1, which base64 writes as AP8B.
  EXPECT_EQ(testing::Text((*plain.reply)->Results.front(), "content_base64"), "AP8B");
  EXPECT_EQ(plain.saved.Payload, "[127.0.0.1:" + sshd->port() + "] download " + file);
  // Output rules cannot read them: the query fails.
  outputRules();
  sm->Script("gpt-default", {Answer(kAccept)});
  auto ruled = query(call("download", {{"remote_path", text(file)}}));
  ASSERT_FALSE(ruled.reply);
  // Output rules are judged on text, so content that cannot be shown as text is refused instead of
  // being returned unchecked. It counts as a client input error and is recorded as failed, not
  // blocked.
  EXPECT_EQ(errOf(ruled), "target query client input: binary downloads cannot be checked by this item's output rules");
  EXPECT_EQ(ruled.saved.Status, "failed");
  EXPECT_EQ(ruled.saved.ErrorMessage, errOf(ruled));
}

TEST_F(RemotePipeline, AnUploadThatDoesNotParseIsRecordedWithoutItsContent) {
  auto o = query(R"({"tool":"upload","arguments":{"remote_path":"relative/x","content":"c2VjcmV0LUp3NU5iOFJjMlk="}})");
  ASSERT_FALSE(o.reply);
  EXPECT_EQ(o.saved.Status, "failed");
  EXPECT_EQ(o.saved.ErrorMessage, errOf(o));
  EXPECT_TRUE(o.reply.error().Is(ErrTargetQueryClientInput())) << errOf(o);
  // Even for a payload that fails to parse, the uploaded content must stay out of the session
  // record, while the remote path is kept so the entry remains useful.
  EXPECT_EQ(o.saved.Payload.find("c2VjcmV0LUp3NU5iOFJjMlk="), std::string::npos) << o.saved.Payload;
  EXPECT_NE(o.saved.Payload.find("relative/x"), std::string::npos) << o.saved.Payload;
  EXPECT_TRUE(sm->Seen("gpt-default").empty()) << "nothing was validated";
}

TEST_F(RemotePipeline, ACertificateIssuerSignsAFreshLoginAfterValidation) {
  // Signs with the same CA that the sshd was started to trust, so its certificates are accepted as
  // logins.
  auto signer = std::make_shared<testing::TestSigner>(ca);
  platform.signer = signer;
  types::Item issuer;
  issuer.ItemName = "/issuers/ops";
  issuer.ItemID = 52;
  issuer.ItemType = types::ItemType("SSH_CERT_ISSUER");
  issuer.CertificateIssueInfo.MaxTTL = 120;
  issuer.CertificateIssueInfo.SSHCertIssueDetails.emplace();
  // The calls below name no user, and the certificate is still requested for this single allowed
  // one.
  issuer.CertificateIssueInfo.SSHCertIssueDetails->AllowedUsers = {testing::CurrentUser()};
  issuer.ItemGeneralInfo->TrellantInfo.emplace();
  // An issuer has no target, so the host and port come from this list instead.
  issuer.ItemGeneralInfo->TrellantInfo->Host = {"127.0.0.1:" + sshd->port()};
  platform.item = issuer;
  // Rejected by the model: nothing is signed.
  sm->Script("gpt-default", {Answer(kReject)});
  auto rejected = query(call("run", {{"command", text("id -un")}}));
  ASSERT_FALSE(rejected.reply);
  EXPECT_EQ(rejected.saved.Status, "blocked");
  EXPECT_TRUE(signer->seen.empty());
  // Accepted: one certificate for the caller, and the command runs with it.
  sm->Script("gpt-default", {Answer(kAccept)});
  auto o = query(call("run", {{"command", text("id -un")}}));
  ASSERT_TRUE(o.reply) << errOf(o);
  EXPECT_EQ((*o.reply)->TargetType, "ssh");
  EXPECT_EQ(testing::Text((*o.reply)->Results.front(), "stdout"), testing::CurrentUser() + "\n");
  // Two queries have run by now and just one signature was requested, which shows that signing
  // waits for the model's approval.
  ASSERT_EQ(signer->seen.size(), 1u);
  EXPECT_EQ(signer->seen[0].IssuerName, "/issuers/ops");
  EXPECT_EQ(signer->seen[0].Username, testing::CurrentUser());
  // The lifetime is the issuer's MaxTTL, and the identity fields below name the caller on whose
  // behalf the certificate is made.
  EXPECT_EQ(signer->seen[0].Ttl, 120);
  EXPECT_EQ(signer->seen[0].OnBehalfIdentity.OnBehalfAccessID, "p-caller");
  EXPECT_EQ(signer->seen[0].OnBehalfIdentity.OnBehalfUniqueID, "u-1");
  EXPECT_EQ(o.saved.SecretType, "ssh-cert-issuer");
  EXPECT_EQ(o.saved.Status, "approved");
  // A refused signing fails the query.
  signer->answer = [](const types::SignSSHCertInput&) -> Result<types::SignSSHCertOutput> {
    return Fail("denied by the platform");
  };
  sm->Script("gpt-default", {Answer(kAccept)});
  auto refused = query(call("run", {{"command", text("id -un")}}));
  ASSERT_FALSE(refused.reply);
  EXPECT_EQ(errOf(refused), "target query client input: ssh certificate issuer /issuers/ops did not sign for " +
                                testing::CurrentUser() + ": denied by the platform");
  EXPECT_EQ(refused.saved.Status, "failed");
}

// The platform calls of one request run in the request's scope: a platform
// that takes the connection and never answers holds each call only until
// the request's deadline.
TEST(KvtPlatform, CallsEndAtTheRequestsDeadlineWhenThePlatformNeverAnswers) {
  // Reads and discards whatever arrives and never replies. The loop ends when the client closes
  // the connection, so the handler lasts as long as the call it is holding up.
  local_server::LoopbackListener silent([](int fd) {
    char buf[4096];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
  });
  sdk::Credentials creds;
  creds.DUZAccessCredentials = "duz-creds";
  creds.KFMsAccessCredentials = "kfm-creds";
  creds.Expiry = 4102444800;
  auto client = sdk::NewClient(sdk::NewConfig("http://127.0.0.1:" + std::to_string(silent.Port()),
                                              {sdk::WithStaticCreds(creds, "p-static"),
                                               sdk::WithAuthURL("http://127.0.0.1:9")}));
  ASSERT_TRUE(client.has_value()) << client.error().Message();
  struct Case {
    const char* name;
    // Brings results of different types to one form: the error if the call failed, nothing if it
    // succeeded.
    std::function<std::optional<Error>(const kvtPlatform&)> call;
  } cases[] = {
      {"describe item",
       [](const kvtPlatform& p) { auto r = p.describeItem("/x"); return r ? std::nullopt : std::optional(r.error()); }},
      {"describe permissions",
       [](const kvtPlatform& p) {
         auto r = p.describePermissions("/x");
         return r ? std::nullopt : std::optional(r.error());
       }},
      {"target details",
       [](const kvtPlatform& p) {
         auto r = p.getTargetDetails("t");
         return r ? std::nullopt : std::optional(r.error());
       }},
  };
  for (const auto& c : cases) {
    // Each case gets a new context because the 300 ms start when it is created. A shared one would
    // have expired after the first case, and the later calls would fail without ever waiting on
    // the platform.
    const kvtPlatform p =
        kvtPlatformOf(http_ex::CancelContext::Background().WithTimeout(Milliseconds(300)), *client, *client);
    auto err = c.call(p);
    ASSERT_TRUE(err.has_value()) << c.name;
    // Checks for the deadline text inside the message, since another failure, such as a refused
    // connection, would also give an error and prove nothing about the time limit.
    EXPECT_NE(err->Message().find("context deadline exceeded"), std::string::npos) << c.name << ": " << err->Message();
  }
}

}  // namespace
}  // namespace morvelin::kvt
