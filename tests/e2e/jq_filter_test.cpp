// A --jq-expression that reaches past the filter (for more input, for a
// module, for more memory than there is) or into a fault of the jq library,
// run by the real binary: each is the command's error and exit code 1,
// never a crash.
#include "road.h"

namespace morvelin::e2e {
namespace {

using JqFilter = MainRoad;

TEST_F(JqFilter, ExpressionsThatReachPastTheFilterFailTheCommand) {
  Put("/road/api", R"({"user":"u"})");
  const std::string data = R"(data: {"user":"u"}, JQuery expression: )";
  struct Case {
    std::string expr, err;
  };
  const std::vector<Case> cases{
      {"input", "error parse data value for jq format, " + data + "input, Error: No more inputs\n"},
      {"[inputs]", "error parse data value for jq format, " + data + "[inputs], Error: No more inputs\n"},
      {R"(import "a" as a; .)",
       "failed to parse JQuery expression: import \"a\" as a; ., Error: jq: error: module not found: a\n"},
      {"[1, 2] | .[nan:]", "error parse data value for jq format, " + data +
                               "[1, 2] | .[nan:], Error: the jq engine stopped on a fault of its own (signal SIGABRT)\n"},
      {R"(include "a"; .)", "failed to parse JQuery expression: include \"a\"; ., Error: jq: error: module not found: a\n"},
  };
  for (const auto& c : cases) {
    auto r = Run({"get-secret-value", "--name", "/road/api", "--jq-expression", c.expr});
    EXPECT_EQ(r.exitCode, 1) << c.expr;
    EXPECT_EQ(r.out, "") << c.expr;
    EXPECT_EQ(r.err, c.err) << c.expr;
  }
  auto listed = Run({"list-items", "--jq-expression", "input"});
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_EQ(listed.out, "");
  EXPECT_TRUE(listed.err.ends_with(", JQuery expression: input, Error: No more inputs\n")) << listed.err;
}

// Not in the sanitizers' trees: their programs map terabytes of shadow
// memory, and no address-space limit leaves them room to run at all.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(JqFilter, RunningOutOfMemoryInsideJqIsTheProgramsOutOfMemoryError) {
  Put("/road/api", R"({"user":"u"})");
  ProcessOptions o = Options();
  o.timeoutSeconds = 120;
  auto r = RunProcess("/bin/sh",
                      {"-c", "ulimit -v 1500000 && exec \"$@\"", "sh", MorvelinBinary(), "get-secret-value", "--name",
                       "/road/api", "--jq-expression", "[range(1e9)]"},
                      o);
  EXPECT_EQ(r.exitCode, 1) << r.err.substr(0, 500);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "out of memory: the command needs more memory than the system grants it\n");
}
#endif

}  // namespace
}  // namespace morvelin::e2e
