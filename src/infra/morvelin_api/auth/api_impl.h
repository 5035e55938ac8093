// The authentication client's implementation: its settings, the two request
// forms and the small encode/decode helpers every operation uses.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/urlx.h"
#include "infra/morvelin_api/auth/api.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/morvelin_api/common/request.h"

namespace morvelin::auth {

struct Config {
  common::APIConfig apiConfig;
  std::string DNS;
  std::string CertAuthDns;
  std::string accessId;
  std::string accountId;
  PrivateKey prvKey;
  std::string pass;
  std::string cert;
  std::string key;
  std::function<Result<std::string>()> tokenFetchFn;
  std::string credsManagerType;  // "static_creds", "auto_renewal"
  bool withTmpToken = true;
  bool serviceCreds = false;
  std::string authMethodType;
  std::string originalClientIP;
  std::string proxyJWT;
  std::string clientType;
  std::string credsRenewalMethod;  // "api_key", "email_pass", "token_based", "certificate"
  std::vector<CredsRenewalOption> credsRenewalOps;
  std::vector<StaticCredsOption> staticCredsOps;
  std::optional<CredentialsReplyObj> serviceStaticCreds;
  std::optional<SystemAccessCredentialsReplyObj> staticSysAccessCreds;
  int64_t credsExpirySecs = 0;
  HeaderMap customHeaders;
  std::function<Result<void>(const std::string&)> preAuthFn;
  std::string certChallengeB64;
  std::string signedCertChallengeB64;
};

using Query = urlx::Values;

// Payload of a refused request whose reply body travels with the error (an
// expired password's explanation).
struct RejectedBody {
  std::string body;
};
using Headers = common::Headers;

class ApiImpl final : public API {
 public:
  explicit ApiImpl(Config cfg) : cfg_(std::move(cfg)) {}

  Config cfg_;
  std::shared_ptr<CredsManagerI> CredsManager;
  std::optional<prefix_block::PrefixBlocker> pb;

  // Plain: the caller's headers, then the client's custom headers where the
  // caller set none.
  Result<std::string> Request(std::string_view method, std::string_view path, const Query* query,
                              std::string_view body, const Headers* headers, std::string_view description,
                              const std::vector<int>& accepted) const;
  // With the manager's authentication credentials in "morvelinauthcreds".
  Result<std::string> AuthenticatedRequest(std::string_view method, std::string_view path, const Query* query,
                                           std::string_view body, const Headers* headers,
                                           std::string_view description,
                                           const std::vector<int>& accepted) const;
  // The short token that stands for `creds` when the manager's record holds
  // exactly these authentication credentials; "" otherwise.
  std::string StoredTokenForHeaderMatching(std::string_view creds) const;
  // `creds`, or its short token when it is over the long-credentials limit.
  std::string CredsForHeader(std::string_view creds) const;

  // ---- API ----
  std::string GetCertAuthDNS() const override { return cfg_.CertAuthDns; }
  std::string GetDNS() const override { return cfg_.DNS; }
  const std::optional<prefix_block::PrefixBlocker>& GetPrefixBlocker() const override { return pb; }
  std::shared_ptr<CredsManagerI> GetCredsManager() const override { return CredsManager; }

  Result<CredentialsReplyObj> AuthenticateAPIKeyAccess(std::string_view accessId, const PrivateKey& key,
                                                       int64_t credsExpiry, bool withToken,
                                                       const Proxy& proxy) override;
  Result<SystemAccessCredentialsReplyObj> AuthenticateDuzAPIKeyAccess(std::string_view accessId,
                                                                      const PrivateKey& key,
                                                                      int64_t credsExpiry, bool withToken,
                                                                      const Proxy& proxy) override;
  Result<CredentialsReplyObj> AuthenticateEmailPassAccess(std::string_view email, std::string_view accountId,
                                                          std::string_view password, int64_t credsExpiry,
                                                          bool withToken, const Proxy& proxy) override;
  Result<SystemAccessCredentialsReplyObj> AuthenticateDuzEmailPassAccess(std::string_view email,
                                                                         std::string_view accountId,
                                                                         std::string_view password,
                                                                         int64_t credsExpiry, bool withToken,
                                                                         const Proxy& proxy) override;
  EmailPassMFAReply AuthenticateDuzEmailPassAccessForMFA(std::string_view email, std::string_view accountId,
                                                         std::string_view password, std::string_view otp,
                                                         std::string_view redirectUrl,
                                                         bool withToken) override;
  Result<void> AuthenticateDuzEmailOTP(std::string_view email, std::string_view accountId,
                                       std::string_view password) override;
  Result<SystemAccessCredentialsReplyObj> AuthenticateDuzTokenBasedAccessPost(std::string_view accessId,
                                                                              std::string_view token,
                                                                              int64_t credsExpiry,
                                                                              bool withToken,
                                                                              const Proxy& proxy) override;
  Result<SystemAccessCredentialsReplyObj> AuthenticateDuzTokenBasedAccess(std::string_view accessId,
                                                                          std::string_view token,
                                                                          int64_t credsExpiry, bool withToken,
                                                                          const Proxy& proxy) override;
  Result<CredentialsReplyObj> AuthenticateTokenBasedAccess(std::string_view accessId, std::string_view token,
                                                           int64_t credsExpiry, bool withToken,
                                                           const Proxy& proxy) override;
  Result<std::string> GetCertChallenge(std::string_view accessId, std::string_view certData) override;
  Result<SystemAccessCredentialsReplyObj> AuthenticateCertAccessWithChallenge(std::string_view challenge,
                                                                              std::string_view signature,
                                                                              std::string_view accessId,
                                                                              bool withToken,
                                                                              const Proxy& proxy) override;
  Result<SystemAccessCredentialsReplyObj> AuthenticateCertAccess(std::string_view accessId,
                                                                 std::string_view challenge,
                                                                 std::string_view privateKey, bool withToken,
                                                                 const Proxy& proxy) override;

  Result<std::string> AuthenticateDuzSamlAccess(std::string_view accessId, std::string_view redirectUri,
                                                std::string_view isShortToken, std::string_view uiLogin,
                                                std::string_view responseMode, std::string_view product,
                                                std::string_view requestUri, const Proxy& proxy) override;
  Result<std::string> AuthenticateDuzOIDCAccess(std::string_view accessId, std::string_view redirectUri,
                                                std::string_view isShortToken, std::string_view responseMode,
                                                std::string_view product, std::string_view requestUri,
                                                const Proxy& proxy) override;
  Result<http_ex::HttpResponse> OidcGwCallback(const Proxy& proxy, const OidcGwCallbackRequest& req) override;
  Result<http_ex::HttpResponse> SamlGwCallback(const Proxy& proxy, const SamlGwCallbackRequest& req) override;
  Result<std::map<std::string, std::string>> GetTicketManagerSSO() override;
  Result<AliasDetailsReplyObj> GetAliasDetails(std::string_view accountAlias,
                                               std::string_view authMethodName) override;
  Result<PublicSigningKeyReplyObj> ObtainPubSigningKey(std::string_view keyId) override;
  Result<void> UpdateGwOauth2AccessJwks(std::string_view accessId, std::string_view jwks,
                                        std::string_view gatewayToken) override;

  Result<void> CreateAccount(std::string_view accountId, const AccountParams& params) override;
  Result<void> UpdateAccount(std::string_view accountId, const AccountParams& params) override;
  Result<void> DeleteAccount(std::string_view accountId) override;
  Result<CreateAccessReplyObj> CreateAccess(const AccessParams& params) override;
  Result<void> UpdateAccess(std::string_view accessId, const AccessParams& params) override;
  Result<GetAccessReplyObj> GetAccess(std::string_view accessId) override;
  Result<void> DeleteAccess(std::string_view accessId) override;
  Result<void> DUZLockAccess(std::string_view accessId) override;
  Result<CreateAccessReplyObj> CreateDUZAccess(std::string_view setDuzAccessCreds, bool newDuzAccount,
                                               bool resetDuzAccount, AccessParams* params) override;
  Result<void> ResetDUZAccess(std::string_view accessId, std::string_view setDuzAccessCreds,
                              const AccessParams* params) override;
  Result<void> UpdateDUZAccess(std::string_view accessId, std::string_view setDuzAccessCreds,
                               AccessParams* params) override;
  Result<GetAccessReplyObj> GetDUZAccess(std::string_view accessId) override;
  Result<void> DeleteDUZAccess(std::string_view accessId) override;
  Result<void> DeleteDUZAccesses(const std::vector<Access>& accesses) override;
  Result<void> DeleteDUZAdminAccess(std::string_view accessId, std::string_view adminEmail) override;
  Result<void> UpdateDUZResetAccessPasswordTime(std::string_view accessId) override;
  Result<SystemAccessCredentialsReplyObj> CreateAccessToEmailRelation(
      const AccessIDToEmailRelationParams& params) override;
  Result<void> UpdateDUZAccessStatus(std::string_view accessId, std::string_view status) override;
  Result<CredentialsReplyObj> ImpersonationGenerateAccessCredentials(
      const ImpersonationAccessCredsReqParams& params) override;
  Result<SystemAccessCredentialsReplyObj> Impersonation(std::string_view impersonationCreds) override;
  Result<void> ActivateDUZAccessMFA(std::string_view accessId) override;
  Result<void> SetDUZAccessMFA(const SetMFAParams& params, std::string_view clientIp,
                               std::string_view clientDeviceInfo) override;
  Result<void> DeleteDUZAccessMFA(std::string_view accessId, std::string_view clientIp,
                                  std::string_view clientDeviceInfo) override;
  Result<std::string> GenerateDUZAccessOTP(std::string_view accessId) override;
  Result<void> EmailDUZAccessOTP(std::string_view accessId, std::string_view clientIp,
                                 std::string_view clientDeviceInfo) override;
  Result<void> ValidateDUZAccessOTP(std::string_view accessId, std::string_view otp) override;

  Result<GenUidTokenReplyObj> GenUniversalIdentityToken(std::string_view accessId) override;
  Result<std::string> UniversalIdentityOp(const UniversalIdentityOpReqParams& params) override;
  Result<UniversalIdentityRotateReplyObj> UniversalIdentityRotate(
      const UniversalIdentityRotateReqParams& params) override;
  Result<GetShareTokenResponse> GetShareToken(const GetShareTokenParams& params) override;
  Result<void> AuthenticateShareEmail(const AuthenticateShareEmailParams& params) override;
  Result<CredentialsReplyObj> GetSetDuzShareableAccessCredentials(
      const SetShareableAccessCredsParams& params) override;
  Result<CredentialsReplyObj> CreateAccountCredentials(const CreateAccountCredsParams& params) override;
  Result<CredentialsReplyObj> GetSetDuzAccessCredentials(const SetDUZAccessCredsParams& params) override;
  Result<void> RequestResetDUZAccessKey(const ResetAccessCredsReqParams& params) override;
  Result<CredentialsReplyObj> GetResetDUZAccessKeyCredentials(
      const ResetDUZAccessKeyCredsParams& params) override;

  Result<CredentialsReplyObj> GatewayGenerateAccessCredentials(const GatewayAccessCredsReqParams& p,
                                                               int64_t expiry) override;
  Result<CredentialsReplyObj> VoduvGenerateAccessCredentials(const VoduvAccessCredsReqParams& p,
                                                             int64_t expiry) override;
  Result<CredentialsReplyObj> KfmGenerateAccessCredentials(const KfmGenerateAccessCredsReqParams& p,
                                                           int64_t expiry) override;
  Result<CredentialsReplyObj> KfmDeriveAccessCredentials(std::string_view accessId,
                                                         const KfmDeriveAccessCredsReqParams& p,
                                                         int64_t expiry) override;
  Result<KFMCredentialsForDUZReplyObj> KfmDeriveAccessCredsForDUZ(const KfmDeriveAccessCredsReqParams& p,
                                                                  int64_t expiry) override;
  Result<KFMCredentialsForDUZReplyObj> KfmRefreshFrgCredentials(const KfmRefreshFrgCredsReqParams& p,
                                                                int64_t expiry) override;
  Result<CredentialsReplyObj> KfmUploadRSAKeyCredentials(std::string_view accessId,
                                                         const KfmUploadRSAKeyCredsReqParams& p,
                                                         int64_t expiry) override;
  Result<CredentialsReplyObj> KfmRSADecryptAccessCredentials(std::string_view accessId,
                                                             const KfmRSADecryptAccessCredsReqParams& p,
                                                             int64_t expiry) override;
  Result<CredentialsReplyObj> KfmGetFragmentDetailsCredentials(const KfmGetFragmentDetailsCredsReqParams& p,
                                                               int64_t expiry) override;
  Result<CredentialsReplyObj> KfmDeleteFragmentsAccessCredentials(
      const KfmDeleteFragmentsAccessCredsReqParams& p, int64_t expiry) override;
  Result<CredentialsReplyObj> RidirAccessCredentials(std::string_view accessId,
                                                     const RidirAccessCredsReqParams& p,
                                                     int64_t expiry) override;
  Result<CredentialsReplyObj> ProducerAccessCredentials(std::string_view accessId,
                                                        const ProducerAccessCredsReqParams& p,
                                                        int64_t expiry) override;
  Result<GeneralCredentialsResponse> GeneralAccessCredentials(
      std::string_view accessId, std::string_view clientUniqueId, const RidirAccessCredsReqParams& ridir,
      const BisAccessCredsReqParams& bis, const VqxAccessCredsReqParams& vqx, int64_t expiry) override;
  Result<Claims> ValidateProducerCredentials(std::string_view expectedAccessId, std::string_view creds,
                                             std::string_view expectedItemName) override;

  Result<GetTempTokenOutput> GetTempToken(const SystemAccessCredentialsReplyObj& creds) override;
  Result<GetTempTokenOutput> GetTempTokenWithPublicJWK(const SystemAccessCredentialsReplyObj& creds,
                                                       std::string_view publicJwk) override;
  Result<SystemAccessCredentialsReplyObj> GetTempCreds(std::string_view token) override;
  Result<SystemAccessCredentialsReplyObj> GetTempCredsInternal(std::string_view token) override;
  Result<GetTempTokenOutput> RotateTempCreds(std::string_view token) override;
  Result<SystemAccessCredentialsReplyObj> RenewDuzCreds() override;
  Result<TokenToAuthCodeReplyObj> TokenToAuthCode(std::string_view token) override;
  Result<GetTempTokenOutput> ExchangeAuthCode(std::string_view code) override;
  Result<GetTempTokenOutput> ExchangeAuthCodeWithPKCE(std::string_view code, std::string_view codeVerifier,
                                                      std::string_view redirectUri) override;
  Result<GetTempTokenOutput> ExchangeAuthCodeWithPKCEAndPublicJWK(std::string_view code,
                                                                  std::string_view codeVerifier,
                                                                  std::string_view redirectUri,
                                                                  std::string_view publicJwk) override;
  Result<PARReplyObj> PushAuthorizationRequest(const PARRequest* req) override;
  Result<PARReplyObj> PushAuthorizationRequestWithProxyData(const PARRequest* req,
                                                            const Proxy& proxy) override;
  Result<std::vector<std::string>> GetOciGroups(std::string_view accessId,
                                                const OciSignedRequest& proof) override;
  Result<std::string> Health() override;
  Result<AuthStatusReplyObj> Status() override;
  Result<TimeReplyObj> Time() override;
  Result<TimeReplyObj> TimeBounded() override;

  Result<std::string> SignSetGroupRequest(const auth::SignSetGroupRequest& req,
                                          std::string_view creds) override;
  Result<void> SetGroup(std::string_view signedToken) override;
  Result<void> DeleteGroup(const DeleteGroupRequest& req) override;
  Result<void> SetIdentityState(const SetIdentityStateRequest& req) override;
  Result<oidc::OidcGetAuthServerConfigurationResponse> GetOidcConfiguration(std::string_view accountId,
                                                                            std::string_view unused) override;
  Result<void> SetOidcConfiguration(std::string_view accountId,
                                    const oidc::OidcSetConfigurationRequest& req) override;
  Result<void> DeleteOidcConfiguration(std::string_view accountId, std::string_view unused) override;
  Result<std::string> SignSetOidcClientRequest(const oidc::OidcSignSetClientRequest& req,
                                               std::string_view creds) override;
  Result<void> SetOidcClient(std::string_view signedToken) override;
  Result<void> DeleteOidcClient(const oidc::OidcDeleteClientRequest& req) override;

 private:
  template <class Reply>
  Result<Reply> ApiKeyLogin(std::string_view path, std::string_view accessId, const PrivateKey& key,
                            int64_t credsExpiry, bool withToken, const Proxy& proxy);
  Result<std::string> EmailPassLogin(std::string_view path, std::string_view email,
                                     std::string_view accountId, std::string_view password,
                                     int64_t credsExpiry, bool withToken, const Proxy& proxy);
  Result<std::string> TokenLogin(std::string_view method, std::string_view path, std::string_view accessId,
                                 std::string_view token, int64_t credsExpiry, bool withToken,
                                 const Proxy& proxy);
  Result<std::string> BrowserLoginStart(std::string_view path, Query query, const Proxy& proxy,
                                        std::string_view product, std::string_view description);
  Result<http_ex::HttpResponse> GwCallback(std::string_view path, const Proxy& proxy, std::string_view body);
  Result<GetTempTokenOutput> getTempToken(const SystemAccessCredentialsReplyObj& creds, std::string_view jwk);
  Result<SystemAccessCredentialsReplyObj> getTempCreds(std::string_view token, bool internal);
};

// ---- helpers shared by the operation files ----

// "signatureForTemporaryCredential;access_id=<id>;nonce=<nonce>;time=<t>":
// what an API-key login signs.
std::string ApiKeySignedText(std::string_view accessId, std::string_view nonce, int64_t serverTime);

// The forwarding headers of a gateway's login on a client's behalf.
void AddProxyHeaders(Headers& h, const ExtraProxyData& proxy);
// The client's custom headers (first value each) under names not yet set.
void AddCustomHeaders(Headers& h, const HeaderMap& custom);
// The forwarding headers (when given) and "Morvelin-Product" with the
// trimmed product name.
Headers GatewaySSOLoginHeaders(const Proxy& proxy, std::string_view product);

// An encoding failure is an ApiError of code 2 with `message`.
template <class T>
Result<std::string> EncodeBody(const T& v, std::string_view message) {
  auto body = json::Marshal(v);
  if (!body) return Fail(common::NewError(common::ErrCodeMarshal, message, body.error()));
  return body;
}

// A decoding failure (a JSON null reply too: it carries no record) is an
// ApiError of code 1 with `message`.
Result<void> CheckNotNull(std::string_view body);
template <class T>
Result<T> DecodeReply(std::string_view body, std::string_view message) {
  T out;
  auto ok = CheckNotNull(body);
  if (ok) ok = json::Unmarshal(body, out);
  if (!ok) return Fail(common::NewError(common::ErrCodeUnmarshal, message, ok.error()));
  return out;
}
// The decoder's own error (a few operations return it unwrapped).
template <class T>
Result<T> DecodePlain(std::string_view body) {
  T out;
  MORVELIN_TRY_VOID(CheckNotNull(body));
  MORVELIN_TRY_VOID(json::Unmarshal(body, out));
  return out;
}

// The decoders shared with the login flows.
inline Result<CredentialsReplyObj> extractCredentialsReplyObj(std::string_view body) {
  return DecodeReply<CredentialsReplyObj>(body, "Failed to unmarshal credentials reply object");
}
inline Result<SystemAccessCredentialsReplyObj> extractSysCredentialsReplyObj(std::string_view body) {
  return DecodeReply<SystemAccessCredentialsReplyObj>(
      body, "Failed to unmarshal authenticate DUZ API key access reply");
}

inline Query Params(std::initializer_list<std::pair<const std::string, std::vector<std::string>>> l) {
  return Query(l);
}
inline std::string Bool(bool b) { return b ? "true" : "false"; }
inline std::string Int(int64_t v) { return std::to_string(v); }
inline std::string S(std::string_view v) { return std::string(v); }

}  // namespace morvelin::auth
