/*
 * Runs the client against a fake "op" that logs its calls, and the process runner against real
 * shell children. A fixture test picks a fake mode, drives the client, then compares results or
 * error texts with the logged arguments, environment and standard input. Sign-in state is shared
 * by the whole process, so tests that sign in also call sign-out; otherwise a later sign-in to
 * another account could be refused.
 */
#include "remote/op/onepass.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "core/scoped_env.h"
#include "core/testing/eventually.h"
#include "fake/op/fake_op.h"
#include "remote/op/process.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::op {
namespace {

// The fake "op" of tests/fake first on PATH.
class OnePassTest : public ::testing::Test {
 protected:
  void Mode(const std::string& mode) { op_.Mode(mode); }
  std::vector<std::map<std::string, std::string>> Calls() { return op_.Calls(); }
  std::vector<std::string> Args() { return op_.Args(); }
  Result<std::string> LoginA(OnePassCliClient& c) {
    return c.Login("a.example.com", "a@example.com", "A3-SECRETKEY-XYZ", "pass word!");
  }

  fake::FakeOp op_;
};

TEST(BuildCommand, RunsUnderTimeout) {
  EXPECT_EQ(BuildCommand("op", {"vault", "list"}).argv,
            (std::vector<std::string>{"timeout", "--signal", "SIGKILL", "30", "op", "vault", "list"}));
}

// A child whose own child keeps the output open after it exits: the run
// ends when its context ends, with everything the child started killed.
// Whether the process runs (a zombie waiting for its reaper does not).
bool Running(pid_t pid) {
  // The text reads like "123 (sleep) S 1 ...", and the name in parentheses may itself contain ")".
  // Searching from the end finds the closing one, index 10 here, and the state letter sits at 12.
  // For a pid that is gone the file does not open, and the empty text counts as not running.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

struct StoppedRun {
  const char* name;
  // A factory and not a finished context, so the 300 ms start when the case runs, not when the
  // table is built.
  std::function<http_ex::CancelContext(std::stop_source&)> ctx;
  bool scoped;  // the context reaches the run through the thread's call scope
  std::string reason;
};

TEST(RunCommand, EndsWithItsContextAndKillsWhatTheChildStarted) {
  const std::vector<StoppedRun> cases = {
      {"deadline", [](std::stop_source&) { return http_ex::CancelContext::Background().WithTimeout(Milliseconds(300)); },
       false, "context deadline exceeded"},
      {"scope deadline",
       [](std::stop_source&) { return http_ex::CancelContext::Background().WithTimeout(Milliseconds(300)); }, true,
       "context deadline exceeded"},
      {"cancel", [](std::stop_source& stop) { return http_ex::CancelContext::Background().WithStop(stop.get_token()); },
       false, "context canceled"},
  };
  for (const auto& c : cases) {
    std::stop_source stop;
    Command cmd;
    // The shell prints the pid of its background sleep and exits at once with status 0. The sleep
    // inherits standard output, so the pipe reaches no end of file for 30 s and the context has to
    // end the run sooner.
    cmd.argv = {"sh", "-c", "sleep 30 & echo $!; exit 0"};
    http_ex::CancelContext ctx = c.ctx(stop);
    // Optional, because one case alone needs the scope and it must last through the run. There
    // cmd.ctx stays the background context, so the deadline can arrive only through the thread.
    std::optional<http_ex::ThreadCallScope> scope;
    if (c.scoped) {
      scope.emplace(ctx);
    } else {
      cmd.ctx = ctx;
    }
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      stop.request_stop();
    });
    auto start = std::chrono::steady_clock::now();
    CommandOutput out = RunCommand(cmd);
    auto took = std::chrono::steady_clock::now() - start;
    // Joined before the first assertion: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable terminates the program.
    canceller.join();
    ASSERT_TRUE(out.runError.has_value()) << c.name;
    EXPECT_TRUE(std::regex_match(out.runError->Message(),
                                 std::regex("sh stopped after [0-9.]+m?s: " + c.reason)))
        << c.name << ": " << out.runError->Message();
    // Far below the 30 s sleep, so a run that waited for the pipe to close would fail here.
    EXPECT_LT(took, std::chrono::seconds(5)) << c.name;
    // The grandchild that held the pipe is gone too.
    const pid_t sleeper = std::stoi(out.out);
    EXPECT_TRUE(test_env::Eventually([&] { return !Running(sleeper); })) << c.name << ": the child's own child still runs";
  }
}

// Text on standard error is captured but is no failure at this level; runCommandHelper turns it
// into an error.
TEST(RunCommand, ACommandThatEndsInTimeIsNotStopped) {
  Command cmd;
  cmd.argv = {"sh", "-c", "echo out; echo err >&2"};
  cmd.ctx = http_ex::CancelContext::Background().WithTimeout(Seconds(30));
  CommandOutput out = RunCommand(cmd);
  EXPECT_FALSE(out.runError.has_value()) << out.runError->Message();
  EXPECT_EQ(out.out, "out\n");
  EXPECT_EQ(out.err, "err\n");
}

TEST_F(OnePassTest, LoginRegistersSignsInAndKeepsSecretsOffTheCommandLine) {
  OnePassCliClient c;
  auto token = LoginA(c);
  ASSERT_TRUE(token.has_value()) << token.error().Message();
  EXPECT_EQ(*token, "sess-token-9");
  EXPECT_EQ(c.CliToken, "sess-token-9");
  ASSERT_TRUE(c.ListVaults().has_value());
  ASSERT_TRUE(c.LogOut().has_value());

  // Sign-in makes calls 0 and 1, the listing call 2, sign-out calls 3 and 4. The password is sent
  // twice, to registration and to sign-in, both times on standard input.
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0]["ARGS"], "account add --address a.example.com --email a@example.com");
  EXPECT_EQ(calls[0]["SECRET"], "A3-SECRETKEY-XYZ");
  EXPECT_EQ(calls[0]["STDIN"], "pass word!");
  EXPECT_EQ(calls[1]["ARGS"], "signin --account a.example.com --raw");
  EXPECT_EQ(calls[1]["STDIN"], "pass word!");
  EXPECT_EQ(calls[2]["ARGS"], "vault list --format=json");
  EXPECT_EQ(calls[2]["SESSION"], "sess-token-9");
  EXPECT_EQ(calls[3]["ARGS"], "signout --all");
  EXPECT_EQ(calls[4]["ARGS"], "account forget --all");
  for (auto& call : calls) {
    for (const char* secret : {"A3-SECRETKEY-XYZ", "pass word!", "sess-token-9"}) {
      EXPECT_EQ(call["ARGS"].find(secret), std::string::npos) << call["ARGS"];
    }
  }
}

TEST_F(OnePassTest, ConfigFileIsOwnerOnly) {
  OnePassCliClient c;
  ASSERT_TRUE(LoginA(c).has_value());
  const std::string dir = op_.Home() + "/.config/op";
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((dir + "/config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(dir + "/config");
  std::stringstream text;
  text << in.rdbuf();
  // regex_match covers the whole file, so an extra member or a trailing newline fails too. The
  // device id is checked by shape alone.
  EXPECT_TRUE(std::regex_match(
      text.str(), std::regex("\\{\n\t\"latest_signin\": \"\",\n\t\"device\": \"[a-z0-9]{26}\",\n\t\"accounts\": \\[\\]\n\\}")))
      << text.str();
  EXPECT_EQ(text.str().find("A3-SECRETKEY-XYZ"), std::string::npos);
  ASSERT_TRUE(c.LogOut().has_value());
}

TEST_F(OnePassTest, KnownAccountCountsAsRegistered) {
  Mode("known");
  OnePassCliClient c;
  auto token = LoginA(c);
  ASSERT_TRUE(token.has_value()) << token.error().Message();
  EXPECT_EQ(Args()[1], "signin --account a.example.com --raw");
  ASSERT_TRUE(c.LogOut().has_value());
}

TEST_F(OnePassTest, RegistrationFailureIsReported) {
  Mode("badkey");
  OnePassCliClient c;
  auto token = LoginA(c);
  ASSERT_FALSE(token.has_value());
  // Three layers show in the text: the runner's "exit status 1", the helper's "command run failed"
  // with the tool's standard error, newline included, and the registration's prefix.
  EXPECT_EQ(token.error().Message(),
            "unable to register account, error=command run failed, stdErr=[ERROR] invalid secret key\n, "
            "error=exit status 1");
  EXPECT_EQ(Args().size(), 1u);
  Mode("");
  ASSERT_TRUE(LoginA(c).has_value());  // the same account may try again
  ASSERT_TRUE(c.LogOut().has_value());
}

TEST_F(OnePassTest, SignInsOfOneAccountAreCounted) {
  OnePassCliClient first, second;
  ASSERT_TRUE(LoginA(first).has_value());
  ASSERT_TRUE(LoginA(second).has_value());
  OnePassCliClient other;
  auto refused = other.Login("b.example.com", "b@example.com", "B3-KEY", "pw");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "not allow for different account to run on the same time");

  // Two sign-ins are counted, so the first sign-out only lowers the count to one and the log stays
  // at 2 x 2 = 4 calls, which also shows that the refused login ran no tool. The second sign-out
  // reaches zero and adds two calls, making 6.
  ASSERT_TRUE(first.LogOut().has_value());
  EXPECT_EQ(Args().size(), 4u);  // two registrations, two sign-ins, no sign-out
  ASSERT_TRUE(second.LogOut().has_value());
  auto args = Args();
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[4], "signout --all");
  EXPECT_EQ(args[5], "account forget --all");
  // With nobody signed in another account may sign in.
  ASSERT_TRUE(other.Login("b.example.com", "b@example.com", "B3-KEY", "pw").has_value());
  ASSERT_TRUE(other.LogOut().has_value());
}

TEST_F(OnePassTest, FailedSignOutIsRetriedOnce) {
  OnePassCliClient c;
  ASSERT_TRUE(LoginA(c).has_value());
  Mode("signoutfail");
  auto out = c.LogOut();
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Message(), "command run failed, stdErr=[ERROR] not signed in\n, error=exit status 1");
  auto args = Args();
  EXPECT_EQ(std::count(args.begin(), args.end(), "signout --all"), 2);
}

TEST_F(OnePassTest, ListingsAndReads) {
  OnePassCliClient c;
  ASSERT_TRUE(LoginA(c).has_value());
  auto vaults = c.ListVaults();
  ASSERT_TRUE(vaults.has_value()) << vaults.error().Message();
  ASSERT_EQ(vaults->size(), 2u);
  EXPECT_EQ((*vaults)[0].Type, "PERSONAL");
  EXPECT_EQ((*vaults)[0].Items, 2);
  EXPECT_EQ((*vaults)[0].CreatedAt.FormatRFC3339(), "2024-05-01T14:00:00Z");
  auto vault = c.GetVault("Private Vault");
  ASSERT_TRUE(vault.has_value()) << vault.error().Message();
  EXPECT_EQ(vault->Name, "Private Vault");
  EXPECT_EQ(vault->ContentVersoin, 7);
  auto items = c.ListItems("v1");
  ASSERT_TRUE(items.has_value()) << items.error().Message();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].LastEditedBy, "me");
  EXPECT_EQ((*items)[0].Fields[0].Value, "u");
  auto item = c.GetItem("i1", "v1");
  ASSERT_TRUE(item.has_value()) << item.error().Message();
  EXPECT_EQ(item->Vault.ID, "v1");
  EXPECT_EQ(item->LastEditedBy, "me");
  EXPECT_EQ(item->Fields[0].PasswordDetails.History, (std::vector<std::string>{"old"}));

  // Indexes 0 and 1 are the sign-in and 2 is the vault listing, so the reads start at 3.
  auto args = Args();
  EXPECT_EQ(args[3], "vault get Private Vault --format=json");
  EXPECT_EQ(args[4], "item list --vault v1 --format=json");
  EXPECT_EQ(args[5], "item get i1 --vault v1 --format=json");

  // One non-empty name is enough for the given list to come back unchanged, empty entries
  // included. A list of empty names, or an empty list, yields the names the tool lists.
  EXPECT_EQ(*c.GetListVaults({"a", ""}), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(*c.GetListVaults({"", ""}), (std::vector<std::string>{"Private", "Shared"}));
  Mode("none");
  EXPECT_EQ(c.GetListVaults({}).error().Message(), "no vaults were found");
  Mode("fail");
  EXPECT_EQ(c.GetListVaults({}).error().Message(),
            "unable to list vaults, Error: command run failed, stdErr=[ERROR] session expired\n, error=exit status 6");
  Mode("garbage");
  // Output that starts with "no" is taken for the literal null until its second letter, hence the
  // 'o' and 'u' in the message.
  EXPECT_EQ(c.ListVaults().error().Message(), "decoding response: invalid character 'o' in literal null (expecting 'u')");
  Mode("");
  ASSERT_TRUE(c.LogOut().has_value());
}

TEST_F(OnePassTest, WarningOnStandardErrorFails) {
  Mode("warn");
  OnePassCliClient c;
  auto vaults = c.ListVaults();
  ASSERT_FALSE(vaults.has_value());
  // The bare text, without "command run failed", marks a clean exit that wrote to standard error.
  EXPECT_EQ(vaults.error().Message(), "[WARN] a newer version is available\n");
}

TEST_F(OnePassTest, MissingToolIsReported) {
  // The program is looked up on this process's own PATH, and argv[0] is "timeout", so that name is
  // reported missing, not "op".
  testing::ScopedEnv noPath("PATH", "/nonexistent");
  auto out = runCommandHelper(BuildCommand("op", {"vault", "list"}));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Message(),
            "command run failed, stdErr=, error=exec: \"timeout\": executable file not found in $PATH");
}

TEST_F(OnePassTest, HungToolIsKilledAfterThirtySeconds) {
  Mode("hang");
  OnePassCliClient c;
  auto vaults = c.ListVaults();
  ASSERT_FALSE(vaults.has_value());
  // The error names a signal and not "stopped after ...", so the 30 s limit of "timeout" acted
  // before the run's own 35 s limit. The test waits that long in real time.
  EXPECT_EQ(vaults.error().Message(), "command run failed, stdErr=, error=signal: killed");
}

TEST(OnePassMock, Behaviour) {
  OnePassCliClientMock mock;
  EXPECT_EQ(*mock.Login("a", "b", "c", "d"), "fake_stamp");
  EXPECT_EQ(*mock.GetListVaults({""}), (std::vector<std::string>{"v_mock"}));
  EXPECT_EQ(*mock.GetListVaults({"x"}), (std::vector<std::string>{"x"}));
  EXPECT_TRUE(mock.ListVaults()->empty());
  auto vault = mock.GetVault("vx");
  EXPECT_EQ(vault->ID, "vx");
  EXPECT_EQ(vault->Type, "LOGIN");
  // The count comes from the global MockItemCount, so a test that changed it without restoring it
  // would break these numbers. With 10000 the ids run from id0 to id9999.
  EXPECT_EQ(vault->Items, 10000);
  auto items = mock.ListItems("vx");
  ASSERT_EQ(items->size(), 10000u);
  EXPECT_EQ(items->front().ID, "id0");
  EXPECT_EQ(items->back().ID, "id9999");
  EXPECT_EQ(items->back().Title, "title9999");
  EXPECT_EQ(items->back().Vault.ID, "vx");
  ASSERT_EQ(items->back().Fields.size(), 1u);
  EXPECT_EQ(items->back().Fields[0].Value, "value9999");
  EXPECT_EQ(items->back().Fields[0].Type, "LOGIN");
  auto item = mock.GetItem("id5", "vx");
  // A single read uses the requested id as its title, while the listing's titles are "title" plus
  // the index.
  EXPECT_EQ(item->Title, "id5");
  EXPECT_EQ(item->Category, "LOGIN");
  EXPECT_TRUE(mock.LogOut().has_value());
}

}  // namespace
}  // namespace morvelin::op
