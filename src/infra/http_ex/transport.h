// The network half of HttpClient: everything that talks to libcurl, behind a
// small interface. Its code (curl_transport.cpp) is built into the module
// libmorvelin_http.so, opened on the first request, so that a process that
// sends no request never loads libcurl; the test programs link the same code
// in directly. HttpClient keeps the checks of a request, the per-host limit
// and the wording of failures.
//
// Both sides are built from the same sources with the same compiler, so the
// interface passes standard-library types. The module links none of our own
// libraries: it may use only what is inline in the headers it includes (the
// plain option and request records), never an Error or a CancelContext.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "infra/http_ex/http_client.h"

namespace morvelin::http_ex::transport {

// What the transfer loop asks of the caller's context.
class Interrupt {
 public:
  virtual ~Interrupt() = default;
  virtual bool Done() const = 0;
  virtual std::optional<std::chrono::steady_clock::time_point> Deadline() const = 0;
  // Non-zero: the reply body is cut at this many bytes; the rest is not read
  // and the cut is no failure (ClientOptions::maxBodyBytes does not apply).
  virtual size_t TruncateBodyAt() const { return 0; }
};

// Why an exchange did not complete, sorted into what HttpClient words
// differently.
enum class Failure {
  None,              // completed (a reply, or nothing when headersDone is false)
  NoHandle,          // no transfer handle could be made
  Interrupted,       // Interrupt::Done() turned true
  HeaderTimeout,     // ClientOptions::responseHeaderTimeout passed without headers
  Timeout,           // connect time-out or ClientOptions::timeout
  Resolve,           // the host name did not resolve
  Connect,           // the connection was refused or could not be made
  PeerVerification,  // the server's certificate or name did not verify
  GotNothing,        // the connection closed without a reply
  Send,
  Recv,
  PartialBody,  // fewer body bytes than announced
  TooLarge,     // the body went over ClientOptions::maxBodyBytes
  Other,
};

struct Reply {
  Failure failure = Failure::None;
  std::string text;  // the transport's own description of the failure
  long osErrno = 0;  // errno of the last socket call that failed
  bool connected = false;
  std::chrono::nanoseconds elapsed{};  // from sending until the end of the exchange

  bool headersDone = false;  // the final reply's headers arrived
  int status = 0;
  bool http2 = false;      // HTTP/2 and later carry no reason phrase
  std::string statusText;  // the status line after the protocol: "404 Not Found"
  std::vector<std::pair<std::string, std::string>> headers;  // names as received, values trimmed
  std::string body;
  std::chrono::steady_clock::time_point headersAt;
  std::chrono::nanoseconds headerLatency{};
};

class Transport {
 public:
  virtual ~Transport() = default;
  // One exchange. Safe from any number of threads at once.
  virtual Reply Do(const Interrupt& ctx, const HttpRequest& req) = 0;
  // New connections use the new trust.
  virtual void SetTls(const TlsConfig& tls) = 0;
  virtual TlsConfig Tls() const = 0;
};

using Factory = Transport* (*)(const ClientOptions* opts);

}  // namespace morvelin::http_ex::transport

// The module's one exported symbol: a new transport for a client's options.
extern "C" morvelin::http_ex::transport::Transport* morvelin_http_transport_v1(
    const morvelin::http_ex::ClientOptions* opts);
