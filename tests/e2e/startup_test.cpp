// The program entry as a user meets it: bare call, help, version, unknown words.
#include <gtest/gtest.h>

#include <regex>

#include "process.h"

namespace morvelin::e2e {
namespace {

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
  auto r = RunMorvelin({}, Configured());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kUsage) + "morvelin: error: the following arguments are required: command\n");
  EXPECT_EQ(r.err, "");
}

TEST(Startup, HelpListsRootOptions) {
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
      "\n"
      "  get-secret-value   Get static secret value\n";
  for (const char* flag : {"-h", "--help"}) {
    auto r = RunMorvelin({flag}, Configured());
    EXPECT_EQ(r.exitCode, 0) << flag;
    EXPECT_EQ(r.out, expected) << flag;
    EXPECT_EQ(r.err, "") << flag;
  }
}

TEST(Startup, HiddenCallerProductFlagShownOnRequest) {
  ProcessOptions o = Configured();
  o.env["SHOW_HIDDEN_CLI_COMMANDS"] = "";
  auto r = RunMorvelin({"-h"}, o);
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
  EXPECT_EQ(r.err, "ERR! command get-secret-valu not found\nDid you mean get-secret-value?\n");
}

TEST(Startup, UnknownRootFlagFails) {
  auto r = RunMorvelin({"--nme", "x"}, Configured());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ERR! undefined option --nme\n");
}

}  // namespace
}  // namespace morvelin::e2e
