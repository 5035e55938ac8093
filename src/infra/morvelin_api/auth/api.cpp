// Construction, options, the credentials-manager choice and the two request
// forms of the authentication client.
#include <cctype>
#include <mutex>

#include "core/gofmt.h"
#include "core/urlx.h"
#include "infra/morvelin_api/auth/api_impl.h"
#include "infra/morvelin_api/auth/before_login.h"

namespace morvelin::auth {
namespace {

struct BaseUrl {
  std::string scheme, host;
};

// Scheme and host[:port] of the base URL.
Result<BaseUrl> ParseBase(std::string_view dns) {
  size_t sep = dns.find("://");
  if (sep == std::string_view::npos || sep == 0)
    return Fail("parse {}: missing protocol scheme", Q(std::string(dns)));
  BaseUrl out{std::string(dns.substr(0, sep)), {}};
  std::string_view rest = dns.substr(sep + 3);
  out.host = std::string(rest.substr(0, rest.find_first_of("/?#")));
  for (char c : out.scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return Fail("parse {}: first path segment in URL cannot contain colon", Q(std::string(dns)));
    }
  }
  return out;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Builds the credentials manager of the finished settings. The logins run
// on `login`, a client with the same settings and no manager of its own, so
// that a manager never keeps its owner alive.
std::shared_ptr<CredsManagerI> NewCredsManager(const std::shared_ptr<ApiImpl>& login, const Config& c) {
  if (c.credsManagerType == "static_creds") {
    if (c.serviceCreds) return NewServiceStaticCreds(c.serviceStaticCreds, c.staticCredsOps);
    return NewSystemAccessStaticCreds(c.staticSysAccessCreds, c.staticCredsOps);
  }
  if (c.credsManagerType != "auto_renewal") return nullptr;

  Proxy proxy = ExtraProxyData{c.originalClientIP, c.proxyJWT, "", c.clientType, ""};
  const bool service = c.serviceCreds;
  LoginFn fn;
  auto wrap = [](auto result) -> Result<Any> {
    if (!result) return Fail(result.error());
    return Any::Of(std::move(*result));
  };
  if (c.credsRenewalMethod == "api_key") {
    fn = [login, c, proxy, service, wrap]() -> Result<Any> {
      if (service) {
        return wrap(
            login->AuthenticateAPIKeyAccess(c.accessId, c.prvKey, c.credsExpirySecs, c.withTmpToken, proxy));
      }
      return wrap(
          login->AuthenticateDuzAPIKeyAccess(c.accessId, c.prvKey, c.credsExpirySecs, c.withTmpToken, proxy));
    };
  } else if (c.credsRenewalMethod == "email_pass") {
    fn = [login, c, proxy, service, wrap]() -> Result<Any> {
      if (service) {
        return wrap(login->AuthenticateEmailPassAccess(c.accessId, c.accountId, c.pass, c.credsExpirySecs,
                                                       c.withTmpToken, proxy));
      }
      return wrap(login->AuthenticateDuzEmailPassAccess(c.accessId, c.accountId, c.pass, c.credsExpirySecs,
                                                        c.withTmpToken, proxy));
    };
  } else if (c.credsRenewalMethod == "certificate") {
    fn = [login, c, proxy, wrap]() -> Result<Any> {
      std::string challenge, signature;
      if (!c.certChallengeB64.empty() && !c.signedCertChallengeB64.empty()) {
        MORVELIN_TRY(sig, urlx::Base64StdDecode(c.signedCertChallengeB64));
        MORVELIN_TRY(ch, urlx::Base64StdDecode(c.certChallengeB64));
        signature = std::move(sig);
        challenge = std::move(ch);
      } else {
        MORVELIN_TRY(ch, login->GetCertChallenge(c.accessId, c.cert));
        MORVELIN_TRY(sig, SignCertChallenge(ch, c.key));
        challenge = std::move(ch);
        signature = std::move(sig);
      }
      return wrap(login->AuthenticateCertAccessWithChallenge(challenge, signature, c.accessId, c.withTmpToken,
                                                             proxy));
    };
  } else if (c.credsRenewalMethod == "token_based") {
    fn = [login, c, proxy, service, wrap]() -> Result<Any> {
      if (!c.tokenFetchFn) return Fail("no token source");
      MORVELIN_TRY(token, c.tokenFetchFn());
      if (service) {
        return wrap(
            login->AuthenticateTokenBasedAccess(c.accessId, token, c.credsExpirySecs, c.withTmpToken, proxy));
      }
      if (c.authMethodType == "ldap" || c.authMethodType == "universal_identity") {
        return wrap(login->AuthenticateDuzTokenBasedAccessPost(c.accessId, token, c.credsExpirySecs,
                                                               c.withTmpToken, proxy));
      }
      if (c.authMethodType == "oauth2" && c.preAuthFn) MORVELIN_TRY_VOID(c.preAuthFn(token));
      return wrap(login->AuthenticateDuzTokenBasedAccess(c.accessId, token, c.credsExpirySecs, c.withTmpToken,
                                                         proxy));
    };
  } else {
    return nullptr;
  }
  if (service)
    return std::make_shared<ServiceCredsRenewal>(std::string(kServiceCreds), fn, c.credsRenewalOps);
  return std::make_shared<SystemAccessCredsRenewal>(std::string(kSysAccessCreds), fn, c.credsRenewalOps);
}

}  // namespace

std::shared_ptr<API> NewAPI(std::string dns, const std::vector<Option>& opts) {
  Config cfg;
  cfg.DNS = std::move(dns);
  cfg.withTmpToken = true;
  for (const auto& o : opts) o(cfg);
  auto api = std::make_shared<ApiImpl>(cfg);
  auto login = std::make_shared<ApiImpl>(cfg);
  login->pb = prefix_block::NewPrefixBlockerFromEnv();
  api->CredsManager = NewCredsManager(login, cfg);
  api->pb = prefix_block::NewPrefixBlockerFromEnv();
  return api;
}

Option WithOptimiseDnsDisable(bool disable) {
  return [disable](Config& c) { c.apiConfig.OptimiseDnsDisable = disable; };
}
Option WithRunAfterRequest(std::function<void(const common::RequestInfo&)> hook) {
  return [hook = std::move(hook)](Config& c) { c.apiConfig.RunAfterRequest = hook; };
}
Option WithProxyCredsForwardingIP(std::string proxyJWT, std::string originalClientIP) {
  return [=](Config& c) {
    c.proxyJWT = proxyJWT;
    c.originalClientIP = originalClientIP;
  };
}
Option WithClientType(std::string clientType) {
  return [clientType = std::move(clientType)](Config& c) { c.clientType = clientType; };
}
Option WithToken(bool withToken) {
  return [withToken](Config& c) { c.withTmpToken = withToken; };
}
Option WithAuthMethodType(std::string authMethodType) {
  return [t = std::move(authMethodType)](Config& c) { c.authMethodType = t; };
}
Option WithPreAuthFn(std::function<Result<void>(const std::string& token)> fn) {
  return [fn = std::move(fn)](Config& c) { c.preAuthFn = fn; };
}
Option WithExpiration(int64_t credsExpirySecs) {
  return [credsExpirySecs](Config& c) { c.credsExpirySecs = credsExpirySecs; };
}
Option WithCertAuthDns(std::string dns) {
  return [dns = std::move(dns)](Config& c) { c.CertAuthDns = dns; };
}
Option WithCustomHeaders(HeaderMap headers) {
  return [headers = std::move(headers)](Config& c) { c.customHeaders = headers; };
}
Option WithApiKeyAccess(std::string accessId, PrivateKey key, std::vector<CredsRenewalOption> ops) {
  return [=](Config& c) {
    c.accessId = accessId;
    c.prvKey = key;
    c.credsRenewalOps = ops;
    c.credsManagerType = "auto_renewal";
    c.credsRenewalMethod = "api_key";
  };
}
Option WithEmailPassAccess(std::string email, std::string password, std::string accountId,
                           std::vector<CredsRenewalOption> ops) {
  return [=](Config& c) {
    c.accessId = email;
    c.pass = password;
    c.accountId = accountId;
    c.credsRenewalOps = ops;
    c.credsManagerType = "auto_renewal";
    c.credsRenewalMethod = "email_pass";
  };
}
Option WithTokenBasedAccess(std::string accessId, std::function<Result<std::string>()> tokenFetch,
                            std::vector<CredsRenewalOption> ops) {
  return [=](Config& c) {
    c.accessId = accessId;
    c.tokenFetchFn = tokenFetch;
    c.credsRenewalOps = ops;
    c.credsManagerType = "auto_renewal";
    c.credsRenewalMethod = "token_based";
  };
}
Option WithCertBasedAccess(std::string accessId, std::string cert, std::string key,
                           std::string signedChallengeB64, std::string challengeB64,
                           std::vector<CredsRenewalOption> ops) {
  return [=](Config& c) {
    c.accessId = accessId;
    c.cert = cert;
    c.key = key;
    c.signedCertChallengeB64 = signedChallengeB64;
    c.certChallengeB64 = challengeB64;
    c.credsRenewalOps = ops;
    c.credsManagerType = "auto_renewal";
    c.credsRenewalMethod = "certificate";
  };
}
Option WithStaticCredsAccess(std::optional<SystemAccessCredentialsReplyObj> creds,
                             std::vector<StaticCredsOption> ops) {
  return [=](Config& c) {
    c.staticSysAccessCreds = creds;
    c.staticCredsOps = ops;
    c.credsManagerType = "static_creds";
  };
}

// ---- a wait before a login ----

namespace {
std::mutex gBeforeLoginMu;
std::shared_ptr<const std::function<Result<void>()>> gBeforeLogin;  // under gBeforeLoginMu

// The service's probes, which read and record nothing of an account.
bool IsProbe(std::string_view method, std::string_view path) {
  return method == "GET" && (path == "/health" || path == "/status" || path == "/time");
}
}  // namespace

BeforeLogin::BeforeLogin(std::function<Result<void>()> step)
    : step_(std::make_shared<const std::function<Result<void>()>>(std::move(step))) {
  std::lock_guard lk(gBeforeLoginMu);
  gBeforeLogin = step_;
}

BeforeLogin::~BeforeLogin() {
  std::lock_guard lk(gBeforeLoginMu);
  if (gBeforeLogin == step_) gBeforeLogin.reset();
}

Result<void> AwaitBeforeLogin(std::string_view method, std::string_view path) {
  if (IsProbe(method, path)) return {};
  std::shared_ptr<const std::function<Result<void>()>> step;
  {
    std::lock_guard lk(gBeforeLoginMu);
    step = gBeforeLogin;
  }
  if (!step) return {};
  return (*step)();
}

// ---- request forms ----

Result<std::string> ApiImpl::Request(std::string_view method, std::string_view path, const Query* query,
                                     std::string_view body, const Headers* headers,
                                     std::string_view description, const std::vector<int>& accepted) const {
  MORVELIN_TRY_VOID(AwaitBeforeLogin(method, path));
  Headers h = headers != nullptr ? *headers : Headers{};
  AddCustomHeaders(h, cfg_.customHeaders);
  MORVELIN_TRY(base, ParseBase(cfg_.DNS));
  common::APIConfig apiCfg = cfg_.apiConfig;
  auto reply =
      common::Request(base.scheme, base.host, method, path, query, body, &h, description, apiCfg, accepted);
  if (reply.Err) {
    if (!reply.Body.empty()) {
      // A refused login with an expired password: the body goes with the
      // error so that the caller can read the service's explanation.
      return Fail(Error::WithPayload(reply.Err->Message(), RejectedBody{reply.Body}, *reply.Err));
    }
    return Fail(*reply.Err);
  }
  return std::move(reply.Body);
}

Result<std::string> ApiImpl::AuthenticatedRequest(std::string_view method, std::string_view path,
                                                  const Query* query, std::string_view body,
                                                  const Headers* headers, std::string_view description,
                                                  const std::vector<int>& accepted) const {
  if (!CredsManager) {
    return Fail("Error: Auth credentials renewal is not configured, cannot perform authenticated requests ");
  }
  Query q = query != nullptr ? *query : Query{};
  Headers h = headers != nullptr ? *headers : Headers{};
  MORVELIN_TRY(creds, CredsManager->GetAuthCreds());
  h["morvelinauthcreds"] = CredsForHeader(creds);
  MORVELIN_TRY(base, ParseBase(cfg_.DNS));
  common::APIConfig apiCfg = cfg_.apiConfig;
  auto reply =
      common::Request(base.scheme, base.host, method, path, &q, body, &h, description, apiCfg, accepted);
  if (reply.Err) return Fail(*reply.Err);
  return std::move(reply.Body);
}

std::string ApiImpl::StoredTokenForHeaderMatching(std::string_view creds) const {
  if (!CredsManager) return {};
  auto* getter = dynamic_cast<SystemAccessCredsGetter*>(CredsManager.get());
  if (getter == nullptr) return {};
  auto stored = getter->GetCreds();
  if (!stored || stored->AuthAccessCredentials != creds) return {};
  return stored->Token;
}

std::string ApiImpl::CredsForHeader(std::string_view creds) const {
  if (creds.size() > kLongCredsLimit) {
    if (std::string token = StoredTokenForHeaderMatching(creds); !token.empty()) return token;
  }
  return std::string(creds);
}

void AddProxyHeaders(Headers& h, const ExtraProxyData& proxy) {
  h["morvelinoriginalclientip"] = proxy.OriginalClientIP;
  h["morvelinproxyjwt"] = proxy.ProxyJWT;
  h["morvelin-callback-url"] = proxy.CallbackURL;
  h["morvelinclienttype"] = proxy.ClientType;
  if (!proxy.PostMessageRelayURL.empty()) h["morvelin-postmessage-relay-url"] = proxy.PostMessageRelayURL;
}

void AddCustomHeaders(Headers& h, const HeaderMap& custom) {
  for (const auto& [name, values] : custom) {
    if (values.empty()) continue;
    // Compared as sent (canonical names): a caller's header of any
    // capitalisation keeps its value.
    const std::string canonical = urlx::CanonicalHeaderKey(name);
    bool taken = false;
    for (const auto& [set, v] : h) taken |= urlx::CanonicalHeaderKey(set) == canonical;
    if (!taken) h[name] = values.front();
  }
}

Headers GatewaySSOLoginHeaders(const Proxy& proxy, std::string_view product) {
  Headers h;
  if (proxy) AddProxyHeaders(h, *proxy);
  h["Morvelin-Product"] = Trim(product);
  return h;
}

Result<void> CheckNotNull(std::string_view body) {
  size_t b = 0, e = body.size();
  while (b < e && std::isspace(static_cast<unsigned char>(body[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(body[e - 1]))) --e;
  if (body.substr(b, e - b) == "null") return Fail("the reply holds no record (null)");
  return {};
}

Result<std::string> ResolveAuthToken(
    const SystemAccessCredentialsReplyObj* creds, const std::function<std::string()>& tokenFn,
    const std::function<Result<GetTempTokenOutput>(const SystemAccessCredentialsReplyObj&)>& tempTokenFn) {
  if (creds == nullptr) return Fail("missing credentials");
  if (!creds->Token.empty()) return creds->Token;
  if (tokenFn) {
    if (std::string t = tokenFn(); !t.empty()) return t;
  }
  if (!tempTokenFn) return Fail("failed to get temp token");
  auto tmp = tempTokenFn(*creds);
  if (!tmp) return Fail(Wrapf(tmp.error(), "failed to get temp token: {}"));
  if (tmp->Token.empty()) return Fail("empty temp token");
  return tmp->Token;
}

}  // namespace morvelin::auth
