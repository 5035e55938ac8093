#include "targets/alicloud.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "infra/http_ex/retry.h"
#include "platform/endpoints.h"
#include "targets/validate_params.h"

namespace morvelin::targets {

std::string AliCloudStsEndpoint(const types::AliCloudTargetDetails& d) {
  if (d.Region.empty()) return std::string(platform::alicloud::kStsHost);
  return "sts." + d.Region + ".aliyuncs.com";
}

Result<AliCloudCredential> aliCloudCredential(const types::AliCloudTargetDetails& d) {
  AliCloudCredential c;
  if (!d.UseGatewayCloudIdentity) {
    c.Kind = d.SessionToken.empty() ? "access_key" : "sts";
    c.Static = {d.AccessKeyID, d.AccessKey, d.SessionToken};
    if (c.Static.AccessKeyId.empty() || c.Static.AccessKeySecret.empty())
      return Fail("failed to build AliCloud credentials: AccessKeyId and AccessKeySecret are required");
    return c;
  }
  const auto& opt = d.DefaultIdentityExternalIdOpt;
  if (!opt.IsEnabled) {
    c.Kind = "default";
    return c;
  }
  if (opt.RoleARN.empty()) return Fail("role ARN is required when the AliCloud external ID is enabled");
  c.Kind = "ram_role_arn";
  c.RoleArn = opt.RoleARN;
  c.ExternalId = opt.GeneratedExternalId;
  c.RoleSessionName = "morvelin-gw";
  c.StsEndpoint = AliCloudStsEndpoint(d);
  return c;
}

Result<AliCloudOpenAPIConfig> MakeAliCloudOpenAPIConfig(const types::AliCloudTargetDetails* d) {
  if (d == nullptr) return Fail("invalid alicloud target");
  MORVELIN_TRY(cred, aliCloudCredential(*d));
  AliCloudOpenAPIConfig cfg;
  cfg.Credential = std::move(cred);
  return cfg;
}

std::optional<std::pair<std::string, std::string>> AliCloudErrorInfo(const Error& err) {
  const AliCloudApiError* e = err.As<AliCloudApiError>();
  if (e == nullptr || !e->Code || e->Code->empty() || *e->Code == "<nil>") return std::nullopt;
  return std::make_pair(*e->Code, e->RequestId.value_or(""));
}

Error aliCloudRedactedError(std::string_view prefix, std::string_view fallback, const Error& err) {
  auto info = AliCloudErrorInfo(err);
  if (!info) return Error(std::string(fallback));
  if (!info->second.empty()) return Error(fmt::format("{}: {} (RequestId: {})", prefix, info->first, info->second));
  return Error(fmt::format("{}: {}", prefix, info->first));
}

namespace {

Result<AliCloudCallerIdentity> aliCloudCallerIdentity(const AliCloudOpenAPIConfig& cfg) {
  const auto& cred = cfg.Credential;
  if (cred.Kind != "access_key" && cred.Kind != "sts") return Fail("failed to create AliCloud STS client");
  auto req = platform::alicloud::GetCallerIdentityRequest(cred.Static, "", cfg.Endpoint, std::time(nullptr),
                                                          platform::alicloud::NewNonce());
  if (!req) return Fail("failed to create AliCloud STS client");
  std::string url = req->url;
  if (const std::string at = platform::GetEndpoints().aliSts; !at.empty())
    url = at + url.substr(url.find('/', std::string_view("https://").size()));
  http_ex::ClientOptions o;
  o.connectTimeout = Milliseconds(cfg.ConnectTimeoutMs);
  o.timeout = Milliseconds(cfg.ConnectTimeoutMs + cfg.ReadTimeoutMs);
  o.tls = http_ex::GetHttpTransportTlsConf();
  http_ex::HttpClient client(o);
  http_ex::HttpRequest h{.method = req->method, .url = url};
  for (const auto& [k, vs] : req->headers)
    for (const auto& v : vs) h.headers.emplace_back(k, v);
  auto resp = client.Do(http_ex::CancelContext::Background(), h);
  const auto redacted = [](const Error& e) {
    return aliCloudRedactedError("failed to connect to AliCloud", "failed to connect to AliCloud STS", e);
  };
  if (!resp) return Fail(redacted(resp.error()));
  auto j = nlohmann::json::parse(resp->body, nullptr, false);
  auto text = [&](const char* k) -> std::optional<std::string> {
    if (j.is_object() && j.contains(k) && j[k].is_string()) return j[k].get<std::string>();
    return std::nullopt;
  };
  if (resp->status != 200) {
    AliCloudApiError api{text("Code"), text("RequestId")};
    if (!api.RequestId) api.RequestId = text("requestId");
    return Fail(redacted(Error::WithPayload(fmt::format("STS answered {}", resp->status), api)));
  }
  if (!j.is_object()) return Fail("empty AliCloud STS GetCallerIdentity response");
  return AliCloudCallerIdentity{text("AccountId").value_or(""), text("IdentityType").value_or(""),
                                text("Arn").value_or(""), text("UserId").value_or("")};
}

}  // namespace

Result<AliCloudCallerIdentity> AliCloudGetCallerIdentity(const types::AliCloudTargetDetails& d) {
  MORVELIN_TRY(cfg, MakeAliCloudOpenAPIConfig(&d));
  cfg.Endpoint = AliCloudStsEndpoint(d);
  return aliCloudCallerIdentity(cfg);
}

std::function<Result<std::string>(const types::AliCloudTargetDetails&)> aliCloudCallerIdentityType =
    [](const types::AliCloudTargetDetails& d) -> Result<std::string> {
  MORVELIN_TRY(id, AliCloudGetCallerIdentity(d));
  return id.IdentityType;
};

Result<void> aliCloudValidateTarget(types::AliCloudTargetDetails& d) {
  MORVELIN_TRY_VOID(AliCloudTargetValidateParams(&d));
  if (d.UseGatewayCloudIdentity) return {};
  MORVELIN_TRY(type, aliCloudCallerIdentityType(d));
  if (type == "Account") return Fail("alicloud root account access keys are not supported, use a RAM user access key");
  return {};
}

}  // namespace morvelin::targets
