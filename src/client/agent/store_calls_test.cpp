// The stores' calls run on a bounded pool: hung calls hold at most its
// threads, a call past its deadline is cancelled, and the store's end waits
// for what is in flight and logs what it leaves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/agent/agent_log.h"
#include "client/agent/direct_store.h"
#include "client/agent/gateway_store.h"
#include "core/testing/thread_count.h"
#include "fake/gateway/fake_gateway.h"
#include "sdk/testing/client_stub.h"

namespace morvelin::agent {
namespace {

// A platform whose secret reads never return until the test opens them:
// a call stuck where no context reaches.
class stuckClient : public sdk::testing::ClientStub {
 public:
  Result<types::GetSecretValueOutput> GetSecretValue(const types::GetSecretValueInput&) override {
    std::unique_lock lock(mu_);
    ++started_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
    return types::GetSecretValueOutput{};
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void WaitStarted(int n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return started_ >= n; });
  }
  int Started() {
    std::lock_guard lock(mu_);
    return started_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  int started_ = 0;
};

// Runs `calls` fetches from eight threads at once, each with `deadline`;
// the error texts (empty for a success).
template <class Fetch>
std::vector<std::string> fetchFromEightThreads(int calls, Duration deadline, Fetch fetch) {
  std::mutex mu;
  std::vector<std::string> errors;
  std::vector<std::thread> callers;
  for (int t = 0; t < 8; ++t) {
    callers.emplace_back([&, t] {
      for (int i = t; i < calls; i += 8) {
        auto r = fetch(Context::Background().WithTimeout(deadline), "/s" + std::to_string(i));
        std::lock_guard lock(mu);
        errors.push_back(r ? "" : r.error().Message());
      }
    });
  }
  for (auto& c : callers) c.join();
  return errors;
}

TEST(StoreCalls, TwoHundredFetchesFromAGatewayThatNeverAnswersHoldAtMostThePoolsThreads) {
  auto gw = fake::FakeGateway::Start();
  ASSERT_TRUE(gw);
  gw->AnswerRelayLogins("tok-1");
  gw->SetAgentSecret("/warm", "v");
  AuthConfig auth{"access_key", "p-1", "k", "", gw->BaseUrl()};
  auto tokens = NewCurlTokenProviderFromConfig(auth);
  ASSERT_TRUE(tokens);
  auto store = std::make_unique<ProxyClient>(gw->BaseUrl(), *tokens);
  // One answered fetch first: what the first exchange loads is not counted.
  ASSERT_TRUE(store->GetSecretValue(Context::Background().WithTimeout(Seconds(10)), "/warm"));
  gw->NeverAnswer("/v2/get-secret-value");
  const size_t before = test_env::ThreadCount();

  auto errors = fetchFromEightThreads(200, Milliseconds(100), [&](const Context& ctx, const std::string& name) {
    return store->GetSecretValue(ctx, name);
  });

  ASSERT_EQ(errors.size(), 200u);
  for (const auto& e : errors) EXPECT_NE(e.find("context deadline exceeded"), std::string::npos) << e;
  EXPECT_LE(test_env::ThreadCount(), before + kStoreCallThreads);
  EXPECT_GE(gw->Requests("POST", "/v2/get-secret-value").size(), 2u);
}

TEST(StoreCalls, CallsStuckOutOfTheContextsReachHoldThePoolAndQueuedOnesNeverStart) {
  auto client = std::make_shared<stuckClient>();
  const size_t before = test_env::ThreadCount();
  {
    auto store = std::make_unique<DirectStore>(client);
    auto errors = fetchFromEightThreads(200, Milliseconds(20), [&](const Context& ctx, const std::string& name) {
      return store->GetSecretValue(ctx, name);
    });
    ASSERT_EQ(errors.size(), 200u);
    for (const auto& e : errors) EXPECT_EQ(e, "failed to get secret value: context deadline exceeded");
    client->WaitStarted(static_cast<int>(kStoreCallThreads));
    EXPECT_LE(test_env::ThreadCount(), before + kStoreCallThreads);
    // The calls past their deadline while queued never reached the platform.
    EXPECT_EQ(client->Started(), static_cast<int>(kStoreCallThreads));
    client->Open();
  }  // the store's end waits for its calls and joins their threads
  EXPECT_LE(test_env::ThreadCount(), before);
}

TEST(StoreCalls, TheStoresEndLogsTheCallsItLeavesRunning) {
  std::mutex mu;
  std::vector<std::string> records;
  SetDefaultAgentLogger(std::make_shared<AgentLogger>(kLevelInfo, false, std::vector<LogWriter>{[&](std::string_view r) {
    std::lock_guard lock(mu);
    records.emplace_back(r);
  }}));
  auto client = std::make_shared<stuckClient>();
  {
    DirectStore store(client, Milliseconds(50));
    // A deadline a worker takes the call up within even on a loaded machine:
    // a call whose deadline passes while it is queued never starts.
    auto r = store.GetSecretValue(Context::Background().WithTimeout(Seconds(3)), "/app/db");
    ASSERT_FALSE(r);
    client->WaitStarted(1);
  }
  SetDefaultAgentLogger(std::make_shared<AgentLogger>(kLevelInfo, false, std::vector<LogWriter>{[](std::string_view r) {
    (void)!::write(2, r.data(), r.size());
  }}));
  client->Open();
  std::lock_guard lock(mu);
  ASSERT_FALSE(records.empty());
  const std::string& last = records.back();
  EXPECT_NE(last.find("level=WARN msg=\"Abandoned store calls still running at shutdown\" count=1 after=50ms "
                      "calls=\"get secret value /app/db\""),
            std::string::npos)
      << last;
}

}  // namespace
}  // namespace morvelin::agent
