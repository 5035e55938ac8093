#include "certificate/certificate_discovery/sources.h"

#include <cstdlib>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake/fake_server.h"

namespace morvelin::certificate::discovery {
namespace {

using ::testing::ElementsAre;

using StepT = Step<int>;

StepT Gives(std::string name, Answer<int> a) {
  return StepT{name, Duration{}, [a](const http_ex::CancelContext&) -> Result<Answer<int>> { return a; }};
}
StepT Fails(std::string name, Error e) {
  return StepT{name, Duration{}, [e](const http_ex::CancelContext&) -> Result<Answer<int>> { return Fail(e); }};
}
bool AcceptAll(const Error&) { return true; }

TEST(AskInOrder, Table) {
  auto ctx = http_ex::CancelContext::Background();
  Answer<int> empty1{.Value = 1, .Completeness = "complete", .Empty = true};
  Answer<int> empty2{.Value = 2, .Completeness = "complete", .Reason = "own", .Empty = true};
  Answer<int> full{.Value = 3, .Completeness = "complete"};
  Error rateLimited = NewSourceError(ErrSourceRateLimited(), "rate_limited", 429);
  Error down = NewSourceError(ErrSourceUnavailable(), "http_5xx", 503);

  auto twoEmpty = AskInOrder<int>(ctx, {Gives("a", empty1), Gives("b", empty2), Gives("c", full)}, AcceptAll);
  EXPECT_FALSE(twoEmpty.err);
  EXPECT_EQ(twoEmpty.answer.Value, 2);
  EXPECT_EQ(twoEmpty.answer.Source, "b");
  EXPECT_EQ(twoEmpty.answer.Reason, "own");

  auto partial = AskInOrder<int>(ctx, {Gives("a", empty1), Fails("b", down), Fails("c", down)}, AcceptAll);
  EXPECT_FALSE(partial.err);
  EXPECT_EQ(partial.answer.Value, 1);
  EXPECT_EQ(partial.answer.Source, "a");
  EXPECT_EQ(partial.answer.Completeness, "partial");
  EXPECT_EQ(partial.answer.Reason, "empty_answer");

  auto failing = AskInOrder<int>(ctx, {Fails("a", rateLimited), Fails("b", down), Fails("c", Error("plain"))}, AcceptAll);
  ASSERT_TRUE(failing.err);
  EXPECT_EQ(failing.answer.Completeness, "unavailable");
  EXPECT_EQ(failing.answer.Reason, "rate_limited");
  EXPECT_EQ(failing.answer.Source, "a");
  EXPECT_EQ(failing.err->Message(), "rate_limited status 429\nhttp_5xx status 503\nplain");
  EXPECT_TRUE(IsError(*failing.err, ErrSourceRateLimited()));
  EXPECT_TRUE(IsError(*failing.err, ErrSourceUnavailable()));

  auto plainFirst = AskInOrder<int>(ctx, {Fails("a", Error("plain"))}, AcceptAll);
  EXPECT_EQ(plainFirst.answer.Reason, "transport");

  int asked = 0;
  StepT counting{"c", Duration{}, [&](const http_ex::CancelContext&) -> Result<Answer<int>> {
                   ++asked;
                   return full;
                 }};
  auto rejected = AskInOrder<int>(ctx, {Fails("a", rateLimited), counting}, [](const Error& e) { return Retryable(e); });
  ASSERT_TRUE(rejected.err);
  EXPECT_EQ(rejected.err->Message(), "rate_limited status 429");
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(rejected.answer.Completeness, "");

  auto none = AskInOrder<int>(ctx, {}, AcceptAll);
  ASSERT_TRUE(none.err);
  EXPECT_EQ(none.err->Message(), "no discovery source to ask");
  EXPECT_EQ(none.answer.Completeness, "unavailable");
  EXPECT_EQ(none.answer.Reason, "transport");
  EXPECT_EQ(none.answer.Source, "");
}

TEST(AskInOrder, StepBudgetBoundsOnlyItsStep) {
  auto ctx = http_ex::CancelContext::Background();
  StepT slow{"slow", Milliseconds(50), [](const http_ex::CancelContext& c) -> Result<Answer<int>> {
               if (auto w = Wait(c, Seconds(10)); !w) return Fail(w.error());
               return Answer<int>{};
             }};
  StepT noBudget{"free", Duration{}, [](const http_ex::CancelContext& c) -> Result<Answer<int>> {
                   EXPECT_FALSE(c.Deadline().has_value());
                   return Answer<int>{.Value = 7};
                 }};
  auto got = AskInOrder<int>(ctx, {slow, noBudget}, AcceptAll);
  EXPECT_FALSE(got.err);
  EXPECT_EQ(got.answer.Value, 7);
}

TEST(SourceError, TextsAndIs) {
  Error cause("connection reset");
  struct Case {
    Error err;
    std::string text;
    const Error* kind;
  };
  std::vector<Case> cases = {
      {NewSourceError(ErrSourceRateLimited(), "rate_limited", 429), "rate_limited status 429", &ErrSourceRateLimited()},
      {NewSourceError(ErrSourceUnavailable(), "http_5xx", 503), "http_5xx status 503", &ErrSourceUnavailable()},
      {NewSourceError(ErrSourceUnavailable(), "transport", 0, cause), "transport: connection reset",
       &ErrSourceUnavailable()},
      {NewSourceError(ErrSourceUnavailable(), "http_4xx", 404, cause), "http_4xx status 404: connection reset",
       &ErrSourceUnavailable()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.err.Message(), c.text);
    EXPECT_TRUE(IsError(c.err, *c.kind)) << c.text;
    const Error& other = c.kind == &ErrSourceUnavailable() ? ErrSourceRateLimited() : ErrSourceUnavailable();
    EXPECT_FALSE(IsError(c.err, other)) << c.text;
  }
  EXPECT_TRUE(IsError(cases[2].err, cause));
  EXPECT_TRUE(IsError(Wrapf(cases[2].err, "lookup: {}"), cause));
  EXPECT_TRUE(IsError(Wrapf(cases[2].err, "lookup: {}"), ErrSourceUnavailable()));
  EXPECT_EQ(ErrSourceUnavailable().Message(), "discovery source unavailable");
  EXPECT_EQ(ErrSourceRateLimited().Message(), "discovery source rate limited");
}

TEST(Retryable, Table) {
  EXPECT_FALSE(Retryable(NewSourceError(ErrSourceRateLimited(), "rate_limited", 429)));
  EXPECT_FALSE(Retryable(Wrapf(NewSourceError(ErrSourceUnavailable(), "http_4xx", 404), "wrapped: {}")));
  for (const char* reason : {"timeout", "transport", "http_5xx", "empty_body", "invalid_response"}) {
    EXPECT_TRUE(Retryable(NewSourceError(ErrSourceUnavailable(), reason))) << reason;
  }
  EXPECT_TRUE(Retryable(Error("plain")));
}

TEST(Wait, EndsAtOnceWhenCancelled) {
  std::stop_source stop;
  auto ctx = http_ex::CancelContext::Background().WithStop(stop.get_token());
  EXPECT_TRUE(Wait(ctx, Duration{}).has_value());
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stop.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  auto waited = Wait(ctx, Seconds(30));
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error().Message(), "timeout: context canceled");
  EXPECT_TRUE(IsError(waited.error(), ErrSourceUnavailable()));
  EXPECT_TRUE(IsError(waited.error(), http_ex::ErrCanceled()));
  EXPECT_FALSE(Wait(ctx, Duration{}).has_value());  // already ended
}

TEST(Factory, OneInstanceTypesAndTheMockSwitch) {
  unsetenv("mock_domain_discovery");
  std::vector<std::shared_ptr<DiscoveryService>> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] { got[i] = NewDiscoveryService("mock").value(); });
  }
  for (auto& t : threads) t.join();
  for (const auto& s : got) EXPECT_EQ(s.get(), got[0].get());

  auto unknown = NewDiscoveryService("nope");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().Message(), "unkown discovery service nope");

  auto rest = NewDiscoveryService("");
  ASSERT_TRUE(rest.has_value());
  EXPECT_NE(dynamic_cast<LustrelRest*>(rest->get()), nullptr);
  EXPECT_EQ(rest->get(), NewDiscoveryService("lustrelRest")->get());

  setenv("mock_domain_discovery", "yes", 1);
  EXPECT_EQ(resolveType("lustrel"), "lustrel");
  setenv("mock_domain_discovery", "true", 1);
  EXPECT_EQ(resolveType("lustrel"), "mock");
  auto mocked = NewDiscoveryService("lustrel");
  ASSERT_TRUE(mocked.has_value());
  EXPECT_EQ(mocked->get(), got[0].get());
  auto list = (*mocked)->DiscoverSubDomainsCtx(http_ex::CancelContext::Background(), "anything");
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->SubDomains.size(), 7u);
  EXPECT_EQ(list->SubDomains[0], list->BaseDomain);
  unsetenv("mock_domain_discovery");
}

class RestTest : public ::testing::Test {
 protected:
  void SetUp() override { server_ = fake::FakeServer::Start(); }
  LustrelRest Source(int attempts = 3, Duration polite = Milliseconds(1)) {
    return LustrelRest(std::make_shared<http_ex::HttpClient>(), server_->BaseUrl() + "/json?&exclude=expired&deduplicate=Y",
                       polite, Milliseconds(1), attempts);
  }
  std::unique_ptr<fake::FakeServer> server_;
};

TEST_F(RestTest, QueryAndNames) {
  server_->Route("GET", "/json", fake::Reply::Json(200, R"([
    {"name_value": "a.example.test\nB.example.test", "id": 1, "issuer_ca_id": 7, "extra": true},
    {"name_value": "a.example.test\nc.example.test"}])"));
  auto got = Source().DiscoverSubDomainsCtx(http_ex::CancelContext::Background(), "ex ample.test");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_THAT(got->SubDomains, ElementsAre("a.example.test", "B.example.test", "c.example.test"));
  EXPECT_EQ(got->BaseDomain, "ex ample.test");
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].rawQuery, "Identity=ex+ample.test&deduplicate=Y&exclude=expired");
  // Pages are not the endpoint's: the same lookup.
  auto paged = Source().DiscoverSubDomainsWithPagination(http_ex::CancelContext::Background(), "ex ample.test",
                                                         {.PageSize = 1, .Cursor = "ab"});
  ASSERT_TRUE(paged.has_value());
  EXPECT_EQ(paged->SubDomains, got->SubDomains);
}

TEST_F(RestTest, StatusesAndBodies) {
  struct Case {
    std::vector<fake::Reply> replies;
    int attempts;  // requests expected
    std::string error;  // "" for success
  };
  auto reply = [](int status, std::string body) { return fake::Reply::Json(status, std::move(body)); };
  std::vector<Case> cases = {
      {{reply(429, "slow down")}, 1, "rate_limited status 429"},
      {{reply(503, ""), reply(503, ""), reply(503, "")}, 3, "http_5xx status 503"},
      {{reply(404, "no")}, 1, "http_4xx status 404"},
      {{reply(200, ""), reply(200, "[]")}, 2, ""},
      {{reply(200, "garbage"), reply(200, "garbage"), reply(200, "[{\"name_value\": 5}")}, 3,
       "invalid_response: failed to unmarshall result for query domain example.test: "},
  };
  for (const auto& c : cases) {
    server_->ClearRequests();
    for (const auto& r : c.replies) server_->Enqueue(r);
    auto got = Source().DiscoverSubDomainsCtx(http_ex::CancelContext::Background(), "example.test");
    EXPECT_EQ(server_->Requests().size(), static_cast<size_t>(c.attempts)) << c.error;
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_TRUE(got->SubDomains.empty());
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(got.error().Message().starts_with(c.error)) << got.error().Message();
    }
  }
}

TEST_F(RestTest, ContextEndingInThePoliteWaitSendsNothing) {
  auto ctx = http_ex::CancelContext::Background().WithTimeout(Milliseconds(20));
  auto got = Source(3, Seconds(30)).DiscoverSubDomainsCtx(ctx, "example.test");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(AsSourceError(got.error())->Reason, "timeout");
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(RestTest, UnreachableIsTransportOrTimeout) {
  auto source = LustrelRest(std::make_shared<http_ex::HttpClient>(), "http://127.0.0.1:1/json", Duration{}, Duration{}, 2);
  auto got = source.DiscoverSubDomainsCtx(http_ex::CancelContext::Background(), "example.test");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(AsSourceError(got.error())->Reason, "transport");
  auto unset = LustrelRest(std::make_shared<http_ex::HttpClient>(), "", Duration{}, Duration{}, 1);
  EXPECT_EQ(AsSourceError(unset.DiscoverSubDomainsCtx(http_ex::CancelContext::Background(), "x").error())->Reason,
            "transport");
}

}  // namespace
}  // namespace morvelin::certificate::discovery
