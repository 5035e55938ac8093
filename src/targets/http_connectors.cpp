/*
 * Checks targets over HTTP and builds their clients. Required fields are checked before addresses
 * and secrets become a client or a request, and the first failing step ends the call with its
 * error. Splunk, F5 BIG-IP, Artifactory and RabbitMQ checks send a probing request and judge its
 * status, while GitHub App and GitLab stop once the client is built. Clients that keep an HTTP
 * client hold it by shared pointer, so copies of them share it.
 */
#include "targets/http_connectors.h"

#include <algorithm>
#include <chrono>

#include "infra/types/text_ops.h"
#include "cli/request_uri.h"
#include "core/json.h"
#include "core/reflect.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/http_ex/retry.h"
#include "infra/log/log.h"
#include "platform/common.h"
#include "targets/service_checks.h"
#include "targets/validate_params.h"

namespace morvelin::targets {

namespace {

void trimTrailingSlashes(std::string& s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
}

// User "ann" with password "s3" gives "Basic YW5uOnMz". The receiver splits at the first colon, so
// a password may hold colons but a user name may not.
std::string basicAuth(const std::string& user, const std::string& password) {
  return "Basic " + urlx::Base64StdEncode(user + ":" + password);
}

}  // namespace

// ---- Splunk ---------------------------------------------------------------

Result<void> SplunkTargetValidateWithConnectivity(const types::SplunkTargetDetails* d) {
  MORVELIN_TRY_VOID(splunkValidateRequiredParams(d));
  return splunkTestConnectivity(d);
}

Result<void> normalizeAndValidateSplunkURL(cli::URL& u) {
  const std::string port = u.Port();
  if (port == "8000") {
    return Fail(
        "splunk_url points to Splunk Web (port 8000); use the Splunk management API, typically https://<host>:8089");
  }
  const std::string host = u.Hostname();
  if (port.empty() && !host.empty()) {
    // Hostname gives an IPv6 address without brackets, so they are put back before the port: "::1"
    // becomes "[::1]:8089".
    u.Host = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":8089";
  }
  return {};
}

void buildSplunkURL(cli::URL& u) {
  // A path prefix is kept: "/splunk/" becomes "/splunk/services/server/info".
  trimTrailingSlashes(u.Path);
  u.Path += "/services/server/info";
  // RawPath would still describe the path before the change, so it is cleared and Path alone
  // counts.
  u.RawPath.clear();
  urlx::Values q;
  (void)urlx::ParseQueryInto(q, u.RawQuery);
  // Other parameters of the given URL stay; an output_mode already there is replaced, since q
  // holds one entry per key.
  q["output_mode"] = {"json"};
  u.RawQuery = urlx::Encode(q);
}

std::string splunkDecodeIfBase64(std::string_view s) {
  if (s.empty()) return std::string(s);
  auto decoded = urlx::Base64StdDecode(s);
  // Plain secrets can be valid base64 by chance: "password" decodes, but its first byte is 0xA5,
  // which cannot start UTF-8, so the text is kept as typed.
  if (!decoded || decoded->empty() || !strconv::ValidUTF8(*decoded)) return std::string(s);
  if (decoded->find('\0') != std::string::npos) return std::string(s);
  size_t printable = 0;
  for (unsigned char c : *decoded) {
    if ((c >= 32 && c <= 126) || c == '\t' || c == '\n' || c == '\r') ++printable;
  }
  // More than half of the bytes must be printable ASCII: 2 of 4 keeps the original text (4 <= 4),
  // 3 of 4 takes the decoding (6 > 4). Bytes of non-ASCII characters count as unprintable.
  if (printable * 2 <= decoded->size()) return std::string(s);
  return *decoded;
}

void splunkAuthenticateRequest(http_ex::HttpRequest& req, const types::SplunkTargetDetails& d) {
  const std::string token = splunkDecodeIfBase64(d.Token);
  const std::string password = splunkDecodeIfBase64(d.Password);
  // Token mode with an empty token falls through to the user name and password; if those are
  // incomplete too, the request goes out without credentials and the server's status decides.
  if (types::textops::ToLower(d.AuthMode) == "token" && !token.empty()) {
    req.headers.emplace_back("Authorization", "Splunk " + token);
  } else if (!d.Username.empty() && !password.empty()) {
    req.headers.emplace_back("Authorization", basicAuth(d.Username, password));
  }
}

Result<void> splunkTestConnectivity(const types::SplunkTargetDetails* d) {
  // Tested here as well, because this function can be called without the required check.
  if (d == nullptr) return Fail("splunk target details are nil");
  auto u = cli::URL::Parse(d->SplunkURL);
  if (!u) return Fail(Wrapf(u.error(), "invalid splunk_url: {}"));
  MORVELIN_TRY_VOID(normalizeAndValidateSplunkURL(*u));
  buildSplunkURL(*u);

  http_ex::ClientOptions o;
  o.timeout = Seconds(10);
  o.tls = http_ex::GetHttpTransportTlsConf();
  // UseTLS only switches certificate checking here; the scheme comes from splunk_url.
  o.tls.insecureSkipVerify = !d->UseTLS;
  // The verdict rests on the status alone, so a small part of the body is enough.
  o.maxBodyBytes = 4096;
  http_ex::HttpClient client(std::move(o));
  http_ex::HttpRequest req;
  req.url = u->String();
  splunkAuthenticateRequest(req, *d);
  auto resp = client.Do(http_ex::CancelContext::Background().WithTimeout(Seconds(10)), req);
  if (!resp) return Fail(Wrapf(resp.error(), "splunk connectivity test failed: {}"));
  if (resp->status == 401) return Fail("splunk authentication failed (401 Unauthorized): check credentials");
  if (resp->status == 403) return Fail("splunk access denied (403 Forbidden): check user permissions");
  if (resp->status >= 400) return Fail("splunk connectivity test failed with status {}", resp->status);
  return {};
}

// ---- F5 BIG-IP -------------------------------------------------------------

Result<void> f5TestConnectivity(const types::F5BigIpTargetDetails& d) {
  MORVELIN_TRY(base, normalizeF5URL(d.Url));
  const std::string url = base + "/mgmt/tm/sys/version";
  // Parsed only to report a malformed address with its own message; the request uses the text.
  if (auto u = cli::URL::Parse(url); !u) return Fail(Wrapf(u.error(), "invalid f5-big-ip url: {}"));

  http_ex::ClientOptions o;
  o.timeout = Seconds(15);
  // With redirects off, a 302 reaches the status tests below and fails as not 2xx.
  o.followRedirects = false;
  o.tls.insecureSkipVerify = true;
  http_ex::HttpClient client(std::move(o));
  http_ex::HttpRequest req;
  req.url = url;
  req.headers.emplace_back("Authorization", basicAuth(d.Username, d.Password));
  auto resp = client.Do(http_ex::CancelContext::Background().WithTimeout(Seconds(15)), req);
  if (!resp) return Fail(Wrapf(resp.error(), "failed to connect to f5-big-ip: {}"));
  if (resp->status == 401 || resp->status == 403) return Fail("f5-big-ip authentication failed (status {})", resp->status);
  if (resp->status >= 200 && resp->status <= 299) return {};
  return Fail("f5-big-ip connectivity check failed (status {})", resp->status);
}

Result<void> F5BigIpTargetValidateWithConnectivity(const types::F5BigIpTargetDetails* d) {
  MORVELIN_TRY_VOID(F5BigIpTargetValidateParams(d));
  return f5TestConnectivity(*d);
}

// ---- Artifactory ------------------------------------------------------------

Result<ArtifactoryServicesManager> ArtifactoryClient(std::string baseURL, const std::string& user,
                                                     const std::string& apiKey, const std::string& accessToken) {
  // Ping appends its path directly to the base, so the slash must be there.
  if (baseURL.empty() || baseURL.back() != '/') baseURL += '/';
  if (auto u = cli::ParseRequestURI(baseURL); !u || u->Host.empty()) {
    return Fail("invalid artifactory url: {}", u ? "missing host" : u.error().Message());
  }
  ArtifactoryServicesManager m;
  m.baseURL_ = std::move(baseURL);
  m.authorization_ = !accessToken.empty() ? "Bearer " + accessToken : basicAuth(user, apiKey);
  http_ex::ClientOptions o;
  // Only connecting is limited here; the length of a whole ping is bounded by the CallLimit in
  // Ping.
  o.connectTimeout = Seconds(30);
  o.tls = http_ex::GetHttpTransportTlsConf();
  m.http_ = std::make_shared<http_ex::HttpClient>(std::move(o));
  return m;
}

Result<void> ArtifactoryServicesManager::Ping(Duration limit) const {
  http_ex::HttpRequest req;
  req.url = baseURL_ + "api/system/ping";
  req.headers.emplace_back("Authorization", authorization_);
  constexpr int kRetries = 3;
  // One limit spans the whole loop, so retries share the time instead of each getting its own.
  http_ex::CallLimit bound(http_ex::CancelContext::Background(), "artifactory ping", limit);
  // This error stands if the limit has already passed before the first attempt.
  Result<http_ex::HttpResponse> resp = Fail("artifactory ping was not sent");
  // Attempts run from 0 to 3, so at most four requests are sent. A reply below 500 ends the loop
  // at once, a 401 included; a last 5xx is left for the status test below.
  for (int attempt = 0; attempt <= kRetries && !bound.Context().Done(); ++attempt) {
    resp = http_->Do(bound.Context(), req);
    if (resp && resp->status < 500) break;
  }
  if (!resp) return Fail(bound.Explain(resp.error()));
  if (resp->status < 200 || resp->status > 299) {
    return Fail("artifactory ping failed: server response: {}", resp->statusLine);
  }
  return {};
}

Result<ArtifactoryServicesManager> ArtifactoryClientFromTarget(const types::ArtifactoryTargetDetails* d) {
  MORVELIN_TRY_VOID(ArtifactoryTargetValidateParams(d));
  // The empty access token makes ArtifactoryClient choose basic authentication with the API key as
  // password.
  MORVELIN_TRY(m, ArtifactoryClient(d->ArtifactoryBaseURL, d->ArtifactoryAdminUsername, d->ArtifactoryAdminApiKey, ""));
  MORVELIN_TRY_VOID(m.Ping());
  return m;
}

// ---- RabbitMQ ---------------------------------------------------------------

Result<RabbitMQClient> RabbitMQClientFromTarget(const types::RabbitMQTargetDetails* d) {
  MORVELIN_TRY_VOID(RabbitMQTargetValidateParams(d));
  // The parsed form is used only to refuse a malformed URI; the endpoint keeps the text, minus
  // trailing slashes, so that Overview can append its path.
  auto u = cli::URL::Parse(d->RabbitmqServerURI);
  if (!u) return Fail(u.error());
  RabbitMQClient c;
  c.endpoint_ = d->RabbitmqServerURI;
  trimTrailingSlashes(c.endpoint_);
  c.authorization_ = basicAuth(d->RabbitmqServerUser, d->RabbitmqServerPassword);
  http_ex::ClientOptions o;
  o.timeout = Seconds(30);
  o.tls = http_ex::GetHttpTransportTlsConf();
  c.http_ = std::make_shared<http_ex::HttpClient>(std::move(o));
  return c;
}

Result<std::string> RabbitMQClient::Overview() const {
  http_ex::HttpRequest req;
  req.url = endpoint_ + "/api/overview";
  req.headers = {{"Authorization", authorization_}, {"Accept", "application/json"}};
  MORVELIN_TRY(resp, http_->Do(http_ex::CancelContext::Background(), req));
  if (resp.status >= 200 && resp.status <= 299) return resp.body;
  // Receives the broker's JSON error: status 401 with error "x" and reason "y" gives "Error 401
  // (x): y". The result of Unmarshal is ignored, so a body that is not JSON still yields an error
  // with the status.
  struct Reply {
    std::string Error, Reason;
    void Reflect(reflect::Fields& f) {
      f("Error", Error, R"(json:"error")");
      f("Reason", Reason, R"(json:"reason")");
    }
  } reply;
  (void)json::Unmarshal(resp.body, reply);
  return Fail("Error {} ({}): {}", resp.status, reply.Error, reply.Reason);
}

Result<void> rabbitMQClientVliation(const types::RabbitMQTargetDetails* d) {
  MORVELIN_TRY(client, RabbitMQClientFromTarget(d));
  MORVELIN_TRY_VOID(client.Overview());
  return {};
}

// ---- GitHub App -------------------------------------------------------------

Result<std::string> GithubClient::AppJWT() const {
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  jwt::StandardClaims claims;
  claims.Issuer = std::to_string(appId);
  // With now = 1000 the token is issued at 940 and expires at 1600. GitHub refuses an expiry more
  // than ten minutes ahead, so 600 leaves no room to grow.
  claims.IssuedAt = now - 60;
  claims.ExpiresAt = now + 600;
  return jwt::NewWithClaims(jwt::GetSigningMethod("RS256"), claims).SignedString(key);
}

Result<GithubClient> GithubClientFromTarget(types::GithubTargetDetails* d) {
  MORVELIN_TRY_VOID(GithubTargetValidateParams(d));
  std::string pem = d->GithubAppPrivateKey;
  // PEM text has dashes, which standard base64 lacks, so a plain PEM key fails to decode and is
  // used as given.
  if (auto decoded = urlx::Base64StdDecode(pem)) pem = std::move(*decoded);
  auto key = jwt::ParsePrivateKeyFromPEM(pem);
  if (!key) return Fail(key.error());
  // RS256 signs with an RSA key, so another kind is refused now rather than at the first AppJWT
  // call.
  if (key->kind() != jwt::Key::Kind::RsaPrivate) return Fail("github app private key: not an RSA private key");
  GithubClient c;
  c.appId = d->GithubAppId;
  c.key = std::move(*key);
  // Read after the required check, which may have filled the address; uploads go to the same one.
  c.baseURL = d->GithubBaseURL;
  c.uploadURL = d->GithubBaseURL;
  return c;
}

// ---- GitLab -----------------------------------------------------------------

Result<std::shared_ptr<http_ex::HttpClient>> getHttpClient(const types::GitlabTargetDetails& d) {
  // A null pointer here is a success meaning "no special client", not a failure. The address is
  // compared as exact text, so a public address written with an extra slash does not match.
  if (d.GitlabURL == kGitlabPublicBaseURL || d.GitlabCertificate.empty()) return nullptr;
  auto decoded = urlx::Base64StdDecode(d.GitlabCertificate);
  if (!decoded) return Fail("unable decode certificate");
  std::string roots = http_ex::PemCertificates(*decoded);
  // Text that decodes but holds no PEM certificate ends here; otherwise the client, with system
  // roots off, would trust nothing.
  if (roots.empty()) return Fail("unable to add CA certificate to pool");
  http_ex::ClientOptions o;
  o.tls.rootsPem = std::move(roots);
  o.tls.systemRoots = false;
  return std::make_shared<http_ex::HttpClient>(std::move(o));
}

Result<GitlabClient> GitlabClientFromTarget(types::GitlabTargetDetails* d) {
  // Written into the caller's record, and before the next steps: getHttpClient compares this
  // address with the public one.
  if (d->GitlabURL.empty()) d->GitlabURL = std::string(kGitlabPublicBaseURL);
  MORVELIN_TRY_VOID(GitlabTargetValidateParams(*d));
  MORVELIN_TRY(http, getHttpClient(*d));
  GitlabClient c;
  c.baseURL = d->GitlabURL;
  c.privateToken = d->GitlabAccessToken;
  c.http = std::move(http);
  return c;
}

}  // namespace morvelin::targets
