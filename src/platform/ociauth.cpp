#include "platform/ociauth.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <ctime>
#include <mutex>
#include <stdexcept>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/urlx.h"
#include "platform/common.h"

namespace morvelin::platform::ociauth {
namespace {

using ojson = nlohmann::ordered_json;

constexpr std::string_view kAuthenticateClientPath = "/authentication/authenticateClient";

std::mutex gClockMu;
std::optional<std::function<int64_t()>> gClock;

int64_t Now() {
  std::lock_guard lock(gClockMu);
  return gClock ? (*gClock)() : static_cast<int64_t>(std::time(nullptr));
}

// ---- JSON -------------------------------------------------------------------

ojson ClaimJson(const Claim& c) {
  ojson j = ojson::object();
  if (c.Key) j["key"] = *c.Key;
  if (c.Value) j["value"] = *c.Value;
  if (c.Issuer) j["issuer"] = *c.Issuer;
  return j;
}

ojson PrincipalJson(const Principal& p) {
  ojson j = ojson::object();
  if (p.TenantId) j["tenantId"] = *p.TenantId;
  if (p.SubjectId) j["subjectId"] = *p.SubjectId;
  if (p.Claims) {
    j["claims"] = ojson::array();
    for (const auto& c : *p.Claims) j["claims"].push_back(ClaimJson(c));
  }
  return j;
}

std::optional<std::string> OptString(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

// Throws for values of the wrong kind.
std::optional<Principal> ReadPrincipal(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  if (!it->is_object()) throw std::runtime_error(fmt::format("\"{}\" is not an object", key));
  Principal p;
  p.TenantId = OptString(*it, "tenantId");
  p.SubjectId = OptString(*it, "subjectId");
  if (auto c = it->find("claims"); c != it->end() && !c->is_null()) {
    p.Claims.emplace();
    for (const auto& claim : c->get<std::vector<nlohmann::json>>())
      p.Claims->push_back({OptString(claim, "key"), OptString(claim, "value"), OptString(claim, "issuer")});
  }
  return p;
}

// ---- Text forms ---------------------------------------------------------------

std::string Show(const std::optional<std::string>& s) { return s ? *s : "<nil>"; }
std::string Show(const std::optional<bool>& b) { return b ? (*b ? "true" : "false") : "<nil>"; }

std::string Show(const std::vector<std::string>& list) { return fmt::format("[{}]", fmt::join(list, " ")); }

// Header values, with the signature left out: it would let a reader of the
// log replay the signed request.
std::string Show(const Headers& headers) {
  std::vector<std::string> parts;
  for (const auto& [name, values] : headers) {
    if (urlx::CanonicalHeaderKey(name) == "Authorization") {
      parts.push_back(name + ":[<redacted>]");
    } else {
      parts.push_back(name + ":" + Show(values));
    }
  }
  return fmt::format("map[{}]", fmt::join(parts, " "));
}

std::string Show(const std::optional<Principal>& p) { return p ? p->String() : "<nil>"; }

std::string Show(const RequestMetadata& m) {
  return m.RetryPolicy ? fmt::format("{{RetryPolicy=attempts {}}}", m.RetryPolicy->MaximumNumberAttempts)
                       : "{RetryPolicy=<nil>}";
}

// ---- Requests -----------------------------------------------------------------

Request JsonRequest(std::string_view method, std::string_view path, std::string body,
                    const std::optional<std::string>& retryToken, const std::optional<std::string>& requestId,
                    const Headers& extraHeaders) {
  Request r;
  r.method = std::string(method);
  r.url = std::string(path);
  r.body = std::move(body);
  r.headers["Content-Type"] = {"application/json"};
  r.headers["Accept"] = {"application/json"};
  if (retryToken) r.headers["opc-retry-token"] = {*retryToken};
  if (requestId) r.headers["opc-request-id"] = {*requestId};
  for (const auto& [name, values] : extraHeaders) r.headers[name] = values;
  return r;
}

http_ex::HttpRequest ToHttp(const Request& r) {
  http_ex::HttpRequest req;
  req.method = r.method;
  req.url = r.url;
  for (const auto& [name, values] : r.headers)
    for (const auto& v : values) req.headers.emplace_back(name, v);
  req.body = r.body;
  return req;
}

BaseClient NewBaseClient(const oci::ApiKeyConfig& provider) {
  http_ex::ClientOptions o;
  o.timeout = Seconds(60);
  o.proxyFromEnvironment = false;
  return BaseClient{"", "morvelin", "", provider, std::make_shared<http_ex::HttpClient>(o)};
}

// The host of a URL with a scheme: what lies between "//" and the path.
Result<std::pair<std::string, std::string>> SchemeAndHost(std::string_view url) {
  auto fail = [&](std::string_view why) { return Fail("parse {}: {}", fmt::format("\"{}\"", url), why); };
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return fail("net/url: invalid control character in URL");
  const size_t sep = url.find("://");
  std::string scheme(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  std::string host(rest.substr(0, rest.find_first_of("/?#")));
  if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  if (host.find(' ') != std::string::npos) return fail(fmt::format("invalid character \" \" in host name"));
  if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']', colon) == std::string::npos) {
    std::string_view port = std::string_view(host).substr(colon + 1);
    if (port.find_first_not_of("0123456789") != std::string_view::npos)
      return fail(fmt::format("invalid port \"{}\" after host", host.substr(colon)));
  }
  return std::make_pair(std::move(scheme), std::move(host));
}

// `path` joined under `base` as URL paths: "/" separators, "." and ".."
// resolved inside the joined part so that it cannot climb above `base`.
Result<std::string> JoinUnder(std::string_view base, std::string_view path) {
  for (std::string_view part : {base, path})
    for (unsigned char c : part)
      if (c < 0x20 || c == 0x7f) return Fail("invalid control character in path {}", fmt::format("\"{}\"", part));
  std::string under = urlx::PathClean("/" + std::string(path));
  std::string root = urlx::PathClean("/" + std::string(base));
  if (root == "/") return under;
  return under == "/" ? root : root + under;
}

}  // namespace

RetryPolicy NoRetryPolicy() {
  return RetryPolicy{1, [](const OperationResponse&) { return false; }, [](unsigned) { return Duration{}; }};
}

// ---- Records ------------------------------------------------------------------

std::string Claim::String() const {
  return fmt::format("Claim{{ Key={} Value={} Issuer={} }}", Show(Key), Show(Value), Show(Issuer));
}

std::string Principal::String() const {
  std::vector<std::string> claims;
  if (Claims)
    for (const auto& c : *Claims) claims.push_back(c.String());
  return fmt::format("Principal{{ TenantId={} SubjectId={} Claims={} }}", Show(TenantId), Show(SubjectId),
                     Claims ? Show(claims) : "<nil>");
}

std::string AuthenticateClientDetails::String() const {
  return fmt::format("AuthenticateClientDetails{{ RequestHeaders={} }}", Show(RequestHeaders));
}

std::string AuthenticateClientResult::String() const {
  return fmt::format("AuthenticateClientResult{{ Principal={} ErrorMessage={} IsSuccess={} }}", Show(Principal),
                     Show(ErrorMessage), Show(IsSuccess));
}

std::string FilterGroupMembershipDetails::String() const {
  return fmt::format("FilterGroupMembershipDetails{{ Principal={} GroupIds={} }}", Principal.String(), Show(GroupIds));
}

std::string FilterGroupMembershipResult::String() const {
  return fmt::format("FilterGroupMembershipResult{{ Principal={} GroupIds={} }}", Show(Principal), Show(GroupIds));
}

std::string ToJson(const AuthenticateClientDetails& d) {
  ojson j = ojson::object();
  j["requestHeaders"] = d.RequestHeaders;
  return j.dump();
}

std::string ToJson(const FilterGroupMembershipDetails& d) {
  ojson j = ojson::object();
  j["principal"] = PrincipalJson(d.Principal);
  j["groupIds"] = d.GroupIds;
  return j.dump();
}

Result<AuthenticateClientResult> ReadAuthenticateClientResult(std::string_view body) {
  try {
    auto j = nlohmann::json::parse(body);
    if (!j.is_object()) return Fail("the authenticateClient reply is not a JSON object");
    AuthenticateClientResult r;
    r.Principal = ReadPrincipal(j, "principal");
    r.ErrorMessage = OptString(j, "errorMessage");
    if (auto s = j.find("success"); s != j.end() && !s->is_null()) r.IsSuccess = s->get<bool>();
    return r;
  } catch (const std::exception& e) {
    return Fail("failed to read the authenticateClient reply: {}", e.what());
  }
}

Result<FilterGroupMembershipResult> ReadFilterGroupMembershipResult(std::string_view body) {
  try {
    auto j = nlohmann::json::parse(body);
    if (!j.is_object()) return Fail("the filterGroupMembership reply is not a JSON object");
    FilterGroupMembershipResult r;
    r.Principal = ReadPrincipal(j, "principal");
    if (auto g = j.find("groupIds"); g != j.end() && !g->is_null()) r.GroupIds = g->get<std::vector<std::string>>();
    return r;
  } catch (const std::exception& e) {
    return Fail("{}", e.what());
  }
}

Result<Request> AuthenticateClientRequest::HTTPRequest(std::string_view method, std::string_view path,
                                                      const Headers& extraHeaders) const {
  return JsonRequest(method, path, ToJson(AuthenticateClientDetails), OpcRetryToken, OpcRequestId, extraHeaders);
}

std::string AuthenticateClientRequest::String() const {
  return fmt::format("AuthenticateClientRequest{{ {} OpcRetryToken={} OpcRequestId={} RequestMetadata={} }}",
                     AuthenticateClientDetails.String(), Show(OpcRetryToken), Show(OpcRequestId),
                     Show(RequestMetadata));
}

Result<Request> FilterGroupMembershipRequest::HTTPRequest(std::string_view method, std::string_view path,
                                                         const Headers& extraHeaders) const {
  return JsonRequest(method, path, ToJson(FilterGroupMembershipDetails), OpcRetryToken, OpcRequestId, extraHeaders);
}

std::string FilterGroupMembershipRequest::String() const {
  return fmt::format("FilterGroupMembershipRequest{{ {} OpcRetryToken={} OpcRequestId={} RequestMetadata={} }}",
                     FilterGroupMembershipDetails.String(), Show(OpcRetryToken), Show(OpcRequestId),
                     Show(RequestMetadata));
}

std::string AuthenticateClientResponse::String() const {
  return fmt::format("AuthenticateClientResponse{{ RawResponse=status {} {} OpcRequestId={} Etag={} }}",
                     RawResponse.status, AuthenticateClientResult.String(), Show(OpcRequestId), Show(Etag));
}

// ---- Clients ------------------------------------------------------------------

Result<void> IsConfigurationProviderValid(const oci::ApiKeyConfig& provider) {
  if (provider.region.empty()) return Fail("can not create client, bad configuration: no region");
  if (provider.keyPem.empty()) return Fail("can not create client, bad configuration: no private key");
  if (provider.keyId.empty() && (provider.tenancy.empty() || provider.user.empty() || provider.fingerprint.empty()))
    return Fail("can not create client, bad configuration: no key id (tenancy, user and fingerprint)");
  return {};
}

Result<void> PrepareRequest(BaseClient& client, Request& req, int64_t unixTime) {
  if (client.UserAgent.empty()) return Fail("user agent can not be blank");
  req.headers["User-Agent"] = {client.UserAgent};
  req.headers["Date"] = {FormatUtc(unixTime, "%a, %d %b %Y %H:%M:%S GMT")};
  if (!client.Host.starts_with("http://") && !client.Host.starts_with("https://")) client.Host = "https://" + client.Host;
  auto host = SchemeAndHost(client.Host);
  if (!host) return Fail(Wrapf(host.error(), "failed to parse host: {}"));
  const auto& [scheme, authority] = *host;

  std::string path = req.url, query;
  if (auto q = path.find('?'); q != std::string::npos) query = path.substr(q), path.resize(q);
  std::string base = client.BasePath;
  while (base.starts_with("/")) base.erase(0, 1);
  if (path.find("/" + base) == std::string::npos) {
    auto joined = JoinUnder(client.BasePath, path);
    if (!joined) return Fail(Wrapf(joined.error(), "cannot join path: {}"));
    path = std::move(*joined);
  }
  req.url = scheme + "://" + authority + path + query;
  return {};
}

Result<AuthenticationClient> NewAuthenticationClientWithConfigurationProvider(oci::ApiKeyConfig provider) {
  AuthenticationClient c;
  c.base_ = NewBaseClient(provider);
  c.base_.BasePath = "";
  MORVELIN_TRY_VOID(c.setConfigurationProvider(std::move(provider)));
  return c;
}

Result<void> AuthenticationClient::setConfigurationProvider(oci::ApiKeyConfig provider) {
  MORVELIN_TRY_VOID(IsConfigurationProviderValid(provider));
  config_ = std::move(provider);
  base_.Host = oci::AuthHost(config_.region);
  base_.BasePath = "/v1";
  return {};
}

Result<AuthenticateClientResponse> AuthenticationClient::AuthenticateClient(const http_ex::CancelContext& ctx,
                                                                            const AuthenticateClientRequest& request) {
  const ociauth::RetryPolicy policy = request.RetryPolicy().value_or(NoRetryPolicy());
  AuthenticateClientRequest req = request;
  if (!req.OpcRetryToken || req.OpcRetryToken->empty()) req.OpcRetryToken = oci::NewRetryToken();

  // One attempt: build, prepare, sign, send, read.
  auto attempt = [&](AuthenticateClientResponse& out) -> Result<void> {
    MORVELIN_TRY(r, req.HTTPRequest("POST", kAuthenticateClientPath));
    const int64_t now = Now();
    MORVELIN_TRY_VOID(PrepareRequest(base_, r, now));
    MORVELIN_TRY_VOID(oci::Sign(r, base_.Signer, now));
    MORVELIN_TRY(resp, base_.HTTP->Do(ctx, ToHttp(r)));
    out.RawResponse = std::move(resp);
    const auto& raw = out.RawResponse;
    if (auto id = raw.Get("opc-request-id"); !id.empty()) out.OpcRequestId = id;
    if (auto etag = raw.Get("etag"); !etag.empty()) out.Etag = etag;
    if (raw.bodyError) return Fail(Error(*raw.bodyError));
    if (raw.status < 200 || raw.status > 299) {
      return Fail("authenticateClient answered status {} (opc-request-id {}): {}", raw.status,
                  out.OpcRequestId.value_or(""), TrimSpace(raw.body));
    }
    MORVELIN_TRY(result, ReadAuthenticateClientResult(raw.body));
    out.AuthenticateClientResult = std::move(result);
    return {};
  };

  const unsigned attempts = policy.MaximumNumberAttempts == 0 ? 1 : policy.MaximumNumberAttempts;
  for (unsigned n = 1;; ++n) {
    AuthenticateClientResponse out;
    auto done = attempt(out);
    const bool answered = out.RawResponse.status != 0;
    OperationResponse seen{answered ? &out.RawResponse : nullptr, done ? nullptr : &done.error()};
    if (n >= attempts || !policy.ShouldRetryOperation || !policy.ShouldRetryOperation(seen)) {
      // A failure carries the response as far as it was read.
      if (!done) return Fail(Error::WithPayload(done.error().Message(), std::move(out), done.error()));
      return out;
    }
    if (policy.NextDuration) {
      const Duration wait = policy.NextDuration(n + 1);
      if (wait.ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait.ns));
    }
  }
}

Result<OciClient> NewOciClientWithConfigurationProvider(oci::ApiKeyConfig provider) {
  OciClient c;
  c.base_ = NewBaseClient(provider);
  MORVELIN_TRY_VOID(IsConfigurationProviderValid(provider));
  c.config_ = std::move(provider);
  return c;
}

Result<void> OciClient::prepareRequest(Request& req) { return PrepareRequest(base_, req, Now()); }

Result<Request> OciClient::ConstructLoginRequest(std::string_view path) {
  Request r;
  r.method = "GET";
  r.url = std::string(path);
  const int64_t now = Now();
  MORVELIN_TRY_VOID(PrepareRequest(base_, r, now));
  MORVELIN_TRY_VOID(oci::Sign(r, base_.Signer, now));
  return r;
}

void SetClockForTesting(std::optional<std::function<int64_t()>> now) {
  std::lock_guard lock(gClockMu);
  gClock = std::move(now);
}

}  // namespace morvelin::platform::ociauth
