#include "log_forwarding/sinks/elasticsearch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/testing/loopback_listener.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "log_forwarding/sinks/batcher.h"
#include "log_forwarding/sinks/sinks_testing.h"

namespace morvelin::log {
namespace {

// An Elasticsearch node holding indexes and their documents.
struct Node {
  std::unique_ptr<fake::FakeServer> srv = fake::FakeServer::Start();
  std::mutex mu;
  std::set<std::string> indexes;
  std::vector<std::string> docs;
  std::mutex holdMu;
  std::condition_variable holdCv;
  bool held = false;
  int createStatus = 200;
  std::string auth;
  Node() {
    srv->Route("HEAD", "/*", [this](const fake::RecordedRequest& r) {
      std::lock_guard lk(mu);
      auth = r.Header("Authorization");
      return fake::Reply::Json(indexes.count(r.path.substr(1)) ? 200 : 404, "");
    });
    srv->Route("PUT", "/*", [this](const fake::RecordedRequest& r) {
      std::lock_guard lk(mu);
      if (createStatus < 300) indexes.insert(r.path.substr(1));
      return fake::Reply::Json(createStatus, R"({"acknowledged":true})");
    });
    srv->Route("POST", "/*", [this](const fake::RecordedRequest& r) {
      bool first = false;
      {
        std::lock_guard lk(mu);
        if (!r.path.ends_with("/_doc") || !indexes.count(r.path.substr(1, r.path.size() - 6)))
          return fake::Reply::Json(404, "no index");
        docs.push_back(r.body);
        first = docs.size() == 1;
      }
      if (first) {
        std::unique_lock lk(holdMu);
        holdCv.wait(lk, [this] { return !held; });
      }
      return fake::Reply::Json(201, R"({"result":"created"})");
    });
  }
  // Lets a held reply go, then stops the server first: its workers use the
  // fields above.
  ~Node() {
    ReleaseFirstDoc();
    srv->Stop();
  }
  // The reply to the first document waits for ReleaseFirstDoc: the sender
  // is held until the test lets it go.
  void HoldFirstDoc() {
    std::lock_guard lk(holdMu);
    held = true;
  }
  void ReleaseFirstDoc() {
    {
      std::lock_guard lk(holdMu);
      held = false;
    }
    holdCv.notify_all();
  }
  void CreateStatus(int status) {
    std::lock_guard lk(mu);
    createStatus = status;
  }
  size_t Docs() {
    std::lock_guard lk(mu);
    return docs.size();
  }
  // The messages of the documents, in the order they came.
  std::vector<std::string> Messages() {
    std::lock_guard lk(mu);
    std::vector<std::string> out;
    for (const auto& d : docs) {
      const auto at = d.find(R"("message":")");
      out.push_back(at == std::string::npos ? d : d.substr(at + 11, d.find('"', at + 11) - at - 11));
    }
    return out;
  }
  // The Authorization header of the last index lookup.
  std::string Auth() {
    std::lock_guard lk(mu);
    return auth;
  }
};

TEST(Elasticsearch, IndexLowerCasedCreatedOnceAndDocumentsSent) {
  Node n;
  for (int round = 0; round < 2; ++round) {
    auto built = NewElasticsearch(n.srv->BaseUrl() + ",http://127.0.0.1:1", "", "", "u", "p", "Gateway-Logs",
                                  std::nullopt);
    ASSERT_TRUE(built) << built.error().Message();
    built->first->Audit("2024-05-03T14:37:00Z user read");
    built->first->Debugf("below info");
    ASSERT_TRUE(built->second());
  }
  std::lock_guard lk(n.mu);
  EXPECT_EQ(n.indexes, std::set<std::string>{"gateway-logs"});
  size_t puts = 0;
  for (const auto& r : n.srv->Requests()) puts += r.method == "PUT";
  EXPECT_EQ(puts, 1u);
  EXPECT_EQ(n.auth, "Basic " + urlx::Base64StdEncode("u:p"));
  ASSERT_EQ(n.docs.size(), 2u);
  EXPECT_NE(n.docs[0].find(R"("@timestamp":"2024-05-03T14:37:00Z","data":{},"host":")"), std::string::npos) << n.docs[0];
  EXPECT_TRUE(n.docs[0].ends_with(R"(","level":"INFO","message":"user read"})")) << n.docs[0];
}

TEST(Elasticsearch, ConstructionFailures) {
  Node n;
  n.CreateStatus(400);
  auto refused = NewElasticsearch(n.srv->BaseUrl(), "", "k", "", "", "logs", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "cannot create index");
  EXPECT_EQ(n.Auth(), "ApiKey k");
  auto unreachable = NewElasticsearch("http://127.0.0.1:1", "", "", "", "", "logs", std::nullopt);
  ASSERT_FALSE(unreachable);
}

using Clock = std::chrono::steady_clock;

TEST(Elasticsearch, IndexCheckEndsAtItsLimitWhenTheNodeNeverAnswers) {
  local_server::LoopbackListener silent(local_server::NeverAnswer);
  const auto start = Clock::now();
  auto built = NewElasticsearch("http://127.0.0.1:" + std::to_string(silent.Port()), "", "", "", "", "logs",
                                std::nullopt, {.request = Milliseconds(300)});
  const auto took = Clock::now() - start;
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().Message(), "elasticsearch index check timed out after 300ms");
  EXPECT_GE(took, std::chrono::milliseconds(290));
  EXPECT_LT(took, std::chrono::seconds(10));
}

// A node that answers the index check and then never answers a document:
// the closer waits its own limit for the entries taken, then drops them.
TEST(Elasticsearch, CloserEndsAtItsLimitWhenDocumentsGoUnanswered) {
  local_server::LoopbackListener node(
      local_server::AnswerOnly([](std::string_view head) -> std::optional<std::string> {
        if (head.starts_with("HEAD ")) return "";
        return std::nullopt;
      }));
  auto built = NewElasticsearch("http://127.0.0.1:" + std::to_string(node.Port()), "", "", "", "", "logs",
                                std::nullopt, {.request = Seconds(60), .close = Milliseconds(300)});
  ASSERT_TRUE(built) << built.error().Message();
  for (int i = 0; i < 3; ++i) built->first->Audit("2024-05-03T14:37:00Z entry");
  const auto start = Clock::now();
  auto closed = built->second();
  const auto took = Clock::now() - start;
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().Message(), "elasticsearch: 3 entries still being sent after 300ms were dropped");
  EXPECT_GE(took, std::chrono::milliseconds(290));
  EXPECT_LT(took, std::chrono::seconds(10));
}

// A node that takes the documents and never answers: the entries logged
// meanwhile wait in a queue of `maxQueued`; each one that finds it full
// pushes out the oldest waiting. The drops are told in one line on standard
// error, at the close here, never by the entry that finds the queue full.
TEST(Elasticsearch, EntriesWaitingForASilentNodeAreCapped) {
  std::atomic<int> posted{0};
  local_server::LoopbackListener node(
      local_server::AnswerOnly([&posted](std::string_view head) -> std::optional<std::string> {
        if (head.starts_with("HEAD ")) return "";
        if (head.starts_with("POST ")) ++posted;
        return std::nullopt;
      }));
  auto built = NewElasticsearch("http://127.0.0.1:" + std::to_string(node.Port()), "", "", "", "", "logs",
                                std::nullopt, {.request = Seconds(60), .close = Milliseconds(0), .maxQueued = 3});
  ASSERT_TRUE(built) << built.error().Message();
  built->first->Audit("held by the sender");
  for (int i = 0; i < 2000 && posted.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(posted.load(), 1);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) built->first->Audit("waiting");
  built->first->Audit("one more");
  built->first->Audit("and one more");
  const std::string whileFull = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  auto closed = built->second();
  const std::string atClose = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(whileFull, "");
  const std::string line =
      "elasticsearch: dropped 2 log entries: 3 entries were already waiting to be sent\n";
  EXPECT_EQ(atClose.size(), DiagnosticStamp().size() + line.size()) << atClose;
  EXPECT_TRUE(atClose.ends_with(line)) << atClose;
  ASSERT_FALSE(closed);
  // What is left: the document in flight and the three newest.
  EXPECT_EQ(closed.error().Message(), "elasticsearch: 4 entries still being sent after 0s were dropped");
}

// A node that holds the first document until the test lets it go: of the
// entries logged meanwhile the newest are kept and sent once it answers,
// the oldest dropped; a standard error that is a full pipe holds no entry
// back.
TEST(Elasticsearch, AFullQueueDropsItsOldestEntries) {
  Node n;
  n.HoldFirstDoc();
  auto built = NewElasticsearch(n.srv->BaseUrl(), "", "", "", "", "logs", std::nullopt,
                                {.close = Seconds(10), .maxQueued = 3, .report = Milliseconds(50)});
  ASSERT_TRUE(built) << built.error().Message();
  built->first->Audit("2024-05-03T14:37:00Z e0");
  for (int i = 0; i < 2000 && n.Docs() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(n.Docs(), 1u);
  sinks_testing::FullStandardError err;
  ASSERT_TRUE(err.Full());
  for (int i = 1; i <= 8; ++i) built->first->Audit(fmt::format("2024-05-03T14:37:00Z e{}", i));
  err.Drain();
  n.ReleaseFirstDoc();
  auto closed = built->second();
  const std::string written = err.Restore();
  EXPECT_TRUE(closed) << closed.error().Message();
  EXPECT_EQ(n.Messages(), (std::vector<std::string>{"e0", "e6", "e7", "e8"}));
  const std::string line =
      "elasticsearch: dropped 5 log entries: 3 entries were already waiting to be sent\n";
  EXPECT_EQ(written.size(), DiagnosticStamp().size() + line.size()) << written;
  EXPECT_TRUE(written.ends_with(line)) << written;
}

}  // namespace
}  // namespace morvelin::log
