#include "certificate/hvclient/client.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "core/json.h"
#include "core/urlx.h"
#include "infra/http_ex/retry.h"

namespace morvelin::certificate::hvclient {

namespace {

constexpr Duration kDefaultTimeout = Seconds(60);
constexpr Duration kTokenLifetime = Seconds(540);
constexpr int kRetryBudget = 5;
constexpr int kPoolSize = 1024;

struct loginRequest {
  std::string APIKey, APISecret;
  void Reflect(reflect::Fields& f) {
    f("APIKey", APIKey, R"(json:"api_key")");
    f("APISecret", APISecret, R"(json:"api_secret")");
  }
};
struct loginResponse {
  std::string AccessToken;
  void Reflect(reflect::Fields& f) { f("AccessToken", AccessToken, R"(json:"access_token")"); }
};
struct hvcaError {
  std::string Description;
  void Reflect(reflect::Fields& f) { f("Description", Description, R"(json:"description")"); }
};

bool tokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The media type of a Content-Type value, lower case, with the errors of the
// usual media-type reader.
Result<std::string> mediaType(std::string_view value) {
  std::string_view v = trim(value.substr(0, value.find(';')));
  if (v.empty()) return Fail("mime: no media type");
  const size_t slash = v.find('/');
  std::string_view major = v.substr(0, slash);
  if (major.empty() || !std::all_of(major.begin(), major.end(), tokenChar)) {
    return Fail("mime: expected token after slash");
  }
  if (slash == std::string_view::npos) return Fail("mime: expected slash after first token");
  std::string_view minor = v.substr(slash + 1);
  if (minor.empty() || !std::all_of(minor.begin(), minor.end(), tokenChar)) {
    return Fail("mime: expected token after slash");
  }
  std::string out(v);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

Error apiError(const http_ex::HttpResponse& reply) {
  APIError e{.StatusCode = reply.status, .Description = "unknown API error"};
  if (verifyContentType(reply, "application/problem+json") && !reply.bodyError) {
    hvcaError body;
    if (json::Unmarshal(reply.body, body)) e.Description = body.Description;
  }
  return Error::WithPayload(e.Text(), e);
}

}  // namespace

std::string APIError::Text() const { return std::to_string(StatusCode) + ": " + Description; }

Result<void> Config::Validate() {
  if (URL.empty()) return Fail("no URL specified");
  MORVELIN_TRY(parsed, cli::URL::Parse(URL));
  url = std::move(parsed);
  if (Timeout.IsZero()) Timeout = kDefaultTimeout;
  if (APIKey.empty()) return Fail("no API key provided");
  if (APISecret.empty()) return Fail("no API secret provided");
  if (TLSKey.empty() && !TLSCert.empty()) return Fail("mTLS certificate provided but mTLS private key not provided");
  if (!TLSKey.empty() && TLSCert.empty()) return Fail("mTLS certificate not provided but mTLS private key provided");
  return {};
}

Result<void> verifyContentType(const http_ex::HttpResponse& reply, std::string_view expected) {
  auto got = mediaType(reply.Get("Content-Type"));
  if (!got) return Fail(Wrapf(got.error(), "failed to parse HTTP response content type: {}"));
  if (!got->starts_with(expected)) return Fail("got HTTP response content type {}, expected {}", *got, expected);
  return {};
}

Client::Client(Config cfg, Clock clock) : config_(std::move(cfg)), url_(config_.url), clock_(std::move(clock)) {
  if (!clock_.now) clock_.now = [] { return std::chrono::steady_clock::now(); };
  if (!clock_.sleep) {
    clock_.sleep = [](Duration d) { std::this_thread::sleep_for(std::chrono::nanoseconds(d.Nanoseconds())); };
  }
  http_ex::ClientOptions opts;
  opts.maxIdleHandles = kPoolSize;
  opts.maxConnsPerHost = kPoolSize;
  opts.proxyFromEnvironment = true;
  // Each request is bounded by the configured time-out as well as by the
  // caller's context.
  opts.timeout = config_.Timeout;
  if (url_.Scheme == "https") {
    // No roots of its own: the system's, with what the program is told to
    // trust besides.
    if (config_.TLSRoots.empty()) {
      opts.tls = http_ex::GetHttpTransportTlsConf();
    } else {
      opts.tls.rootsPem = config_.TLSRoots;
      opts.tls.systemRoots = false;
    }
    opts.tls.insecureSkipVerify = config_.InsecureSkipVerify;
    opts.tls.clientCertPem = config_.TLSCert;
    opts.tls.clientKeyPem = config_.TLSKey;
  }
  httpClient_ = std::make_unique<http_ex::HttpClient>(std::move(opts));
}

Result<std::unique_ptr<Client>> Client::NewClient(const http_ex::CancelContext& ctx, Config cfg, Clock clock) {
  MORVELIN_TRY_VOID(cfg.Validate());
  std::unique_ptr<Client> c(new Client(std::move(cfg), std::move(clock)));
  MORVELIN_TRY_VOID(c->login(ctx));
  return c;
}

Result<http_ex::HttpResponse> Client::makeRequest(const http_ex::CancelContext& ctx, const std::string& path,
                                                  const std::string& method, const std::optional<std::string>& body,
                                                  const std::function<Result<void>(std::string_view)>& decode) {
  const bool loginPath = path.starts_with("/login");
  int budget = kRetryBudget;
  bool loggedInAgain = false;
  while (true) {
    http_ex::HttpRequest req{.method = method, .url = config_.URL + path};
    if (body) {
      req.body = *body;
      req.headers.emplace_back("Content-Type", "application/json;charset=utf-8");
    }
    for (const auto& [name, value] : config_.ExtraHeaders) {
      if (!loginPath && urlx::CanonicalHeaderKey(name) == "Authorization") continue;
      req.headers.emplace_back(urlx::CanonicalHeaderKey(name), value);
    }
    if (!loginPath) {
      MORVELIN_TRY_VOID(loginIfTokenHasExpired(ctx));
      req.headers.emplace_back("Authorization", "Bearer " + tokenRead());
    }
    auto sent = httpClient_->Do(ctx, req);
    if (!sent) return Fail(Wrapf(sent.error(), "failed to execute HTTP request: {}"));
    http_ex::HttpResponse reply = std::move(*sent);
    const int status = reply.status;
    if (status < 200 || status > 299 || status == 202) {
      Error rejected = apiError(reply);
      if ((status == 202 || status == 503) && budget > 0) {
        clock_.sleep(Seconds(kRetryBudget + 1 - budget));
        --budget;
        continue;
      }
      // One new login per request: a second 401 is the API's answer.
      if (status == 401 && !loginPath && !loggedInAgain) {
        MORVELIN_TRY_VOID(login(ctx));
        loggedInAgain = true;
        continue;
      }
      return Fail(rejected);
    }
    if (decode) {
      MORVELIN_TRY_VOID(verifyContentType(reply, "application/json"));
      if (reply.bodyError) return Fail(Wrapf(*reply.bodyError, "failed to read HTTP response body: {}"));
      if (auto d = decode(reply.body); !d) return Fail(Wrapf(d.error(), "failed to unmarshal HTTP response body: {}"));
    }
    return reply;
  }
}

Result<void> Client::login(const http_ex::CancelContext& ctx) {
  MORVELIN_TRY(body, json::Marshal(loginRequest{config_.APIKey, config_.APISecret}));
  loginResponse resp;
  auto r = makeRequest(ctx, "/login", "POST", body, [&](std::string_view b) { return json::Unmarshal(b, resp); });
  if (!r) {
    tokenReset();
    return Fail(Wrapf(r.error(), "failed to login: {}"));
  }
  tokenSet(std::move(resp.AccessToken));
  return {};
}

Result<void> Client::loginIfTokenHasExpired(const http_ex::CancelContext& ctx) {
  if (!tokenHasExpired()) return {};
  std::lock_guard lock(loginMtx_);
  if (!tokenHasExpired()) return {};
  return login(ctx);
}

bool Client::tokenHasExpired() const {
  std::shared_lock lock(tokenMtx_);
  if (!lastLogin_) return true;
  return clock_.now() - *lastLogin_ > std::chrono::nanoseconds(kTokenLifetime.Nanoseconds());
}

void Client::tokenReset() {
  std::unique_lock lock(tokenMtx_);
  token_.clear();
  lastLogin_.reset();
}

void Client::tokenSet(std::string token) {
  std::unique_lock lock(tokenMtx_);
  token_ = std::move(token);
  lastLogin_ = clock_.now();
}

std::string Client::tokenRead() const {
  std::shared_lock lock(tokenMtx_);
  return token_;
}

Result<hvclient::Policy> Client::Policy(const http_ex::CancelContext& ctx) {
  hvclient::Policy p;
  MORVELIN_TRY_VOID(
      makeRequest(ctx, "/validationpolicy", "GET", std::nullopt, [&](std::string_view b) { return json::Unmarshal(b, p); }));
  return p;
}

}  // namespace morvelin::certificate::hvclient
