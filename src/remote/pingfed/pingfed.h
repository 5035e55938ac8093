// Requests to PingFederate's administrative API ("/pf-admin-api/v1" on the
// admin port): Basic authentication with the anti-forgery header, three
// attempts through the platform's common request function, and one shared
// HTTP client per process that trusts only the CA certificates given
// (base64 of PEM) in PING_FEDERATE_CERTIFICATE when that is set.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/duration.h"
#include "core/error.h"
#include "core/urlx.h"

namespace morvelin::http_ex {
class HttpClient;
}

namespace morvelin::pingfed {

using Headers = std::map<std::string, std::string>;

// Content-Type, X-XSRF-Header and the Basic Authorization of user:password.
Headers PingFederateRequestHeaders(std::string_view user, std::string_view password);

// Answers, for a failed attempt's body and error, whether to give up at once.
using StopCheck = std::function<bool(const std::string& body, const Error& err)>;

struct Reply {
  std::string body;
  std::optional<Error> err;  // empty on success
};

// `baseUrl`: the server with its admin port; only its host and port are
// used, always over https. `path` is relative to the API root.
Reply SendRequest(std::string_view baseUrl, std::string_view method, std::string_view path,
                  std::string_view action, const Headers& headers, std::string_view body, int expectedStatus,
                  const urlx::Values* query = nullptr, const StopCheck& stop = {});

// The shared client, made on first use. A certificate setup that failed is
// remembered: every later request fails the same way rather than falling
// back to the system's trust.
Result<std::shared_ptr<http_ex::HttpClient>> getPingFederateHttpClient();

// Test seams: forget the shared client; replace the pause between attempts.
void ResetClientForTests();
void SetSleepForTests(std::function<void(Duration)> sleep);

}  // namespace morvelin::pingfed
