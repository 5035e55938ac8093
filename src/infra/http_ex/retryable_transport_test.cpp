/*
 * Runs the retrying transport and its client against a local fake HTTP server and checks how many
 * requests arrive, which reply comes back and which error ends a failed exchange. The first two
 * tests drive the bare transport, the last two the client that puts a deadline over it. Every test
 * case starts its own server, so its request count begins at zero.
 */
#include "infra/http_ex/retryable_transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "fake/fake_server.h"

namespace morvelin::http_ex {
namespace {

using fake::FakeServer;
using fake::RecordedRequest;
using fake::Reply;

// Pauses of 1, 2 and 4 ms instead of seconds.
RetryableTransport Fast() { return RetryableTransport(std::make_shared<HttpClient>(), Milliseconds(1)); }

TEST(RetryableTransport, ResendsFailuresUntilAnAnswerBelow400) {
  struct Case {
    std::vector<int> statuses;  // the server's answers, in turn
    int wantStatus;
    size_t wantSends;
  };
  // The boundary is 400 itself: a 404 is sent again just like a 503, while a 302 ends the
  // exchange.
  const std::vector<Case> cases = {
      {{503, 503, 200}, 200, 3},
      {{404, 404, 404, 404, 404}, 404, 4},  // four sends at most, the last reply returned
      {{201}, 201, 1},
      {{500, 302}, 302, 2},
  };
  for (const auto& c : cases) {
    auto srv = FakeServer::Start();
    std::atomic<size_t> n{0};
    srv->Route("POST", "/x", [&](const RecordedRequest&) {
      size_t i = n++;
      // For {503, 503, 200} the sends see i = 0, 1, 2. A surplus send would get the last status
      // again instead of reading past the list, and would then fail the count below. The index in
      // the body shows which reply was returned.
      return Reply::Json(c.statuses[std::min(i, c.statuses.size() - 1)], R"({"n":)" + std::to_string(i) + "}");
    });
    auto t = Fast();
    auto res = t.RoundTrip(CancelContext::Background(), {.method = "POST", .url = srv->BaseUrl() + "/x", .body = "payload"});
    ASSERT_TRUE(res) << res.error().Message();
    EXPECT_EQ(res->status, c.wantStatus);
    EXPECT_EQ(srv->RequestCount(), c.wantSends);
    // Every send carried the whole body; the reply is the last one's.
    for (const auto& r : srv->Requests()) EXPECT_EQ(r.body, "payload");
    EXPECT_EQ(res->body, R"({"n":)" + std::to_string(c.wantSends - 1) + "}");
  }
}

TEST(RetryableTransport, TransportFailuresEndWithTheLastError) {
  // The port comes from a server that has already gone out of scope, so nothing listens there and
  // the connect is refused.
  int deadPort;
  {
    auto dead = FakeServer::Start();
    deadPort = dead->Port();
  }
  auto t = Fast();
  auto res = t.RoundTrip(CancelContext::Background(), {.url = "http://127.0.0.1:" + std::to_string(deadPort) + "/x"});
  ASSERT_FALSE(res);
  EXPECT_NE(res.error().Message().find("connection refused"), std::string::npos) << res.error().Message();
}

TEST(RetryableTransport, OneDeadlineCoversEverySend) {
  // A server that holds its answer until the client leaves: the exchange
  // ends with the client's overall deadline, and no send follows it.
  auto srv = FakeServer::Start();
  // The 503 matters: it is a status that would be sent again, so a resend would show in the
  // request count.
  srv->Route("GET", "/slow", Reply{.status = 503, .body = "{}", .delay = std::chrono::minutes(5)});
  RetryableClient client(std::make_shared<HttpClient>(), Milliseconds(1000), Milliseconds(1));
  auto res = client.Do(CancelContext::Background(), {.url = srv->BaseUrl() + "/slow"});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "Get \"" + srv->BaseUrl() + "/slow\": context deadline exceeded");
  EXPECT_TRUE(res.error().Is(ErrDeadlineExceeded()));
  // The server may notice the closed connection late, so this polls for up to 1000 x 10 ms.
  for (int i = 0; i < 1000 && srv->AbandonedRequests() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(srv->AbandonedRequests(), 1u);
  EXPECT_EQ(srv->RequestCount(), 1u);
}

TEST(RetryableTransport, DefaultClientSends) {
  auto srv = FakeServer::Start();
  srv->Route("GET", "/ok", Reply::Json(200, R"({"ok":true})"));
  auto client = NewDefaultRetryableClient();
  auto res = client->Do(CancelContext::Background(), {.url = srv->BaseUrl() + "/ok"});
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"ok":true})");
}

}  // namespace
}  // namespace morvelin::http_ex
