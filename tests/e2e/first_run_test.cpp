// The first run on a machine (no settings file) as its three kinds of user
// meet it: an MCP client or a pipeline with nobody at a console, a set-up
// script with "--init", and a person at a terminal.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "core/scoped_env.h"
#include "core/testing/skip.h"
#include "mcp_road.h"

namespace morvelin::e2e {
namespace {

constexpr const char* kBanner =
    "MORVELIN-CLI, first use detected\nFor more info please visit: https://docs.morvelin.io\n";

class FirstRunE2E : public McpRoad {
 protected:
  // A home without a settings file, no non-interactive switch; the account
  // service comes from MORVELIN_URL.
  ProcessOptions Fresh() const {
    ProcessOptions o;
    o.home = fresh_.path();
    o.env["MORVELIN_URL"] = platform_->AccountUrl();
    o.unsetEnv = {"MORVELIN_CLI_NON_INTERACTIVE", "MORVELIN_DEFAULT_PROFILE", "MORVELIN_GATEWAY_URL",
                  "MORVELIN_CLI_DNS",             "MORVELIN_CLI_PORT",        "MORVELIN_CLI_PROTOCOL"};
    fake::KeepVersionCheckLocal(fresh_.path());
    return o;
  }
  std::string Settings() const { return ReadAll(fresh_.path() + "/.morvelin/settings"); }
  bool Marker() const { return std::filesystem::exists(fresh_.path() + "/.morvelin/path"); }

  TempDir fresh_;
};

// Started by an MCP client: the client's first line is the protocol's, not an
// answer to a set-up question, and the server serves it.
TEST_F(FirstRunE2E, AnMcpClientIsServedFromTheFirstLine) {
  ASSERT_EQ(Settings(), "");
  McpSession s({"mcp", "--gateway-url", gw_->V2BaseUrl(), "--access-id", platform_->Access().accessId,
                "--access-key", platform_->Access().accessKey},
               Fresh());
  Any r = s.Initialize();
  EXPECT_EQ(json::Marshal(*Member(r, "serverInfo")).value_or(""),
            R"({"name":"Morvelin MCP Server","version":"1.0.0"})");
  ASSERT_EQ(s.Lines().size(), 1u);
  EXPECT_TRUE(s.Lines()[0].starts_with(R"({"jsonrpc":"2.0","id":1,"result":)")) << s.Lines()[0];
  auto end = s.Proc().Wait();
  EXPECT_EQ(end.exitCode, 0) << end.err;
  EXPECT_EQ(end.out, "");
  EXPECT_TRUE(end.err.starts_with(kBanner)) << end.err;
  EXPECT_EQ(Settings(), "dns=\"vault.morvelin.io\"\nprotocol=\"https\"");
  EXPECT_FALSE(Marker());
  EXPECT_FALSE(std::filesystem::exists(fresh_.path() + "/.morvelin/profiles/default.toml"));
}

TEST_F(FirstRunE2E, InitWithInputFromDevNullWritesTheSettingsAndPrintsTheVersion) {
  auto r = RunProcess("/bin/sh", {"-c", "exec \"$0\" --init --morvelin-url vault.eu.example </dev/null", MorvelinBinary()},
                      Fresh());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(Version: \d+\.\d+\.\d+(\.[0-9a-f]+)?\n)"))) << r.out;
  EXPECT_EQ(r.err, kBanner);
  EXPECT_EQ(Settings(), "dns=\"vault.eu.example\"\nprotocol=\"https\"");
  EXPECT_FALSE(Marker());
}

// At a terminal every step of the set-up is offered, and the typed command
// does not run. A question longer than a line is shown on its own line and
// the answer is asked for after it.
TEST_F(FirstRunE2E, AtATerminalTheSetUpAsksAndEnds) {
  constexpr const char* kTypeIt = "\r\nPlease type your answer:";
  auto [screen, code] = RunOnTerminal(
      {"list-items"}, Fresh(),
      {{"Would you like to configure a profile? (Y/n) ", "n\n"},
       {"By default, the Morvelin URL is vault.morvelin.io. Use a different URL if another SaaS environment is being "
        "used.",
        ""},
       {std::string(kTypeIt) + " (Default: vault.morvelin.io) ", "vault.other.example\n"},
       {"Would you like to move 'morvelin' binary to: " + fresh_.path() + "/.morvelin/bin/morvelin? (Y/n)", ""},
       {std::string(kTypeIt) + " ", "n\n"}});
  EXPECT_EQ(code, 0) << screen;
  EXPECT_NE(screen.find("MORVELIN-CLI, first use detected\r\nFor more info please visit: https://docs.morvelin.io\r\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Would you like to move"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("items"), std::string::npos) << screen;
  EXPECT_EQ(Settings(), "dns=\"vault.other.example\"\nprotocol=\"https\"");
  EXPECT_FALSE(Marker());
}

// At a terminal the set-up moves the program, one file, to ~/.morvelin/bin:
// nothing is left where it was, nothing but the program is in its new
// folder, and the moved program makes a request.
TEST_F(FirstRunE2E, TheProgramTheSetUpMovedMakesARequest) {
  TempDir downloads;
  const std::string copy = downloads.path() + "/morvelin";
  std::filesystem::copy_file(MorvelinBinary(), copy);
  ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
  const std::string folder = fresh_.path() + "/.morvelin/bin", moved = folder + "/morvelin";
  const std::string typeIt = "\r\nPlease type your answer:";
  std::pair<std::string, int> ran;
  {
    testing::ScopedEnv bin("MORVELIN_BIN", copy.c_str());
    ran = RunOnTerminal(
        {"list-items"}, Fresh(),
        {{"Would you like to configure a profile? (Y/n) ", "n\n"},
         {"By default, the Morvelin URL is vault.morvelin.io. Use a different URL if another SaaS environment is "
          "being used.",
          ""},
         {typeIt + " (Default: vault.morvelin.io) ", "\n"},
         {"Would you like to move 'morvelin' binary to: " + moved + "? (Y/n)", ""},
         {typeIt + " ", "y\n"},
         {"Would you like to add '" + folder + "' To user PATH environment variable? (Y/n)", ""},
         {typeIt + " ", "n\n"}});
  }
  const auto& [screen, code] = ran;
  EXPECT_EQ(code, 0) << screen;
  EXPECT_NE(screen.find("The cli was successfully moved to path: " + moved), std::string::npos) << screen;
  EXPECT_FALSE(std::filesystem::exists(copy));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"morvelin"});

  Put("/moved/db", "read by the moved program");
  ProcessOptions o = Fresh();
  o.env["MORVELIN_CLI_NON_INTERACTIVE"] = "true";
  std::erase(o.unsetEnv, std::string("MORVELIN_CLI_NON_INTERACTIVE"));
  auto configured = RunProcess(
      moved, {"configure", "--access-id", platform_->Access().accessId, "--access-key", platform_->Access().accessKey},
      o);
  ASSERT_EQ(configured.exitCode, 0) << configured.err;
  auto read = RunProcess(moved, {"get-secret-value", "--name", "/moved/db"}, o);
  EXPECT_EQ(read.err, "");
  EXPECT_EQ(read.out, "read by the moved program\n");
  EXPECT_EQ(read.exitCode, 0);
}

// The settings of an older installation are taken over through folders no
// other account can change: under umask 002 with the account's private
// group they are; where another account can write the per-user folder they
// are not, and the run ends naming the folder and the fix.
TEST_F(FirstRunE2E, OlderSettingsAreTakenOverOnlyFromAFolderNoOtherAccountCanChange) {
  const std::string dir = fresh_.path() + "/.morvelin";
  const std::string older = "dns=\"oLdS-4Tn8Vq1Mz6.example\"\nprotocol=\"https\"";
  const group* shared = ::getgrnam("morvelin-inv-group");
  const struct {
    const char* what;
    mode_t mode;
    std::optional<gid_t> group;
    bool taken;
  } cases[] = {
      {"a folder of the account's private group", 0775, ::getegid(), true},
      {"a world-writable folder", 0777, std::nullopt, false},
      {"a folder of a group that holds another account", 0775,
       shared != nullptr ? std::optional<gid_t>(shared->gr_gid) : std::nullopt, false},
  };
  for (const auto& c : cases) {
    if (c.mode == 0775 && !c.taken && (::geteuid() != 0 || shared == nullptr)) {
      MORVELIN_SKIP_UNLESS_CI(
          "giving a folder the group morvelin-inv-group takes root and scripts/test-accounts");
    }
    std::filesystem::remove_all(dir);
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    if (c.group) {
      ASSERT_EQ(::chown(dir.c_str(), static_cast<uid_t>(-1), *c.group), 0) << c.what;
    }
    ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0) << c.what;
    std::ofstream(dir + "/settings.production") << older;
    ASSERT_EQ(::chmod((dir + "/settings.production").c_str(), 0664), 0);
    auto r = RunProcess(MorvelinBinary(), {"--version"}, Fresh());
    if (c.taken) {
      EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.out << r.err;
      EXPECT_EQ(r.err, "") << c.what;
      EXPECT_EQ(Settings(), older) << c.what;
      EXPECT_FALSE(std::filesystem::exists(dir + "/settings.production")) << c.what;
      continue;
    }
    EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.out << r.err;
    const std::string mode = c.mode == 0777 ? "0777" : "0775";
    const std::string lead = "failed to initialize CLI, error: open " + dir +
                             "/settings: refused, another account can change it: the folder " + dir +
                             " has mode " + mode;
    EXPECT_TRUE(r.out.starts_with(lead)) << c.what << ": " << r.out;
    const std::string fix = c.mode == 0777 ? "chmod 700 " : "chmod g-w ";
    EXPECT_TRUE(r.out.ends_with("; fix: " + fix + dir + "\n")) << c.what << ": " << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir + "/settings")) << c.what;
    EXPECT_EQ(ReadAll(dir + "/settings.production"), older) << c.what;
  }
}

}  // namespace
}  // namespace morvelin::e2e
