/*
 * Builds the SDK client and carries its calls to the account service. NewClient hands the
 * configuration to an installed override, or else wires up the service clients and checks the
 * caller before returning. A typical operation takes credentials from the credentials manager,
 * calls the service through duzApi_ and converts the reply with forward. The manager is null for a
 * client built without an access id, so the methods that use it test for that first. The funnels
 * that merge equal fetches belong to the client and are created on first use.
 */
#include "sdk/internal/client_impl.h"

#include <shared_mutex>
#include <type_traits>

#include "core/json.h"
#include "core/whole_tree.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/http_ex/caller_headers.h"
#include "infra/morvelin_api/common/api_error.h"

namespace morvelin::sdk::internal {

namespace {

// The auth-service client for the configuration's access type.
Result<std::shared_ptr<auth::API>> newAuthApi(const Config& cfg, const std::string& authURL) {
  std::vector<auth::Option> common = {
      auth::WithOptimiseDnsDisable(cfg.DisableDNSOptimization),
      auth::WithExpiration(cfg.StaticCreds ? cfg.StaticCreds->Expiry : 0),
      auth::WithCustomHeaders(cfg.CustomHeaders),
  };
  // These options are appended last in both branches, so a client without an access id also gets
  // the proxy credentials, client type and token.
  auto tail = [&](std::vector<auth::Option>& opts) {
    opts.push_back(auth::WithProxyCredsForwardingIP(cfg.ProxyJWT, cfg.OriginalClientIP));
    opts.push_back(auth::WithClientType(cfg.ClientType));
    opts.push_back(auth::WithToken(cfg.TmpToken));
  };
  // Without an access id no access method is configured, and the access type is not looked at.
  if (cfg.AccessID.empty()) {
    std::vector<auth::Option> opts = common;
    opts.push_back(auth::WithRunAfterRequest(cfg.RunAfterRequest));
    tail(opts);
    return auth::NewAPI(authURL, opts);
  }
  std::vector<auth::CredsRenewalOption> renewal = {auth::CredsRenewalWithMode(cfg.CRMode)};
  if (cfg.CRLogger) renewal.push_back(auth::CredsRenewalWithLogger(cfg.CRLogger));
  std::vector<auth::Option> opts;
  if (cfg.AccessType == kAccessTypeAPIKey) {
    auto seed = crypto_ex::Base64Decode(cfg.APIKey);
    if (!seed) return Fail("failed to decode api key. error: {}", seed.error().Message());
    auto key = crypto_ex::SharedCryptoAdapter().Ecdsa()->RestoreKeyFromSeed(*seed, crypto_ex::Curve::P256);
    // The decoded seed is overwritten before the result is checked, so it is cleared on the
    // failing path as well.
    std::fill(seed->begin(), seed->end(), 0);
    if (!key) return Fail("invalid api key. error: {}", key.error().Message());
    opts.push_back(auth::WithApiKeyAccess(cfg.AccessID, auth::PrivateKey::FromPkey(key->pkey()), renewal));
  } else if (cfg.AccessType == kAccessTypeEmailPass) {
    opts.push_back(auth::WithEmailPassAccess(cfg.AccessID, cfg.Pass, cfg.AccountId, renewal));
  } else if (cfg.AccessType == kAccessTypeToken) {
    // Refused here, so a missing function is reported while the client is being built and not at
    // the first renewal of credentials.
    if (!cfg.AccessTokenFetchFn) return Fail("access token fetch function is required");
    opts.push_back(auth::WithTokenBasedAccess(cfg.AccessID, cfg.AccessTokenFetchFn, renewal));
  } else if (cfg.AccessType == kAccessTypeCertificate) {
    opts.push_back(auth::WithCertBasedAccess(cfg.AccessID, cfg.Cert, cfg.Key, cfg.SignedCertChallengeB64,
                                             cfg.CertChallengeB64, {auth::CredsRenewalWithMode(cfg.CRMode)}));
  } else if (cfg.AccessType == kAccessTypeStaticCreds) {
    if (!cfg.StaticCreds) return Fail("static credentials is required");
    opts.push_back(auth::WithStaticCredsAccess(cfg.StaticCreds));
  } else {
    return Fail("invalid access type");
  }
  for (auto& o : common) opts.push_back(o);
  tail(opts);
  if (cfg.AccessType == kAccessTypeToken) {
    opts.push_back(auth::WithAuthMethodType(cfg.AuthMethodType));
    if (cfg.PreAuthFn) opts.push_back(auth::WithPreAuthFn(cfg.PreAuthFn));
  }
  return auth::NewAPI(authURL, opts);
}

Result<std::shared_ptr<AdminClient>> newClientImpl(std::shared_ptr<Config> cfg) {
  // Both checks come before the first request, as the status call below would already send the
  // caller's headers.
  if (!cfg) return Fail("missing client configuration");
  // Every caller's header reaches the platform's services through here.
  MORVELIN_TRY_VOID(http_ex::CheckCallerHeaders(cfg->CustomHeaders));
  std::vector<duz::Option> duzOpts = {
      duz::WithClientId(cfg->AccessID),
      duz::WithDynamicSecretConfig(cfg->DynamicSecretPullLatency),
      duz::WithOptimiseDnsDisable(cfg->DisableDNSOptimization),
      duz::WithExtraURLValues(cfg->ExtraURLValues),
      duz::WithCustomHeaders(cfg->CustomHeaders),
      duz::WithRunAfterRequest(cfg->RunAfterRequest),
  };
  if (cfg->SaasHealthCheckFn) duzOpts.push_back(duz::WithSaasHealthCheck(cfg->SaasHealthCheckFn));
  auto duzApi = duz::NewAPI(cfg->DUZServerURL, duzOpts);

  // With no auth address given, the account service is asked for it. The answer is written into
  // the shared configuration, so the caller's object changes and a second client built from it
  // skips this call.
  if (cfg->AuthServerURL.empty()) {
    auto st = duzApi->Status();
    if (!st) return Fail("an error occurred when calling the DUZ server. error: {}", st.error().Message());
    // A call may succeed and still bring a null reply, which must not be dereferenced on the next
    // line.
    if (!*st) return Fail("an error occurred when calling the DUZ server. error: empty status reply");
    cfg->AuthServerURL = (*st)->AuthDNS;
  }
  MORVELIN_TRY(authApi, newAuthApi(*cfg, cfg->AuthServerURL));
  auto mgr = authApi->GetCredsManager();
  auto kfmApi =
      kfm::NewAPI({kfm::WithClientId(cfg->AccessID), kfm::WithOptimiseDnsDisable(cfg->DisableDNSOptimization),
                   kfm::WithRunAfterRequest(cfg->RunAfterRequest)});
  auto client = std::make_shared<ClientImpl>(authApi, kfmApi, duzApi, mgr, cfg);
  // Two outcomes are kept apart: a failure means the check could not be completed and is returned
  // as it is, while a refusal means the client is not allowed and is reported as a 403. Without a
  // manager the check is skipped.
  if (cfg->RestrictClient && mgr) {
    auto [refusal, failure] = client->isAllowedClient();
    if (failure) return Fail(*failure);
    if (refusal) return Fail("Status 403 Forbidden. {}", refusal->Message());
  }
  MORVELIN_TRY_VOID(client->initCustomerFragments(cfg->CustomerFragments));
  return std::shared_ptr<AdminClient>(client);
}

std::shared_mutex gNewClientMu;
// The override lives in a function-local static and is returned by reference, so callers must hold
// gNewClientMu while they read or replace it.
NewClientFunc& newClientOverride() {
  static NewClientFunc f;
  return f;
}

// Account-service replies as the client hands them out.
template <class Ret, class R>
Result<Ret> forward(R&& r) {
  if constexpr (std::is_void_v<Ret>) {
    if (!r) return Fail(std::move(r).error());
    return {};
  } else {
    if (!r) return Fail(std::move(r).error());
    // Decided at compile time for each operation. If Ret can be built from the reply, the reply is
    // moved into it. Otherwise the reply is raw JSON, and Ret must be a type like std::optional,
    // with a value_type that can be decoded. A null or zero reply then gives an empty Ret and no
    // error.
    if constexpr (std::is_constructible_v<Ret, decltype(std::move(*r))>) {
      return Ret(std::move(*r));
    } else {
      // The service client still keeps this record as raw JSON: decode it
      // into the data model's record.
      if (!*r || (*r)->IsZero()) return Ret{};
      typename Ret::value_type out;
      if (auto d = json::Unmarshal((*r)->data, out); !d) {
        return Fail(
            common::NewError(common::ErrCodeUnmarshal, "Failed to unmarshal reply object", d.error()));
      }
      return Ret(std::move(out));
    }
  }
}

const char* kDUZCredsFailure = "failed to obtain access credentials to the DUZ service";

}  // namespace

// ---- construction ----------------------------------------------------------------

ClientImpl::ClientImpl(std::shared_ptr<auth::API> authApi, std::shared_ptr<kfm::API> kfmApi,
                       std::shared_ptr<duz::API> duzApi, std::shared_ptr<auth::CredsManagerI> credsManager,
                       std::shared_ptr<Config> cnf)
    : authApi_(std::move(authApi)),
      kfmApi_(std::move(kfmApi)),
      duzApi_(std::move(duzApi)),
      credsManager_(std::move(credsManager)),
      cnf_(std::move(cnf)) {}

}  // namespace morvelin::sdk::internal

namespace morvelin::sdk {

// The override is copied under a shared lock and called after the lock is released. It may
// therefore take long, or call SetNewClient itself, without blocking others or deadlocking.
Result<std::shared_ptr<AdminClient>> NewClient(std::shared_ptr<Config> cfg) {
  NewClientFunc f;
  {
    std::shared_lock lock(internal::gNewClientMu);
    f = internal::newClientOverride();
  }
  if (f) return f(std::move(cfg));
  return internal::newClientImpl(std::move(cfg));
}

// Waits for readers that are copying the function. Setting an empty function brings back the
// normal construction.
void SetNewClient(NewClientFunc f) {
  std::unique_lock lock(internal::gNewClientMu);
  internal::newClientOverride() = std::move(f);
}

}  // namespace morvelin::sdk

namespace morvelin::sdk::internal {

// ---- forwarded operations ----------------------------------------------------------

#define CLIENT_OP(Name, Ret, Params, Args, Op) \
  Result<Ret> ClientImpl::Name Params {        \
    MORVELIN_TRY(creds, GetDUZCreds());        \
    return forward<Ret>(duzApi_->Op Args);     \
  }
// An operation over everything under a path refuses, before anything else,
// a path that names everything of its kind: every road to the account
// service (a command, a gateway's relay, a caller of the library) passes
// here.
#define CLIENT_PATH_OP(Name, Ret, Params, Args, Op, ...)                 \
  Result<Ret> ClientImpl::Name Params {                                  \
    MORVELIN_TRY_VOID(whole_tree::RefuseWholeTree(#Name, {__VA_ARGS__})); \
    MORVELIN_TRY(creds, GetDUZCreds());                                  \
    return forward<Ret>(duzApi_->Op Args);                               \
  }
// Operations listed as ADMIN_OP expand exactly like CLIENT_OP. The macros must exist before the
// include, which generates one method for each entry, and are removed right after it.
#define ADMIN_OP CLIENT_OP
#include "sdk/client_ops.def"
#undef CLIENT_OP
#undef CLIENT_PATH_OP
#undef ADMIN_OP

Result<types::DescribeItemOutput> ClientImpl::DescribeItem(const DescribeItemInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(item, duzApi_->GetItem(creds, in));
  types::DescribeItemOutput out;
  out.Item = std::move(item);
  return out;
}

// The reply is converted by writing it as JSON and reading it back into the output type, so fields
// carry over by their JSON names. A null reply gives a default output and counts as success.
Result<GetAccountDetailsOutput> ClientImpl::GetAccountDetails() {
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(reply, duzApi_->GetAccountDetails(creds));
  GetAccountDetailsOutput out;
  if (!reply) return out;
  MORVELIN_TRY(text, json::Marshal(*reply));
  if (auto r = json::Unmarshal(text, out); !r) {
    return Fail(common::NewError(common::ErrCodeUnmarshal,
                                 "Failed to unmarshal get account details reply object", r.error()));
  }
  return out;
}

// ---- platform credentials ---------------------------------------------------------

namespace {
Error noManager() {
  return Error("the client has no credentials manager: it was built without an access id");
}
}  // namespace

// Credentials longer than the limit are replaced by a short temporary token where one can be had.
// If not, the long credentials are returned after all, so a failed exchange does not fail the
// call.
Result<std::string> ClientImpl::GetDUZCreds() {
  if (!credsManager_) return Fail(newApiErr(noManager(), kDUZCredsFailure));
  auto creds = credsManager_->GetDUZCreds();
  if (!creds) return Fail(newApiErr(creds.error(), kDUZCredsFailure));
  if (creds->size() > auth::kLongCredsLimit) {
    if (auto t = ExtractTtoken(); !t.empty()) return t;
  }
  return creds;
}

Result<std::string> ClientImpl::GetKFMCreds() {
  constexpr const char* kDesc = "failed to obtain access credentials to the KFM instances";
  if (!credsManager_) return Fail(newApiErr(noManager(), kDesc));
  auto creds = credsManager_->GetKFMCreds();
  if (!creds) return Fail(newApiErr(creds.error(), kDesc));
  return creds;
}

// Only static credentials can be exchanged. A token already present is used without a request.
// Every failure ends as an empty string, which GetDUZCreds takes as a sign to keep the original
// credentials.
std::string ClientImpl::ExtractTtoken() {
  if (!cnf_ || !cnf_->StaticCreds) return "";
  if (!cnf_->StaticCreds->Token.empty()) return cnf_->StaticCreds->Token;
  if (!authApi_) return "";
  auto t = authApi_->GetTempToken(*cnf_->StaticCreds);
  return t ? t->Token : std::string();
}

Result<TempTokenReply> ClientImpl::GetTempToken(const Credentials& creds) {
  return authApi_->GetTempToken(creds);
}

Result<Credentials> ClientImpl::GetTempCreds(const std::string& token) {
  // A string without the "t-" prefix is refused here, without a request.
  if (token.size() < 2 || !token.starts_with("t-")) return Fail("invalid token");
  return authApi_->GetTempCreds(token);
}

namespace {

Result<SubClaimsAndIds> subClaimsFrom(const Config* cnf, Result<std::string> creds) {
  // When no credentials come back, static credentials that hold no DUZ credentials but do have
  // both ids still answer from the configuration. Otherwise an error is returned here, while an
  // empty string goes on to the parser.
  if (!creds || creds->empty()) {
    if (cnf != nullptr && cnf->StaticCreds && cnf->StaticCreds->DUZAccessCredentials.empty() &&
        !cnf->StaticCreds->UniqueId.empty() && !cnf->StaticCreds->AccessId.empty()) {
      return SubClaimsAndIds{cnf->StaticCreds->SubClaims, cnf->StaticCreds->AccessId,
                             cnf->StaticCreds->UniqueId};
    }
    if (!creds) return Fail(newApiErr(creds.error(), kDUZCredsFailure));
  }
  MORVELIN_TRY(claims, auth::ParseUnvalidatedClaimsFromJWT(*creds));
  duz::AccessAttaches attaches;
  MORVELIN_TRY_VOID(json::Unmarshal(claims.Attaches, attaches));
  SubClaimsAndIds out{{}, claims.AccessId, claims.UniqueId};
  if (!claims.SubjectParams.empty()) {
    // The subject parameters are a JSON object of claim names to values.
    MORVELIN_TRY(any, json::ParseAny(claims.SubjectParams));
    if (const auto* m = any.As<AnyMap>()) {
      for (const auto& [k, v] : *m) {
        // Indexing creates the entry before the type is known. For example
        // {"team":"a","roles":["x",5],"level":3} gives team [a], roles [x] and level with an empty
        // list: values that are not strings are dropped, but the claim's name stays.
        auto& dst = out.subClaims[k];
        if (const auto* s = v.As<std::string>()) {
          dst.push_back(*s);
        } else if (const auto* l = v.As<AnyList>()) {
          for (const auto& e : *l)
            if (const auto* es = e.As<std::string>()) dst.push_back(*es);
        }
      }
    }
  }
  return out;
}

}  // namespace

Result<SubClaimsAndIds> ClientImpl::GetSubClaims() {
  if (!credsManager_) return Fail(newApiErr(noManager(), kDUZCredsFailure));
  return subClaimsFrom(cnf_.get(), credsManager_->GetDUZCreds());
}

Result<SubClaimsAndIds> ClientImpl::GetSubClaimsWithoutValidation() {
  if (!credsManager_) return Fail(newApiErr(noManager(), kDUZCredsFailure));
  return subClaimsFrom(cnf_.get(), credsManager_->GetDUZCredsWithoutValidation());
}

// Unlike the sub-claims lookup, this does not fall back to the configured ids. A missing access id
// is an error, while a missing unique id is returned empty.
Result<AccessIdAndUid> ClientImpl::GetAccessIdAndUidWithoutValidation() {
  if (!credsManager_)
    return Fail("[getClientAccessIdAndUidWithoutValidation] failed to get creds {}", noManager().Message());
  auto creds = credsManager_->GetDUZCredsWithoutValidation();
  if (!creds)
    return Fail("[getClientAccessIdAndUidWithoutValidation] failed to get creds {}", creds.error().Message());
  auto claims = auth::ParseUnvalidatedClaimsFromJWT(*creds);
  if (!claims) {
    return Fail("[getClientAccessIdAndUidWithoutValidation] failed to parse claims from creds {}",
                claims.error().Message());
  }
  if (claims->AccessId.empty()) return Fail("[getClientAccessIdAndUidWithoutValidation] missing accessId");
  return AccessIdAndUid{claims->AccessId, claims->UniqueId};
}

Result<duz::DerivationCredsReplyObj> ClientImpl::GetDefKeyDerivationCreds(bool originalAccountDefaultKey) {
  if (!credsManager_) return Fail(newApiErr(noManager(), kDUZCredsFailure));
  auto creds = credsManager_->GetDUZCreds();
  if (!creds) return Fail(newApiErr(creds.error(), kDUZCredsFailure));
  // The prefix keeps the two kinds of default key apart for the same credentials; without it one
  // would be answered with the other's derivation credentials.
  const std::string key = (originalAccountDefaultKey ? "originalAccountDefaultKey" : "") + *creds;
  duz::GetDefKeyDerivationCredsReqParams params;
  params.OriginalAccountDefaultKey = originalAccountDefaultKey;
  auto fetch = [&]() -> Result<duz::DerivationCredsReplyObj> {
    MORVELIN_TRY(r, duzApi_->GetDefKeyDerivationCreds(*creds, params));
    // Made an error so that the dereference below is valid.
    if (!r) return Fail("empty derivation credentials reply");
    return std::move(*r);
  };
  auto cached = getDefKeyDerivationCredsFnlCache().Execute(key, fetch);
  if (cached) {
    int64_t now = 0;
    // The service's time is preferred, as the expiry is compared with it; the local clock serves
    // only when that request fails.
    if (auto t = authApi_->Time(); t) {
      now = t->Time;
    } else {
      now = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
    }
    // A cached reply must have more than 600 seconds left. With an expiry of 10000 it is returned
    // at 9399, but at 9400 the service is asked directly.
    if (now < cached->Creds.Expiry - 600) return cached;
  }
  // Also reached when the merged fetch failed, so the error a caller sees is the one from this
  // second attempt. The result is not put into the funnel.
  auto direct = duzApi_->GetDefKeyDerivationCreds(*creds, params);
  if (!direct) return Fail(direct.error());
  if (!*direct) return duz::DerivationCredsReplyObj{};
  return std::move(**direct);
}

Result<std::pair<std::vector<std::string>, std::string>> ClientImpl::extractKFMHostsDNS(
    const std::map<std::string, std::string>& hosts) {
  // Hosts are returned in the order of the sorted numeric ids, not of the map's text keys, among
  // which "10" comes before "2".
  auto ids = getSortedKFMsIds(hosts);
  if (!ids) return Fail(newApiErr(ids.error(), "invalid KFM id"));
  std::vector<std::string> out;
  for (int64_t id : *ids) out.push_back(hosts.at(std::to_string(id)));
  MORVELIN_TRY(kfmCreds, GetKFMCreds());
  return std::make_pair(std::move(out), std::move(kfmCreds));
}

// ---- funnels -------------------------------------------------------------------

Funnel<Any>& ClientImpl::getClassicKeyValueFnlCache() {
  // The once flag lets concurrent first callers share one funnel; with two funnels, equal fetches
  // would no longer be merged. The returned reference is valid as long as the client lives.
  std::call_once(caches_.classicKeyValueFnlOnce,
                 [this] { caches_.classicKeyValueFnl = std::make_unique<Funnel<Any>>(Seconds(1)); });
  return *caches_.classicKeyValueFnl;
}
Funnel<Any>& ClientImpl::getTokenizerKeyValueFnlCache() {
  std::call_once(caches_.tokenizerKeyValueFnlOnce,
                 [this] { caches_.tokenizerKeyValueFnl = std::make_unique<Funnel<Any>>(Seconds(1)); });
  return *caches_.tokenizerKeyValueFnl;
}
Funnel<duz::DerivationCredsReplyObj>& ClientImpl::getDefKeyDerivationCredsFnlCache() {
  std::call_once(caches_.defKeyDerivationCredsFnlOnce, [this] {
    // Results are kept for 30 minutes here against one second in the other two funnels, which is
    // why GetDefKeyDerivationCreds checks the expiry of what it gets.
    caches_.defKeyDerivationCredsFnl = std::make_unique<Funnel<duz::DerivationCredsReplyObj>>(Minutes(30));
  });
  return *caches_.defKeyDerivationCredsFnl;
}

}  // namespace morvelin::sdk::internal
