// The client of OCI's regional authentication endpoint: `authenticateClient`
// (who signed these request headers?) and the records of
// `filterGroupMembership` (which of these groups does the principal belong
// to?). Two clients share one OCI configuration: `AuthenticationClient`
// sends `authenticateClient`, and its host and base path also address the
// group request of an identity proof; `OciClient` only builds and signs
// requests.
//
// Both sit on a small base client of our own: host, user agent, base path,
// the configuration's signer (platform/oci.h), an HTTP client and a retry
// loop driven by a per-request policy (one attempt unless a request brings
// its own).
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
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "platform/oci.h"

namespace morvelin::platform::ociauth {

using oci::Headers;

// ---- Retries ----------------------------------------------------------------

// One attempt's outcome as the policy sees it: the reply when one came,
// else the error.
struct OperationResponse {
  const http_ex::HttpResponse* response = nullptr;
  const Error* error = nullptr;
};

struct RetryPolicy {
  // At least 1.
  unsigned MaximumNumberAttempts = 1;
  // Whether a failed or answered attempt is tried again (attempts left).
  std::function<bool(const OperationResponse&)> ShouldRetryOperation;
  // The wait before attempt `attempt` (2, 3, ...).
  std::function<Duration(unsigned attempt)> NextDuration;
};
// One attempt, never repeated.
RetryPolicy NoRetryPolicy();

// Per-request settings.
struct RequestMetadata {
  std::optional<ociauth::RetryPolicy> RetryPolicy;
};

// ---- Records ----------------------------------------------------------------

struct Claim {
  std::optional<std::string> Key, Value, Issuer;
  std::string String() const;
};

struct Principal {
  std::optional<std::string> TenantId;
  std::optional<std::string> SubjectId;
  std::optional<std::vector<Claim>> Claims;
  std::string String() const;
};

struct AuthenticateClientDetails {
  Headers RequestHeaders;  // "requestHeaders"
  std::string String() const;
};

struct AuthenticateClientResult {
  std::optional<ociauth::Principal> Principal;  // "principal"
  std::optional<std::string> ErrorMessage;      // "errorMessage"
  std::optional<bool> IsSuccess;                // "success"
  std::string String() const;
};

struct FilterGroupMembershipDetails {
  ociauth::Principal Principal;       // "principal"
  std::vector<std::string> GroupIds;  // "groupIds"
  std::string String() const;
};

struct FilterGroupMembershipResult {
  std::optional<ociauth::Principal> Principal;  // "principal"
  std::vector<std::string> GroupIds;            // "groupIds"
  std::string String() const;
};

// The JSON bodies, keys in record order; absent fields are left out.
std::string ToJson(const AuthenticateClientDetails& d);
std::string ToJson(const FilterGroupMembershipDetails& d);
Result<AuthenticateClientResult> ReadAuthenticateClientResult(std::string_view body);
Result<FilterGroupMembershipResult> ReadFilterGroupMembershipResult(std::string_view body);

// A request built from a record: the method, the path (relative to the
// client's base path, not yet addressed to a host), the JSON body and the
// headers that the record names.
using oci::Request;

struct AuthenticateClientRequest {
  ociauth::AuthenticateClientDetails AuthenticateClientDetails;  // the JSON body
  std::optional<std::string> OpcRetryToken;             // "opc-retry-token"
  std::optional<std::string> OpcRequestId;              // "opc-request-id"
  ociauth::RequestMetadata RequestMetadata;

  Result<Request> HTTPRequest(std::string_view method, std::string_view path, const Headers& extraHeaders = {}) const;
  bool BinaryRequestBody() const { return false; }
  std::optional<ociauth::RetryPolicy> RetryPolicy() const { return RequestMetadata.RetryPolicy; }
  std::string String() const;
};

struct FilterGroupMembershipRequest {
  ociauth::FilterGroupMembershipDetails FilterGroupMembershipDetails;  // the JSON body
  std::optional<std::string> OpcRetryToken;                   // "opc-retry-token"
  std::optional<std::string> OpcRequestId;                    // "opc-request-id"
  ociauth::RequestMetadata RequestMetadata;

  Result<Request> HTTPRequest(std::string_view method, std::string_view path, const Headers& extraHeaders = {}) const;
  bool BinaryRequestBody() const { return false; }
  std::optional<ociauth::RetryPolicy> RetryPolicy() const { return RequestMetadata.RetryPolicy; }
  std::string String() const;
};

struct AuthenticateClientResponse {
  http_ex::HttpResponse RawResponse;
  ociauth::AuthenticateClientResult AuthenticateClientResult;  // the JSON body
  std::optional<std::string> OpcRequestId;            // reply header "opc-request-id"
  std::optional<std::string> Etag;                    // reply header "etag"

  const http_ex::HttpResponse& HTTPResponse() const { return RawResponse; }
  std::string String() const;
};

// ---- Clients ----------------------------------------------------------------

// The state both clients share: where requests go and how they are signed
// and sent.
struct BaseClient {
  std::string Host;       // "host", "host:port" or a URL with a scheme
  std::string UserAgent;  // "morvelin"
  std::string BasePath;
  oci::ApiKeyConfig Signer;
  std::shared_ptr<http_ex::HttpClient> HTTP;  // 60-second time-out
};

// The test every configuration passes before a client uses it: a region,
// a private key and a key id.
Result<void> IsConfigurationProviderValid(const oci::ApiKeyConfig& provider);

class AuthenticationClient {
 public:
  Result<AuthenticateClientResponse> AuthenticateClient(const http_ex::CancelContext& ctx,
                                                        const AuthenticateClientRequest& request);
  const BaseClient& Base() const { return base_; }
  const oci::ApiKeyConfig& Config() const { return config_; }

 private:
  friend Result<AuthenticationClient> NewAuthenticationClientWithConfigurationProvider(oci::ApiKeyConfig);
  // Validates and keeps the provider; the host is OCI_SDK_AUTH_CLIENT_REGION_URL
  // when that is set (even to ""), else "auth.<region>.oraclecloud.com"; the
  // base path is "/v1".
  Result<void> setConfigurationProvider(oci::ApiKeyConfig provider);
  BaseClient base_;
  oci::ApiKeyConfig config_;
};

Result<AuthenticationClient> NewAuthenticationClientWithConfigurationProvider(oci::ApiKeyConfig provider);

class OciClient {
 public:
  // A signed "GET" of `path`, prepared for the client's host and base path.
  Result<Request> ConstructLoginRequest(std::string_view path);
  // Readies `req` (whose URL is a path) for the client's host and base path:
  // "User-Agent", "Date", the scheme and host, the path under the base path.
  // A host without "http://" or "https://" gets "https://", kept.
  Result<void> prepareRequest(Request& req);
  BaseClient& Base() { return base_; }
  const oci::ApiKeyConfig& Config() const { return config_; }

 private:
  friend Result<OciClient> NewOciClientWithConfigurationProvider(oci::ApiKeyConfig);
  BaseClient base_;
  oci::ApiKeyConfig config_;
};

Result<OciClient> NewOciClientWithConfigurationProvider(oci::ApiKeyConfig provider);

// The rules of OciClient::prepareRequest on any base client, at the given
// UNIX time.
Result<void> PrepareRequest(BaseClient& client, Request& req, int64_t unixTime);

// Tests: the UNIX time of the "Date" headers (std::nullopt: the clock).
void SetClockForTesting(std::optional<std::function<int64_t()>> now);

}  // namespace morvelin::platform::ociauth
