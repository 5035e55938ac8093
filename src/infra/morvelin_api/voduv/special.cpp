// The operations of ops.def with steps of their own: the reads that create a
// missing document, cluster record or leadership registration.
#include "infra/log/log.h"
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

Result<bool> ApiImpl::DUZCheckCluster(const std::string& creds, const std::string& accountId,
                                      const std::string& accessId) {
  auto headers = ServiceHeaders(creds);
  urlx::Values query = {{"account_id", {accountId}}, {"access_id", {accessId}}};
  MORVELIN_TRY(body,
               Request("GET", "/duz-cluster-check", "check if cluster exists", &query, "", &headers, {200}));
  MORVELIN_TRY(reply, Call::DecodeBody<CheckClusterReplyObj>(body, "Failed to unmarshal"));
  return !reply.ClusterIDs.empty();
}

Result<GetClusterOperationalConfigReplyObj> ApiImpl::createClusterStatus(const std::string& creds,
                                                                         const ClusterIdentity& id) {
  MORVELIN_TRY(body,
               RequestEx<int>("POST", "/cluster-config", "create cluster config", creds, id, nullptr, {202}));
  return Call::DecodeBody<GetClusterOperationalConfigReplyObj>(
      body, "Failed to unmarshal cluster config reply object");
}

Result<GetClusterOperationalConfigReplyObj> ApiImpl::GetClusterConfig(const std::string& creds,
                                                                      const ClusterIdentity& id) {
  auto body = RequestEx<int>("GET", "/cluster-config", "get cluster config", creds, id, nullptr, {200});
  if (!body) {
    if (IsNotFound(body.error())) return createClusterStatus(creds, id);
    return Fail(body.error());
  }
  return Call::DecodeBody<GetClusterOperationalConfigReplyObj>(
      *body, "Failed to unmarshal cluster config reply object");
}

// The kinds a cluster asks to lead when it first registers.
const std::vector<uint32_t> kFirstRegistrationLeadership = {64, 2, 4, 8, 32, 128};

Result<GetOperationalLeadershipObj> ApiImpl::GetClusterOperationalLeadership(const std::string& creds,
                                                                             const ClusterIdentity& id) {
  auto body =
      RequestEx<int>("GET", "/operation-leadership", "get cluster leadership", creds, id, nullptr, {200});
  if (!body) {
    if (!IsNotFound(body.error())) return Fail(body.error());
    MORVELIN_TRY(reg, RegisterOperationLeader(creds, id, {kFirstRegistrationLeadership, ""}));
    GetOperationalLeadershipObj out;
    out.ClusterId = reg.ClusterId;
    out.Leadership = reg.GetLeadership();
    out.LeadersState = reg.LeadersState;
    return out;
  }
  return Call::DecodeBody<GetOperationalLeadershipObj>(*body,
                                                       "Failed to unmarshal GetOperationalLeadershipObj");
}

Result<void> ApiImpl::UpdateGatewayKeepAliveStatus(const std::string& creds, const ClusterIdentity& id,
                                                   const std::string& uuid,
                                                   const APIGatewayInstanceAnalytic& info) {
  auto encoded = json::Marshal(info);
  if (!encoded) {
    log::Errorf("error marshalling collected info struct, not sending any data to voduv, {}",
                encoded.error().Message());
    return Fail(encoded.error());
  }
  SetGatewayInstanceInfoInput body{uuid, *encoded};
  MORVELIN_TRY(reply, RequestEx("POST", "/gateway-keep-alive-status", "update keep alive status and info",
                                creds, id, &body, {202}));
  (void)reply;
  return {};
}

Result<AllowedAccessesOutput> ApiImpl::ListAllowedAccesses(const std::string& creds,
                                                           const ClusterIdentity& id,
                                                           const AllowedAccessFilter* filter) {
  auto headers = ServiceHeaders(creds);
  auto query = CommonQuery(id);
  if (filter != nullptr) {
    if (!filter->AccessID.empty()) query["access_id_filter"] = {filter->AccessID};
    if (!filter->Names.empty()) query["names"] = {JoinComma(filter->Names)};
  }
  MORVELIN_TRY(body, Request("GET", "/gateway-config/allowed_accesses", "get allowed accesses", &query, "",
                             &headers, {200}));
  AllowedAccessesOutput out;
  MORVELIN_TRY_VOID(json::Unmarshal(body, out));
  return out;
}

Result<void> ApiImpl::DeleteAllowedAccesses(const std::string& creds, const ClusterIdentity& id,
                                            const std::vector<std::string>& names) {
  if (names.empty()) return Fail(Error("names must not be empty"));
  auto headers = ServiceHeaders(creds);
  auto query = CommonQuery(id);
  query["names"] = {JoinComma(names)};
  MORVELIN_TRY(body, Request("DELETE", "/gateway-config/allowed_accesses", "delete allowed accesses", &query,
                             "", &headers, {200}));
  (void)body;
  return {};
}

}  // namespace morvelin::voduv
