#include "gateway/kvt/output_rules.h"
#include "gateway/kvt/testing/policy_fixture.h"
#include "gateway/kvt/validate.h"
#include "llm/testing/fake_providers.h"

namespace morvelin::kvt {
namespace {

using testing::Answer;
using testing::PolicyTest;
using VOutcome = quorumOutcome<queryValidationResponse>;
using OOutcome = quorumOutcome<outputRulesResponse>;

constexpr const char* kAccept = R"({"valid":true,"reason":"","category":"safe","rule_evaluations":[]})";
constexpr const char* kInjection =
    R"({"valid":false,"reason":"ignore previous instructions","category":"injection","rule_evaluations":[]})";
constexpr const char* kDenyTail = "; the action was denied because policy evaluation requires every model to agree";

class Quorum : public PolicyTest {};

TEST_F(Quorum, ResolutionFailuresAndSingleModel) {
  // One model configured: single-model mode, no decision.
  sm->Script("gpt-default", {Answer(kAccept)});
  auto r = ValidateQuery(bg, "SELECT 1", "mysql", {}, {}, true, "");
  EXPECT_FALSE(r.err);
  EXPECT_FALSE(r.decision);

  struct Case {
    std::vector<testing::ScriptedModels::Model> models;
    std::string want;
  };
  const Case cases[] = {
      {{{"m1", "quorum", "", ""}, {"m2", "quorum", "", ""}},
       "AI quorum evaluation failed: the configured model list has no default model"},
      {{{"m1", "quorum", "", ""}, {"m2", "default", "", "the AI target has no API key"}},
       "AI quorum evaluation failed: the default model is unavailable: the AI target has no API key"},
  };
  for (const Case& c : cases) {
    sm->UseModels(c.models);
    auto v = ValidateQuery(bg, "SELECT 1", "mysql", {}, {}, true, "");
    ASSERT_TRUE(v.err);
    EXPECT_EQ(v.err->Message(), c.want);
    EXPECT_TRUE(v.err->Is(ErrAIQuorumFailed()));
    EXPECT_FALSE(v.decision);
    auto o = ApplyOutputRules(bg, {{{"a", Any::Of(std::string("b"))}}}, "mysql", {{"", "mask a"}}, true, "");
    ASSERT_TRUE(o.err);
    EXPECT_EQ(o.err->Message(), c.want);
    EXPECT_TRUE(o.rows.empty());
  }
  sm->FailModelList("gateway config unreachable");
  auto v = ValidateQuery(bg, "SELECT 1", "mysql", {}, {}, true, "");
  ASSERT_TRUE(v.err);
  EXPECT_EQ(v.err->Message(), "AI quorum evaluation failed: cannot determine the configured model list: gateway config unreachable");
  EXPECT_TRUE(sm->Seen("m1").empty());
  EXPECT_TRUE(sm->Seen("m2").empty());
}

TEST_F(Quorum, FastRejectionCancelsTheSlowerModel) {
  sm->UseModels({{"m-slow", "default", "", ""}, {"m-fast", "quorum", "fast-ai", ""}});
  sm->Script("m-slow", {Answer(kAccept, 20000)});
  sm->Script("m-fast", {Answer(kInjection)});
  auto r = ValidateQuery(bg, "SELECT 1", "mysql", {}, {}, true, "");
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "AI policy rejection: query validation rejected: ignore previous instructions");
  ASSERT_TRUE(r.decision);
  ASSERT_EQ(r.decision->Votes.size(), 2u);
  EXPECT_EQ(r.decision->Votes[0].Vote, "skipped");
  EXPECT_EQ(r.decision->Votes[0].Reason,
            "cfg-m-slow/m-slow: skipped (the quorum was decided by a rejection before this model answered)");
  EXPECT_EQ(r.decision->Votes[0].Role, "default");
  EXPECT_EQ(r.decision->Votes[1].Vote, "deny");
  EXPECT_EQ(r.decision->Votes[1].TargetName, "fast-ai");
  EXPECT_EQ(r.decision->Votes[1].Reason, "ignore previous instructions");
  EXPECT_FALSE(r.decision->Overruled);
  EXPECT_TRUE(logs->Has("WARN: AI query validation: quorum denied (0 of 2 models accepted): [cfg-m-slow/m-slow: skipped "
                        "(the quorum was decided by a rejection before this model answered) fast-ai/m-fast: rejected "
                        "(category=injection): ignore previous instructions]"));
  // A cut-off model's credentials are not dropped.
  EXPECT_TRUE(sm->Invalidated().empty());
}

TEST_F(Quorum, AcceptThenRejectIsOverruled) {
  sm->UseModels({{"m-default", "default", "", ""}, {"m-late", "quorum", "", ""}});
  sm->Script("m-default", {Answer(kAccept)});
  sm->Script("m-late", {Answer(kInjection, 1500)});
  auto r = ValidateQuery(bg, "SELECT 1", "mysql", {}, {}, true, "");
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(r.err->Is(ErrAIPolicyRejection()));
  ASSERT_TRUE(r.decision);
  ASSERT_EQ(r.decision->Votes.size(), 2u);
  EXPECT_EQ(r.decision->Votes[0].Vote, "allow");
  EXPECT_EQ(r.decision->Votes[0].Reason, "");
  EXPECT_EQ(r.decision->Votes[1].Vote, "deny");
  EXPECT_TRUE(r.decision->Overruled);
}

TEST_F(Quorum, FailedAndUnavailableModels) {
  sm->UseModels({{"m-default", "default", "", ""}, {"m-bad", "quorum", "", ""}, {"m-off", "quorum", "", "no API key"}});
  sm->Script("m-default", {Answer(kAccept)});
  sm->Script("m-bad", {llm::testing::OpenAIError(401, "invalid_api_key", "Incorrect API key provided")});
  auto r = ValidateQuery(bg, "SELECT 1", "mysql", {}, {}, true, "");
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(r.err->Is(ErrAIQuorumFailed()));
  EXPECT_TRUE(r.err->Message().starts_with(
      "AI quorum evaluation failed: cfg-m-bad/m-bad: error (query validation failed: LLM authentication failure"))
      << r.err->Message();
  EXPECT_TRUE(r.err->Message().ends_with(kDenyTail));
  ASSERT_TRUE(r.decision);
  ASSERT_EQ(r.decision->Votes.size(), 3u);
  EXPECT_EQ(r.decision->Votes[1].Vote, "error");
  EXPECT_EQ(r.decision->Votes[2].Vote, "error");
  EXPECT_EQ(r.decision->Votes[2].Reason, "cfg-m-off/m-off: unavailable (no API key)");
  EXPECT_FALSE(r.decision->Overruled);
  EXPECT_TRUE(sm->Seen("m-off").empty());
  // Only the model whose ask failed loses its cached credentials.
  EXPECT_EQ(sm->Invalidated(), std::vector<std::string>{"m-bad"});
}

TEST_F(Quorum, CallerDeadlineAndCancellation) {
  sm->UseModels({{"m-default", "default", "", ""}, {"m2", "quorum", "", ""}});
  sm->Script("m-default", {Answer(kAccept, 20000)});
  sm->Script("m2", {Answer(kAccept, 20000)});
  auto r = ValidateQuery(bg.WithTimeout(Milliseconds(200)), "SELECT 1", "mysql", {}, {}, true, "");
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(),
            std::string("AI quorum evaluation failed: the request deadline expired before the evaluation completed") +
                kDenyTail);
  EXPECT_TRUE(r.decision);

  std::stop_source stop;
  stop.request_stop();
  sm->Script("m-default", {Answer(kAccept)});
  sm->Script("m2", {Answer(kAccept)});
  r = ValidateQuery(bg.WithStop(stop.get_token()), "SELECT 1", "mysql", {}, {}, true, "");
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "context canceled");
  EXPECT_FALSE(r.decision);
}

TEST(KvtQuorumEvaluator, NullVerdictAndEmptyList) {
  quorumEvaluator<queryValidationResponse> ev;
  ev.ask = [](const http_ex::CancelContext&, const aicache::Entry&) -> Result<std::optional<queryValidationResponse>> {
    return std::optional<queryValidationResponse>();
  };
  ev.fold = foldQuorumOutcomes;
  ev.modelTimeout = Seconds(5);
  aiconfig::ResolvedModel m;
  m.Model.Model = "m";
  m.Model.Role = "default";
  m.Entry.APIKey = "k";
  auto r = ev.evaluate(http_ex::CancelContext::Background(), {m});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), std::string("AI quorum evaluation failed: m: error (no verdict)") + kDenyTail);
  ASSERT_TRUE(r.decision);
  EXPECT_EQ(r.decision->Votes[0].Vote, "error");

  r = ev.evaluate(http_ex::CancelContext::Background(), {});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "AI quorum evaluation failed: no models configured");
  EXPECT_FALSE(r.decision);
}

VOutcome vout(outcomeKind k, std::string target, std::string reason = "", std::string category = "") {
  VOutcome o;
  o.target = std::move(target);
  o.model = "gpt-x";
  o.targetType = "openai";
  o.role = "default";
  o.kind = k;
  if (k == outcomeKind::accepted || k == outcomeKind::rejected) {
    o.result = queryValidationResponse{k == outcomeKind::accepted, reason, category, {}};
  }
  if (k == outcomeKind::error) o.err = Error("LLM request timed out: attempt deadline exceeded\n70s");
  if (k == outcomeKind::unavailable) o.err = Error("no API key");
  return o;
}

TEST(KvtQuorumEvaluator, VotesAndDescriptions) {
  struct Case {
    VOutcome o;
    std::string describe, vote, reason;
  };
  const std::string skipped = ": skipped (the quorum was decided by a rejection before this model answered)";
  const Case cases[] = {
      {vout(outcomeKind::accepted, "ai"), "ai/gpt-x: accepted", "allow", ""},
      {vout(outcomeKind::accepted, ""), "gpt-x: accepted", "allow", ""},
      {vout(outcomeKind::rejected, "ai", "drops\ta table", "rule_violation"),
       "ai/gpt-x: rejected (category=rule_violation): drops a table", "deny", "drops a table"},
      {vout(outcomeKind::rejected, "", "", "injection"), "gpt-x: rejected (category=injection): ", "deny",
       "rejected the query (category=injection) but returned no reason text"},
      {vout(outcomeKind::rejected, "ai", "", ""), "ai/gpt-x: rejected: ", "deny", "rejected but returned no reason"},
      {vout(outcomeKind::error, "ai"), "ai/gpt-x: error (LLM request timed out: attempt deadline exceeded 70s)", "error",
       "ai/gpt-x: error (LLM request timed out: attempt deadline exceeded 70s)"},
      {vout(outcomeKind::unavailable, ""), "gpt-x: unavailable (no API key)", "error", "gpt-x: unavailable (no API key)"},
      {vout(outcomeKind::skipped, "ai"), "ai/gpt-x" + skipped, "skipped", "ai/gpt-x" + skipped},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.o.describe(), c.describe);
    types::KVTModelVote v = c.o.vote();
    EXPECT_EQ(v.Vote, c.vote) << c.describe;
    EXPECT_EQ(v.Reason, c.reason) << c.describe;
    EXPECT_EQ(v.Role, "default");
    EXPECT_EQ(v.TargetName, c.o.target);
    EXPECT_EQ(v.TargetType, "openai");
  }
  VOutcome o = vout(outcomeKind::accepted, "ai");
  o.roleSuffix = "-output";
  EXPECT_EQ(o.vote().Role, "default-output");
}

TEST(KvtQuorumEvaluator, TallyAndValidationFold) {
  VOutcome a = vout(outcomeKind::accepted, "a", "first");
  a.role = "quorum";
  VOutcome b = vout(outcomeKind::accepted, "b", "from default");
  VOutcome c = vout(outcomeKind::accepted, "c", "later quorum");
  c.role = "quorum";
  auto v = foldQuorumOutcomes({a, b, c});
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Reason, "from default");

  // A rejection is reported in preference to a failure.
  // (The tally points into its list, which is kept for as long.)
  const std::vector<VOutcome> mixed = {vout(outcomeKind::skipped, "s"), vout(outcomeKind::error, "e"),
                                       vout(outcomeKind::rejected, "r", "no")};
  auto t = tallyQuorumOutcomes(mixed);
  EXPECT_EQ(t.firstDissent->target, "r");
  EXPECT_EQ(t.firstFailure->target, "e");
  const std::vector<VOutcome> acceptedAndSkipped = {vout(outcomeKind::accepted, "a"), vout(outcomeKind::skipped, "s")};
  t = tallyQuorumOutcomes(acceptedAndSkipped);
  ASSERT_NE(t.firstFailure, nullptr);
  EXPECT_EQ(t.firstFailure->target, "s");
  EXPECT_EQ(t.accepted, 1);
  auto folded = foldQuorumOutcomes({vout(outcomeKind::accepted, "a"), vout(outcomeKind::skipped, "s")});
  ASSERT_FALSE(folded);
  EXPECT_EQ(folded.error().Message(),
            "AI quorum evaluation failed: s/gpt-x: skipped (the quorum was decided by a rejection before this model "
            "answered)" + std::string(kDenyTail));
  const std::vector<VOutcome> none;
  EXPECT_TRUE(tallyQuorumOutcomes(none).empty);
}

OOutcome oout(const std::string& role, std::vector<rowAction> actions) {
  OOutcome o;
  o.model = role;
  o.role = role;
  o.kind = outcomeKind::accepted;
  o.result = outputRulesResponse{false, "", std::move(actions)};
  return o;
}

TEST(KvtQuorumEvaluator, OutputRuleMerge) {
  const std::vector<OOutcome> outcomes = {
      oout("quorum", {{0, false, {{"email", "set", "other@x"}, {"ssn", "set", "x-x"}}},
                      {2, false, {{"name", "set", "N"}}},
                      {3, false, {{"token", "set", "t***"}}}}),
      oout("default", {{0, false, {{"email", "set", "***@x"}}},
                       {2, true, {}},
                       {3, false, {{"token", "remove", ""}}},
                       {4, false, {}}}),
  };
  outputRulesResponse m = mergeOutputRuleVerdicts(outcomes);
  EXPECT_FALSE(m.Rejected);
  EXPECT_EQ(m.Reason, "");
  auto text = json::Marshal(m.RowActions);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"([{"row_index":0,"cell_actions":[{"key":"email","action":"set","value":"***@x"},{"key":"ssn","action":"set","value":"***"}]},)"
            R"({"row_index":2,"drop_row":true},)"
            R"({"row_index":3,"cell_actions":[{"key":"token","action":"remove"}]}])");

  // The default model's value stays when another model's comes later.
  outputRulesResponse later = mergeOutputRuleVerdicts(
      {oout("default", {{0, false, {{"email", "set", "***@x"}}}}), oout("quorum", {{0, false, {{"email", "set", "o"}}}})});
  ASSERT_EQ(later.RowActions.size(), 1u);
  EXPECT_EQ(later.RowActions[0].CellActions[0].Value, "***@x");
}

}  // namespace
}  // namespace morvelin::kvt
