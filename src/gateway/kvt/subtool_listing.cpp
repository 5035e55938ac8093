#include "gateway/kvt/subtool_listing.h"

#include <utility>

#include "gateway/kvt/db_dispatch.h"
#include "gateway/kvt/errors.h"
#include "gateway/kvt/kvt_wiring_slot.h"
#include "gateway/kvt/prompt.h"
#include "gateway/kvt/quorum_switch.h"
#include "gateway/kvt/subtool_catalogue.h"
#include "gateway/requests/per_request_client.h"
#include "gateway/runtime/admin_client.h"
#include "gateway/runtime/config_login.h"
#include "gateway/runtime/gateway_config.h"
#include "microservices/common/dberr/dberr.h"

namespace morvelin::kvt {

namespace {

replaceableSlot<subToolSources>& sources() {
  static replaceableSlot<subToolSources> slot(DefaultSubToolSources());
  return slot;
}

Error accessDenied() { return TargetQueryClientErr(Errorf("access denied or secret not found")); }

// The credentials of a service secret; a forced refresh drops the cached
// dynamic-secret value first.
Result<std::string> resolveServiceSecretCredentials(const kvtPlatform& p, const std::string& secretName,
                                                    const types::Item& item, const std::string& sessionId,
                                                    bool forceRefresh) {
  const std::string type = item.ItemType;
  if (type == "DYNAMIC_SECRET") {
    std::string accessId, uniqueId;
    if (auto ids = p.callerIds()) {
      accessId = ids->accessId;
      uniqueId = ids->uniqueId;
    }
    const std::string identifier = uniqueId.empty() ? "kvt-unknown" : uniqueId;
    const std::string key = sessionId.empty() ? ""
                                              : dsValueCacheKey(gateway::GetAdminAccountId(), accessId, secretName,
                                                                identifier, sessionId, "");
    auto fetch = [&]() -> Result<std::string> {
      auto out = p.dynamicSecretValue(secretName, identifier, "");
      if (!out) return Fail(Wrapf(out.error(), "failed to get dynamic secret value: {}"));
      if (!out->Error.empty()) return Fail("dynamic secret returned error: {}", out->Error);
      return out->Value;
    };
    if (key.empty()) return fetch();
    if (forceRefresh) gateway::AiDynamicSecretStore().InvalidateKey(key);
    MORVELIN_TRY(loaded, gateway::AiDynamicSecretStore().TryGetOrLoad(key, fetch));
    return loaded.value;
  }
  if (type == "ROTATED_SECRET") {
    auto value = p.getRotatedSecretValue(secretName);
    if (!value) return Fail(Wrapf(value.error(), "failed to get rotated secret value: {}"));
    auto creds = RotatedSecretValueToCredentialsJSON(value->Value);
    if (!creds) return Fail(Wrapf(creds.error(), "failed to convert rotated secret credentials: {}"));
    return *creds;
  }
  return Fail(TargetQueryClientErr(Errorf("unsupported secret type for service MCP: {}", type)));
}

bool isRDP(const types::Item& item, const std::string& targetType) {
  return item.ItemType == "DYNAMIC_SECRET" && item.ItemGeneralInfo->DynamicSecretProducerInfo->ProducerType == "rdp" &&
         targetType == "ssh";
}

// The remote sub-tools of a remote type; none for other types.
std::optional<ListSubToolsResponse> remoteAnswer(const types::Item& item, const std::string& targetType) {
  auto tools = RemoteSubTools(targetType, isRDP(item, targetType));
  if (!tools) return std::nullopt;
  return ListSubToolsResponse{.TargetType = targetType, .Tools = std::move(*tools)};
}

Result<ListSubToolsResponse> listSubToolsForStaticSecret(const http_ex::CancelContext& ctx, const kvtPlatform& p,
                                                         const subToolSources& s, const std::string& accountId,
                                                         const std::string& secretName, int64_t itemId) {
  auto value = p.getSecretValue(secretName);
  if (!value) return Fail(Wrapf(value.error(), "failed to get static secret value: {}"));
  MORVELIN_TRY(cfg, ParseStaticMCPConfig(value->Value));
  cfg->TenantScope = accountId + "|" + std::to_string(itemId);
  cfg->SecretName = secretName;
  const RefreshTokenPersister persist = p.persister ? p.persister(secretName) : RefreshTokenPersister();
  auto tools = gateway::AiSubToolsStore().TryGetOrLoad(cfg->MCPURL, [&]() -> Result<std::vector<ListSubToolsTool>> {
    MORVELIN_TRY(server, s.spawnStatic(ctx, *cfg, persist));
    auto listed = listToolsFromMCPServer(ctx, *server);
    (void)server->Close();
    if (!listed) return Fail(Wrapf(listed.error(), "failed to list tools from static MCP server: {}"));
    return *listed;
  });
  if (!tools) return Fail(tools.error());
  return ListSubToolsResponse{.TargetType = "custom-mcp", .Tools = std::move(tools->value)};
}

Result<ListSubToolsResponse> listSubToolsForServiceSecret(const http_ex::CancelContext& ctx, const kvtPlatform& p,
                                                          const subToolSources& s, const types::Item& item,
                                                          const std::string& secretName,
                                                          const std::string& sessionId) {
  if (item.ItemTargetsAssoc.empty() || !item.ItemTargetsAssoc.front())
    return Fail(TargetQueryClientErr(Errorf("secret has no associated target")));
  const types::ItemTargetAssociation& first = *item.ItemTargetsAssoc.front();
  std::string targetType = first.TargetType;
  if (const auto* tools = StaticSubTools(targetType)) return ListSubToolsResponse{.TargetType = targetType, .Tools = *tools};
  if (auto r = remoteAnswer(item, targetType)) return std::move(*r);
  auto name = resolveTargetName(p, &first);
  if (!name) return Fail(Wrapf(name.error(), "failed to resolve target: {}"));
  auto details = p.getTargetDetails(*name);
  if (!details) return Fail(Wrapf(details.error(), "failed to get target details: {}"));
  if (!details->Target) return Fail("empty target details for {}", *name);
  targetType = details->Target->TargetType;
  if (auto r = remoteAnswer(item, targetType)) return std::move(*r);
  if (classifyTarget(targetType) != TargetKind::Service) {
    return Fail(TargetQueryClientErr(Errorf(
        "target type {} does not expose an MCP server; list-sub-tools is only valid for service secrets", targetType)));
  }
  const types::TargetTypeDetailsInput* value = details->Value ? &*details->Value : nullptr;
  auto attempt = [&](bool refresh) -> Result<std::vector<ListSubToolsTool>> {
    MORVELIN_TRY(creds, resolveServiceSecretCredentials(p, secretName, item, sessionId, refresh));
    auto server = s.spawnService(ctx, targetType, value, creds);
    if (!server) return Fail(Wrapf(server.error(), "failed to spawn service MCP server: {}"));
    auto listed = listToolsFromMCPServer(ctx, *server->server);
    if (server->cleanup) server->cleanup();
    if (!listed) return Fail(Wrapf(listed.error(), "failed to list tools from service MCP server: {}"));
    return *listed;
  };
  auto tools = gateway::AiSubToolsStore().TryGetOrLoad(targetType, [&]() -> Result<std::vector<ListSubToolsTool>> {
    auto first = attempt(false);
    if (first || !IsCredentialError(first.error())) return first;
    return attempt(true);
  });
  if (!tools) return Fail(tools.error());
  return ListSubToolsResponse{.TargetType = targetType, .Tools = std::move(tools->value)};
}

}  // namespace

subToolSources DefaultSubToolSources() {
  subToolSources s;
  s.spawnStatic = [](const http_ex::CancelContext& ctx, const StaticMCPConfig& cfg, const RefreshTokenPersister& p) {
    return SpawnStaticMCPServer(ctx, cfg, "", "", p);
  };
  s.spawnService = SpawnServiceMCPServer;
  return s;
}

subToolSources SetSubToolSourcesForTests(subToolSources s) { return sources().Set(std::move(s)); }

Result<std::vector<ListSubToolsTool>> listToolsFromMCPServer(const http_ex::CancelContext& ctx, MCPServerConn& server) {
  MORVELIN_TRY(tools, server.ListTools(ctx));
  std::vector<ListSubToolsTool> out;
  for (auto& t : tools) {
    if (t.name.empty()) continue;
    out.push_back({t.name, t.description, t.inputSchema});
  }
  return out;
}

Result<ListSubToolsResponse> listSubTools(const http_ex::CancelContext& ctx, const kvtPlatform& p,
                                          const ListSubToolsRequest& req) {
  const subToolSources s = sources().Get();
  auto perms = p.describePermissions(req.SecretName);
  if (!perms) return Fail(Wrapf(perms.error(), "failed to describe permissions: {}"));
  bool allowed = false;
  for (const auto& c : perms->ClientPermissions) allowed = allowed || c == "kvt_allow_access";
  if (!allowed) return Fail(accessDenied());
  auto described = p.describeItem(req.SecretName);
  if (!described) {
    if (dberr::IsNotFoundError(described.error())) return Fail(accessDenied());
    return Fail(Wrapf(described.error(), "failed to describe secret: {}"));
  }
  if (!described->Item) return Fail(accessDenied());
  const types::Item& item = *described->Item;
  const std::string accountId = gateway::GetAdminAccountId();
  const std::string type = item.ItemType;
  if (type == "DYNAMIC_SECRET" || type == "ROTATED_SECRET")
    return listSubToolsForServiceSecret(ctx, p, s, item, req.SecretName, dsValueCacheSessionID(req.McpId, req.AgentId));
  if (type == "SSH_CERT_ISSUER") {
    const AnyMap remoteUser{
        {"remote_user",
         Any::Of(AnyMap{{"type", Any::Of(std::string("string"))},
                        {"description", Any::Of(std::string("The user to log in as, one the issuer allows. Needed only "
                                                            "when the issuer allows more than one; the error then "
                                                            "lists them."))}})}};
    return ListSubToolsResponse{.TargetType = "ssh", .Tools = remoteSubTools("ssh", false, remoteUser)};
  }
  if (type == "STATIC_SECRET") return listSubToolsForStaticSecret(ctx, p, s, accountId, req.SecretName, item.ItemID);
  return Fail(TargetQueryClientErr(Errorf("unsupported secret type: {}", type)));
}

Result<std::optional<ListSubToolsResponse>> executeListSubTools(const http_ex::CancelContext& parent,
                                                                const gateway::requests::Request& httpReq,
                                                                const ListSubToolsRequest& req) {
  const http_ex::CancelContext ctx = parent.WithTimeout(Seconds(210));
  MORVELIN_TRY(client, gateway::requests::GetMorvelinClient(httpReq));
  auto admin = gateway::adminAccountClient();
  if (!admin) return Fail(Wrapf(admin.error(), "internal error: {}"));
  MORVELIN_TRY(reply, listSubTools(ctx, kvtPlatformOf(ctx, client, *admin), req));
  return std::optional<ListSubToolsResponse>(std::move(reply));
}

}  // namespace morvelin::kvt
