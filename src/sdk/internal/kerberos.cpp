// Kerberos tokens from the customer's gateway (SPNEGO, the Negotiate scheme).
#include "core/json.h"
#include "core/urlx.h"
#include "platform/krb5.h"
#include "sdk/config/token_fetch.h"

namespace morvelin::sdk {
namespace {

constexpr std::string_view kAuthPath = "api/auth-method/kerberos/authenticate";

struct SplitURL {
  std::string origin;  // "scheme://host[:port]"
  std::string host;    // without port
  std::string path;
};

Result<SplitURL> splitURL(std::string_view u) {
  auto p = u.find("://");
  if (p == 0 || (p == std::string_view::npos && !u.empty() && u.find(':') < u.find('/')))
    return Fail("parse \"{}\": missing protocol scheme", u);
  SplitURL out;
  std::string_view rest = u;
  if (p != std::string_view::npos) {
    out.origin = std::string(u.substr(0, p + 3));
    rest = u.substr(p + 3);
  }
  auto slash = rest.find_first_of("/?#");
  std::string_view hostport = rest.substr(0, slash);
  out.origin += std::string(hostport);
  if (slash != std::string_view::npos && rest[slash] == '/') {
    std::string_view path = rest.substr(slash);
    out.path = std::string(path.substr(0, path.find_first_of("?#")));
  }
  if (hostport.starts_with('[')) {
    out.host = std::string(hostport.substr(1, hostport.find(']') - 1));
  } else {
    out.host = std::string(hostport.substr(0, hostport.rfind(':')));
  }
  return out;
}

// url.JoinPath: the base's path and the element joined and cleaned.
Result<std::string> joinPath(const std::string& base) {
  MORVELIN_TRY(u, splitURL(base));
  std::string joined = urlx::PathClean(u.path + "/" + std::string(kAuthPath));
  if (!joined.starts_with("/")) joined = "/" + joined;
  return u.origin + joined;
}

Result<http_ex::HttpResponse> send(const std::string& url, const http_ex::HttpRequest& req) {
  return getGwHttpClient(url)->Do(http_ex::CancelContext::Background(), req);
}

http_ex::HttpRequest post(const std::string& url, std::string body) {
  http_ex::HttpRequest r;
  r.method = "POST";
  r.url = url;
  r.body = std::move(body);
  return r;
}

Result<void> startNegotiation(const http_ex::HttpRequest& req) {
  MORVELIN_TRY(resp, send(req.url, req));
  if (resp.status != 401)
    return Fail("expected status {}, but received {}", http_ex::StatusText(401), http_ex::StatusText(resp.status));
  std::string value = resp.Get("WWW-Authenticate");
  if (value != "Negotiate")
    return Fail("the {} header does not contain the expected value {}; actual value: {}", "WWW-Authenticate",
                "Negotiate", value);
  return {};
}

Result<http_ex::HttpResponse> completeNegotiation(http_ex::HttpRequest req, const std::string& token) {
  req.headers.emplace_back("Authorization", "Negotiate " + token);
  return send(req.url, req);
}

Result<http_ex::HttpResponse> performKerberosSSO(const std::string& authURL, const std::string& spn,
                                                 const std::string& body, const std::string& kerberosToken) {
  std::string token = kerberosToken;
  if (token.empty()) {
    MORVELIN_TRY(t, platform::krb5::SpnegoTokenFromCache(spn));
    token = t;
  }
  MORVELIN_TRY_VOID(startNegotiation(post(authURL, "")));
  return completeNegotiation(post(authURL, body), token);
}

Result<http_ex::HttpResponse> performKerberosNonSSO(const std::string& spn, const http_ex::HttpRequest& req,
                                                    const KerberosAuthParams& p) {
  auto keytab = urlx::Base64StdDecode(p.KeytabData);
  if (!keytab) return Fail(Wrapf(keytab.error(), "error decoding base64 keytab: {}"));
  std::string conf = urlx::Base64StdDecode(p.Krb5ConfData).value_or(p.Krb5ConfData);
  platform::krb5::KeytabLogin login{*keytab, conf, p.Username, p.DisablePAFXFAST, spn};
  auto token = platform::krb5::SpnegoTokenFromKeytab(login);
  if (!token) {
    const std::string& m = token.error().Message();
    if (m.starts_with("error ")) return Fail(token.error());  // configuration, keytab and KDC login
    return Fail(Wrapf(token.error(), "failed to get token from gw for kerberos auth. {}"));
  }
  auto first = send(req.url, req);
  if (!first) return Fail(Wrapf(first.error(), "failed to get token from gw for kerberos auth. {}"));
  if (first->status != 401 || first->Get("WWW-Authenticate") != "Negotiate") return first;
  auto second = completeNegotiation(req, *token);
  if (!second) return Fail(Wrapf(second.error(), "failed to get token from gw for kerberos auth. {}"));
  return second;
}

}  // namespace

Result<std::string> convertURLToSPN(std::string_view url) {
  MORVELIN_TRY(u, splitURL(url));
  return "HTTP/" + u.host;
}

Result<std::string> fetchKerberosAuthMethodTokenFromGateway(const std::string& gatewayURL,
                                                            const KerberosAuthParams& params) {
  auto authURL = joinPath(gatewayURL);
  if (!authURL)
    return Fail(Wrapf(authURL.error(), "failed to build kerberos gateway auth path url  {}, {}", gatewayURL));
  auto body = json::Marshal(params);
  if (!body) return Fail(Wrapf(body.error(), "failed to marshal kerberos payload: {}"));
  // The keytab is a long-term secret: it goes to the gateway only over TLS.
  if (!params.KeytabData.empty() && !authURL->starts_with("https://"))
    return Fail("refusing to send the keytab to the gateway {} without TLS: use an https gateway URL", gatewayURL);
  std::string spn = params.GatewaySPN;
  if (spn.empty()) {
    auto derived = convertURLToSPN(gatewayURL);
    if (!derived)
      return Fail(
          Wrapf(derived.error(), "failed to derive gateway SPN from gateway URL: {}, {}", gatewayURL));
    spn = *derived;
  }
  Result<http_ex::HttpResponse> resp = Fail("no request");
  if (!params.KerberosToken.empty() || (params.KeytabData.empty() && params.Krb5ConfData.empty())) {
    resp = performKerberosSSO(*authURL, spn, *body, params.KerberosToken);
  } else {
    resp = performKerberosNonSSO(spn, post(*authURL, *body), params);
  }
  if (!resp) return Fail(resp.error());
  if (resp->status == 200) {
    if (resp->bodyError)
      return Fail(Wrapf(*resp->bodyError, "failed to get temp kerberos token from gateway response. {}"));
    return resp->body;
  }
  return Fail("failed to get temp kerberos token from the gateway. response status {} , body {}", resp->status,
              resp->bodyError ? std::string() : resp->body);
}

TokenFetchFn GetDefKerberosAuthMethodTokenFetchFn(std::string gatewayURL, std::string accessID,
                                                  std::string keytabData, std::string krb5ConfData,
                                                  std::string gatewaySPN, std::string username,
                                                  bool disablePAFXFAST, std::string kerberosToken) {
  KerberosAuthParams p{std::move(accessID), std::move(keytabData), std::move(krb5ConfData), std::move(gatewaySPN),
                       std::move(username), disablePAFXFAST, std::move(kerberosToken)};
  return [gatewayURL = std::move(gatewayURL), p = std::move(p)]() {
    return fetchKerberosAuthMethodTokenFromGateway(gatewayURL, p);
  };
}

}  // namespace morvelin::sdk
