#include "infra/morvelin_api/auth/creds_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/gotime.h"
#include "fake/auth/fake_auth.h"
#include "infra/log/testing.h"
#include "infra/morvelin_api/auth/api.h"
#include "infra/morvelin_api/auth/test_keys.h"
#include "infra/morvelin_api/common/api_error.h"

namespace morvelin::auth {
namespace {

int64_t Now() { return Time::Now().UnixSeconds(); }

SystemAccessCredentialsReplyObj Sys(int64_t expiry, std::string tag = "1") {
  SystemAccessCredentialsReplyObj c;
  c.AuthAccessCredentials = "auth-" + tag;
  c.DUZAccessCredentials = "duz-" + tag;
  c.KFMsAccessCredentials = "kfm-" + tag;
  c.Expiry = expiry;
  return c;
}


TEST(StaticCreds, HandOutUntilTheThresholdThenRefuse) {
  struct Case {
    std::optional<int64_t> left;  // seconds until expiry
    std::string error;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, "static credentials not found"},
                                         {3600, ""},
                                         {61, ""},
                                         {60, "static credentials have expired"},
                                         {-5, "static credentials have expired"}}) {
    std::optional<SystemAccessCredentialsReplyObj> rec;
    if (c.left) rec = Sys(Now() + *c.left);
    auto m = NewSystemAccessStaticCreds(rec);
    auto duz = m->GetDUZCreds();
    EXPECT_EQ(duz ? std::string() : duz.error().Message(), c.error);
    if (duz) {
      EXPECT_EQ(*duz, "duz-1");
      EXPECT_EQ(*m->GetKFMCreds(), "kfm-1");
      EXPECT_EQ(*m->GetAuthCreds(), "auth-1");
    }
  }
  auto none = NewSystemAccessStaticCreds(std::nullopt);
  EXPECT_EQ(none->GetDUZCredsWithoutValidation().error().Message(), "empty sys access creds");
  auto svc = NewServiceStaticCreds(CredentialsReplyObj{"c", Now() + 3600, ""});
  EXPECT_EQ(*svc->GetAuthCreds(), "c");
  EXPECT_EQ(svc->GetDUZCreds().error().Message(), "not applicable");
  EXPECT_EQ(svc->GetKFMCreds().error().Message(), "not applicable");
}

TEST(CredsRenewal, LazyLogsInOnFirstUseAndRenewsNearExpiry) {
  for (auto [leftSeconds, loginsAfterSecondCall] :
       std::vector<std::pair<int64_t, int>>{{4 * 60, 2}, {6 * 60, 1}}) {
    std::atomic<int> logins{0};
    auto m = NewSystemAccessCredsRenewal(
        [&, left = leftSeconds]() -> Result<Any> {
          int n = ++logins;
          return Any::Of(Sys(Now() + left, std::to_string(n)));
        },
        {CredsRenewalWithMode("LAZY")});
    EXPECT_EQ(logins.load(), 0);
    EXPECT_EQ(*m->GetDUZCredsWithoutValidation(), "");
    EXPECT_EQ(*m->GetDUZCreds(), "duz-1");
    EXPECT_EQ(logins.load(), 1);
    auto again = m->GetAuthCreds();
    ASSERT_TRUE(again);
    EXPECT_EQ(logins.load(), loginsAfterSecondCall) << leftSeconds;
    EXPECT_EQ(*m->GetDUZCredsWithoutValidation(), "duz-" + std::to_string(loginsAfterSecondCall));
  }
}

TEST(CredsRenewal, ConcurrentCallersShareOneLogin) {
  std::atomic<int> logins{0};
  auto m = NewSystemAccessCredsRenewal(
      [&]() -> Result<Any> {
        ++logins;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        return Any::Of(Sys(Now() + 3600));
      },
      {CredsRenewalWithMode("")});
  std::vector<std::thread> threads;
  std::vector<std::string> got(10);
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back(
        [&, i] { got[i] = i % 2 ? m->GetDUZCreds().value_or("x") : (m->RenewCreds() ? "ok" : "x"); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(logins.load(), 1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], i % 2 ? "duz-1" : "ok");
}

TEST(CredsRenewal, FailuresAreStoredLoggedAndRetried) {
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  std::atomic<int> logins{0};
  auto m = NewSystemAccessCredsRenewal(
      [&]() -> Result<Any> {
        if (++logins == 1) return Fail("login refused");
        return Any::Of(Sys(Now() + 3600));
      },
      {CredsRenewalWithMode("LAZY"), CredsRenewalWithLogger(logger)});
  EXPECT_EQ(m->GetDUZCreds().error().Message(), "login refused");
  EXPECT_EQ(m->GetDUZCredsWithoutValidation().error().Message(), "login refused");
  EXPECT_EQ(*m->GetDUZCreds(), "duz-1");
  const auto lines = logger->Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "ERROR: Credentials renewal failed. Err: login refused");
  EXPECT_EQ(lines[1], "ERROR: login refused");
  EXPECT_TRUE(lines[2].starts_with("INFO: Credentials successfully renewed. Expires at: "))
      << lines[2];
}

TEST(CredsRenewal, RefusesARecordOfTheWrongKind) {
  auto svc = NewServiceCredsRenewal([]() -> Result<Any> { return Any::Of(Sys(Now() + 3600)); },
                                    {CredsRenewalWithMode("LAZY")});
  auto r = svc->GetAuthCreds();
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().Message(),
      "obtain credentials request got a response of an unrecognized type (SystemAccessCredentialsReplyObj)");
  ASSERT_NE(As<common::ApiError>(r.error()), nullptr);
  EXPECT_EQ(As<common::ApiError>(r.error())->ErrorCode, common::ErrCodeUnexpectedReplyType);
  auto none =
      NewSystemAccessCredsRenewal([]() -> Result<Any> { return Any(); }, {CredsRenewalWithMode("LAZY")});
  EXPECT_EQ(none->GetDUZCreds().error().Message(),
            "obtain credentials request got a response of an unrecognized type (<nil>)");
}

TEST(CredsRenewal, BackgroundWaitIsAShareOfShortLifetimes) {
  struct Case {
    Duration left, want;
  };
  for (const auto& c : std::vector<Case>{{Hours(2), Minutes(90)},
                                         {Minutes(45), Minutes(15)},
                                         {Minutes(30), Minutes(15)},
                                         {Minutes(10), Minutes(5)},
                                         {Seconds(40), Seconds(30)},
                                         {Seconds(-5), Seconds(30)}}) {
    EXPECT_EQ(NextRenewalWait(c.left, Minutes(30)), c.want) << c.left.String();
  }
  EXPECT_EQ(RenewalBackoff(1), Seconds(1));
  EXPECT_EQ(RenewalBackoff(2), Seconds(2));
  EXPECT_EQ(RenewalBackoff(5), Seconds(16));
  EXPECT_EQ(RenewalBackoff(10), Minutes(5));
  EXPECT_EQ(RenewalBackoff(1000), Minutes(5));
}

TEST(CredsRenewal, EagerLogsInBeforeAnyRequest) {
  std::atomic<int> logins{0};
  {
    auto m = NewSystemAccessCredsRenewal([&]() -> Result<Any> {
      ++logins;
      return Any::Of(Sys(Now() + 600));  // a short lifetime: renewal must not spin
    });
    for (int i = 0; i < 800 && logins.load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(logins.load(), 1);
    EXPECT_EQ(*m->GetDUZCreds(), "duz-1");
  }
}

// The whole road: an API-key client whose LAZY manager is shared by ten
// threads logs in exactly once against the fake service.
TEST(CredsRenewal, LazyManagerSharedByTenThreadsLogsInOnce) {
  auto svc = fake::FakeAuthService::Start();
  ASSERT_TRUE(svc);
  auto kp = testkeys::NewEc();
  svc->AddApiKeyAccess("p-lazy", kp.publicPem);
  svc->SetLoginDelay(std::chrono::milliseconds(300));
  auto api =
      NewAPI(svc->BaseUrl(),
             {WithApiKeyAccess("p-lazy", *PrivateKey::Parse(kp.privatePem), {CredsRenewalWithMode("LAZY")})});
  EXPECT_EQ(svc->LoginCount(), 0);
  std::vector<std::thread> threads;
  std::vector<std::string> got(10);
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&, i] { got[i] = api->GetCredsManager()->GetDUZCreds().value_or("failed"); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(svc->LoginCount(), 1);
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
  EXPECT_NE(got[0], "failed");
}

}  // namespace
}  // namespace morvelin::auth
