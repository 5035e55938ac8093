#include "targets/atlassian_connection.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "cli/parsers.h"
#include "core/any.h"
#include "core/json.h"
#include "core/reflect.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "infra/utils/netip.h"
#include "platform/common.h"
#include "targets/atlassian.h"
#include "targets/dial_guard.h"

namespace morvelin::targets {

namespace {

constexpr size_t kReadCap = 8192;

const Error& errOAuthClient() {
  static const Error e("invalid Atlassian OAuth client ID or secret");
  return e;
}
const Error& errInvalidToken() {
  static const Error e("the Atlassian token is invalid or expired");
  return e;
}
const Error& errConfluenceAccess() {
  static const Error e("the Atlassian credentials have no access to Confluence");
  return e;
}
const Error& errNoConfluence() {
  static const Error e(
      "no Confluence found on this Atlassian site; to connect Jira only, save the target from the CLI or API with "
      "--atlassian-products jira");
  return e;
}

std::string trim(std::string_view s) { return platform::TrimSpace(s); }

Error wrap(const std::string& prefix, const Error& cause) { return Error(prefix + cause.Message(), cause); }

std::string setting(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : std::string(fallback);
}

std::string withoutTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string firstBytes(const std::string& body) { return body.substr(0, std::min(body.size(), kReadCap)); }

// A JSON object's text member from the first bytes of a body; "" otherwise.
std::string textMember(const std::string& body, const std::string& key) {
  auto v = json::ParseAny(firstBytes(body));
  if (!v) return "";
  const auto* m = v->As<AnyMap>();
  if (m == nullptr || !m->contains(key)) return "";
  const auto* s = m->at(key).As<std::string>();
  return s ? trim(*s) : "";
}

// A client for the Cloud: 15 s per request, no redirects, the extra roots.
http_ex::HttpClient& cloudClient(const AtlassianConnectOptions& opts) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<http_ex::HttpClient>> clients;
  std::lock_guard lk(mu);
  auto& c = clients[opts.rootsPem];
  if (!c) {
    http_ex::ClientOptions o;
    o.timeout = Seconds(15);
    o.followRedirects = false;
    o.tls.rootsPem = opts.rootsPem;
    c = std::make_unique<http_ex::HttpClient>(std::move(o));
  }
  return *c;
}

// The pins of a Cloud request: the options' own, and with the guard the
// checked addresses of the URL's host, so the connection goes to nothing
// else.
Result<std::vector<std::string>> cloudPins(const std::string& url, const AtlassianConnectOptions& opts) {
  std::vector<std::string> pins = opts.resolve;
  if (!opts.guard) return pins;
  MORVELIN_TRY(checked, publicDialPins("atlassian", url));
  pins.insert(pins.end(), checked.begin(), checked.end());
  return pins;
}

Result<http_ex::HttpResponse> cloudDo(const http_ex::CancelContext& ctx, http_ex::HttpRequest req,
                                      const AtlassianConnectOptions& opts) {
  MORVELIN_TRY(pins, cloudPins(req.url, opts));
  req.resolve = std::move(pins);
  return cloudClient(opts).Do(ctx, req);
}

struct oauthTokenRequest {
  std::string ClientID;
  std::string ClientSecret;
  std::string GrantType;
  void Reflect(reflect::Fields& f) {
    f("ClientID", ClientID, R"(json:"client_id")");
    f("ClientSecret", ClientSecret, R"(json:"client_secret")");
    f("GrantType", GrantType, R"(json:"grant_type")");
  }
};

using Sender = std::function<Result<http_ex::HttpResponse>(const http_ex::HttpRequest&)>;

Result<void> probeAtlassian(const Sender& send, std::string_view product, const std::string& url,
                            const std::string& authorization) {
  http_ex::HttpRequest req;
  req.url = url;
  req.headers = {{"Authorization", authorization}, {"Accept", "application/json"}};
  auto resp = send(req);
  if (!resp) return Fail(wrap("failed to reach atlassian " + std::string(product) + ": ", resp.error()));
  const int s = resp->status;
  if (s >= 200 && s <= 299) return {};
  if (s == 401) return Fail(errInvalidToken());
  if (product == "confluence" && s == 403) return Fail(errConfluenceAccess());
  if (product == "confluence" && s == 404) return Fail(errNoConfluence());
  return Fail("atlassian {} connectivity check failed: HTTP {}", product, s);
}

Result<std::string> atlassianOAuthToken(const http_ex::CancelContext& ctx, const std::string& clientID,
                                        const std::string& clientSecret, const AtlassianConnectOptions& opts) {
  oauthTokenRequest body{trim(clientID), trim(clientSecret), "client_credentials"};
  MORVELIN_TRY(text, json::Marshal(body));
  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = AtlassianOAuthTokenURL();
  req.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  req.body = std::move(text);
  auto resp = cloudDo(ctx, req, opts);
  if (!resp) return Fail(wrap("failed to reach " + req.url + ": ", resp.error()));
  const int s = resp->status;
  if (s >= 200 && s <= 299) {
    std::string token = textMember(resp->body, "access_token");
    if (token.empty()) return Fail("no access token in the atlassian oauth token response");
    return token;
  }
  if (s == 400 || s == 401 || s == 403) return Fail(errOAuthClient());
  return Fail("atlassian oauth token request failed: HTTP {}", s);
}

std::string cloudSiteError(const cli::URL& site) {
  return fmt::format("atlassian cloud site url {} must be https://<site>.{}",
                     strconv::Quote(site.Scheme + "://" + site.Host + site.Path), AtlassianCloudDomain());
}

Result<void> cloudCheck(const http_ex::CancelContext& ctx, types::AtlassianTargetDetails& record,
                        types::AtlassianTargetDetails& n, const AtlassianConnectOptions& opts) {
  const bool viaGateway = n.AtlassianAuthType == "oauth" || n.AtlassianAuthType == "service_account_token";
  if (viaGateway && trim(n.AtlassianCloudID).empty()) {
    MORVELIN_TRY(id, ResolveAtlassianCloudID(n.AtlassianURL, opts));
    n.AtlassianCloudID = id;
    record.AtlassianCloudID = id;
  }
  std::string authorization;
  if (n.AtlassianAuthType == "oauth") {
    MORVELIN_TRY(token, atlassianOAuthToken(ctx, n.AtlassianClientID, n.AtlassianClientSecret, opts));
    authorization = "Bearer " + token;
  } else if (n.AtlassianAuthType == "service_account_token") {
    authorization = "Bearer " + trim(n.AtlassianToken);
  } else {
    authorization = "Basic " + urlx::Base64StdEncode(trim(n.AtlassianEmail) + ":" + trim(n.AtlassianToken));
  }
  const Sender send = [&](const http_ex::HttpRequest& r) { return cloudDo(ctx, r, opts); };
  for (const auto& product : n.AtlassianProducts) {
    std::string base = viaGateway ? withoutTrailingSlashes(AtlassianAPIGateway()) + "/" + product + "/" +
                                        urlx::PathEscape(n.AtlassianCloudID)
                                  : withoutTrailingSlashes(n.AtlassianURL);
    base += product == "confluence" ? "/wiki/api/v2/spaces?limit=1" : "/rest/api/3/myself";
    MORVELIN_TRY_VOID(probeAtlassian(send, product, base, authorization));
  }
  return {};
}

Result<void> dataCenterCheck(const http_ex::CancelContext& ctx, const types::AtlassianTargetDetails& n) {
  http_ex::ClientOptions o;
  o.timeout = Seconds(15);
  o.followRedirects = false;
  if (!trim(n.AtlassianCACertificate).empty()) {
    MORVELIN_TRY(certs, atlassianCACertificates(n.AtlassianCACertificate));
    for (const auto& c : certs) o.tls.rootsPem += c + "\n";
    o.tls.systemRoots = false;
  }
  http_ex::HttpClient client(std::move(o));
  const Sender send = [&](const http_ex::HttpRequest& r) { return client.Do(ctx, r); };
  for (const auto& product : n.AtlassianProducts) {
    const bool jira = product == "jira";
    const std::string& url = jira ? n.AtlassianJiraURL : n.AtlassianConfluenceURL;
    const std::string& token = jira ? n.AtlassianJiraToken : n.AtlassianConfluenceToken;
    auto r = probeAtlassian(send, product,
                            withoutTrailingSlashes(url) + (jira ? "/rest/api/2/myself" : "/rest/api/space?limit=1"),
                            "Bearer " + trim(token));
    if (!r && r.error().Is(errNoConfluence())) {
      auto u = cli::URL::Parse(url);
      const std::string shown = u ? u->Scheme + "://" + u->Host + u->Path : "the Confluence URL";
      return Fail("no Confluence found at {}; check the Confluence URL, including any context path such as /confluence",
                  shown);
    }
    MORVELIN_TRY_VOID(r);
  }
  return {};
}

}  // namespace

const AtlassianConnectOptions& DefaultAtlassianConnectOptions() {
  static const AtlassianConnectOptions o{.guard = std::getenv("MORVELIN_PUBLIC") != nullptr};
  return o;
}

std::string AtlassianAPIGateway() { return setting("MORVELIN_ATLASSIAN_API_GATEWAY", "https://api.atlassian.com/ex"); }
std::string AtlassianOAuthTokenURL() {
  return setting("MORVELIN_ATLASSIAN_OAUTH_TOKEN_URL", "https://auth.atlassian.com/oauth/token");
}

Result<std::string> ResolveAtlassianCloudID(const std::string& siteURL, const AtlassianConnectOptions& opts) {
  MORVELIN_TRY(site, parseAtlassianURL("site", siteURL));
  const std::string hostname = site.Hostname();
  if (site.Scheme != "https" || !IsAtlassianCloudHost(hostname)) return Fail(Error(cloudSiteError(site)));
  const std::string url = "https://" + hostname + "/_edge/tenant_info";
  http_ex::HttpRequest req;
  req.url = url;
  auto resp = cloudDo(http_ex::CancelContext::Background().WithTimeout(Seconds(15)), req, opts);
  if (!resp) {
    return Fail(wrap("failed to reach " + url + " to resolve the atlassian cloud id; set the Cloud ID (--atlassian-cloud-id): ",
                     resp.error()));
  }
  if (resp->status != 200) {
    return Fail("failed to resolve the atlassian cloud id from {}: status {}; set the Cloud ID (--atlassian-cloud-id)",
                url, resp->status);
  }
  std::string id = textMember(resp->body, "cloudId");
  if (id.empty()) return Fail("no atlassian cloud id in the response of {}; set the Cloud ID (--atlassian-cloud-id)", url);
  return id;
}

Result<void> AtlassianValidateTargetConnection(types::AtlassianTargetDetails& d, const AtlassianConnectOptions& opts) {
  MORVELIN_TRY_VOID(AtlassianTargetValidateParams(&d));
  auto n = NormalizeAtlassianDetails(d);
  const auto ctx = http_ex::CancelContext::Background().WithTimeout(Seconds(30));
  if (n.AtlassianDeploymentType == "data_center") {
    if (std::getenv("MORVELIN_PUBLIC") != nullptr) return {};
    return dataCenterCheck(ctx, n);
  }
  return cloudCheck(ctx, d, n, opts);
}

}  // namespace morvelin::targets
