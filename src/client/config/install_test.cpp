#include "client/config/install.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <sstream>

#include "client/config/paths.h"
#include "client/config/test_home.h"

namespace morvelin::config {
namespace {

using testing::TempHome;

// Answers questions from a script and records them.
class ScriptedPrompter : public Prompter {
 public:
  explicit ScriptedPrompter(std::deque<std::string> answers) : answers_(std::move(answers)) {}
  Result<std::string> PromptBasic(const std::string& message, bool) override { return Next(message); }
  // An empty scripted answer stands for pressing Enter and yields the default. A failed read is
  // passed on as it is, not replaced by the default.
  Result<std::string> PromptWithDefault(const std::string& message, const std::string& dflt) override {
    auto a = Next(message);
    if (a && a->empty()) return dflt;
    return a;
  }
  Result<std::string> GetSecretFromUser(const std::string& message) override { return Next(message); }
  Result<std::string> PromptPassword(const std::string& message) override { return Next(message); }
  std::vector<std::string> asked;

 private:
  // The question is recorded before the script is checked, so one that finds no answer left still
  // shows up in `asked`. Running out gives the error "EOF" instead of blocking the test.
  Result<std::string> Next(const std::string& message) {
    asked.push_back(message);
    if (answers_.empty()) return Fail("EOF");
    std::string a = answers_.front();
    answers_.pop_front();
    return a;
  }
  std::deque<std::string> answers_;
};

class FirstRun : public TempHome {
 protected:
  // The result holds pointers to `p` and to the fixture's streams, so both must outlive the call
  // it is passed to.
  InstallIO IO(ScriptedPrompter& p) {
    InstallIO io;
    io.prompter = &p;
    io.out = &out;
    io.err = &err;
    io.console = true;
    // Only notes the code and returns, so control comes back to FirstTimeInstallation and the test
    // can check what it left behind.
    io.exit = [this](int code) { exitCode = code; };
    // Just a name: the file exists only in tests that create it.
    io.executablePath = [this]() -> Result<std::string> { return home_ + "/downloaded"; };
    return io;
  }
  InstallIO NoConsole(ScriptedPrompter& p) {
    InstallIO io = IO(p);
    io.console = false;
    return io;
  }
  std::ostringstream out, err;
  // Empty means exit was never called, which is different from an exit with code 0.
  std::optional<int> exitCode;
};

constexpr const char* kBanner =
    "MORVELIN-CLI, first use detected\nFor more info please visit: https://docs.morvelin.io\n";

TEST_F(FirstRun, InitWritesSettingsAndPrintsTheVersion) {
  ScriptedPrompter p({});
  std::vector<std::string> args{"morvelin", "--init", "--morvelin-url", "vault.eu.example"};
  ASSERT_TRUE(FirstTimeInstallation(args, IO(p)));
  // The set-up flags are consumed: four arguments go in and two come out, leaving a harmless
  // command to run.
  EXPECT_EQ(args, (std::vector<std::string>{"morvelin", "--version"}));
  EXPECT_EQ(Read(Dir() + "settings"), "dns=\"vault.eu.example\"\nprotocol=\"https\"");
  EXPECT_EQ(Mode(Dir()), 0700u);
  EXPECT_TRUE(p.asked.empty());
  EXPECT_EQ(out.str(),
            "MORVELIN-CLI, first use detected\nFor more info please visit: https://docs.morvelin.io\n");
  EXPECT_FALSE(exitCode);
  // The next run finds the settings and does nothing.
  std::vector<std::string> again{"morvelin", "list-items"};
  ASSERT_TRUE(FirstTimeInstallation(again, IO(p)));
  EXPECT_EQ(again.size(), 2u);
}

TEST_F(FirstRun, MissingUrlValueFails) {
  ScriptedPrompter p({});
  std::vector<std::string> args{"morvelin", "--init", "--morvelin-url"};
  auto r = FirstTimeInstallation(args, IO(p));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "missing value for --morvelin-url flag");
  // A failed set-up must leave no settings file, or the next run would take the set-up as done.
  EXPECT_FALSE(PathExists(Dir() + "settings"));
}

TEST_F(FirstRun, NonInteractiveRunTouchesNothing) {
  setenv("MORVELIN_CLI_NON_INTERACTIVE", "true", 1);
  ScriptedPrompter p({});
  std::vector<std::string> args{"morvelin"};
  // The console flag is still true here, so the environment variable alone has to suppress the
  // set-up.
  ASSERT_TRUE(FirstTimeInstallation(args, IO(p)));
  EXPECT_FALSE(PathExists(Dir()));
  EXPECT_TRUE(out.str().empty());
}

TEST_F(FirstRun, OlderSettingsAreTakenOver) {
  Write(Dir() + "settings.production", "dns=\"old\"\n");
  ScriptedPrompter p({});
  std::vector<std::string> args{"morvelin"};
  ASSERT_TRUE(FirstTimeInstallation(args, IO(p)));
  // The old content is taken over byte for byte, and no banner appears because this does not count
  // as a first use.
  EXPECT_EQ(Read(Dir() + "settings"), "dns=\"old\"\n");
  EXPECT_TRUE(out.str().empty());
}

TEST_F(FirstRun, InteractiveSetUpConfiguresAProfileAndEnds) {
  // Profile name, menu choice, access id (16 characters), access key; then
  // the move offer is declined.
  ScriptedPrompter p({"y", "", "1", "p-0123456789abcd", "secret", "n"});
  std::vector<std::string> args{"morvelin"};
  ASSERT_TRUE(FirstTimeInstallation(args, IO(p)));
  EXPECT_EQ(exitCode, std::optional<int>(0));
  auto profile = GetClientProfile("default");
  ASSERT_TRUE(profile) << profile.error().Message();
  EXPECT_EQ(profile->AccessId, "p-0123456789abcd");
  EXPECT_EQ(profile->AccessKey, "secret");
  // A 16-character access id means no question about another address.
  for (const auto& q : p.asked) EXPECT_EQ(q.find("By default, the Morvelin URL is"), std::string::npos);
  EXPECT_NE(out.str().find("The profile: default was successfully configured\n"), std::string::npos);
  // Declining leaves no `path` file behind, so the offer is not kept pending for a later run.
  EXPECT_FALSE(PathExists(Dir() + "path"));
  EXPECT_EQ(p.asked.back(),
            "Would you like to move 'morvelin' binary to: " + home_ + "/.morvelin/bin/morvelin? (Y/n)");
}

TEST_F(FirstRun, ShortAccessIdAsksForAnotherAddressAndMovesTheProgram) {
  Write(home_ + "/downloaded", "#!/bin/sh\n");
  setenv("PATH", "/usr/bin", 1);
  // "p-short" has 7 characters, not 16, so the next answer is the other address. Unlike menu
  // choice 1 above, choice 4 takes no access key in between.
  ScriptedPrompter p({"", "ci", "4", "p-short", "https://vault.other.example", "y", "y"});
  std::vector<std::string> args{"morvelin"};
  ASSERT_TRUE(FirstTimeInstallation(args, IO(p)));
  EXPECT_EQ(Read(Dir() + "settings"), "dns=\"vault.other.example\"\nprotocol=\"https\"");
  EXPECT_EQ(Mode(Dir() + "bin/morvelin"), 0755u);
  EXPECT_FALSE(PathExists(home_ + "/downloaded"));
  // Failing to update PATH is only reported; the move stands and the exit code is still 0.
  EXPECT_NE(out.str().find("Failed to update user 'PATH' Env.\n\nPlease add this path: '" + home_ +
                           "/.morvelin/bin' to your PATH environment variable.\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(exitCode, std::optional<int>(0));
}

// The program to move is taken as it stands at its name: a link there is
// refused, so the file it leads to is neither moved nor made executable.
TEST_F(FirstRun, ALinkAtTheProgramsNameIsNotMovedAndWhatItLeadsToKeepsItsMode) {
  const std::string victim = home_ + "/notes.txt";
  Write(victim, "nOtes-5Jd2Wq8Lk0Yb\n");
  ::chmod(victim.c_str(), 0600);
  std::filesystem::create_symlink(victim, home_ + "/downloaded");
  setenv("PATH", "/usr/bin", 1);
  // The same answers as in the test above, so the link is the only thing that can change the
  // outcome.
  ScriptedPrompter p({"", "ci", "4", "p-short", "https://vault.other.example", "y", "y"});
  std::vector<std::string> args{"morvelin"};
  ASSERT_TRUE(FirstTimeInstallation(args, IO(p)));
  EXPECT_NE(out.str().find("open " + home_ + "/downloaded: not a regular file\n"), std::string::npos)
      << out.str();
  // chmod follows links, so making the program executable through its name would have turned 0600
  // into 0755 here.
  EXPECT_EQ(Mode(victim), 0600u);
  EXPECT_EQ(Read(victim), "nOtes-5Jd2Wq8Lk0Yb\n");
  EXPECT_FALSE(PathExists(Dir() + "bin/morvelin"));
}

TEST_F(FirstRun, UnknownMenuChoiceAbortsTheProfileOnly) {
  // "12" is no menu choice. The answers after it serve the questions that still come once the
  // profile is given up.
  ScriptedPrompter p({"", "default", "12", "", "n"});
  std::vector<std::string> args{"morvelin"};
  ASSERT_TRUE(FirstTimeInstallation(args, IO(p)));
  EXPECT_NE(out.str().find("failed to configure profile, aborting\n"), std::string::npos);
  EXPECT_FALSE(PathExists(Dir() + "profiles/default.toml"));
}

// Nobody at a console (an MCP client, a pipe, a CI job): the settings file
// is written, nothing is asked, the banner goes to standard error and the
// typed command runs.
TEST_F(FirstRun, WithoutAConsoleTheTypedCommandRuns) {
  // The "y" is there so that a question asked by mistake would succeed and be caught by the check
  // on `asked`.
  ScriptedPrompter p({"y"});
  std::vector<std::string> args{"morvelin", "mcp", "--gateway-url", "http://127.0.0.1:1"};
  // Copied first because the call may change `args`.
  const auto typed = args;
  ASSERT_TRUE(FirstTimeInstallation(args, NoConsole(p)));
  EXPECT_EQ(args, typed);
  EXPECT_EQ(Read(Dir() + "settings"), "dns=\"vault.morvelin.io\"\nprotocol=\"https\"");
  EXPECT_TRUE(p.asked.empty());
  // Standard output belongs to the typed command, whose reader may be a program that would trip
  // over a banner.
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), kBanner);
  EXPECT_FALSE(PathExists(Dir() + "path"));
  EXPECT_FALSE(PathExists(Dir() + "profiles/default.toml"));
  EXPECT_FALSE(exitCode);
}

TEST_F(FirstRun, WithoutAConsoleTheSetUpArgumentsGiveTheVersion) {
  struct Case {
    std::vector<std::string> args;
    std::string settings;
  } cases[] = {
      {{"morvelin", "--init", "--morvelin-url", "vault.eu.example"}, "dns=\"vault.eu.example\"\nprotocol=\"https\""},
      {{"morvelin", "--morvelin-url", "vault.eu.example"}, "dns=\"vault.eu.example\"\nprotocol=\"https\""},
      {{"morvelin", "--init"}, "dns=\"vault.morvelin.io\"\nprotocol=\"https\""},
  };
  for (auto& c : cases) {
    // Without this the settings of the previous case would turn the next call into a no-op, and
    // its arguments would stay unchanged.
    std::filesystem::remove_all(Dir());
    ScriptedPrompter p({});
    ASSERT_TRUE(FirstTimeInstallation(c.args, NoConsole(p)));
    EXPECT_EQ(c.args, (std::vector<std::string>{"morvelin", "--version"}));
    EXPECT_EQ(Read(Dir() + "settings"), c.settings);
    EXPECT_TRUE(p.asked.empty());
    EXPECT_FALSE(PathExists(Dir() + "path"));
  }
  // The stream is shared by the whole loop, so one check covers all the cases.
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(exitCode);
}

TEST_F(FirstRun, WithoutAConsoleThePendingMoveOfferWaits) {
  Write(Dir() + "settings", "dns=\"h\"\n");
  // With settings present, this file is what marks a move offer as pending.
  Write(Dir() + "path", "/usr/bin");
  ScriptedPrompter p({"y", "y"});
  std::vector<std::string> args{"morvelin", "list-items"};
  ASSERT_TRUE(FirstTimeInstallation(args, NoConsole(p)));
  EXPECT_EQ(args, (std::vector<std::string>{"morvelin", "list-items"}));
  EXPECT_TRUE(p.asked.empty());
  // The file must survive, so that a later run at a console can still make the offer.
  EXPECT_TRUE(PathExists(Dir() + "path"));
  EXPECT_FALSE(exitCode);
  EXPECT_EQ(out.str() + err.str(), "");
}

TEST(LdapPrompt, AsksOnlyForWhatIsMissing) {
  ClientProfile p;
  p.LdapParams.Username = "alice";
  ScriptedPrompter answers({"pw"});
  ASSERT_TRUE(PromptLDAPUserPassword(p, answers));
  EXPECT_EQ(answers.asked, std::vector<std::string>{"Password:"});
  EXPECT_EQ(p.LdapParams.Password, "pw");
  ClientProfile empty;
  ScriptedPrompter none({});
  // The user name is asked for first, so with no answers the failure names it and carries the
  // prompter's "EOF".
  EXPECT_EQ(PromptLDAPUserPassword(empty, none).error().Message(), "Failed to get username. Error: EOF");
}

TEST(PathCheck, ExactEntriesOnly) {
  EXPECT_TRUE(checkCurrExecutionPathIsInPath("/usr/bin:/h/.morvelin/bin", "/h/.morvelin/bin"));
  // "/h/.morvelin/bin2" begins with the wanted directory, so a plain substring search would
  // wrongly match it.
  EXPECT_FALSE(checkCurrExecutionPathIsInPath("/usr/bin:/h/.morvelin/bin2", "/h/.morvelin/bin"));
}

}  // namespace
}  // namespace morvelin::config
