// Sending with retries, TLS trust from the environment, and small helpers
// around HTTP failures.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/duration.h"
#include "core/error.h"
#include "core/json.h"
#include "core/reflect.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::http_ex {

using HealthCheckFn = std::function<bool()>;

// Sends one request with up to `attempts` tries and `pause` between them.
// Transport failures and 502/503 replies are tried again (with a warning per
// failed attempt), but a transport whose module could not be loaded
// (TransportUnavailable), which fails at once; any other reply is returned whatever its status. Every
// attempt sends the whole body, the headers under canonical names and
// "Cache-Control: no-cache, no-store, must-revalidate, private". A health
// check answering false stops before sending. Errors are plain texts:
//   "failed to send request to %v, Error: %v"                  (context ended)
//   "failed to send request to %v, Error: connection refused (SaaS connectivity check failed)"
//   "failed to prepare request to %v Error: %v"
//   "failed to send request to %v, after %v attempts, Error: %v"
Result<HttpResponse> DoRequestWithRetryContext(const CancelContext& ctx, HttpClient& client,
                                               std::string_view method, std::string_view url,
                                               const std::map<std::string, std::string>* headers,
                                               int attempts, std::string_view body, Duration pause,
                                               const HealthCheckFn& healthCheck = {});
// The same under a context that never ends.
Result<HttpResponse> DoRequestWithRetryOpts(HttpClient& client, std::string_view method, std::string_view url,
                                            std::string_view body,
                                            const std::map<std::string, std::string>* headers, int attempts,
                                            Duration pause, const HealthCheckFn& healthCheck = {});

// Cuts every https URL with a query in the text back to the part before its
// (last) question mark, dropping everything up to the next blank.
std::string CleanHttpErrorText(std::string_view text);
// A new error whose message is cleaned as above.
Error CleanHttpError(const Error& err);

// TLS settings from MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA (PEM or its
// base64), else the file named by MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE, else
// the file set by SetTrustedTLSCertificateFile. The certificates found are
// trusted in addition to the system's roots; no certificate, no file or an
// unreadable file gives the system's trust alone (logged when DEBUG is set).
TlsConfig GetHttpTransportTlsConf();
void SetTrustedTLSCertificateFile(std::string path);
// Every PEM certificate in `bytes` that parses (up to the first that does
// not), re-encoded; "" when there is none.
std::string PemCertificates(std::string_view bytes);

// The duration after "will be released in" in a rate-limit message.
std::optional<Duration> ExtractReleaseDurationFromText(std::string_view message);
// That duration in whole seconds, rounded up, when positive.
std::optional<int64_t> ExtractRetryAfterSecondsFromText(std::string_view message);
// The HTTP status whose text ("Status 404 Not Found", "context deadline
// exceeded"...) the message contains; 0 when none.
int GetStatusCodeByErr(std::string_view message);

// Bytes (a std::string) unchanged; any other value as its JSON text. An
// encoding failure (a NaN, say) is returned rather than stopping the process.
template <class T>
Result<std::string> ToJson(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return v;
  } else {
    return json::Marshal(v);
  }
}

// The platform services' JSON error record.
struct ErrorReplyObj {
  std::string Error;
  std::string Message;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Error", Error, R"(json:"error")");
    f("Message", Message, R"(json:"message")");
  }
};

}  // namespace morvelin::http_ex
