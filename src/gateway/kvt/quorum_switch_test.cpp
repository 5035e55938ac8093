#include "gateway/kvt/quorum_switch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

#include "ai_agents/aicache/entries.h"
#include "core/json.h"
#include "infra/log/testing.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::kvt {
namespace {

// Account details from a script, counting the reads.
class ScriptedDetails final : public accountDetailsGetter {
 public:
  Result<types::GetAccountDetailsOutput> next = types::GetAccountDetailsOutput{};
  std::atomic<int> reads = 0;
  Result<types::GetAccountDetailsOutput> GetAccountDetails() override {
    ++reads;
    return next;
  }
};

class QuorumSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    aicache::accountDetailsStore().InvalidateAll();
    SetAccountDetailsClientGetter([this]() -> Result<std::shared_ptr<accountDetailsGetter>> {
      if (getterFails) return Fail("admin login failed");
      return std::shared_ptr<accountDetailsGetter>(details);
    });
    log::SetLogger(logs);
  }
  void TearDown() override {
    log::SetLogger(nullptr);
    SetAccountDetailsClientGetter(DefaultAccountDetailsClientGetter());
    aicache::accountDetailsStore().InvalidateAll();
  }
  static types::GetAccountDetailsOutput withQuorum(std::optional<bool> enable) {
    types::GetAccountDetailsOutput d;
    d.GeneralSettings.emplace();
    if (enable) d.GeneralSettings->AiQuorum = types::AiQuorumSetting{.Enable = *enable};
    return d;
  }
  std::shared_ptr<ScriptedDetails> details = std::make_shared<ScriptedDetails>();
  bool getterFails = false;
  std::shared_ptr<log::testing::RecordingLogger> logs = std::make_shared<log::testing::RecordingLogger>();
};

TEST_F(QuorumSwitch, TheAccountSettingDecides) {
  const struct {
    std::string name;
    Result<types::GetAccountDetailsOutput> details;
    bool enabled;
  } cases[] = {
      {"no AI-quorum entry", withQuorum(std::nullopt), false},
      {"quorum off", withQuorum(false), false},
      {"quorum on", withQuorum(true), true},
      {"no general settings", types::GetAccountDetailsOutput{}, true},
      {"unreadable details", Fail("403 forbidden"), true},
  };
  for (const auto& c : cases) {
    aicache::accountDetailsStore().InvalidateAll();
    details->next = c.details;
    EXPECT_EQ(isAiQuorumEnabledForAccount(), c.enabled) << c.name;
  }
  EXPECT_TRUE(logs->Has("WARN: Kovantis: failed to get account details: 403 forbidden"));
}

TEST_F(QuorumSwitch, NoAdminClientLeavesItOn) {
  getterFails = true;
  EXPECT_TRUE(isAiQuorumEnabledForAccount());
  EXPECT_TRUE(logs->Has("WARN: Kovantis: failed to get the admin client for account details: admin login failed"));
  aicache::accountDetailsStore().InvalidateAll();
  getterFails = false;
  details = nullptr;
  auto none = kvtAccountDetailsWithin(Seconds(5));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "no admin client");
}

TEST_F(QuorumSwitch, AChangeIsUnseenForFiveSeconds) {
  details->next = withQuorum(true);
  EXPECT_TRUE(isAiQuorumEnabledForAccount());
  details->next = withQuorum(false);
  EXPECT_TRUE(isAiQuorumEnabledForAccount()) << "read again within 5 seconds: the cached details";
  EXPECT_EQ(details->reads.load(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(5100));
  EXPECT_FALSE(isAiQuorumEnabledForAccount());
  EXPECT_EQ(details->reads.load(), 2);
}

TEST(RefreshPersistLock, OneLockPerSecret) {
  EXPECT_EQ(&refreshPersistLock("/a"), &refreshPersistLock("/a"));
  EXPECT_NE(&refreshPersistLock("/a"), &refreshPersistLock("/b"));
}

constexpr const char* kSeed = R"([
  {"kind": "item", "name": "/mcp/crm", "item_type": "STATIC_SECRET"},
  {"kind": "item", "name": "/mcp/empty", "item_type": "STATIC_SECRET"}
])";

class Persister : public ::testing::Test {
 protected:
  sdk::internal::platformtest::PlatformClient p{kSeed};
  std::string valueOf(const std::string& name, int32_t version = 0) {
    auto v = p.client->GetSecretValue({.Name = name, .Version = version});
    EXPECT_TRUE(v) << v.error().Message();
    return v ? v->Value : "";
  }
};

TEST_F(Persister, KeepsTheOtherMembersAndWritesNewVersionsInOrder) {
  ASSERT_TRUE(p.client);
  types::UpdateSecretValueInput first;
  first.SecretName = "/mcp/crm";
  first.NewSecretValue = R"({"mcp_url":"https://crm.example/mcp","oauth_client_id":"c1","oauth_refresh_token":"r0"})";
  ASSERT_TRUE(p.client->UpdateSecretValue(first));

  auto persist = buildRefreshTokenPersister("/mcp/crm", p.client);
  const auto bg = http_ex::CancelContext::Background();
  std::jthread a([&] { EXPECT_TRUE(persist(bg, "r1")); });
  std::jthread b([&] { EXPECT_TRUE(persist(bg, "r2")); });
  a.join();
  b.join();
  AnyMap latest;
  ASSERT_TRUE(json::Unmarshal(valueOf("/mcp/crm"), latest));
  EXPECT_EQ(*latest.at("mcp_url").As<std::string>(), "https://crm.example/mcp");
  EXPECT_EQ(*latest.at("oauth_client_id").As<std::string>(), "c1");
  // Two versions after the one holding r0, each started from the one
  // before; the later holds the later token.
  std::vector<AnyMap> versions;
  for (int32_t v = 1; v <= 8; ++v) {
    auto got = p.client->GetSecretValue({.Name = "/mcp/crm", .Version = v});
    // The seeded first version holds no value, and its read says so.
    if (!got && v == 1 && got.error().As<sdk::ReplyHoldsNoValue>() != nullptr) continue;
    if (!got) break;
    AnyMap m;
    if (json::Unmarshal(got->Value, m)) versions.push_back(m);
  }
  ASSERT_EQ(versions.size(), 3u) << "r0, then one version per persisted token";
  auto token = [](const AnyMap& m) { return *m.at("oauth_refresh_token").As<std::string>(); };
  EXPECT_EQ(token(versions[0]), "r0");
  EXPECT_NE(token(versions[1]), token(versions[2]));
  EXPECT_EQ(token(versions[2]), *latest.at("oauth_refresh_token").As<std::string>());
  for (const auto& m : versions) EXPECT_EQ(*m.at("oauth_client_id").As<std::string>(), "c1");
}

TEST_F(Persister, FailuresAreWorded) {
  ASSERT_TRUE(p.client);
  const auto bg = http_ex::CancelContext::Background();
  auto missing = buildRefreshTokenPersister("/mcp/none", p.client)(bg, "r");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("failed to fetch latest secret value: ")) << missing.error().Message();

  types::UpdateSecretValueInput text;
  text.SecretName = "/mcp/empty";
  text.NewSecretValue = "not json";
  ASSERT_TRUE(p.client->UpdateSecretValue(text));
  auto bad = buildRefreshTokenPersister("/mcp/empty", p.client)(bg, "r");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("failed to parse existing secret value: ")) << bad.error().Message();
  EXPECT_EQ(valueOf("/mcp/empty"), "not json") << "the secret is left as it was";
}

// A platform that holds every answer until its client leaves: the persister
// ends with the request's context, at its deadline or as soon as it is
// cancelled, and so does a second write of the same secret waiting for the
// first.
TEST(PersisterOnASlowPlatform, EndsWithTheRequestsContext) {
  sdk::internal::platformtest::PlatformClient slow(kSeed, 2, 1000, std::chrono::minutes(5));
  ASSERT_TRUE(slow.client);
  auto persist = buildRefreshTokenPersister("/mcp/crm", slow.client);
  using Clock = std::chrono::steady_clock;

  auto timed = persist(http_ex::CancelContext::Background().WithTimeout(Milliseconds(300)), "r1");
  ASSERT_FALSE(timed);
  EXPECT_TRUE(timed.error().Message().starts_with("failed to fetch latest secret value: ")) << timed.error().Message();
  EXPECT_TRUE(timed.error().Message().ends_with("context deadline exceeded")) << timed.error().Message();

  // The first write holds the secret until the test ends it (or for a
  // minute); the second one, stopped while it waits, ends long before.
  std::stop_source stop, holderStop;
  std::jthread canceller([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  const auto at = Clock::now();
  std::jthread holder([&] {
    (void)persist(http_ex::CancelContext::Background().WithTimeout(Seconds(60)).WithStop(holderStop.get_token()), "r2");
  });
  struct EndHolder {
    std::stop_source& s;
    ~EndHolder() { s.request_stop(); }
  } endHolder{holderStop};
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto waiting = persist(http_ex::CancelContext::Background().WithStop(stop.get_token()), "r3");
  ASSERT_FALSE(waiting);
  EXPECT_TRUE(waiting.error().Is(http_ex::ErrCanceled())) << waiting.error().Message();
  EXPECT_LT(Clock::now() - at, std::chrono::seconds(30));
}

}  // namespace
}  // namespace morvelin::kvt
