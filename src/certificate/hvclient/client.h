// A client of a certificate authority's REST certificate API: it logs in with
// an API key and secret (over mutual TLS when a client certificate is set),
// keeps the bearer token fresh for 540 seconds and sends every request
// through one routine with retries, header handling, content-type checks and
// one error type for rejected replies.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "certificate/hvclient/policy.h"
#include "cli/parsers.h"
#include "core/duration.h"
#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::certificate::hvclient {

struct Config {
  // Base URL; every request URL is this text followed directly by the path.
  std::string URL;
  cli::URL url;  // set by Validate
  // PEM client certificate and its PEM private key for mutual TLS: both or
  // neither.
  std::string TLSCert;
  std::string TLSKey;
  std::string APIKey;
  std::string APISecret;
  // PEM roots that verify the server, in place of the system's; empty: the
  // system's roots and the program's trust setting.
  std::string TLSRoots;
  // Added to every request.
  std::map<std::string, std::string> ExtraHeaders;
  bool InsecureSkipVerify = false;
  // Bounds each request; 60 seconds when zero.
  Duration Timeout;

  // Fills url and the default Timeout; the first failed rule is returned.
  Result<void> Validate();
};

// A reply the API rejected: "%d: %s".
struct APIError {
  int StatusCode = 0;
  std::string Description;
  std::string Text() const;
};

// Time as the client sees it; tests replace both.
struct Clock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(Duration)> sleep;
};

// "failed to parse HTTP response content type: %w" when the header is missing
// or unparsable; "got HTTP response content type %s, expected %s" unless the
// media type (lower case, parameters dropped) begins with `expected`.
Result<void> verifyContentType(const http_ex::HttpResponse& reply, std::string_view expected);

class Client {
 public:
  // Validates the settings, builds a client with a connection pool of its own
  // and logs in (the login error is returned as it is).
  static Result<std::unique_ptr<Client>> NewClient(const http_ex::CancelContext& ctx, Config cfg,
                                                    Clock clock = {});

  // GET /validationpolicy.
  Result<hvclient::Policy> Policy(const http_ex::CancelContext& ctx);

  // Every operation goes through here. `body` (JSON text) is sent when set;
  // `decode` is given the reply body after the content-type check. 202 and
  // 503 are retried after 1 to 5 seconds; a 401 on any path but the login
  // answers with one new login and a repeat, a second 401 is returned.
  Result<http_ex::HttpResponse> makeRequest(const http_ex::CancelContext& ctx, const std::string& path,
                                            const std::string& method, const std::optional<std::string>& body,
                                            const std::function<Result<void>(std::string_view)>& decode);

  Result<void> login(const http_ex::CancelContext& ctx);
  Result<void> loginIfTokenHasExpired(const http_ex::CancelContext& ctx);
  bool tokenHasExpired() const;
  void tokenReset();
  void tokenSet(std::string token);
  std::string tokenRead() const;

  const Config& config() const { return config_; }

 private:
  Client(Config cfg, Clock clock);
  Config config_;
  cli::URL url_;
  std::unique_ptr<http_ex::HttpClient> httpClient_;
  Clock clock_;
  std::string token_;
  std::optional<std::chrono::steady_clock::time_point> lastLogin_;
  mutable std::shared_mutex tokenMtx_;
  std::mutex loginMtx_;
};

}  // namespace morvelin::certificate::hvclient
