#include "gateway/requests/offline_auth.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/gotime.h"
#include "gateway/requests/test_support.h"
#include "identity_checks/jwt_peer_testing.h"
#include "identity_checks/kube_auth/k8s_auth.h"
#include "infra/jwt/jwt.h"
#include "infra/utils/http_exception.h"

namespace morvelin::gateway::requests {
namespace {

namespace k8s = authentication::k8s_auth;
using testing::ErrorOf;
using testing::InstalledCache;

const authentication::testing::JwtPeer& P() {
  static authentication::testing::JwtPeer p;
  return p;
}

// A service-account token of the cluster whose key the auth method holds.
std::string ServiceAccountToken(const std::string& name, const std::string& accessId = "p-kube") {
  k8s::KubeAuthMethodTokenIssuer issuer{.AccessId = accessId,
                                        .SigningKey = *jwt::ParsePrivateKeyFromPEM(P().PrivatePem("rsa")),
                                        .TokenExpirationInSec = 3600};
  k8s::ServiceAccount sa{.Name = name, .UID = "u", .PodName = "web-1", .Namespace = "apps", .Audience = {"api"}};
  auto claims = k8s::GetKubeClaims(issuer, sa, "prod", "cfg-9", "id");
  return *jwt::NewWithClaims(jwt::GetSigningMethod("RS256"), *claims).SignedString(issuer.SigningKey);
}

types::AuthMethodAccessInfo KubeMethod(int64_t jwtTtl) {
  std::string pem = P().PublicPem("rsa");
  std::string b64;
  for (size_t p = pem.find('\n') + 1; p < pem.rfind("-----END"); p = pem.find('\n', p) + 1)
    b64 += pem.substr(p, pem.find('\n', p) - p);
  types::AuthMethodAccessInfo info;
  info.AccessRulesType = "k8s";
  info.JwtTtl = jwtTtl;
  info.KubernetesAccessRules =
      types::KubernetesAccessRules{.ServiceAccountNames = {"builder"}, .Namespaces = {"*"}, .PubKeyValue = b64};
  return info;
}

void CacheMethod(const std::string& accessId, types::AuthMethodAccessInfo info) {
  SetToTrevanicCache(kAuthMethodCachePrefix + accessId, Any::Of(std::move(info)));
}

TEST(OfflineK8sMint, MintsCredentialsThatResolveOnlyWhileOffline) {
  InstalledCache installed;
  for (int64_t ttl : {15, 0}) {
    CacheMethod("p-kube", KubeMethod(ttl));
    int64_t before = Time::Now().UnixSeconds();
    auto creds = MintK8sOffline("p-kube", ServiceAccountToken("builder"), "10.0.0.7", "cli");
    ASSERT_TRUE(creds) << creds.error().Message();
    int64_t minutes = ttl == 0 ? 60 : ttl;
    EXPECT_GE(creds->Expiry, before + minutes * 60);
    EXPECT_LE(creds->Expiry, Time::Now().UnixSeconds() + minutes * 60);
    EXPECT_TRUE(std::regex_match(creds->Token, std::regex("t-[0-9a-f]{30}lo.")));
    EXPECT_TRUE(creds->IsOfflinePlaceholder());
    EXPECT_EQ(creds->AccessId, "p-kube");
    EXPECT_TRUE(creds->UniqueId.starts_with("p-kube-cfg-9-")) << creds->UniqueId;
    EXPECT_FALSE(creds->SubClaims.empty());

    EXPECT_EQ(ErrorOf(GetCredsFromToken(creds->Token, "http://127.0.0.1:1", "10.0.0.7", nullptr)),
              "offline placeholder credentials rejected: re-authentication required");
    installed.SetOnline(false);
    auto resolved = GetCredsFromToken(creds->Token, "http://127.0.0.1:1", "10.0.0.7", nullptr);
    ASSERT_TRUE(resolved) << resolved.error().Message();
    EXPECT_EQ(*resolved, *creds);
    installed.SetOnline(true);
  }
}

TEST(OfflineK8sMint, RefusalsAreTheFixedErrorsWithAWarning) {
  InstalledCache installed;
  cache::testing::LogCapture logs;
  types::AuthMethodAccessInfo notKube;
  notKube.AccessRulesType = "api_key";
  CacheMethod("p-api", notKube);
  auto expired = KubeMethod(0);
  expired.AccessExpires = Time::Now().UnixSeconds() - 10;
  CacheMethod("p-expired", expired);
  CacheMethod("p-kube", KubeMethod(0));

  struct Case {
    const char* name;
    std::string accessId, token;
    const Error* want;
    std::string logged;
  } cases[] = {
      {"not cached", "p-none", ServiceAccountToken("builder"), &ErrOfflineK8sMintNotEligible(), ""},
      {"not a kubernetes method", "p-api", ServiceAccountToken("builder"), &ErrOfflineK8sMintNotEligible(), ""},
      {"service account outside the bound rules", "p-kube", ServiceAccountToken("deployer"), &ErrOfflineAuthFailed(),
       "gw-auth: offline k8s mint refused for access id p-kube: reason=signature_or_bound_rules err="},
      {"method expired", "p-expired", ServiceAccountToken("builder", "p-expired"), &ErrOfflineAuthFailed(),
       "gw-auth: offline k8s mint refused for access id p-expired: reason=cached_restrictions err=auth method expired"},
  };
  for (const auto& c : cases) {
    auto r = MintK8sOffline(c.accessId, c.token, "10.0.0.7", "cli");
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().Is(*c.want)) << c.name << ": " << r.error().Message();
    if (!c.logged.empty()) { EXPECT_TRUE(logs->Has(c.logged)) << c.name; }
  }
  for (const auto& line : logs->Lines()) EXPECT_EQ(line.find("eyJ"), std::string::npos) << line;
}

TEST(OfflineK8sMint, WithoutCacheNothingIsEligible) {
  SetGatewayCache(nullptr);
  auto r = MintK8sOffline("p-kube", ServiceAccountToken("builder"), "", "");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrOfflineK8sMintNotEligible()));
}

TEST(OfflineK8sMint, MintRefusalsRaiseAuthenticationFailed) {
  InstalledCache installed;
  cache::testing::LogCapture logs;
  auto live = KubeMethod(0);
  auto expired = KubeMethod(0);
  expired.AccessExpires = Time::Now().UnixSeconds() - 1;
  SubClaimsBuilder ok = [] { return Result<SubClaimsMap>(SubClaimsMap{{"a", {"b"}}}); };
  SubClaimsBuilder bad = [] { return Result<SubClaimsMap>(Fail("no claims")); };
  struct Case {
    std::string uniqueId;
    const types::AuthMethodAccessInfo* info;
    SubClaimsBuilder build;
    std::string logged;
  } cases[] = {
      {"", &live, ok, "gw-auth: offline k8s failed for access id p-kube: reason=missing_unique_id unique_id_name=\"k8s\""},
      {"u-1", &expired, ok, "gw-auth: offline k8s mint refused for access id p-kube: reason=auth_method_expired"},
      {"u-1", &live, bad, "gw-auth: offline k8s mint failed for access id p-kube: reason=build_sub_claims err=no claims"},
  };
  for (const auto& c : cases) {
    auto r = MintGwOwnedCreds("k8s", "p-kube", "k8s", c.uniqueId, *c.info, c.build);
    ASSERT_FALSE(r) << c.logged;
    const auto* ex = utils::AsHttpException(r.error());
    ASSERT_NE(ex, nullptr) << c.logged;
    EXPECT_EQ(ex->Code, 401);
    EXPECT_EQ(ex->Error, "AuthenticationFailed");
    EXPECT_EQ(ex->Msg, "authentication failed (offline)");
    EXPECT_TRUE(logs->Has(c.logged)) << c.logged;
  }
  SetGatewayCache(nullptr);
  auto unseeded = MintGwOwnedCreds("k8s", "p-kube", "k8s", "u-1", live, ok);
  ASSERT_FALSE(unseeded);
  EXPECT_TRUE(logs->Has("reason=seed_cache err=[SaveTempToken]: cache was not init correctly"));
}

}  // namespace
}  // namespace morvelin::gateway::requests
