/*
 * Turns a described service call into an HTTP exchange and its outcome into an ApiReply. The
 * public entry points only settle the client, the number of attempts and the pause; all of them
 * end in Send, which picks the host, completes the headers, sends, and checks the body and status.
 * Request and RequestContext then drop the body of a failed reply, while the RequestAndCheckStatus
 * pair keeps it. The only state shared between calls is the client identity, guarded by a mutex.
 */
#include "infra/morvelin_api/common/request.h"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "core/gofmt.h"
#include "infra/http_ex/retry.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/morvelin_api/common/clients.h"
#include "infra/utils/netip.h"
#include "infra/utils/random.h"

#ifndef MORVELIN_VERSION_STRING
#define MORVELIN_VERSION_STRING ""
#endif

namespace morvelin::common {
namespace {

// Guards the two strings below as a pair, so a request never combines an old version with a new
// client type.
std::shared_mutex gIdentityMu;
std::string gVersion = MORVELIN_VERSION_STRING;
std::string gClientType = "client/cli/cmd";

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// strings.ReplaceAll(path, "//", "/"): one left-to-right pass.
std::string CleanSlashes(std::string_view path) {
  std::string out;
  for (size_t i = 0; i < path.size();) {
    // The output is not scanned again, so longer runs shrink without vanishing: "a////b" becomes
    // "a//b", and "///" becomes "//".
    if (path.substr(i, 2) == "//") {
      out += '/';
      i += 2;
    } else {
      out += path[i++];
    }
  }
  return out;
}

// The path as a URL writes it: unreserved characters and the path's own
// delimiters kept, everything else percent-encoded.
std::string EscapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    // Bytes above 127 may be negative as char, which std::isalnum does not accept and which would
    // make the shift below index outside kHex.
    auto c = static_cast<unsigned char>(ch);
    // "?", "#" and "%" are not kept. A path therefore cannot start a query or fragment by
    // accident, and one that is already escaped would be escaped twice ("%2F" to "%252F") unless
    // PathEscaped is set.
    bool keep = std::isalnum(c) || std::string_view("-_.~$&+,/:;=@").find(ch) != std::string_view::npos;
    if (keep) {
      out += ch;
    } else {
      // Works byte by byte, so a space becomes "%20" and a two-byte UTF-8 character such as C3 A9
      // becomes "%C3%A9".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string BuildUrl(std::string_view scheme, std::string_view host, const std::string& path,
                     const urlx::Values* query, bool pathEscaped = false) {
  std::string url = fmt::format("{}://{}{}", scheme, host, pathEscaped ? path : EscapePath(path));
  if (query != nullptr) {
    std::string q = urlx::Encode(*query);
    // A query that encodes to nothing adds no bare "?" to the URL.
    if (!q.empty()) url += "?" + q;
  }
  return url;
}

Headers StandardHeaders(const Headers* given) {
  Headers h;
  if (given != nullptr) {
    // Names are made canonical before the lookups below, so a caller's value is found in whatever
    // case it was written. If two spellings of one name were given, the later one in map order
    // wins.
    for (const auto& [k, v] : *given) h[urlx::CanonicalHeaderKey(k)] = v;
  }
  std::string version, clientType;
  {
    // The strings are copied inside this block, so the lock is not held while the rest of the
    // headers are built.
    std::shared_lock lk(gIdentityMu);
    version = gVersion;
    clientType = gClientType;
  }
  auto emptyOrAbsent = [&](const std::string& name) {
    auto it = h.find(name);
    return it == h.end() || it->second.empty();
  };
  // For these two headers an empty value from the caller counts as missing. The three headers
  // after them are filled only when absent, so an empty value given there is sent as it is.
  if (emptyOrAbsent("Morvelinclientversion") && !version.empty()) h["Morvelinclientversion"] = version;
  if (emptyOrAbsent("Morvelinclienttype") && !clientType.empty()) h["Morvelinclienttype"] = clientType;
  if (!h.contains("Morvelinrequestid")) {
    // If no random id can be made, the request goes out without this header instead of failing.
    if (auto id = utils::RandomAlphaNumeric(42)) h["Morvelinrequestid"] = *id;
  }
  if (!h.contains("Morvelin-Product")) h["Morvelin-Product"] = std::string(kProductCode);
  if (!h.contains("Morvelin-Transaction-Level")) h["Morvelin-Transaction-Level"] = "1";
  return h;
}

ApiReply Fault(Error err, int status = 0, std::string body = {}) {
  ApiReply r;
  r.Err = std::move(err);
  r.StatusCode = status;
  r.Body = std::move(body);
  return r;
}

// The shared core of every entry point.
ApiReply Send(const http_ex::CancelContext& ctx, const std::shared_ptr<http_ex::HttpClient>& given,
              std::string_view scheme, std::string_view host, std::string_view method, std::string_view path,
              const urlx::Values* query, std::string_view body, const Headers* headers,
              std::string_view description, const APIConfig& cfg, int attempts, Duration pause,
              const std::vector<int>& accepted) {
  std::shared_ptr<http_ex::HttpClient> client = given ? given : DefaultHTTPClient();
  const std::string chosen = ReplicaHost(host, method, cfg);
  const std::string cleanPath = CleanSlashes(path);
  // Built once per call, so all attempts and the resend to the origin host carry the same request
  // id, and the observer gets the headers that were sent.
  const Headers sent = StandardHeaders(headers);
  // Two clocks are read: this one gives the start time to report, the next one is the clock that
  // headersAt is measured against.
  const Time start = Time::Now();
  const auto startSteady = http_ex::CancelContext::Clock::now();

  auto res =
      http_ex::DoRequestWithRetryContext(ctx, *client, method, BuildUrl(scheme, chosen, cleanPath, query, cfg.PathEscaped),
                                         &sent, attempts, body, pause, cfg.HealthCheck);
  // Returns before the observer is called, so RunAfterRequest does not hear of requests that got
  // no reply. The cause stays in the chain, where a caller can still recognise a deadline.
  if (!res) return Fault(NewErrorCausedBy(ErrCodeSendFailed, res.error()));
  std::string answered = chosen;

  // Applies only when the host was really changed: a GET to api.example.com that gets a 404 from
  // api-ro.example.com is sent again to api.example.com. With a single attempt this needs
  // EnableOrigin404Fallback. The resend has the full number of attempts again, so 3 can become 6,
  // and its outcome replaces the 404.
  if ((attempts > 1 || cfg.EnableOrigin404Fallback) && chosen != host && res->status == 404) {
    res = http_ex::DoRequestWithRetryContext(ctx, *client, method, BuildUrl(scheme, host, cleanPath, query, cfg.PathEscaped),
                                             &sent, attempts, body, pause, cfg.HealthCheck);
    if (!res) return Fault(NewErrorCausedBy(ErrCodeSendFailed, res.error()));
    answered = std::string(host);
  }

  // Runs on the calling thread before the body and status are judged, so the observer also sees
  // replies that end as errors, and its own running time adds to the call.
  if (cfg.RunAfterRequest) {
    RequestInfo info;
    info.Method = std::string(method);
    info.URL = RequestUrl{std::string(scheme), answered, cleanPath};
    if (query != nullptr) info.Params = *query;
    info.Headers = sent;
    info.Start = start;
    // Counted from before the first attempt, so failed attempts, pauses and a replica's 404 are
    // included.
    info.ReqDuration =
        Duration(std::chrono::duration_cast<std::chrono::nanoseconds>(res->headersAt - startSteady).count());
    cfg.RunAfterRequest(info);
  }

  // Checked before the status, so an incomplete body is never parsed as an error record. A 404
  // whose body breaks off therefore gives code 5, not 7, but StatusCode still says 404.
  if (res->bodyError) {
    return Fault(NewError(ErrCodeReadBody, fmt::format("Failed to read {} response body", description),
                          *res->bodyError),
                 res->status);
  }
  ApiReply out;
  out.StatusCode = res->status;
  out.Body = std::move(res->body);
  // The body is passed from out, because res->body has been moved from by now.
  if (auto ok = CheckHttpStatusCode(*res, out.Body, description, accepted); !ok) out.Err = ok.error();
  return out;
}

ApiReply DropBodyOnError(ApiReply r) {
  // Only the body is cleared; the error and StatusCode stay.
  if (r.Err && r.Err->Message().find("PasswordExpire") == std::string::npos) r.Body.clear();
  return r;
}

}  // namespace

void SetClientIdentity(std::string version, std::string clientType) {
  // Requests that have already built their headers keep the old identity; later ones get both new
  // values.
  std::unique_lock lk(gIdentityMu);
  gVersion = std::move(version);
  gClientType = std::move(clientType);
}

std::string ReplicaHost(std::string_view host, std::string_view method, const APIConfig& cfg) {
  if (cfg.IsInternalDNS) return std::string(host);
  // Keeps a replica's name from getting the suffix a second time.
  if (host.find("-ro") != std::string_view::npos) return std::string(host);
  // Read on each call and compared without regard to case, so "TRUE" counts too and a change
  // applies from the next request.
  if (const char* env = std::getenv("OPTIMISE_DNS_DISABLE"); env != nullptr && Lower(env) == "true") {
    return std::string(host);
  }
  if (cfg.OptimiseDnsDisable) return std::string(host);
  if (host.find(':') != std::string_view::npos) {
    // A bracketed IPv6 literal is an address too.
    if (host.starts_with('[')) return std::string(host);
    std::string_view name = host.substr(0, host.find(':'));
    if (utils::IpAddr::Parse(name) || name == "localhost" || name == "host.docker.internal") {
      return std::string(host);
    }
  }
  if (method != "GET") return std::string(host);
  // Only the first label changes and the rest, port included, is kept: "api.example.com:8443"
  // becomes "api-ro.example.com:8443".
  std::string_view label = host.substr(0, host.find('.'));
  std::string out(host);
  out.replace(out.find(label), label.size(), std::string(label) + "-ro");
  return out;
}

ApiReply RequestContext(const http_ex::CancelContext& ctx, std::string_view scheme, std::string_view host,
                        std::string_view method, std::string_view path, const urlx::Values* query,
                        std::string_view body, const Headers* headers, std::string_view description,
                        const APIConfig& cfg, const std::vector<int>& accepted) {
  // A MaxAttempts left at 0 means 3 attempts with a 1 s pause; 1 means a single try without a
  // pause.
  int attempts = cfg.MaxAttempts < 1 ? 3 : cfg.MaxAttempts;
  Duration pause = attempts == 1 ? Duration() : Seconds(1);
  return DropBodyOnError(Send(ctx, cfg.HTTPClient, scheme, host, method, path, query, body, headers,
                              description, cfg, attempts, pause, accepted));
}

ApiReply Request(std::string_view scheme, std::string_view host, std::string_view method,
                 std::string_view path, const urlx::Values* query, std::string_view body,
                 const Headers* headers, std::string_view description, const APIConfig& cfg,
                 const std::vector<int>& accepted) {
  // The background context gives the caller no way to cancel; RequestContext is the variant for
  // that.
  return RequestContext(http_ex::CancelContext::Background(), scheme, host, method, path, query, body,
                        headers, description, cfg, accepted);
}

ApiReply RequestAndCheckStatusWithRetry(std::string_view scheme, std::string_view host,
                                        std::string_view method, std::string_view path,
                                        const urlx::Values* query, std::string_view body,
                                        const Headers* headers, std::string_view description,
                                        std::shared_ptr<http_ex::HttpClient> client, const APIConfig& cfg,
                                        int attempts, Duration pause, const std::vector<int>& accepted) {
  // The reply is returned without DropBodyOnError, so the caller can read the body of a refused
  // request. The attempts and pause are used exactly as given.
  return Send(http_ex::CancelContext::Background(), client, scheme, host, method, path, query, body, headers,
              description, cfg, attempts, pause, accepted);
}

ApiReply RequestAndCheckStatus(std::string_view scheme, std::string_view host, std::string_view method,
                               std::string_view path, const urlx::Values* query, std::string_view body,
                               const Headers* headers, std::string_view description,
                               std::shared_ptr<http_ex::HttpClient> client, const APIConfig& cfg,
                               const std::vector<int>& accepted) {
  return RequestAndCheckStatusWithRetry(scheme, host, method, path, query, body, headers, description,
                                        std::move(client), cfg, 3, Seconds(1), accepted);
}

Result<std::string> PathSegment(std::string_view text) {
  // The length 4 is needed because the set ends in a NUL: a view made from the bare literal would
  // stop before it and let a NUL through. The dots are compared with the whole text, so "v1..2" is
  // accepted.
  if (text == "." || text == ".." ||
      text.find_first_of(std::string_view("/?#\0", 4)) != std::string_view::npos) {
    return Fail("invalid path segment {}", Q(std::string(text)));
  }
  return std::string(text);
}

}  // namespace morvelin::common
