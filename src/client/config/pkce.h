// The PKCE loopback login (proof key S256 with a pushed authorisation
// request), used for SAML, OIDC and browser-certificate profiles that have an
// access id:
//   1. verifier, challenge and state are made; a listener is opened on
//      127.0.0.1 with a port the system picks;
//   2. the challenge, state and redirect address are pushed to the
//      authentication service (or the gateway the login runs through);
//   3. the browser opens the login page with the returned request reference;
//   4. the identity side POSTs the one-time code as a form to the listener,
//      which checks method, Host and state and exchanges the code together
//      with the verifier.
//
//   auto flow = newOIDCPKCEFlow(authDns, gatewayURL, accessId, spInternal, "cli");
//   MORVELIN_TRY(creds, flow->run());              // Token and Expiry only
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/config/browser_login.h"
#include "core/error.h"
#include "infra/morvelin_api/auth/model.h"
#include "infra/morvelin_api/auth/records.h"

namespace morvelin::config {

struct VerifierAndChallenge {
  std::string verifier;   // 43 characters, unpadded URL-safe base64 of 32 random bytes
  std::string challenge;  // unpadded URL-safe base64 of SHA-256(verifier)
};
Result<VerifierAndChallenge> GenerateVerifierAndChallenge();
// 32 random bytes in unpadded URL-safe base64.
Result<std::string> GenerateState();
// Overwrites the bytes with zeros (in a way the compiler keeps).
void ZeroVerifier(std::string& bytes);

// The gateway's "/api" (one trailing "/" removed) when a gateway is given,
// else getAuthUrl(authURL, accessId).
std::string resolveBrowserAuthBaseURL(const std::string& authURL, const std::string& gatewayURL,
                                      const std::string& accessId);
// Whether the base has a path of its own (a gateway's "/api"): such bases
// are called directly, bare service addresses through the service client.
bool shouldUseDirectBrowserAuthHTTP(const std::string& base);

class pkceLoopbackFlow {
 public:
  std::string mrvAuthURL;  // login pages, PAR and code exchange
  std::string accessId;
  std::string loginPath;  // "/oidc-login", "/saml-login" or "/auth-cert"
  std::string rightLogo;  // right-hand image of the success page, or empty
  std::string shortToken = "true";
  std::map<std::string, std::vector<std::string>> extraQuery;
  std::chrono::milliseconds wait = kBrowserLoginWait;

  // The login; the verifier is zeroed and the listener stopped on every
  // way out.
  Result<Credentials> run();
  // The callback handler.
  void ServeHTTP(const LoopbackRequest& req, LoopbackResponse& res);

  Result<auth::PARReplyObj> pushAuthorizationRequest(const auth::PARRequest& req) const;
  Result<auth::GetTempTokenOutput> exchangeAuthCodeWithPKCE(const std::string& code,
                                                            const std::string& verifier,
                                                            const std::string& redirectURI) const;
  // The login page with the request reference.
  Result<std::string> authURL(const std::string& requestURI) const;

  // Set when the listener is up.
  std::string expectedHost() const;
  std::string redirectURI() const;

 private:
  mutable std::mutex mu_;  // guards the fields the callbacks read
  std::string expectedHost_;
  std::string redirectURI_;
  std::string verifier_;
  std::string state_;
  std::atomic<bool> handled_{false};
  std::shared_ptr<LoginOutcome> outcome_ = std::make_shared<LoginOutcome>();
};

std::unique_ptr<pkceLoopbackFlow> newOIDCPKCEFlow(const std::string& authURL, const std::string& gatewayURL,
                                                  const std::string& accessId, const std::string& spInternal,
                                                  const std::string& authContext);
std::unique_ptr<pkceLoopbackFlow> newSAMLPKCEFlow(const std::string& authURL, const std::string& gatewayURL,
                                                  const std::string& accessId,
                                                  const std::string& authContext);
// The browser-certificate form: the certificate-login address, "/auth-cert",
// is_short_token "false", no right-hand logo, auth_context = the context.
std::unique_ptr<pkceLoopbackFlow> newCertPKCEFlow(const std::string& certAuthURL, const std::string& accessId,
                                                  const std::string& authContext);

}  // namespace morvelin::config
