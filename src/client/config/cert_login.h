// The direct browser-certificate login of "cert" profiles in "Browser" mode
// without an access id: the user completes the certificate login on the
// platform's certificate-login page and the browser comes back to the
// listener on 127.0.0.1:11136 (the SAML port). Listener, wait, callback and
// pages are those of the other direct browser logins (browser_login.h).
#pragma once

#include <string>

#include "client/config/browser_login.h"

namespace morvelin::config {

class CertBrowserAuth : public BrowserCallbackLogin {
 public:
  std::string mrvCertAuthURL;  // the certificate-login address
  std::string accessId;
  std::string authContext;  // "cli", or "curl_proxy" for relayed runs

  // "<mrvCertAuthURL>/auth-cert?access_id=<id>&redirect_uri=http://<host:port>/
  //  &is_short_token=false&response_mode=auth_code[&auth_context=<escaped>]
  //  &state=<state>": the id and the address as they are.
  Result<std::string> authURL() const;
  Result<Credentials> AuthWithBrowser() { return runLogin(); }

 protected:
  std::string_view defaultPort() const override { return kSAMLDefaultPort; }
  Result<std::string> link() const override { return authURL(); }
  Result<Credentials> exchangeCode(const std::string& code) const override;
  std::string_view rightLogo() const override { return ""; }
  std::string timeoutMessage() const override;
};

}  // namespace morvelin::config
