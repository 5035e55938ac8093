// The program entry as a user meets it: bare call, help, version, unknown words.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "process.h"

namespace morvelin::e2e {
namespace {

// Runs the program once or more per test and compares its exit code, standard output and standard
// error with fixed text. The tests start from Configured() and add only the variables they are
// about, so runs differ just in arguments and environment. The usage text is shared by the bare
// call and the help screen, so a change to it must hold for both.
constexpr const char* kUsage =
    "Usage: morvelin [options] <command> [parameters]\n"
    "To view help menu, please run:\n"
    "\n"
    "  morvelin -h, --help\n"
    "  morvelin <command> -h, --help\n";

// A user past the first run: non-interactive, so no first-use questions.
ProcessOptions Configured() {
  ProcessOptions o;
  o.env["MORVELIN_CLI_NON_INTERACTIVE"] = "true";
  return o;
}

TEST(Startup, BareCallPrintsUsageAndRequiredCommandButSucceeds) {
  // The complaint about the missing command belongs to standard output here and the exit code
  // stays 0, unlike an unknown command, which exits 1 and writes to standard error.
  auto r = RunMorvelin({}, Configured());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kUsage) + "morvelin: error: the following arguments are required: command\n");
  EXPECT_EQ(r.err, "");
}

// The cache layer reads its health-check settings as the program starts:
// one that is not a whole number is reported then, by the process-wide
// logger's first form (a time stamp, the process id, "WARN: "), before the
// program silences that logger. The program's standard output is its
// result's, so the warnings go to standard error. Good values and the
// extended-check switch print nothing.
TEST(Startup, CacheHealthSettingsThatAreNotNumbersWarnAsTheProgramStarts) {
  auto bad = Configured();
  bad.env["HEALTH_CHECK_INTERVAL_SEC"] = "ten";
  bad.env["CACHE_CONNECTIVITY_TIMEOUT_SEC"] = "1.5";
  bad.env["EXTENDED_HEALTH_CHECK"] = "TRUE";
  auto r = RunMorvelin({"--version"}, bad);
  EXPECT_EQ(r.exitCode, 0);
  // regex_match must cover the whole of standard error, so the interval warning has to come before
  // the timeout one, and a third line, say about EXTENDED_HEALTH_CHECK, would fail the test. The
  // day is two characters wide, padded with a space below 10.
  const std::regex warnings(
      R"([A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d\.\d{9} \[\d+\]: WARN: failed to set health check interval from env param, )"
      R"(Error: strconv\.Atoi: parsing "ten": invalid syntax\n)"
      R"([A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d\.\d{9} \[\d+\]: WARN: failed to set connectivity check timeout from env param, )"
      R"(Error: strconv\.Atoi: parsing "1\.5": invalid syntax\n)");
  EXPECT_TRUE(std::regex_match(r.err, warnings)) << r.err;

  auto good = Configured();
  good.env["HEALTH_CHECK_INTERVAL_SEC"] = "300";
  good.env["CACHE_CONNECTIVITY_TIMEOUT_SEC"] = "0";
  good.env["EXTENDED_HEALTH_CHECK"] = "yes";
  auto quiet = RunMorvelin({"--version"}, good);
  auto plain = RunMorvelin({"--version"}, Configured());
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, plain.out);
  EXPECT_EQ(quiet.err, "");
  // Bad settings only add warnings: the version printed is the same as in the run without them.
  EXPECT_EQ(r.out, plain.out);
}

TEST(Startup, HelpListsRootOptions) {
  // The usage text already ends in a newline, so the two that follow it leave two blank lines
  // before "Options:".
  const std::string expected =
      "The  Morvelin  Command  Line  Interface is a unified tool for managing your account and using the "
      "encryption keys\n\n" +
      std::string(kUsage) +
      "\n\n"
      "Options:\n"
      "\n"
      "  -v, --version                    Display the version of Morvelin CLI\n"
      "  -h, --help                       display help information\n"
      "      --json[=false]               Set output format to JSON\n"
      "      --jq-expression              JQ expression to filter result output\n"
      "      --no-creds-cleanup[=false]   Do not clean local temporary expired creds\n"
      "\n"
      "Commands:\n"
      "\n";
  for (const char* flag : {"-h", "--help"}) {
    auto r = RunMorvelin({flag}, Configured());
    EXPECT_EQ(r.exitCode, 0) << flag;
    // This has to stop the test on a mismatch: with output shorter than the expected text, the
    // substr below would throw.
    ASSERT_EQ(r.out.substr(0, expected.size()), expected) << flag;
    EXPECT_EQ(r.err, "") << flag;
    // One line per command, sorted, descriptions in one column.
    std::istringstream commands(r.out.substr(expected.size()));
    std::string line, previous;
    // Zero means not yet known. A matching row has its description at position 4 or later, so the
    // first row sets the column and the later ones are held to it.
    std::size_t column = 0;
    bool sawGetSecretValue = false;
    const std::regex row(R"(  ([a-z0-9-]+) +(\S.*))");
    while (std::getline(commands, line)) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, row)) << line;
      // Strictly less, so a command listed twice fails as well as one out of order. The empty
      // start value sorts before any name.
      EXPECT_LT(previous, m[1].str());
      previous = m[1].str();
      if (column == 0) column = static_cast<std::size_t>(m.position(2));
      EXPECT_EQ(static_cast<std::size_t>(m.position(2)), column) << line;
      if (m[1] == "get-secret-value") sawGetSecretValue = m[2] == "Get static secret value";
    }
    EXPECT_TRUE(sawGetSecretValue) << r.out;
  }
}

TEST(Startup, HiddenCallerProductFlagShownOnRequest) {
  ProcessOptions o = Configured();
  o.env["SHOW_HIDDEN_CLI_COMMANDS"] = "";
  auto r = RunMorvelin({"-h"}, o);
  // The exact option list in the test above has no such flag, which shows that it is hidden by
  // default.
  EXPECT_NE(r.out.find("--caller-product"), std::string::npos);
}

TEST(Startup, VersionPlainAndJson) {
  for (const char* flag : {"-v", "--version"}) {
    auto r = RunMorvelin({flag}, Configured());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(Version: \d+\.\d+\.\d+(\.[0-9a-f]+)?\n)"))) << r.out;
  }
  auto r = RunMorvelin({"--version", "--json"}, Configured());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(\{\n  "version": "\d+\.\d+\.\d+(\.[0-9a-f]+)?"\n\}\n)")))
      << r.out;
}

TEST(Startup, UnknownCommandFailsOnStderr) {
  auto r = RunMorvelin({"no-such-command", "--name", "x"}, Configured());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERR! command no-such-command not found\n");
}

TEST(Startup, MistypedCommandSuggestsTheClosestOne) {
  auto r = RunMorvelin({"get-secret-valu", "--name", "x"}, Configured());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // More than one name may be offered: get-secret-value is one letter away, while
  // update-secret-val differs in its first word too.
  EXPECT_EQ(r.err,
            "ERR! command get-secret-valu not found\n\nDid you mean one of these?\n"
            "    get-secret-value\n    update-secret-val\n\n");
}

TEST(Startup, UnknownRootFlagFails) {
  auto r = RunMorvelin({"--nme", "x"}, Configured());
  EXPECT_EQ(r.exitCode, 1);
  // The stray "x" is not reported as an unknown command; the undefined option is the only error.
  EXPECT_EQ(r.err, "ERR! undefined option --nme\n");
}

}  // namespace
}  // namespace morvelin::e2e
