/*
 * Checks the login helpers and the mcp command's PreRun against token files written to a scratch
 * folder. The tests call applyMCPUIDToken, clientOptsFromAuthOutput and resolveMorvelinAuthDirect
 * directly, and reach the first again through PreRun. PreRun changes two things of the whole
 * process, the product variable and the standard input mark, so the test that runs it puts both
 * back.
 */
#include "client/commands/mcp/login.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/ask.h"
#include "cli/context.h"
#include "client/commands/mcp/mcp_command.h"
#include "core/scoped_env.h"
#include "core/testing/scratch_dir.h"

namespace morvelin::commands::mcptools {
namespace {

// Inside this unnamed namespace the fixture's name hides the McpLogin struct of the header.
class McpLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(test_env::MakeScratchFolder("mcp-login-test"));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Opening the stream truncates, so a second Write to the same name replaces the text, as a
  // rotation would. The temporary stream closes at the end of its statement, so the text is on
  // disk before the path is returned.
  std::string Write(const std::string& name, const std::string& text) {
    std::string p = (dir_ / name).string();
    std::ofstream(p) << text;
    return p;
  }
  std::filesystem::path dir_;
};

TEST_F(McpLogin, TheTokenFileWinsOverTheFlagAndIsReadAtEveryLogin) {
  Auth auth;
  auth.UIDToken = "u-flag";
  std::string file = Write("tok", "u-first\n");
  ASSERT_TRUE(applyMCPUIDToken(&auth, file).has_value());
  EXPECT_EQ(auth.UIDToken, "u-first");
  EXPECT_EQ(auth.UIDTokenBC, "u-first");
  Write("tok", "u-rotated");
  ASSERT_TRUE(applyMCPUIDToken(&auth, file).has_value());
  EXPECT_EQ(auth.UIDToken, "u-rotated");
  EXPECT_EQ(auth.UIDTokenBC, "u-rotated");

  Auth flagOnly;
  flagOnly.UIDToken = "u-flag";
  ASSERT_TRUE(applyMCPUIDToken(&flagOnly, "").has_value());
  EXPECT_EQ(flagOnly.UIDTokenBC, "u-flag");
  // A null record is accepted and reported as success.
  EXPECT_TRUE(applyMCPUIDToken(nullptr, file).has_value());
}

TEST_F(McpLogin, AnEmptyTokenFileFailsPreRunAndARelayedRunLeavesTheProductAlone) {
  // PreRun takes standard input for the protocol's, for the whole process:
  // the tests after this one may ask again.
  struct ConsoleAgain {
    ~ConsoleAgain() { cli::ResetStandardInputIsNoConsoleForTests(); }
  } consoleAgain;
  testing::ScopedEnv product("MORVELIN_PRODUCT", "cli");
  mcpCommand cmd;
  // A lone newline counts as empty, as the newline after "u-first" above is not part of the token.
  cmd.TokenFilePath = Write("empty", "\n");
  std::ostringstream text;
  cli::Context fctx("", {}, {}, {}, nullptr, &text);
  auto r = cmd.PreRun(client::RunContext(), fctx, true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "token file \"" + cmd.TokenFilePath + "\" is empty");
  EXPECT_STREQ(std::getenv("MORVELIN_PRODUCT"), "cli");

  auto local = cmd.PreRun(client::RunContext(), fctx, false);
  ASSERT_FALSE(local.has_value());
  // The product is set before the token file is read, so it stays changed although PreRun failed.
  EXPECT_STREQ(std::getenv("MORVELIN_PRODUCT"), "mcp");
}

TEST_F(McpLogin, ClientOptionsFromTheLoginOutput) {
  Auth auth;
  EXPECT_EQ(clientOptsFromAuthOutput(auth, nullptr, {}).error().Message(), "missing credentials from auth");
  AuthOutput out;
  EXPECT_EQ(clientOptsFromAuthOutput(auth, &out, {}).error().Message(), "missing credentials from auth");
  out.Creds = config::Credentials{};
  EXPECT_EQ(clientOptsFromAuthOutput(auth, &out, {}).error().Message(), "missing access id from auth");
  auth.AccessID = "p-flag";
  auto opts = clientOptsFromAuthOutput(auth, &out, {sdk::WithCustomHeaders({})});
  ASSERT_TRUE(opts.has_value()) << opts.error().Message();
  // One option was passed in and one was added from the credentials: 1 + 1 = 2.
  EXPECT_EQ(opts->size(), 2u);
  EXPECT_EQ(resolveMorvelinAuthDirect(client::RunContext(), nullptr, {}).error().Message(), "missing auth");
}

}  // namespace
}  // namespace morvelin::commands::mcptools
