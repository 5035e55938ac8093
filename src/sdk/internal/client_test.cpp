/*
 * Checks the client from its configuration down to its access restriction, against fake servers on
 * the loopback interface and against port 9, where nothing answers. The cases share process-wide
 * state: environment variables, public mode, the cache size limit, the cache clock and the state
 * the restriction keeps. A case that changes one of these puts it back at its end, because later
 * cases read the same state. The funnel cases hold one call open behind a gate, so that a second
 * caller is sure to find the key taken. Table cases print the entry's name with a failure.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "core/json.h"
#include "core/testing/scratch_dir.h"
#include "core/urlx.h"
#include "fake/auth/fake_auth.h"
#include "fake/fake_server.h"
#include "fake/kfm/fake_kfm.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/http_ex/context.h"
#include "infra/morvelin_api/common/api_error.h"
#include "sdk/internal/client_impl_testing.h"

namespace morvelin::sdk::internal {
namespace {

using fake::FakeServer;
using fake::RecordedRequest;
using fake::Reply;

// ---- configuration ----------------------------------------------------------

class EnvGuard {
 public:
  // A null value removes the variable while the guard lives; an empty string sets it to empty,
  // which code under test may treat differently.
  EnvGuard(const char* name, const char* value) : name_(name) {
    // The old text is copied before the change, since setenv and unsetenv may invalidate the
    // storage getenv points to.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // Guards on one name must end in the reverse order of their making, as nested scopes do;
  // otherwise an inner value would be left behind.
  ~EnvGuard() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard. The callers pass string
  // literals.
  const char* name_;
  // No value means the variable was unset before, which is not the same as set to an empty string.
  std::optional<std::string> old_;
};

TEST(Config, NewConfigDefaults) {
  auto c = NewConfig("https://duz.test");
  EXPECT_EQ(c->DUZServerURL, "https://duz.test");
  EXPECT_FALSE(c->DisableDNSOptimization);
  EXPECT_EQ(c->DynamicSecretPullLatency.ns, Milliseconds(700).ns);
  // Durations are written in nanoseconds, so 700 ms becomes 700000000. Fields such as the false
  // DisableDNSOptimization are left out of the JSON, and this exact text would change if a new
  // field were always written.
  EXPECT_EQ(json::Marshal(*c).value(),
            R"({"duz_server_url":"https://duz.test","dynamic_secret_pull_latency":700000000})");
}

TEST(Config, TagRule) {
  // Keeps the machine's own MORVELIN_URL out of the last check too, which runs after the guards
  // made in the loop are gone.
  EnvGuard noUrl("MORVELIN_URL", nullptr);
  struct Case {
    std::string name, duz, accessId;
    const char* envUrl;
    // An empty wantAuth means that no tag took effect, and the loop then expects the URL given by
    // WithAuthURL.
    std::string wantDuz, wantAuth;
  };
  const std::string id16 = "p-1234567890abcl";  // 16 characters, tag "l"
  const std::vector<Case> cases = {
      {"empty url", "", id16, nullptr, "http://127.0.0.1:8772", "http://127.0.0.1:8770"},
      {"default url", std::string(kDefaultDUZServerURL), id16, nullptr, "http://127.0.0.1:8772",
       "http://127.0.0.1:8770"},
      {"caller's url", "https://mine.test", id16, nullptr, "https://mine.test", ""},
      {"development domain", "https://x.dev.morvelin.io", id16, nullptr, "https://x.dev.morvelin.io", ""},
      {"MORVELIN_URL set", "", id16, "https://other.test", "", ""},
      {"15 characters", "", "p-1234567890abl", nullptr, "", ""},
      {"unknown tag", "", "p-1234567890abcz", nullptr, "", ""},
  };
  for (const auto& k : cases) {
    // A set MORVELIN_URL switches the tag rule off but is not copied into DUZServerURL, which
    // stays empty in that case.
    EnvGuard env("MORVELIN_URL", k.envUrl);
    // The order of the options matters: the access id comes first, so a tag has already chosen the
    // URLs when WithAuthURL is applied.
    auto c = NewConfig(k.duz, {WithAPIKey(k.accessId, "key"), WithAuthURL("https://later.test")});
    EXPECT_EQ(c->DUZServerURL, k.wantDuz) << k.name;
    EXPECT_EQ(c->AccessID, k.accessId) << k.name;
    // A later WithAuthURL is ignored once a tag chose the URLs.
    EXPECT_EQ(c->AuthServerURL, k.wantAuth.empty() ? "https://later.test" : k.wantAuth) << k.name;
  }
  // A 35-character T-token of static credentials is tagged too.
  Credentials creds;
  creds.Token = "t-" + std::string(32, 'a') + "l";
  // The access id "p-x" is too short to carry a tag, so the URL below can only come from the
  // token.
  auto c = NewConfig("", {WithStaticCreds(creds, "p-x")});
  EXPECT_EQ(c->DUZServerURL, "http://127.0.0.1:8772");
  EXPECT_EQ(c->AccessType, "static_creds");
}

TEST(Config, HeadersAndClientType) {
  Config c;
  // Header names that differ only in case end up under one key, with their values in the order of
  // the options: "X-A" and "x-a" give 1, then 2.
  ApplyOptions(c, {WithClientType(""), WithCustomHeaders({{"X-A", {"1"}}}),
                   WithCustomHeaders({{"x-a", {"2"}}}), WithClientType("cli")});
  EXPECT_EQ(c.CustomHeaders["X-A"], (std::vector<std::string>{"1", "2"}));
  // The empty client type adds no value, so "cli" stands alone; an added empty entry would make
  // the list two long.
  EXPECT_EQ(c.CustomHeaders["Morvelinclienttype"], (std::vector<std::string>{"cli"}));
  EXPECT_EQ(c.ClientType, "cli");
}

TEST(Config, GatewayClientChoice) {
  EXPECT_TRUE(IsLocalGatewayURL("https://localhost:8000"));
  EXPECT_TRUE(IsLocalGatewayURL("https://127.0.0.9:8000"));
  EXPECT_TRUE(IsLocalGatewayURL("https://0.0.0.0:8000"));
  // The host alone does not decide: with plain http the same localhost is not treated as a local
  // gateway.
  EXPECT_FALSE(IsLocalGatewayURL("http://localhost:8000"));
  EXPECT_FALSE(IsLocalGatewayURL("https://gw.example.com"));
  EXPECT_NE(getGwHttpClient("https://localhost:1"), getGwHttpClient("https://gw.example.com"));
}

TEST(Config, UniversalIdentityToken) {
  // A token given directly wins, and the path is not needed: this one does not exist, yet the
  // fetch succeeds.
  EXPECT_EQ(GetDefUniversalIdentityAccessTokenFetchFn("u-tok", "/nonexistent")().value(), "u-tok");
  // In a folder of its own: a file at the top of the shared /tmp is refused.
  test_env::ScratchDir dir("mv-uid");
  const std::string path = dir.Write("uid-token", "u-from-file\n");
  // The file's text is returned unchanged, with its final newline.
  EXPECT_EQ(GetDefUniversalIdentityAccessTokenFetchFn("", path)().value_or("?"), "u-from-file\n");
  EXPECT_EQ(GetDefUniversalIdentityAccessTokenFetchFn("", "")().error().Message(),
            "ERR! uid-token not provided");
}

TEST(Config, GatewayKeySetRefresh) {
  auto gw = FakeServer::Start();
  ASSERT_NE(gw, nullptr);
  gw->Route("POST", "/api/jwks", Reply::Json(500, R"({"error":"boom"})"));
  // An error status is ignored: the login goes on.
  ASSERT_TRUE(RefreshGwJwksFn(gw->BaseUrl(), "p-a b")("tok&=1").has_value());
  auto reqs = gw->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/api/jwks");
  // Both values are form-encoded: the blank becomes "+", "&" becomes %26 and "=" becomes %3D.
  // Unencoded, the token "tok&=1" would be cut at the "&" and start another field.
  EXPECT_EQ(reqs[0].body, "access_id=p-a+b&access_token=tok%26%3D1");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(reqs[0].Header("Content-Length"), std::to_string(reqs[0].body.size()));

  // No gateway, an unreachable one, or public mode: no error, nothing sent.
  EXPECT_TRUE(RefreshGwJwksFn("", "p-1")("t").has_value());
  EXPECT_TRUE(RefreshGwJwksFn("http://127.0.0.1:9", "p-1")("t").has_value());
  // The gateway is up and has a route here, so only public mode can explain that no request
  // arrives.
  SetPublicModeForTesting(true);
  EXPECT_TRUE(RefreshGwJwksFn(gw->BaseUrl(), "p-1")("t").has_value());
  // An empty optional removes the override, so later cases see the normal mode again.
  SetPublicModeForTesting(std::nullopt);
  // The one request is that of the first call; the three calls after it added none.
  EXPECT_EQ(gw->RequestCount(), 1u);
}

// The token goes to a gateway on this machine only over a verified TLS
// connection: a certificate the program does not trust stops the request
// before anything is sent.
TEST(Config, LocalGatewayCertificateIsVerified) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki.has_value()) << pki.error().Message();
  auto gw = FakeServer::Start({.tls = true, .pki = &*pki});
  ASSERT_NE(gw, nullptr);
  // The route would answer 200, so a count of zero below comes from the refused connection and not
  // from a lack of routes.
  gw->Route("POST", "/api/jwks", Reply::Json(200, "{}"));
  const std::string url = "https://127.0.0.1:" + std::to_string(gw->Port());
  // Makes sure the URL takes the local gateway's path; otherwise the check would cover the wrong
  // HTTP client.
  ASSERT_TRUE(IsLocalGatewayURL(url));
  // The refused certificate is not reported as an error, just as a 500 or an unreachable gateway
  // is not: the refresh does not hold up a login.
  EXPECT_TRUE(RefreshGwJwksFn(url, "p-1")("secret-token").has_value());
  EXPECT_EQ(gw->RequestCount(), 0u);
}

// ---- caches and funnels -------------------------------------------------------

TEST(Caches, SizeLimitFromEnvironment) {
  struct Case {
    const char* v;
    int64_t want;
  };
  // Blanks around the number are dropped and zero is a valid limit, while negative and non-numeric
  // text falls back to 1000. The longest entry does not fit an int64_t and must still give the
  // upper bound, not the default.
  for (auto k : std::vector<Case>{
           {nullptr, 1000}, {"", 1000}, {" 250 ", 250}, {"0", 0}, {"-5", 1000}, {"abc", 1000},
           // Past the bound, however many the digits, the bound.
           {"1000000", 1000000}, {"1000001", 1000000}, {"99999999999999999999999", 1000000}}) {
    // A null pointer cannot be streamed as text, hence the word "unset" for it.
    EXPECT_EQ(ParseClientCacheMaxSize(k.v), k.want) << (k.v ? k.v : "unset");
  }
}

TEST(Caches, LimitZeroStoresNothing) {
  // Zero means no entries at all here, not an unlimited cache.
  SetClientCacheMaxSizeForTesting(0);
  LazyValueCache<std::string> c{Duration()};
  c.Set("k", "v");
  EXPECT_EQ(c.Len(), 0u);
  EXPECT_EQ(c.Get("k").error().Message(), "Key not found.");
  SetClientCacheMaxSizeForTesting(std::nullopt);
}

TEST(Caches, LeastRecentlyUsedAndLifetime) {
  SetClientCacheMaxSizeForTesting(2);
  // A zero Duration does not make entries run out at once, so only the limit of two can remove one
  // here.
  LazyValueCache<std::string> c{Duration()};
  c.Set("a", "1");
  c.Set("b", "2");
  // Reading counts as use. Without this line "a" would be the oldest entry and the one to go when
  // "c" arrives.
  ASSERT_TRUE(c.Get("a"));  // b is now the least recently used
  c.Set("c", "3");
  EXPECT_FALSE(c.Get("b"));
  EXPECT_TRUE(c.Get("a"));
  SetClientCacheMaxSizeForTesting(std::nullopt);

  auto now = Clock::now();
  // The lambda refers to the local now, so moving that variable moves the cache's clock, and no
  // real waiting is needed.
  SetCacheClockForTesting([&] { return now; });
  LazyValueCache<std::string> hourly{Minutes(60)};
  hourly.Set("k", "v");
  now += std::chrono::minutes(61);
  EXPECT_EQ(hourly.Len(), 1u);  // expired entries still count until removed
  EXPECT_FALSE(hourly.Get("k"));
  // The clock must be taken out before now goes out of scope, since the lambda holds a reference
  // to it.
  SetCacheClockForTesting(nullptr);
}

TEST(Funnel, MergesConcurrentCallsAndKeepsOnlySuccess) {
  Funnel<int> f(Minutes(60));
  std::atomic<int> runs{0};
  std::promise<void> release;
  // A shared future lets every run of the operation wait on the same gate, should more than one
  // start.
  auto gate = release.get_future().share();
  auto op = [&]() -> Result<int> {
    // Counted before the wait, so that the loop below can tell that the first run has begun while
    // it is still held.
    runs++;
    gate.wait();
    return 42;
  };
  std::vector<std::future<Result<int>>> calls;
  for (int i = 0; i < 8; i++)
    calls.push_back(std::async(std::launch::async, [&] { return f.Execute("k", op); }));
  while (runs.load() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the others queue up behind it
  release.set_value();
  for (auto& c : calls) EXPECT_EQ(c.get().value(), 42);
  // Eight callers got 42 from one run; a caller that had not joined would have raised the count.
  EXPECT_EQ(runs.load(), 1);
  // The gate is open by now, so a second run would not hang but show up as a count of 2.
  EXPECT_EQ(f.Execute("k", op).value(), 42);  // still within the lifetime
  EXPECT_EQ(runs.load(), 1);

  int failures = 0;
  auto failing = [&]() -> Result<int> {
    failures++;
    return Fail("boom");
  };
  // The same key is used twice: if the failure were kept, the second call would leave the count at
  // 1.
  EXPECT_FALSE(f.Execute("e", failing));
  EXPECT_FALSE(f.Execute("e", failing));
  EXPECT_EQ(failures, 2);  // a failure is not served to later callers
}

// A call of key "k" that runs until released and then gives 1, started on
// a thread of its own; it is running once the value is made.
struct HeldCall {
  // The thread's lambdas hold this object's address and a reference to the funnel, so the object
  // must stay where it is and the funnel must outlive it. The tests declare the funnel first for
  // that reason.
  explicit HeldCall(Funnel<int>& f) {
    slow = std::async(std::launch::async, [this, &f] {
      return f.Execute("k", [this]() -> Result<int> {
        // Signalled from inside the operation, not before Execute, so the key is already taken
        // when the constructor returns.
        started.set_value();
        gate.wait();
        return 1;
      });
    });
    started.get_future().wait();
  }
  // A test that stops early still has to open the gate: the destructor of a future from std::async
  // waits for its thread, which would otherwise never end. After Release the future is no longer
  // valid, so the promise is not set twice.
  ~HeldCall() {
    if (slow.valid()) (void)Release();
  }
  // May be called once only: a second set_value on the same promise throws.
  Result<int> Release() {
    release.set_value();
    return slow.get();
  }
  std::promise<void> started, release;
  // Declared after release, from which it is initialised; members are initialised in the order of
  // their declaration.
  std::shared_future<void> gate = release.get_future().share();
  std::future<Result<int>> slow;
};

// A caller that waits past the wait limit gets the time-out error and frees
// the key: the next caller runs the operation anew, while the first run
// still finishes for its own caller. (A zero wait limit times out at once.)
TEST(Funnel, WaitLimitFreesTheKey) {
  Funnel<int> f(Minutes(60), Duration());
  HeldCall held(f);
  int runs = 0;
  // The result tells which run it came from: 11 is the first run and 12 would be a second.
  auto quick = [&]() -> Result<int> { return 10 + ++runs; };
  auto waited = f.Execute("k", quick);
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error().Message(), ErrFunnelTimeout().Message());
  // The waiter that timed out did not run its own operation instead.
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(f.Execute("k", quick).value(), 11);  // the key was freed
  EXPECT_EQ(held.Release().value(), 1);
  // The held call ended after the newer run. Had its result replaced the newer one, this would
  // give 1; had the key been emptied, 12.
  EXPECT_EQ(f.Execute("k", quick).value(), 11);  // the newer result stays
  EXPECT_EQ(runs, 1);
}

// A caller waiting for the running call stops at the end of its own call
// scope when that comes before the funnel's wait limit: at its deadline, or
// at once when it is stopped. The running call goes on for its own caller.
TEST(Funnel, AWaiterEndsWithItsCallersScope) {
  struct Case {
    const char* name;
    bool byStop;
    const char* err;
  } cases[] = {{"deadline", false, "context deadline exceeded"}, {"stop", true, "context canceled"}};
  for (const auto& c : cases) {
    Funnel<int> f(Minutes(60));
    HeldCall held(f);
    std::stop_source stop;
    // Both cases carry the stop token, but only the stop case uses it; the deadline case adds 200
    // ms as its time limit.
    auto scoped = http_ex::CancelContext::Background().WithStop(stop.get_token());
    if (!c.byStop) scoped = scoped.WithTimeout(Milliseconds(200));
    // Declared outside the if, so that the thread is joined at the end of the pass and not before
    // the waiting call starts. The stop source is declared earlier and so outlives it.
    std::jthread stopper;
    if (c.byStop) stopper = std::jthread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      stop.request_stop();
    });
    const auto begin = std::chrono::steady_clock::now();
    // The lambda ends the call scope together with the waiting call. The later Execute thus runs
    // outside a scope that has already expired or been stopped.
    Result<int> waited = [&] {
      http_ex::ThreadCallScope scope(scoped);
      // Its own operation would give 2, so a value here would show that the waiter ran it instead
      // of waiting.
      return f.Execute("k", [] () -> Result<int> { return 2; });
    }();
    const auto took = std::chrono::steady_clock::now() - begin;
    ASSERT_FALSE(waited.has_value()) << c.name;
    EXPECT_EQ(waited.error().Message(), c.err) << c.name;
    EXPECT_LT(took, std::chrono::seconds(30)) << c.name;  // not the funnel's 60 s
    EXPECT_EQ(held.Release().value(), 1) << c.name;
    EXPECT_EQ(f.Execute("k", [] () -> Result<int> { return 3; }).value(), 1) << c.name;  // its result is kept
  }
}

TEST(Funnel, ResultLifetimeEnds) {
  auto now = Clock::now();
  SetCacheClockForTesting([&] { return now; });
  Funnel<int> f(Seconds(1));
  int runs = 0;
  auto op = [&]() -> Result<int> { return ++runs; };
  EXPECT_EQ(f.Execute("k", op).value(), 1);
  EXPECT_EQ(f.Execute("k", op).value(), 1);
  // One millisecond past the lifetime of one second, so the stored 1 is due and the operation runs
  // again.
  now += std::chrono::milliseconds(1001);
  EXPECT_EQ(f.Execute("k", op).value(), 2);
  SetCacheClockForTesting(nullptr);
}

// ---- construction ---------------------------------------------------------------

Credentials liveCreds(const std::string& duz = "duz-creds") { return testclient::LiveCreds(duz); }

// Gives 32 fresh random bytes in base64 on each call. The cases need a key that decodes, not a
// particular one.
std::string apiKeySeedB64() {
  return crypto_ex::Base64Encode(crypto_ex::SharedCryptoAdapter().Rand()->GenerateRandomBytes(32).value());
}

TEST(NewClient, EachAccessType) {
  auto fetch = []() -> Result<std::string> { return std::string("tok"); };
  struct Case {
    std::string name;
    std::vector<Option> opts;
    std::string wantErr;  // "" for success
  };
  const std::vector<Case> cases = {
      {"api key", {WithAPIKey("p-apikey", apiKeySeedB64())}, ""},
      {"email", {WithPass("a@b.c", "acc-1", "pw")}, ""},
      {"token", {WithAccessTokenFetchFn("p-tok", fetch, "universal_identity")}, ""},
      {"certificate", {WithCertBasedAccess("p-cert", "CERT", "KEY", "", "")}, ""},
      {"static", {WithStaticCreds(liveCreds(), "p-static")}, ""},
      {"no access id", {}, ""},
      {"api key not base64", {WithAPIKey("p-apikey", "%%%")}, "failed to decode api key. error: "},
      {"token without fetcher",
       {WithAccessTokenFetchFn("p-tok", nullptr, "k8s")},
       "access token fetch function is required"},
      {"static without creds", {WithStaticCreds(std::nullopt, "p-static")}, "static credentials is required"},
      {"unknown type",
       {[](Config& c) {
         // An option is a callable that edits the Config, so a test can set an access type
         // directly.
         c.AccessID = "p-x";
         c.AccessType = "kerberos";
       }},
       "invalid access type"},
  };
  // Each case is copied, because its options are added to below and the table is const.
  for (auto k : cases) {
    // With an authentication URL given, the client has no need to ask the account service for one,
    // which would fail on this port.
    k.opts.push_back(WithAuthURL("http://127.0.0.1:9"));
    auto cfg = NewConfig("http://127.0.0.1:9", k.opts);
    auto c = NewClient(cfg);
    if (k.wantErr.empty()) {
      ASSERT_TRUE(c.has_value()) << k.name << ": " << c.error().Message();
      EXPECT_EQ((*c)->GetConfig(), cfg) << k.name;
      // A client has no credentials manager exactly when it has no access id.
      EXPECT_EQ((*c)->GetCredsManager() == nullptr, cfg->AccessID.empty()) << k.name;
    } else {
      ASSERT_FALSE(c.has_value()) << k.name;
      // Only the start is compared: the text after "error: " comes from the decoder.
      EXPECT_EQ(c.error().Message().substr(0, k.wantErr.size()), k.wantErr) << k.name;
    }
  }
}

TEST(NewClient, AsksTheAccountServiceForTheAuthAddressOnce) {
  auto duz = FakeServer::Start();
  duz->Route("GET", "/status", Reply::Json(200, R"({"auth_dns":"https://auth.from.status"})"));
  // No WithAuthURL here, which is what makes the client look the address up.
  auto cfg = NewConfig(duz->BaseUrl(), {WithStaticCreds(liveCreds(), "p-static")});
  auto c = NewClient(cfg);
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  // The address found is written into the caller's own config object, not just into the client.
  EXPECT_EQ(cfg->AuthServerURL, "https://auth.from.status");
  EXPECT_EQ(duz->RequestCount(), 1u);

  duz->Route("GET", "/status", Reply::Json(500, R"({"error":"x","message":"down"})"));
  auto bad = NewClient(NewConfig(duz->BaseUrl()));
  ASSERT_FALSE(bad.has_value());
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(bad.error().Message().rfind("an error occurred when calling the DUZ server. error: ", 0), 0u);
}

// A caller's header that would frame the client's requests (a relayed
// caller's, a product's, the user's) makes no client, and no request.
TEST(NewClient, RefusesACallersHeaderThatFramesTheRequest) {
  auto duz = FakeServer::Start();
  duz->Route("GET", "/status", Reply::Json(200, R"({"auth_dns":"https://auth.from.status"})"));
  // One refused header is enough, even beside a harmless one, and its lower-case spelling does not
  // get it through.
  auto c = NewClient(NewConfig(duz->BaseUrl(), {WithStaticCreds(liveCreds(), "p-static"),
                                                WithCustomHeaders({{"X-Team", {"a"}}, {"transfer-encoding", {"chunked"}}})}));
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().Message(),
            "the custom header \"transfer-encoding\" is refused: the program sets how its requests are framed and sent "
            "itself");
  // The refusal comes before the lookup of the authentication address, so not even /status is
  // asked.
  EXPECT_EQ(duz->RequestCount(), 0u);
  // Expect and a pseudo-header alike.
  for (const char* name : {"Expect", ":authority"}) {
    auto refused = NewClient(NewConfig(duz->BaseUrl(), {WithStaticCreds(liveCreds(), "p-static"),
                                                        WithCustomHeaders({{name, {"100-continue"}}})}));
    ASSERT_FALSE(refused.has_value()) << name;
    EXPECT_EQ(refused.error().Message(), std::string("the custom header \"") + name +
                                             "\" is refused: the program sets how its requests are framed and sent itself");
  }
  EXPECT_EQ(duz->RequestCount(), 0u);
}

TEST(NewClient, ReusesItsCredentialsUntilTheyAreDue) {
  auto svc = fake::FakeAuthService::Start();
  svc->AddEmailPass("a@b.c", "pw");
  auto c =
      NewClient(NewConfig("http://127.0.0.1:9", {WithPass("a@b.c", "", "pw"), WithAuthURL(svc->BaseUrl()),
                                                 WithCredsRenewalMode("LAZY")}));
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  auto first = (*c)->GetDUZCreds();
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  auto second = (*c)->GetDUZCreds();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*first, *second);
  // Making the client and reading twice cost one login in all; the second read was answered from
  // what the first had brought.
  EXPECT_EQ(svc->LoginCount(), 1);
}

TEST(Credentials, OversizedCredentialsUseTheTToken) {
  // The two sizes sit on either side of the limit: 15000 characters are still returned whole,
  // 15001 are replaced by the token.
  for (size_t n : {size_t{15000}, size_t{15001}}) {
    Credentials creds = liveCreds(std::string(n, 'x'));
    creds.Token = "t-short";
    auto c = NewClient(
        NewConfig("http://127.0.0.1:9", {WithStaticCreds(creds, "p-s"), WithAuthURL("http://127.0.0.1:9")}));
    ASSERT_TRUE(c.has_value());
    auto got = (*c)->GetDUZCreds().value();
    if (n == 15000) {
      EXPECT_EQ(got.size(), n);
    } else {
      EXPECT_EQ(got, "t-short");
    }
  }
  auto c = NewClient(NewConfig("http://127.0.0.1:9",
                               {WithStaticCreds(liveCreds(), "p-s"), WithAuthURL("http://127.0.0.1:9")}));
  EXPECT_EQ((*c)->GetTempCreds("x").error().Message(), "invalid token");
  EXPECT_EQ((*c)->GetTempCreds("a-1").error().Message(), "invalid token");
}

TEST(Credentials, SortedKeyFragmentIds) {
  // The ids are ordered as numbers. As text, "10" would come before "2".
  EXPECT_EQ(getSortedKFMsIds({{"10", "c"}, {"2", "b"}, {"1", "a"}}).value(),
            (std::vector<int64_t>{1, 2, 10}));
  // The whole id must be a number: "1a" is an error and is not read as 1.
  EXPECT_FALSE(getSortedKFMsIds({{"1a", "x"}}));
}

TEST(Utils, NewApiErrKeepsTheServiceCode) {
  auto api = newApiErr(common::NewError(9, "denied"), "failed to x");
  // The wrapped error must still be found as an ApiError, so that callers can act on its code; a
  // plain error only gets the text put before it.
  ASSERT_NE(api.As<common::ApiError>(), nullptr);
  EXPECT_EQ(api.As<common::ApiError>()->ErrorCode, 9u);
  EXPECT_EQ(newApiErr(Error("boom"), "failed to x").Message(), "failed to x, error: boom");
}

TEST(Utils, UsernameIsAddedToJSONObjectsOnly) {
  // The object is written anew with an indent of four blanks. Text that is not JSON, or JSON that
  // is not an object, comes back as it was.
  EXPECT_EQ(addUsernameToSecretValue(R"({"password":"p"})", "bob"),
            "{\n    \"password\": \"p\",\n    \"username\": \"bob\"\n}");
  EXPECT_EQ(addUsernameToSecretValue("plain", "bob"), "plain");
  EXPECT_EQ(addUsernameToSecretValue("[1]", "bob"), "[1]");
}

// ---- the gateway's access restriction -----------------------------------------

// Unsigned account-service credentials naming the caller and its account.
std::string callerJWT(const std::string& accessId, const std::string& attaches) {
  // The attaches claim is itself JSON text held in a string, so a case can pass text there that
  // does not parse.
  return testclient::UnsignedJWT({{"access_id", accessId}, {"attaches", attaches}});
}

TEST(Restriction, DecisionByEnvironment) {
  // Each variable the cases use must be listed here: the loop sets or clears only these, and one
  // left out would be silently ignored.
  const char* kVars[] = {"RESTRICT_SERVICE_TO_ACCESS_IDS",
                         "GATEWAY_AUTHORIZED_ACCESS_ID",
                         "ALLOWED_ACCESS_IDS",
                         "BLOCKLIST_ACCESS_IDS",
                         "ADMIN_ACCESS_ID",
                         "GATEWAY_ACCESS_ID",
                         "ALLOWED_ACCOUNT_ID",
                         "RESTRICT_ACCESS_TO_ADMIN_ACCOUNT",
                         "RESTRICT_ACCESS_TO_GATEWAY_ACCOUNT",
                         "CLIENT_TEST_CLI_CURL"};
  const std::string refused = "Status 403 Forbidden. access for this gateway is restricted";
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    std::string caller;                                  // access id in the credentials
    // A case that stops before this field gets acc-1, but one that writes {} here gets an empty
    // string, not the default.
    std::string attaches = R"({"account_id":"acc-1"})";  // the caller's account
    bool publicMode = false;
    bool staticId = false;  // known only by a static access id
    std::string wantErr = "";
  };
  // Read together, the entries give the rules. A block beats a list entry; ALLOWED_ACCESS_IDS
  // widens a limit but sets none alone, and is compared as written, while "P-ADM" lets "p-adm" in.
  // An account limit needs the account id from the credentials, so a caller without one is
  // refused.
  const std::vector<Case> cases = {
      {"public mode allows all", {{"BLOCKLIST_ACCESS_IDS", "p-1"}}, "p-1", {}, true},
      {"service list, first entry lower-cased",
       {{"RESTRICT_SERVICE_TO_ACCESS_IDS", "P-AAA,p-bbb note"}},
       "p-aaa"},
      {"service list, note dropped", {{"RESTRICT_SERVICE_TO_ACCESS_IDS", "P-AAA,p-bbb note"}}, "p-bbb"},
      {"allowed ids kept as written",
       {{"RESTRICT_SERVICE_TO_ACCESS_IDS", "p-aaa"}, {"ALLOWED_ACCESS_IDS", "P-CCC"}},
       "p-ccc",
       {},
       false,
       false,
       refused},
      {"allowed ids match exactly",
       {{"RESTRICT_SERVICE_TO_ACCESS_IDS", "p-aaa"}, {"ALLOWED_ACCESS_IDS", "P-CCC"}},
       "P-CCC"},
      {"administrator id allowed",
       {{"GATEWAY_AUTHORIZED_ACCESS_ID", "p-aaa"}, {"ADMIN_ACCESS_ID", "P-ADM"}},
       "p-adm"},
      {"allowed ids alone restrict nothing", {{"ALLOWED_ACCESS_IDS", "p-1"}}, "p-zzz"},
      {"blank after a comma loses the entry",
       {{"RESTRICT_SERVICE_TO_ACCESS_IDS", "p-1, p-2"}},
       "p-2",
       {},
       false,
       false,
       refused},
      {"blocked wins over allowed",
       {{"RESTRICT_SERVICE_TO_ACCESS_IDS", "p-1"}, {"BLOCKLIST_ACCESS_IDS", "p-1"}},
       "p-1",
       {},
       false,
       false,
       refused},
      {"not blocked", {{"BLOCKLIST_ACCESS_IDS", "p-1,p-2"}}, "p-3"},
      {"account limit met", {{"ALLOWED_ACCOUNT_ID", "acc-1"}}, "p-1"},
      {"other account",
       {{"ALLOWED_ACCOUNT_ID", "acc-1"}},
       "p-1",
       R"({"account_id":"acc-2"})",
       false,
       false,
       refused},
      {"account switch false",
       {{"ALLOWED_ACCOUNT_ID", "acc-1"}, {"RESTRICT_ACCESS_TO_ADMIN_ACCOUNT", "FALSE"}},
       "p-1",
       R"({"account_id":"acc-2"})"},
      {"curl test mode",
       {{"ALLOWED_ACCOUNT_ID", "acc-1"}, {"CLIENT_TEST_CLI_CURL", "true"}},
       "p-1",
       R"({"account_id":"acc-2"})"},
      {"static access id under an account limit",
       {{"ALLOWED_ACCOUNT_ID", "acc-1"}},
       "p-1",
       {},
       false,
       true,
       refused},
      {"attachments that do not parse",
       {{"ALLOWED_ACCOUNT_ID", "acc-1"}},
       "p-1",
       "{",
       false,
       false,
       "unexpected end of JSON input"},
  };
  for (const auto& k : cases) {
    // Held by pointer, so that a growing vector moves pointers only. Copied guards would be
    // destroyed on the way and put the variables back too early.
    std::vector<std::unique_ptr<EnvGuard>> guards;
    for (const char* v : kVars) {
      // Stays null for a variable the case does not name, and the guard then unsets it.
      const char* value = nullptr;
      for (const auto& [n, val] : k.env)
        if (std::string_view(n) == v) value = val;
      guards.push_back(std::make_unique<EnvGuard>(v, value));
    }
    SetPublicModeForTesting(k.publicMode);
    // Done after the variables are set and before the client is made, so that nothing kept from
    // the case before decides this one.
    ResetRestrictClientForTesting();
    Credentials creds = liveCreds(callerJWT(k.caller, k.attaches));
    if (k.staticId) {
      // Without the token the caller is known by AccessId alone, which carries no account to
      // compare.
      creds.DUZAccessCredentials.clear();
      creds.AccessId = k.caller;
      creds.UniqueId = "u-1";
    }
    auto c = NewClient(
        NewConfig("http://127.0.0.1:9", {WithStaticCreds(creds, "p-static"),
                                         WithAuthURL("http://127.0.0.1:9"), WithRestrictClientAccount()}));
    if (k.wantErr.empty()) {
      EXPECT_TRUE(c.has_value()) << k.name << ": " << c.error().Message();
    } else {
      ASSERT_FALSE(c.has_value()) << k.name;
      EXPECT_EQ(c.error().Message(), k.wantErr) << k.name;
    }
  }
  SetPublicModeForTesting(std::nullopt);
  ResetRestrictClientForTesting();
}

}  // namespace
}  // namespace morvelin::sdk::internal
