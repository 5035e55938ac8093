// The one request path of every platform service client.
//
//   common::APIConfig cfg;                        // copied per request
//   auto reply = common::Request("https", "api.example.com", "GET", "/item",
//                                &query, "", &headers, "get item", cfg, {200});
//   if (reply.Err) return Fail(*reply.Err);       // an ApiError (As<common::ApiError>)
//   use(reply.Body);
//
// The path chooses the host (a GET goes to the read replica "<label>-ro" of
// the host's first label unless the host is internal, already a replica, an
// IP address/localhost with a port, or OPTIMISE_DNS_DISABLE is "true"),
// builds the URL (every "//" of the path made "/", the query sorted by key),
// adds the standard headers (Morvelinclientversion, Morvelinclienttype,
// Morvelinrequestid, Morvelin-Product, Morvelin-Transaction-Level; a caller's
// own value wins), sends with retries on transport failures and 502/503,
// resends a replica's 404 to the origin host, reports to RunAfterRequest, reads
// the body and checks the status. Every failure is an ApiError:
//   code 0  sending failed (the retry helper's text)
//   code 5  "Failed to read %v response body" (description)
//   others  CheckHttpStatusCode
// Nothing here keeps state; any thread may call at any time.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "core/gotime.h"
#include "core/urlx.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::common {

using Headers = std::map<std::string, std::string>;

struct RequestUrl {
  std::string Scheme, Host, Path;
  std::string String() const { return Scheme + "://" + Host + Path; }
};

// What the after-request observer receives.
struct RequestInfo {
  std::string Method;
  RequestUrl URL;                              // the host that finally answered; no query
  urlx::Values Params;                         // the caller's query values
  std::map<std::string, std::string> Headers;  // as sent: canonical names, standard headers included
  Time Start;                                  // before the first attempt
  Duration ReqDuration;                        // until the final attempt's reply headers arrived
};

struct APIConfig {
  bool OptimiseDnsDisable = false;
  bool IsInternalDNS = false;
  std::function<void(const RequestInfo&)> RunAfterRequest;
  std::function<bool()> HealthCheck;
  std::shared_ptr<http_ex::HttpClient> HTTPClient;  // empty: DefaultHTTPClient()
  int MaxAttempts = 0;                              // below 1: 3
  bool EnableOrigin404Fallback = false;
  bool PathEscaped = false;  // the path arrives escaped and is sent as it is
};

// The outcome of a request. Err is empty on success. Body is the reply body
// on success; on failure it is kept only by the status-returning variants
// (and by Request/RequestContext when the message holds "PasswordExpire").
struct ApiReply {
  std::string Body;
  int StatusCode = 0;
  std::optional<Error> Err;

  explicit operator bool() const { return !Err; }
  // The body, or the error.
  Result<std::string> Take() && {
    if (Err) return Fail(std::move(*Err));
    return std::move(Body);
  }
};

// The program's identity in every request: version (build version by
// default) and client type ("client/cli/cmd" by default).
void SetClientIdentity(std::string version, std::string clientType);
// The product-line code sent in Morvelin-Product.
inline constexpr std::string_view kProductCode = "sm";

// Attempts from MaxAttempts; 1 s pause, none when exactly one attempt.
ApiReply RequestContext(const http_ex::CancelContext& ctx, std::string_view scheme, std::string_view host,
                        std::string_view method, std::string_view path, const urlx::Values* query,
                        std::string_view body, const Headers* headers, std::string_view description,
                        const APIConfig& cfg, const std::vector<int>& accepted);
ApiReply Request(std::string_view scheme, std::string_view host, std::string_view method,
                 std::string_view path, const urlx::Values* query, std::string_view body,
                 const Headers* headers, std::string_view description, const APIConfig& cfg,
                 const std::vector<int>& accepted);
// The caller's client (null: DefaultHTTPClient()), attempts and pause;
// MaxAttempts and HTTPClient of the settings are not used.
ApiReply RequestAndCheckStatusWithRetry(std::string_view scheme, std::string_view host,
                                        std::string_view method, std::string_view path,
                                        const urlx::Values* query, std::string_view body,
                                        const Headers* headers, std::string_view description,
                                        std::shared_ptr<http_ex::HttpClient> client, const APIConfig& cfg,
                                        int attempts, Duration pause, const std::vector<int>& accepted);
// 3 attempts, 1 s pause.
ApiReply RequestAndCheckStatus(std::string_view scheme, std::string_view host, std::string_view method,
                               std::string_view path, const urlx::Values* query, std::string_view body,
                               const Headers* headers, std::string_view description,
                               std::shared_ptr<http_ex::HttpClient> client, const APIConfig& cfg,
                               const std::vector<int>& accepted);

// The host a request goes to (the read-replica rule).
std::string ReplicaHost(std::string_view host, std::string_view method, const APIConfig& cfg);

// Outside text (a key id, a name taken from a token) that must stay one path
// segment: refused when it holds "/", "?", "#" or a NUL, or is "." or "..";
// otherwise returned as it is (the request path escapes the rest).
Result<std::string> PathSegment(std::string_view text);

}  // namespace morvelin::common
