#include "gateway/requests/gateway_registrations.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "fake/duz/fake_duz.h"
#include "gateway/relay/cluster_identity.h"
#include "gateway/relay/testing.h"
#include "gateway/runtime/admin_client.h"
#include "gateway/runtime/gateway_jwt.h"
#include "gateway/runtime/services.h"
#include "infra/morvelin_api/duz/api.h"
#include "sdk/testing/client_stub.h"

namespace morvelin::gateway::requests {
namespace {

using steady = std::chrono::steady_clock;

struct ManualClock {
  std::shared_ptr<steady::time_point> now = std::make_shared<steady::time_point>(steady::time_point());
  TokenBucket::Clock fn() const {
    return [t = now] { return *t; };
  }
  void Advance(std::chrono::milliseconds d) const { *now += d; }
};

int Allowed(TokenBucket& b, int tries) {
  int n = 0;
  for (int i = 0; i < tries; i++) n += b.Allow() ? 1 : 0;
  return n;
}

TEST(TvxReportLimiters, EachKeyHasAFullBucketRefilledAtItsRate) {
  ManualClock clock;
  TvxReportLimiters set(100, 20, clock.fn());
  auto a = set.Get("session-a");
  EXPECT_EQ(set.Get("session-a"), a);
  EXPECT_EQ(Allowed(*a, 150), 100);
  // Another key is not held back by the first.
  EXPECT_EQ(Allowed(*set.Get("session-b"), 1), 1);

  clock.Advance(std::chrono::milliseconds(50));  // one token at 20 a second
  EXPECT_EQ(Allowed(*a, 5), 1);
  clock.Advance(std::chrono::seconds(60));  // never more than the burst
  EXPECT_EQ(Allowed(*a, 150), 100);

  // 10,000 keys are kept: the least recently used goes, and comes back full.
  for (int i = 0; i < 10000; i++) set.Get("other-" + std::to_string(i));
  auto again = set.Get("session-a");
  EXPECT_NE(again, a);
  EXPECT_EQ(Allowed(*again, 150), 100);
}

TEST(TvxReportLimiters, TheGatewaysSetAllowsABurstOfOneHundred) {
  auto& set = TvxReportLimiterSet();
  EXPECT_EQ(&set, &TvxReportLimiterSet());
  auto l = set.Get("tvx-report");
  EXPECT_EQ(Allowed(*l, 100), 100);
  EXPECT_EQ(set.Get("tvx-report"), l);
}

// Answers "/gw-creds" with a fixed JWT.
class JwtClient : public sdk::testing::ClientStub {
 public:
  Result<std::optional<auth::CredentialsReplyObj>> GetGatewayJWT(const types::GatewayJWTInput&) override {
    auth::CredentialsReplyObj r;
    r.Credentials = "gw-jwt-1";
    r.Expiry = std::chrono::duration_cast<std::chrono::seconds>(
                   (std::chrono::system_clock::now() + std::chrono::hours(1)).time_since_epoch())
                   .count();
    return std::optional<auth::CredentialsReplyObj>(r);
  }
};

TEST(QjnGcpUsage, HooksReachTheGatewayJwtTheAccountServiceAndTheWarningLog) {
  gateway::testing::GatewayRoot root;
  gateway::SetAdminAccountClientGetter(
      []() -> Result<std::shared_ptr<sdk::AdminClient>> { return std::make_shared<JwtClient>(); });
  gateway::setClusterIdentity("acc", "p-admin", "cl");
  gateway::ResetGatewayJWTForTesting();
  const auto& hooks = QjnGcpUsage();
  EXPECT_EQ(hooks.gatewayJWT(), "gw-jwt-1");

  auto duz = fake::FakeDuz::Start();
  types::QjnGcpProjectUsageInput in{"/qjn/gcp", {"proj-1", "proj-2"}, true};
  gateway::UpdateDuzApi(nullptr);
  EXPECT_EQ(hooks.reportUsage(http_ex::CancelContext::Background(), "gw-jwt-1", in).error().Message(),
            "account service client is not initialized");
  gateway::UpdateDuzApi(duz::NewAPI(duz->BaseUrl(), {duz::WithMaxAttempts(1)}));
  ASSERT_TRUE(hooks.reportUsage(http_ex::CancelContext::Background(), "gw-jwt-1", in));
  auto sent = duz->Server().Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/qjn-gcp-project-usage");
  EXPECT_EQ(sent[0].Header("morvelinproxyjwt"), "gw-jwt-1");
  EXPECT_EQ(sent[0].body, *json::Marshal(in));
  duz->SetReply("ReportQjnGcpProjectUsage", fake::Reply::Json(500, R"({"error":"InternalError"})"));
  EXPECT_FALSE(hooks.reportUsage(http_ex::CancelContext::Background(), "gw-jwt-1", in));

  hooks.warn("qjn usage report skipped");
  EXPECT_TRUE(root.logs().Has("qjn usage report skipped (Gateway: "));

  gateway::UpdateDuzApi(nullptr);
  gateway::SetAdminAccountClientGetter(nullptr);
  gateway::setClusterIdentity("", "", "");
  gateway::ResetGatewayJWTForTesting();
}

}  // namespace
}  // namespace morvelin::gateway::requests
