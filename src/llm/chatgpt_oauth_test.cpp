#include "llm/chatgpt_oauth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "fake/fake_server.h"
#include "llm/testing/fake_wif.h"

namespace morvelin::llm {
namespace {

using namespace std::chrono_literals;
using fake::Reply;
using Clock = std::chrono::system_clock;

const Clock::time_point t0 = Clock::time_point(std::chrono::seconds(1'750'000'000));

TEST(ChatGPTOAuthDue, ExpiryThenLastRefresh) {
  const std::string future = testing::MintJWT(R"("exp":1750000100)");
  struct Case {
    const char* name;
    std::string token;
    std::optional<Clock::time_point> last;
    Clock::time_point now;
    bool want;
  } cases[] = {
      {"jwt before expiry, refreshed long ago", future, t0 - 100 * 24h, t0, false},
      {"jwt at the expiry second", future, t0, t0 + 100s, true},
      {"not a jwt, 7 days", "opaque", t0 - 7 * 24h, t0, false},
      {"not a jwt, 8 days", "opaque", t0 - 8 * 24h, t0, true},
      {"not a jwt, nothing known", "opaque", std::nullopt, t0, true},
      {"empty, recent refresh", "", t0 - 1h, t0, false},
      {"fractional exp is no expiry", testing::MintJWT(R"("exp":1750000100.5)"), t0 - 1h, t0, false},
      {"text exp is no expiry", testing::MintJWT(R"("exp":"1750000100")"), std::nullopt, t0, true},
      {"padded payload is no expiry", "e30." + urlx::Base64URLEncode(R"({"exp":10})") + ".sig", t0 - 1h, t0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ShouldRefreshChatGPTOAuthToken(c.token, c.last, c.now), c.want) << c.name;
  EXPECT_EQ(parseJWTExpiry(future), t0 + 100s);
  EXPECT_FALSE(parseJWTExpiry("a.b"));
  EXPECT_FALSE(parseJWTExpiry(testing::MintJWT(R"("exp":0)")));
}

TEST(ChatGPTOAuthReason, RefusalCodes) {
  struct Case {
    const char* body;
    const char* reason;
  } cases[] = {
      {R"({"error":{"code":"refresh_token_reused"}})",
       "refresh token was already used - rotated refresh tokens are single-use"},
      {R"({"error":"REFRESH_TOKEN_EXPIRED"})", "refresh token expired"},
      {R"({"code":"refresh_token_invalidated"})", "refresh token was revoked"},
      {R"({"error":{"code":"something_else"}})", "unknown reason"},
      {R"({"error":{"message":"no code"}})", "unknown reason"},
      {"<html>busy</html>", "unknown reason"},
      {"", "unknown reason"},
  };
  for (const auto& c : cases) EXPECT_EQ(classifyChatGPTOAuthRefreshFailure(c.body), c.reason) << c.body;
}

class ChatGPTOAuthRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    srv_ = fake::FakeServer::Start();
    ASSERT_NE(srv_, nullptr) << "the fake token endpoint did not start";
    saved_ = LLMChatGPTOAuthEndpoints();
    LLMChatGPTOAuthEndpoints().tokenURL = srv_->BaseUrl() + "/oauth/token";
    LLMChatGPTOAuthEndpoints().clientID = "client-test";
  }
  void TearDown() override { LLMChatGPTOAuthEndpoints() = saved_; }
  std::unique_ptr<fake::FakeServer> srv_;
  ChatGPTOAuthEndpoints saved_;
  const http_ex::CancelContext bg = http_ex::CancelContext::Background();
};

TEST_F(ChatGPTOAuthRefresh, GrantAndReplies) {
  srv_->Route("POST", "/oauth/token",
              Reply::Json(200, R"({"access_token":"at-new","refresh_token":"rt-new","id_token":"id-new"})"));
  auto t = RefreshChatGPTOAuthToken(bg, "rt-old");
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(t->AccessToken, "at-new");
  EXPECT_EQ(t->RefreshToken, "rt-new");
  EXPECT_EQ(t->IDToken, "id-new");
  auto req = srv_->Requests().back();
  EXPECT_EQ(req.Header("Content-Type"), "application/json");
  EXPECT_EQ(req.body, R"({"client_id":"client-test","grant_type":"refresh_token","refresh_token":"rt-old"})");

  struct Case {
    Reply reply;
    std::string want;
  } cases[] = {
      {Reply::Json(200, R"({"access_token":"a"})"), "chatgpt oauth refresh response is missing access_token or refresh_token"},
      {Reply::Json(200, R"({"refresh_token":"r"})"), "chatgpt oauth refresh response is missing access_token or refresh_token"},
      {Reply::Json(400, R"({"error":"invalid_request"})"), R"(chatgpt oauth token refresh failed: http 400: {"error":"invalid_request"})"},
      {Reply::Json(401, R"({"error":{"code":"refresh_token_expired"}})"),
       "chatgpt oauth refresh token is no longer valid; the customer must run `codex login` again and update the "
       "target (refresh token expired)"},
  };
  for (const auto& c : cases) {
    srv_->Route("POST", "/oauth/token", c.reply);
    auto r = RefreshChatGPTOAuthToken(bg, "rt");
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().Message(), c.want);
  }
  srv_->Route("POST", "/oauth/token", Reply::Json(400, R"({"error":"bad refresh_token rt-quoted"})"));
  EXPECT_EQ(RefreshChatGPTOAuthToken(bg, "rt-quoted").error().Message(),
            R"(chatgpt oauth token refresh failed: http 400: {"error":"bad refresh_token [redacted]"})");

  srv_->Route("POST", "/oauth/token", Reply::Json(401, "not json"));
  auto r = RefreshChatGPTOAuthToken(bg, "rt");
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrChatGPTOAuthRefreshTokenInvalid()));
  EXPECT_TRUE(r.error().Message().ends_with(" (unknown reason)"));

  srv_->Route("POST", "/oauth/token", Reply::Json(200, R"({"access_token":"a","refresh_token":"r"})"));
  EXPECT_EQ(RefreshChatGPTOAuthToken(bg, "rt").value().IDToken, "");
  srv_->ClearRequests();
  EXPECT_EQ(RefreshChatGPTOAuthToken(bg, "").error().Message(), "missing chatgpt oauth refresh token");
  EXPECT_EQ(srv_->RequestCount(), 0u);
}

TEST_F(ChatGPTOAuthRefresh, OneRefreshForConcurrentCallersAndPersistFirst) {
  std::atomic<int> refreshes{0};
  srv_->Route("POST", "/oauth/token", [&](const fake::RecordedRequest&) {
    const int n = ++refreshes;
    return Reply::Json(200, R"({"access_token":"at-)" + std::to_string(n) + R"(","refresh_token":"rt-)" +
                                std::to_string(n) + R"("})");
  });
  ChatGPTOAuthConfig cfg;
  cfg.AccessToken = "opaque-expired";
  cfg.RefreshToken = "rt-0";
  std::vector<std::string> persisted;
  cfg.Persist = [&](const http_ex::CancelContext&, const ChatGPTOAuthTokens& t) -> Result<void> {
    persisted.push_back(t.RefreshToken);
    return {};
  };
  auto a = std::async(std::launch::async, [&] { return EnsureFreshChatGPTOAuthToken(bg, cfg, false); });
  auto b = std::async(std::launch::async, [&] { return EnsureFreshChatGPTOAuthToken(bg, cfg, false); });
  EXPECT_EQ(a.get().value(), "at-1");
  EXPECT_EQ(b.get().value(), "at-1");
  EXPECT_EQ(refreshes.load(), 1);
  EXPECT_EQ(persisted, std::vector<std::string>{"rt-1"});
  EXPECT_EQ(cfg.RefreshToken, "rt-1");

  // Forced: refreshed although fresh.
  EXPECT_EQ(EnsureFreshChatGPTOAuthToken(bg, cfg, true).value(), "at-2");

  // A failed persist hands out nothing and keeps the old tokens.
  cfg.Persist = [](const http_ex::CancelContext&, const ChatGPTOAuthTokens&) -> Result<void> {
    return Fail("target update refused");
  };
  auto r = EnsureFreshChatGPTOAuthToken(bg, cfg, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "refreshed chatgpt oauth token but failed to persist it: target update refused");
  EXPECT_EQ(cfg.AccessToken, "at-2");
  EXPECT_EQ(cfg.RefreshToken, "rt-2");
}

}  // namespace
}  // namespace morvelin::llm
