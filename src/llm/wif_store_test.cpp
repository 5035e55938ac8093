/*
 * Tests a token store that trades an identity token for an access token, and the transport that
 * puts the access token on outgoing requests. Fake servers answer the exchanges and the model
 * calls, a fake source supplies the identity token, and a manual clock is advanced to reach
 * expiry, pauses and idle periods without sleeping. Exchanges are counted from 1 and the default
 * replies are "at-1", "at-2" and so on, so a token's text tells which exchange made it.
 */
#include "llm/wif_store.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <latch>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>

#include "core/testing/scratch_dir.h"
#include "llm/testing/fake_providers.h"
#include "llm/testing/fake_wif.h"

namespace morvelin::llm {
namespace {

using namespace std::chrono_literals;
using fake::Reply;
using testing::CountingSource;
using testing::FakeTokenEndpoint;
using testing::ManualClock;
using testing::MintJWT;
using testing::TokenReply;

// Gives empty text on success, so comparing the result with an expected message also fails when
// the call succeeds unexpectedly.
std::string messageOf(const auto& r) { return r ? std::string() : r.error().Message(); }
const auto bg = http_ex::CancelContext::Background();

AnthropicWIFParams params(std::string workspace = "") {
  return {"0f8fad5b-d9cb-469f-a165-70867728950e", "svac_01gw", "fdrl_01rule", std::move(workspace), "file", ""};
}

class WIFStore : public ::testing::Test {
 protected:
  void SetUp() override {
    fp_ = testing::FakeProviders::Start();
    ASSERT_NE(fp_, nullptr) << "the fake provider server did not start";
    ep_ = std::make_unique<FakeTokenEndpoint>(*fp_->srv);
    source_ = std::make_shared<CountingSource>();
    // Stores and claims on identity tokens outlive a single test, so what earlier tests left must
    // go before the first store is made.
    ResetAnthropicWIFRegistriesForTesting();
  }
  void TearDown() override {
    // A mint still running in the background reads the clock through a lambda that captures this
    // fixture, so it must finish before the members are destroyed.
    for (auto& s : made_) s->awaitIdle();
    SetAnthropicWIFClockForTesting(nullptr);
    SetAnthropicWIFSourceForTesting(nullptr);
    ResetAnthropicWIFRegistriesForTesting();
  }
  // Builds a store directly, past the registry, so two calls with equal parameters give two
  // separate stores.
  std::shared_ptr<AnthropicWIFTokenStore> store(const AnthropicWIFParams& p = params(),
                                                std::shared_ptr<const identityTokenSource> src = nullptr) {
    auto s = std::make_shared<AnthropicWIFTokenStore>(
        p, anthropicWIFStoreKey(p), src ? src : source_,
        std::make_shared<http_ex::HttpClient>(anthropicWIFExchangeClientOptions()), [this] { return clock_(); });
    made_.push_back(s);
    return s;
  }
  std::unique_ptr<testing::FakeProviders> fp_;
  std::unique_ptr<FakeTokenEndpoint> ep_;
  std::shared_ptr<CountingSource> source_;
  ManualClock clock_;
  std::vector<std::shared_ptr<AnthropicWIFTokenStore>> made_;
};

TEST_F(WIFStore, ConcurrentCallersShareOneMint) {
  std::binary_semaphore release(0);
  std::latch entered(1);
  {
    std::lock_guard l(source_->mu);
    source_->gate = [&] {
      entered.count_down();
      release.acquire();
    };
  }
  auto s = store();
  auto first = std::async(std::launch::async, [&] { return s->Token(bg); });
  entered.wait();  // the mint is in flight
  auto second = std::async(std::launch::async, [&] { return s->Token(bg); });
  // The second caller may join the waiting mint or arrive after it has finished; the counts below
  // hold in both orders, since a finished mint leaves its token cached.
  release.release();
  auto a = first.get(), b = second.get();
  ASSERT_TRUE(a) << a.error().Message();
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_EQ(*a, "at-1");
  EXPECT_EQ(*b, "at-1");
  EXPECT_EQ(source_->calls.load(), 1);
  EXPECT_EQ(ep_->exchanges.load(), 1);
  EXPECT_EQ(s->cachedScope(), "user:inference");
}

TEST_F(WIFStore, ACallerThatGivesUpLeavesTheMintToTheNext) {
  std::binary_semaphore release(0);
  {
    std::lock_guard l(source_->mu);
    source_->gate = [&] { release.acquire(); };
  }
  auto s = store();
  std::stop_source stop;
  // The stop is requested before the call, so Token has to return while the gate is still shut.
  stop.request_stop();
  auto t = s->Token(bg.WithStop(stop.get_token()));
  EXPECT_EQ(messageOf(t), "context canceled");
  // The permit must come before awaitIdle, which would otherwise wait for a mint stuck in the
  // gate. If the gate is not reached yet, the semaphore keeps the permit.
  release.release();
  s->awaitIdle();
  EXPECT_EQ(s->Token(bg).value(), "at-1");
  EXPECT_EQ(ep_->exchanges.load(), 1);
}

TEST_F(WIFStore, AFailureIsReplayedForTenSeconds) {
  // The first exchange fails at 0 s. The failure is replayed at 9 s without a new exchange and has
  // lapsed at 11 s, when exchange 2 yields at-2.
  ep_->Answer([](int n) { return n == 1 ? Reply::Json(500, "") : TokenReply("at-" + std::to_string(n), 3600); });
  auto s = store();
  EXPECT_EQ(messageOf(s->Token(bg)), "anthropic wif token exchange: http 500");
  clock_.Advance(9s);
  EXPECT_EQ(messageOf(s->Token(bg)), "anthropic wif token exchange: http 500");
  EXPECT_EQ(ep_->exchanges.load(), 1);
  clock_.Advance(2s);
  EXPECT_EQ(s->Token(bg).value(), "at-2");

  source_->fail = "token file gone";
  // A second store is needed here: the first holds at-2 for an hour and would not ask the source.
  auto s2 = store(params("wrkspc_2"));
  auto e = s2->Token(bg);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(), "anthropic wif identity token: token file gone");
  EXPECT_TRUE(Is(e.error(), ErrAnthropicWIFIdentityToken()));
}

TEST_F(WIFStore, RefreshAheadInTheWindowAndWaitNearExpiry) {
  // Tokens live 300 s. At 200 s the first has 100 s left, so it is returned while exchange 2 runs
  // behind it. The second then expires at 500 s, and at 480 s its remaining 20 s are too few to
  // serve.
  ep_->Answer([](int n) { return TokenReply("at-" + std::to_string(n), 300); });
  auto s = store();
  EXPECT_EQ(s->Token(bg).value(), "at-1");
  clock_.Advance(200s);  // 100 s left: served, refreshed in the background
  EXPECT_EQ(s->Token(bg).value(), "at-1");
  s->awaitIdle();
  EXPECT_EQ(ep_->exchanges.load(), 2);
  EXPECT_EQ(s->Token(bg).value(), "at-2");  // fresh again: no mint
  EXPECT_EQ(ep_->exchanges.load(), 2);
  clock_.Advance(280s);  // 20 s left on at-2: the caller waits for at-3
  EXPECT_EQ(s->Token(bg).value(), "at-3");
  EXPECT_EQ(ep_->exchanges.load(), 3);
}

TEST_F(WIFStore, AnUnrotatedJTITokenIsNotSpentAgain) {
  // The source keeps returning this same token, so later mints meet a jti that the store has
  // already exchanged. The clock runs as follows: mint at 0 s, refresh attempt at 200 s, pause at
  // 205 s, blocking attempt at 285 s, expiry at 300 s.
  source_->Set(MintJWT(R"("sub":"gw","jti":"j-1")"));
  ep_->Answer([](int n) {
    return n == 1 ? TokenReply("at-1", 300) : Reply::Json(401, R"({"error":{"type":"authentication_error"}})");
  });
  auto s = store();
  EXPECT_EQ(s->Token(bg).value(), "at-1");
  clock_.Advance(200s);  // refresh window: the identity token is fetched, not exchanged
  EXPECT_EQ(s->Token(bg).value(), "at-1");
  s->awaitIdle();
  EXPECT_EQ(source_->calls.load(), 2);
  EXPECT_EQ(ep_->exchanges.load(), 1);
  clock_.Advance(5s);  // within the pause no refresh ahead starts
  EXPECT_EQ(s->Token(bg).value(), "at-1");
  s->awaitIdle();
  EXPECT_EQ(source_->calls.load(), 2);

  // Naming at-1 asks for a different token, so at-1 is not returned although it has 95 s left. The
  // unrotated identity token is refused locally, and the exchange count stays at 1.
  auto f = s->ForceRefresh(bg, "at-1");
  ASSERT_FALSE(f);
  EXPECT_TRUE(Is(f.error(), ErrAnthropicWIFJTIReused()));
  EXPECT_EQ(ep_->exchanges.load(), 1);

  clock_.Advance(80s);  // 15 s left: one blocking exchange, refused as a replay
  auto t = s->Token(bg);
  ASSERT_FALSE(t);
  // The 401 reads as reuse because this store knows that it spent the token before; a first denial
  // gives ErrAnthropicWIFExchangeDenied instead.
  EXPECT_TRUE(Is(t.error(), ErrAnthropicWIFJTIReused()));
  EXPECT_EQ(ep_->exchanges.load(), 2);
}

TEST_F(WIFStore, ForceRefreshReturnsANewerTokenAtOnce) {
  auto s = store();
  EXPECT_EQ(s->Token(bg).value(), "at-1");
  // The second argument is the token the caller wants replaced. As at-old is not the cached one, a
  // newer token is already there and is returned without an exchange.
  EXPECT_EQ(s->ForceRefresh(bg, "at-old").value(), "at-1");
  EXPECT_EQ(ep_->exchanges.load(), 1);
  // Without a jti the identity token is exchanged whenever a mint runs.
  EXPECT_EQ(s->ForceRefresh(bg, "at-1").value(), "at-2");
  EXPECT_EQ(ep_->exchanges.load(), 2);
}

TEST_F(WIFStore, FirstDenialOfAJTITokenCarriesTheReplayHint) {
  source_->Set(MintJWT(R"("jti":"j-9")"));
  ep_->Answer([](int) { return Reply::Json(401, ""); });
  // This token has not been exchanged here before, so a replay cannot be told from another denial,
  // and the message adds the possible cause as a hint.
  auto t = store()->Token(bg);
  ASSERT_FALSE(t);
  EXPECT_TRUE(Is(t.error(), ErrAnthropicWIFExchangeDenied()));
  EXPECT_TRUE(t.error().Message().ends_with(
      "; if this Gateway restarted recently, or another Gateway process reads the same identity token file, "
      "Anthropic refuses the already-exchanged token as a replay (jti_reused) until it rotates"));
}

TEST_F(WIFStore, TwoStoresCannotSpendOneJTIToken) {
  source_->Set(MintJWT(R"("jti":"shared")"));
  auto a = store(params("wrkspc_a"));
  auto b = store(params("wrkspc_b"));
  // The first store's exchange claims the jti across stores. The other store is refused before it
  // contacts the endpoint, so the exchange count stays at 1.
  EXPECT_EQ(a->Token(bg).value(), "at-1");
  auto t = b->Token(bg);
  ASSERT_FALSE(t);
  EXPECT_TRUE(Is(t.error(), ErrAnthropicWIFAssertionClaimed()));
  EXPECT_EQ(ep_->exchanges.load(), 1);

  // Tokens without jti (or not JWTs) are never claimed.
  source_->Set(MintJWT(R"("sub":"no-jti")"));
  // Failures are replayed for ten seconds, so 11 s must pass before b looks at the new identity
  // token.
  clock_.Advance(11s);
  EXPECT_EQ(b->Token(bg).value(), "at-2");
  EXPECT_FALSE(assertionHasJTI("not-a-jwt"));
  EXPECT_FALSE(assertionHasJTI(MintJWT(R"("jti":"")")));
  EXPECT_FALSE(assertionHasJTI(MintJWT(R"("jti":5)")));
  EXPECT_TRUE(assertionHasJTI(MintJWT(R"("jti":"x")")));
}

TEST_F(WIFStore, RegistrySharesByKeyAndRefusesWhenFull) {
  SetAnthropicWIFClockForTesting([this] { return clock_(); });
  SetAnthropicWIFSourceForTesting(source_);
  auto a = AnthropicWIFTokenStoreFor(params()).value();
  EXPECT_EQ(AnthropicWIFTokenStoreFor(params()).value(), a);
  auto b = AnthropicWIFTokenStoreFor(params("wrkspc_1")).value();
  EXPECT_NE(a, b);
  EXPECT_NE(a->Key(), b->Key());
  EXPECT_EQ(a->Key().size(), 64u);

  auto bad = params();
  bad.IdentityTokenSource = "nfs";
  EXPECT_FALSE(AnthropicWIFTokenStoreFor(bad));

  // 1024 stores that hold tokens: nothing can be dropped. (Their exchanges
  // go to a plain-HTTP endpoint: a thousand TLS handshakes prove nothing.)
  auto plain = fake::FakeServer::Start();
  ASSERT_NE(plain, nullptr);
  FakeTokenEndpoint plainEndpoint(*plain);
  SetAnthropicWIFOverrides({.tokenURL = plain->BaseUrl() + "/v1/oauth/token"});
  // Empties the registry of the stores made above. The one without a workspace would otherwise
  // hold a place, and the last of the loop's 1024 stores would not fit.
  ResetAnthropicWIFRegistriesForTesting();
  std::shared_ptr<AnthropicWIFTokenStore> tokenless;
  for (size_t i = 0; i < kAnthropicWIFStoreCapacity; ++i) {
    auto s = AnthropicWIFTokenStoreFor(params("wrkspc_" + std::to_string(i))).value();
    if (i == 0) {
      // Holding a reference here does not protect store 0: the registry drops it later although
      // tokenless still points to it.
      tokenless = s;
      continue;
    }
    ASSERT_TRUE(s->Token(bg)) << i;
  }
  // The one store without a token was used just now: it stays too.
  auto full = AnthropicWIFTokenStoreFor(params("wrkspc_new"));
  ASSERT_FALSE(full);
  EXPECT_TRUE(Is(full.error(), ErrAnthropicWIFTokenCacheFull()));
  EXPECT_EQ(full.error().Message(), "anthropic wif token cache is full; retry later");

  clock_.Advance(3min);  // now it has been idle for 2 minutes: it is dropped
  auto fresh = AnthropicWIFTokenStoreFor(params("wrkspc_new"));
  ASSERT_TRUE(fresh) << fresh.error().Message();
  // The dropped store is gone: asking for its settings again meets a full
  // registry (the new store was used just now, the others hold tokens).
  auto again = AnthropicWIFTokenStoreFor(params("wrkspc_0"));
  ASSERT_FALSE(again);
  EXPECT_TRUE(Is(again.error(), ErrAnthropicWIFTokenCacheFull()));
  // 1024 stores less store 0 make 1023 exchanges. Creating a store, or being refused one,
  // exchanges nothing.
  EXPECT_EQ(plainEndpoint.exchanges.load(), 1023);
  SetAnthropicWIFOverrides({});
}

TEST_F(WIFStore, IdleStoresAreSweptAndTheirClaimsReleased) {
  SetAnthropicWIFClockForTesting([this] { return clock_(); });
  SetAnthropicWIFSourceForTesting(source_);
  source_->Set(MintJWT(R"("jti":"swept")"));
  auto a = AnthropicWIFTokenStoreFor(params("wrkspc_a")).value();
  EXPECT_EQ(a->Token(bg).value(), "at-1");
  clock_.Advance(61min);
  auto b = AnthropicWIFTokenStoreFor(params("wrkspc_b")).value();  // sweeps a and its claim
  // With the claim on the jti still held, this call would be refused as in
  // TwoStoresCannotSpendOneJTIToken.
  EXPECT_EQ(b->Token(bg).value(), "at-2");
  // Since a still points to the swept store, its address cannot be reused, and the comparison
  // proves that a new store was built.
  EXPECT_NE(AnthropicWIFTokenStoreFor(params("wrkspc_a")).value(), a);
}

// ---- transport -------------------------------------------------------------------------

class WIFTransport : public WIFStore {
 protected:
  void SetUp() override {
    WIFStore::SetUp();
    if (HasFatalFailure()) return;
    // Adds the fake server's address to the hosts the transport accepts; the https and user-info
    // rules still apply to it.
    SetAnthropicWIFOverrides({.extraHost = "127.0.0.1"});
    next_ = std::make_shared<http_ex::HttpClient>(http_ex::ClientOptions{.tls = LLMModelEndpoints().tls});
  }
  void TearDown() override {
    SetAnthropicWIFOverrides({});
    WIFStore::TearDown();
  }
  std::shared_ptr<http_ex::HttpClient> next_;
};

// Each URL breaks one rule and meets the other two: a foreign host over https, the admitted host
// over http, and the admitted host over https with user info.
TEST_F(WIFTransport, OnlyTheAPIHostOverHTTPS) {
  AnthropicWIFTransport t(store(), next_);
  struct Case {
    std::string url, want;
  } cases[] = {
      {"https://models.example.com/v1/models",
       "anthropic wif: host not allowed: anthropic_url host must be api.anthropic.com when use_gw_cloud_identity is true"},
      {"http://127.0.0.1:1/v1/models",
       "anthropic wif: host not allowed: anthropic_url must use https when use_gw_cloud_identity is true"},
      {"https://user:pw@127.0.0.1/v1/models", "anthropic wif: host not allowed: anthropic_url must not contain user info"},
  };
  for (const auto& c : cases) {
    auto r = t.Do(bg, {.url = c.url});
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().Message(), c.want);
    EXPECT_TRUE(Is(r.error(), ErrAnthropicWIFHostNotAllowed()));
  }
  // The URL is checked before a token is fetched, so a refused request costs no mint and nothing
  // reaches the server.
  EXPECT_EQ(source_->calls.load(), 0);
  EXPECT_EQ(fp_->srv->RequestCount(), 0u);
}

TEST_F(WIFTransport, BearerReplacesTheKey) {
  fp_->srv->Route("GET", "/v1/models", Reply::Json(200, R"({"data":[]})"));
  AnthropicWIFTransport t(store(), next_);
  http_ex::HttpRequest req{.url = fp_->srv->BaseUrl() + "/v1/models"};
  req.headers = {{"X-API-Key", "sk-should-not-travel"}, {"anthropic-version", "2023-06-01"}};
  auto r = t.Do(bg, req);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->status, 200);
  auto reqs = fp_->srv->Requests();
  ASSERT_EQ(reqs.back().path, "/v1/models");
  EXPECT_FALSE(reqs.back().HasHeader("X-API-Key"));
  EXPECT_EQ(reqs.back().Header("Authorization"), "Bearer at-1");
  EXPECT_EQ(reqs.back().Header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(req.headers.size(), 2u);  // the caller's request is unchanged
}

TEST_F(WIFTransport, A401IsRetriedOnceWithTheNewToken) {
  std::atomic<int> calls{0};
  // Only the token of exchange 2 is accepted, so the first attempt gets a 401, and success needs
  // both a refresh and a resend.
  fp_->srv->Route("GET", "/v1/models", [&](const fake::RecordedRequest& r) {
    ++calls;
    return r.Header("Authorization") == "Bearer at-2" ? Reply::Json(200, "{}")
                                                      : Reply::Json(401, R"({"error":{"message":"expired"}})");
  });
  AnthropicWIFTransport t(store(), next_);
  auto r = t.Do(bg, {.url = fp_->srv->BaseUrl() + "/v1/models"});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(ep_->exchanges.load(), 2);

  // A second 401 is the answer: there is no third attempt.
  fp_->srv->Route("GET", "/v1/models", [&](const fake::RecordedRequest&) {
    ++calls;
    return Reply::Json(401, R"({"error":{"message":"still no"}})");
  });
  r = t.Do(bg, {.url = fp_->srv->BaseUrl() + "/v1/models"});
  // The second 401 comes back as an ordinary reply, not as an error. The counter runs on from the
  // first half: 2 calls there and 2 here make 4.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(calls.load(), 4);
}

TEST_F(WIFTransport, ABodyThatCannotBeSentAgainGetsThe401Reply) {
  fp_->srv->Route("POST", "/v1/messages", Reply::Json(401, R"({"error":{"message":"token revoked"}})"));
  AnthropicWIFTransport t(store(), next_);
  const test_env::ScratchDir dir("mv-wif-body");
  const std::string path = dir.File("wif-body");
  { std::ofstream(path) << R"({"model":"m"})"; }
  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  http_ex::HttpRequest req{.method = "POST", .url = fp_->srv->BaseUrl() + "/v1/messages", .bodyFile = fd, .bodyFileSize = 13};
  auto r = t.Do(bg, req);
  ::close(fd);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(r->body, R"({"error":{"message":"token revoked"}})");
  auto sent = fp_->srv->Requests();
  // Filtered by path because the token exchanges are recorded on the same server.
  ASSERT_EQ(std::count_if(sent.begin(), sent.end(), [](const auto& q) { return q.path == "/v1/messages"; }), 1);
  EXPECT_EQ(std::find_if(sent.begin(), sent.end(), [](const auto& q) { return q.path == "/v1/messages"; })->body,
            R"({"model":"m"})");
  EXPECT_EQ(ep_->exchanges.load(), 2);  // refreshed, not resent

  // A body held in memory is sent again.
  fp_->srv->ClearRequests();
  r = t.Do(bg, {.method = "POST", .url = fp_->srv->BaseUrl() + "/v1/messages", .body = "{}"});
  ASSERT_TRUE(r);
  auto reqs = fp_->srv->Requests();
  ASSERT_EQ(std::count_if(reqs.begin(), reqs.end(), [](const auto& q) { return q.path == "/v1/messages"; }), 2);
  EXPECT_EQ(reqs.back().body, "{}");
}

TEST_F(WIFTransport, AFailedRefreshAfterA401) {
  fp_->srv->Route("GET", "/v1/models", Reply::Json(401, "{}"));
  // The first exchange supplies the token that meets the 401; the second, made to replace it,
  // fails. The caller then gets an error naming both causes in place of the 401 reply.
  ep_->Answer([](int n) { return n == 1 ? TokenReply("at-1", 3600) : Reply::Json(500, ""); });
  AnthropicWIFTransport t(store(), next_);
  auto r = t.Do(bg, {.url = fp_->srv->BaseUrl() + "/v1/models"});
  EXPECT_EQ(messageOf(r),
            "anthropic wif: http 401 from Anthropic, then the token refresh failed: anthropic wif token exchange: http 500");
}

TEST_F(WIFTransport, ErrorTextsLoseTheToken) {
  auto s = store();
  EXPECT_EQ(s->Token(bg).value(), "at-1");
  EXPECT_EQ(s->RedactErrorText("bad token at-1 here"), "bad token [redacted] here");
  // Long texts are cut: 600 characters come back as 512.
  EXPECT_EQ(s->RedactErrorText(std::string(600, 'z')).size(), 512u);
}

}  // namespace
}  // namespace morvelin::llm
