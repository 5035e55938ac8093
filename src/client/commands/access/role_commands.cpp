#include "client/commands/access/role_commands.h"

#include <algorithm>

#include "client/commands/common/output_context.h"
#include "client/commands/access/role_rules.h"
#include "client/registry.h"
#include "core/strconv.h"

namespace morvelin::commands {

namespace {

constexpr std::string_view kAllOwnScoped = R"("all", "own", "scoped", or none)";
constexpr std::string_view kAllOwn = R"("all", "own", or none)";
constexpr std::string_view kAllScoped = R"("all", "scoped", or none)";
constexpr std::string_view kAll = R"("all", or none)";

// The capabilities that "all" grants on event forwarders.
const std::vector<std::string> kForwarderCapabilities = {"read", "list", "update", "create", "delete"};

Result<void> checkAccepted(const AccessFlagRow& row, const std::string& value) {
  if (value.empty()) return {};
  if (std::find(row.accepted.begin(), row.accepted.end(), value) != row.accepted.end()) return {};
  return Fail("{} must be one of the following: {}", row.flag, row.acceptedText);
}

// A fresh object of a registered command type, or null.
template <class T>
std::unique_ptr<T> freshCommand(const std::string& name) {
  auto r = client::GlobalRegistry().Get(name);
  if (auto* typed = dynamic_cast<T*>(r.get())) {
    r.release();
    return std::unique_ptr<T>(typed);
  }
  return nullptr;
}

// The set-role-rule run of one rule (its pre-run does not run: the rule is
// already in stored form). Whether the role changed goes to `changed`.
Result<void> runSetRule(const client::RunContext& ctx, sdk::Client* client, bool curl, const std::string& role,
                        std::string_view ruleType, const LevelRule& rule, bool* changed,
                        std::string_view internalError) {
  auto cmd = freshCommand<setRoleRule>("set-role-rule");
  if (!cmd) return Fail(Error(std::string(internalError)));
  cmd->RoleName = role;
  cmd->RuleType = std::string(ruleType);
  cmd->Path = rule.path;
  cmd->Capability = rule.capabilities;
  auto r = cmd->Run(ctx, client, curl);
  if (r.error) return Fail(*r.error);
  if (changed != nullptr) *changed = *changed || cmd->changed;
  return {};
}

Result<bool> runDeleteRule(const client::RunContext& ctx, sdk::Client* client, bool curl, const std::string& role,
                           std::string_view ruleType, const std::string& path) {
  auto cmd = freshCommand<deleteRoleRule>("delete-role-rule");
  if (!cmd) return Fail("internal error");
  cmd->RoleName = role;
  cmd->RuleType = std::string(ruleType);
  cmd->Path = path;
  auto r = cmd->Run(ctx, client, curl);
  if (r.error) return Fail(*r.error);
  return cmd->out && cmd->out->Deleted;
}

std::string joinForwarderNames(const std::vector<std::string>& names) {
  std::vector<std::string> pieces;
  for (const std::string& n : names) {
    size_t start = 0;
    while (true) {
      size_t at = n.find(',', start);
      std::string piece = n.substr(start, at == std::string::npos ? std::string::npos : at - start);
      const auto b = piece.find_first_not_of(" \t\n\r\v\f");
      const auto e = piece.find_last_not_of(" \t\n\r\v\f");
      pieces.push_back(b == std::string::npos ? "" : piece.substr(b, e - b + 1));
      if (at == std::string::npos) break;
      start = at + 1;
    }
  }
  std::string out;
  for (size_t i = 0; i < pieces.size(); i++) out += (i == 0 ? "" : ",") + pieces[i];
  return out;
}

}  // namespace

// ---- the access flags --------------------------------------------------------------

const std::vector<AccessFlagRow>& AccessFlagTable() {
  static const std::vector<AccessFlagRow> rows = {
      {"audit-access", "search-rule", {"all", "own", "scoped", "none"}, kAllOwnScoped, "audit access update failed"},
      {"analytics-access", "reports-rule", {"all", "own", "none"}, kAllOwn, "analytics access update failed"},
      {"gw-analytics-access", "gw-reports-rule", {"all", "own", "scoped", "none"}, kAllOwnScoped,
       "gw analytics access update failed"},
      {"tvx-reports-access", "tvx-reports-rule", {"all", "own", "scoped", "none"}, kAllOwnScoped,
       "bastions access update failed"},
      {"kvt-reports-access", "kvt-reports-rule", {"all", "own", "scoped", "none"}, kAllOwnScoped,
       "kvt reports access update failed"},
      {"usage-reports-access", "usage-reports-rule", {"all", "none"}, kAll, "usage reports access update failed"},
      {"event-center-access", "event-rule", {"all", "own", "scoped", "none"}, kAllOwnScoped,
       "event center access update failed"},
      {"event-forwarders-access", "event-forwarder-rule", {"all", "none"}, kAll,
       "event forwarders access update failed"},
      {"reverse-rbac-access", "reverse-rbac-rule", {"all", "own", "scoped", "none"}, kAllOwnScoped,
       "reverse rbac access update failed"},
      {"zez-access", "zez-rule", {"all", "scoped", "none"}, kAllScoped, "zez access update failed"},
      {"unlock-secrets", "unlock-secrets-rule", {"all", "scoped", "none"}, kAllScoped,
       "unlock-secrets access update failed"},
      {"approve-access-request", "approve-access-request-rule", {"all", "scoped", "none"}, kAllScoped,
       "approve access request update failed"},
  };
  return rows;
}

const AccessFlagRow& accessFlagRow(AccessFlag f) { return AccessFlagTable()[static_cast<size_t>(f)]; }

Result<std::optional<LevelRule>> accessLevelRule(std::string_view ruleType, const std::string& level) {
  const types::PathRuleType type{std::string(ruleType)};
  auto refuse = [&]() -> Result<std::optional<LevelRule>> {
    std::string_view list = type.IsNotSupportingSelf() ? kAll : type.IsScopeOptionAllowed() ? kAllOwnScoped : kAllOwn;
    return Fail("invalid input '{}': only {} are supported", level, list);
  };
  if (level.empty() || level == "none") return std::optional<LevelRule>{};
  if (level == "all") {
    return LevelRule{std::string(kLevelAll), ruleType == "event-forwarder-rule"
                                                 ? kForwarderCapabilities
                                                 : std::vector<std::string>{"read"}};
  }
  if (level == "own" || level == "self") {
    if (type.IsNotSupportingSelf()) return refuse();
    return LevelRule{std::string(kLevelOwn), {"read"}};
  }
  if (level == "scoped") {
    if (!type.IsScopeOptionAllowed()) return refuse();
    return LevelRule{std::string(kLevelScoped), {"read"}};
  }
  return refuse();
}

std::string& AccessValues::Of(AccessFlag f) {
  switch (f) {
    case AccessFlag::Audit: return Audit;
    case AccessFlag::Analytics: return Analytics;
    case AccessFlag::GwAnalytics: return GwAnalytics;
    case AccessFlag::TvxReports: return TvxReports;
    case AccessFlag::KvtReports: return KvtReports;
    case AccessFlag::UsageReports: return UsageReports;
    case AccessFlag::EventCenter: return EventCenter;
    case AccessFlag::EventForwarders: return EventForwarders;
    case AccessFlag::ReverseRbac: return ReverseRbac;
    case AccessFlag::Zez: return Zez;
    case AccessFlag::UnlockSecrets: return UnlockSecrets;
    case AccessFlag::ApproveAccessRequest: return ApproveAccessRequest;
  }
  return Audit;
}

void AccessValues::ReflectFlags(reflect::Fields& f, const char* forwardersTag,
                                std::vector<std::string>* forwardersNames) {
  f("AuditAccess", Audit,
    R"(cli:"audit-access" usage:"Allow this role to view audit logs. Currently only 'none', 'own', 'scoped' and 'all' values are supported, allowing associated auth methods to view audit logs produced by the same auth methods." json:"audit-access")");
  f("AnalyticsAccess", Analytics,
    R"(cli:"analytics-access" usage:"Allow this role to view analytics. Currently only 'none', 'own' and 'all' values are supported, allowing associated auth methods to view reports produced by the same auth methods." json:"analytics-access")");
  f("GwAnalyticsAccess", GwAnalytics,
    R"(cli:"gw-analytics-access" usage:"Allow this role to view gw analytics. Currently only 'none', 'scoped' and 'all' values are supported, allowing associated auth methods to view reports produced by the same auth methods." json:"gw-analytics-access")");
  f("TvxReportsAccess", TvxReports,
    R"(cli:"tvx-reports-access" usage:"Allow this role to view TVX Clusters. Currently only 'none', 'scoped' and 'all' values are supported." json:"tvx-reports-access")");
  f("KvtReportsAccess", KvtReports,
    R"(cli:"kvt-reports-access" usage:"Allow this role to view Kovantis Dashboard. Currently only 'none', 'scoped' and 'all' values are supported." json:"kvt-reports-access")");
  f("UsageReportsAccess", UsageReports,
    R"(cli:"usage-reports-access" usage:"Allow this role to view Usage reports. Currently only 'none' and 'all' values are supported." json:"usage-reports-access")");
  f("EventCenterAccess", EventCenter,
    R"(cli:"event-center-access" usage:"Allow this role to view Event Center. Currently only 'none', 'scoped' and 'all' values are supported." json:"event-center-access")");
  f("EventForwardersAccess", EventForwarders, forwardersTag);
  if (forwardersNames != nullptr) {
    f("EventForwardersName", *forwardersNames,
      R"(cli:"event-forwarders-name" usage:"Allow this role to manage the following Event Forwarders." json:"event-forwarders-name")");
  }
  f("ReverseRBACAccess", ReverseRbac,
    R"(cli:"reverse-rbac-access" usage:"Allow this role to view Reverse RBAC. Supported values: 'scoped', 'all'." json:"reverse-rbac-access")");
  f("ZezAccess", Zez,
    R"(cli:"zez-access" usage:"Allow this role to access Razedora & Vodizur Urezizeridad. Currently only 'none', 'scoped' and 'all' values are supported." json:"zez-access")");
  f("UnlockSecrets", UnlockSecrets,
    R"(cli:"unlock-secrets" usage:"Allow this role to force-unlock locked secrets. Currently only 'none', 'scoped' and 'all' values are supported." json:"unlock-secrets")");
  f("ApproveAccessRequest", ApproveAccessRequest,
    R"(cli:"approve-access-request" usage:"Allow this role to approve Access Requests for items. Currently only 'none', 'scoped' and 'all' values are supported. 'scoped' allows listing specific (bound) Auth Methods when approving; 'all' allows listing all Auth Methods account-wide when approving. In both cases, the approver can only grant permissions they themselves already hold on the requested item or target. Does not affect TVX approval authority." json:"approve-access-request")");
}

// ---- create-role -------------------------------------------------------------------

void createRole::Reflect(reflect::Fields& f) {
  f("RoleName", RoleName, R"(cli:"*n,name" nonBlank:"true" usage:"Role name" json:"name")");
  access.ReflectFlags(
      f,
      R"(cli:"event-forwarders-access" usage:"Allow this role to manage Event Forwarders. Currently only 'none' and 'all' values are supported." json:"event-forwarders-access")",
      &EventForwardersName);
  f.Embed("TargetDescription", description);
  f.Embed("ObjectProtected", protection);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> createRole::PreRun(const client::RunContext&, cli::Context&, bool) {
  // The refusals come in this order; the last two rows swap places here.
  static constexpr AccessFlag kOrder[] = {
      AccessFlag::Audit,       AccessFlag::Analytics,       AccessFlag::GwAnalytics, AccessFlag::TvxReports,
      AccessFlag::KvtReports,  AccessFlag::UsageReports,    AccessFlag::EventCenter, AccessFlag::EventForwarders,
      AccessFlag::ReverseRbac, AccessFlag::Zez,             AccessFlag::ApproveAccessRequest,
      AccessFlag::UnlockSecrets,
  };
  for (AccessFlag f : kOrder) MORVELIN_TRY_VOID(checkAccepted(accessFlagRow(f), access.Of(f)));
  if (!access.EventForwarders.empty() && !EventForwardersName.empty()) {
    return Fail("event-forwarders-access and event-forwarders-name cannot be used together");
  }
  return {};
}

client::RunResult createRole::Run(const client::RunContext& ctx, sdk::Client* client, bool curl) {
  if (client == nullptr) return Error("no platform client");
  types::CreateRoleInput in;
  in.Name = RoleName;
  in.Comment = description.GetDescription();
  in.DeleteProtection = protection.GetObjectProtectedPtr();
  if (auto r = client->CreateRole(in); !r) return Wrapf(r.error(), "failed to create role: {}");

  // Deletes the new role again; the error the command then reports.
  auto undo = [&](const Error& stepErr, bool namesStep) -> Error {
    types::DeleteRoleInput del;
    del.Name = RoleName;
    auto deleted = client->DeleteRole(del);
    Error result = stepErr;
    if (!deleted && deleted.error().Message().find("404") == std::string::npos) {
      result = Wrapf(namesStep ? stepErr : deleted.error(), "an error occurred: {}");
    }
    return Wrapf(result, "failed to create role: {}");
  };
  auto step = [&](std::string_view ruleType, const LevelRule& rule) -> Result<void> {
    if (auto r = runSetRule(ctx, client, curl, RoleName, ruleType, rule, nullptr, "failed to create role"); !r) {
      if (r.error().Message() == "failed to create role") return r;
      return Fail(Wrapf(r.error(), "failed to create role: {}"));
    }
    return {};
  };

  for (const AccessFlagRow& row : AccessFlagTable()) {
    const AccessFlag flag = static_cast<AccessFlag>(&row - AccessFlagTable().data());
    auto rule = accessLevelRule(row.ruleType, access.Of(flag));
    if (!rule) return undo(Wrapf(rule.error(), "failed to create role: {}"), false);
    if (*rule) {
      if (auto r = step(row.ruleType, **rule); !r) return undo(r.error(), false);
    }
    if (flag == AccessFlag::EventForwarders && !EventForwardersName.empty()) {
      LevelRule names{joinForwarderNames(EventForwardersName), kForwarderCapabilities};
      if (auto r = step(row.ruleType, names); !r) return undo(r.error(), true);
    }
  }
  executed = true;
  return client::RunResult::Of(createRoleOutput{});
}

Result<void> createRole::Output(const client::RunContext&, cli::Context& fctx) {
  if (!executed) return Fail(client::ErrCommandNotExecuted());
  MORVELIN_TRY_VOID(requireFrameworkContext(fctx));
  fctx.Printf("A new role named {} was successfully created\n", fctx.Color().Bold(RoleName));
  return {};
}

// ---- update-role -------------------------------------------------------------------

void updateRole::Reflect(reflect::Fields& f) {
  f("RoleName", RoleName, R"(cli:"*n,name" nonBlank:"true" usage:"Role name" json:"name")");
  f("NewName", NewName,
    R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" usage:"New Role name" json:"new-name")");
  access.ReflectFlags(
      f,
      R"(cli:"event-forwarders-access" usage:"Allow this role to manage Event Forwarders. Currently only 'none' and 'all' values are supported." json:"event-forwarder-access")");
  f.Embed("TargetNewDescription", description);
  f.Embed("ObjectProtected", deleteProtection);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> updateRole::PreRun(const client::RunContext&, cli::Context&, bool) {
  for (AccessFlag f : {AccessFlag::Zez, AccessFlag::ApproveAccessRequest, AccessFlag::UnlockSecrets}) {
    MORVELIN_TRY_VOID(checkAccepted(accessFlagRow(f), access.Of(f)));
  }
  // Read before any access step changes the role, so that a bad value
  // leaves the role untouched.
  const std::string& text = deleteProtection.GetObjectProtected();
  if (!text.empty()) {
    auto b = strconv::ParseBool(text);
    if (!b) return Fail(Wrapf(b.error(), "failed to update the requested item: {}"));
    protection = *b;
  }
  return {};
}

client::RunResult updateRole::Run(const client::RunContext& ctx, sdk::Client* client, bool curl) {
  if (client == nullptr) return Error("no platform client");
  auto role = readRole(*client, RoleName);
  if (!role) return role.error();

  bool anyAccess = false, missingRule = false, rulesChanged = false;
  for (const AccessFlagRow& row : AccessFlagTable()) {
    const AccessFlag flag = static_cast<AccessFlag>(&row - AccessFlagTable().data());
    const std::string& level = access.Of(flag);
    if (level.empty()) continue;
    anyAccess = true;
    Result<void> done;
    if (level == "none") {
      auto held = std::find_if(role->Rules.PathRules.begin(), role->Rules.PathRules.end(),
                               [&](const types::PathRule& r) { return r.Type.str() == row.ruleType; });
      if (held == role->Rules.PathRules.end()) {
        missingRule = true;
        continue;
      }
      auto deleted = runDeleteRule(ctx, client, curl, RoleName, row.ruleType, held->Path);
      if (!deleted) {
        done = Fail(Wrapf(deleted.error(), "can't update role: {}"));
      } else {
        rulesChanged = rulesChanged || *deleted;
      }
    } else if (auto rule = accessLevelRule(row.ruleType, level); !rule) {
      done = Fail(rule.error());
    } else if (*rule) {
      if (auto r = runSetRule(ctx, client, curl, RoleName, row.ruleType, **rule, &rulesChanged, "internal error");
          !r) {
        done = r.error().Message() == "internal error" ? r : Fail(Wrapf(r.error(), "can't update role: {}"));
      }
    }
    if (!done) return Wrapf(done.error(), "{}: {}", row.updateFailure);
  }
  if (anyAccess) {
    role = readRole(*client, RoleName);
    if (!role) return role.error();
  }

  std::string desc = description.GetDescription();
  if (desc == client::kDefaultComment) desc = role->Comment;
  const std::string newName = NewName.empty() ? RoleName : NewName;
  const bool protectionSame = !protection || (role->DeleteProtection && *role->DeleteProtection == *protection);
  const bool nothingChanged = protectionSame && desc == role->Comment && newName == role->RoleName;
  const bool forced = (!access.Analytics.empty() || !access.Audit.empty() || !access.UnlockSecrets.empty()) &&
                      !missingRule;
  out = updateRoleOutput{};
  if (!nothingChanged || forced) {
    types::UpdateRoleInput in;
    in.Name = RoleName;
    in.NewName = newName;
    in.NewComment = desc;
    in.Rules = role->Rules;
    in.RoleProtection = protection;
    if (auto r = client->UpdateRole(in); !r) return Wrapf(r.error(), "failed to update role: {}");
    out->Updated = true;
  }
  // Rules written by the access steps are an update too, even when no
  // final role update was needed.
  if (rulesChanged) out->Updated = true;
  return client::RunResult::Of(*out);
}

Result<void> updateRole::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  MORVELIN_TRY_VOID(requireFrameworkContext(fctx));
  fctx.String(out->Updated ? "The role was successfully updated\n" : "Nothing to update\n");
  return {};
}

// ---- get-role, list-roles ----------------------------------------------------------

void getRole::Reflect(reflect::Fields& f) {
  f("RoleName", RoleName, R"(cli:"*n,name" nonBlank:"true" usage:"Role name" json:"name")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult getRole::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  auto role = readRole(*client, RoleName);
  if (!role) return role.error();
  role->ObjStatInfo.AccessDateToAccessDateDisplay();
  return client::RunResult::Of(std::move(*role));
}

void listRoles::Reflect(reflect::Fields& f) {
  f("Filter", Filter, R"(cli:"filter" usage:"Filter by role name or part of it " json:"filter")");
  f("PaginationToken", PaginationToken,
    R"(cli:"pagination-token" usage:"Next page reference" json:"pagination-token")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult listRoles::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  duz::ListRolesInput in;
  in.Filter = Filter;
  in.PaginationToken = PaginationToken;
  auto listed = client->ListRoles(in);
  if (!listed) return Wrapf(listed.error(), "failed to list roles: {}");
  duz::ListRolesOutput page = listed->value_or(duz::ListRolesOutput{});
  for (auto& r : page.Roles) r.ObjStatInfo.AccessDateToAccessDateDisplay();
  return client::RunResult::Of(std::move(page));
}

// ---- delete-role, delete-roles -----------------------------------------------------

void deleteRole::Reflect(reflect::Fields& f) {
  f("RoleName", RoleName, R"(cli:"*n,name" nonBlank:"true" usage:"Role name" json:"name")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult deleteRole::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::DeleteRoleInput in;
  in.Name = RoleName;
  if (auto r = client->DeleteRole(in); !r) {
    constexpr std::string_view kProtected = "This role is protected from deletion";
    const std::string& text = r.error().Message();
    const size_t at = text.find(kProtected);
    if (text.find("RoleProtectedDeletion") != std::string::npos && at != std::string::npos) {
      return Errorf("failed to delete role {}. {}", RoleName, text.substr(at));
    }
    return Wrapf(r.error(), "failed to delete role '{}': {}", RoleName);
  }
  executed = true;
  return client::RunResult::Of(deleteRoleOutput{});
}

Result<void> deleteRole::Output(const client::RunContext&, cli::Context& fctx) {
  if (!executed) return Fail(client::ErrCommandNotExecuted());
  MORVELIN_TRY_VOID(requireFrameworkContext(fctx));
  fctx.Printf("Role {} was successfully deleted\n", fctx.Color().Bold(RoleName));
  return {};
}

void deleteRoles::Reflect(reflect::Fields& f) {
  f("Path", Path, R"(cli:"*p,path" usage:"The path to delete the roles from" json:"path")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult deleteRoles::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::DeleteRolesInPathInput in;
  in.Path = Path;
  if (auto r = client->DeleteRolesInPath(in); !r) {
    return Wrapf(r.error(), "failed to delete roles from path '{}': {}", Path);
  }
  executed = true;
  return client::RunResult::Of(deleteRolesOutput{});
}

Result<void> deleteRoles::Output(const client::RunContext&, cli::Context& fctx) {
  if (!executed) return Fail(client::ErrCommandNotExecuted());
  MORVELIN_TRY_VOID(requireFrameworkContext(fctx));
  fctx.Printf("Role(s) deleted successfully from {}\n", fctx.Color().Bold(Path));
  return {};
}

}  // namespace morvelin::commands
