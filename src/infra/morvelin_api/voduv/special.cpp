// The operations of ops.def with steps of their own: the document reads that
// create a missing document.
#include "infra/morvelin_api/voduv/api_impl.h"

namespace morvelin::voduv {
namespace {

bool IsNotFound(const Error& e) {
  const auto* api = As<common::ApiError>(e);
  return api != nullptr && api->ErrorCode == common::ErrCodeNotFound;
}

// The query of the reads that may create the document.
urlx::Values CreationQuery(const ClusterIdentity& id, const std::string& protectionKeyName,
                           const std::string& queueType) {
  urlx::Values q = ApiImpl::CommonQuery(id);
  q["config_protection_key_name"] = {protectionKeyName};
  q["config_gateway_queue_type"] = {queueType};
  return q;
}

constexpr std::string_view kFullPath = "/gateway-config/full";
constexpr std::string_view kPartialPath = "/gateway-config/partial";

}  // namespace

Result<GetGatewayConfigReplyObj> ApiImpl::createGatewayConfig(const http_ex::CancelContext& ctx,
                                                              const std::string& creds,
                                                              const ClusterIdentity& id,
                                                              const std::string& protectionKeyName,
                                                              const std::string& queueType) {
  auto headers = ServiceHeaders(creds);
  auto query = CreationQuery(id, protectionKeyName, queueType);
  auto body =
      RequestContext(ctx, "POST", kFullPath, "create gateway configuration", &query, "", &headers, {202});
  if (!body) return Fail(SendFailed(kFullPath, body.error()));
  return Call::DecodeBody<GetGatewayConfigReplyObj>(*body, "Failed to unmarshal GetGatewayConfigReplyObj");
}

Result<GetGatewayConfigReplyObj> ApiImpl::GetGatewayConfiguration(const std::string& creds,
                                                                  const ClusterIdentity& id,
                                                                  const std::string& protectionKeyName,
                                                                  const std::string& queueType) {
  return GetGatewayConfigurationWithContext(http_ex::CancelContext::Background(), creds, id,
                                            protectionKeyName, queueType);
}

Result<GetGatewayConfigReplyObj> ApiImpl::GetGatewayConfigurationWithContext(
    const http_ex::CancelContext& ctx, const std::string& creds, const ClusterIdentity& id,
    const std::string& protectionKeyName, const std::string& queueType) {
  auto inner = [&]() -> Result<GetGatewayConfigReplyObj> {
    auto headers = ServiceHeaders(creds);
    auto query = CreationQuery(id, protectionKeyName, queueType);
    auto body = RequestContext(ctx, "GET", kFullPath, "get full configuration", &query, "", &headers, {200});
    if (body) {
      return Call::DecodeBody<GetGatewayConfigReplyObj>(*body,
                                                        "Failed to unmarshal GetGatewayConfigReplyObj");
    }
    if (IsNotFound(body.error())) return createGatewayConfig(ctx, creds, id, protectionKeyName, queueType);
    return Fail(SendFailed(kFullPath, body.error()));
  };
  auto out = inner();
  if (!out) return Fail(SendFailed(kFullPath, out.error()));
  return out;
}

Result<GetGatewayConfigPartReplyObj> ApiImpl::GetGatewayConfigurationPart(
    const std::string& creds, const ClusterIdentity& id, const std::string& partName,
    const std::string& protectionKeyName, const std::string& queueType) {
  auto headers = ServiceHeaders(creds);
  auto query = CommonQuery(id);
  query["config_part_type"] = {partName};
  auto read = [&] {
    return Request("GET", kPartialPath, "get partial configuration", &query, "", &headers, {200});
  };
  auto body = read();
  if (!body && IsNotFound(body.error())) {
    auto created =
        createGatewayConfig(http_ex::CancelContext::Background(), creds, id, protectionKeyName, queueType);
    if (!created) return Fail(SendFailed(kPartialPath, created.error()));
    body = read();
  }
  if (!body) return Fail(SendFailed(kPartialPath, body.error()));
  return Call::DecodeBody<GetGatewayConfigPartReplyObj>(*body,
                                                        "Failed to unmarshal GetGatewayConfigPartReplyObj");
}

Result<GetLatestGatewayConfigHashReplyObj> ApiImpl::GetLatestGatewayConfigHash(
    const std::string& creds, const ClusterIdentity& id, const std::string& protectionKeyName,
    const std::string& queueType) {
  auto headers = ServiceHeaders(creds);
  auto query = CreationQuery(id, protectionKeyName, queueType);
  auto body = Request("GET", "/gateway-config-hash", "get gateway config hash", &query, "", &headers, {200});
  if (!body) {
    if (!IsNotFound(body.error())) return Fail(body.error());
    MORVELIN_TRY(created, createGatewayConfig(http_ex::CancelContext::Background(), creds, id,
                                              protectionKeyName, queueType));
    GetLatestGatewayConfigHashReplyObj out;
    out.ClusterId = created.ClusterId;
    out.VoduvClusterId = created.VoduvClusterId;
    out.Hash = created.TotalHash;
    return out;
  }
  return Call::DecodeBody<GetLatestGatewayConfigHashReplyObj>(
      *body, "Failed to unmarshal GetLatestGatewayConfigHashReplyObj");
}

}  // namespace morvelin::voduv
