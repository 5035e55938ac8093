#include "client/commands/uid_tokens/uid_token_commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "client/run_context.h"
#include "client/runner.h"
#include "core/json.h"

namespace morvelin::commands {
namespace {

const std::string kA = "u-" + std::string(60, 'A');
const std::string kB = "u-" + std::string(59, 'b') + "=";

// Relayed through a gateway, the rotation's client forwards the gateway's
// proxy credentials with the caller's address, and only when both are known.
TEST(UidRotateToken, RelayContextForwardsTheProxyCredentialsWhenBothAreKnown) {
  struct Case {
    std::string jwt, ip;
    bool curl;
    size_t options;
  };
  for (const Case& c : std::vector<Case>{{"proxy-jwt", "10.1.1.1", true, 1},
                                          {"", "10.1.1.1", true, 0},
                                          {"proxy-jwt", "", true, 0},
                                          {"proxy-jwt", "10.1.1.1", false, 0}}) {
    client::RunnerHooks hooks;
    hooks.proxyJWT = [jwt = c.jwt] { return jwt; };
    client::SetRunnerHooks(hooks);
    client::RunContext ctx;
    ctx = ctx.WithValue(client::kExtraInfoKey, Any::Of(c.ip));
    uidRotateToken cmd;
    cmd.UIDToken = kA;
    std::ostringstream text;
    cli::Context fctx("", {}, {}, {}, nullptr, &text);
    ASSERT_TRUE(cmd.PreRun(ctx, fctx, c.curl));
    EXPECT_EQ(cmd.forwardingOptions.size(), c.options) << c.jwt << " " << c.ip << " " << c.curl;
    client::ResetRunnerHooks();
  }
}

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

}  // namespace
}  // namespace morvelin::commands
