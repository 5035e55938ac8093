/*
 * Checks what InstallGatewayRequestHooks gives the gateway's request handling: the version a
 * run-id cookie is compared with, the login pages that decide an id's access type, and credentials
 * taken from cached client configurations. The hooks, the wired services and the caches are
 * process-wide, so the fixture saves and restores the hooks around each test, while tests that
 * depend on the rest reset it in their own bodies. Fake servers record the requests they get,
 * which shows the pages probed and their order.
 */
#include "client/cli/gateway_hooks.h"

#include <gtest/gtest.h>

#include <fstream>

#include "client/cli/root.h"
#include "client/client_cache.h"
#include "client/config/paths.h"
#include "client/config/settings.h"
#include "core/scoped_env.h"
#include "client/test_support.h"
#include "fake/fake_server.h"
#include "fake/platform/platform.h"
#include "gateway/runtime/services.h"
#include "gateway/requests/access_type_detection.h"
#include "gateway/requests/cache_access.h"
#include "gateway/requests/request_creds.h"
#include "gateway/requests/runtime_hooks.h"
#include "infra/cache_frontend/cache.h"

namespace morvelin::clientcli {
namespace {

namespace req = gateway::requests;

// The program's hooks installed over whatever was there; restored after.
class GatewayHooks : public ::testing::Test {
 protected:
  // The copy has to come before the install; taken after it, TearDown would put the program's own
  // hooks back instead of the earlier ones.
  void SetUp() override {
    saved_ = req::Hooks();
    InstallGatewayRequestHooks();
  }
  // Writes the saved set back whole, which also undoes what a test changed through UpdateHooks.
  // The settings hooks were not copied, so they are cleared rather than restored.
  void TearDown() override {
    req::UpdateHooks([this](req::RuntimeHooks& h) { h = saved_; });
    gateway::SetCliSettingsHooks({});
  }

 private:
  req::RuntimeHooks saved_;
};

TEST_F(GatewayHooks, CookiesOfAnotherBuildAreRefused) {
  req::Request r;
  // The accepted value is the whole ProgramVersion() text, with the commit suffix when the build
  // has one.
  r.Headers["Cookie"] = {"run-id-cookie=" + ProgramVersion()};
  EXPECT_TRUE(req::validateRunIdFromCookie(r));
  r.Headers["Cookie"] = {"run-id-cookie=0.0.1.older"};
  auto refused = req::validateRunIdFromCookie(r);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "authentication required");
}

// The detection probes the login pages the browser logins open.
TEST_F(GatewayHooks, AccessTypeDetectionProbesTheBrowserLoginPages) {
  auto auth = fake::FakeServer::Start();
  // Builds a route that answers 200 when the query carries exactly one access_id equal to knownId,
  // and 400 otherwise, a missing parameter included. The id is captured by value because the
  // handler outlives this call.
  auto page = [](const std::string& knownId) {
    return [knownId](const fake::RecordedRequest& r) {
      const auto& ids = r.query.count("access_id") ? r.query.at("access_id") : std::vector<std::string>{};
      if (ids == std::vector<std::string>{knownId}) return fake::Reply::Json(200, "<html></html>");
      return fake::Reply::Json(400, R"({"error":"InvalidAccessId"})");
    };
  };
  auth->Route("GET", "/saml-login", page("p-saml"));
  auth->Route("GET", "/oidc-login", page("p-oidc"));
  // Runs after SetUp, so it replaces two hooks of the set in force: the host becomes the fake one,
  // and the id lookup is cleared, which leaves the login pages to decide.
  req::UpdateHooks([url = auth->BaseUrl()](req::RuntimeHooks& h) {
    h.AuthDNS = [url] { return url; };
    h.GetAccessTypeFromId = nullptr;
  });

  // The SAML page is tried first: p-saml is settled there, p-oidc gets 400 there and 200 from the
  // second page, and p-other gets 400 from both and ends as an API key.
  EXPECT_EQ(req::FindAccessType("p-saml"), "saml2");
  EXPECT_EQ(req::FindAccessType("p-oidc"), "oidc");
  EXPECT_EQ(req::FindAccessType("p-other"), "api_key");
  auto sent = auth->Requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].path, "/saml-login");
  EXPECT_EQ(sent[0].query["is_short_token"], std::vector<std::string>{"true"});
  EXPECT_EQ(sent[0].query["response_mode"], std::vector<std::string>{"auth_code"});
  EXPECT_EQ(sent.back().path, "/oidc-login");
  EXPECT_EQ(sent.back().query["access_id"], std::vector<std::string>{"p-other"});
}

// In this program no authentication client exists at first: detection
// wires the platform's services from the account service's status reply,
// probes the login pages on the authentication host the reply names, and
// tells the settings layer the hosts it found.
TEST_F(GatewayHooks, AccessTypeDetectionWiresTheServicesFromTheAccountService) {
  auto platform = fake::FakePlatform::Start({.kfmCount = 1}).value();
  auto page = [](const std::string& knownId) {
    return [knownId](const fake::RecordedRequest& r) {
      const auto& ids = r.query.count("access_id") ? r.query.at("access_id") : std::vector<std::string>{};
      if (ids == std::vector<std::string>{knownId}) return fake::Reply::Json(200, "<html></html>");
      return fake::Reply::Json(400, R"({"error":"InvalidAccessId"})");
    };
  };
  platform->Auth().Server().Route("GET", "/saml-login", page("p-saml"));
  platform->Auth().Server().Route("GET", "/oidc-login", page("p-oidc"));
  morvelin::testing::ScopedEnv url("MORVELIN_URL", platform->AccountUrl().c_str());
  // Drops services wired by an earlier test, so that the first FindAccessType has to do the
  // wiring, with MORVELIN_URL already set.
  gateway::ResetServicesForTesting();

  EXPECT_EQ(req::FindAccessType("p-saml"), "saml2");
  EXPECT_EQ(req::FindAccessType("p-oidc"), "oidc");
  EXPECT_EQ(req::FindAccessType("p-other"), "api_key");
  EXPECT_EQ(platform->Account().Server().Requests().front().path, "/status");
  EXPECT_EQ(config::GetDuzUrl(), platform->AccountUrl());
  EXPECT_EQ(config::GetAuthDns(), platform->AuthUrl());
  // The wiring keeps the program's settings file pointed at that service.
  const std::string host = platform->AccountUrl().substr(std::string("http://").size());
  std::ifstream in(config::GetFilePath("settings"));
  std::string settings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(settings.find("dns = \"" + host + "\""), std::string::npos) << settings;
  // Forgets the clients of this platform before it stops, so that a later test does not inherit
  // hosts that no longer answer.
  gateway::ResetServicesForTesting();
  platform->Stop();
}

// Without an account-service address the probes answer false and a p- id
// is an API key.
TEST_F(GatewayHooks, AccessTypeDetectionWithoutAnAccountServiceFallsBackToApiKey) {
  morvelin::testing::ScopedEnv url("MORVELIN_URL", nullptr);
  gateway::ResetServicesForTesting();
  EXPECT_EQ(req::FindAccessType("p-any"), "api_key");
  EXPECT_EQ(req::FindAccessType("someone@example.com"), "email_pass");
  EXPECT_EQ(req::FindAccessType("neither"), "");
}

// A gateway cache that holds no temporary credentials of its own.
class emptyGatewayCache : public req::GatewayCache {
 public:
  // A miss on each key sends GetTempToken on to the cached client configurations, the road under
  // test.
  std::optional<Any> Get(const std::string&) override { return std::nullopt; }
  Result<void> SetWithOptions(const std::string&, Any, const cache::CacheOptions*) override { return {}; }
  void Remove(const std::string&) override {}
  bool HasDUZConnectivity() override { return true; }
  bool IsRedisCacheEnabled() override { return false; }
  Result<void> SetToRedisOnly(const std::string&, const Any&, const cache::CacheOptions*) override { return {}; }
  std::optional<Any> GetFromRedis(const std::string&) override { return std::nullopt; }
  bool TakeFromRedis(const std::string&) override { return false; }
  std::pair<std::string, bool> RedisGetString(const std::string&) override { return {"", false}; }
  std::pair<int64_t, bool> RedisIncr(const std::string&) override { return {0, false}; }
  std::optional<Any> GetFromLocalCache(const std::string&) override { return std::nullopt; }
  std::pair<cache::RedisCacheItemMetadata, bool> Metadata(const std::string&) override { return {{}, false}; }
  Result<std::map<std::string, cache::RedisCacheItemMetadata>> KeysWithMetadataPrefix(const std::string&) override {
    return std::map<std::string, cache::RedisCacheItemMetadata>();
  }
};

// A temporary token that a cached client configuration was made for
// resolves to that configuration's static credentials.
TEST_F(GatewayHooks, TemporaryTokensResolveThroughCachedClientConfigurations) {
  auto clients = std::make_shared<client::testing::MapCache>();
  client::SetGlobalCache(clients);
  req::SetGatewayCache(std::make_shared<emptyGatewayCache>());
  auto cfg = std::make_shared<sdk::Config>();
  cfg->StaticCreds = sdk::Credentials{};
  cfg->StaticCreds->AccessId = "p-cached";
  cfg->StaticCreds->Token = "t-cached";
  // The key is client- followed by the token written twice, here hashed; the two entries below use
  // the doubled text unhashed, so both spellings are exercised.
  clients->m["client-" + cache::Hash("t-cachedt-cached")] = Any::Of(cfg);
  clients->m["client-t-baret-bare"] = Any::Of(std::make_shared<sdk::Config>());
  clients->m["client-t-nilt-nil"] = Any::Of(std::shared_ptr<sdk::Config>());

  auto found = req::GetTempToken("t-cached");
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(found->AccessId, "p-cached");
  // Three failures, three messages: t-bare finds a configuration without static credentials,
  // t-none finds no entry and so has no error to quote, and t-nil finds a null pointer and quotes
  // the lookup's error.
  EXPECT_EQ(req::GetTempToken("t-bare").error().Message(), "[GetTempToken]: entity not found in cache");
  EXPECT_EQ(req::GetTempToken("t-none").error().Message(), "[GetTempToken]: entity not found in cache. err: <nil>");
  EXPECT_EQ(req::GetTempToken("t-nil").error().Message(),
            "[GetTempToken]: entity not found in cache. err: [clientCache] nil client config found in cache for "
            "key: ***");

  req::SetGatewayCache(nullptr);
  client::SetGlobalCache(nullptr);
}

}  // namespace
}  // namespace morvelin::clientcli
