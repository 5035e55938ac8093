#include "client/commands/uid_tokens/uid_token_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "cli/context.h"
#include "client/runner.h"
#include "core/json.h"
#include "core/testing/account_home.h"
#include "core/testing/scratch_dir.h"
#include "infra/authentication/universal_identity/token_file.h"

namespace morvelin::commands {
namespace {

const std::string kA = "u-" + std::string(60, 'A');
const std::string kB = "u-" + std::string(59, 'b') + "=";

TEST(UidRotateToken, RelayedRepliesAreParsed) {
  auto parse = [](const std::string& response) {
    auto any = json::ParseAny(response);
    EXPECT_TRUE(any) << response;
    return parseUidRotateTokenCurlOut(any ? *any : Any());
  };
  struct Case {
    std::string response, token, error;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"token":")" + kA + R"("})", kA, ""},
           {R"(["ROTATED TOKEN: [)" + kA + R"(]", "other", "ROTATED TOKEN: [)" + kB + R"(]", "done"])", kB, ""},
           {R"(["no token here"])", "", ""},
           {R"([])", "", "[]"},
           {R"(["ROTATED TOKEN: [)" + kA + R"(]", 7])", "", "[ROTATED TOKEN: [" + kA + "] 7]"},
           {R"("text")", "", "text"},
           {R"(null)", "", "<nil>"},
       }) {
    auto r = parse(c.response);
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.response;
      EXPECT_EQ(r.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << c.response << ": " << r.error().Message();
    EXPECT_EQ(r->Token, c.token);
  }
}

// Relayed with an output file, the rotation begun keeps the old token
// beside the file before the gateway is asked: a reply that holds no token
// gives it up at once, before its failure is told and while the command
// still stands, so that nothing of it is left beside the file (the lock
// file aside), and the file keeps its token.
TEST(UidRotateToken, ARelayedReplyWithoutATokenGivesUpTheRotationAtOnce) {
  MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
  test_env::ScratchDir dir("mv-uid-rotate-relayed");
  const std::string file = dir.Write("uid.token", kA);
  struct Restored {
    client::RunnerHooks before = client::GetRunnerHooks();
    ~Restored() { client::SetRunnerHooks(before); }
  } restored;
  client::RunnerHooks hooks = restored.before;
  // Never asked here: PostRun is handed the reply.
  hooks.gatewayURL = [] { return std::string("http://127.0.0.1:9/api/v1"); };
  client::SetRunnerHooks(hooks);
  for (const std::string response : {R"({})", R"({"token":""})", R"(["no token here"])", "null"}) {
    SCOPED_TRACE(response);
    uidRotateToken cmd;
    cmd.UIDToken = kB;
    cmd.OutputFile = file;
    std::ostringstream text;
    cli::Context fctx("", {}, {}, {}, nullptr, &text);
    auto pre = cmd.PreRun(client::RunContext{}, fctx, false);
    ASSERT_TRUE(pre) << pre.error().Message();
    ASSERT_TRUE(universal_identity::FindKeptToken(file).has_value()) << "no old token kept before the request";
    client::CurlOutput reply;
    reply.Status = "success";
    auto parsed = json::ParseAny(response);
    ASSERT_TRUE(parsed);
    reply.Response = *parsed;
    auto post = cmd.PostRun(&reply);
    EXPECT_FALSE(post.ok()) << "a reply without a token was taken";
    EXPECT_FALSE(universal_identity::FindKeptToken(file).has_value()) << "the old token is still kept beside the file";
    std::set<std::string> beside;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) beside.insert(e.path().filename().string());
    EXPECT_EQ(beside, (std::set<std::string>{"uid.token", "uid.token.lock"}));
    std::ifstream in(file);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), kA);
  }
}

}  // namespace
}  // namespace morvelin::commands
