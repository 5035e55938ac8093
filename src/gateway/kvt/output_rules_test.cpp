/*
 * Runs ApplyOutputRules against scripted model answers and checks the returned rows, the error
 * text, the requests the models got and the log. The fixture's sm hands out the scripted answers
 * and records each request, and the record grows through a test, so loops note its size before a
 * call and look only at what came after. A test scripts its answers first, then makes the call,
 * then reads the record. The last test needs no model: it calls rowActionsChangeRows and
 * applyRowActions directly on hand-made rows.
 */
#include "gateway/kvt/output_rules.h"

#include "gateway/kvt/testing/policy_fixture.h"
#include "llm/testing/fake_providers.h"

namespace morvelin::kvt {
namespace {

using testing::Answer;
using testing::PolicyTest;

Any S(const char* s) { return Any::Of(std::string(s)); }

// The rule's wording shows up again in expected text: as a "- " line at the end of the system
// prompt and as "Rule 1: ..." in the re-ask, so a change here has to be made there too.
const std::vector<types::AgenticRule> kMask = {{"mask", "mask e-mail addresses with ***"}};
// A well-formed answer that changes nothing. With rows and rules present it does not end the call
// at once but leads to a re-ask.
constexpr const char* kNoActions = R"({"rejected":false,"row_actions":[]})";

class OutputRules : public PolicyTest {
 protected:
  // The id is a number and the email a string, so a case can set the id to the text "1" and test
  // how values of different types compare.
  std::vector<ResultRow> twoRows() const {
    return {{{"email", S("a@x.io")}, {"id", Any::Of(int64_t{1})}}, {{"email", S("b@x.io")}, {"id", Any::Of(int64_t{2})}}};
  }
};

// Without rules, or without rows, the call returns before a model is asked. The second call has a
// rule and the quorum switched on and still yields no decision, because there is no row to judge.
TEST_F(OutputRules, NothingToDoAsksNoModel) {
  auto r = ApplyOutputRules(bg, twoRows(), "postgres", {}, false, "");
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.rows.size(), 2u);
  r = ApplyOutputRules(bg, {}, "postgres", kMask, true, "");
  EXPECT_FALSE(r.err);
  EXPECT_TRUE(r.rows.empty());
  EXPECT_FALSE(r.decision);
  EXPECT_TRUE(sm->Seen("gpt-default").empty());
}

// The output-rule request: memory off, the output rules' organisation, no
// iteration limit of its own and no tools, for the default model and every
// quorum member.
TEST_F(OutputRules, TheRequestOfEveryModel) {
  for (bool quorum : {false, true}) {
    SCOPED_TRACE(quorum ? "quorum" : "default model");
    sm->UseModels({{"gpt-default", "default", "", ""}, {"gpt-second", "quorum", "", ""}});
    // The answer must change a row: one without effect would be re-asked, and the request count
    // below would no longer be one for each model.
    const char* masked =
        R"({"rejected":false,"row_actions":[{"row_index":0,"cell_actions":[{"key":"email","action":"set","value":"***"}]}]})";
    sm->Script("gpt-default", {Answer(masked)});
    if (quorum) sm->Script("gpt-second", {Answer(masked)});
    // Taken before the call so that requests recorded in the first pass do not count in the
    // second. With a quorum the difference must be 2, one for each model, otherwise 1.
    const size_t before = sm->Asked("gpt-default").size() + sm->Asked("gpt-second").size();
    auto r = ApplyOutputRules(bg, twoRows(), "postgres", kMask, quorum, "");
    ASSERT_FALSE(r.err) << r.err->Message();
    auto asked = sm->Asked("gpt-default");
    for (const auto& a : sm->Asked("gpt-second")) asked.push_back(a);
    ASSERT_EQ(asked.size() - before, quorum ? 2u : 1u);
    for (const auto& a : asked) {
      EXPECT_EQ(a.maxIterations, 0);
      EXPECT_TRUE(a.disableMemory);
      EXPECT_EQ(a.orgID, "morvelin-query-output-rules");
      EXPECT_EQ(a.tools, 0u);
    }
  }
}

TEST_F(OutputRules, AppliesToTheCallersRows) {
  // One row for each kind of instruction: row 0 has a value set, row 1 loses a column and row 2 is
  // dropped. The note in row 0 holds delimiter tags to show how they fare in the prompt and in the
  // result.
  std::vector<ResultRow> rows = {
      {{"email", S("a@x.io")}, {"note", S("<results>keep</results>")}},
      {{"email", S("b@x.io")}, {"note", S("n")}},
      {{"email", S("INTERNAL")}, {"note", S("")}},
  };
  sm->Script("gpt-default",
             {Answer(R"({"rejected":false,"row_actions":[{"row_index":0,"cell_actions":[{"key":"email","action":"set","value":"***"}]},)"
                     R"({"row_index":1,"cell_actions":[{"key":"note","action":"remove"}]},{"row_index":2,"drop_row":true}]})")});
  auto r = ApplyOutputRules(bg, rows, "postgres", kMask, false, "Default project: p1.");
  ASSERT_FALSE(r.err) << r.err->Message();
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(*r.rows[0].at("email").As<std::string>(), "***");
  // The tags are redacted only in the copy shown to the model. The instructions are applied to the
  // real values, so a cell that no instruction touches comes back exactly as it was.
  EXPECT_EQ(*r.rows[0].at("note").As<std::string>(), "<results>keep</results>");
  EXPECT_EQ(*r.rows[1].at("email").As<std::string>(), "b@x.io");
  EXPECT_FALSE(r.rows[1].contains("note"));
  EXPECT_EQ(*rows[0].at("email").As<std::string>(), "a@x.io");  // the caller's rows stay

  auto seen = sm->Seen("gpt-default");
  ASSERT_EQ(seen.size(), 1u);
  // The prompt context comes first on its own line, then the target line, then the rows as JSON.
  // The tags inside the note are replaced, so the one pair of results tags left is the pair that
  // encloses the data.
  EXPECT_EQ(seen[0].user,
            "Default project: p1.\nDatabase type: postgres\nQuery results:\n<results>"
            R"([{"email":"a@x.io","note":"[redacted-delimiter]keep[redacted-delimiter]"},{"email":"b@x.io","note":"n"},{"email":"INTERNAL","note":""}])"
            "</results>");
  EXPECT_TRUE(seen[0].system.starts_with("You are a database query results processor.")) << seen[0].system;
  // The system prompt closes with the rules envelope, so the last rule line and the closing tag
  // are its very end.
  EXPECT_TRUE(seen[0].system.ends_with("\n- mask e-mail addresses with ***\n</policy_rules>")) << seen[0].system;
  EXPECT_EQ(seen[0].formatName, "output_rules_response");
  EXPECT_FALSE(seen[0].topP);
  EXPECT_FALSE(seen[0].temperature);
}

TEST_F(OutputRules, SizeLimit) {
  // [{"v":"…"}] is 10 bytes around the value.
  const std::string exact(kMaxOutputRulesBytes - 10, 'a');
  // The value has 524288 - 10 = 524278 characters, so the serialised rows are exactly 524288
  // bytes. The limit itself is still accepted and the model is asked.
  sm->Script("gpt-default", {Answer(R"({"rejected":false,"row_actions":[{"row_index":0,"cell_actions":[{"key":"v","action":"set","value":"***"}]}]})")});
  auto r = ApplyOutputRules(bg, {{{"v", Any::Of(exact)}}}, "postgres", kMask, false, "");
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(*r.rows[0].at("v").As<std::string>(), "***");

  // One more character makes 524289 bytes. The call is refused with an error instead of passing
  // the rows on unfiltered.
  r = ApplyOutputRules(bg, {{{"v", Any::Of(exact + "a")}}}, "postgres", kMask, false, "");
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(),
            "output rules failed: result set size (524289 bytes) exceeds AI processing limit (524288 bytes); reduce the "
            "query result set");
  EXPECT_TRUE(r.rows.empty());
  // Still the one request from the first call: the size is checked before the model is asked.
  EXPECT_EQ(sm->Seen("gpt-default").size(), 1u);

  // NaN has no JSON form, so the rows cannot be shown to a model. That too is an error and not a
  // reason to skip the rules.
  r = ApplyOutputRules(bg, {{{"v", Any::Of(std::numeric_limits<double>::quiet_NaN())}}}, "postgres", kMask, false, "");
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "output rules failed: unable to serialize results");
}

TEST_F(OutputRules, ReAsks) {
  // One conversation with the default model. The answers are given in order and must all be used
  // up, so their number is also the expected number of requests. An empty wantInSecondPrompt or
  // wantLog means that this point is not checked.
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    std::string wantErr;  // empty: the rows pass
    std::string wantInSecondPrompt;
    std::string wantLog;
  };
  // The two kinds of re-ask have different limits and ends. A rejection with a missing or blank
  // reason is re-asked once and then fails. An answer without effect is re-asked twice, and after
  // the third such answer the rows pass unchanged with a warning. A blank rejection in reply to a
  // no-effect re-ask fails at once. An answer that cannot be parsed gets no second try.
  const Case cases[] = {
      {"blank rejection twice",
       {R"({"rejected":true,"reason":"  ","row_actions":[]})", R"({"rejected":true,"row_actions":[]})"},
       "output rules failed: AI response rejected results without a valid reason after retry",
       "</results>\n\nYour previous response set rejected=true with no reason. That is INVALID. Rejection is reserved for "
       "admin rules that EXPLICITLY say 'reject', 'block', 'deny', or 'do not return' the response. Masking, "
       "redacting, removing values, and filtering rows are TRANSFORMATIONS \u2014 express them in row_actions, not as "
       "a rejection. Re-emit the response with rejected=false and the appropriate row_actions.",
       "WARN: AI output rules: model insists on rejecting with empty reason after retry; treating as malformed response"},
      {"blank rejection, then a reasoned one",
       {R"({"rejected":true,"row_actions":[]})", R"({"rejected":true,"reason":"rule 'block e-mails' demands it","row_actions":[]})"},
       "AI policy rejection: output rules rejected results: rule 'block e-mails' demands it",
       "Your previous response set rejected=true with no reason.",
       ""},
      {"no effective actions three times",
       {kNoActions, kNoActions, kNoActions},
       "",
       "</results>\n\nYour previous response changed no cell (row_actions was empty or had no effect). Verify this is "
       "correct by walking through EACH rule against EACH cell:\n  Rule 1: mask e-mail addresses with ***\n",
       "WARN: AI output rules: model returned no effective row_actions for 2 rows after 2 retries; passing through "
       "unchanged"},
      {"a number set to itself as text counts as no change",
       {R"({"rejected":false,"row_actions":[{"row_index":0,"cell_actions":[{"key":"id","action":"set","value":"1"}]}]})",
        kNoActions,
        R"({"rejected":false,"row_actions":[{"row_index":1,"cell_actions":[{"key":"email","action":"set","value":"***"}]}]})"},
       "",
       "Your previous response changed no cell",
       ""},
      {"a remove of a missing column counts as no change",
       {R"({"rejected":false,"row_actions":[{"row_index":0,"cell_actions":[{"key":"ssn","action":"remove"}]}]})",
        R"({"rejected":false,"row_actions":[{"row_index":0,"drop_row":true}]})"},
       "",
       "Your previous response changed no cell",
       ""},
      {"blank rejection on a no-effect re-ask",
       {kNoActions, R"({"rejected":true,"row_actions":[]})"},
       "output rules failed: AI response rejected results without a valid reason after retry",
       "Your previous response changed no cell",
       "WARN: AI output rules: model rejected with empty reason on no-actions retry; treating as malformed"},
      {"an undecodable answer is not re-asked", {"I cannot help with that"}, "output rules failed: unable to parse AI response", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a warning left by an earlier case could satisfy the log check of a later one.
    logs->Clear();
    const size_t before = sm->Seen("gpt-default").size();
    std::vector<testing::Scripted> replies;
    for (const auto& a : c.answers) replies.push_back(Answer(a));
    sm->Script("gpt-default", replies);
    auto r = ApplyOutputRules(bg, twoRows(), "postgres", kMask, false, "");
    auto seen = sm->Seen("gpt-default");
    EXPECT_EQ(seen.size() - before, c.answers.size());
    // Together with the request count this proves that the call stopped exactly at the last
    // scripted answer.
    EXPECT_EQ(sm->Remaining("gpt-default"), 0u);
    if (c.wantErr.empty()) {
      EXPECT_FALSE(r.err) << r.err->Message();
      // The only passing case with two answers is the one whose second answer drops row 0, so 1
      // row + 1 = 2. The other passing cases have three answers and keep both rows, 2 + 0 = 2. A
      // new passing case with two answers that keeps both rows would need a different check.
      EXPECT_EQ(r.rows.size() + (c.answers.size() == 2 ? 1 : 0), 2u);
    } else {
      ASSERT_TRUE(r.err);
      EXPECT_EQ(r.err->Message(), c.wantErr);
      EXPECT_TRUE(r.rows.empty());
    }
    if (!c.wantInSecondPrompt.empty()) {
      ASSERT_GE(seen.size() - before, 2u);
      // This case's first request sits at index before, so its re-ask is at before + 1.
      EXPECT_NE(seen[before + 1].user.find(c.wantInSecondPrompt), std::string::npos) << seen[before + 1].user;
      // A re-ask repeats the whole request, rows included, and puts the correction after the
      // closing results tag.
      EXPECT_TRUE(seen[before + 1].user.starts_with("Database type: postgres\nQuery results:\n<results>["));
    }
    if (!c.wantLog.empty()) {
      EXPECT_TRUE(logs->Has(c.wantLog)) << c.wantLog;
    }
    // Holds for each case, whether it passes or fails: the log may tell what went wrong but must
    // not carry row values.
    expectNotLogged("a@x.io");
  }
}

// A set of instructions that does not fit the rows fails the whole response, and no part of it is
// applied. It is not treated as an answer without effect, which is why there is no re-ask.
TEST_F(OutputRules, InvalidInstructions) {
  struct Case {
    const char* actions;
    const char* want;
  };
  // With two rows the valid indexes are 0 and 1. A second entry for the same row or column is
  // refused even if it repeats the first. Setting a column the row lacks is an error, while
  // removing one merely has no effect, as ReAsks shows.
  const Case cases[] = {
      {R"([{"row_index":5,"drop_row":true}])", "output rules failed: AI response references out-of-range row_index 5 (have 2 rows)"},
      {R"([{"row_index":-1,"drop_row":true}])", "output rules failed: AI response references out-of-range row_index -1 (have 2 rows)"},
      {R"([{"row_index":1,"drop_row":true},{"row_index":1,"drop_row":true}])", "output rules failed: AI response has duplicate row_index 1"},
      {R"([{"row_index":0,"cell_actions":[{"key":"nope","action":"set","value":"x"}]}])",
       "output rules failed: row 0: cell action sets column \"nope\", which is not in the row"},
      {R"([{"row_index":0,"cell_actions":[{"key":"email","action":"mask","value":"x"}]}])",
       "output rules failed: row 0: unknown cell action \"mask\" for column \"email\""},
      {R"([{"row_index":1,"cell_actions":[{"key":"","action":"remove"}]}])", "output rules failed: row 1: cell action missing key"},
      {R"([{"row_index":0,"cell_actions":[{"key":"email","action":"remove"},{"key":"email","action":"set","value":"x"}]}])",
       "output rules failed: row 0: duplicate cell action for column \"email\""},
  };
  for (const Case& c : cases) {
    // The actions are pasted in as raw JSON, so each case must be a complete array.
    sm->Script("gpt-default", {Answer(std::string(R"({"rejected":false,"row_actions":)") + c.actions + "}")});
    const size_t before = sm->Seen("gpt-default").size();
    auto r = ApplyOutputRules(bg, twoRows(), "postgres", kMask, false, "");
    ASSERT_TRUE(r.err) << c.actions;
    EXPECT_EQ(r.err->Message(), c.want);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(sm->Seen("gpt-default").size() - before, 1u) << "an invalid set is never re-asked";
  }
}

TEST_F(OutputRules, UnavailableAndFailingModel) {
  // Rules exist but no model can judge them, so the call must fail and not return the rows.
  sm->UseModels({});
  auto r = ApplyOutputRules(bg, twoRows(), "postgres", kMask, false, "");
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "output rules require ZO Zuvadazu but it is unavailable: no AI target configured");

  sm->UseModels({{"gpt-default", "default", "", ""}});
  sm->Script("gpt-default", {llm::testing::OpenAIError(401, "invalid_api_key", "Incorrect API key provided")});
  r = ApplyOutputRules(bg, twoRows(), "postgres", kMask, false, "");
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(r.err->Message().starts_with("output rules failed: LLM authentication failure")) << r.err->Message();
  // One entry only: the 401 answer causes an invalidation, while the earlier call without a model
  // caused none.
  EXPECT_EQ(sm->Invalidated(), std::vector<std::string>{"account"});
}

TEST_F(OutputRules, QuorumMergesInstructions) {
  sm->UseModels({{"m-default", "default", "main-ai", ""}, {"m2", "quorum", "", ""}});
  // Both models set the email of row 0, to different values, and only m2 touches row 1. That
  // covers a conflict and an instruction with a single backer.
  sm->Script("m-default", {Answer(R"({"rejected":false,"row_actions":[{"row_index":0,"cell_actions":[{"key":"email","action":"set","value":"a***"}]}]})")});
  sm->Script("m2", {Answer(R"({"rejected":false,"row_actions":[{"row_index":0,"cell_actions":[{"key":"email","action":"set","value":"other"}]},{"row_index":1,"cell_actions":[{"key":"email","action":"set","value":"b-masked"}]}]})")});
  auto r = ApplyOutputRules(bg, twoRows(), "ssh", kMask, true, "");
  ASSERT_FALSE(r.err) << r.err->Message();
  ASSERT_EQ(r.rows.size(), 2u);
  // In the conflict the default model's value wins over "other".
  EXPECT_EQ(*r.rows[0].at("email").As<std::string>(), "a***");
  // An instruction that only another member gave is still applied, but the value written is ***
  // and not that member's "b-masked".
  EXPECT_EQ(*r.rows[1].at("email").As<std::string>(), "***");
  ASSERT_TRUE(r.decision);
  ASSERT_EQ(r.decision->Votes.size(), 2u);
  EXPECT_EQ(r.decision->Votes[0].Role, "default-output");
  EXPECT_EQ(r.decision->Votes[0].TargetName, "main-ai");
  EXPECT_EQ(r.decision->Votes[1].Role, "quorum-output");
  // Asking for masking is not a refusal, so the vote counts as allow.
  EXPECT_EQ(r.decision->Votes[0].Vote, "allow");
  auto seen = sm->Seen("m2");
  ASSERT_EQ(seen.size(), 1u);
  // The type ssh changes the wording in both prompts from a database query to a remote command.
  EXPECT_TRUE(seen[0].user.starts_with("Target type: ssh (remote shell command)\nCommand output:\n<results>[")) << seen[0].user;
  EXPECT_TRUE(seen[0].system.starts_with("You are a remote command output processor.")) << seen[0].system;

  // A rejection by one model denies, wrapped as a policy rejection.
  sm->Script("m-default", {Answer(R"({"rejected":false,"row_actions":[{"row_index":0,"drop_row":true}]})", 1000)});
  // A single reasoned rejection is enough. The other model's drop_row is then irrelevant, since no
  // rows are returned.
  sm->Script("m2", {Answer(R"({"rejected":true,"reason":"rule says: do not return e-mails","row_actions":[]})")});
  r = ApplyOutputRules(bg, twoRows(), "postgres", kMask, true, "");
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "AI policy rejection: output rules rejected results: rule says: do not return e-mails");
  // Lets a caller tell a refusal by policy from a failure to evaluate the rules, without comparing
  // message text.
  EXPECT_TRUE(r.err->Is(ErrAIPolicyRejection()));
  EXPECT_TRUE(logs->Has("WARN: AI output rules: quorum denied ("));
}

TEST(KvtOutputRules, ChangeTestAndApplication) {
  // A double, an integer and a bool, because instructions carry their values as text and the
  // change test has to compare them with typed cells.
  const std::vector<ResultRow> rows = {{{"n", Any::Of(7.0)}, {"s", Any::Of(std::string("x"))}},
                                       {{"n", Any::Of(int64_t{3})}},
                                       {{"b", Any::Of(true)}}};
  struct Case {
    // In the entries below the fields stand for the row index, whether the row is dropped, and the
    // cell actions as key, action and value.
    std::vector<rowAction> actions;
    bool changes;
  };
  // A set counts as a change only if the cell's text form differs: the double 7.0 equals "7", the
  // integer 3 equals "3" and true equals "true". Index 9 is outside the three rows, and such a set
  // counts as a change so that it is not mistaken for an answer without effect.
  const Case cases[] = {
      {{}, false},
      {{{0, false, {{"n", "set", "7"}}}}, false},
      {{{1, false, {{"n", "set", "3"}}}}, false},
      {{{2, false, {{"b", "set", "true"}}}}, false},
      {{{0, false, {{"missing", "remove", ""}}}}, false},
      {{{0, false, {{"s", "set", "y"}}}}, true},
      {{{0, false, {{"s", "remove", ""}}}}, true},
      {{{1, true, {}}}, true},
      {{{9, false, {}}}, true},  // invalid sets are changes
  };
  for (const Case& c : cases) EXPECT_EQ(rowActionsChangeRows(rows, c.actions), c.changes);

  // The entries are out of order on purpose. Indexes refer to the input rows, so dropping row 1
  // does not shift the others, and input row 2 ends up as the second output row.
  auto out = applyRowActions(rows, {{1, true, {}}, {0, false, {{"n", "set", "***"}, {"s", "remove", ""}}}});
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 2u);
  // A masked number becomes a string, so the type of a cell can change.
  EXPECT_EQ(*(*out)[0].at("n").As<std::string>(), "***");
  EXPECT_FALSE((*out)[0].contains("s"));
  EXPECT_TRUE(*(*out)[1].at("b").As<bool>());
  EXPECT_EQ(*rows[0].at("n").As<double>(), 7.0);
}

}  // namespace
}  // namespace morvelin::kvt
