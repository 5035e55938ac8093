/*
 * Drives the Sumo Logic log target against a fake HTTP server and checks what arrives there. Each
 * delivery test builds a Source, takes a Config from its Tuning, opens the log with
 * NewSumologicLog, writes entries and calls the returned closer. Source keeps accepted bodies and
 * diagnostic lines behind one mutex, because tests poll them while delivery is still going on.
 * Tests that need a retry wait for its effect before closing, since the closer cuts a retry wait
 * short.
 */
#include "log_forwarding/sinks/sumo_logic.h"

#include <gtest/gtest.h>

#include <mutex>

#include "fake/fake_server.h"
#include "log_forwarding/sinks/sinks.h"
#include "infra/log/testing.h"

namespace morvelin::log {
namespace {

using namespace std::chrono_literals;

// A Sumo HTTP source that accepts only gzip JSON posts and answers the
// statuses queued (200 once they run out). The server library inflates a
// gzip body before the handler sees it and refuses one that is not gzip.
struct Source {
  std::unique_ptr<fake::FakeServer> srv = fake::FakeServer::Start();
  std::mutex mu;
  std::vector<std::string> bodies;
  std::vector<int> statuses;
  std::string failBody = "failed";
  std::string diag;
  Source() {
    // The handler runs while the test thread polls the same fields, so it takes mu first. A header
    // mismatch answers 400 before a queued status is used up or a body recorded.
    srv->Route("POST", "/rrguxzhn/i7/yyhs/LQNOHE-Kj8Be8Fz1X", [this](const fake::RecordedRequest& r) {
      std::lock_guard lk(mu);
      if (r.Header("Content-Encoding") != "gzip" || r.Header("Content-Type") != "application/json" ||
          r.Header("Accept") != "application/json") {
        return fake::Reply::Json(400, "bad headers");
      }
      int status = 200;
      // Each request uses up one status from the front: {500, 503} answers 500, then 503, then 200
      // from there on.
      if (!statuses.empty()) {
        status = statuses.front();
        statuses.erase(statuses.begin());
      }
      if (status == 200) bodies.push_back(r.body);
      return fake::Reply::Json(status, status == 200 ? "" : failBody);
    });
  }
  std::string Url() const { return srv->BaseUrl() + "/rrguxzhn/i7/yyhs/LQNOHE-Kj8Be8Fz1X"; }
  // The callbacks capture this Source, so it has to outlive the logger built from the Config; the
  // tests declare it first for that reason. The fixed wait ignores the attempt number.
  sumo_logic::Config Tuning(std::chrono::milliseconds wait) {
    sumo_logic::Config c;
    c.RetryAfter = [wait](int) { return wait; };
    c.Diagnostics = [this](std::string_view line) {
      std::lock_guard lk(mu);
      diag += line;
    };
    return c;
  }
  std::vector<std::string> Bodies() {
    std::lock_guard lk(mu);
    return bodies;
  }
  std::string Diag() {
    std::lock_guard lk(mu);
    return diag;
  }
};

TEST(SumoLogic, BodiesAreGzipJsonInTheStandardOrObjectForm) {
  Source src;
  auto tuning = src.Tuning(1ms);
  auto built = NewSumologicLog(src.Url(), "a,b", "gw-1", &tuning);
  ASSERT_TRUE(built) << built.error().Message();
  auto& [logger, closer] = *built;
  // The leading time is cut off the message and becomes fields.timestamp: 1714747020 seconds since
  // 1970, times 1000000000.
  logger->Audit(R"(2024-05-03T14:37:00Z user read <x>)");
  // An object is merged instead of wrapped: k stays, the caller's level "mine" gives way to INFO,
  // and the keys come out sorted. The array on the next line is not an object, so it is sent as
  // message text.
  logger->Audit(R"(2024-05-03T14:37:00Z {"level":"mine","k":1})");
  logger->Audit(R"(2024-05-03T14:37:00Z [1,2])");
  logger->Debugf("not forwarded");
  ASSERT_TRUE(closer());
  auto bodies = src.Bodies();
  // Posts may run at the same time, so their order of arrival is not fixed; both lists are sorted
  // before comparing.
  std::sort(bodies.begin(), bodies.end());
  const std::string fields = R"("fields":{"timestamp":1714747020000000000})";
  std::vector<std::string> want{
                        R"({"host":"gw-1","tags":["a","b"],"level":"INFO",)" + fields + R"(,"message":"[1,2]"})",
                        R"({"host":"gw-1","tags":["a","b"],"level":"INFO",)" + fields +
                            R"(,"message":"user read \u003cx\u003e"})",
                        "{" + fields + R"(,"host":"gw-1","k":1,"level":"INFO","tags":["a","b"]})",
                    };
  std::sort(want.begin(), want.end());
  EXPECT_EQ(bodies, want);
}

TEST(SumoLogic, EmptyTagsAreLeftOut) {
  Source src;
  auto tuning = src.Tuning(1ms);
  auto built = NewSumologicLog(src.Url(), "", "", &tuning);
  ASSERT_TRUE(built);
  built->first->Audit("2024-05-03T14:37:00Z x");
  ASSERT_TRUE(built->second());
  EXPECT_EQ(src.Bodies(),
            std::vector<std::string>{R"({"level":"INFO","fields":{"timestamp":1714747020000000000},"message":"x"})"});
}

TEST(SumoLogic, RetriesWithGrowingWaits) {
  Source src;
  src.statuses = {500, 503};
  auto tuning = src.Tuning(0ms);
  tuning.RetryAfter = nullptr;  // the default: 100 ms, then 200 ms
  auto built = NewSumologicLog(src.Url(), "", "", &tuning);
  ASSERT_TRUE(built);
  auto start = std::chrono::steady_clock::now();
  built->first->Info("once");
  // Delivery is awaited before closing, for about 2000 x 10 ms = 20 s at most, because closing
  // during a retry wait would drop the entry.
  for (int i = 0; i < 2000 && src.Bodies().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  ASSERT_TRUE(built->second());
  EXPECT_EQ(src.Bodies().size(), 1u);
  EXPECT_EQ(src.srv->RequestCount(), 3u);
  EXPECT_EQ(sumo_logic::DefaultRetryAfter(0), 100ms);
  // The wait is 100 ms doubled per attempt: 100 x 2^6 = 6400, while 100 x 2^7 = 12800 is over the
  // cap and becomes 10000.
  EXPECT_EQ(sumo_logic::DefaultRetryAfter(6), 6400ms);
  EXPECT_EQ(sumo_logic::DefaultRetryAfter(7), 10000ms);
  EXPECT_EQ(sumo_logic::DefaultRetryAfter(9), 10000ms);
}

TEST(SumoLogic, GivesUpAfterTenAttemptsWithTheEndpointMasked) {
  Source src;
  // Exactly ten failures are queued: an eleventh attempt would get 200 and leave a body, which the
  // checks below rule out.
  src.statuses = std::vector<int>(10, 500);
  src.failBody = "no route to " + src.Url();
  auto tuning = src.Tuning(1ms);
  auto built = NewSumologicLog(src.Url(), "", "", &tuning);
  ASSERT_TRUE(built);
  built->first->Info("lost");
  for (int i = 0; i < 2000 && src.Diag().find("attempts") == std::string::npos; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(built->second());
  EXPECT_EQ(src.srv->RequestCount(), 10u);
  EXPECT_TRUE(src.Bodies().empty());
  auto diag = src.Diag();
  EXPECT_NE(diag.find(R"(level=error msg="sending request failed - no route to ****")"), std::string::npos) << diag;
  EXPECT_EQ(diag.find("SECRET-Tn8Jc3Wv6K"), std::string::npos) << diag;
  EXPECT_NE(diag.find(R"(level=error msg="message dropped because it failed to be sent after 10 attempts")"),
            std::string::npos)
      << diag;
}

TEST(SumoLogic, FlushDuringARetryWaitDropsAtOnceAndLaterWritesFail) {
  Source src;
  src.statuses = {500};
  auto tuning = src.Tuning(10s);
  auto built = NewSumologicLog(src.Url(), "", "", &tuning);
  ASSERT_TRUE(built);
  built->first->Info("waiting");
  for (int i = 0; i < 2000 && src.srv->RequestCount() == 0; ++i) std::this_thread::sleep_for(10ms);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(built->second());
  // The bound is half the 10 s retry wait, so a closer that sat the wait out would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_NE(src.Diag().find("message dropped because it failed to be sent and the client was closed"),
            std::string::npos);

  auto rec = std::make_shared<testing::RecordingLogger>();
  // A write after closing reports its failure through the process-wide logger, so a recorder takes
  // that place for two calls. The saved logger goes back before the checks, as an ASSERT may leave
  // the test early.
  auto saved = GetLogger();
  SetLogger(rec);
  built->first->Info("after close");
  auto again = built->second();
  SetLogger(saved);
  EXPECT_EQ(rec->Lines(), std::vector<std::string>{"ERROR: Failed to send log: the client was already closed"});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "the client was already closed");
}

TEST(SumoLogic, ZeroConcurrentRequestsIsAConfigError) {
  sumo_logic::Config c;
  c.MaxConcurrentRequests = 0;
  auto h = sumo_logic::NewWithConfig(c);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().Message(),
            "NewWithConfig: negative or 0 max concurrent requests is not supported Config.MaxConcurrentRequests: 0");
  ASSERT_NE(As<sumo_logic::ConfigError>(h.error()), nullptr);
  EXPECT_EQ(As<sumo_logic::ConfigError>(h.error())->Field, "MaxConcurrentRequests");
}

}  // namespace
}  // namespace morvelin::log
