// list_auth_methods, list_roles and list_targets: one listing each, the
// records whole or cut down to the output fields asked for.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "api_client/models.h"
#include "api_client/operations.h"
#include "client/commands/mcp/morvelin_client.h"
#include "client/commands/mcp/output_fields.h"
#include "client/commands/mcp/tool_common.h"
#include "client/commands/mcp/tools.h"
#include "core/gotime.h"
#include "core/json.h"

namespace morvelin::commands::mcptools {
namespace {

using api_client::AuthMethod;
using api_client::Role;
using api_client::Target;

#define MV_OUT(R, FN, F) [](const R& r) -> std::optional<Any> { return FN(r.F); }

const OutputTable<AuthMethod>& AuthMethodOutputFields() {
  static const OutputTable<AuthMethod> table = {
      {"AuthMethodName", {{"AuthMethodName", MV_OUT(AuthMethod, TextOr, AuthMethodName)}}},
      {"NumberOfAuthMethods", {{"AuthMethodName", MV_OUT(AuthMethod, TextOr, AuthMethodName)}}},
      {"AuthMethodAccessId", {{"AuthMethodAccessId", MV_OUT(AuthMethod, TextOr, AuthMethodAccessId)}}},
      {"AccountId", {{"AccountId", MV_OUT(AuthMethod, TextOr, AccountId)}}},
      {"Description", {{"Description", MV_OUT(AuthMethod, TextOr, Description)}}},
      {"AccessDate", {{"AccessDate", MV_OUT(AuthMethod, TextOr, AccessDateDisplay)}}},
      {"CreationDate", {{"CreationDate", MV_OUT(AuthMethod, DateOr, CreationDate)}}},
      {"ModificationDate", {{"ModificationDate", MV_OUT(AuthMethod, DateOr, ModificationDate)}}},
      {"IsApproved", {{"IsApproved", MV_OUT(AuthMethod, BoolOr, IsApproved)}}},
      {"DeleteProtection", {{"DeleteProtection", MV_OUT(AuthMethod, BoolOr, DeleteProtection)}}},
      {"AccessInfo", {{"AccessInfo", MV_OUT(AuthMethod, RecordOr, AccessInfo)}}},
      {"AuthMethodAdditionalData",
       {{"AuthMethodAdditionalData", MV_OUT(AuthMethod, RecordOr, AuthMethodAdditionalData)}}},
      {"AssociatedGwIds", {{"AssociatedGwIds", MV_OUT(AuthMethod, ListOr, AssociatedGwIds)}}},
      {"AuthMethodRolesAssoc", {{"AuthMethodRolesAssoc", MV_OUT(AuthMethod, ListOr, AuthMethodRolesAssoc)}}},
      {"ClientPermissions", {{"ClientPermissions", MV_OUT(AuthMethod, ListOr, ClientPermissions)}}},
  };
  return table;
}

const OutputTable<Role>& RoleOutputFields() {
  static const OutputTable<Role> table = {
      {"RoleName", {{"RoleName", MV_OUT(Role, TextOr, RoleName)}}},
      {"NumberOfRoles", {{"RoleName", MV_OUT(Role, TextOr, RoleName)}}},
      {"Comment", {{"Comment", MV_OUT(Role, TextOr, Comment)}}},
      {"Rules", {{"Rules", MV_OUT(Role, RecordOr, Rules)}}},
      {"AccessDate", {{"AccessDate", MV_OUT(Role, DateOr, AccessDate)}}},
      {"AccessDateDisplay", {{"AccessDateDisplay", MV_OUT(Role, TextOr, AccessDateDisplay)}}},
      {"CreationDate", {{"CreationDate", MV_OUT(Role, DateOr, CreationDate)}}},
      {"ModificationDate", {{"ModificationDate", MV_OUT(Role, DateOr, ModificationDate)}}},
      {"DeleteProtection", {{"DeleteProtection", MV_OUT(Role, BoolOr, DeleteProtection)}}},
      {"ClientPermissions", {{"ClientPermissions", MV_OUT(Role, ListOr, ClientPermissions)}}},
      {"RoleAuthMethodsAssoc", {{"RoleAuthMethodsAssoc", MV_OUT(Role, ListOr, RoleAuthMethodsAssoc)}}},
  };
  return table;
}

Any AttributesOrNull(const Target& t) { return t.Attributes ? Any::Of(*t.Attributes) : Any(); }

const OutputTable<Target>& TargetOutputFields() {
  static const OutputTable<Target> table = {
      {"TargetName", {{"TargetName", MV_OUT(Target, TextOr, TargetName)}}},
      {"NumberOfTargets", {{"TargetName", MV_OUT(Target, TextOr, TargetName)}}},
      {"TargetId", {{"TargetId", MV_OUT(Target, NumberOr, TargetId)}}},
      {"TargetType", {{"TargetType", MV_OUT(Target, TextOr, TargetType)}}},
      {"TargetSubType", {{"TargetSubType", MV_OUT(Target, TextOr, TargetSubType)}}},
      {"TargetDetails", {{"TargetDetails", MV_OUT(Target, TextOr, TargetDetails)}}},
      {"Comment", {{"Comment", MV_OUT(Target, TextOr, Comment)}}},
      {"AccessDate", {{"AccessDate", MV_OUT(Target, TextOr, AccessDateDisplay)}}},
      {"CreationDate", {{"CreationDate", MV_OUT(Target, DateOr, CreationDate)}}},
      {"ModificationDate", {{"ModificationDate", MV_OUT(Target, DateOr, ModificationDate)}}},
      {"LastVersion", {{"LastVersion", MV_OUT(Target, NumberOr, LastVersion)}}},
      {"Attributes", {{"Attributes", [](const Target& t) -> std::optional<Any> { return AttributesOrNull(t); }}}},
      {"AccessRequest",
       {{"AccessRequestStatus", MV_OUT(Target, TextOr, AccessRequestStatus)},
        {"IsAccessRequestEnabled", MV_OUT(Target, BoolOr, IsAccessRequestEnabled)}}},
      {"TargetVersions", {{"TargetVersions", MV_OUT(Target, ListOr, TargetVersions)}}},
      {"ClientPermissions", {{"ClientPermissions", MV_OUT(Target, ListOr, ClientPermissions)}}},
      {"ProtectionKeyName", {{"ProtectionKeyName", MV_OUT(Target, TextOr, ProtectionKeyName)}}},
      {"WithCustomerFragment", {{"WithCustomerFragment", MV_OUT(Target, BoolOr, WithCustomerFragment)}}},
      {"TargetItemsAassociation", {{"TargetItemsAassociation", MV_OUT(Target, ListOr, TargetItemsAssoc)}}},
  };
  return table;
}

#undef MV_OUT

bool Has(const std::vector<std::string>& fields, const char* name) {
  return std::find(fields.begin(), fields.end(), name) != fields.end();
}

// The standard log's line: date and time, the text, a blank, the cause.
void LogLine(const std::string& text, const std::string& cause) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::fprintf(stderr, "%s %s %s\n", stamp, text.c_str(), cause.c_str());
}

Result<api_client::V2ApiService*> Api() {
  auto c = SharedMorvelinClient();
  if (c == nullptr || c->MorvelinApi == nullptr) return Fail("the platform client is not set up");
  return c->MorvelinApi;
}

}  // namespace

Result<mcp::CallToolResult> ListAuthMethodsToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {
  if (auto answered = callAdminTool(ctx, "list_auth_methods", call)) return std::move(*answered);
  auto token = CallerToken(ctx);
  if (!token) return UnauthorizedResult();
  api_client::ListAuthMethods body;
  body.Token = *token;
  body.Filter = String(call.arguments, "filter");
  body.Type = StringList(call.arguments, "type");
  const std::vector<std::string> fields = StringList(call.arguments, "output_fields");
  MORVELIN_TRY(api, Api());
  auto out = api->ListAuthMethodsExecute({.ctx = api_client::Context(ctx.cancel), .service = api, .body = &body});
  if (out.err) return Fail("error listing auth methods: {}", out.err->Message());
  const std::vector<AuthMethod> none;
  const auto& records = out.value.AuthMethods ? *out.value.AuthMethods : none;
  Result<std::string> text = fields.empty()
                                 ? (out.value.AuthMethods ? ListJson(records) : Result<std::string>("null"))
                                 : FilterRecords(AuthMethodOutputFields(), records, fields,
                                                 Has(fields, "NumberOfAuthMethods"), "NumberOfAuthMethods",
                                                 "authMethods");
  if (!text && fields.empty()) return Fail(Wrapf(text.error(), "error marshalling auth methods: {}"));
  if (!text) {
    return Fail(Wrapf(Wrapf(text.error(), "error marshalling auth methods: {}"), "error filtering auth methods: {}"));
  }
  auto masked = MaskMembers(*text, AuthMethodSecretMembers());
  if (!masked) return Fail(Wrapf(masked.error(), "error marshalling auth methods: {}"));
  return mcp::TextResult(*masked);
}

Result<mcp::CallToolResult> ListRolesToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {
  if (auto answered = callAdminTool(ctx, "list_roles", call)) return std::move(*answered);
  auto token = CallerToken(ctx);
  if (!token) return UnauthorizedResult();
  api_client::ListRoles body;
  body.Token = *token;
  body.Filter = String(call.arguments, "filter");
  const std::vector<std::string> fields = StringList(call.arguments, "output_fields");
  MORVELIN_TRY(api, Api());
  auto out = api->ListRolesExecute({.ctx = api_client::Context(ctx.cancel), .service = api, .body = &body});
  if (out.err) return Fail("error listing roles: {}", out.err->Message());
  if (fields.empty()) {
    auto text = json::Marshal(out.value);
    if (!text) return Fail(Wrapf(text.error(), "error marshalling roles: {}"));
    return mcp::TextResult(*text);
  }
  const std::vector<Role> none;
  auto text = FilterRecords(RoleOutputFields(), out.value.Roles ? *out.value.Roles : none, fields,
                            Has(fields, "NumberOfRoles"), "NumberOfRoles", "roles");
  if (!text) {
    LogLine("list-roles error 3", text.error().Message());
    return Fail(Wrapf(text.error(), "error filtering roles: {}"));
  }
  return mcp::TextResult(*text);
}

Result<mcp::CallToolResult> ListTargetsToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {
  if (auto answered = callAdminTool(ctx, "list_targets", call)) return std::move(*answered);
  auto token = CallerToken(ctx);
  if (!token) return UnauthorizedResult();
  api_client::ListTargets body;
  body.Token = *token;
  body.Filter = String(call.arguments, "filter");
  body.Type = StringList(call.arguments, "type");
  const std::vector<std::string> fields = StringList(call.arguments, "output_fields");
  MORVELIN_TRY(api, Api());
  auto out = api->ListTargetsExecute({.ctx = api_client::Context(ctx.cancel), .service = api, .body = &body});
  if (out.err) return mcp::ErrorResult(fmt::format("error listing targets: {}", out.err->Message()));
  if (fields.empty()) {
    if (!out.value.Targets) return mcp::TextResult("null");
    auto text = ListJson(*out.value.Targets);
    if (!text) return Fail(Wrapf(text.error(), "error marshalling targets: {}"));
    return mcp::TextResult(*text);
  }
  const std::vector<Target> none;
  auto text = FilterRecords(TargetOutputFields(), out.value.Targets ? *out.value.Targets : none, fields,
                            Has(fields, "NumberOfTargets"), "NumberOfTargets", "targets");
  if (!text) {
    LogLine("list-targets error 3", text.error().Message());
    return Fail(Wrapf(text.error(), "error filtering targets: {}"));
  }
  return mcp::TextResult(*text);
}

}  // namespace morvelin::commands::mcptools
