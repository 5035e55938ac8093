// Token-based access: the configuration constructors per access type and the
// token fetchers that build each type's identity proof afresh at every call
// (a cloud identity, a gateway token for Kubernetes, LDAP or Kerberos).
//
//   auto cfg = sdk::NewConfigForAwsIamAccess(url, "p-abcd1234efgh5678",
//                                            sdk::GetDefAwsIamAccessTokenFetchFn());
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/reflect.h"
#include "infra/http_ex/http_client.h"
#include "sdk/config/config.h"

namespace morvelin::sdk {

// ---- constructors -------------------------------------------------------------
// Each appends WithAccessTokenFetchFn(accessID, fetch, <type>) behind the
// caller's options, so it wins over them.
std::shared_ptr<Config> NewConfigForAwsIamAccess(std::string duzURL, std::string accessID, TokenFetchFn fetch,
                                                 std::vector<Option> opts = {});
std::shared_ptr<Config> NewConfigForAliCloudAccess(std::string duzURL, std::string accessID, TokenFetchFn fetch,
                                                   std::vector<Option> opts = {});
std::shared_ptr<Config> NewConfigForAzureADAccess(std::string duzURL, std::string accessID, TokenFetchFn fetch,
                                                  std::vector<Option> opts = {});
std::shared_ptr<Config> NewConfigForGCPAccess(std::string duzURL, std::string accessID, TokenFetchFn fetch,
                                              std::vector<Option> opts = {});
std::shared_ptr<Config> NewConfigForHuaweiAccess(std::string duzURL, std::string accessID, TokenFetchFn fetch,
                                                 std::vector<Option> opts = {});
std::shared_ptr<Config> NewConfigForOCIAccess(std::string duzURL, std::string accessID, TokenFetchFn fetch,
                                              std::vector<Option> opts = {});
std::shared_ptr<Config> NewConfigForOAuth2Access(std::string duzURL, std::string accessID, TokenFetchFn fetch,
                                                 std::vector<Option> opts = {});
std::shared_ptr<Config> NewConfigForK8SAuthAccess(std::string duzURL, std::string accessID, TokenFetchFn fetch,
                                                  std::vector<Option> opts = {});
std::shared_ptr<Config> NewConfigForLdapAccess(std::string duzURL, std::string accessID, TokenFetchFn fetch,
                                               std::vector<Option> opts = {});
std::shared_ptr<Config> NewConfigForKerberosAccess(std::string duzURL, std::string accessID, TokenFetchFn fetch,
                                                   std::vector<Option> opts = {});

// ---- AWS IAM and Alibaba Cloud ------------------------------------------------
// AWS_DEFAULT_REGION trimmed and lower-cased when it is a China region
// ("cn-..."), otherwise "us-east-1".
std::string resolveAwsIamStsRegion();
// The first non-blank of ALIBABA_CLOUD_REGION, ALIBABA_CLOUD_REGION_ID,
// ALICLOUD_REGION, ALICLOUD_REGION_ID, ALIBABA_CLOUD_DEFAULT_REGION, trimmed.
std::string resolveAliCloudStsRegion();

struct AliCloudCredential {
  std::string AccessKeyId;
  std::string AccessKeySecret;
  std::string SecurityToken;  // "" for an access-key credential
};
// The default chain's id and secret (and security token when there is one);
// "AliCloud credentials not found" without both id and secret.
Result<AliCloudCredential> loadAliCloudCredential();

// The signed cloud request as the platform receives it: JSON of
// "sts_request_body", "sts_request_headers", "sts_request_method",
// "sts_request_url" (body, headers and URL in standard base64).
Result<std::string> EncodeSignedCloudRequest(const std::string& method, const std::string& url,
                                             const http_ex::Header& headers, const std::string& body);

// Signed STS GetCallerIdentity requests, built here and never sent.
TokenFetchFn GetDefAwsIamAccessTokenFetchFn();
TokenFetchFn GetDefAliCloudAccessTokenFetchFn();

// ---- Azure AD -----------------------------------------------------------------
// The Resource Manager endpoint of "AzureCloud" (also ""), "AzureChinaCloud"
// or "AzureUSGovernment"; "unsupported azure cloud value: %s" otherwise.
Result<std::string> getAzureARMResourceForCloud(std::string_view cloud);
// AZURE_CLOUD (when not blank) replaces the argument; the scope is the
// endpoint followed by ".default".
Result<std::pair<std::string, std::string>> getAzureARMResourceAndScope(std::string_view cloud);
// The managed-identity token of the instance metadata service, up to five
// attempts for 404, 429 and 5xx answers.
TokenFetchFn GetAzureADAccessTokenFetchFn(std::string apiVersion, std::string resource, std::string objectID);
// With an object id: the managed-identity token for the cloud's endpoint;
// without: the credential chain (loginAzureAd).
TokenFetchFn GetDefAzureADAccessTokenFetchFn(std::string objectID, std::string azureCloud);
Result<std::string> loginAzureAd(std::string_view azureCloud);
// Tests only: the Unix time the signed proofs carry (nullptr: the clock).
void SetCloudIdentityClockForTesting(std::function<int64_t()> now);
// Tests only: the pause before retry `attempt` (default: that many seconds).
void SetAzureRetrySleepForTesting(std::function<void(int attempt)> sleep);

// ---- GCP ----------------------------------------------------------------------
// The audience of GCP identity tokens when none is given.
inline constexpr std::string_view kDefaultGCPAudience = "morvelin.io";
// An identity token (a signed JWT) for the audience from the application
// default credentials; "signed JWT is invalid" for an empty or expired one.
Result<std::string> gcpAccessTokenFetchFn(std::string_view audience);
// gcpAccessTokenFetchFn at every call; "" is kDefaultGCPAudience.
TokenFetchFn GetDefGCPAccessTokenFetchFn(std::string audience);

// ---- Huawei Cloud -------------------------------------------------------------
// The given token at every call; without one, a token of the identity
// service for the OS_* variables of the environment, at every call.
TokenFetchFn GetDefHuaweiAccessTokenFetchFn(std::string token);

// ---- OCI ----------------------------------------------------------------------
// The signed OCI group-membership request of the caller's key for the groups,
// made afresh at every call (auth type "apikey"; see platform/oci.h).
TokenFetchFn GetDefOCIAccessTokenFetchFn(std::string authType, std::vector<std::string> groupOCIDs);

// ---- Kubernetes and LDAP through a gateway ------------------------------------
inline constexpr std::string_view kDefaultK8STokenPath = "/var/run/secrets/kubernetes.io/serviceaccount/token";

struct K8SAuthTokenResponse {
  std::string Token;
  void Reflect(reflect::DeferredFields auto& f) { f("Token", Token, R"(json:"k8s_auth_token")"); }
};
struct LdapTokenResponse {
  std::string Token;
  void Reflect(reflect::DeferredFields auto& f) { f("Token", Token, R"(json:"ldap_token")"); }
};

using GatewaySendFn = std::function<Result<http_ex::HttpResponse>(const http_ex::HttpRequest&)>;

// The file's content without surrounding white space; "" reads the token
// that Kubernetes mounts in every pod.
Result<std::string> ReadK8SServiceAccountJWT(const std::string& path);
Result<std::string> fetchK8SAuthTokenFromGatewayEx(const std::string& gatewayURL, const std::string& configName,
                                                   const std::string& jwt, const GatewaySendFn& send);
Result<std::string> fetchK8SAuthTokenFromGateway(const std::string& gatewayURL, const std::string& configName,
                                                 const std::string& jwt);
TokenFetchFn GetK8SAccessTokenFetchFnFromJWT(std::string gatewayURL, std::string configName, std::string jwt);
TokenFetchFn GetK8SAccessTokenFetchFnFromLocalPath(std::string path, std::string gatewayURL,
                                                   std::string configName);
Result<std::string> fetchLdapTokenFromGateway(const std::string& tokenURL, const std::string& credentials);
TokenFetchFn GetDefLdapAccessTokenFetchFn(std::string proxyURL, std::string username, std::string password);

// ---- Kerberos -------------------------------------------------------------------
struct KerberosAuthParams {
  std::string AccessId;
  std::string KeytabData;
  std::string Krb5ConfData;
  std::string GatewaySPN;
  std::string Username;
  bool DisablePAFXFAST = false;
  std::string KerberosToken;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessId", AccessId, R"(json:"access_id")");
    f("KeytabData", KeytabData, R"(json:"keytab_data")");
    f("Krb5ConfData", Krb5ConfData, R"(json:"krb_5_conf_data")");
    f("GatewaySPN", GatewaySPN, R"(json:"gateway_spn")");
    f("Username", Username, R"(json:"username")");
    f("DisablePAFXFAST", DisablePAFXFAST, R"(json:"disable_pafxfast")");
    f("KerberosToken", KerberosToken, R"(json:"kerberos_token")");
  }
};

// "HTTP/" and the URL's host without port.
Result<std::string> convertURLToSPN(std::string_view url);
// Posts the parameters to "<gateway>/api/auth-method/kerberos/authenticate"
// and answers the gateway's Negotiate challenge: with the given token, or
// from the user's credential cache when neither keytab nor configuration is
// given (single sign-on), otherwise by a keytab login. A keytab is never
// sent outside TLS.
Result<std::string> fetchKerberosAuthMethodTokenFromGateway(const std::string& gatewayURL,
                                                            const KerberosAuthParams& params);
TokenFetchFn GetDefKerberosAuthMethodTokenFetchFn(std::string gatewayURL, std::string accessID,
                                                  std::string keytabData, std::string krb5ConfData,
                                                  std::string gatewaySPN, std::string username,
                                                  bool disablePAFXFAST, std::string kerberosToken);

}  // namespace morvelin::sdk
