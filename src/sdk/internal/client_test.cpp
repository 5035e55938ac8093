#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "core/json.h"
#include "fake/auth/fake_auth.h"
#include "fake/fake_server.h"
#include "fake/kfm/fake_kfm.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/morvelin_api/common/api_error.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {
namespace {

using fake::FakeServer;
using fake::RecordedRequest;
using fake::Reply;

// ---- configuration ----------------------------------------------------------

class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvGuard() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Config, NewConfigDefaults) {
  auto c = NewConfig("https://duz.test");
  EXPECT_EQ(c->DUZServerURL, "https://duz.test");
  EXPECT_FALSE(c->DisableDNSOptimization);
  EXPECT_EQ(c->DynamicSecretPullLatency.ns, Milliseconds(700).ns);
  EXPECT_EQ(json::Marshal(*c).value(),
            R"({"duz_server_url":"https://duz.test","dynamic_secret_pull_latency":700000000})");
}

TEST(Config, TagRule) {
  EnvGuard noUrl("MORVELIN_URL", nullptr);
  struct Case {
    std::string name, duz, accessId;
    const char* envUrl;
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
    EnvGuard env("MORVELIN_URL", k.envUrl);
    auto c = NewConfig(k.duz, {WithAPIKey(k.accessId, "key"), WithAuthURL("https://later.test")});
    EXPECT_EQ(c->DUZServerURL, k.wantDuz) << k.name;
    EXPECT_EQ(c->AccessID, k.accessId) << k.name;
    // A later WithAuthURL is ignored once a tag chose the URLs.
    EXPECT_EQ(c->AuthServerURL, k.wantAuth.empty() ? "https://later.test" : k.wantAuth) << k.name;
  }
  // A 35-character T-token of static credentials is tagged too.
  Credentials creds;
  creds.Token = "t-" + std::string(32, 'a') + "l";
  auto c = NewConfig("", {WithStaticCreds(creds, "p-x")});
  EXPECT_EQ(c->DUZServerURL, "http://127.0.0.1:8772");
  EXPECT_EQ(c->AccessType, "static_creds");
}

TEST(Config, HeadersAndClientType) {
  Config c;
  ApplyOptions(c, {WithClientType(""), WithCustomHeaders({{"X-A", {"1"}}}),
                   WithCustomHeaders({{"x-a", {"2"}}}), WithClientType("cli")});
  EXPECT_EQ(c.CustomHeaders["X-A"], (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(c.CustomHeaders["Morvelinclienttype"], (std::vector<std::string>{"cli"}));
  EXPECT_EQ(c.ClientType, "cli");
}

TEST(Config, GatewayClientChoice) {
  EXPECT_TRUE(IsLocalGatewayURL("https://localhost:8000"));
  EXPECT_TRUE(IsLocalGatewayURL("https://127.0.0.9:8000"));
  EXPECT_TRUE(IsLocalGatewayURL("https://0.0.0.0:8000"));
  EXPECT_FALSE(IsLocalGatewayURL("http://localhost:8000"));
  EXPECT_FALSE(IsLocalGatewayURL("https://gw.example.com"));
  EXPECT_NE(getGwHttpClient("https://localhost:1"), getGwHttpClient("https://gw.example.com"));
}

TEST(Config, UniversalIdentityToken) {
  EXPECT_EQ(GetDefUniversalIdentityAccessTokenFetchFn("u-tok", "/nonexistent")().value(), "u-tok");
  char path[] = "/tmp/mv-uid-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::ofstream(path) << "u-from-file\n";
  EXPECT_EQ(GetDefUniversalIdentityAccessTokenFetchFn("", path)().value(), "u-from-file\n");
  ::unlink(path);
  EXPECT_EQ(GetDefUniversalIdentityAccessTokenFetchFn("", "")().error().Message(),
            "ERR! uid-token not provided");
}

// ---- caches and funnels -------------------------------------------------------

TEST(Caches, SizeLimitFromEnvironment) {
  struct Case {
    const char* v;
    int64_t want;
  };
  for (auto k : std::vector<Case>{
           {nullptr, 1000}, {"", 1000}, {" 250 ", 250}, {"0", 0}, {"-5", 1000}, {"abc", 1000}}) {
    EXPECT_EQ(ParseClientCacheMaxSize(k.v), k.want) << (k.v ? k.v : "unset");
  }
}

TEST(Caches, LimitZeroStoresNothing) {
  SetClientCacheMaxSizeForTesting(0);
  LazyValueCache<std::string> c{Duration()};
  c.Set("k", "v");
  EXPECT_EQ(c.Len(), 0u);
  EXPECT_EQ(c.Get("k").error().Message(), "Key not found.");
  SetClientCacheMaxSizeForTesting(std::nullopt);
}

TEST(Caches, LeastRecentlyUsedAndLifetime) {
  SetClientCacheMaxSizeForTesting(2);
  LazyValueCache<std::string> c{Duration()};
  c.Set("a", "1");
  c.Set("b", "2");
  ASSERT_TRUE(c.Get("a"));  // b is now the least recently used
  c.Set("c", "3");
  EXPECT_FALSE(c.Get("b"));
  EXPECT_TRUE(c.Get("a"));
  SetClientCacheMaxSizeForTesting(std::nullopt);

  auto now = Clock::now();
  SetCacheClockForTesting([&] { return now; });
  LazyValueCache<std::string> hourly{Minutes(60)};
  hourly.Set("k", "v");
  now += std::chrono::minutes(61);
  EXPECT_EQ(hourly.Len(), 1u);  // expired entries still count until removed
  EXPECT_FALSE(hourly.Get("k"));
  SetCacheClockForTesting(nullptr);
}

TEST(Funnel, MergesConcurrentCallsAndKeepsOnlySuccess) {
  Funnel<int> f(Minutes(60));
  std::atomic<int> runs{0};
  std::promise<void> release;
  auto gate = release.get_future().share();
  auto op = [&]() -> Result<int> {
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
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(f.Execute("k", op).value(), 42);  // still within the lifetime
  EXPECT_EQ(runs.load(), 1);

  int failures = 0;
  auto failing = [&]() -> Result<int> {
    failures++;
    return Fail("boom");
  };
  EXPECT_FALSE(f.Execute("e", failing));
  EXPECT_FALSE(f.Execute("e", failing));
  EXPECT_EQ(failures, 2);  // a failure is not served to later callers
}

TEST(Funnel, ResultLifetimeEnds) {
  auto now = Clock::now();
  SetCacheClockForTesting([&] { return now; });
  Funnel<int> f(Seconds(1));
  int runs = 0;
  auto op = [&]() -> Result<int> { return ++runs; };
  EXPECT_EQ(f.Execute("k", op).value(), 1);
  EXPECT_EQ(f.Execute("k", op).value(), 1);
  now += std::chrono::milliseconds(1001);
  EXPECT_EQ(f.Execute("k", op).value(), 2);
  SetCacheClockForTesting(nullptr);
}

// ---- construction ---------------------------------------------------------------

Credentials liveCreds(const std::string& duz = "duz-creds") {
  Credentials c;
  c.AuthAccessCredentials = "auth-creds";
  c.DUZAccessCredentials = duz;
  c.KFMsAccessCredentials = "kfm-creds";
  c.Expiry = 4102444800;  // 2100
  return c;
}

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
         c.AccessID = "p-x";
         c.AccessType = "kerberos";
       }},
       "invalid access type"},
  };
  for (auto k : cases) {
    k.opts.push_back(WithAuthURL("http://127.0.0.1:9"));
    auto cfg = NewConfig("http://127.0.0.1:9", k.opts);
    auto c = NewClient(cfg);
    if (k.wantErr.empty()) {
      ASSERT_TRUE(c.has_value()) << k.name << ": " << c.error().Message();
      EXPECT_EQ((*c)->GetConfig(), cfg) << k.name;
      EXPECT_EQ((*c)->GetCredsManager() == nullptr, cfg->AccessID.empty()) << k.name;
    } else {
      ASSERT_FALSE(c.has_value()) << k.name;
      EXPECT_EQ(c.error().Message().substr(0, k.wantErr.size()), k.wantErr) << k.name;
    }
  }
}

TEST(NewClient, AsksTheAccountServiceForTheAuthAddressOnce) {
  auto duz = FakeServer::Start();
  duz->Route("GET", "/status", Reply::Json(200, R"({"auth_dns":"https://auth.from.status"})"));
  auto cfg = NewConfig(duz->BaseUrl(), {WithStaticCreds(liveCreds(), "p-static")});
  auto c = NewClient(cfg);
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  EXPECT_EQ(cfg->AuthServerURL, "https://auth.from.status");
  EXPECT_EQ(duz->RequestCount(), 1u);

  duz->Route("GET", "/status", Reply::Json(500, R"({"error":"x","message":"down"})"));
  auto bad = NewClient(NewConfig(duz->BaseUrl()));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message().rfind("an error occurred when calling the DUZ server. error: ", 0), 0u);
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
  EXPECT_EQ(svc->LoginCount(), 1);
}

TEST(Credentials, OversizedCredentialsUseTheTToken) {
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
  EXPECT_EQ(getSortedKFMsIds({{"10", "c"}, {"2", "b"}, {"1", "a"}}).value(),
            (std::vector<int64_t>{1, 2, 10}));
  EXPECT_FALSE(getSortedKFMsIds({{"1a", "x"}}));
}

TEST(Utils, NewApiErrKeepsTheServiceCode) {
  auto api = newApiErr(common::NewError(9, "denied"), "failed to x");
  ASSERT_NE(api.As<common::ApiError>(), nullptr);
  EXPECT_EQ(api.As<common::ApiError>()->ErrorCode, 9u);
  EXPECT_EQ(newApiErr(Error("boom"), "failed to x").Message(), "failed to x, error: boom");
}

TEST(Utils, UsernameIsAddedToJSONObjectsOnly) {
  EXPECT_EQ(addUsernameToSecretValue(R"({"password":"p"})", "bob"),
            "{\n    \"password\": \"p\",\n    \"username\": \"bob\"\n}");
  EXPECT_EQ(addUsernameToSecretValue("plain", "bob"), "plain");
  EXPECT_EQ(addUsernameToSecretValue("[1]", "bob"), "[1]");
}

}  // namespace
}  // namespace morvelin::sdk::internal
