#include "gateway/requests/offline_auth.h"

#include <memory>

#include "core/gofmt.h"
#include "core/gotime.h"
#include "gateway/requests/runtime_hooks.h"
#include "identity_checks/kube_auth/k8s_auth.h"
#include "infra/authentication/validation/validation.h"
#include "infra/log/log.h"
#include "infra/subjectparams/subjectparams.h"
#include "infra/utils/http_exception.h"

namespace morvelin::gateway::requests {

const Error& ErrOfflineK8sMintNotEligible() {
  static const Error e("offline k8s mint not eligible");
  return e;
}

const Error& ErrOfflineAuthFailed() {
  static const Error e("authentication failed (offline)");
  return e;
}

namespace {
Error offlineRefusal() { return utils::NewHttpException(401, "AuthenticationFailed", "authentication failed (offline)"); }
}  // namespace

Result<Credentials> MintK8sOffline(const std::string& accessId, const std::string& token, const std::string& clientIp,
                                   const std::string& clientType) {
  auto info = GetAuthMethodCache(accessId);
  if (!info || !info->KubernetesAccessRules) return Fail(ErrOfflineK8sMintNotEligible());
  auto params = authentication::k8s_auth::AuthenticateKubernetesSignature(&*info->KubernetesAccessRules, token, accessId);
  if (!params) {
    log::Warnf("gw-auth: offline k8s mint refused for access id {}: reason=signature_or_bound_rules err={}", accessId,
               params.error().Message());
    return Fail(ErrOfflineAuthFailed());
  }
  if (auto ok = validation::ValidateCachedAuthMethodRestrictions(&*info, clientIp, clientType); !ok) {
    log::Warnf("gw-auth: offline k8s mint refused for access id {}: reason=cached_restrictions err={}", accessId,
               ok.error().Message());
    return Fail(ErrOfflineAuthFailed());
  }
  auto rp = std::make_shared<types::KubernetesResourceParams>(*params);
  std::string uniqueId = authentication::k8s_auth::UniqueID(accessId, rp.get());
  SubClaimsBuilder build = [rp, clientIp]() -> Result<SubClaimsMap> {
    subjectparams::SubjectParams sp;
    sp.KubernetesResourceParams = rp;
    sp.ClientIp = clientIp;
    return sp.ExtractSubClaims("k8s");
  };
  return MintGwOwnedCreds("k8s", accessId, "k8s", uniqueId, *info, build);
}

Result<Credentials> MintGwOwnedCreds(const std::string& kind, const std::string& accessId,
                                     const std::string& uniqueIdName, const std::string& uniqueId,
                                     const types::AuthMethodAccessInfo& info, const SubClaimsBuilder& build) {
  if (uniqueId.empty()) {
    log::Warnf("gw-auth: offline {} failed for access id {}: reason=missing_unique_id unique_id_name={}", kind,
               accessId, Q(uniqueIdName));
    return Fail(offlineRefusal());
  }
  if (isAuthMethodExpired(&info)) {
    log::Warnf("gw-auth: offline {} mint refused for access id {}: reason=auth_method_expired", kind, accessId);
    return Fail(offlineRefusal());
  }
  auto subClaims = build ? build() : Result<SubClaimsMap>(SubClaimsMap{});
  if (!subClaims) {
    log::Warnf("gw-auth: offline {} mint failed for access id {}: reason=build_sub_claims err={}", kind, accessId,
               subClaims.error().Message());
    return Fail(offlineRefusal());
  }
  auto creds = newOfflinePlaceholderCreds(accessId, uniqueId, info, std::move(*subClaims));
  if (!creds) {
    log::Warnf("gw-auth: offline {} mint failed for access id {}: reason=build_creds err={}", kind, accessId,
               creds.error().Message());
    return Fail(offlineRefusal());
  }
  if (auto seeded = seedOfflinePlaceholderCache(*creds); !seeded) {
    log::Warnf("gw-auth: offline {} mint failed for access id {}: reason=seed_cache err={}", kind, accessId,
               seeded.error().Message());
    return Fail(offlineRefusal());
  }
  return creds;
}

Result<Credentials> newOfflinePlaceholderCreds(const std::string& accessId, const std::string& uniqueId,
                                               const types::AuthMethodAccessInfo& info, SubClaimsMap subClaims) {
  auto urlFn = Hooks().MorvelinUrl;
  MORVELIN_TRY(token, MintOfflineTToken(urlFn ? urlFn() : std::string()));
  int64_t minutes = info.JwtTtl < 1 ? 60 : info.JwtTtl;
  Credentials c;
  c.AccessId = accessId;
  c.UniqueId = uniqueId;
  c.SubClaims = std::move(subClaims);
  c.Expiry = Time::Now().Add(Minutes(minutes)).UnixSeconds();
  c.Token = token;
  return c;
}

bool isAuthMethodExpired(const types::AuthMethodAccessInfo* info) {
  if (info == nullptr || info->AccessExpires < 1) return false;
  return Time::Now().After(Time::Unix(info->AccessExpires));
}

Result<void> seedOfflinePlaceholderCache(Credentials& creds) {
  std::string token = creds.Token;
  return SaveTempToken(token, &creds, creds.GetCredDuration());
}

}  // namespace morvelin::gateway::requests
