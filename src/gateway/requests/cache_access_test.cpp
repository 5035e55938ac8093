/*
 * Runs the cache access functions against a fake authentication service and, in most tests, an
 * installed cache with a real Redis interface behind it. The tests count the requests the service
 * receives to tell a cached answer from a fetched one, and read TTLs straight from Redis to see
 * the lifetime actually written. Credentials are built by small helpers, either as offline
 * placeholders or as ordinary ones that name their access id inside a JWT.
 */
#include "gateway/requests/cache_access.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/gotime.h"
#include "fake/auth/fake_auth.h"
#include "gateway/requests/test_support.h"
#include "infra/types/tables.h"

namespace morvelin::gateway::requests {
namespace {

using testing::ErrorOf;
using testing::InstalledCache;

// An authentication service that exchanges the one token it knows for fresh
// credentials of "p-tok" and records the requests.
struct TempTokenService {
  std::unique_ptr<fake::FakeAuthService> svc = fake::FakeAuthService::Start();
  TempTokenService() {
    // The handler captures this, so the object must stay where it was built for as long as the
    // service runs.
    svc->Server().Route("GET", "/get-tmp-creds", [this](const fake::RecordedRequest& r) {
      if (r.Header("morvelinaccesstoken") != "t-known") return fake::Reply::Json(401, R"({"error":"bad token"})");
      return svc->IssueSystemCredentials("p-tok");
    });
  }
  size_t Asked() const { return svc->Server().RequestCount(); }
};

// Names its access id directly and carries no DUZAccessCredentials, unlike the result of
// ForAccess. A negative secondsLeft gives a placeholder that has already expired.
Credentials PlaceholderFor(const std::string& accessId, int64_t secondsLeft) {
  Credentials c;
  c.AccessId = accessId;
  c.UniqueId = "uid-1";
  c.Expiry = Time::Now().UnixSeconds() + secondsLeft;
  return c;
}

Credentials ForAccess(const std::string& accessId) {
  Credentials c;
  // For "p-api" the payload is {"access_id":"p-api"}, from which ResolveAccessId gets the id. No
  // signature is needed, as these tests only read the claim.
  c.DUZAccessCredentials = fake::MakeUnsignedJwt(R"({"access_id":")" + accessId + R"("})");
  c.Expiry = Time::Now().UnixSeconds() + 3600;
  return c;
}

void CacheAuthMethod(const std::string& accessId, types::AuthMethodAccessInfo info) {
  // Needs an installed cache; without one the write is silently dropped and the auth method counts
  // as not cached.
  SetToTrevanicCache(kAuthMethodCachePrefix + accessId, Any::Of(std::move(info)));
}

TEST(GatewayCacheAccess, WithoutCacheEveryReadFailsAndTheServiceIsAskedEveryTime) {
  // The handle is global to the process, so it is cleared explicitly instead of relying on what
  // ran before.
  SetGatewayCache(nullptr);
  EXPECT_TRUE(HasDUZConnectivity());
  EXPECT_EQ(ErrorOf(GetFromTrevanicCache("k")), "cache is unavailable");
  EXPECT_EQ(ErrorOf(GetTempToken("t-known")), "[GetTempToken]: cache was not init correctly");
  Credentials c;
  EXPECT_EQ(ErrorOf(SaveTempToken("t-known", &c, Minutes(5))), "[SaveTempToken]: cache was not init correctly");
  EXPECT_EQ(ErrorOf(GetAuthMethodCache("p-1")), "auth method not cached");
  EXPECT_FALSE(GetAndDeleteKVTOAuthPendingAuth("s"));

  TempTokenService auth;
  for (int i = 0; i < 2; i++) {
    auto creds = GetCredsFromToken("t-known", auth.svc->BaseUrl(), "", nullptr);
    ASSERT_TRUE(creds) << creds.error().Message();
    EXPECT_FALSE(creds->DUZAccessCredentials.empty());
  }
  // Counted before the call with the unknown token, which sends a request of its own.
  EXPECT_EQ(auth.Asked(), 2u);
  EXPECT_EQ(ErrorOf(GetCredsFromToken("t-other", auth.svc->BaseUrl(), "", nullptr)).find("401") != std::string::npos,
            true);
}

TEST(GatewayCacheAccess, FreshCredentialsAreCachedAndServedFromTheCache) {
  InstalledCache installed;
  TempTokenService auth;
  Header headers{{"Morvelinclienttype", {"cli"}}};
  auto first = GetCredsFromToken("t-known", auth.svc->BaseUrl(), "10.0.0.1", &headers);
  ASSERT_TRUE(first) << first.error().Message();
  // On a miss the caller's headers travel on to the service.
  EXPECT_EQ(auth.svc->Server().Requests().at(0).Header("morvelinclienttype"), "cli");
  auto second = GetCredsFromToken("t-known", auth.svc->BaseUrl(), "10.0.0.1", &headers);
  ASSERT_TRUE(second) << second.error().Message();
  // Still one request after two calls, so the second answer came from the cache.
  EXPECT_EQ(auth.Asked(), 1u);
  EXPECT_EQ(second->DUZAccessCredentials, first->DUZAccessCredentials);
  EXPECT_EQ(second->Token, "t-known");
  // Stored under the hashed token, never the token itself.
  EXPECT_TRUE(GetFromTrevanicCache(std::string(kClientTokenCachePrefix) + cache::Hash("t-known")));
  EXPECT_FALSE(GetFromTrevanicCache(std::string(kClientTokenCachePrefix) + "t-known"));
}

TEST(GatewayCacheAccess, CredentialsWithFiftyNineSecondsLeftAreExpired) {
  InstalledCache installed;
  TempTokenService auth;
  // One second short of the 60-second margin, so even credentials fresh from the service are
  // refused.
  auth.svc->SetCredsLifetime(std::chrono::seconds(59));
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(ErrorOf(GetCredsFromToken("t-known", auth.svc->BaseUrl(), "", nullptr)), "Invalid client credentials");
  }
  EXPECT_EQ(auth.Asked(), 2u);  // nothing was cached

  // Now the same limit on the cached path. SaveTempToken does not look at Expiry, so the stale
  // entry can be stored, and reading it back fails without a request to the service.
  Credentials cached = ForAccess("p-api");
  cached.Expiry = Time::Now().UnixSeconds() + 59;
  ASSERT_TRUE(SaveTempToken("t-old", &cached, Minutes(5)));
  EXPECT_EQ(ErrorOf(GetCredsFromToken("t-old", auth.svc->BaseUrl(), "", nullptr)), "Invalid client credentials");
  // Expiry less 60 is the next full second, so the check passes if it runs within the current one.
  cached.Expiry = Time::Now().UnixSeconds() + 61;
  ASSERT_TRUE(SaveTempToken("t-old", &cached, Minutes(5)));
  EXPECT_TRUE(GetCredsFromToken("t-old", auth.svc->BaseUrl(), "", nullptr));
}

TEST(GatewayCacheAccess, OfflinePlaceholdersServeOnlyWhileThePlatformIsUnreachable) {
  InstalledCache installed;
  types::AuthMethodAccessInfo info;
  info.AccessRulesType = "k8s";
  info.CIDRWhitelist = "10.0.0.0/8";
  CacheAuthMethod("p-k8s", info);
  Credentials ph = PlaceholderFor("p-k8s", 600);
  ASSERT_TRUE(SaveTempToken("t-off", &ph, Duration(0)));
  // No auth method is cached for this id, so its restrictions cannot be looked up.
  Credentials orphan = PlaceholderFor("p-unknown", 600);
  ASSERT_TRUE(SaveTempToken("t-orphan", &orphan, Duration(0)));
  Credentials past = PlaceholderFor("p-k8s", -1);
  ASSERT_TRUE(SaveTempToken("t-past", &past, Minutes(5)));

  // Cached placeholders are settled without the service, so this address is never contacted.
  const std::string unused = "http://127.0.0.1:1";
  // The installed cache starts out online, which alone is enough to refuse a valid placeholder.
  EXPECT_EQ(ErrorOf(GetCredsFromToken("t-off", unused, "10.1.1.1", nullptr)),
            "offline placeholder credentials rejected: re-authentication required");
  installed.SetOnline(false);
  auto ok = GetCredsFromToken("t-off", unused, "10.1.1.1", nullptr);
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(ok->Token, "t-off");
  EXPECT_EQ(ok->UniqueId, "uid-1");
  // Only a non-empty error is expected, as its wording belongs to the validation module.
  EXPECT_NE(ErrorOf(GetCredsFromToken("t-off", unused, "192.168.1.1", nullptr)), "");
  EXPECT_EQ(ErrorOf(GetCredsFromToken("t-orphan", unused, "10.1.1.1", nullptr)),
            "auth method not cached; offline credentials rejected");
  // Address and auth method are both acceptable here, so only the passed Expiry can be the cause.
  EXPECT_EQ(ErrorOf(GetCredsFromToken("t-past", unused, "10.1.1.1", nullptr)), "Invalid client credentials");
}

TEST(GatewayCacheAccess, TempTokenLifetimeFollowsTheAuthMethod) {
  InstalledCache installed;
  types::AuthMethodAccessInfo saml;
  saml.AccessRulesType = "saml2";
  CacheAuthMethod("p-saml", saml);
  types::AuthMethodAccessInfo oidc;
  // AccessRulesType stays unset, so the method must be recognised by its rules alone.
  oidc.OIDCAccessRules = types::OIDCAccessRules{};
  oidc.JwtTtl = 15;
  CacheAuthMethod("p-oidc", oidc);
  types::AuthMethodAccessInfo apiKey;
  apiKey.AccessRulesType = "api_key";
  // Set so that the case below shows JwtTtl being ignored for a method that is neither federated
  // nor Kubernetes.
  apiKey.JwtTtl = 15;
  CacheAuthMethod("p-api", apiKey);

  // The last one, nobody, keeps its defaults and so has no access id to resolve.
  Credentials saml2 = ForAccess("p-saml"), oidcC = ForAccess("p-oidc"), api = ForAccess("p-api"),
              unknown = ForAccess("p-unknown"), nobody;
  struct Case {
    const char* name;
    const Credentials* creds;
    Duration given, want;
  } cases[] = {
      {"saml, lifetime 0, JwtTtl 0", &saml2, Duration(0), Minutes(60)},
      {"saml, lifetime given", &saml2, Minutes(7), Minutes(7)},
      {"oidc rules, lifetime 0, JwtTtl 15", &oidcC, Duration(0), Minutes(15)},
      {"access key: default lifetime", &api, Minutes(7), Duration(0)},
      {"not cached: as given", &unknown, Minutes(7), Minutes(7)},
      {"not cached, 0: default", &unknown, Duration(0), Duration(0)},
      {"no access id", &nobody, Minutes(7), Duration(0)},
      {"no credentials", nullptr, Minutes(7), Duration(0)},
  };
  // The name is printed on failure, since the nanosecond counts alone would not tell which case
  // broke.
  for (const auto& c : cases) EXPECT_EQ(tempTokenCacheTTL(c.creds, c.given).ns, c.want.ns) << c.name;

  // The written entry expires with the lifetime chosen.
  ASSERT_TRUE(SaveTempToken("t-saml", &saml2, Duration(0)));
  // Asks Redis itself, which takes the full key including the prefix the cache puts in front.
  std::string ttl = installed.Redis().Cli({"TTL", std::string(cache::kCachedObjectPrefix) + kClientTokenCachePrefix +
                                                      cache::Hash("t-saml")});
  // The SAML default of 60 minutes is 3600 seconds; the lower bound leaves 100 seconds for a slow
  // run.
  EXPECT_GT(std::stoll(ttl), 3500) << ttl;
}

TEST(GatewayCacheAccess, RestrictionContextTakesTheOriginalClientIpOnlyWhenNoneIsGiven) {
  // The names are spelled in different case from the ones looked up, so this also covers the
  // case-insensitive match.
  Header h{{"MORVELINORIGINALCLIENTIP", {"10.9.9.9"}}, {"Morvelinclienttype", {"sdk"}}};
  struct Case {
    std::string ip;
    const Header* headers;
    std::string wantIp, wantType;
  } cases[] = {
      {"", &h, "10.9.9.9", "sdk"},
      {"10.0.0.1", &h, "10.0.0.1", "sdk"},
      {"10.0.0.1", nullptr, "10.0.0.1", ""},
  };
  for (const auto& c : cases) {
    auto rc = RestrictionContextFromRequest(c.ip, c.headers);
    EXPECT_EQ(rc.clientIp, c.wantIp);
    EXPECT_EQ(rc.clientType, c.wantType);
    EXPECT_FALSE(rc.expiryOnly);
  }
}

TEST(GatewayCacheAccess, KovantisOAuthStoresRedeemOnceAndFollowExpiry) {
  InstalledCache installed;
  types::KVTOAuthPendingAuth pending;
  pending.State = "st-1";
  pending.CodeVerifier = "verifier";
  EXPECT_TRUE(PutKVTOAuthPendingAuth(&pending));
  EXPECT_FALSE(PutKVTOAuthPendingAuth(nullptr));
  // The first call both returns and deletes the record, which is why the same state finds nothing
  // a few lines on.
  auto got = GetAndDeleteKVTOAuthPendingAuth("st-1");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->CodeVerifier, "verifier");
  EXPECT_FALSE(GetAndDeleteKVTOAuthPendingAuth("st-1"));

  // ExpiresAt is left at zero, which selects the one-hour lifetime checked through the TTL below.
  types::KVTOAuthToken noExpiry{.AccessToken = "at-1"};
  PutKVTOAuthToken("caller", &noExpiry);
  ASSERT_TRUE(GetKVTOAuthToken("caller"));
  EXPECT_EQ(GetKVTOAuthToken("caller")->AccessToken, "at-1");
  // The SHA-256 part has 64 hexadecimal digits whatever the length of the caller's key.
  EXPECT_EQ(kvtOAuthTokenKey("caller").size(), std::string(kKVTOAuthTokenPrefix).size() + 64);
  std::string ttl = installed.Redis().Cli({"TTL", std::string(cache::kCachedObjectPrefix) + kvtOAuthTokenKey("caller")});
  EXPECT_GT(std::stoll(ttl), 3500);
  EXPECT_LE(std::stoll(ttl), 3600);
  // Expired five seconds ago, so the computed lifetime is negative and nothing is written.
  types::KVTOAuthToken expired{.AccessToken = "at-2", .ExpiresAt = Time::Now().Add(Seconds(-5))};
  PutKVTOAuthToken("late", &expired);
  EXPECT_FALSE(GetKVTOAuthToken("late"));
}

TEST(GatewayCacheAccess, OfflineTokensHaveTheirFixedForm) {
  // The closing dot stands for the tag, which varies with the tenant.
  static const std::regex form("t-[0-9a-f]{30}lo.");
  auto a = MintOfflineTToken("");
  auto b = MintOfflineTToken("https://vault.morvelin.io");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 35u);
  EXPECT_TRUE(std::regex_match(*a, form)) << *a;
  // The random digits alone make two tokens differ, whatever their tags are.
  EXPECT_NE(*a, *b);
  // An empty service URL ends up with the MTE tag.
  EXPECT_EQ(a->back(), types::TenantType("MTE").Tag());
}

}  // namespace
}  // namespace morvelin::gateway::requests
