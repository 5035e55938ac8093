/*
 * Runs the client against a fake Conjur server and checks both the requests it receives and the
 * errors the caller sees. The fixture starts the server and keeps its test certificates. Each test
 * sets the trust file variable before GetClient, because the builder reads it at that moment. The
 * builder's own failures need no server and are checked from a table.
 */
#include "remote/conjur/client.h"

#include <gtest/gtest.h>

#include "core/scoped_env.h"
#include "fake/conjur/fake_conjur.h"

namespace morvelin::remote::conjur {
namespace {

class ConjurClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conjur = fake::FakeConjur::Start("right-key");
    ASSERT_TRUE(conjur) << conjur.error().Message();
    conjur_ = std::move(*conjur);
    pki_ = conjur_->pki;
    server_ = conjur_->server.get();
  }
  std::unique_ptr<fake::FakeConjur> conjur_;
  fake::TestPki pki_;
  // Points into conjur_, which owns the server and must outlive its use.
  fake::FakeServer* server_ = nullptr;
};

TEST_F(ConjurClientTest, LoginPostsTheKeyToTheAuthenticatePath) {
  testing::ScopedEnv env(kSslCertPathEnv, pki_.caCertPath.c_str());
  // The trailing slash and the space in the account test the URL trimming and the path escaping
  // together.
  auto built = GetClient("my acct", server_->BaseUrl() + "/", "host/app/web", "right-key");
  ASSERT_TRUE(built) << built.error().Message();
  EXPECT_EQ(built->login, "host/app/web");
  EXPECT_EQ(built->client->GetConfig().Timeout, Seconds(30));
  auto token = built->client->Authenticate(http_ex::CancelContext::Background(), built->login, built->apiKey);
  ASSERT_TRUE(token) << token.error().Message();
  EXPECT_EQ(*token, fake::FakeConjur::kToken);

  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/authn/my%20acct/host%2Fapp%2Fweb/authenticate");
  EXPECT_EQ(reqs[0].body, "right-key");
}

TEST_F(ConjurClientTest, RefusalCarriesTheStatusAndNoSecret) {
  testing::ScopedEnv env(kSslCertPathEnv, pki_.caCertPath.c_str());
  auto built = GetClient("acct", server_->BaseUrl(), "admin", "wrong-key");
  // A wrong key does not show here, since building a client makes no request.
  ASSERT_TRUE(built);
  auto r = built->client->Authenticate(http_ex::CancelContext::Background(), "admin", "wrong-key");
  ASSERT_FALSE(r);
  const auto* e = r.error().As<ConjurError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Code, 401);
  // This refusal has no message the client can use, so the text is the status line.
  EXPECT_EQ(r.error().Message(), "401 Unauthorized");

  // With a JSON message in the reply, that message replaces the status line as the error's text.
  server_->Route("POST", "/authn/*", fake::Reply::Json(403, R"({"error":{"code":"forbidden","message":"no"}})"));
  r = built->client->Authenticate(http_ex::CancelContext::Background(), "admin", "wrong-key");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "no");
  EXPECT_EQ(r.error().As<ConjurError>()->Code, 403);
}

TEST_F(ConjurClientTest, TrustComesOnlyFromTheTrustFile) {
  testing::ScopedEnv env(kSslCertPathEnv, nullptr);
  auto built = GetClient("acct", server_->BaseUrl(), "admin", "right-key");
  ASSERT_TRUE(built);
  auto r = built->client->Authenticate(http_ex::CancelContext::Background(), "admin", "right-key");
  ASSERT_FALSE(r);
  // The failure comes before any HTTP reply, so there is no status to carry, and the server counts
  // no request.
  EXPECT_EQ(r.error().As<ConjurError>(), nullptr);
  EXPECT_EQ(server_->RequestCount(), 0u);
}

TEST(ConjurClient, BuilderErrors) {
  struct Case {
    const char* account;
    const char* url;
    const char* trust;
    const char* want;
  };
  // The checks run in the order account, URL, trust file, so each case passes those before the one
  // it names. The host "c" is never contacted.
  const Case cases[] = {
      {"", "https://c", nullptr, "failed to create conjur client: must specify an account"},
      {"a", "c.example", nullptr,
       R"(failed to create conjur client: invalid appliance URL "c.example": must start with https:// or http://)"},
      {"a", "https://c", "/nonexistent/ca.pem",
       "failed to create conjur client: cannot read the trust file /nonexistent/ca.pem"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv env(kSslCertPathEnv, c.trust);
    auto r = GetClient(c.account, c.url, "u", "k");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
  }
}

}  // namespace
}  // namespace morvelin::remote::conjur
