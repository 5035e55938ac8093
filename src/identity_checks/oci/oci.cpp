/*
 * Turns a proof into sub-claims through a chain that stops at the first error. GetOciSubClaims
 * loads the local tenancy, decodes the proof and passes both to ValidateGroups, which checks the
 * URL, posts the request and compares OCI's answer with what was asked. The URL check precedes the
 * send, so a refused URL causes no traffic. Requests leave through Send, which uses one lasting
 * client unless a test has installed a sender.
 */
#include "identity_checks/oci/oci.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "cli/parsers.h"
#include "core/json.h"
#include "core/urlx.h"
#include "platform/oci.h"

namespace morvelin::authentication::oci {
namespace {

constexpr std::string_view kOciDomain = "oraclecloud.com";
constexpr std::string_view kFilterPath = "/v1/filterGroupMembership";

http_ex::ClientOptions DefaultOptions() {
  http_ex::ClientOptions o;
  o.timeout = Seconds(10);
  o.maxIdleHandles = 20;
  o.proxyFromEnvironment = true;
  return o;
}

std::mutex gClientMu;
std::optional<Sender> gSender;

Result<http_ex::HttpResponse> Send(const http_ex::CancelContext& ctx, const http_ex::HttpRequest& req) {
  // Created on the first call and kept for the life of the process, so later requests can reuse
  // its handles.
  static http_ex::HttpClient client(DefaultOptions());
  std::optional<Sender> s;
  {
    std::lock_guard lock(gClientMu);
    // Copied under the lock and called after it is released, so a slow request does not hold up
    // other callers, and replacing the sender cannot destroy the one in use.
    s = gSender;
  }
  return s ? (*s)(ctx, req) : client.Do(ctx, req);
}

Result<void> validateOracleUrl(const std::string& url, std::string_view expectedPath) {
  MORVELIN_TRY(u, cli::URL::Parse(url));
  const std::string& host = u.Host;
  // A longer host must have a dot just before the 15-character domain. "eviloraclecloud.com" has
  // 19 characters, so index 19 - 15 - 1 = 3 is tested, finds 'l', and the host is refused. The
  // size test keeps that index in range and demands at least one character before the dot.
  bool inDomain = host == kOciDomain || (host.size() > kOciDomain.size() + 1 && host.ends_with(kOciDomain) &&
                                         host[host.size() - kOciDomain.size() - 1] == '.');
  std::string scheme = u.Scheme;
  // The cast to unsigned char is needed because tolower is undefined for negative values.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "https" || !inDomain) return Fail("not an OCI domain");
  if (u.Path != expectedPath) return Fail("{} is not the expecte path for this request", u.Path);
  return {};
}

Result<std::string> sendOracleRequest(const http_ex::CancelContext& ctx, const Req& r) {
  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = r.Url;
  req.body = r.Body;
  for (const auto& [name, values] : r.Headers) {
    // The client writes the length from the body it sends.
    if (urlx::CanonicalHeaderKey(name) == "Content-Length") continue;
    // A name with several values is sent as several headers, in their stored order.
    for (const auto& v : values) req.headers.emplace_back(name, v);
  }
  auto resp = Send(ctx, req);
  if (!resp) return Fail(Wrapf(resp.error(), "failed to send oracle request: {}"));
  if (resp->bodyError) return Fail(Wrapf(*resp->bodyError, "failed to read response from oracle: {}"));
  // Only 200 passes; other success codes are refused too.
  if (resp->status != 200) return Fail("failed to send oracle request, got status {}", resp->statusLine);
  return std::move(resp->body);
}

Result<FilterGroupMembershipResult> ReadResult(const std::string& body) {
  // Checked as plain JSON first, so broken syntax is reported in the validator's words, such as
  // "unexpected end of JSON input".
  if (auto v = json::Validate(body); !v) return Fail(Wrapf(v.error(), "failed to unmarhall FilterGroupMembershipResult: {}"));
  auto result = platform::ociauth::ReadFilterGroupMembershipResult(body);
  if (!result) return Fail(Wrapf(result.error(), "failed to unmarhall FilterGroupMembershipResult: {}"));
  return result;
}

}  // namespace

Result<void> AuthType::Valid() const {
  if (value == "apikey" || value == "instance" || value == "resource") return {};
  return Fail("{} is not a valid OCI auth type", value);
}

Result<Req> ReadReq(std::string_view proof) {
  // The JSON library throws on bad syntax and wrong types; the catch below turns that into an
  // ordinary error. A missing Url or Body reads as empty, and missing or null Headers leave the
  // map empty.
  try {
    auto j = nlohmann::json::parse(proof);
    Req r;
    r.Url = j.value("Url", "");
    if (auto h = j.find("Headers"); h != j.end() && !h->is_null())
      r.Headers = h->get<std::map<std::string, std::vector<std::string>>>();
    MORVELIN_TRY(body, urlx::Base64StdDecode(j.value("Body", "")));
    r.Body = std::move(body);
    return r;
  } catch (const std::exception& e) {
    return Fail("failed to read the OCI proof: {}", e.what());
  }
}

Result<std::string> GetCloudId(std::string_view authType, const std::vector<std::string>& groupOCIDs) {
  return platform::oci::GetCloudId(authType, groupOCIDs);
}

Result<std::string> GetTenancyOCID(std::string_view authType) {
  MORVELIN_TRY(cfg, platform::oci::LoadConfig(authType));
  return cfg.tenancy;
}

Result<FilterGroupMembershipResult> ValidateGroups(const http_ex::CancelContext& ctx, std::string_view tenancyOCID,
                                                   const std::vector<std::string>& groupOCIDs, const Req& req) {
  MORVELIN_TRY_VOID(validateOracleUrl(req.Url, kFilterPath));
  MORVELIN_TRY(body, sendOracleRequest(ctx, req));
  MORVELIN_TRY(result, ReadResult(body));
  // An answer without a principal becomes an empty one and so fails the tenancy test below, with
  // the same message as a foreign tenancy.
  const Principal principal = result.Principal.value_or(Principal{});
  if (!principal.TenantId || *principal.TenantId != tenancyOCID) return Fail("tenant OCID mismatch");
  if (!principal.SubjectId || principal.SubjectId->empty()) return Fail("missing subject id");
  // Each required group must be in the answer, and extra groups do no harm. An empty list requires
  // nothing.
  for (const auto& g : groupOCIDs)
    if (std::find(result.GroupIds.begin(), result.GroupIds.end(), g) == result.GroupIds.end())
      return Fail("principle is missing required group");
  return result;
}

Result<AnyMap> GetOciSubClaims(std::string_view proof, std::string_view authType,
                               const std::vector<std::string>& groupOCIDs) {
  // Comes from this side's configuration, never from the proof, so the sender cannot choose which
  // tenancy is compared.
  MORVELIN_TRY(tenancy, GetTenancyOCID(authType));
  MORVELIN_TRY(req, ReadReq(proof));
  MORVELIN_TRY(result, ValidateGroups(http_ex::CancelContext::Background(), tenancy, groupOCIDs, req));
  AnyList groups;
  for (const auto& g : groupOCIDs) groups.push_back(Any::Of(g));
  // Both dereferences rely on ValidateGroups, which fails when the principal or its subject is
  // absent.
  return AnyMap{{"principle_ocid", Any::Of(*result.Principal->SubjectId)}, {"group_ocids", Any::Of(groups)}};
}

void SetSenderForTesting(std::optional<Sender> sender) {
  std::lock_guard lock(gClientMu);
  gSender = std::move(sender);
}

}  // namespace morvelin::authentication::oci
