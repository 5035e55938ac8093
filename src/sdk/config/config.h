// The platform client's configuration: where the account and authentication
// services are, who the caller is and how it proves it, its customer
// fragments, the headers and query values every request carries, and a few
// hooks. Built once by NewConfig from the account-service URL and functional
// options applied in order:
//
//   auto cfg = sdk::NewConfig("https://vault.example.com",
//                             {sdk::WithAPIKey("p-1234567890abcdm", key),
//                             sdk::WithCredsRenewalMode("LAZY")});
//   MORVELIN_TRY(client, sdk::NewClient(cfg));
//
// Access ids and T-tokens end in a tag naming the caller's platform
// environment; setting one may move both service URLs to that environment
// (the tag rule, see SetAccessID).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/http_ex/http_client.h"
#include "infra/log/log.h"
#include "infra/morvelin_api/auth/creds.h"
#include "infra/morvelin_api/common/request.h"
#include "sdk/customer_fragment/customer_fragment.h"

namespace morvelin::sdk {

// Canonical header name to its values.
using Header = std::map<std::string, std::vector<std::string>>;
// The short-lived credentials of a login.
using Credentials = auth::SystemAccessCredentialsReplyObj;
using customer_fragment::CustomerFragmentsConfigJson;

// How the caller authenticates: "token", "api_key", "email_pass",
// "certificate", "static_creds".
using ClientAccessType = std::string;
inline constexpr std::string_view kAccessTypeToken = "token";
inline constexpr std::string_view kAccessTypeAPIKey = "api_key";
inline constexpr std::string_view kAccessTypeEmailPass = "email_pass";
inline constexpr std::string_view kAccessTypeCertificate = "certificate";
inline constexpr std::string_view kAccessTypeStaticCreds = "static_creds";

// The platform's default account-service URL and its development domain
// (the tag rule leaves URLs on that domain alone).
inline constexpr std::string_view kDefaultDUZServerURL = "https://vault.morvelin.io";
inline constexpr std::string_view kDevelopmentDomain = "dev.morvelin.io";

// The identity proof of token-based access.
using TokenFetchFn = std::function<Result<std::string>()>;

struct Config {
  std::string DUZServerURL;
  std::string AuthServerURL;
  bool usesTagOverride = false;
  std::string CertAuthServerURL;
  bool DisableDNSOptimization = false;
  std::string AccessID;
  std::string AccountId;
  ClientAccessType AccessType;
  std::string AuthMethodType;
  bool RestrictClient = false;
  std::string APIKey;
  std::string Pass;
  std::string OIDCProvider;
  TokenFetchFn AccessTokenFetchFn;
  std::optional<Credentials> StaticCreds;
  std::string Cert;
  std::string Key;
  std::string SignedCertChallengeB64;
  std::string CertChallengeB64;
  std::string CRMode;
  std::shared_ptr<log::LoggerI> CRLogger;
  bool TmpToken = false;
  std::shared_ptr<CustomerFragmentsConfigJson> CustomerFragments;
  Duration DynamicSecretPullLatency;
  std::map<std::string, std::vector<std::string>> ExtraURLValues;
  Header CustomHeaders;
  std::string ProxyJWT;
  std::string OriginalClientIP;
  std::string ClientType;
  std::function<Result<void>(const std::string&)> PreAuthFn;
  std::function<void(const common::RequestInfo&)> RunAfterRequest;
  std::function<bool()> SaasHealthCheckFn;
  std::string TokenAlias;

  void Reflect(reflect::DeferredFields auto& f) {
    f("DUZServerURL", DUZServerURL, R"(json:"duz_server_url,omitempty")");
    f("AuthServerURL", AuthServerURL, R"(json:"auth_server_url,omitempty")");
    f("CertAuthServerURL", CertAuthServerURL, R"(json:"cert_auth_server_url,omitempty")");
    f("DisableDNSOptimization", DisableDNSOptimization, R"(json:"disable_dns_optimization,omitempty")");
    f("AccessID", AccessID, R"(json:"access_id,omitempty")");
    f("AccountId", AccountId, R"(json:"account_id,omitempty")");
    f("AccessType", AccessType, R"(json:"access_type,omitempty")");
    f("AuthMethodType", AuthMethodType, R"(json:"auth_method_type,omitempty")");
    f("RestrictClient", RestrictClient, R"(json:"restrict_client,omitempty")");
    f("APIKey", APIKey, R"(json:"api_key,omitempty")");
    f("Pass", Pass, R"(json:"pass,omitempty")");
    f("OIDCProvider", OIDCProvider, R"(json:"oidc_provider,omitempty")");
    f("StaticCreds", StaticCreds, R"(json:"static_creds,omitempty")");
    f("Cert", Cert, R"(json:"cert,omitempty")");
    f("Key", Key, R"(json:"key,omitempty")");
    f("SignedCertChallengeB64", SignedCertChallengeB64, R"(json:"signed_cert_challenge,omitempty")");
    f("CertChallengeB64", CertChallengeB64, R"(json:"cert_challenge,omitempty")");
    f("CRMode", CRMode, R"(json:"cr_mode,omitempty")");
    f("TmpToken", TmpToken, R"(json:"tmp_token,omitempty")");
    f("CustomerFragments", CustomerFragments, R"(json:"customer_fragments,omitempty")");
    f("DynamicSecretPullLatency", DynamicSecretPullLatency,
      R"(json:"dynamic_secret_pull_latency,omitempty")");
    f("ExtraURLValues", ExtraURLValues, R"(json:"extra_url_values,omitempty")");
    f("CustomHeaders", CustomHeaders, R"(json:"custom_headers,omitempty")");
    f("ProxyJWT", ProxyJWT, R"(json:"proxy_jwt,omitempty")");
    f("OriginalClientIP", OriginalClientIP, R"(json:"original_client_ip,omitempty")");
    f("ClientType", ClientType, R"(json:"client_type,omitempty")");
    f("TokenAlias", TokenAlias, R"(json:"token_alias,omitempty")");
  }

  // Stores the access id, then applies the tag rule for access ids.
  void SetAccessID(const std::string& id);
  // The tag rule for access ids, without storing the id.
  void SetDuzUrlFromAccessID(const std::string& id);
  // The tag rule for T-tokens.
  void SetDuzUrlFromTToken(const std::string& token);
  // The Token of StaticCreds, "" without static credentials.
  std::string GetTToken() const;
};

// A functional option: changes a configuration in place.
using Option = std::function<void(Config&)>;
using ClientOption = Option;

// The account-service URL, DNS optimisation on, a 700 ms pull latency; then
// the options in order.
std::shared_ptr<Config> NewConfig(std::string duzURL, const std::vector<Option>& opts = {});
// Applies options in order to a configuration.
void ApplyOptions(Config& cfg, const std::vector<Option>& opts);

// The client-type request header.
inline constexpr const char* kClientTypeHeader = "morvelinclienttype";

Option WithAuthURL(std::string url);
Option WithCertAuthURL(std::string url);
Option WithDisableDNSOptimization(bool disable);
Option WithCredsRenewalMode(std::string mode);
Option WithCustomerFragments(std::shared_ptr<CustomerFragmentsConfigJson> fragments);
// Takes the map when the configuration has none, otherwise appends every
// value of every header under its canonical name.
Option WithCustomHeaders(Header headers);
Option WithAccessTokenFetchFn(std::string accessID, TokenFetchFn fetch, std::string authMethodType);
Option WithOriginalClientIP(std::string ip);
// A gateway forwarding its caller: the gateway's token and the caller's IP.
Option WithProxyCredsForwardingIP(std::string proxyJWT, std::string clientIP);
Option WithPreAuthFn(std::function<Result<void>(const std::string&)> fn);
Option WithSaasHealthCheck(std::function<bool()> fn);
Option WithTmpToken();
Option WithRestrictClientAccount();
Option WithAPIKey(std::string accessID, std::string apiKey);
Option WithPass(std::string accessID, std::string accountID, std::string password);
Option WithCertBasedAccess(std::string accessID, std::string cert, std::string key, std::string challengeB64,
                           std::string signedChallengeB64);
Option WithStaticCreds(std::optional<Credentials> creds, std::string accessID);
Option WithInternalOIDCStaticCreds(std::optional<Credentials> creds, std::string accessID,
                                   std::string provider);
Option WithTToken(std::string token);
// Sets ClientType and the client-type header; an empty text does nothing.
Option WithClientType(std::string clientType);

// `NewConfig` with the options, then WithAccessTokenFetchFn(accessID, fetch,
// "universal_identity").
std::shared_ptr<Config> NewConfigForUniversalIdentityAccess(std::string duzURL, std::string accessID,
                                                            TokenFetchFn fetch,
                                                            std::vector<Option> opts = {});

// The universal-identity token: the given one, else the file's whole content
// as read, else "ERR! uid-token not provided".
TokenFetchFn GetDefUniversalIdentityAccessTokenFetchFn(std::string token, std::string tokenFilePath);

// The pre-authentication step of OAuth2/JWT access through a gateway: posts
// the access id and token to "<gateway>/api/jwks"; never fails.
std::function<Result<void>(const std::string&)> RefreshGwJwksFn(std::string gatewayURL, std::string accessID);

// The HTTP client for calls of this layer to a gateway: a client of its own
// for "https://localhost:", "https://127.0.0.", "https://0.0.0.0:" URLs, the
// remote-gateway client otherwise. Both verify TLS certificates (against the
// program's configured trust) and time out after 55 s.
std::shared_ptr<http_ex::HttpClient> getGwHttpClient(std::string_view gatewayURL);
// Whether getGwHttpClient gives the local-gateway client.
bool IsLocalGatewayURL(std::string_view gatewayURL);

// True when MORVELIN_PUBLIC existed at start-up (any value).
bool IsPublicMode();
// Tests only: overrides the start-up reading.
void SetPublicModeForTesting(std::optional<bool> on);

// ---- customer-fragment documents -----------------------------------------------

// "failed to load customer fragments from file %v. error: %v" on failure.
// The file is read as the program's own files are (fsutil::ReadOwnFile):
// a regular file of at most 1 MiB, never waited on, that no account but
// this one, root and the home's owner can change.
Result<std::shared_ptr<CustomerFragmentsConfigJson>> LoadCustomerFragmentsFromFile(const std::string& path);

struct GenCustomerFragmentInput {
  std::string Name;
  std::string Description;
  std::string FragmentType;
  std::string HsmKeyLabel;
  std::string WrapAlg;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name")");
    f("Description", Description, R"(json:"description")");
    f("FragmentType", FragmentType, R"(json:"cf_type")");
    f("HsmKeyLabel", HsmKeyLabel, R"(json:"hsm_key_label")");
    f("WrapAlg", WrapAlg, R"(json:"wrap_alg")");
  }
};
struct RewrapCustomerFragmentInput {
  std::string CfId;
  std::string CfName;
  std::string OldKekRef;
  std::string NewKekRef;
  void Reflect(reflect::DeferredFields auto& f) {
    f("CfId", CfId, R"(json:"cf_id")");
    f("CfName", CfName, R"(json:"cf_name")");
    f("OldKekRef", OldKekRef, R"(json:"old_kek_ref")");
    f("NewKekRef", NewKekRef, R"(json:"new_kek_ref")");
  }
};

// A new document holding exactly one new fragment ("cf-" + 20 characters,
// 64 random bytes; HSM-wrapped for "hsm_wrap_encrypt").
Result<CustomerFragmentsConfigJson> GenerateNewCustomerFragment(const GenCustomerFragmentInput& in);
// Re-wraps one "hsm_wrap_encrypt" fragment of the document in place under
// the new KEK and returns it; the document is unchanged on failure.
Result<customer_fragment::CustomerFragmentConfig*> RewrapCustomerFragment(CustomerFragmentsConfigJson* doc,
                                                                          RewrapCustomerFragmentInput& in);
// The position of the fragment that a re-wrap chooses.
Result<size_t> selectFragmentForRewrap(const CustomerFragmentsConfigJson& doc,
                                       const RewrapCustomerFragmentInput& in);

}  // namespace morvelin::sdk
