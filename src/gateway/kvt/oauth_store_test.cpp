#include "gateway/kvt/oauth_store.h"

#include <gtest/gtest.h>

#include "gateway/kvt/testing/oauth_fixture.h"
#include "gateway/requests/test_support.h"

namespace morvelin::kvt {
namespace {

using testing::bg;

class SharedOAuthStore : public testing::OAuthTest {
 protected:
  void SetUp() override {
    OAuthTest::SetUp();
    if (IsSkipped()) return;
    if (gateway::requests::testing::InstalledCache probe; probe.Redis().Cli({"PING"}) != "PONG")
      MORVELIN_SKIP_UNLESS_CI("redis-server could not start");
  }
};

// What one engine instance started, another completes: the pending
// authorisation and the token go through redis-server, not this process.
TEST_F(SharedOAuthStore, AnotherInstanceCompletesTheSignIn) {
  gateway::requests::testing::InstalledCache installed;
  InstallKVTOAuthStores(GatewayDeps());
  auto need = needSignIn(cfg);
  EXPECT_EQ(localPendingAuthCountForTesting(), 0u);

  ResetOAuthStateForTesting();  // the second instance: nothing of its own
  auto cb = as->Authorize(need.AuthorizationURL);
  auto tok = resolveAuthCodeToken(bg, cfg, cb.code, cb.state, persist);
  ASSERT_TRUE(tok) << tok.error().Message();

  // A third instance finds the token in the shared store: no request.
  ResetOAuthStateForTesting();
  size_t requests = as->Server().RequestCount();
  auto again = resolveAuthCodeToken(bg, cfg, "", "", persist);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *tok);
  EXPECT_EQ(as->Server().RequestCount(), requests);

  // The state was redeemed once, in the shared store.
  EXPECT_FALSE(GatewayDeps().ConsumePendingAuth(cb.state).has_value());
  // No secret of the flow is kept in the clear in the store's keys.
  std::string keys = installed.Redis().Cli({"KEYS", "*"});
  EXPECT_NE(keys.find(gateway::requests::kKVTOAuthTokenPrefix), std::string::npos) << keys;
  EXPECT_EQ(keys.find(*tok), std::string::npos) << keys;
}

// Without the shared store the hooks hand everything back to this process.
TEST_F(SharedOAuthStore, WithoutRedisTheProcessKeepsItAll) {
  InstallKVTOAuthStores(GatewayDeps());
  gateway::requests::SetGatewayCache(nullptr);
  auto need = needSignIn(cfg);
  EXPECT_EQ(localPendingAuthCountForTesting(), 1u);
  auto cb = as->Authorize(need.AuthorizationURL);
  auto tok = resolveAuthCodeToken(bg, cfg, cb.code, cb.state, persist);
  ASSERT_TRUE(tok) << tok.error().Message();
  auto again = resolveAuthCodeToken(bg, cfg, "", "", persist);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *tok);
}

}  // namespace
}  // namespace morvelin::kvt
