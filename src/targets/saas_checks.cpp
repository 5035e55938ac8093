#include "targets/saas_checks.h"

#include <atomic>

#include "core/json.h"
#include "core/urlx.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "infra/http_ex/retry.h"
#include "platform/common.h"
#include "remote/pingfed/pingfed.h"
#include "targets/dial_guard.h"
#include "targets/service_checks.h"

namespace morvelin::targets {

namespace {

constexpr size_t kBodyCap = 8192;

std::string withoutTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// One request under a 15-second deadline through a client of its own; on a
// public gateway only to the checked public addresses of the URL's host.
Result<http_ex::HttpResponse> sendOnce(std::string_view service, http_ex::HttpRequest req) {
  if (isPublicGateway()) {
    MORVELIN_TRY(pins, publicDialPins(service, req.url));
    req.resolve = std::move(pins);
  }
  http_ex::ClientOptions o;
  o.timeout = Seconds(15);
  o.tls = http_ex::GetHttpTransportTlsConf();
  http_ex::HttpClient client(std::move(o));
  return client.Do(http_ex::CancelContext::Background().WithTimeout(Seconds(15)), req);
}

// The first bytes of a failed reply's body, or nothing on a public gateway,
// where the answer of whatever the target named must not be read back.
std::string shownBody(const std::string& body) {
  if (isPublicGateway()) return "";
  return body.substr(0, std::min(body.size(), kBodyCap));
}

std::string withBody(std::string message, const std::string& body) {
  if (isPublicGateway()) return message;
  return message + ": " + body;
}

}  // namespace

namespace okta {
Result<void> ValidateTargetConnection(const types::OktaTargetDetails* d) {
  MORVELIN_TRY_VOID(ValidateTargetParams(d));
  http_ex::HttpRequest req;
  req.url = withoutTrailingSlashes(d->OktaURL) + "/api/v1/users?limit=1";
  req.headers = {{"Authorization", "SSWS " + d->OktaApiToken}, {"Accept", "application/json"}};
  auto resp = sendOnce("okta", req);
  if (!resp) return Fail(Wrapf(resp.error(), "failed to reach okta at {}: {}", req.url));
  const int s = resp->status;
  if (s >= 200 && s <= 299) return {};
  if (s == 401 || s == 403) return Fail("okta authentication failed (HTTP {}): check api token", s);
  return Fail(Error(withBody("okta connectivity check failed: HTTP " + std::to_string(s), shownBody(resp->body))));
}
}  // namespace okta

namespace keycloak {
Result<void> ValidateTargetConnection(const types::KeycloakTargetDetails* d) {
  MORVELIN_TRY_VOID(ValidateTargetParams(d));
  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = withoutTrailingSlashes(d->KeycloakURL) + "/realms/" + urlx::PathEscape(d->KeycloakRealm) +
            "/protocol/openid-connect/token";
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  req.body = urlx::Encode({{"grant_type", {"client_credentials"}},
                           {"client_id", {d->KeycloakClientID}},
                           {"client_secret", {d->KeycloakClientSecret}}});
  auto resp = sendOnce("keycloak", req);
  if (!resp) return Fail(Wrapf(resp.error(), "failed to reach keycloak at {}: {}", req.url));
  const int s = resp->status;
  if (s >= 200 && s <= 299) return {};
  const std::string body = platform::TrimSpace(shownBody(resp->body));
  if (s == 401 || s == 403) {
    return Fail(Error(
        withBody("keycloak authentication failed (HTTP " + std::to_string(s) + "): check client id/secret", body)));
  }
  return Fail(Error(withBody("keycloak connectivity check failed: HTTP " + std::to_string(s), body)));
}
}  // namespace keycloak

namespace ping {
Result<PingFederateAdminAccount> getAdminAccount(const types::PingTargetDetails& d) {
  auto reply = pingfed::SendRequest(d.PingURL + ":" + d.AdministrativePort, "GET",
                                    "administrativeAccounts/" + d.PrivilegedUser, "Get PingFederate Admin account",
                                    pingfed::PingFederateRequestHeaders(d.PrivilegedUser, d.UserPassword), "", 200);
  if (reply.err) return Fail("PingFederate failed to get Admin account: {}", reply.err->Message());
  PingFederateAdminAccount account;
  if (auto parsed = json::Unmarshal(reply.body, account); !parsed) {
    return Fail("PingFederate failed to unmarshall Admin account: {}", parsed.error().Message());
  }
  return account;
}

Result<PingFederateAdminAccount> GetPingFederateAdminAccountDetails(types::PingTargetDetails* d) {
  MORVELIN_TRY_VOID(ValidateTargetParams(d));
  return getAdminAccount(*d);
}
}  // namespace ping

namespace windows {

namespace {
std::atomic<ConnectivityCheck> installed{nullptr};
}  // namespace

void SetConnectivityCheck(ConnectivityCheck check) { installed.store(check); }

Result<void> ValidateTargetConnection(types::WindowsTargetDetails* d) {
  MORVELIN_TRY_VOID(types::WindowsTargetValidateParams(d));
  if (d->ConnectionType.IsParentTarget()) return {};
  auto check = installed.load();
  if (check == nullptr) return Fail("live validation of windows targets is not available");
  return check(*d);
}

}  // namespace windows

}  // namespace morvelin::targets
