#include "log_forwarding/sinks/datadog.h"

#include <gtest/gtest.h>

#include <mutex>

#include "fake/fake_server.h"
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

}  // namespace
}  // namespace morvelin::log
