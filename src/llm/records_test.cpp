/*
 * Covers a token refresh with no callback, with a failing one and with a working one. Each test
 * fills a config directly, calls PersistRefreshedTokens and then reads the fields or
 * CurrentTokens. The callbacks are lambdas, so nothing leaves the process.
 */
#include "llm/records.h"

#include <gtest/gtest.h>

namespace morvelin::llm {
namespace {

TEST(LlmRecords, PersistWithoutCallbackChangesNothing) {
  ChatGPTOAuthConfig c;
  c.AccessToken = "a0";
  c.RefreshToken = "r0";
  // The braces fill access, refresh and ID token, in that order.
  auto r = c.PersistRefreshedTokens(http_ex::CancelContext::Background(), {"a1", "r1", "id1"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "missing chatgpt oauth token persist callback");
  EXPECT_EQ(c.AccessToken, "a0");
  EXPECT_EQ(c.RefreshToken, "r0");
  EXPECT_FALSE(c.LastRefresh.has_value());
}

TEST(LlmRecords, PersistFailureKeepsOldTokens) {
  ChatGPTOAuthConfig c;
  c.AccessToken = "a0";
  c.Persist = [](const http_ex::CancelContext&, const ChatGPTOAuthTokens&) -> Result<void> {
    return Fail("target write refused");
  };
  // The callback's own message must come back unchanged, with "a0" still in place.
  auto r = c.PersistRefreshedTokens(http_ex::CancelContext::Background(), {"a1", "r1", ""});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "target write refused");
  EXPECT_EQ(c.AccessToken, "a0");
}

TEST(LlmRecords, PersistSuccessTakesTokensAndTime) {
  ChatGPTOAuthConfig c;
  std::optional<ChatGPTOAuthTokens> seen;
  c.Persist = [&](const http_ex::CancelContext&, const ChatGPTOAuthTokens& t) -> Result<void> {
    seen = t;
    return {};
  };
  // Taken before the call, so the recorded time can be bounded from both sides.
  const auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(c.PersistRefreshedTokens(http_ex::CancelContext::Background(), {"a1", "r1", "id1"}));
  ASSERT_TRUE(seen.has_value());
  // Only the callback receives the ID token; the config has no field for it.
  EXPECT_EQ(seen->IDToken, "id1");
  auto cur = c.CurrentTokens();
  EXPECT_EQ(cur.AccessToken, "a1");
  EXPECT_EQ(cur.RefreshToken, "r1");
  ASSERT_TRUE(cur.LastRefresh.has_value());
  EXPECT_GE(*cur.LastRefresh, before);
  EXPECT_LE(*cur.LastRefresh, std::chrono::system_clock::now());
}

}  // namespace
}  // namespace morvelin::llm
