// The platform client as the command layer sees it: the `Client` and
// `AdminClient` interfaces, the client configuration and its functional
// options. The client implementation (`ClientImpl`) lives beside this header
// and is built by the SDK; commands and the runner only use the interfaces.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/config/credentials.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/certificates.h"
#include "infra/types/item_types.h"
#include "infra/types/items.h"

namespace morvelin::sdk {

// Canonical header name to its values.
using Header = std::map<std::string, std::vector<std::string>>;

// The short-lived credentials of a login.
using Credentials = config::SystemAccessCredentialsReplyObj;

// The client configuration fields the command layer reads or writes.
struct Config {
  std::optional<Credentials> StaticCreds;
  std::string TokenAlias;
  bool RestrictClient = false;
  // Asked before requests to the hosted platform; none by default.
  std::function<bool()> SaasHealthCheckFn;
  std::string OriginalClientIP;
  std::string ClientType;
  // Empty means "no custom headers".
  Header CustomHeaders;
  std::string ProxyJWT;

  void Reflect(reflect::Fields& f) {
    f("StaticCreds", StaticCreds, R"(json:"static_creds,omitempty")");
    f("TokenAlias", TokenAlias, R"(json:"token_alias")");
    f("RestrictClient", RestrictClient, R"(json:"restrict_client,omitempty")");
    f("OriginalClientIP", OriginalClientIP, R"(json:"original_client_ip,omitempty")");
    f("ClientType", ClientType, R"(json:"client_type,omitempty")");
    f("CustomHeaders", CustomHeaders, R"(json:"custom_headers,omitempty")");
    f("ProxyJWT", ProxyJWT, R"(json:"proxy_jwt,omitempty")");
  }
};

// A functional option: sets fields of a configuration.
using ClientOption = std::function<void(Config&)>;

// The client-type request header.
inline constexpr const char* kClientTypeHeader = "morvelinclienttype";

// Sets ClientType and the client-type header; an empty text does nothing.
ClientOption WithClientType(std::string clientType);
// Takes the map when the configuration has no custom headers, otherwise adds
// every value of every header.
ClientOption WithCustomHeaders(Header headers);
ClientOption WithOriginalClientIP(std::string ip);
// A gateway forwarding its caller: the caller's IP and the gateway's token.
ClientOption WithProxyCredsForwardingIP(std::string proxyJWT, std::string clientIP);
ClientOption WithRestrictClientAccount();

// Applies options in order to a configuration.
void ApplyOptions(Config& cfg, const std::vector<ClientOption>& opts);

// ---- credentials managers -------------------------------------------------

class CredsManager {
 public:
  virtual ~CredsManager() = default;
  // The current credentials, renewed when due.
  virtual Result<Credentials> GetCreds() = 0;
  // The account-service token, renewed when due.
  virtual Result<std::string> GetDUZCreds() = 0;
  // The held account-service token, unchecked.
  virtual Result<std::string> GetDUZCredsWithoutValidation() = 0;
};
// The manager that renews credentials of a login.
class SystemAccessCredsRenewal : public CredsManager {};
// The manager of fixed credentials.
class SystemAccessStaticCreds : public CredsManager {};

class AuthApi {
 public:
  virtual ~AuthApi() = default;
  virtual CredsManager* GetCredsManager() = 0;
};

// ---- records of the operations below ---------------------------------------

// Names one item by name, else numeric id, else display id.
struct DescribeItemInput {
  std::string Name;
  int32_t ItemVersion = 0;
  bool AllVersions = false;
  bool WithGatewayDetails = false;
  int64_t ID = 0;
  std::string DisplayId;
  types::ItemAccessibility ItemAccessibility;
  std::string InternalUse;
};

// A gateway cluster as the account lists it (the fields this layer reads).
struct GwClusterIdentity {
  int64_t Id = 0;
  std::string ClusterName;
  std::string ClusterUrl;
  void Reflect(reflect::Fields& f) {
    f("Id", Id, R"(json:"id,omitempty")");
    f("ClusterName", ClusterName, R"(json:"cluster_name,omitempty")");
    f("ClusterUrl", ClusterUrl, R"(json:"cluster_url,omitempty")");
  }
};

struct TempTokenReply {
  std::string Token;
  void Reflect(reflect::Fields& f) { f("Token", Token, R"(json:"token")"); }
};

// The account-wide certificate-expiry notification settings.
struct CertificateExpirationEventsSettings {
  std::optional<bool> Enable;
  std::vector<types::CertificateExpirationEvent> ExpirationEventsList;
  void Reflect(reflect::Fields& f) {
    f("Enable", Enable, R"(json:"enable,omitempty")");
    f("ExpirationEventsList", ExpirationEventsList, R"(json:"expirations_list")");
  }
};
struct AccountGeneralSettings {
  std::optional<CertificateExpirationEventsSettings> CertificateExpirationEvents;
  void Reflect(reflect::Fields& f) {
    f("CertificateExpirationEvents", CertificateExpirationEvents,
      R"(json:"certificate_expiration_events,omitempty")");
  }
};
struct GetAccountDetailsOutput {
  std::optional<AccountGeneralSettings> GeneralSettings;
  void Reflect(reflect::Fields& f) {
    f("GeneralSettings", GeneralSettings, R"(json:"general_settings,omitempty")");
  }
};

struct AccessIdAndUid {
  std::string accessId;
  std::string uniqueId;
};
struct SubClaimsAndIds {
  std::map<std::string, std::vector<std::string>> subClaims;
  std::string accessId;
  std::string uniqueId;
};

// ---- the client interfaces --------------------------------------------------

class Client {
 public:
  virtual ~Client() = default;
  virtual AuthApi* GetAuthApi() = 0;
  // A copy of the client's configuration.
  virtual Config GetConfig() = 0;
  // From the held credentials, without validating them.
  virtual Result<AccessIdAndUid> GetAccessIdAndUidWithoutValidation() = 0;
  virtual Result<SubClaimsAndIds> GetSubClaimsWithoutValidation() = 0;
  virtual Result<types::DescribeItemOutput> DescribeItem(const DescribeItemInput& in) = 0;
  virtual Result<GetAccountDetailsOutput> GetAccountDetails() = 0;
  virtual Result<TempTokenReply> GetTempToken(const Credentials& creds) = 0;
  // Every gateway cluster of the account whose name matches filter (empty: all).
  virtual Result<std::vector<GwClusterIdentity>> ListGateways(const std::string& filter) = 0;
};

// Every client that the SDK builds is one.
class AdminClient : public Client {
 public:
  // A token held by the client, possibly empty.
  virtual std::string ExtractTtoken() = 0;
};

// Builds a client from a configuration without logging in again when it holds
// static credentials. The SDK installs its implementation with SetNewClient;
// until then NewClient fails.
using NewClientFunc = std::function<Result<std::shared_ptr<AdminClient>>(Config cfg)>;
void SetNewClient(NewClientFunc f);
Result<std::shared_ptr<AdminClient>> NewClient(Config cfg);

}  // namespace morvelin::sdk
