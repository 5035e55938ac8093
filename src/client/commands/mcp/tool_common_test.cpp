/*
 * These tests feed small JSON objects to the argument readers and compare the results, covering
 * wrong types, absent names and values out of range. The admin hook is tested with a client that
 * records what it was given, placed in a context the way a handler would find it. The last test
 * drives CallerToken through the shared token store and login hook, so it sets and clears that
 * state itself.
 */
#include "client/commands/mcp/tool_common.h"

#include <gtest/gtest.h>

#include "client/commands/mcp/token_store.h"
#include "core/json.h"

namespace morvelin::commands::mcptools {
namespace {

// Text that does not parse fails the test but still yields an empty value, so the caller can run
// on.
Any Args(std::string_view json) {
  auto a = json::ParseAny(json);
  EXPECT_TRUE(a.has_value());
  return a ? *a : Any();
}

TEST(ToolArguments, WholeNumbers) {
  // Each kind of input has a member: fractions to cut, signed texts, a text that is no number, a
  // boolean, a leading space and a number too big for int64_t.
  Any args = Args(R"({"f":3.9,"neg":-3.9,"s":"12","signed":"+7","minus":"-4","abc":"abc","b":true,"sp":" 1","big":1e300})");
  struct Case {
    const char* name;
    int64_t want;
  } cases[] = {{"f", 3}, {"neg", -3}, {"s", 12}, {"signed", 7}, {"minus", -4}, {"abc", 99},
               {"b", 99}, {"sp", 99}, {"big", 99}, {"absent", 99}};
  // The default 99 equals none of the readable values, so a 99 shows that the default was taken.
  for (const Case& c : cases) EXPECT_EQ(WholeNumber(args, c.name, 99), c.want) << c.name;
}

TEST(ToolArguments, TruthValues) {
  // "yes" is the text that is no truth word; it appears twice in the table, once with each
  // default, to show that the default passes through.
  Any args = Args(R"({"t":true,"f":false,"one":1,"zero":0,"half":0.5,"yes":"yes","T":"T","False":"False","1":"1","0":"0","list":[true]})");
  struct Case {
    const char* name;
    bool dft;
    bool want;
  } cases[] = {{"t", false, true},  {"f", true, false},     {"one", false, true}, {"zero", true, false},
               {"half", false, true}, {"yes", false, false}, {"yes", true, true}, {"T", false, true},
               {"False", true, false}, {"1", false, true},   {"0", true, false},  {"list", true, true},
               {"absent", true, true}};
  for (const Case& c : cases) EXPECT_EQ(TruthValue(args, c.name, c.dft), c.want) << c.name << " dft " << c.dft;
}

TEST(ToolArguments, TextsAndLists) {
  Any args = Args(R"({"name":"","n":5,"list":["a",1,"b",null],"notlist":"a"})");
  // Required means present and a string; an empty string is accepted.
  EXPECT_EQ(RequiredString(args, "name").value(), "");
  EXPECT_EQ(RequiredString(args, "missing").error().Message(), "required argument \"missing\" not found");
  EXPECT_EQ(RequiredString(args, "n").error().Message(), "argument \"n\" is not a string");
  // An array has no named members, so it gives the same error as an absent argument.
  EXPECT_EQ(RequiredString(Args("[1]"), "name").error().Message(), "required argument \"name\" not found");
  EXPECT_EQ(String(args, "n", "dft"), "dft");
  EXPECT_EQ(String(args, "name", "dft"), "");
  EXPECT_EQ(StringList(args, "list"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(StringList(args, "notlist").empty());
}

// Keeps the tool name and a copy of the arguments from the latest call, and returns whatever
// `answer` holds at that moment.
struct RecordingAdmin : AdminToolClient {
  std::string tool;
  AnyMap args;
  Result<mcp::CallToolResult> answer = mcp::TextResult("from admin");
  Result<mcp::CallToolResult> CallTool(const mcp::Context&, const std::string& t, const AnyMap& a) override {
    tool = t;
    args = a;
    return answer;
  }
};

TEST(AdminToolHook, TheAdminClientAnswersExactly) {
  auto admin = std::make_shared<RecordingAdmin>();
  // The context shares ownership of the client with the test, so changing admin->answer later
  // affects calls made through this same context.
  mcp::Context ctx = mcp::Context().WithValue(std::string(kAdminClientKey), Any::Of(AdminClientRef{admin}));
  mcp::CallToolRequest call{"list_roles", Args(R"({"filter":"r"})")};
  auto got = callAdminTool(ctx, "list_roles", call);
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(mcp::EncodeCallToolResult(**got), R"({"content":[{"type":"text","text":"from admin"}]})");
  EXPECT_EQ(admin->tool, "list_roles");
  EXPECT_EQ(json::Marshal(admin->args).value(), R"({"filter":"r"})");

  admin->answer = Fail("admin refused");
  auto failed = callAdminTool(ctx, "list_roles", mcp::CallToolRequest{"list_roles", Args("[1]")});
  // A refusal is still an answer: the outer optional is set and the error sits inside it, so a
  // handler returns it and does not go on to its own work.
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->error().Message(), "admin refused");
  // The array arguments were passed as an empty map, which replaced the filter recorded by the
  // first call.
  EXPECT_TRUE(admin->args.empty());

  EXPECT_FALSE(callAdminTool(mcp::Context(), "list_roles", call).has_value());
  // A value of another type under the key is ignored, just like a missing one.
  mcp::Context other = mcp::Context().WithValue(std::string(kAdminClientKey), Any::Of(std::string("not a client")));
  EXPECT_FALSE(callAdminTool(other, "list_roles", call).has_value());
}

TEST(CallerToken, AFailingOrEmptyTokenGivesTheUnauthorizedResult) {
  // No fixture resets the store here, and a token left by another test would change the outcome.
  ClearStoredToken();
  ResetMorvelinTokenFunc();  // the initial hook: the empty token
  EXPECT_FALSE(CallerToken(mcp::Context()).has_value());
  SetMorvelinTokenFunc([]() -> Result<std::string> { return Fail("login failed"); });
  EXPECT_FALSE(CallerToken(mcp::Context()).has_value());
  // With the initial hook back, a login could give only the empty token, so "t-ok" below must come
  // from the store.
  ResetMorvelinTokenFunc();
  ASSERT_TRUE(StoreToken(mcp::Context(), "t-ok", 0).has_value());
  EXPECT_EQ(CallerToken(mcp::Context()).value_or(""), "t-ok");
  // Leaves the store empty for the tests that run afterwards.
  ClearStoredToken();
  EXPECT_EQ(mcp::EncodeCallToolResult(UnauthorizedResult()),
            R"({"content":[{"type":"text","text":"401 Unauthorized"}],"isError":true})");
}

}  // namespace
}  // namespace morvelin::commands::mcptools
