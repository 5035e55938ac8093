/*
 * Runs a browser login from start to end: runLogin opens a loopback listener, builds a link that
 * carries a random state, shows it and then blocks on a LoginOutcome. The browser's return reaches
 * ServeHTTP, which checks host and state, turns the code or credentials into a result and delivers
 * it to the waiting login. SAMLAuth and OIDCAuth supply the link, the code exchange and the texts.
 * The link can only be built once the listener is up, because the redirect address contains the
 * port actually bound. AuthLink is separate: it builds a link for a browser elsewhere and starts
 * no listener.
 */
#include "client/config/browser_login.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <shared_mutex>
#include <vector>

#include <openssl/rand.h>

#include "client/config/env.h"
#include "client/config/fsutil.h"
#include "client/config/pkce.h"
#include "client/config/settings.h"
#include "client/config/weburl.h"
#include "core/child_environment.h"
#include "core/received_text.h"
#include "core/urlx.h"
#include "infra/env/env.h"
#include "infra/http_ex/http_client.h"
#include "infra/http_ex/retry.h"
#include "infra/morvelin_api/auth/api.h"
#include "infra/utils/netip.h"

namespace morvelin::config {

namespace {

// Guards g_io: shared while showLoginLink copies it, exclusive while SetBrowserIO swaps it.
std::shared_mutex g_ioMu;
BrowserIO g_io;

// Openers started by OpenInBrowser; reaped once they have ended so that no
// finished opener lingers as a zombie.
std::mutex g_openersMu;
std::vector<pid_t> g_openers;

void ReapOpeners() {
  std::lock_guard lock(g_openersMu);
  // With WNOHANG, waitpid gives 0 while the child still runs, its pid once it has ended and -1 on
  // an error such as no such child. The last two both drop the entry, so a pid that cannot be
  // waited for is not kept forever.
  std::erase_if(g_openers, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

// A missing key, a key without values and an empty first value all give "", so callers treat an
// empty parameter as absent.
std::string First(const urlx::Values& v, const std::string& key) {
  auto it = v.find(key);
  return it == v.end() || it->second.empty() ? "" : it->second.front();
}

// Removes a single slash so that a path can be appended: "gw/" becomes "gw", but "gw//" becomes
// "gw/".
std::string TrimOneSlash(const std::string& s) { return s.ends_with('/') ? s.substr(0, s.size() - 1) : s; }

std::string Product() {
  const char* p = std::getenv("MORVELIN_PRODUCT");
  // getenv gives null for an unset variable, and a std::string must not be built from null. The
  // empty result makes callers leave out the product parameter.
  return p == nullptr ? "" : p;
}

void PlainError(LoopbackResponse& res, int status, std::string text) {
  res.status = status;
  res.contentType = "text/plain; charset=utf-8";
  res.body = std::move(text) + "\n";
  // Tells the browser to keep to the declared text type instead of guessing one from the body.
  res.headers.emplace_back("X-Content-Type-Options", "nosniff");
}

struct AuthCodeBody {
  std::string AuthCode;
  void Reflect(reflect::Fields& f) { f("AuthCode", AuthCode, R"(json:"auth_code")"); }
};

constexpr std::string_view kFontStack =
    R"(-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif)";

}  // namespace

// ---- the browser ----

Result<void> OpenInBrowser(const std::string& url) {
  ReapOpeners();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener gets /dev/null for its three standard streams, so it can neither read the user's
  // terminal input nor mix its own messages into the command's output.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  std::string arg = url;
  // argv needs writable char pointers, hence the local strings. No shell is involved, so a link
  // with "&" or "?" arrives as one unchanged argument.
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  child_env::Environment env;
  // posix_spawnp searches PATH and returns the error number itself instead of setting errno, which
  // is why rc is compared and formatted below.
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, env.Envp());
  posix_spawn_file_actions_destroy(&actions);
  if (rc == ENOENT) return Fail("exec: \"{}\": executable file not found in $PATH", program);
  if (rc != 0) return Fail("fork/exec {}: {}", program, ErrnoText(rc));
  std::lock_guard lock(g_openersMu);
  // Recorded only after a successful start; a failed spawn leaves no child to reap.
  g_openers.push_back(pid);
  return {};
}

BrowserIO SetBrowserIO(BrowserIO io) {
  std::unique_lock lock(g_ioMu);
  // After the swap the parameter holds the previous hooks, which the caller can pass back later to
  // restore them.
  std::swap(g_io, io);
  return io;
}

// The hooks are copied under the lock and used after it is released, so an open hook that takes
// long, or itself calls SetBrowserIO, does not block on g_ioMu. The link is printed in both cases,
// so the user can still visit it by hand when the opener started but no page appeared.
void showLoginLink(const std::string& link) {
  BrowserIO io;
  {
    std::shared_lock lock(g_ioMu);
    io = g_io;
  }
  auto opened = io.open ? io.open(link) : OpenInBrowser(link);
  std::ostream& out = io.out != nullptr ? *io.out : std::cerr;
  if (!opened) {
    out << "Cannot open a web browser on your platform.\n\n";
    out << "Open a local web browser and visit:\n\n";
  } else {
    out << "Your default web browser has been opened to visit:\n\n";
  }
  out << link << "\n\n";
  out.flush();
}

// ---- pages ----

void writeAuthSucceededHTML(LoopbackResponse& res, std::string_view rightLogo) {
  std::string right;
  if (!rightLogo.empty()) {
    right = fmt::format(R"(<img class="logo-right" src="{}" alt="AUTH">)", EscapeHTML(rightLogo));
  }
  res.status = 200;
  res.contentType = "text/html; charset=utf-8";
  // This is a fmt format string: a brace meant for the CSS or the script must be doubled, so "body
  // {{" comes out as "body {", while a single pair such as {bg} names an argument.
  res.body = fmt::format(
      R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Authentication Request Successful</title>
<style>
body {{ margin: 0; min-height: 100vh; background-color: #E7F6F9; background-image: url("{bg}"); background-position: center bottom; background-repeat: no-repeat; background-size: 100%; }}
.logos {{ overflow: hidden; padding: 24px; }}
.logo-left {{ float: left; }}
.logo-right {{ float: right; }}
p.message {{ margin: 80px auto 0; width: 400px; text-align: center; font-family: {font}; font-size: 22px; color: #9AA3AD; }}
p.message b {{ font-size: 28px; color: #000000; }}
</style>
</head>
<body>
<div class="logos"><img class="logo-left" src="{logo}" alt="Morvelin">{right}</div>
<p class="message"><img src="{ok}" alt=""><br><b>Authentication Succeeded</b><br>You may now close this tab and proceed with your session...</p>
<script>setTimeout(function () {{ window.close(); }}, 2000);</script>
</body>
</html>
)html",
      fmt::arg("bg", kAuthPageBackgroundImage), fmt::arg("font", kFontStack),
      fmt::arg("logo", kProductLogoImage), fmt::arg("right", right), fmt::arg("ok", kAuthSuccessImage));
}

// The message can contain the callback's own "error" parameter, so it is escaped before it enters
// the page.
void writeAuthFailedHTML(LoopbackResponse& res, std::string_view message) {
  res.status = 400;
  res.contentType = "text/html; charset=utf-8";
  res.body = fmt::format(
      R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Authentication Request Unsuccessful</title>
</head>
<body>
<p style="margin: 80px auto 0; width: 400px; text-align: center; font-family: {font}; font-size: 22px; color: #333;"><b style="font-size: 28px; color: red;">Failure</b><br>{msg}</p>
</body>
</html>
)html",
      fmt::arg("font", kFontStack), fmt::arg("msg", EscapeHTML(message)));
}

// ---- the code exchange ----

std::string getAuthUrl(const std::string& authURL, const std::string& accessId) {
  // The length check also guards the substr below. For the id "0123456789abcdef" the tag is its
  // last character, "f"; an id of 15 or 17 characters keeps authURL.
  if (authURL.find(kDevDomainText) != std::string::npos || accessId.size() != 16) return authURL;
  auto urls = env::GetEnvFromTag(std::string_view(accessId).substr(15, 1));
  if (!urls) return authURL;
  return urls->second;
}

Result<Credentials> sysCredsFromAuthCode(const std::string& authURL, const std::string& code) {
  if (code.empty()) return Fail("auth code is empty");
  auto out = auth::NewAPI(authURL)->ExchangeAuthCode(code);
  // The order matters: out may be read only once it is known to hold a value. A failed call, an
  // empty token and a zero expiry all end in the same message, so the cause is not reported.
  if (!out || out->Token.empty() || out->ExpiresAt == 0) return Fail("invalid auth code");
  Credentials creds;
  creds.Token = out->Token;
  creds.Expiry = out->ExpiresAt;
  return creds;
}

Result<Credentials> ExchangeAuthCodeViaGateway(const std::string& gatewayURL, const std::string& code) {
  if (code.empty()) return Fail("auth code is empty");
  auth::GetTempTokenOutput out;
  auto posted = postBrowserAuthJSON(TrimOneSlash(gatewayURL) + "/api" + "/exchange-auth-code",
                                    AuthCodeBody{code}, 200, out);
  if (!posted) return Fail(Wrapf(posted.error(), "gateway exchange request failed: {}"));
  // A reply can have status 200 and parse as JSON and still lack a token or an expiry, so both are
  // checked before credentials are made.
  if (out.Token.empty() || out.ExpiresAt == 0) return Fail("invalid auth code");
  Credentials creds;
  creds.Token = out.Token;
  creds.Expiry = out.ExpiresAt;
  return creds;
}

Result<std::string> postBrowserAuthJSONText(const std::string& url, const std::string& body,
                                            int expectedStatus) {
  http_ex::ClientOptions opts;
  opts.timeout = Seconds(10);
  opts.tls = http_ex::GetHttpTransportTlsConf();
  http_ex::HttpClient client(opts);
  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = url;
  req.headers = {{"Content-Type", "application/json"}};
  req.body = body;
  auto res = client.Do(http_ex::CancelContext::Background(), req);
  if (!res) return Fail(res.error());
  // A reply may have a status although reading its body failed, so this comes before the status
  // check; otherwise a cut-off body could be returned as complete.
  if (res->bodyError) return Fail(*res->bodyError);
  if (res->status != expectedStatus) return Fail("unexpected status {}: {}", res->status, CutServerText(res->body));
  return std::move(res->body);
}

Result<std::string> AuthLink(const std::string& accessId, const std::string& accessType,
                             const std::string& gatewayURL, const std::string& mode,
                             const std::string& authContext) {
  // With type "saml" there are three forms. Without a gateway the page is "/saml-login" on the
  // authentication address, whatever the mode says; in gateway mode it is
  // "<gateway>/api/saml-login"; with a gateway in another mode it is "<gateway>/curl-auth".
  const bool gatewayMode = mode == "gateway";
  std::string loginPage;
  if (!gatewayURL.empty() && gatewayMode) {
    loginPage = TrimOneSlash(gatewayURL) + fmt::format("/api/{}-login", accessType);
  } else if (!gatewayURL.empty()) {
    loginPage = TrimOneSlash(gatewayURL) + "/curl-auth";
  } else {
    auto dns = GetAuthDnsWithInitForSamlOrOidcAccess();
    if (!dns) return Fail("failed to get auth dns");
    loginPage = *dns + fmt::format("/{}-login", accessType);
  }
  // The credentials go to a gateway's creds-login path and not to a loopback listener, since the
  // browser may run on another machine. The cases match those of the login page above and must be
  // changed together with them.
  std::string redirect;
  if (gatewayURL.empty()) {
    redirect = GetPublicGatewayUrl() + "/creds-login";
  } else if (gatewayMode) {
    redirect = TrimOneSlash(gatewayURL) + "/api/v1/creds-login";
  } else {
    redirect = gatewayURL + "/creds-login";
  }
  std::string query = fmt::format("access_id={}&redirect_uri={}&is_short_token=true", accessId, redirect);
  // The "/curl-auth" path does not name the access type as the "-login" paths do, so the query has
  // to.
  if (!gatewayURL.empty() && !gatewayMode) query += fmt::format("&{}={}", "access_type", accessType);
  query += fmt::format("&{}={}", "response_mode", "auth_code");
  if (!authContext.empty()) query += fmt::format("&auth_context={}", authContext);
  if (std::string product = Product(); !product.empty()) query += fmt::format("&product={}", product);
  return withQuery(loginPage, query);
}

// ---- one login's result ----

void LoginOutcome::Deliver(Result<Credentials> result) {
  {
    std::lock_guard lock(mu_);
    if (value_) return;
    value_ = std::move(result);
  }
  // Notified after the lock is released, so the woken login does not at once block on mu_. The
  // value was set under that lock, so the waiter cannot miss it.
  cv_.notify_all();
}

std::optional<Result<Credentials>> LoginOutcome::WaitFor(std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  // The predicate covers a result delivered before the wait began as well as spurious wake-ups.
  cv_.wait_for(lock, wait, [this] { return value_.has_value(); });
  // Returns a copy: value_ stays set, so a later Deliver is still dropped.
  return value_;
}

// ---- the direct logins ----

std::string BrowserCallbackLogin::redirectURI() const { return utils::BuildHttpUrl(host, port); }

Result<Credentials> BrowserCallbackLogin::runLogin() {
  // The defaults are written into the members because redirectURI and the error text below read
  // them.
  if (host.empty()) host = kDefaultLoopbackHost;
  if (port.empty()) port = defaultPort();
  MORVELIN_TRY(state, randomURLToken());
  // Each run has its own outcome, held by shared pointer. A callback left over from an earlier run
  // delivers into that run's object and cannot end this one.
  auto outcome = std::make_shared<LoginOutcome>();
  {
    std::lock_guard lock(mu_);
    state_ = state;
    // Emptied before the listener starts, so that a request is not checked against the address of
    // an earlier run. ServeHTTP refuses requests while this is empty.
    expectedHost_.clear();
    outcome_ = outcome;
  }
  auto server = LoopbackServer::Listen(
      host, port, [this](const LoopbackRequest& req, LoopbackResponse& res) { ServeHTTP(req, res); });
  if (!server)
    return Fail("error listening on {}. error: {}", JoinHostPort(host, port), server.error().Message());
  // Port "0" is replaced by the number the system chose, and redirectURI puts that number into the
  // link. The member keeps it, so a second run on the same object asks for that same port.
  port = std::to_string((*server)->Port());
  {
    std::lock_guard lock(mu_);
    expectedHost_ = (*server)->Address();
  }
  // Needs state_ and the final port, both set above.
  auto link = this->link();
  if (!link) return Fail(link.error());
  showLoginLink(*link);
  auto got = outcome->WaitFor(wait);
  (*server)->Stop();
  // Collects the opener if it ended while the login was waiting.
  ReapOpeners();
  if (!got) return Fail(Error(timeoutMessage()));
  return std::move(*got);
}

void BrowserCallbackLogin::ServeHTTP(const LoopbackRequest& req, LoopbackResponse& res) {
  // Other paths get a 404 without touching the outcome, so a browser's own request for
  // "/favicon.ico" does not end the login.
  if (req.path != "/") {
    PlainError(res, 404, "404 page not found");
    return;
  }
  // Copied under the lock so that the code exchange further down, a network call, runs without
  // holding mu_.
  std::string expectedHost, state;
  std::shared_ptr<LoginOutcome> outcome;
  {
    std::lock_guard lock(mu_);
    expectedHost = expectedHost_;
    state = state_;
    outcome = outcome_;
  }
  // The page is written first because the message is moved into the outcome afterwards.
  auto fail = [&](std::string message) {
    writeAuthFailedHTML(res, message);
    outcome->DeliverError(std::move(message));
  };
  // Only the browser we sent, coming back to this very listener, may end
  // the login: anything else could plant someone else's credentials.
  if (expectedHost.empty() || req.host != expectedHost) {
    res.status = 400;
    outcome->DeliverError("invalid host");
    return;
  }
  urlx::Values query;
  (void)urlx::ParseQueryInto(query, req.rawQuery);
  // The test for an empty state is needed: First gives "" for a missing parameter, which would
  // equal an unset state_.
  if (state.empty() || First(query, "state") != state) {
    res.status = 400;
    outcome->DeliverError("invalid request");
    return;
  }
  if (std::string error = First(query, "error"); !error.empty()) {
    fail("Failed to authenticate: " + error);
    return;
  }
  // A code is preferred to "creds" when both are present. The error of the exchange itself is
  // replaced by a fixed text, both on the page and in the result.
  if (std::string code = First(query, "auth_code"); !code.empty()) {
    auto creds = exchangeCode(code);
    if (!creds) {
      fail("Failed to authenticate: invalid auth code");
      return;
    }
    writeAuthSucceededHTML(res, rightLogo());
    outcome->Deliver(std::move(*creds));
    return;
  }
  // Only a login that overrides handlesCreateAccount reads this parameter; for the others the
  // request goes on to the "creds" check.
  if (handlesCreateAccount() && First(query, "create-account") == "true") {
    fail("Failed to authenticate: account does not exist");
    return;
  }
  std::string credsParam = First(query, "creds");
  if (credsParam.empty()) {
    fail("Failed to authenticate: missing credentials");
    return;
  }
  auto creds = auth::ParseCredsQueryParamToSystemAccessCreds(credsParam);
  if (!creds) {
    fail("Failed to authenticate: invalid credentials");
    return;
  }
  writeAuthSucceededHTML(res, rightLogo());
  outcome->Deliver(std::move(*creds));
}

Result<std::string> SAMLAuth::AuthURL() const {
  urlx::Values q{{"access_id", {accessId}},
                 {"redirect_uri", {redirectURI()}},
                 {"is_short_token", {"true"}},
                 {"response_mode", {"auth_code"}}};
  if (!authContext.empty()) q["auth_context"] = {authContext};
  if (std::string product = Product(); !product.empty()) q["product"] = {product};
  // Before runLogin has set a state, the link is built without one.
  if (!state().empty()) q["state"] = {state()};
  return withQuery(mrvAuthURL + "/saml-login", urlx::Encode(q));
}

Result<Credentials> SAMLAuth::exchangeCode(const std::string& code) const {
  return sysCredsFromAuthCode(mrvAuthURL, code);
}

std::string SAMLAuth::timeoutMessage() const {
  return "saml authentication command timed out, please try again";
}

Result<std::string> OIDCAuth::AuthURL() const {
  std::string base = resolveBrowserAuthBaseURL(mrvAuthURL, gatewayURL, accessId);
  urlx::Values q{
      {"redirect_uri", {redirectURI()}}, {"is_short_token", {"true"}}, {"response_mode", {"auth_code"}}};
  // The link names either the built-in provider or the access id, never both; spInternal wins when
  // both are set.
  if (!spInternal.empty()) {
    q["oidc_sp"] = {spInternal};
  } else {
    q["access_id"] = {accessId};
  }
  if (!authContext.empty()) q["auth_context"] = {authContext};
  if (!state().empty()) q["state"] = {state()};
  return withQuery(base + "/oidc-login", urlx::Encode(q));
}

Result<Credentials> OIDCAuth::exchangeCode(const std::string& code) const {
  // With a gateway set, the code is exchanged through that gateway and mrvAuthURL is not used.
  if (!gatewayURL.empty()) return ExchangeAuthCodeViaGateway(gatewayURL, code);
  return sysCredsFromAuthCode(mrvAuthURL, code);
}

std::string OIDCAuth::timeoutMessage() const {
  return "oidc authentication command timed out, please try again";
}

std::unique_ptr<OIDCAuth> NewOIDCAuth(const std::string& authURL, const std::string& accessId,
                                      const std::string& spInternal, const std::string& authContext,
                                      const std::string& gatewayURL) {
  auto a = std::make_unique<OIDCAuth>();
  // The address is resolved once here, so the login page and the direct exchange start from the
  // same value. Code that fills an OIDCAuth by hand has to call getAuthUrl itself to get this.
  a->mrvAuthURL = getAuthUrl(authURL, accessId);
  a->gatewayURL = gatewayURL;
  a->accessId = accessId;
  a->spInternal = spInternal;
  a->authContext = authContext;
  return a;
}

// ---- helpers ----

Result<std::string> withQuery(const std::string& base, const std::string& rawQuery) {
  MORVELIN_TRY(u, ParseWebURL(base));
  // Replaces a query already present in base instead of adding to it.
  u.RawQuery = rawQuery;
  u.ForceQuery = false;
  return u.String();
}

Result<std::string> randomURLToken() {
  unsigned char bytes[32];
  // RAND_bytes reports success only with 1; on any other result the buffer must not be used as a
  // state.
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) return Fail("failed to read random bytes");
  // The length is passed explicitly because a random byte may be zero, which would end a C string
  // early.
  return urlx::Base64RawURLEncode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof(bytes)));
}

}  // namespace morvelin::config
