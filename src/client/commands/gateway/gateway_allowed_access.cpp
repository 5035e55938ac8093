#include "client/commands/gateway/gateway_allowed_access.h"

#include <algorithm>
#include <regex>

#include "cli/context.h"
#include "client/commands/common/command_factory_def.h"
#include "client/commands/common/util.h"
#include "core/gofmt.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "gateway/requests/access_type_detection.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

constexpr const char* kAllowedAccessPath = "/config/allowed_access";
constexpr const char* kNameTag =
    R"(cli:"*n,name" nonBlank:"true" blankSays:"name is required" prefixed:"true" usage:"Allowed access name" json:"name")";

void embedCommon(reflect::Fields& f, client::GatewayURL& gateway, client::Profile& profile,
                 client::Cmd& cmd) {
  f.Embed("GatewayURL", gateway);
  f.Embed("Profile", profile);
  f.Embed("Cmd", cmd);
}

Result<ReqHeaders> authHeader(sdk::Client* client) {
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  return auth;
}

bool isPermission(const std::string& p) {
  if (p == "any") return true;
  const auto& all = types::AccessPermissionValues();
  return std::find(all.begin(), all.end(), p) != all.end();
}

// The rules type of the first auth method with that access id or alias;
// else the type the id itself names.
std::string resolveAccessType(sdk::Client* client, const std::string& accessId) {
  if (auto list = client->ListAuthMethods({}); list && *list) {
    for (const auto& am : (*list)->AuthMethods) {
      if (am.AuthMethodAccessID == accessId || am.AccessInfo.AccessIdAlias == accessId) {
        if (!am.AccessInfo.AccessRulesType.empty()) return am.AccessInfo.AccessRulesType;
        break;
      }
    }
  }
  return gateway::requests::FindAccessType(accessId);
}

types::AllowedAccessInput allowedAccessArgsToInput(sdk::Client* client, const AllowedAccessArgs& a) {
  types::AllowedAccessInput in;
  in.Name = a.Name;
  in.AccessID = a.AccessID;
  in.Description = a.Description;
  in.AccessType = resolveAccessType(client, a.AccessID);
  in.SubClaims = a.sc;
  in.Permissions = a.permissionsList;
  in.SubClaimsCaseInsensitive = a.SubClaimsCaseInsensitive;
  in.IsValid = true;
  in.Editable = true;
  return in;
}

Result<types::AllowedAccess> updateOrCreateAllowedAccess(sdk::Client* client, const std::string& url,
                                                         const std::string& action,
                                                         types::AllowedAccessInput in) {
  MORVELIN_TRY(auth, authHeader(client));
  if (action == "create") {
    utils::TrimSpacesInObjectName(in.Name);
  } else {
    utils::TrimSpacesInObjectName(in.NewName);
  }
  auto reply = doMorvelinReq(action == "create" ? "POST" : "PUT", url, kAllowedAccessPath,
                             action + " allowed access", nullptr, ReqBody::Of(in), &auth, {200});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to {} gateway allowed access: {}", action));
  types::AllowedAccess out;
  if (auto r = json::Unmarshal(reply.Body, out); !r) {
    return Fail(Wrapf(r.error(), "failed to unmarshal gateway allowed access: {}"));
  }
  return out;
}

}  // namespace

void AllowedAccessArgs::Reflect(reflect::Fields& f) {
  f("Name", Name, kNameTag);
  f("Description", Description, R"(cli:"description" usage:"Allowed access description" json:"description")");
  f("AccessID", AccessID,
    R"(cli:"*access-id" nonBlank:"true" usage:"The access id to be attached to this allowed access" json:"access-id")");
  f("SubClaims", SubClaims,
    R"x(cli:"s,sub-claims" usage:"key/val of sub claims, e.g group=admins,developers" json:"sub-claims")x");
  f("Permissions", Permissions,
    R"x(cli:"p,permissions" usage:"Comma-seperated list of permissions for this allowed access. Available permissions: [defaults,targets,classic_keys,automatic_migration,ldap_auth,kerberos_auth,dynamic_secret,k8s_auth,log_forwarding,zero_knowledge_encryption,rotated_secret,caching,event_forwarding,admin,kmip,general,tvx_config,hsm,acme,scep,vqx,rotate_secret_value]" json:"permissions")x");
  f("IsSubClaimsCaseSensitive", IsSubClaimsCaseSensitive,
    R"x(cli:"c,case-sensitive" dft:"true" usage:"Treat sub claims as case-sensitive" json:"case-sensitive")x");
}

Result<void> parseAllowedAccessArgs(AllowedAccessArgs& a) {
  if (a.Name.empty()) return Fail("name is required");
  if (a.AccessID.empty()) return Fail("access id is required");
  static const std::regex kAccessId("^p-([A-Za-z0-9]{14}|[A-Za-z0-9]{12})$");
  if (a.AccessID != "*" && !std::regex_match(a.AccessID, kAccessId))
    return Fail("access id format is invalid");
  a.permissionsList.clear();
  if (!a.Permissions.empty()) {
    size_t start = 0;
    while (true) {
      const size_t comma = a.Permissions.find(',', start);
      const std::string piece = utils::TrimSpace(
          a.Permissions.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (!isPermission(piece)) return Fail("invalid permission value: {}", Q(piece));
      a.permissionsList.emplace_back(piece);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  if (!a.SubClaims.empty()) {
    a.sc = GetSubClaims(a.SubClaims);
    a.SubClaimsCaseInsensitive = a.IsSubClaimsCaseSensitive == "false";
  }
  return {};
}

// ---- create and update -----------------------------------------------------------

void gatewayCreateAllowedAccess::Reflect(reflect::Fields& f) {
  f.Embed("AllowedAccessArgs", args);
  embedCommon(f, gateway, *this, *this);
}

Result<void> gatewayCreateAllowedAccess::PreRun(const client::RunContext&, cli::Context&, bool) {
  return parseAllowedAccessArgs(args);
}

client::RunResult gatewayCreateAllowedAccess::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&gateway.GatewayUrl));
  MORVELIN_TRY(out, updateOrCreateAllowedAccess(client, gateway.GatewayUrl, "create",
                                                allowedAccessArgsToInput(client, args)));
  return client::RunResult::Of(std::move(out));
}

void gatewayUpdateAllowedAccess::Reflect(reflect::Fields& f) {
  f("NewName", NewName, R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" prefixed:"true" usage:"New allowed access name" json:"new-name")");
  f.Embed("AllowedAccessArgs", args);
  embedCommon(f, gateway, *this, *this);
}

Result<void> gatewayUpdateAllowedAccess::PreRun(const client::RunContext&, cli::Context&, bool) {
  return parseAllowedAccessArgs(args);
}

client::RunResult gatewayUpdateAllowedAccess::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&gateway.GatewayUrl));
  types::AllowedAccessInput in = allowedAccessArgsToInput(client, args);
  in.NewName = NewName;
  MORVELIN_TRY(out, updateOrCreateAllowedAccess(client, gateway.GatewayUrl, "update", std::move(in)));
  return client::RunResult::Of(std::move(out));
}

// ---- get and delete ------------------------------------------------------------------

void gatewayGetAllowedAccess::Reflect(reflect::Fields& f) {
  f("AllowedAccessName", AllowedAccessName, kNameTag);
  embedCommon(f, gateway, *this, *this);
}

client::RunResult gatewayGetAllowedAccess::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&gateway.GatewayUrl));
  if (AllowedAccessName.empty()) return Fail("name is required");
  MORVELIN_TRY(auth, authHeader(client));
  urlx::Values query;
  query["name"] = {AllowedAccessName};
  auto reply = doMorvelinReq("GET", gateway.GatewayUrl, kAllowedAccessPath, "get allowed access", &query, {},
                             &auth, {200});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to get gateway allowed access: {}"));
  types::AllowedAccess out;
  if (auto r = json::Unmarshal(reply.Body, out); !r) {
    return Fail(Wrapf(r.error(), "failed to unmarshal gateway allowed access: {}"));
  }
  return client::RunResult::Of(std::move(out));
}

namespace {
struct gatewayDeleteAllowedAccessOutput {
  std::string AllowedAccessName;
  void Reflect(reflect::Fields& f) {
    f("AllowedAccessName", AllowedAccessName, R"(json:"allowed_access_name")");
  }
};
struct emptyOutput {
  void Reflect(reflect::Fields&) {}
};
}  // namespace

void gatewayDeleteAllowedAccess::Reflect(reflect::Fields& f) {
  f("AllowedAccessName", AllowedAccessName, kNameTag);
  embedCommon(f, gateway, *this, *this);
}

client::RunResult gatewayDeleteAllowedAccess::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&gateway.GatewayUrl));
  if (AllowedAccessName.empty()) return Fail("name is required");
  MORVELIN_TRY(auth, authHeader(client));
  urlx::Values query;
  query["names"] = {AllowedAccessName};
  auto reply = doMorvelinReq("DELETE", gateway.GatewayUrl, "/config/allowed_accesses",
                             "delete allowed access", &query, {}, &auth, {200});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to delete gateway allowed access: {}"));
  ran = true;
  return client::RunResult::Of(gatewayDeleteAllowedAccessOutput{AllowedAccessName});
}

Result<void> gatewayDeleteAllowedAccess::Output(const client::RunContext&, cli::Context& fctx) {
  if (!ran) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("Allowed access {} was successfully deleted\n", fctx.Color().Bold(AllowedAccessName));
  return {};
}

// ---- the platform's access-id list of a cluster ------------------------------------

void addGatewayAllowedAccessId::Reflect(reflect::Fields& f) {
  f("ClusterName", ClusterName,
    R"(cli:"*c,cluster-name" nonBlank:"true" usage:"The name of the updated cluster" json:"cluster-name")");
  f("AccessId", AccessId,
    R"(cli:"*a,access-id" nonBlank:"true" usage:"The access id to be able to access the gateway." json:"access-id")");
  f("SubClaims", SubClaims,
    R"x(cli:"s,sub-claims" usage:"key/val of sub claims, e.g group=admins,developers" json:"sub-claims")x");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult addGatewayAllowedAccessId::Run(const client::RunContext&, sdk::Client* client, bool) {
  types::UpdateGwAllowedAccessIdsInput in;
  in.ClusterId = ClusterName;
  in.UpdateGwAllowedAccessIds.AllowedAccessIdsToAdd.push_back({AccessId, GetSubClaims(SubClaims)});
  if (auto r = client->UpdateGWAllowedAccessIds(in); !r) {
    return Fail(Wrapf(r.error(), "failed to add access id '{}': {}", AccessId));
  }
  ran = true;
  return client::RunResult::Of(emptyOutput{});
}

Result<void> addGatewayAllowedAccessId::Output(const client::RunContext&, cli::Context& fctx) {
  if (!ran) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("Allowed access {} was successfully added\n", strconv::EscapeUnprintable(AccessId));
  return {};
}

void deleteGatewayAllowedAccessId::Reflect(reflect::Fields& f) {
  f("ClusterName", ClusterName,
    R"(cli:"*c,cluster-name" nonBlank:"true" usage:"The name of the updated cluster" json:"cluster-name")");
  f("AccessId", AccessId,
    R"(cli:"*a,access-id" nonBlank:"true" usage:"The access id to be stripped of access to the gateway." json:"access-id")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult deleteGatewayAllowedAccessId::Run(const client::RunContext&, sdk::Client* client, bool) {
  types::UpdateGwAllowedAccessIdsInput in;
  in.ClusterId = ClusterName;
  in.UpdateGwAllowedAccessIds.AllowedAccessIdsToRemove.push_back({AccessId, {}});
  if (auto r = client->UpdateGWAllowedAccessIds(in); !r) {
    return Fail(Wrapf(r.error(), "failed to delete access id '{}': {}", AccessId));
  }
  ran = true;
  return client::RunResult::Of(emptyOutput{});
}

Result<void> deleteGatewayAllowedAccessId::Output(const client::RunContext&, cli::Context& fctx) {
  if (!ran) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("Allowed access {} was successfully deleted\n", strconv::EscapeUnprintable(AccessId));
  return {};
}

}  // namespace morvelin::commands

MORVELIN_COMMAND_FACTORY(morvelin::commands::addGatewayAllowedAccessId)
MORVELIN_COMMAND_FACTORY(morvelin::commands::deleteGatewayAllowedAccessId)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayCreateAllowedAccess)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayDeleteAllowedAccess)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayGetAllowedAccess)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayUpdateAllowedAccess)
