#include "client/profile.h"

#include <gtest/gtest.h>

#include "client/client_cache.h"
#include "client/config/credentials.h"
#include "client/test_support.h"

namespace morvelin::client {
namespace {

using testing::FakeClient;
using testing::FakeJWT;

const std::string kUID = "u-" + std::string(58, 'A') + "+/";

TEST(ProfileTokens, IsTokenAndIsUID) {
  struct Case {
    std::string profile, uid;
    bool token, isUID;
  };
  for (const auto& c : std::vector<Case>{{"t-x", "", true, false},
                                         {"u-short", "", true, true},
                                         {"work", "", false, false},
                                         {"work", "u-1", true, true},
                                         {"", "", false, false}}) {
    Profile p;
    p.ProfileName = c.profile;
    p.UIDToken = c.uid;
    EXPECT_EQ(p.IsToken(), c.token) << c.profile << "/" << c.uid;
    EXPECT_EQ(p.IsUID(), c.isUID) << c.profile << "/" << c.uid;
  }
  EXPECT_TRUE(IsUIDTokenText(kUID));
  EXPECT_FALSE(IsUIDTokenText(kUID + "A"));
  EXPECT_FALSE(IsUIDTokenText("u-" + std::string(59, 'A') + "!"));
  EXPECT_TRUE(IsOfflineToken("t-" + std::string(30, 'a') + "lo" + "m"));
  EXPECT_FALSE(IsOfflineToken("t-" + std::string(31, 'a') + "lo"));
}

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProfileServices s;
    s.isCacheDisabled = [this] { return cacheOff; };
    s.getClientProfile = [this](const std::string& name, bool curl) -> Result<config::ClientProfile> {
      loaded.push_back(name + (curl ? "(curl)" : ""));
      config::ClientProfile p;
      p.ProfileName = name;
      p.AccessId = "p-" + name;
      return p;
    };
    s.getClientUidProfile = [this](const std::string& token) -> Result<config::ClientProfile> {
      loaded.push_back("uid:" + token.substr(0, 4));
      config::ClientProfile p;
      p.ProfileName = token;
      p.AccessId = "p-uid";
      return p;
    };
    s.resolveDefaultProfileName = [] { return std::string("default"); };
    s.createClientFromProfile =
        [this](const config::ClientProfile& p,
               const std::vector<sdk::ClientOption>& opts) -> Result<std::shared_ptr<sdk::AdminClient>> {
      created++;
      auto c = std::make_shared<FakeClient>();
      sdk::ApplyOptions(c->config, opts);
      c->config.StaticCreds = sdk::Credentials{};
      c->config.StaticCreds->DUZAccessCredentials = FakeJWT(
          R"({"access_id":")" + p.AccessId + R"(","unique_id":"u1","exp":)" + std::to_string(expiry) + "}");
      c->creds.creds = *c->config.StaticCreds;
      lastOpts = c->config;
      return std::shared_ptr<sdk::AdminClient>(c);
    };
    SetProfileServices(s);
  }
  void TearDown() override {
    ResetProfileServices();
    SetGlobalCache(nullptr);
    sdk::SetNewClient(nullptr);
  }

  bool cacheOff = true;
  int created = 0;
  int64_t expiry = 4102444800;  // 2100
  std::vector<std::string> loaded;
  sdk::Config lastOpts;
};

TEST_F(ProfileTest, UIDTokenInProfileMovesToUIDToken) {
  Profile p;
  p.ProfileName = kUID;
  ASSERT_TRUE(p.ClientProfile(false).has_value());
  EXPECT_EQ(p.UIDToken, kUID);
  EXPECT_EQ(p.ClientProfileName(), "");
  EXPECT_EQ(loaded, std::vector<std::string>{"uid:u-AA"});

  Profile notUID;
  notUID.ProfileName = "u-abc";
  ASSERT_TRUE(notUID.ClientProfile(false).has_value());
  EXPECT_EQ(notUID.ProfileName, "u-abc");
  EXPECT_EQ(loaded.back(), "u-abc");
}

TEST_F(ProfileTest, DefaultProfileAndRelayContext) {
  Profile p;
  ASSERT_TRUE(p.ClientProfile(false).has_value());
  EXPECT_EQ(p.ProfileName, "default");
  Profile relay;
  auto r = relay.ClientProfile(true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "invalid token");
  Profile token;
  token.ProfileName = "t-abc";
  ASSERT_TRUE(token.ClientProfile(true).has_value());
  EXPECT_EQ(loaded.back(), "t-abc(curl)");
}

TEST_F(ProfileTest, ClientOptionsAndClientType) {
  Profile p;
  p.ProfileName = "t-abc";
  p.ClientConfig({sdk::WithCustomHeaders({{"X-A", {"1"}}})});
  ASSERT_TRUE(p.Client(true, {}).has_value());
  EXPECT_TRUE(lastOpts.RestrictClient);
  EXPECT_EQ(lastOpts.ClientType, "curl_proxy");
  EXPECT_EQ(lastOpts.CustomHeaders["X-A"], std::vector<std::string>{"1"});

  ASSERT_TRUE(p.Client(true, {sdk::WithClientType("gateway")}).has_value());
  EXPECT_EQ(lastOpts.ClientType, "gateway");
  ASSERT_TRUE(p.Client(false, {}).has_value());
  EXPECT_FALSE(lastOpts.RestrictClient);
  EXPECT_EQ(lastOpts.ClientType, "");
}

TEST(HashHeaders, IgnoresGatewayIdentityHeaders) {
  sdk::Header a = {{"X-Team", {"a", "b"}}};
  sdk::Header b = a;
  b["Gw-Cluster-Identity"] = {"c1"};
  b["GW-ADDRESS"] = {"x"};
  EXPECT_EQ(hashHeaders(a), hashHeaders(b));
  EXPECT_EQ(hashHeaders(a).size(), 32u);
  EXPECT_EQ(hashHeaders(a), Md5Hex("X-Team:a,b\n"));
  EXPECT_EQ(hashHeaders({{"Gw-Address", {"x"}}}), Md5Hex(""));
  EXPECT_NE(hashHeaders(a), hashHeaders({{"X-Team", {"a"}}}));
}

TEST_F(ProfileTest, SecretCacheKey) {
  FakeClient c;
  c.creds.creds.DUZAccessCredentials = FakeJWT(R"({"access_id":"p-1","sub_params":"{\"k\":1}"})");
  Profile p;
  EXPECT_EQ(*p.GetSecretCacheKey(&c), "p-1_" + Md5Hex("{\"k\":1}"));
  FakeClient noClaims;
  p.ProfileName = "t-abc";
  p.UIDToken = "u-x";
  EXPECT_EQ(*p.GetSecretCacheKey(&noClaims), "str-t-abc-u-x");
  Profile named;
  named.ProfileName = "work";
  EXPECT_EQ(named.GetSecretCacheKey(&noClaims).error().Message(), "invalid key");
}

// ---- the client cache of a gateway process ------------------------------------

using testing::MapCache;

TEST_F(ProfileTest, CachedClientKeepsTheRequestsRestriction) {
  cacheOff = false;
  auto cache = std::make_shared<MapCache>();
  SetGlobalCache(cache);
  sdk::SetNewClient([](std::shared_ptr<sdk::Config> cfg) -> Result<std::shared_ptr<sdk::AdminClient>> {
    auto c = std::make_shared<FakeClient>();
    c->config = *cfg;
    if (cfg->StaticCreds) c->creds.creds = *cfg->StaticCreds;
    return std::shared_ptr<sdk::AdminClient>(c);
  });

  Profile first;
  first.ProfileName = "t-abc";
  auto c1 = first.Client(true, {});
  ASSERT_TRUE(c1.has_value()) << c1.error().Message();
  EXPECT_EQ(created, 1);

  Profile again;
  again.ProfileName = "t-abc";
  auto c2 = again.Client(true, {});
  ASSERT_TRUE(c2.has_value()) << c2.error().Message();
  EXPECT_EQ(created, 1);  // revived from the cache
  EXPECT_TRUE((*c2)->GetConfig()->RestrictClient);
}

TEST_F(ProfileTest, ExpiredCachedClientIsDropped) {
  cacheOff = false;
  auto cache = std::make_shared<MapCache>();
  SetGlobalCache(cache);
  sdk::SetNewClient([](std::shared_ptr<sdk::Config> cfg) -> Result<std::shared_ptr<sdk::AdminClient>> {
    auto c = std::make_shared<FakeClient>();
    c->config = *cfg;
    if (cfg->StaticCreds) c->creds.creds = *cfg->StaticCreds;
    return std::shared_ptr<sdk::AdminClient>(c);
  });
  config::SetClockForTesting([] { return int64_t{2000000000}; });
  expiry = 2000000000 - 30;  // expired 30 seconds ago: still used
  Profile p;
  p.ProfileName = "t-abc";
  ASSERT_TRUE(p.Client(false, {}).has_value());
  ASSERT_TRUE(p.Client(false, {}).has_value());
  EXPECT_EQ(created, 1);

  cache->m.clear();
  expiry = 2000000000 - 61;  // expired 61 seconds ago: dropped
  Profile q;
  q.ProfileName = "t-xyz";
  ASSERT_TRUE(q.Client(false, {}).has_value());
  const std::string tokenKey = TokenCacheKey("t-xyz", "t-xyz", "");
  cache->m[tokenKey + "_duz_creds"] = Any::Of(std::string("x"));
  ASSERT_TRUE(q.Client(false, {}).has_value());
  // The stale entry is gone; the new build comes from the request funnel,
  // which keeps a finished build for a few seconds.
  EXPECT_EQ(created, 2);
  EXPECT_EQ(cache->m.count(tokenKey + "_duz_creds"), 0u);
  config::SetClockForTesting(nullptr);
}

TEST_F(ProfileTest, ConfigCacheEntries) {
  auto cache = std::make_shared<MapCache>();
  SetGlobalCache(cache);
  sdk::Config cfg;
  cfg.StaticCreds = sdk::Credentials{};
  cfg.StaticCreds->DUZAccessCredentials = FakeJWT(R"({"access_id":"p-1","unique_id":"u1"})");
  SaveClientConfigInCache("client-A", &cfg, "");
  SaveClientConfigInCache("client-B", &cfg, "");
  EXPECT_EQ(cache->m.count("client-A"), 0u);
  auto b = GetClientConfigFromGlobalCache("client-B", true);
  ASSERT_TRUE(b.has_value());
  EXPECT_TRUE(b->found);
  EXPECT_EQ(b->config->TokenAlias, "client-B");

  cache->m["client-t-secret"] = Any::Of(std::string("clientId-missing"));
  auto masked = GetClientConfigFromGlobalCache("client-t-secret", true);
  ASSERT_FALSE(masked.has_value());
  EXPECT_EQ(masked.error().Message(),
            "[clientCache] identity key not found. tokenKey: ***, identityKey: clientId-missing");
  EXPECT_EQ(cache->m.count("client-t-secret"), 0u);

  cache->m["client-odd"] = Any::Of(int64_t{3});
  EXPECT_EQ(GetClientConfigFromGlobalCache("odd-key", false).has_value(), true);
  EXPECT_EQ(
      GetClientConfigFromGlobalCache("client-odd", false).error().Message(),
      "[clientCache] unexpected tokenKey value. tokenKey: ***, value type: int64");  // "client-" holds "t-"
}

TEST_F(ProfileTest, OfflineCredentialsNeedCachedRestrictions) {
  auto cache = std::make_shared<MapCache>();
  SetGlobalCache(cache);
  sdk::Config cached;
  cached.StaticCreds = sdk::Credentials{};
  cached.StaticCreds->AccessId = "p-off";
  cached.StaticCreds->UniqueId = "u1";
  auto r = enforceCachedAuthMethodRestrictions(cached, sdk::Config{});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "auth method not cached; offline credentials rejected");

  sdk::Config online;
  online.StaticCreds = sdk::Credentials{};
  online.StaticCreds->DUZAccessCredentials = "x.y.z";
  EXPECT_TRUE(enforceCachedAuthMethodRestrictions(online, sdk::Config{}).has_value());
}

}  // namespace
}  // namespace morvelin::client
