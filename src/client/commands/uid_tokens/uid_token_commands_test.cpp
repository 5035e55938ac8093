#include "client/commands/uid_tokens/uid_token_commands.h"

#include <gtest/gtest.h>

#include "core/json.h"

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

}  // namespace
}  // namespace morvelin::commands
