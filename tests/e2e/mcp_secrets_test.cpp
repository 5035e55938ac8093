// create-mcp-secret and update-mcp-secret as a user runs them: the stored
// document read back, the warning about secrets on the command line, and
// the bearer-token prompt typed into a real terminal (tmux).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "road.h"
#include "core/testing/scratch_dir.h"
#include "core/testing/skip.h"

namespace morvelin::e2e {
namespace {

// Runs a shell command and returns what it printed.
std::string Shell(const std::string& cmd) {
  // A failed popen gives the same empty string as a command that printed nothing. The exit status
  // from pclose is dropped and standard error is not captured, so callers can judge a command only
  // by its standard output.
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// Makes one literal word for a POSIX shell. A single quote inside closes the quoting, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'. Text that already holds quoted parts can
// be quoted again, one layer for each shell that will read it.
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class McpSecretsE2E : public MainRoad {
 protected:
  // Reads the secret back through the program itself. The output keeps its final newline, so
  // expected values end in "\n". The check is an EXPECT because gtest's ASSERT macros cannot be
  // used in a function that returns a value.
  std::string Value(const std::string& name) {
    auto r = Run({"get-secret-value", "--name", name});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
};

TEST_F(McpSecretsE2E, ClientCredentialsOnTheCommandLineWarnsAndStoresTheFlatDocument) {
  // The repeated scopes flag is joined with a space, while a comma inside one value stays: "read"
  // and "write,admin" are stored as "read write,admin".
  auto r = Run({"create-mcp-secret", "oauth-client-credentials", "--name", "/mcp/cc", "--url", "https://mcp.example",
                "--oauth-client-id", "id1", "--oauth-client-secret", "s3cret", "--oauth-token-url",
                "https://auth.example/token", "--oauth-scopes", "read", "--oauth-scopes", "write,admin"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "[Warning] Using credentials on the command line interface can be insecure\n"
            "A new secret named /mcp/cc was successfully created\n");
  EXPECT_EQ(Value("/mcp/cc"),
            R"({"url":"https://mcp.example","type":"oauth_client_credentials","oauth_client_id":"id1",)"
            R"("oauth_client_secret":"s3cret","oauth_token_url":"https://auth.example/token",)"
            R"("oauth_scopes":"read write,admin"})"
            "\n");
  auto described = Run({"describe-item", "--name", "/mcp/cc", "--json"});
  EXPECT_EQ(JsonTexts(described.out)["item_sub_type"], "oauth_client_credentials") << described.out;

  // The update replaces the whole document.
  r = Run({"update-mcp-secret", "bearer-token", "--name", "/mcp/cc", "--url", "https://other.example",
           "--bearer-token", "t0k"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "[Warning] Using credentials on the command line interface can be insecure\n"
            "The value of secret /mcp/cc was successfully updated\n");
  EXPECT_EQ(Value("/mcp/cc"), R"({"url":"https://other.example","type":"bearer_token","bearer_token":"t0k"})" "\n");
}

TEST_F(McpSecretsE2E, AuthorizationCodeWithoutSecretsAsksNothing) {
  auto o = Options();
  // Without this variable the command is free to prompt, so a silent run shows that it had nothing
  // to ask.
  o.env.erase("MORVELIN_CLI_NON_INTERACTIVE");
  o.stdinText = "";
  auto r = RunMorvelin({"create-mcp-secret", "oauth-authorization-code", "-n", "/mcp/ac", "--url", "https://m",
                        "--oauth-client-id", "cid", "--oauth-redirect-uri", "https://cb"},
                       o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "A new secret named /mcp/ac was successfully created\n");
  EXPECT_EQ(Value("/mcp/ac"),
            R"({"url":"https://m","type":"oauth_authorization_code","oauth_client_id":"cid",)"
            R"("oauth_redirect_uri":"https://cb"})"
            "\n");
}

TEST_F(McpSecretsE2E, ChecksFailBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"update-mcp-secret", "bearer-token", "-n", "/m", "--url", "u", "--bearer-token", "t", "--keep-prev-version",
        "maybe"},
       "invalid keep-prev-version. Valid options [true, false]\n"},
      {{"create-mcp-secret", "oauth-client-credentials", "-n", "/m", "--url", "u"},
       "oauth-client-id is required for auth type \"oauth-client-credentials\"\n"},
      {{"create-mcp-secret", "bearer-token", "-n", "/m", "--url", ""}, "url is required\n"},
      {{"create-mcp-secret", "bearer-token", "-n", "/m", "--url", "u", "--bearer-token", "t", "--max-versions",
        "x"},
       ""},
  };
  // Drops what the fixture's set-up sent, so the loop at the end judges only the requests of these
  // runs.
  platform_->ClearRequests();
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    // An empty expected text leaves the message unchecked; the exit code and the empty standard
    // output still count.
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(r.out, "");
  }
  for (const auto& r : platform_->Account().Server().Requests()) EXPECT_EQ(r.path, "/status");
}

TEST_F(McpSecretsE2E, BearerTokenIsAskedWithoutEchoInATerminal) {
  if (Shell("command -v tmux").empty()) MORVELIN_SKIP_UNLESS_CI("tmux is not installed");
  // The server's socket in a folder of the test's own, not in tmux's
  // folder of the account under /tmp.
  const test_env::ScratchDir sockDir("mv-tmux");
  // Each tmux call must carry this prefix to reach the same server, and kill-server then ends that
  // one alone.
  const std::string tmux = "tmux -S " + Quoted(sockDir.File("sock")) + " ";
  const std::string done = home_.path() + "/done";
  // The exit code goes to a file because the screen is checked for other things. The final sleep
  // keeps the pane open after the program ends, so its last lines can still be captured.
  std::string cmd = "env -u MORVELIN_CLI_NON_INTERACTIVE -u MORVELIN_URL -u MORVELIN_GATEWAY_URL HOME=" +
                    Quoted(home_.path()) + " " + Quoted(MorvelinBinary()) +
                    " create-mcp-secret bearer-token --name /mcp/bt --url https://m; echo EXIT=$? > " +
                    Quoted(done) + "; sleep 60";
  // The outer quoting is for popen's shell; the inner one survives for the shell in the pane. At
  // 200 columns the awaited texts fit on one line, where a wrapped one would not be found.
  Shell(tmux + "new-session -d -s t -x 200 -y 40 " + Quoted(cmd));
  auto pane = [&] { return Shell(tmux + "capture-pane -p -t t"); };
  // Looks up to 200 times, 50 ms apart: about ten seconds plus the time the captures take.
  auto waitFor = [&](const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  const bool asked = waitFor("Bearer Token:");
  if (asked) Shell(tmux + "send-keys -t t 'typed-t0ken-Hq9Vn3Kx7T' Enter");
  const bool finished = asked && waitFor("successfully created");
  // The shell writes the exit code a moment after the program prints its last line.
  for (int i = 0; finished && i < 400 && ReadAll(done).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The screen is saved and the server killed before the first ASSERT, which would leave the test
  // at once with tmux still running.
  const std::string screen = pane();
  Shell(tmux + "kill-server");
  ASSERT_TRUE(asked) << screen;
  ASSERT_TRUE(finished) << screen;
  EXPECT_EQ(screen.find("typed-t0ken-Hq9Vn3Kx7T"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("[Warning]"), std::string::npos) << screen;
  EXPECT_EQ(ReadAll(done), "EXIT=0\n");
  EXPECT_EQ(Value("/mcp/bt"), R"({"url":"https://m","type":"bearer_token","bearer_token":"typed-t0ken-Hq9Vn3Kx7T"})" "\n");
}

}  // namespace
}  // namespace morvelin::e2e
