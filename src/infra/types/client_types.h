// Client types (normalising and validating the client named in a request
// header), and the small records about gateways, imports, feedback, refused
// requests, browser-login initiation and e-mail recipients that the item and
// auth-method records carry. The relay reply lives in relay_reply.h and the
// gateway-issued token claims in gateway_tokens.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// Kind of a gateway-issued authentication token: "k8s" or "ldap".
struct TokenType : TextType {
  using TextType::TextType;
};

// State of a gateway cluster, as the account service reports it.
struct GWClusterStatus : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::TokenType)
MORVELIN_TEXT_TYPE(morvelin::types::GWClusterStatus)

namespace morvelin::types {

// ---- client types ----

// The normalised client type of a header value (trimmed, looked up without
// regard to case); an unknown value comes back trimmed, its case unchanged.
std::string GetClientTypeFromHeader(std::string_view header);
// The client type of an internal caller's name (trimmed, lower-cased).
std::pair<std::string, bool> InternalClientTypeBucket(std::string_view name);
// "api-undeclared" / "curl_proxy-undeclared", trimmed, in any letter case.
bool IsUndeclaredClientType(std::string_view clientType);
bool IsProxyUndeclaredClientType(std::string_view clientType);
// Whether the text names one of the six normalised client types.
bool IsSupportedClientTypeLimit(std::string_view clientType);
// The client types that an auth method of the access type allows by
// default; "access rule not found: %s" for an access type without a row.
Result<std::vector<std::string>> GetDefaultAllowedClientTypes(std::string_view accessType);
// Normalises and checks a list of client types against an access type (or,
// with an empty access type, against the supported client types). With
// `filter` set, the types the access type does not allow are dropped
// instead of failing.
Result<std::vector<std::string>> ValidateClientTypes(std::vector<std::string> clientTypes,
                                                     std::string_view accessType, bool filter);
// With `lock` set the list must hold "cli" or "ui" (compared exactly).
Result<void> ValidateMinimulAccountSettingsAllowedClientType(const std::vector<std::string>& clientTypes,
                                                             bool lock);

// ---- records ----

// The origin of an imported item.
struct ImporterInfo {
  std::string ExternalItemId;
  int64_t Version = 0;
  int64_t SourceVersion = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ExternalItemId, R"(json:"external_item_id,omitempty")");
    MV_FIELD(Version, R"(json:"version,omitempty")");
    MV_FIELD(SourceVersion, R"(json:"source_version,omitempty")");
  }
};

// The gateway through which an auth method's logins must pass.
struct AuthViaGwConfig {
  std::string AuthorizedGwClusterName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthorizedGwClusterName, R"(json:"authorized_gw_cluster_name,omitempty")");
  }
  // The cluster name, trimmed of white space, is set.
  bool IsEnabled() const;
};

struct CacheAnalyticInfo {
  bool Enabled = false;
  int64_t TTL = 0;
  bool ProactiveCacheEnabled = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Enabled, R"(json:"enabled,omitempty")");
    MV_FIELD(TTL, R"(json:"ttl,omitempty")");
    MV_FIELD(ProactiveCacheEnabled, R"(json:"proactive_cache_enabled,omitempty")");
  }
};

struct LogForwardingAnalyticInfo {
  bool Enabled = false;
  std::string Type;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Enabled, R"(json:"enabled,omitempty")");
    MV_FIELD(Type, R"(json:"type,omitempty")");
  }
};

struct ProducerAnalyticInfo {
  std::string Name;
  int64_t ID = 0;
  std::string Type;
  bool Active = false;
  std::string Error;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(ID, R"(json:"id,omitempty")");
    MV_FIELD(Type, R"(json:"type,omitempty")");
    MV_FIELD(Active, R"(json:"active,omitempty")");
    MV_FIELD(Error, R"(json:"error,omitempty")");
  }
};

struct FeedbackRequest {
  std::string Data;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Data, R"(json:"data")"); }
};

// Report of a refused request.
struct UnauthorizedRequestReqParams {
  std::string AccessId;
  std::string Path;
  std::string Method;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
    MV_FIELD(Path, R"(json:"path,omitempty")");
    MV_FIELD(Method, R"(json:"method,omitempty")");
  }
};

// The context of a browser login that a client starts (PKCE).
struct InitiationContext {
  std::string CodeChallenge;
  std::string CodeChallengeMethod;
  std::string ClientState;
  std::string ClientRedirectURI;
  std::string AccessID;
  std::string Tenant;
  std::string GatewayRelayURL;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CodeChallenge, R"(json:"code_challenge,omitempty")");
    MV_FIELD(CodeChallengeMethod, R"(json:"code_challenge_method,omitempty")");
    MV_FIELD(ClientState, R"(json:"client_state,omitempty")");
    MV_FIELD(ClientRedirectURI, R"(json:"client_redirect_uri,omitempty")");
    MV_FIELD(AccessID, R"(json:"access_id,omitempty")");
    MV_FIELD(Tenant, R"(json:"tenant,omitempty")");
    MV_FIELD(GatewayRelayURL, R"(json:"gateway_relay_url,omitempty")");
  }
};

struct EmailEntry {
  std::string ToEmail;
  std::string ToName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ToEmail, R"(json:"to_email")");
    MV_FIELD(ToName, R"(json:"to_name")");
  }
};

// The TVX session headers a gateway passes on, in this order.
extern const std::vector<std::string> kTvxHeaders;

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in client_types.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_CLIENT_TYPES_RECORDS(X)     \
  X(morvelin::types::ImporterInfo)                 \
  X(morvelin::types::AuthViaGwConfig)              \
  X(morvelin::types::CacheAnalyticInfo)            \
  X(morvelin::types::LogForwardingAnalyticInfo)    \
  X(morvelin::types::ProducerAnalyticInfo)         \
  X(morvelin::types::FeedbackRequest)              \
  X(morvelin::types::UnauthorizedRequestReqParams) \
  X(morvelin::types::InitiationContext)            \
  X(morvelin::types::EmailEntry)
MORVELIN_TYPES_CLIENT_TYPES_RECORDS(MORVELIN_REFLECT_EXTERN)
