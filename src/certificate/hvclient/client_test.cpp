/*
 * Runs the client end to end against a local fake of the certificate service, covering settings
 * checks, login, token refresh, retries, error texts and timeouts. The fixture starts the service
 * and holds a hand-moved clock, so token age and retry waits are tested without real waiting. A
 * test usually connects, which already costs one login, then queues replies or replaces a route,
 * calls Policy and inspects the recorded requests. Queued replies are used up before the route's
 * standing answer, so their number and order decide what each attempt sees. Login counts and token
 * numbers therefore include the login made by connecting.
 */
#include "certificate/hvclient/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake/atlas_service.h"

namespace morvelin::certificate::hvclient {
namespace {

using fake::AtlasService;
using fake::Reply;

// Success becomes the empty string, so one EXPECT_EQ can check both outcomes and print the error
// text on a mismatch.
std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

// A clock the test moves by hand; waits are recorded, not slept.
struct ManualClock {
  // Fixed once at construction; the time reported is this base plus the offset, so it stands still
  // until advance is called.
  std::chrono::steady_clock::time_point base = std::chrono::steady_clock::now();
  // Atomic because several caller threads read the time at once in the test of concurrent expiry.
  std::atomic<int64_t> offsetNs{0};
  std::mutex mu;
  std::vector<int64_t> waitsSeconds;

  Clock clock() {
    // Both functions capture this, so the ManualClock must outlive every client given them. The
    // fixture's member does, as the clients are locals of the test bodies.
    return Clock{.now = [this] { return base + std::chrono::nanoseconds(offsetNs.load()); },
                 .sleep = [this](Duration d) {
                   std::lock_guard lock(mu);
                   // Integer division drops fractions: a wait of 1.5 seconds would be recorded as
                   // 1.
                   waitsSeconds.push_back(d.Nanoseconds() / 1000000000);
                 }};
  }
  void advance(Duration d) { offsetNs += d.Nanoseconds(); }
};

class CertificateApiClient : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a service
  // that did not start.
  void SetUp() override { ASSERT_EQ(service.Start(), ""); }

  Config config() const {
    return Config{.URL = service.BaseUrl(), .TLSCert = service.Pki().clientCertPem,
                  .TLSKey = service.Pki().clientKeyPem, .APIKey = AtlasService::kAPIKey,
                  .APISecret = AtlasService::kAPISecret, .TLSRoots = service.Pki().caCertPem};
  }
  // Returns null after a failed login. EXPECT is used since gtest's ASSERT macros need a void
  // function, so callers must check the pointer themselves.
  std::unique_ptr<Client> connect() {
    auto c = Client::NewClient(http_ex::CancelContext::Background(), config(), clock.clock());
    EXPECT_TRUE(c) << c.error().Message();
    return c ? std::move(*c) : nullptr;
  }
  size_t countRequests(const std::string& path) const {
    size_t n = 0;
    // The const_cast lets this const helper call Server(). The comparison adds 1 for a match and 0
    // otherwise, and uses the path, not the method.
    for (const auto& r : const_cast<AtlasService&>(service).Server().Requests()) n += r.path == path;
    return n;
  }

  AtlasService service;
  ManualClock clock;
};

// Each case breaks one setting of an otherwise valid configuration, so the expected message can
// come from that rule alone. The request count of 0 afterwards shows that the rules run before any
// login is tried.
TEST_F(CertificateApiClient, ConfigIsCheckedBeforeAnyRequest) {
  struct Case {
    void (*edit)(Config&);
    std::string want;
  } cases[] = {
      {[](Config& c) { c.URL.clear(); }, "no URL specified"},
      {[](Config& c) { c.URL = "https://a b/"; }, R"(parse "https://a b/": invalid character " " in host name)"},
      {[](Config& c) { c.APIKey.clear(); }, "no API key provided"},
      {[](Config& c) { c.APISecret.clear(); }, "no API secret provided"},
      {[](Config& c) { c.TLSKey.clear(); }, "mTLS certificate provided but mTLS private key not provided"},
      {[](Config& c) { c.TLSCert.clear(); }, "mTLS certificate not provided but mTLS private key provided"},
  };
  for (const auto& c : cases) {
    Config cfg = config();
    c.edit(cfg);
    auto r = Client::NewClient(http_ex::CancelContext::Background(), cfg);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
  }
  EXPECT_EQ(service.Server().RequestCount(), 0u);

  // Clearing both halves of the key pair is accepted, while clearing one is not. Validate also
  // changes the object: the zero Timeout becomes 60 seconds and url is filled in.
  Config neither = config();
  neither.TLSCert.clear();
  neither.TLSKey.clear();
  EXPECT_EQ(errorOf(neither.Validate()), "");
  EXPECT_EQ(neither.Timeout, Seconds(60));
  EXPECT_EQ(neither.url.Host, service.Server().HostPort());
  // A Timeout that is already set must survive Validate; the default replaces zero only.
  Config set = config();
  set.Timeout = Seconds(5);
  ASSERT_EQ(errorOf(set.Validate()), "");
  EXPECT_EQ(set.Timeout, Seconds(5));
}

TEST_F(CertificateApiClient, LogsInOverMutualTlsAndReadsThePolicy) {
  auto c = connect();
  ASSERT_TRUE(c);
  auto p = c->Policy(http_ex::CancelContext::Background());
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_TRUE(p->PublicKey.has_value());
  EXPECT_EQ(p->PublicKey->AllowedLengths, (std::vector<int64_t>{2048, 4096}));
  // 3 is the third name of the presence table, FORBIDDEN.
  EXPECT_EQ(p->PublicKeySignature.value, 3);
  const auto reqs = service.Server().Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/login");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json;charset=utf-8");
  // No token exists yet at login, so no Authorization header may be sent. The policy request is
  // the reverse: it has the bearer token, but no Content-Type because it has no body.
  EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
  EXPECT_EQ(reqs[1].target, "/validationpolicy");
  EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer token-1");
  EXPECT_FALSE(reqs[1].HasHeader("Content-Type"));
}

TEST_F(CertificateApiClient, WithoutAClientCertificateTheHandshakeIsRefused) {
  Config cfg = config();
  cfg.TLSCert.clear();
  cfg.TLSKey.clear();
  auto r = Client::NewClient(http_ex::CancelContext::Background(), cfg);
  ASSERT_FALSE(r);
  // Just the prefix is compared, since the rest of the text comes from the TLS layer. The login
  // count of 0 shows that the connection failed before a login was accepted.
  EXPECT_TRUE(r.error().Message().starts_with("failed to login: failed to execute HTTP request: "))
      << r.error().Message();
  EXPECT_EQ(service.Logins(), 0);
}

TEST_F(CertificateApiClient, ExtraHeadersAndABaseUrlEndingInASlash) {
  Config cfg = config();
  // The path is appended to the base URL without joining slashes, so a base ending in "/" plus
  // "/login" is requested as "//login".
  cfg.URL += "/";
  cfg.ExtraHeaders = {{"x-trace", "7"}, {"authorization", "Basic zzz"}};
  service.Server().Enqueue(Reply::Json(200, R"({"access_token":"t"})"));
  auto c = Client::NewClient(http_ex::CancelContext::Background(), cfg, clock.clock());
  ASSERT_TRUE(c) << c.error().Message();
  service.Server().Enqueue(Reply::Json(200, "{}"));
  auto p = (*c)->Policy(http_ex::CancelContext::Background());
  ASSERT_TRUE(p) << p.error().Message();
  const auto reqs = service.Server().Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "//login");
  EXPECT_EQ(reqs[0].Header("X-Trace"), "7");
  // The login has no bearer token to put in its place, so the configured Authorization header goes
  // out unchanged.
  EXPECT_EQ(reqs[0].Header("Authorization"), "Basic zzz");
  EXPECT_EQ(reqs[1].target, "//validationpolicy");
  // The bearer token replaces a configured Authorization header.
  EXPECT_EQ(reqs[1].HeaderValues("Authorization"), (std::vector<std::string>{"Bearer t"}));
}

// The waits grow by one second per retry and stop after five. In the last case six queued replies
// use up the first attempt and all five retries, so the sixth reply, a 503, becomes the error.
TEST_F(CertificateApiClient, RetriesAcceptedAndUnavailableReplies) {
  struct Case {
    std::vector<int> statuses;  // queued before the route's answer
    std::string err;
    std::vector<int64_t> waits;
  } cases[] = {
      {{202}, "", {1}},
      {{503, 503}, "", {1, 2}},
      {{503, 202, 503, 503, 503, 503}, "503: unknown API error", {1, 2, 3, 4, 5}},
  };
  auto c = connect();
  ASSERT_TRUE(c);
  for (const auto& k : cases) {
    // The client is shared by the cases, so the recorded waits and requests, the login among them,
    // are cleared before each one.
    clock.waitsSeconds.clear();
    service.Server().ClearRequests();
    for (int s : k.statuses) service.Server().Enqueue(Reply::Json(s, ""));
    auto r = c->Policy(http_ex::CancelContext::Background());
    EXPECT_EQ(r ? "" : r.error().Message(), k.err);
    if (!r) {
      const auto* api = r.error().As<APIError>();
      ASSERT_NE(api, nullptr);
      EXPECT_EQ(api->StatusCode, 503);
    }
    EXPECT_EQ(clock.waitsSeconds, k.waits);
    // One request per queued status plus the one the route answers, capped at six: {503, 503}
    // gives 3, while six statuses would give 7 and are held to 6.
    EXPECT_EQ(countRequests("/validationpolicy"), std::min<size_t>(k.statuses.size() + 1, 6));
  }
}

TEST_F(CertificateApiClient, AnUnauthorizedReplyLogsInOnceAndRepeats) {
  auto c = connect();
  ASSERT_TRUE(c);
  // One 401 is queued, so the repeat after the new login reaches the route and succeeds with
  // token-2.
  service.Server().Enqueue(AtlasService::Problem(401, "token revoked"));
  auto p = c->Policy(http_ex::CancelContext::Background());
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(service.Logins(), 2);
  EXPECT_EQ(c->tokenRead(), "token-2");

  // A 401 after the new login is the answer.
  service.Server().Route("GET", "/validationpolicy", AtlasService::Problem(401, "no access"));
  service.Server().ClearRequests();
  auto r = c->Policy(http_ex::CancelContext::Background());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "401: no access");
  EXPECT_EQ(service.Logins(), 3);
  EXPECT_EQ(countRequests("/validationpolicy"), 2u);
}

TEST_F(CertificateApiClient, RejectedLoginsAndReplies) {
  Config cfg = config();
  cfg.APISecret = "wrong-Gh5Zs2Vt8M";
  auto bad = Client::NewClient(http_ex::CancelContext::Background(), cfg);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "failed to login: 401: invalid credentials");
  // The APIError must still be found beneath the "failed to login: " prefix, so callers can read
  // the status without parsing text.
  EXPECT_EQ(bad.error().As<APIError>()->StatusCode, 401);
  EXPECT_EQ(bad.error().Message().find("wrong-Gh5Zs2Vt8M"), std::string::npos);

  auto c = connect();
  ASSERT_TRUE(c);
  // The type is replaced after Reply::Json has built the reply, so body and declared type can
  // disagree.
  auto withType = [](int status, std::string type, std::string body) {
    Reply r = Reply::Json(status, std::move(body));
    r.contentType = std::move(type);
    return r;
  };
  // For a rejected status, readable problem JSON without a description gives an empty text ("404:
  // "), while broken JSON or another media type gives "unknown API error". For status 200 the
  // content type is checked before the body is decoded.
  struct Case {
    Reply reply;
    std::string want;
  } cases[] = {
      {withType(400, "application/problem+json; charset=utf-8", R"({"description":"bad CSR"})"), "400: bad CSR"},
      {withType(404, "application/problem+json", R"({"title":"x"})"), "404: "},
      {withType(400, "application/problem+json", R"({"descr)"), "400: unknown API error"},
      {withType(500, "text/plain", "boom"), "500: unknown API error"},
      {withType(200, "application/json; charset=utf-8", AtlasService::kPolicy), ""},
      {withType(200, "text/plain; charset=utf-8", "{}"),
       "got HTTP response content type text/plain, expected application/json"},
      {withType(200, "/json", "{}"), "failed to parse HTTP response content type: mime: expected token after slash"},
      {withType(200, "application/json", R"({"public_key_signature":)"),
       "failed to unmarshal HTTP response body: unexpected end of JSON input"},
      {withType(200, "application/json", R"({"public_key_signature":"SOMETIMES"})"),
       R"(failed to unmarshal HTTP response body: unknown presence value "SOMETIMES")"},
  };
  for (auto& k : cases) {
    service.Server().Enqueue(k.reply);
    auto r = c->Policy(http_ex::CancelContext::Background());
    EXPECT_EQ(r ? "" : r.error().Message(), k.want);
  }
}

TEST_F(CertificateApiClient, TheTokenIsFreshFor540Seconds) {
  auto c = connect();
  ASSERT_TRUE(c);
  // The limit is inclusive: at exactly 540 seconds the first token is still used, and one second
  // later a login precedes the request.
  clock.advance(Seconds(540));
  ASSERT_TRUE(c->Policy(http_ex::CancelContext::Background()));
  EXPECT_EQ(service.Logins(), 1);
  clock.advance(Seconds(1));
  service.Server().ClearRequests();
  ASSERT_TRUE(c->Policy(http_ex::CancelContext::Background()));
  EXPECT_EQ(service.Logins(), 2);
  const auto reqs = service.Server().Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/login");
  EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer token-2");

  // A failed login clears the token: the next request logs in first.
  c->tokenReset();
  // The clock has not moved since the last login, so the expiry seen here comes from the reset
  // alone.
  EXPECT_TRUE(c->tokenHasExpired());
  EXPECT_EQ(c->tokenRead(), "");
}

TEST_F(CertificateApiClient, CallersFindingTheTokenExpiredCauseOneLogin) {
  auto c = connect();
  ASSERT_TRUE(c);
  // Ten minutes is 600 seconds, past the 540 second limit, so all four threads start with an
  // expired token. The expected 2 logins are the one from connect and one shared by the threads.
  clock.advance(Minutes(10));
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&] {
      if (!c->Policy(http_ex::CancelContext::Background())) ++failures;
    });
  }
  // All threads are joined before the counters are read and before the client they use is
  // destroyed.
  for (auto& t : callers) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(service.Logins(), 2);
}

TEST_F(CertificateApiClient, TheTimeoutBoundsEachRequest) {
  Config cfg = config();
  cfg.Timeout = Seconds(1);
  auto c = Client::NewClient(http_ex::CancelContext::Background(), cfg, clock.clock());
  ASSERT_TRUE(c) << c.error().Message();
  Reply slow = Reply::Json(200, AtlasService::kPolicy);
  // The 8 second delay is far beyond the 1 second limit, and one slow reply is queued. A repeated
  // attempt would get the route's normal answer, so the expected error also shows that a timeout
  // is not retried.
  slow.delay = std::chrono::seconds(8);
  service.Server().Enqueue(slow);
  auto r = (*c)->Policy(http_ex::CancelContext::Background());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("failed to execute HTTP request: ")) << r.error().Message();
}

}  // namespace
}  // namespace morvelin::certificate::hvclient
