// The authentication service client: every login flow, the credentials
// managers that keep short-lived credentials renewed, and the service's
// account, access, token, group and OIDC-provider operations.
//
//   auto api = auth::NewAPI("https://auth.example.com",
//                           {auth::WithApiKeyAccess("p-123", key, {auth::CredsRenewalWithMode("LAZY")})});
//   MORVELIN_TRY(duz, api->GetCredsManager()->GetDUZCreds());   // logs in on first use
//
// Every request goes through the common request path (standard headers,
// read replica for GETs, retries, ApiError codes). Plain operations send no
// caller credentials; authenticated ones send the manager's authentication
// credentials in "morvelinauthcreds" and fail without a manager.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/http_ex/http_client.h"
#include "infra/morvelin_api/auth/creds.h"
#include "infra/morvelin_api/auth/creds_manager.h"
#include "infra/morvelin_api/auth/keys.h"
#include "infra/morvelin_api/auth/oidc.h"
#include "infra/morvelin_api/auth/records.h"
#include "infra/morvelin_api/common/request.h"
#include "infra/morvelin_api/prefix_block/prefix_block.h"

namespace morvelin::auth {

using Proxy = std::optional<ExtraProxyData>;
using HeaderMap = std::map<std::string, std::vector<std::string>>;

class API {
 public:
  virtual ~API() = default;

  // ---- settings ----
  virtual std::string GetCertAuthDNS() const = 0;
  virtual std::string GetDNS() const = 0;
  virtual const std::optional<prefix_block::PrefixBlocker>& GetPrefixBlocker() const = 0;
  virtual std::shared_ptr<CredsManagerI> GetCredsManager() const = 0;

  // ---- logins ----
  virtual Result<CredentialsReplyObj> AuthenticateAPIKeyAccess(std::string_view accessId,
                                                               const PrivateKey& key, int64_t credsExpiry,
                                                               bool withToken, const Proxy& proxy) = 0;
  virtual Result<SystemAccessCredentialsReplyObj> AuthenticateDuzAPIKeyAccess(std::string_view accessId,
                                                                              const PrivateKey& key,
                                                                              int64_t credsExpiry,
                                                                              bool withToken,
                                                                              const Proxy& proxy) = 0;
  virtual Result<CredentialsReplyObj> AuthenticateEmailPassAccess(std::string_view email,
                                                                  std::string_view accountId,
                                                                  std::string_view password,
                                                                  int64_t credsExpiry, bool withToken,
                                                                  const Proxy& proxy) = 0;
  virtual Result<SystemAccessCredentialsReplyObj> AuthenticateDuzEmailPassAccess(
      std::string_view email, std::string_view accountId, std::string_view password, int64_t credsExpiry,
      bool withToken, const Proxy& proxy) = 0;
  virtual EmailPassMFAReply AuthenticateDuzEmailPassAccessForMFA(
      std::string_view email, std::string_view accountId, std::string_view password, std::string_view otp,
      std::string_view redirectUrl, bool withToken) = 0;
  virtual Result<void> AuthenticateDuzEmailOTP(std::string_view email, std::string_view accountId,
                                               std::string_view password) = 0;
  virtual Result<SystemAccessCredentialsReplyObj> AuthenticateDuzTokenBasedAccessPost(
      std::string_view accessId, std::string_view token, int64_t credsExpiry, bool withToken,
      const Proxy& proxy) = 0;
  virtual Result<SystemAccessCredentialsReplyObj> AuthenticateDuzTokenBasedAccess(std::string_view accessId,
                                                                                  std::string_view token,
                                                                                  int64_t credsExpiry,
                                                                                  bool withToken,
                                                                                  const Proxy& proxy) = 0;
  virtual Result<CredentialsReplyObj> AuthenticateTokenBasedAccess(std::string_view accessId,
                                                                   std::string_view token,
                                                                   int64_t credsExpiry, bool withToken,
                                                                   const Proxy& proxy) = 0;
  // The challenge bytes.
  virtual Result<std::string> GetCertChallenge(std::string_view accessId, std::string_view certData) = 0;
  virtual Result<SystemAccessCredentialsReplyObj> AuthenticateCertAccessWithChallenge(
      std::string_view challenge, std::string_view signature, std::string_view accessId, bool withToken,
      const Proxy& proxy) = 0;
  virtual Result<SystemAccessCredentialsReplyObj> AuthenticateCertAccess(std::string_view accessId,
                                                                         std::string_view challenge,
                                                                         std::string_view privateKey,
                                                                         bool withToken,
                                                                         const Proxy& proxy) = 0;

  // ---- single sign-on and gateway support ----
  virtual Result<std::string> AuthenticateDuzSamlAccess(
      std::string_view accessId, std::string_view redirectUri, std::string_view isShortToken,
      std::string_view uiLogin, std::string_view responseMode, std::string_view product,
      std::string_view requestUri, const Proxy& proxy) = 0;
  virtual Result<std::string> AuthenticateDuzOIDCAccess(std::string_view accessId,
                                                        std::string_view redirectUri,
                                                        std::string_view isShortToken,
                                                        std::string_view responseMode,
                                                        std::string_view product, std::string_view requestUri,
                                                        const Proxy& proxy) = 0;
  // The service's reply as received; its status is not checked.
  virtual Result<http_ex::HttpResponse> OidcGwCallback(const Proxy& proxy,
                                                       const OidcGwCallbackRequest& req) = 0;
  virtual Result<http_ex::HttpResponse> SamlGwCallback(const Proxy& proxy,
                                                       const SamlGwCallbackRequest& req) = 0;
  virtual Result<std::map<std::string, std::string>> GetTicketManagerSSO() = 0;
  virtual Result<AliasDetailsReplyObj> GetAliasDetails(std::string_view accountAlias,
                                                       std::string_view authMethodName) = 0;
  virtual Result<PublicSigningKeyReplyObj> ObtainPubSigningKey(std::string_view keyId) = 0;
  virtual Result<void> UpdateGwOauth2AccessJwks(std::string_view accessId, std::string_view jwks,
                                                std::string_view gatewayToken) = 0;

  // ---- accounts and accesses ----
  virtual Result<void> CreateAccount(std::string_view accountId, const AccountParams& params) = 0;
  virtual Result<void> UpdateAccount(std::string_view accountId, const AccountParams& params) = 0;
  virtual Result<void> DeleteAccount(std::string_view accountId) = 0;
  virtual Result<CreateAccessReplyObj> CreateAccess(const AccessParams& params) = 0;
  virtual Result<void> UpdateAccess(std::string_view accessId, const AccessParams& params) = 0;
  virtual Result<GetAccessReplyObj> GetAccess(std::string_view accessId) = 0;
  virtual Result<void> DeleteAccess(std::string_view accessId) = 0;
  virtual Result<void> DUZLockAccess(std::string_view accessId) = 0;
  // Writes `setDuzAccessCreds` into the given record (a new one when null).
  virtual Result<CreateAccessReplyObj> CreateDUZAccess(std::string_view setDuzAccessCreds, bool newDuzAccount,
                                                       bool resetDuzAccount, AccessParams* params) = 0;
  // A null record is sent as the body null.
  virtual Result<void> ResetDUZAccess(std::string_view accessId, std::string_view setDuzAccessCreds,
                                      const AccessParams* params) = 0;
  virtual Result<void> UpdateDUZAccess(std::string_view accessId, std::string_view setDuzAccessCreds,
                                       AccessParams* params) = 0;
  virtual Result<GetAccessReplyObj> GetDUZAccess(std::string_view accessId) = 0;
  virtual Result<void> DeleteDUZAccess(std::string_view accessId) = 0;
  virtual Result<void> DeleteDUZAccesses(const std::vector<Access>& accesses) = 0;
  virtual Result<void> DeleteDUZAdminAccess(std::string_view accessId, std::string_view adminEmail) = 0;
  virtual Result<void> UpdateDUZResetAccessPasswordTime(std::string_view accessId) = 0;
  virtual Result<SystemAccessCredentialsReplyObj> CreateAccessToEmailRelation(
      const AccessIDToEmailRelationParams& params) = 0;
  virtual Result<void> UpdateDUZAccessStatus(std::string_view accessId, std::string_view status) = 0;
  virtual Result<CredentialsReplyObj> ImpersonationGenerateAccessCredentials(
      const ImpersonationAccessCredsReqParams& params) = 0;
  virtual Result<SystemAccessCredentialsReplyObj> Impersonation(std::string_view impersonationCreds) = 0;
  virtual Result<void> ActivateDUZAccessMFA(std::string_view accessId) = 0;
  virtual Result<void> SetDUZAccessMFA(const SetMFAParams& params, std::string_view clientIp,
                                       std::string_view clientDeviceInfo) = 0;
  virtual Result<void> DeleteDUZAccessMFA(std::string_view accessId, std::string_view clientIp,
                                          std::string_view clientDeviceInfo) = 0;
  virtual Result<std::string> GenerateDUZAccessOTP(std::string_view accessId) = 0;
  virtual Result<void> EmailDUZAccessOTP(std::string_view accessId, std::string_view clientIp,
                                         std::string_view clientDeviceInfo) = 0;
  virtual Result<void> ValidateDUZAccessOTP(std::string_view accessId, std::string_view otp) = 0;

  // ---- universal identity, sharing, access-key reset ----
  virtual Result<GenUidTokenReplyObj> GenUniversalIdentityToken(std::string_view accessId) = 0;
  // The reply bytes, undecoded.
  virtual Result<std::string> UniversalIdentityOp(const UniversalIdentityOpReqParams& params) = 0;
  virtual Result<UniversalIdentityRotateReplyObj> UniversalIdentityRotate(
      const UniversalIdentityRotateReqParams& params) = 0;
  virtual Result<GetShareTokenResponse> GetShareToken(const GetShareTokenParams& params) = 0;
  virtual Result<void> AuthenticateShareEmail(const AuthenticateShareEmailParams& params) = 0;
  virtual Result<CredentialsReplyObj> GetSetDuzShareableAccessCredentials(
      const SetShareableAccessCredsParams& params) = 0;
  virtual Result<CredentialsReplyObj> CreateAccountCredentials(const CreateAccountCredsParams& params) = 0;
  virtual Result<CredentialsReplyObj> GetSetDuzAccessCredentials(const SetDUZAccessCredsParams& params) = 0;
  virtual Result<void> RequestResetDUZAccessKey(const ResetAccessCredsReqParams& params) = 0;
  virtual Result<CredentialsReplyObj> GetResetDUZAccessKeyCredentials(
      const ResetDUZAccessKeyCredsParams& params) = 0;

  // ---- per-service credentials (`expiry`: requested lifetime in seconds) ----
  virtual Result<CredentialsReplyObj> GatewayGenerateAccessCredentials(const GatewayAccessCredsReqParams& p,
                                                                       int64_t expiry) = 0;
  virtual Result<CredentialsReplyObj> VoduvGenerateAccessCredentials(const VoduvAccessCredsReqParams& p,
                                                                     int64_t expiry) = 0;
  virtual Result<CredentialsReplyObj> KfmGenerateAccessCredentials(const KfmGenerateAccessCredsReqParams& p,
                                                                   int64_t expiry) = 0;
  virtual Result<CredentialsReplyObj> KfmDeriveAccessCredentials(std::string_view accessId,
                                                                 const KfmDeriveAccessCredsReqParams& p,
                                                                 int64_t expiry) = 0;
  virtual Result<KFMCredentialsForDUZReplyObj> KfmDeriveAccessCredsForDUZ(
      const KfmDeriveAccessCredsReqParams& p, int64_t expiry) = 0;
  virtual Result<KFMCredentialsForDUZReplyObj> KfmRefreshFrgCredentials(const KfmRefreshFrgCredsReqParams& p,
                                                                        int64_t expiry) = 0;
  virtual Result<CredentialsReplyObj> KfmUploadRSAKeyCredentials(std::string_view accessId,
                                                                 const KfmUploadRSAKeyCredsReqParams& p,
                                                                 int64_t expiry) = 0;
  virtual Result<CredentialsReplyObj> KfmRSADecryptAccessCredentials(
      std::string_view accessId, const KfmRSADecryptAccessCredsReqParams& p, int64_t expiry) = 0;
  virtual Result<CredentialsReplyObj> KfmGetFragmentDetailsCredentials(
      const KfmGetFragmentDetailsCredsReqParams& p, int64_t expiry) = 0;
  virtual Result<CredentialsReplyObj> KfmDeleteFragmentsAccessCredentials(
      const KfmDeleteFragmentsAccessCredsReqParams& p, int64_t expiry) = 0;
  // `expiry` is not sent.
  virtual Result<CredentialsReplyObj> RidirAccessCredentials(std::string_view accessId,
                                                             const RidirAccessCredsReqParams& p,
                                                             int64_t expiry) = 0;
  virtual Result<CredentialsReplyObj> ProducerAccessCredentials(std::string_view accessId,
                                                                const ProducerAccessCredsReqParams& p,
                                                                int64_t expiry) = 0;
  // `expiry` is not sent.
  virtual Result<GeneralCredentialsResponse> GeneralAccessCredentials(
      std::string_view accessId, std::string_view clientUniqueId, const RidirAccessCredsReqParams& ridir,
      const BisAccessCredsReqParams& bis, const VqxAccessCredsReqParams& vqx, int64_t expiry) = 0;
  virtual Result<Claims> ValidateProducerCredentials(std::string_view expectedAccessId,
                                                     std::string_view creds,
                                                     std::string_view expectedItemName) = 0;

  // ---- temporary tokens, authorisation codes, probes ----
  virtual Result<GetTempTokenOutput> GetTempToken(const SystemAccessCredentialsReplyObj& creds) = 0;
  virtual Result<GetTempTokenOutput> GetTempTokenWithPublicJWK(const SystemAccessCredentialsReplyObj& creds,
                                                               std::string_view publicJwk) = 0;
  virtual Result<SystemAccessCredentialsReplyObj> GetTempCreds(std::string_view token) = 0;
  virtual Result<SystemAccessCredentialsReplyObj> GetTempCredsInternal(std::string_view token) = 0;
  virtual Result<GetTempTokenOutput> RotateTempCreds(std::string_view token) = 0;
  virtual Result<SystemAccessCredentialsReplyObj> RenewDuzCreds() = 0;
  virtual Result<TokenToAuthCodeReplyObj> TokenToAuthCode(std::string_view token) = 0;
  virtual Result<GetTempTokenOutput> ExchangeAuthCode(std::string_view code) = 0;
  virtual Result<GetTempTokenOutput> ExchangeAuthCodeWithPKCE(std::string_view code,
                                                              std::string_view codeVerifier,
                                                              std::string_view redirectUri) = 0;
  virtual Result<GetTempTokenOutput> ExchangeAuthCodeWithPKCEAndPublicJWK(std::string_view code,
                                                                          std::string_view codeVerifier,
                                                                          std::string_view redirectUri,
                                                                          std::string_view publicJwk) = 0;
  virtual Result<PARReplyObj> PushAuthorizationRequest(const PARRequest* req) = 0;
  virtual Result<PARReplyObj> PushAuthorizationRequestWithProxyData(const PARRequest* req,
                                                                    const Proxy& proxy) = 0;
  virtual Result<std::vector<std::string>> GetOciGroups(std::string_view accessId,
                                                        const OciSignedRequest& proof) = 0;
  virtual Result<std::string> Health() = 0;
  virtual Result<AuthStatusReplyObj> Status() = 0;
  virtual Result<TimeReplyObj> Time() = 0;
  // One attempt through a 5-second client.
  virtual Result<TimeReplyObj> TimeBounded() = 0;

  // ---- groups, identity state, OIDC provider ----
  virtual Result<std::string> SignSetGroupRequest(const auth::SignSetGroupRequest& req,
                                                  std::string_view creds) = 0;
  virtual Result<void> SetGroup(std::string_view signedToken) = 0;
  virtual Result<void> DeleteGroup(const DeleteGroupRequest& req) = 0;
  virtual Result<void> SetIdentityState(const SetIdentityStateRequest& req) = 0;
  virtual Result<oidc::OidcGetAuthServerConfigurationResponse> GetOidcConfiguration(
      std::string_view accountId, std::string_view unused) = 0;
  virtual Result<void> SetOidcConfiguration(std::string_view accountId,
                                            const oidc::OidcSetConfigurationRequest& req) = 0;
  virtual Result<void> DeleteOidcConfiguration(std::string_view accountId, std::string_view unused) = 0;
  virtual Result<std::string> SignSetOidcClientRequest(const oidc::OidcSignSetClientRequest& req,
                                                       std::string_view creds) = 0;
  virtual Result<void> SetOidcClient(std::string_view signedToken) = 0;
  virtual Result<void> DeleteOidcClient(const oidc::OidcDeleteClientRequest& req) = 0;
};

// ---- construction ----

struct Config;  // the construction settings (api_impl.h)
using Option = std::function<void(Config&)>;

std::shared_ptr<API> NewAPI(std::string dns, const std::vector<Option>& opts = {});

Option WithOptimiseDnsDisable(bool disable);
Option WithRunAfterRequest(std::function<void(const common::RequestInfo&)> hook);
Option WithProxyCredsForwardingIP(std::string proxyJWT, std::string originalClientIP);
Option WithClientType(std::string clientType);
// Whether logins ask for a short token too (on by default).
Option WithToken(bool withToken);
Option WithAuthMethodType(std::string authMethodType);
Option WithPreAuthFn(std::function<Result<void>(const std::string& token)> fn);
Option WithExpiration(int64_t credsExpirySecs);
Option WithCertAuthDns(std::string dns);
Option WithCustomHeaders(HeaderMap headers);
Option WithApiKeyAccess(std::string accessId, PrivateKey key, std::vector<CredsRenewalOption> ops = {});
Option WithEmailPassAccess(std::string email, std::string password, std::string accountId,
                           std::vector<CredsRenewalOption> ops = {});
Option WithTokenBasedAccess(std::string accessId, std::function<Result<std::string>()> tokenFetch,
                            std::vector<CredsRenewalOption> ops = {});
Option WithCertBasedAccess(std::string accessId, std::string cert, std::string key,
                           std::string signedChallengeB64, std::string challengeB64,
                           std::vector<CredsRenewalOption> ops = {});
Option WithStaticCredsAccess(std::optional<SystemAccessCredentialsReplyObj> creds,
                             std::vector<StaticCredsOption> ops = {});

// The token that stands for a credentials record: its own token, else the
// token source's, else a temporary token fetched for it.
Result<std::string> ResolveAuthToken(
    const SystemAccessCredentialsReplyObj* creds, const std::function<std::string()>& tokenFn,
    const std::function<Result<GetTempTokenOutput>(const SystemAccessCredentialsReplyObj&)>& tempTokenFn);

// Credentials texts longer than this are replaced by their short token in
// the credentials header, where the token is known.
inline constexpr size_t kLongCredsLimit = 15000;

}  // namespace morvelin::auth
