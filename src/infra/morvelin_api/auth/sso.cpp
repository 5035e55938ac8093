// Browser single sign-on through a gateway and the lookups around logins.
#include "infra/http_ex/retry.h"
#include "infra/morvelin_api/auth/api_impl.h"
#include "infra/morvelin_api/common/clients.h"

namespace morvelin::auth {

Result<std::string> ApiImpl::BrowserLoginStart(std::string_view path, Query query, const Proxy& proxy,
                                               std::string_view product, std::string_view description) {
  Headers h = GatewaySSOLoginHeaders(proxy, product);
  return Request("GET", path, &query, "", &h, description, {200});
}

Result<std::string> ApiImpl::AuthenticateDuzSamlAccess(
    std::string_view accessId, std::string_view redirectUri, std::string_view isShortToken,
    std::string_view uiLogin, std::string_view responseMode, std::string_view product,
    std::string_view requestUri, const Proxy& proxy) {
  Query q = Params({{"access_id", {S(accessId)}},
                    {"redirect_uri", {S(redirectUri)}},
                    {"is_short_token", {S(isShortToken)}},
                    {"uilogin", {S(uiLogin)}},
                    {"response_mode", {S(responseMode)}},
                    {"product", {S(product)}},
                    {"is_gw", {"true"}}});
  if (!requestUri.empty()) q["request_uri"] = {S(requestUri)};
  return BrowserLoginStart("/saml-login", std::move(q), proxy, product, "authenticate SAML access");
}

Result<std::string> ApiImpl::AuthenticateDuzOIDCAccess(std::string_view accessId,
                                                       std::string_view redirectUri,
                                                       std::string_view isShortToken,
                                                       std::string_view responseMode,
                                                       std::string_view product, std::string_view requestUri,
                                                       const Proxy& proxy) {
  Query q = Params({{"access_id", {S(accessId)}},
                    {"redirect_uri", {S(redirectUri)}},
                    {"is_short_token", {S(isShortToken)}},
                    {"response_mode", {S(responseMode)}},
                    {"product", {S(product)}},
                    {"is_gw", {"true"}}});
  if (!requestUri.empty()) q["request_uri"] = {S(requestUri)};
  return BrowserLoginStart("/oidc-login", std::move(q), proxy, product, "authenticate OIDC access");
}

Result<http_ex::HttpResponse> ApiImpl::GwCallback(std::string_view path, const Proxy& proxy,
                                                  std::string_view body) {
  Headers h;
  if (proxy) AddProxyHeaders(h, *proxy);
  h["Content-Type"] = "application/json";
  AddCustomHeaders(h, cfg_.customHeaders);
  // The base URL with its path replaced: scheme, host and query kept.
  const std::string& dns = cfg_.DNS;
  size_t sep = dns.find("://");
  if (sep == std::string::npos) return Fail("parse {}: missing protocol scheme", dns);
  size_t hostEnd = dns.find_first_of("/?#", sep + 3);
  std::string url = dns.substr(0, hostEnd) + std::string(path);
  if (hostEnd != std::string::npos) {
    size_t rest = dns.find_first_of("?#", hostEnd);
    if (rest != std::string::npos) url += dns.substr(rest);
  }
  return http_ex::DoRequestWithRetryOpts(*common::DefaultHTTPClient(), "POST", url, body, &h, 3, Seconds(1));
}

Result<http_ex::HttpResponse> ApiImpl::OidcGwCallback(const Proxy& proxy, const OidcGwCallbackRequest& req) {
  MORVELIN_TRY(body, json::Marshal(req));
  return GwCallback("/auth/oidc-gw-callback", proxy, body);
}

Result<http_ex::HttpResponse> ApiImpl::SamlGwCallback(const Proxy& proxy, const SamlGwCallbackRequest& req) {
  MORVELIN_TRY(body, json::Marshal(req));
  return GwCallback("/auth/saml-gw-callback", proxy, body);
}

Result<std::map<std::string, std::string>> ApiImpl::GetTicketManagerSSO() {
  MORVELIN_TRY(body, AuthenticatedRequest("GET", "/ticket-manager-sso", nullptr, "", nullptr,
                                          "get ticket manager", {200}));
  return DecodeReply<std::map<std::string, std::string>>(body,
                                                         "Failed to unmarshal get ticket manager reply");
}

Result<AliasDetailsReplyObj> ApiImpl::GetAliasDetails(std::string_view accountAlias,
                                                      std::string_view authMethodName) {
  Query q = Params({{"account_alias", {S(accountAlias)}}, {"auth_method_name", {S(authMethodName)}}});
  MORVELIN_TRY(body, Request("GET", "/alias-details", &q, "", nullptr, "get alias details", {200}));
  return DecodeReply<AliasDetailsReplyObj>(body, "Failed to unmarshal alias details reply object");
}

Result<PublicSigningKeyReplyObj> ApiImpl::ObtainPubSigningKey(std::string_view keyId) {
  // The key id comes from a token: it must stay one path segment.
  MORVELIN_TRY(segment, common::PathSegment(keyId));
  Query q;
  MORVELIN_TRY(body, Request("GET", "/public-signing-key/" + segment, &q, "", nullptr,
                             "obtain public signing key", {200}));
  return DecodeReply<PublicSigningKeyReplyObj>(body, "Failed to unmarshal public signing key reply");
}

Result<void> ApiImpl::UpdateGwOauth2AccessJwks(std::string_view accessId, std::string_view jwks,
                                               std::string_view gatewayToken) {
  Query q = Params({{"access_id", {S(accessId)}}});
  MORVELIN_TRY(reqBody, json::Marshal(UpdateJwksFromGwBody{S(jwks)}));
  Headers h;
  AddProxyHeaders(h, ExtraProxyData{"", S(gatewayToken), "", "", ""});
  MORVELIN_TRY(body, Request("POST", "/gw-oauth2-access-jwks", &q, reqBody, &h,
                             "update gw oauth2 access jwks", {200}));
  (void)body;
  return {};
}

}  // namespace morvelin::auth
