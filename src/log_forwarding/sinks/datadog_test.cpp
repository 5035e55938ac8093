#include "log_forwarding/sinks/datadog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/testing/loopback_listener.h"
#include "fake/fake_server.h"
#include "log_forwarding/sinks/batcher.h"
#include "infra/log/testing.h"

namespace morvelin::log {
namespace {

using namespace std::chrono_literals;

struct Intake {
  std::unique_ptr<fake::FakeServer> srv = fake::FakeServer::Start();
  std::mutex mu;
  std::vector<fake::RecordedRequest> posts;
  std::vector<int> statuses;
  Intake() {
    srv->Route("POST", "/v1/input", [this](const fake::RecordedRequest& r) {
      if (r.Header("DD-API-KEY") != "key-1" || r.Header("Content-Type") != "application/json")
        return fake::Reply::Json(403, "forbidden");
      std::lock_guard lk(mu);
      int status = 200;
      if (!statuses.empty()) {
        status = statuses.front();
        statuses.erase(statuses.begin());
      }
      if (status < 400) posts.push_back(r);
      return fake::Reply::Json(status, "{}");
    });
  }
  // Stops the server first: its workers use the fields above.
  ~Intake() { srv->Stop(); }
  // The statuses the next posts are answered with, in order (200 after).
  void Statuses(std::vector<int> s) {
    std::lock_guard lk(mu);
    statuses = std::move(s);
  }
  std::vector<fake::RecordedRequest> Posts() {
    std::lock_guard lk(mu);
    return posts;
  }
};

TEST(Datadog, BatchOfJsonRecordsWithQueryAndKey) {
  Intake in;
  auto built = NewDatadogLog(in.srv->BaseUrl(), "key-1", "gateway", "env:prod,team:sec", "morvelin", {60s, 30s});
  ASSERT_TRUE(built);
  built->first->Audit(R"(2024-05-03T14:37:00Z {"user":"a","action":"read"})");
  built->first->Audit("2024-05-03T14:37:01Z plain <text>");
  built->first->Debugf("below info");
  ASSERT_TRUE(built->second());
  built->first->Info("after close");
  auto posts = in.Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].query.at("ddsource"), std::vector<std::string>{"gateway"});
  EXPECT_EQ(posts[0].query.at("service"), std::vector<std::string>{"morvelin"});
  EXPECT_EQ(posts[0].query.at("ddtags"), std::vector<std::string>{"env:prod,team:sec"});
  EXPECT_EQ(posts[0].query.count("hostname"), 1u);
  EXPECT_EQ(posts[0].body,
            R"([{"action":"read","level":"info","msg":"","time":"2024-05-03T14:37:00Z","timestamp":"2024-05-03T14:37:00Z","user":"a"},)"
            R"({"level":"info","msg":"plain \u003ctext\u003e","time":"2024-05-03T14:37:01Z","timestamp":"2024-05-03T14:37:01Z"}])");
}

TEST(Datadog, ThreeAttemptsPerBatch) {
  struct Case {
    std::vector<int> statuses;
    size_t delivered;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {{500, 503}, 1, {}},
      {{500, 500, 502}, 0, {"ERROR: Failed to send log: status 502: {}"}},
  };
  for (const auto& c : cases) {
    Intake in;
    in.Statuses(c.statuses);
    auto rec = std::make_shared<testing::RecordingLogger>();
    auto saved = GetLogger();
    SetLogger(rec);
    auto built = NewDatadogLog(in.srv->BaseUrl(), "key-1", "", "", "", {60s, 30s});
    ASSERT_TRUE(built);
    built->first->Warn("w");
    ASSERT_TRUE(built->second());
    SetLogger(saved);
    EXPECT_EQ(in.Posts().size(), c.delivered);
    EXPECT_EQ(rec->Lines(), c.lines);
  }
}

// An intake that takes the connection and never answers: each attempt ends
// at the request time-out, the batch is given up after three, and Close does
// not wait for it.
TEST(Datadog, AnIntakeThatNeverAnswersHoldsASenderOnlyUntilTheTimeOut) {
  local_server::LoopbackListener silent(local_server::NeverAnswer);
  const std::string base = "http://127.0.0.1:" + std::to_string(silent.Port());
  auto rec = std::make_shared<testing::RecordingLogger>();
  auto saved = GetLogger();
  SetLogger(rec);
  auto built = NewDatadogLog(base, "key-1", "", "", "",
                             {.batchInterval = 60s, .closeWait = 10s, .requestTimeout = Milliseconds(200)});
  ASSERT_TRUE(built);
  built->first->Warn("w");
  const auto start = std::chrono::steady_clock::now();
  auto closed = built->second();
  const auto took = std::chrono::steady_clock::now() - start;
  SetLogger(saved);
  EXPECT_TRUE(closed) << closed.error().Message();
  EXPECT_LT(took, 5s);
  ASSERT_EQ(rec->Lines().size(), 1u);
  EXPECT_TRUE(rec->Lines()[0].starts_with("ERROR: Failed to send log: Post \"" + base + "/v1/input?")) << rec->Lines()[0];
  EXPECT_TRUE(rec->Lines()[0].ends_with("\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)"))
      << rec->Lines()[0];
}

// Every sender held by a silent intake: the batches released meanwhile wait
// in a queue of eight, and each one more pushes out the oldest. The logging
// threads write nothing about it: one line on standard error says how many
// entries were dropped, at the close here (the interval is a minute).
TEST(Datadog, BatchesWaitingForASilentIntakeAreCapped) {
  std::atomic<int> accepted{0};
  local_server::LoopbackListener silent([&accepted](int fd) {
    ++accepted;
    local_server::NeverAnswer(fd);
  });
  auto rec = std::make_shared<testing::RecordingLogger>();
  auto saved = GetLogger();
  SetLogger(rec);
  auto built = NewDatadogLog("http://127.0.0.1:" + std::to_string(silent.Port()), "key-1", "", "", "",
                             {.batchInterval = 60s, .closeWait = 0s});
  ASSERT_TRUE(built);
  // Batches of 500 entries: the 501st entry releases the first 500.
  const auto write = [&](int n) {
    for (int i = 0; i < n; ++i) built->first->Warn("w");
  };
  write(4 * 500 + 1);
  for (int i = 0; i < 2000 && accepted.load() < 4; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(accepted.load(), 4) << "each of the four senders holds a batch";
  ::testing::internal::CaptureStderr();
  write(8 * 500);
  const std::string whileQueued = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  write(2 * 500);
  const std::string dropped = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  auto closed = built->second();
  const std::string atClose = ::testing::internal::GetCapturedStderr();
  SetLogger(saved);
  EXPECT_EQ(whileQueued, "");
  EXPECT_EQ(dropped, "");
  // Close releases the 500 entries held as well, which push out one more
  // batch.
  const std::string line = "datadog: dropped 1500 log entries: 8 batches were already waiting to be sent\n";
  EXPECT_TRUE(atClose.ends_with(line)) << atClose;
  EXPECT_EQ(atClose.find("dropped"), atClose.rfind("dropped")) << atClose;
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().Message(), "datadog: batches still being sent after 0ms were abandoned");
}

}  // namespace
}  // namespace morvelin::log
