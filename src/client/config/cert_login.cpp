#include "client/config/cert_login.h"

#include <fmt/format.h>

#include "client/config/loopback.h"
#include "core/urlx.h"

namespace morvelin::config {

Result<std::string> CertBrowserAuth::authURL() const {
  std::string redirect = fmt::format("http://{}/", JoinHostPort(host, port));
  std::string query = fmt::format("access_id={}&redirect_uri={}&is_short_token=false&{}={}", accessId,
                                  redirect, "response_mode", "auth_code");
  if (!authContext.empty()) query += "&auth_context=" + urlx::QueryEscape(authContext);
  if (!state().empty()) query += "&state=" + state();
  return withQuery(fmt::format("{}/auth-cert", mrvCertAuthURL), query);
}

Result<Credentials> CertBrowserAuth::exchangeCode(const std::string& code) const {
  return sysCredsFromAuthCode(mrvCertAuthURL, code);
}

std::string CertBrowserAuth::timeoutMessage() const {
  return "cert authentication command timed out, please try again";
}

}  // namespace morvelin::config
