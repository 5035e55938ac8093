// Browser logins: the command line opens the platform's login page in the
// user's browser and waits for the browser to come back to a listener on the
// loopback address with a one-time code (exchanged here for credentials) or
// the credentials themselves.
//
// This file holds the direct SAML and OIDC logins (fixed ports 11136 and
// 11137) and what every browser login shares: the result pages, the code
// exchange with the authentication service or a gateway, the JSON POST
// helper, the browser opener and the link the `auth` command prints for a
// remote browser. The certificate login is in cert_login.h, the PKCE form in
// pkce.h.
//
//   SAMLAuth saml;
//   saml.mrvAuthURL = authDns;
//   saml.authContext = "cli";
//   MORVELIN_TRY(creds, saml.AuthWithSAML());     // opens the browser, waits up to 120 s
//
// Every callback must carry the Host of the listener and the random state
// that the login put into its login link; anything else ends the login with
// "invalid host" / "invalid request" before a code or credentials are used.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "client/config/credentials.h"
#include "client/config/loopback.h"
#include "core/error.h"
#include "core/json.h"
#include "infra/utils/html.h"

namespace morvelin::config {

// ---- settings ----

// Authentication addresses that contain this text belong to development
// set-ups: the access id's environment tag is not used for them.
inline constexpr std::string_view kDevDomainText = "dev.morvelin.io";
// Images of the success page.
inline constexpr std::string_view kAuthPageBackgroundImage =
    "https://static.morvelin.io/cli/auth-background.png";
inline constexpr std::string_view kProductLogoImage = "https://static.morvelin.io/cli/morvelin-logo.svg";
inline constexpr std::string_view kAuthSuccessImage = "https://static.morvelin.io/cli/auth-success.svg";
inline constexpr std::string_view kOIDCLogoImage = "https://static.morvelin.io/cli/oidc-logo.svg";
inline constexpr std::string_view kSAMLLogoImage = "https://static.morvelin.io/cli/saml-logo.svg";

inline constexpr std::string_view kDefaultLoopbackHost = "127.0.0.1";
inline constexpr std::string_view kSAMLDefaultPort = "11136";
inline constexpr std::string_view kOIDCDefaultPort = "11137";
// How long a browser login waits for the browser to come back.
inline constexpr std::chrono::milliseconds kBrowserLoginWait{120000};

// ---- the browser ----

// Starts the system's handler for the URL (xdg-open) without waiting for it;
// only a failure to start it is an error.
Result<void> OpenInBrowser(const std::string& url);

// Where the logins open links and write their lines; tests script the
// browser here. Unset members take the defaults (OpenInBrowser, standard
// error).
struct BrowserIO {
  std::function<Result<void>(const std::string& url)> open;
  std::ostream* out = nullptr;
};
// Replaces the hooks and returns the previous ones.
BrowserIO SetBrowserIO(BrowserIO io);

// Opens the link and tells the user where to go: "Your default web browser
// has been opened to visit:" or, when no browser could be started, "Cannot
// open a web browser on your platform." and "Open a local web browser and
// visit:"; then the link. Each line is followed by an empty line.
void showLoginLink(const std::string& link);

// ---- pages ----

// 200, the "Authentication Succeeded" page; a second image on the right
// when rightLogo is not empty.
void writeAuthSucceededHTML(LoopbackResponse& res, std::string_view rightLogo);
// 400, the "Failure" page with the message shown as text.
void writeAuthFailedHTML(LoopbackResponse& res, std::string_view message);
// & < > ' " as entities (infra/utils/html.h).
using utils::EscapeHTML;

// ---- the code exchange ----

// The authentication address for an access id: the address of the
// environment named by its 16th character, unless authURL is a development
// address, the id is not 16 characters long or no environment has the tag.
std::string getAuthUrl(const std::string& authURL, const std::string& accessId);

// Exchanges a one-time code at the authentication service; the credentials
// carry Token and Expiry only. "auth code is empty"; any failure of the
// exchange: "invalid auth code".
Result<Credentials> sysCredsFromAuthCode(const std::string& authURL, const std::string& code);
// The same through a gateway: POST {"auth_code"} to
// "<gateway>/api/exchange-auth-code". "gateway exchange request failed: ..."
// when the request fails, "invalid auth code" for a reply without token or
// expiry.
Result<Credentials> ExchangeAuthCodeViaGateway(const std::string& gatewayURL, const std::string& code);

// POSTs a JSON body; with the expected status the reply body is returned,
// with any other "unexpected status <code>: <body>". 10-second time-out; TLS
// peers are checked against the system's roots plus the program's trusted
// certificate (also for loopback addresses).
Result<std::string> postBrowserAuthJSONText(const std::string& url, const std::string& body,
                                            int expectedStatus);
template <class Req, class Rep>
Result<void> postBrowserAuthJSON(const std::string& url, const Req& body, int expectedStatus, Rep& reply) {
  MORVELIN_TRY(text, json::Marshal(body));
  MORVELIN_TRY(replyText, postBrowserAuthJSONText(url, text, expectedStatus));
  return json::Unmarshal(replyText, reply);
}

// The login link the `auth` command prints for a browser on another
// machine (SAML and OIDC). `mode` is "gateway" when the gateway URL serves
// the gateway's own API.
Result<std::string> AuthLink(const std::string& accessId, const std::string& accessType,
                             const std::string& gatewayURL, const std::string& mode,
                             const std::string& authContext);

// ---- one login's result ----

// The first result delivered is kept; later ones are dropped. Delivering
// never waits, so a callback never blocks on a login that has ended.
class LoginOutcome {
 public:
  void Deliver(Result<Credentials> result);
  void DeliverError(std::string message) { Deliver(Fail(Error(std::move(message)))); }
  // The result, or nothing when `wait` passed first.
  std::optional<Result<Credentials>> WaitFor(std::chrono::milliseconds wait);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Result<Credentials>> value_;
};

// ---- the direct logins ----

// What the direct SAML, OIDC and certificate logins share: the listener on
// a fixed port, the wait, and the callback handler.
class BrowserCallbackLogin {
 public:
  virtual ~BrowserCallbackLogin() = default;

  // Listener address; empty values take the defaults when the login starts
  // (port "0" lets the system choose).
  std::string host;
  std::string port;
  std::chrono::milliseconds wait = kBrowserLoginWait;

  // The callback: "/" only; Host and state are checked first; then `error`,
  // `auth_code`, (OIDC) `create-account`, and `creds`.
  void ServeHTTP(const LoopbackRequest& req, LoopbackResponse& res);

 protected:
  // The login: listener, link, browser, wait.
  Result<Credentials> runLogin();
  // The callback's redirect address ("http://host:port/").
  std::string redirectURI() const;
  // The state the login put into its link (empty before it starts).
  const std::string& state() const { return state_; }

  virtual std::string_view defaultPort() const = 0;
  virtual Result<std::string> link() const = 0;
  virtual Result<Credentials> exchangeCode(const std::string& code) const = 0;
  virtual std::string_view rightLogo() const = 0;
  virtual std::string timeoutMessage() const = 0;
  virtual bool handlesCreateAccount() const { return false; }

 private:
  mutable std::mutex mu_;  // guards the three below for the callbacks
  std::string state_;
  std::string expectedHost_;
  std::shared_ptr<LoginOutcome> outcome_ = std::make_shared<LoginOutcome>();
};

class SAMLAuth : public BrowserCallbackLogin {
 public:
  std::string mrvAuthURL;
  std::string accessId;
  std::string authContext;  // "cli", or "curl_proxy" for relayed runs

  // "<mrvAuthURL>/saml-login?access_id=..&auth_context=..&is_short_token=true
  //  &product=..&redirect_uri=..&response_mode=auth_code&state=.."
  Result<std::string> AuthURL() const;
  Result<Credentials> AuthWithSAML() { return runLogin(); }

 protected:
  std::string_view defaultPort() const override { return kSAMLDefaultPort; }
  Result<std::string> link() const override { return AuthURL(); }
  Result<Credentials> exchangeCode(const std::string& code) const override;
  std::string_view rightLogo() const override { return kSAMLLogoImage; }
  std::string timeoutMessage() const override;
};

class OIDCAuth : public BrowserCallbackLogin {
 public:
  std::string mrvAuthURL;
  std::string gatewayURL;  // the login runs through this gateway when set
  std::string accessId;
  std::string spInternal;  // built-in OIDC provider key, or empty
  std::string authContext;

  // "<base>/oidc-login?..." where base is the gateway's "/api" or the
  // authentication address; oidc_sp instead of access_id for a built-in
  // provider.
  Result<std::string> AuthURL() const;
  Result<Credentials> AuthWithOIDC() { return runLogin(); }

 protected:
  std::string_view defaultPort() const override { return kOIDCDefaultPort; }
  Result<std::string> link() const override { return AuthURL(); }
  Result<Credentials> exchangeCode(const std::string& code) const override;
  std::string_view rightLogo() const override { return kOIDCLogoImage; }
  std::string timeoutMessage() const override;
  bool handlesCreateAccount() const override { return true; }
};

std::unique_ptr<OIDCAuth> NewOIDCAuth(const std::string& authURL, const std::string& accessId,
                                      const std::string& spInternal, const std::string& authContext,
                                      const std::string& gatewayURL);

// ---- small helpers shared by the logins ----

// The URL with `query` as its query string, or the parser's error.
Result<std::string> withQuery(const std::string& base, const std::string& rawQuery);
// 32 random bytes in unpadded URL-safe base64 (43 characters).
Result<std::string> randomURLToken();

}  // namespace morvelin::config
