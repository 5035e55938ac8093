#include "gateway/kvt/kvt_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/json.h"
#include "core/testing/thread_count.h"
#include "fake/voduv/fake_voduv.h"
#include "gateway/runtime/config_login.h"
#include "gateway/runtime/services.h"
#include "infra/log/testing.h"
#include "infra/morvelin_api/voduv/api.h"
#include "infra/utils/http_exception.h"

namespace morvelin::kvt {
namespace {

TEST(DeriveKVTSessionID, SameIdsSameSession) {
  const struct {
    std::string mcp, agent, id;
  } cases[] = {
      // SHA-256 of "mcp-1|agent-a" and of "|".
      {"mcp-1", "agent-a", "AAS-fe31ca903b37e128f4482e98"},
      {"", "", "AAS-cbe5cfdf7c2118a9c3d78ef1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeriveKVTSessionID(c.mcp, c.agent), c.id);
    EXPECT_EQ(DeriveKVTSessionID(c.mcp, c.agent).size(), 28u);
  }
  EXPECT_NE(DeriveKVTSessionID("mcp-1", "agent-b"), DeriveKVTSessionID("mcp-1", "agent-a"));
}

TEST(BuildKVTSession, StartsBlockedWithTheCallersRequest) {
  gateway::SetAdminAccountId("acc-9");
  SetKVTClusterNumericID(77);
  TargetQueryRequest body{.SecretName = "/db/pg", .Payload = std::string(70000, 'p'), .McpId = "m1",
                          .AgentId = "a1", .OriginalUser = "ann", .OriginalPrompt = std::string(65537, 'q')};
  auto s = buildKVTSession(gateway::requests::Request{}, nullptr, body);
  EXPECT_EQ(s.Status, "blocked");
  EXPECT_EQ(s.TargetType, "unresolved");
  EXPECT_EQ(s.SessionID, DeriveKVTSessionID("m1", "a1"));
  EXPECT_EQ(s.AccessID, "unknown");
  EXPECT_EQ(s.UniqueIdentifier, "unknown");
  EXPECT_EQ(s.AccountID, "acc-9");
  EXPECT_EQ(s.GWClusterID, 77);
  EXPECT_EQ(std::string(s.AccessType), "");
  EXPECT_EQ(s.Payload, std::string(65536, 'p'));
  EXPECT_EQ(s.OriginalPrompt, std::string(65536, 'q'));
  EXPECT_EQ(s.AgentID, "a1");
  EXPECT_EQ(s.McpID, "m1");
  EXPECT_EQ(s.OriginalUser, "ann");
  EXPECT_FALSE(s.CreatedAt.IsZero());
  SetKVTClusterNumericID(0);
  gateway::SetAdminAccountId("");
}

// Runs the pipeline stand-in `run` and returns what was saved.
struct Outcome {
  std::vector<types::KVTSession> saved;
  Result<std::optional<TargetQueryResponse>> result = std::optional<TargetQueryResponse>();
};
Outcome runWith(const TargetQueryRun& run) {
  Outcome o;
  auto session = std::make_shared<types::KVTSession>();
  session->SecretName = "/s";
  session->Status = types::KVTSessionStatus("blocked");
  o.result = runAndSaveKVTSession(session, [&o](const types::KVTSession& s) { o.saved.push_back(s); }, run);
  return o;
}

TEST(RunAndSaveKVTSession, SavesOnceOnEveryWayOut) {
  auto ok = runWith([]() -> Result<std::optional<TargetQueryResponse>> {
    return std::optional<TargetQueryResponse>(TargetQueryResponse{.TargetType = "postgres"});
  });
  ASSERT_EQ(ok.saved.size(), 1u);
  ASSERT_TRUE(ok.result);
  EXPECT_EQ((*ok.result)->TargetType, "postgres");
  EXPECT_EQ(ok.saved[0].Status, "blocked") << "the status as the steps left it";

  auto failed = runWith([]() -> Result<std::optional<TargetQueryResponse>> { return Fail("secret not found: /s"); });
  ASSERT_EQ(failed.saved.size(), 1u);
  EXPECT_EQ(failed.result.error().Message(), "secret not found: /s");

  const struct {
    int code;
    std::string status;
  } httpCases[] = {{403, "blocked"}, {401, "blocked"}, {500, "failed"}, {404, "failed"}};
  for (const auto& c : httpCases) {
    auto http = runWith([&c]() -> Result<std::optional<TargetQueryResponse>> {
      return Fail(utils::NewHttpException(c.code, "Forbidden", "no access to /s"));
    });
    ASSERT_EQ(http.saved.size(), 1u);
    EXPECT_EQ(http.saved[0].Status, c.status) << c.code;
    EXPECT_EQ(http.saved[0].ErrorMessage, "no access to /s");
    ASSERT_FALSE(http.result);
    const auto* e = utils::AsHttpException(http.result.error());
    ASSERT_NE(e, nullptr) << "the HTTP exception still reaches the HTTP layer";
    EXPECT_EQ(e->Code, c.code);
  }

  log::testing::ScopedRecordingLogger recording;
  const auto& logs = recording.logger;
  auto thrown = runWith([]() -> Result<std::optional<TargetQueryResponse>> {
    throw std::runtime_error("vector index out of range");
  });
  ASSERT_EQ(thrown.saved.size(), 1u);
  EXPECT_EQ(thrown.saved[0].Status, "failed");
  EXPECT_EQ(thrown.saved[0].ErrorMessage, "internal error: vector index out of range");
  ASSERT_FALSE(thrown.result);
  EXPECT_EQ(thrown.result.error().Message(), "internal error");
  EXPECT_TRUE(logs->Has("WARN: Kovantis: target query on /s panicked: vector index out of range"));
}

class SavedSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    voduv_ = fake::FakeVoduv::Start();
    gateway::UpdateVoduvApi(voduv::NewAPI(voduv_->BaseUrl()));
    gateway::SetVoduvLoginFunction([] {
      return gateway::loginResult{"voduv-creds", gateway::ClusterIdentity{"acc-1", "p-gw", "cluster-a"},
                                  std::chrono::duration_cast<std::chrono::seconds>(
                                      (std::chrono::system_clock::now() + std::chrono::hours(1)).time_since_epoch())
                                      .count()};
    });
    log::SetLogger(logs_);
  }
  void TearDown() override {
    waitForKVTSessionSavesForTests();
    // The next test's saves start on a pool of their own, whatever this one
    // did to its pool (a stop ends it).
    (void)ShutdownKVTSessionSaves(Seconds(10));
    restartKVTSessionSavesForTests();
    gateway::ResetConfigLoginForTesting();
    gateway::ResetServicesForTesting();
  }
  std::vector<fake::RecordedRequest> saves() {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : voduv_->Server().Requests())
      if (r.path == "/kvt-session") out.push_back(r);
    return out;
  }
  std::unique_ptr<fake::FakeVoduv> voduv_;
  log::testing::KeptProcessLogger kept_;
  std::shared_ptr<log::testing::RecordingLogger> logs_ = std::make_shared<log::testing::RecordingLogger>();
};

TEST_F(SavedSessions, TheSavedRecordIsACopyTakenAtOnce) {
  types::KVTSession s;
  s.SessionID = "AAS-1";
  s.Status = types::KVTSessionStatus("approved");
  s.SecretName = "/db/pg";
  saveKVTSessionAsync(s);
  s.Status = types::KVTSessionStatus("failed");
  waitForKVTSessionSavesForTests();
  auto reqs = saves();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  types::SaveKVTSessionInput body;
  ASSERT_TRUE(json::Unmarshal(reqs[0].body, body)) << reqs[0].body;
  EXPECT_EQ(body.Session.SessionID, "AAS-1");
  EXPECT_EQ(body.Session.Status, "approved");
  EXPECT_EQ(body.Session.SecretName, "/db/pg");
  EXPECT_NE(reqs[0].body.find(R"("session":{"session_id":"AAS-1")"), std::string::npos) << reqs[0].body;
}

TEST_F(SavedSessions, AFailedSaveIsLoggedAndLost) {
  voduv_->Server().Enqueue(fake::Reply::Json(500, R"({"error":"Internal","message":"db down"})"));
  types::KVTSession s;
  s.SessionID = "AAS-2";
  saveKVTSessionAsync(s);
  waitForKVTSessionSavesForTests();
  EXPECT_TRUE(logs_->Has("WARN: Kovantis: KVT session audit record lost, failed to save session AAS-2: "))
      << (logs_->Lines().empty() ? "" : logs_->Lines().back());
  EXPECT_EQ(saves().size(), 1u) << "no retry";
}

// A configuration service that does not answer while the saves are sent:
// the saves wait on their pool, which holds no more threads than its own,
// and the saves beyond its queue are lost with a warning at once.
TEST_F(SavedSessions, SavesToAServiceThatDoesNotAnswerHoldNoMoreThanThePoolsThreads) {
  // One answered save first: what the first exchange loads is not counted.
  saveKVTSessionAsync(types::KVTSession{});
  waitForKVTSessionSavesForTests();
  logs_->Clear();
  fake::Reply held = fake::Reply::Json(201, "{}");
  held.delay = std::chrono::seconds(3);  // long after the saves have been counted
  voduv_->Server().Route("POST", "/kvt-session", held);
  const size_t before = test_env::ThreadCount();
  const size_t sent = kKVTSessionSaveThreads + kKVTSessionSavesQueued + 10;
  for (size_t i = 0; i < sent; ++i) {
    types::KVTSession s;
    s.SessionID = "AAS-" + std::to_string(i);
    saveKVTSessionAsync(s);
  }
  EXPECT_LE(test_env::ThreadCount(), before + kKVTSessionSaveThreads);
  const auto lines = logs_->Lines();
  for (const auto& l : lines) {
    EXPECT_TRUE(l.starts_with("WARN: Kovantis: KVT session audit record lost, failed to save session AAS-") &&
                l.ends_with(": too many saves in flight"))
        << l;
  }
  // At least the ten beyond the pool and its queue; a few more when the
  // workers had not yet taken theirs off the queue.
  EXPECT_GE(lines.size(), 10u);
  EXPECT_LE(lines.size(), 10u + kKVTSessionSaveThreads);
  voduv_->Server().Route("POST", "/kvt-session", fake::Reply::Json(201, "{}"));
  waitForKVTSessionSavesForTests();
  // Every save the pool took reached the service.
  EXPECT_EQ(saves().size(), 1 + sent - lines.size());
}

// The gateway stops while saves wait on a service that holds its answers:
// the running saves are asked to stop, and each save still queued is
// dropped with a line that names its session.
TEST_F(SavedSessions, AStopDropsTheQueuedSavesWithALineEach) {
  saveKVTSessionAsync(types::KVTSession{});  // what the first exchange loads is not counted
  waitForKVTSessionSavesForTests();
  fake::Reply held = fake::Reply::Json(201, "{}");
  held.delay = std::chrono::seconds(20);
  voduv_->Server().Route("POST", "/kvt-session", held);
  const size_t answered = saves().size();
  for (size_t i = 0; i < kKVTSessionSaveThreads + 2; ++i) {
    types::KVTSession s;
    s.SessionID = "AAS-" + std::to_string(i);
    saveKVTSessionAsync(s);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (saves().size() < answered + kKVTSessionSaveThreads && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(saves().size(), answered + kKVTSessionSaveThreads);
  logs_->Clear();
  EXPECT_TRUE(ShutdownKVTSessionSaves(Seconds(10)).empty());  // the running ones ended with their stop
  for (size_t i = kKVTSessionSaveThreads; i < kKVTSessionSaveThreads + 2; ++i) {
    EXPECT_TRUE(logs_->Has("WARN: Kovantis: KVT session audit record lost, failed to save session AAS-" +
                           std::to_string(i) + ": the gateway stopped first"))
        << i;
  }
  size_t dropped = 0;
  for (const auto& l : logs_->Lines()) dropped += l.ends_with(": the gateway stopped first");
  EXPECT_EQ(dropped, 2u);
  EXPECT_EQ(saves().size(), answered + kKVTSessionSaveThreads);
}

}  // namespace
}  // namespace morvelin::kvt
