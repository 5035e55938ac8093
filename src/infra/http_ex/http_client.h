// HttpClient: the one HTTP client of the program, a thin layer over libcurl
// with net/http's behaviour where callers rely on it:
//   - libcurl is loaded by the first request, not at start-up: its code lives
//     in the module libmorvelin_http.so (or is linked in, see
//     mv_http_ex_linked); when the module cannot be loaded, Do() fails with
//     `Get "https://host/p": cannot load module libmorvelin_http.so: <why>`;
//   - time-outs: connect (TCP and TLS handshake), reply headers, the whole
//     exchange, and the caller's CancelContext (deadline or stop request);
//   - proxies from the environment (http_proxy, https_proxy, no_proxy; loopback
//     addresses are never proxied);
//   - redirects are not followed unless ClientOptions::followRedirects says
//     so: a 3xx reply is returned as it is; when followed, as net/http does,
//     at most ten (the eleventh fails with `Get "URL": stopped after 10
//     redirects`), 301, 302 and 303 turn the request into a GET without body,
//     and credentials go only to the first request's origin (scheme, host
//     and port): the Authorization, Cookie and Proxy-Authorization headers
//     and digest credentials are left off elsewhere, and a 307 or 308 that
//     would carry the body to another origin is not followed (its reply is
//     returned, since a body may hold a token);
//   - connections are kept and reused per client (a pool of curl handles,
//     safe to use from any number of threads);
//   - TLS trust: the system's roots plus the roots of TlsConfig; a client
//     certificate and switching the server check off are TlsConfig's too;
//   - reply bodies are read into memory up to ClientOptions::maxBodyBytes
//     (256 MiB by default); a larger body is an error value, not an
//     allocation failure.
// A failure before the reply headers arrived is the Result's error (Go's
// url.Error text: `Get "https://host/p": <reason>`); a failure while reading
// the body comes back with the reply, in HttpResponse::bodyError, so callers
// can tell "not sent" from "reply unreadable".
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "infra/http_ex/context.h"

namespace morvelin::http_ex {

// Go's http.Header: canonical names, each with its list of values.
using Header = std::map<std::string, std::vector<std::string>>;

// The payload of a failure of HttpClient::Do whose transport module could
// not be loaded: a process tries that once, so no retry can send the
// request (DoRequestWithRetryContext returns it at once).
struct TransportUnavailable {};

// Trusted roots of a client. Empty `rootsPem` means the system's trust only.
struct TlsConfig {
  // PEM certificates trusted in addition to the system's roots.
  std::string rootsPem;
  // Off only in tests that need a client trusting nothing but rootsPem.
  bool systemRoots = true;
  // The server's certificate and name go unchecked: only where the caller's
  // own settings say so.
  bool insecureSkipVerify = false;
  // A PEM client certificate (and chain) with its PEM key, sent when the
  // server asks for one; both or neither.
  std::string clientCertPem, clientKeyPem;
  // When set, the server's certificate must name this host instead of the
  // URL's host (the URL still decides where to connect and the Host header).
  std::string serverName;
  // Refuse servers that cannot speak TLS 1.3.
  bool minTls13 = false;
  bool operator==(const TlsConfig&) const = default;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent as given (names as written); a later entry with the same name adds a
  // value. Content-Type, Accept and Expect are sent only when given here.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set (>= 0), the body is instead the first bodyFileSize bytes of this
  // open file, read as they are sent and announced with that Content-Length;
  // the caller keeps the descriptor open for the exchange and closes it.
  int bodyFile = -1;
  int64_t bodyFileSize = 0;
  // Name pins for this request, "host:port:address" (curl's CURLOPT_RESOLVE
  // form): the connection goes to that address whatever DNS says.
  std::vector<std::string> resolve;
  // When set, called on the requesting thread with each piece of the final
  // reply's body as it arrives (an event stream is read as it is sent); the
  // body is still collected in HttpResponse::body.
  std::function<void(std::string_view)> onBody;
  // HTTP digest authentication: the first answer's challenge is answered
  // with these credentials (the request is then sent a second time).
  struct Digest {
    std::string user, password;
  };
  std::optional<Digest> digest;
};

struct HttpResponse {
  int status = 0;
  // Code and reason, as Go's Response.Status: "404 Not Found".
  std::string statusLine;
  Header headers;
  std::string body;
  // Set when the headers arrived but the body could not be read completely
  // (connection cut, time-out, over the size cap); `body` holds what came.
  std::optional<Error> bodyError;
  // From the start of the exchange until the reply headers arrived, and the
  // moment they arrived.
  Duration headerLatency;
  std::chrono::steady_clock::time_point headersAt;

  // First value of a header (any capitalisation), "" when absent.
  std::string Get(std::string_view name) const;
};

// The limit of a whole exchange when a client sets none, so that no client
// is unbounded by omission. A client whose exchanges may last longer (a file
// transfer, an event stream, a long poll) says so in ClientOptions::timeout:
// a longer limit, or Duration() for none (its callers' contexts bound it).
inline constexpr Duration kDefaultTimeout = Minutes(5);

struct ClientOptions {
  Duration connectTimeout = Seconds(30);       // TCP connect and TLS handshake
  Duration tlsHandshakeTimeout = Seconds(10);  // folded into connectTimeout (curl has one connect phase)
  Duration responseHeaderTimeout;              // 0: none; counted once connected
  Duration expectContinueTimeout = Seconds(1);
  Duration keepAlive = Seconds(30);        // TCP keep-alive period; 0: off
  Duration idleConnTimeout = Seconds(90);  // an idle kept connection older than this is closed
  Duration timeout = kDefaultTimeout;      // whole exchange; Duration(): none
  int maxConnsPerHost = 0;                 // concurrent requests per host; 0: no limit
  int maxIdleHandles = 16;                 // curl handles (with their kept connections) kept idle
  bool followRedirects = false;
  bool proxyFromEnvironment = true;
  TlsConfig tls;
  size_t maxBodyBytes = size_t{256} << 20;
  // Name pins for every request of this client ("host:port:address").
  std::vector<std::string> resolve;
};

class HttpClient {
 public:
  explicit HttpClient(ClientOptions opts = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  Result<HttpResponse> Do(const CancelContext& ctx, const HttpRequest& req);

  // Redirects a client follows before it gives up.
  static constexpr int kMaxRedirects = 10;

  // New connections use the new trust; kept connections keep theirs until
  // they are closed.
  void SetTls(TlsConfig tls);
  TlsConfig Tls() const;
  const ClientOptions& Options() const { return opts_; }

 private:
  Result<HttpResponse> send(const CancelContext& ctx, const HttpRequest& req);
  struct Impl;
  ClientOptions opts_;
  std::unique_ptr<Impl> impl_;
};

// Go's http.StatusText: "Not Found" for 404, "" for unknown codes.
std::string_view StatusText(int code);

// The host[:port] part of a URL ("" when it has none).
std::string UrlHost(std::string_view url);

}  // namespace morvelin::http_ex
