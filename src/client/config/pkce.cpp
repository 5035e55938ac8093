/*
 * Runs a browser login that ends in a one-time code posted to a listener on this machine. A
 * factory fills the public fields of a pkceLoopbackFlow; run() then makes the secrets, opens the
 * listener, pushes the request, shows the link and blocks on a LoginOutcome. Meanwhile the
 * listener calls ServeHTTP, which checks the post, exchanges the code and delivers credentials or
 * an error to that outcome. What the two share sits behind mu_, apart from the atomic handled_;
 * the public fields are read without a lock, so set them before run().
 */
#include "client/config/pkce.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "client/config/weburl.h"
#include "core/urlx.h"
#include "infra/morvelin_api/auth/api.h"

namespace morvelin::config {

namespace {

std::string First(const urlx::Values& v, const std::string& key) {
  auto it = v.find(key);
  return it == v.end() || it->second.empty() ? "" : it->second.front();
}

std::string TrimAllSlashes(std::string s) {
  while (s.ends_with('/')) s.pop_back();
  return s;
}

void PlainError(LoopbackResponse& res, int status, std::string text) {
  res.status = status;
  res.contentType = "text/plain; charset=utf-8";
  res.body = std::move(text) + "\n";
  res.headers.emplace_back("X-Content-Type-Options", "nosniff");
}

// The media type of a Content-Type value, lower case ("" when none).
std::string MediaType(std::string_view contentType) {
  std::string_view t = contentType.substr(0, contentType.find(';'));
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  std::string out(t);
  // The unsigned char parameter matters: tolower is undefined for most negative values, which
  // bytes above 127 can be as plain char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string Product() {
  const char* p = std::getenv("MORVELIN_PRODUCT");
  return p == nullptr ? "" : p;
}

}  // namespace

Result<VerifierAndChallenge> GenerateVerifierAndChallenge() {
  MORVELIN_TRY(verifier, randomURLToken());
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // The digest is taken over the 43 characters of the verifier text, not over the bytes they
  // encode, since the other side hashes the text it is sent.
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  std::string challenge =
      urlx::Base64RawURLEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof(digest)));
  return VerifierAndChallenge{std::move(verifier), std::move(challenge)};
}

Result<std::string> GenerateState() { return randomURLToken(); }

void ZeroVerifier(std::string& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

std::string resolveBrowserAuthBaseURL(const std::string& authURL, const std::string& gatewayURL,
                                      const std::string& accessId) {
  // A gateway wins, and authURL and accessId then go unused. A gateway address with or without one
  // slash at its end gives the same result.
  if (!gatewayURL.empty()) {
    std::string gw = gatewayURL.ends_with('/') ? gatewayURL.substr(0, gatewayURL.size() - 1) : gatewayURL;
    return gw + "/api";
  }
  return getAuthUrl(authURL, accessId);
}

bool shouldUseDirectBrowserAuthHTTP(const std::string& base) {
  auto u = ParseWebURL(base);
  if (!u) return false;
  std::string_view path = u->Path;
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  return !path.empty();
}

std::string pkceLoopbackFlow::expectedHost() const {
  std::lock_guard lock(mu_);
  return expectedHost_;
}

std::string pkceLoopbackFlow::redirectURI() const {
  std::lock_guard lock(mu_);
  return redirectURI_;
}

Result<Credentials> pkceLoopbackFlow::run() {
  MORVELIN_TRY(vc, GenerateVerifierAndChallenge());
  // Declared before the listener, so it runs after the listener has stopped.
  struct ZeroOnExit {
    pkceLoopbackFlow* flow;
    std::string* verifier;
    ~ZeroOnExit() {
      // Two copies are wiped: the one local to run() and the member ServeHTTP reads, the latter
      // under the lock.
      ZeroVerifier(*verifier);
      std::lock_guard lock(flow->mu_);
      ZeroVerifier(flow->verifier_);
    }
  } zero{this, &vc.verifier};

  MORVELIN_TRY(state, GenerateState());
  // Each run gets a new outcome and a cleared handled_, so a result or a spent callback of an
  // earlier run does not count here.
  auto outcome = std::make_shared<LoginOutcome>();
  handled_.store(false);
  {
    std::lock_guard lock(mu_);
    verifier_ = vc.verifier;
    state_ = state;
    outcome_ = outcome;
    expectedHost_.clear();
    redirectURI_.clear();
  }
  // Port 0 lets the system pick a free port, so the redirect address is known only after Listen.
  // The handler captures this, so the flow must outlive the listener; the listener is local to
  // run().
  auto listening = LoopbackServer::Listen(
      std::string(kDefaultLoopbackHost), "0",
      [this](const LoopbackRequest& req, LoopbackResponse& res) { ServeHTTP(req, res); });
  if (!listening) return Fail("error listening on 127.0.0.1:0. error: {}", listening.error().Message());
  std::unique_ptr<LoopbackServer> server = std::move(*listening);
  std::string redirect = "http://" + server->Address() + "/";
  {
    // Set before the push below, because the push is what makes the redirect address known
    // outside; a callback that follows it finds the Host to compare with.
    std::lock_guard lock(mu_);
    expectedHost_ = server->Address();
    redirectURI_ = redirect;
  }

  auth::PARRequest par;
  par.CodeChallenge = vc.challenge;
  par.CodeChallengeMethod = "S256";
  par.State = state;
  par.RedirectURI = redirect;
  par.AccessID = accessId;
  MORVELIN_TRY(reply, pushAuthorizationRequest(par));
  MORVELIN_TRY(link, authURL(reply.RequestURI));
  showLoginLink(link);
  // The result has two layers: got is empty when the wait ran out, while an error from ServeHTTP
  // is a filled got that holds that error.
  auto got = outcome->WaitFor(wait);
  server->Stop();
  if (!got) return Fail("authentication command timed out, please try again");
  return std::move(*got);
}

void pkceLoopbackFlow::ServeHTTP(const LoopbackRequest& req, LoopbackResponse& res) {
  // This answer and the 410 ones leave the outcome alone, so a stray GET does not end the login;
  // the 400 ones deliver an error and do end it.
  if (req.method != "POST") {
    res.headers.emplace_back("Allow", "POST");
    PlainError(res, 405, "method not allowed");
    return;
  }
  if (handled_.load()) {
    PlainError(res, 410, "gone");
    return;
  }
  std::string expectedHost, state, redirect, verifier;
  std::shared_ptr<LoginOutcome> outcome;
  {
    // Copies are taken so that the exchange, a network call, runs without the lock held.
    std::lock_guard lock(mu_);
    expectedHost = expectedHost_;
    state = state_;
    redirect = redirectURI_;
    verifier = verifier_;
    outcome = outcome_;
  }
  struct ZeroCopy {
    std::string& v;
    ~ZeroCopy() { ZeroVerifier(v); }
  } zeroCopy{verifier};

  if (expectedHost.empty() || req.host != expectedHost) {
    res.status = 400;
    outcome->DeliverError("invalid host");
    return;
  }
  auto query = urlx::ParseQuery(req.rawQuery);
  urlx::Values form;
  bool formOK = query.has_value();
  // Another media type leaves the form empty, which ends below as "invalid request" for want of a
  // code, not as "bad request".
  if (formOK && MediaType(req.contentType) == "application/x-www-form-urlencoded") {
    formOK = urlx::ParseQueryInto(form, req.body).has_value();
  }
  if (!formOK) {
    res.status = 400;
    outcome->DeliverError("bad request");
    return;
  }
  // The code travels in the posted form only, never in the address.
  if (!First(*query, "auth_code").empty()) {
    res.status = 400;
    outcome->DeliverError("invalid request");
    return;
  }
  std::string code = First(form, "auth_code");
  // The empty test on state matters: First gives an empty string for a missing field, which would
  // equal an empty state.
  if (code.empty() || state.empty() || First(form, "state") != state) {
    res.status = 400;
    outcome->DeliverError("invalid request");
    return;
  }
  bool expected = false;
  // Two valid posts can both pass the load above; one flips handled_ and the other gets 410, so
  // the code is exchanged once. It stands after the checks so that a rejected post does not use up
  // the turn.
  if (!handled_.compare_exchange_strong(expected, true)) {
    PlainError(res, 410, "gone");
    return;
  }
  auto out = exchangeAuthCodeWithPKCE(code, verifier, redirect);
  if (!out || out->Token.empty()) {
    res.status = 400;
    outcome->DeliverError("authentication failed");
    return;
  }
  writeAuthSucceededHTML(res, rightLogo);
  // Just these two fields are carried over; a csrf_token in the reply is dropped.
  Credentials creds;
  creds.Token = out->Token;
  creds.Expiry = out->ExpiresAt;
  outcome->Deliver(std::move(creds));
}

Result<auth::PARReplyObj> pkceLoopbackFlow::pushAuthorizationRequest(const auth::PARRequest& req) const {
  // A base with a path is posted to directly: /api/ becomes /api/auth/par, and 201 is the status
  // asked for, where the exchange below asks for 200.
  if (shouldUseDirectBrowserAuthHTTP(mrvAuthURL)) {
    auth::PARReplyObj out;
    MORVELIN_TRY_VOID(postBrowserAuthJSON(TrimAllSlashes(mrvAuthURL) + "/auth/par", req, 201, out));
    return out;
  }
  return auth::NewAPI(mrvAuthURL)->PushAuthorizationRequest(&req);
}

Result<auth::GetTempTokenOutput> pkceLoopbackFlow::exchangeAuthCodeWithPKCE(
    const std::string& code, const std::string& verifier, const std::string& redirectURI) const {
  if (shouldUseDirectBrowserAuthHTTP(mrvAuthURL)) {
    auth::ExchangeAuthCodeRequest req;
    req.AuthCode = code;
    req.CodeVerifier = verifier;
    req.RedirectURI = redirectURI;
    auth::GetTempTokenOutput out;
    MORVELIN_TRY_VOID(postBrowserAuthJSON(TrimAllSlashes(mrvAuthURL) + "/exchange-auth-code", req, 200, out));
    return out;
  }
  return auth::NewAPI(mrvAuthURL)->ExchangeAuthCodeWithPKCE(code, verifier, redirectURI);
}

Result<std::string> pkceLoopbackFlow::authURL(const std::string& requestURI) const {
  urlx::Values q = extraQuery;
  if (!accessId.empty()) q["access_id"] = {accessId};
  // The pushed request already holds the redirect address, so the link names it only when there is
  // no reference. redirectURI() locks mu_, so authURL must be called without it held.
  if (requestURI.empty()) q["redirect_uri"] = {redirectURI()};
  q["is_short_token"] = {shortToken};
  q["response_mode"] = {"form_post"};
  q["request_uri"] = {requestURI};
  return withQuery(mrvAuthURL + loginPath, urlx::Encode(q));
}

namespace {

std::unique_ptr<pkceLoopbackFlow> newBrowserPKCEFlow(const std::string& base, const std::string& accessId,
                                                     std::string loginPath, std::string_view rightLogo,
                                                     const std::string& spInternal,
                                                     const std::string& authContext) {
  auto f = std::make_unique<pkceLoopbackFlow>();
  f->mrvAuthURL = base;
  f->accessId = accessId;
  f->loginPath = std::move(loginPath);
  f->rightLogo = std::string(rightLogo);
  f->shortToken = "true";
  if (!spInternal.empty()) f->extraQuery["oidc_sp"] = {spInternal};
  if (!authContext.empty()) f->extraQuery["auth_context"] = {authContext};
  // The variable is read when the flow is made, so a later change does not reach this flow.
  if (std::string product = Product(); !product.empty()) f->extraQuery["product"] = {product};
  return f;
}

}  // namespace

std::unique_ptr<pkceLoopbackFlow> newOIDCPKCEFlow(const std::string& authURL, const std::string& gatewayURL,
                                                  const std::string& accessId, const std::string& spInternal,
                                                  const std::string& authContext) {
  return newBrowserPKCEFlow(resolveBrowserAuthBaseURL(authURL, gatewayURL, accessId), accessId, "/oidc-login",
                            kOIDCLogoImage, spInternal, authContext);
}

std::unique_ptr<pkceLoopbackFlow> newSAMLPKCEFlow(const std::string& authURL, const std::string& gatewayURL,
                                                  const std::string& accessId,
                                                  const std::string& authContext) {
  return newBrowserPKCEFlow(resolveBrowserAuthBaseURL(authURL, gatewayURL, accessId), accessId, "/saml-login",
                            kSAMLLogoImage, "", authContext);
}

// The address is used as given, with no gateway or access id look-up. auth_context is set even
// when empty, and the product variable is not read.
std::unique_ptr<pkceLoopbackFlow> newCertPKCEFlow(const std::string& certAuthURL, const std::string& accessId,
                                                  const std::string& authContext) {
  auto f = std::make_unique<pkceLoopbackFlow>();
  f->mrvAuthURL = certAuthURL;
  f->accessId = accessId;
  f->loginPath = "/auth-cert";
  f->shortToken = "false";
  f->extraQuery["auth_context"] = {authContext};
  return f;
}

}  // namespace morvelin::config
