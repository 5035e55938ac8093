#include "gateway/requests/request_creds.h"

#include <cstdlib>

#include "core/gofmt.h"
#include "core/json.h"
#include "core/urlx.h"
#include "gateway/requests/cache_access.h"
#include "gateway/requests/runtime_hooks.h"
#include "infra/http_ex/clientip.h"
#include "infra/log/log.h"
#include "infra/morvelin_api/duz/records.h"
#include "infra/subjectparams/subjectparams.h"
#include "infra/types/client_types.h"
#include "infra/utils/fatal_error.h"
#include "infra/utils/http_exception.h"
#include "infra/utils/utils.h"
#include "microservices/common/credentials/credentials.h"
#include "sdk/config/config.h"

namespace morvelin::gateway::requests {
namespace {

constexpr const char* kClientCredsHeader = "MorvelinProxyAPI-ClientCreds";

std::unexpected<Error> notFound() { return Fail(ErrClientCredsNotFound()); }

std::string clientIpForRestrictions(const Request& req) {
  return http_ex::GetClientIpForAuthRestrictions(&req.RemoteAddr, req.Headers);
}

// Standard Base64 of a JSON credentials record.
Result<Credentials> decodeCredsRecord(const std::string& text) {
  MORVELIN_TRY(raw, urlx::Base64StdDecode(text));
  Credentials creds;
  MORVELIN_TRY_VOID(json::Unmarshal(raw, creds));
  return creds;
}

Error httpError(int code, std::string name, std::string msg) {
  return utils::NewHttpException(code, std::move(name), std::move(msg));
}

}  // namespace

const Error& ErrClientCredsNotFound() {
  static const Error e("Client credentials not found");
  return e;
}

Result<std::string> GetCredsFromHeader(const Request& req) {
  std::string creds = req.Header(kClientCredsHeader);
  if (creds.empty()) {
    std::string authz = req.Header("Authorization");
    if (authz.size() < 7 || !authz.starts_with("Bearer ")) return notFound();
    creds = authz.substr(7);
  }
  if (creds.empty()) return notFound();
  return creds;
}

std::string tempTokenFromRequest(const Request& req) {
  if (auto h = GetCredsFromHeader(req); h && h->starts_with("t-")) return *h;
  if (auto c = req.Cookie("token_creds"); c && c->starts_with("t-")) return *c;
  return "";
}

Result<std::shared_ptr<Credentials>> ExtractCredsFromRequestContext(const Request& req) {
  if (!req.Context || !req.Context->creds) return notFound();
  return req.Context->creds;
}

Result<Credentials> ExtractCredentials(const Request& req, const std::string& authURL, const Header& customHeaders) {
  auto inContext = ExtractCredsFromRequestContext(req);
  if (!inContext) return extractCredsFromHeader(req, authURL, customHeaders);
  attachTempTokenFromRequest(req, **inContext);
  return **inContext;
}

void attachTempTokenFromRequest(const Request& req, Credentials& creds) {
  if (!creds.Token.empty()) return;
  std::string token = tempTokenFromRequest(req);
  if (token.empty()) return;
  auto cached = GetTempToken(token);
  if (cached && ValidateCredentialsExpiration(*cached)) creds.Token = token;
}

Result<Credentials> extractCredsFromHeader(const Request& req, const std::string& authURL,
                                           const Header& customHeaders) {
  MORVELIN_TRY(text, GetCredsFromHeader(req));
  if (text.starts_with("t-")) {
    auto creds = GetCredsFromToken(text, authURL, clientIpForRestrictions(req), &customHeaders);
    if (!creds) return notFound();
    return creds;
  }
  auto creds = decodeCredsRecord(text);
  if (!creds) return notFound();
  MORVELIN_TRY_VOID(ValidateCredentialsExpiration(*creds));
  // A caller cannot present gateway-minted offline credentials directly.
  if (creds->IsOfflinePlaceholder()) return notFound();
  return creds;
}

CookieCreds ExtractCredsFromCookie(const Request& req, const std::string& authURL, const Header& customHeaders) {
  if (auto token = req.Cookie("token_creds")) {
    auto creds = GetCredsFromToken(*token, authURL, clientIpForRestrictions(req), &customHeaders);
    if (!creds) return {Credentials{}, creds.error()};
    return {*creds, std::nullopt};
  }
  CookieCreds out;
  for (auto [name, field] : {std::pair{"auth_creds", &Credentials::AuthAccessCredentials},
                             std::pair{"duz_creds", &Credentials::DUZAccessCredentials},
                             std::pair{"fkm_creds", &Credentials::KFMsAccessCredentials}}) {
    auto value = readCookie(req, name);
    if (!value) {
      out.err = value.error();
      return out;
    }
    out.creds.*field = *value;
  }
  return out;
}

Result<std::string> readCookie(const Request& req, const std::string& name) {
  auto value = name.empty() ? Result<std::string>(Fail("http: named cookie not present")) : req.Cookie(name);
  if (!value) {
    log::Errorf("Failed to read cookie {}. Error: {}", name, value.error().Message());
    return notFound();
  }
  if (value->empty()) return Fail("Cookie: {} value is empty", name);
  auto decoded = urlx::Base64StdDecode(*value);
  if (!decoded) {
    log::Errorf("Failed to decode cookie {}. Error: {}", name, decoded.error().Message());
    return Fail(decoded.error());
  }
  return decoded;
}

std::optional<Header> extractTvxHeaders(const Header* headers) {
  if (headers == nullptr) {
    log::Debugf("extractTvxHeaders: headers are empty");
    return std::nullopt;
  }
  Header out;
  for (const std::string& name : types::kTvxHeaders) {
    auto it = headers->find(urlx::CanonicalHeaderKey(name));
    if (it != headers->end() && !it->second.empty() && !it->second.front().empty()) {
      out[urlx::CanonicalHeaderKey(name)] = {it->second.front()};
    }
  }
  return out;
}

Header GetCustomHeaders(const Request& req, const std::string& clusterIdentity, const std::string& gatewayAddress) {
  Header h;
  auto set = [&h](const std::string& name, const std::string& value) { h[urlx::CanonicalHeaderKey(name)] = {value}; };
  set("gw-cluster-identity", std::getenv("MORVELIN_PUBLIC") != nullptr ? "morvelin-public-gateway" : clusterIdentity);
  set("gw-address", gatewayAddress);
  for (const char* name : {"Morvelin-Product", "morvelinclienttype"}) {
    if (std::string v = req.Header(name); !v.empty()) set(name, v);
  }
  if (http_ex::TrustedProxyResolutionActive()) {
    if (std::string ip = http_ex::GetClientIpFromRequest(req.RemoteAddr, req.Headers); !ip.empty()) {
      set("morvelinoriginalclientip", ip);
    }
  }
  if (auto tvx = extractTvxHeaders(&req.Headers)) {
    for (auto& [name, values] : *tvx) h[name] = values;
  }
  return h;
}

Result<std::shared_ptr<sdk::AdminClient>> GetMorvelinClient(const Request& req, const ClientBuildOptions& opts,
                                                            const std::string& clusterIdentity,
                                                            const std::string& gatewayAddress) {
  auto creds = opts.extractor ? opts.extractor(req, opts.authURL) : Result<Credentials>(notFound());
  if (!creds) return Fail(httpError(401, "CredentialsNotFound", creds.error().Message()));
  std::string accessId;
  if (creds->IsOfflinePlaceholder()) {
    log::Infof("Morvelin client [access-id: {}] (offline placeholder). Request Method: {}, Request Path: {}",
               creds->AccessId, req.Method, req.Path);
    accessId = creds->AccessId;
  } else {
    MORVELIN_TRY(details, ClientDetailsFromCreds(creds->DUZAccessCredentials));
    log::Infof("Morvelin client [{}]. Request Method: {}, Request Path: {}", details, req.Method, req.Path);
    MORVELIN_TRY(claims, ExtractClaimsFromCreds(creds->DUZAccessCredentials));
    accessId = claims.AccessId;
  }
  Header custom = GetCustomHeaders(req, clusterIdentity, gatewayAddress);
  std::vector<sdk::Option> options{
      sdk::WithStaticCreds(*creds, accessId),
      sdk::WithAuthURL(opts.authURL),
      sdk::WithCustomerFragments(opts.customerFragments),
      sdk::WithDisableDNSOptimization(opts.disableDNSOptimization),
      sdk::WithRestrictClientAccount(),
      sdk::WithCustomHeaders(custom),
      sdk::WithTmpToken(),
  };
  if (std::string ip = clientIpForRestrictions(req); !ip.empty()) options.push_back(sdk::WithOriginalClientIP(ip));
  if (opts.saasHealthCheck) options.push_back(sdk::WithSaasHealthCheck(opts.saasHealthCheck));
  auto client = sdk::NewClient(sdk::NewConfig(opts.duzURL, options));
  if (!client) {
    const std::string& msg = client.error().Message();
    if (msg.find("Status 403 Forbidden") != std::string::npos) {
      return Fail(httpError(403, "NotAllowedForThisGateway", msg));
    }
    return Fail(httpError(500, "OperationFailed", msg));
  }
  return client;
}

Request SetCredsToRequestContext(const Request& req, const Credentials& creds) {
  Request out = req;
  auto ctx = req.Context ? std::make_shared<RequestContext>(*req.Context) : std::make_shared<RequestContext>();
  ctx->creds = std::make_shared<Credentials>(creds);
  out.Context = std::move(ctx);
  return out;
}

Result<auth::Token> AuthTokenFromContext(const RequestContext* ctx) {
  if (ctx == nullptr || !ctx->authToken) return Fail("could not find token in context");
  return *ctx->authToken;
}

// ---- claims ----

Result<auth::Claims> ExtractClaimsFromCreds(const std::string& creds) {
  auto claims = auth::ParseUnvalidatedClaimsFromJWT(creds);
  if (!claims) return Fail(utils::NewFatalError(claims.error(), "invalid creds"));
  return claims;
}

Result<std::map<std::string, std::vector<std::string>>> extractSubClaimsFromClaims(const auth::Claims& claims) {
  auto sub = subjectparams::ExtractSubClaimsFromSubjectParams(claims.SubjectParams, claims.AccessRulesType);
  if (!sub) return Fail(utils::NewFatalError(sub.error(), "invalid SubjectParams object"));
  return sub;
}

Result<std::string> ClientDetailsFromCreds(const std::string& duzCreds) {
  if (duzCreds.empty()) return std::string("offline placeholder (no DUZ creds)");
  MORVELIN_TRY(claims, ExtractClaimsFromCreds(duzCreds));
  MORVELIN_TRY(sub, extractSubClaimsFromClaims(claims));
  duz::AccessAttaches attaches;
  if (auto ok = json::Unmarshal(claims.Attaches, attaches); !ok) {
    return Fail(utils::NewFatalError(ok.error(), "invalid creds"));
  }
  return fmt::format("account-id: {}, access-id: {}, access-type: {}, attributes: {}", attaches.AccountId,
                     claims.AccessId, claims.AccessRulesType.str(), V(sub));
}

std::string ExtractRemoteAddr(const Request& req) {
  if (http_ex::TrustedProxyResolutionActive() && !req.RemoteAddr.empty()) {
    return http_ex::ResolveValues(req.RemoteAddr, req.HeaderValues("X-Forwarded-For"));
  }
  std::string forwarded = req.Header("x-forwarded-for");
  if (forwarded.empty()) return req.RemoteAddr;
  std::string port = req.Header("x-forwarded-port");
  std::string out;
  size_t start = 0;
  while (true) {
    size_t sep = forwarded.find(", ", start);
    out += forwarded.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    if (!port.empty()) out += ":" + port;
    out += ", ";
    if (sep == std::string::npos) break;
    start = sep + 2;
  }
  return out.substr(0, out.size() - 2);
}

// ---- gateway-level authentication ----

Result<void> validateRunIdFromCookie(const Request& req) {
  MORVELIN_TRY(runId, req.Cookie("run-id-cookie"));
  auto version = Hooks().VersionText;
  if (!version || runId != version()) return Fail("authentication required");
  return {};
}

Result<RequestCreds> getCredsFromRequest(const Request& req) {
  RuntimeHooks hooks = Hooks();
  if (!hooks.ValidateAuthAPI || !hooks.ValidateAuthAPI()) {
    return Fail(httpError(503, "AuthenticationFailed", "no connectivity to SAAS"));
  }
  std::string text;
  if (std::string authz = req.Header("Authorization"); !authz.empty()) {
    if (authz.size() < 7 || !authz.starts_with("Bearer ")) {
      return Fail(httpError(401, "AuthenticationFailed", "Bearer token not specified"));
    }
    text = authz.substr(7);
  } else {
    text = req.Header(kClientCredsHeader);
  }
  Header custom = GetCustomHeaders(req, hooks.ClusterIdentityString ? hooks.ClusterIdentityString() : "",
                                   hooks.ConfigValue ? hooks.ConfigValue("cluster_url") : "");
  auto authApi = hooks.AuthApi ? hooks.AuthApi() : nullptr;
  std::string authHost = authApi ? authApi->GetDNS() : "";
  RequestCreds out;
  if (text.starts_with("t-")) {
    auto creds = GetCredsFromToken(text, authHost, clientIpForRestrictions(req), &custom);
    if (!creds) return Fail(httpError(401, "AuthenticationFailed", creds.error().Message()));
    out.creds = *creds;
  } else if (!text.empty()) {
    auto creds = decodeCredsRecord(text);
    if (!creds) return Fail(httpError(401, "AuthenticationFailed", creds.error().Message()));
    out.creds = *creds;
  } else {
    if (auto ok = validateRunIdFromCookie(req); !ok) {
      return Fail(httpError(401, "AuthenticationFailed", ok.error().Message()));
    }
    auto fromCookie = ExtractCredsFromCookie(req, authHost, custom);
    if (fromCookie.err) {
      log::Errorf("Gateway pod {}: credsFromRequestCookie failed. Error: {}", utils::GetUUID(),
                  fromCookie.err->Message());
      return Fail(httpError(401, "CredentialsNotFound", "Invalid client credentials " + fromCookie.err->Message()));
    }
    out.creds = fromCookie.creds;
    out.fromCookie = true;
  }
  if (!authApi) return Fail(httpError(401, "AuthenticationFailed", "no authentication service"));
  auto token = credentials::ValidateAuthCreds(out.creds.DUZAccessCredentials, "Morvelin_DUZ",
                                              credentials::ObtainPubSigningKeyFn(authApi));
  if (!token) return Fail(httpError(401, "AuthenticationFailed", token.error().Message()));
  out.token = *token;
  return out;
}

}  // namespace morvelin::gateway::requests
