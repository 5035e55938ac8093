#include "client/commands/access/role_rules.h"

#include <algorithm>
#include <map>

#include "client/commands/common/output_context.h"
#include "client/config/fsutil.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/strconv.h"
#include "infra/rbac/edit_rules.h"
#include "infra/rbac/path_rule.h"
#include "infra/utils/validators.h"

namespace morvelin::commands {

namespace {

// The ordinary capabilities in the order the refusal lists them.
constexpr std::string_view kOrdinaryCapabilities = "[deny create read update delete list]";

bool isLevelPath(const std::string& path, const types::PathRuleType& type) {
  return path == kLevelAll || path == kLevelOwn || path == "/own" ||
         (path == kLevelScoped && type.IsScopeOptionAllowed());
}

// The levels a rule type's path may name, as the path refusal quotes them.
std::string_view levelList(const types::PathRuleType& type) {
  return type.IsScopeOptionAllowed() ? R"("all", "own", "scoped", or none)" : R"("all", "own", or none)";
}

Result<void> validateCapabilities(const std::string& ruleType, const std::vector<std::string>& caps) {
  for (const std::string& c : caps) {
    if (ruleType == "kvt-rule") {
      if (!rbac::IsValidKvtCap(c)) return Fail("invalid kvt capability {}", Q(c));
    } else if (ruleType == "tvx-rule") {
      if (!rbac::IsValidTvxCap(c)) return Fail("invalid tvx capability {}", Q(c));
    } else if (!rbac::IsValidCap(c)) {
      return Fail("invalid capability '{}'; valid options are: {}", c, kOrdinaryCapabilities);
    }
  }
  return {};
}

Result<void> validateRuleType(const std::string& ruleType) {
  const auto& all = rbac::ValidRuleTypes();
  if (std::find(all.begin(), all.end(), ruleType) != all.end()) return {};
  return Fail("invalid rule type '{}', valid options are {}", ruleType, V(all));
}

Result<void> validateAccessRule(const std::string& path, const types::PathRuleType& type,
                                const std::vector<std::string>& caps) {
  if (type.str() != "event-forwarder-rule" && (caps.size() != 1 || caps.front() != "read")) {
    return Fail("only read capability is supported for administrative access rule types (e.g. {}, {}, {}, {})",
                "search-rule", "tvx-reports-rule", "zez-rule", "unlock-secrets-rule");
  }
  if (type.IsNotSupportingSelf() && (path == kLevelOwn || path == "/own")) {
    return Fail("invalid input '{}': only '/*' is supported", path);
  }
  if (!isLevelPath(path, type)) {
    return Fail("invalid path input '{}': only {} are supported for {}", path, levelList(type), type.str());
  }
  return {};
}

// A friendly remote-access or Kovantis capability name becomes the stored
// one; stored names pass.
Result<void> translateCapabilities(const std::string& ruleType, std::vector<std::string>& caps) {
  const bool tvx = ruleType == "tvx-rule";
  if (!tvx && ruleType != "kvt-rule") return {};
  const auto& friendly = tvx ? rbac::TvxFriendlyNames() : rbac::KvtFriendlyNames();
  for (std::string& c : caps) {
    if (auto it = friendly.find(c); it != friendly.end()) {
      c = it->second;
      continue;
    }
    if (tvx ? rbac::IsValidTvxCap(c) : rbac::IsValidKvtCap(c)) continue;
    return Fail("invalid {} capability: {}; valid options are: {}", tvx ? "tvx" : "kvt", Q(c),
                V(tvx ? rbac::GetTvxCapabilitiesFriendlyNames() : rbac::GetKvtCapabilitiesFriendlyNames()));
  }
  return {};
}

// One rule of a rules file as written there.
struct ruleJsonDetails {
  std::string RuleType;
  std::string Capabilities;
  std::string Ttl;
  void Reflect(reflect::Fields& f) {
    f("RuleType", RuleType, R"(json:"rule-type")");
    f("Capabilities", Capabilities, R"(json:"capabilities")");
    f("Ttl", Ttl, R"(json:"ttl")");
  }
};

// "[read, list]" (brackets optional) -> {"read", "list"}.
std::vector<std::string> splitCapabilities(std::string text) {
  if (text.starts_with('[')) text.erase(0, 1);
  if (text.ends_with(']')) text.pop_back();
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  for (size_t at; (at = text.find(", ", start)) != std::string::npos; start = at + 2) {
    out.push_back(text.substr(start, at - start));
  }
  out.push_back(text.substr(start));
  return out;
}

Result<std::vector<ruleDetails>> readRulesFromFile(const std::string& file) {
  auto data = config::ReadNamedFile(file, utils::kKeyFileMaxSize);
  if (!data) return Fail(Wrapf(data.error(), "failed to read rules file: {}"));
  std::map<std::string, std::vector<ruleJsonDetails>> byPath;
  if (auto r = json::Unmarshal(*data, byPath); !r) {
    return Fail(Wrapf(r.error(), "failed to unmarshal rules from file: {}"));
  }
  if (byPath.empty()) return Fail("failed to unmarshal rules from file: ");
  std::vector<ruleDetails> out;
  for (const auto& [path, list] : byPath) {
    for (const ruleJsonDetails& j : list) {
      ruleDetails d{path, j.RuleType, splitCapabilities(j.Capabilities), 0};
      if (!j.Ttl.empty()) {
        auto ttl = strconv::Atoi(j.Ttl);
        if (!ttl) return Fail(Wrapf(ttl.error(), "invalid ttl: {}"));
        d.Ttl = static_cast<int32_t>(*ttl);
      }
      MORVELIN_TRY_VOID(validateRoleRule(d.Path, d.RuleType, d.Capabilities));
      out.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace

Result<types::Role> readRole(sdk::Client& client, const std::string& name) {
  types::GetRoleInput in;
  in.Name = name;
  auto got = client.GetRole(in);
  if (!got) return Fail(Wrapf(got.error(), "failed to obtain the role: {}"));
  return got->Role.value_or(types::Role{});
}


Result<void> validateRoleRule(const std::string& path, const std::string& ruleType,
                              const std::vector<std::string>& capabilities) {
  MORVELIN_TRY_VOID(validateCapabilities(ruleType, capabilities));
  MORVELIN_TRY_VOID(validateRuleType(ruleType));
  types::PathRuleType type(ruleType);
  if (type.IsAdministrativeAccessType()) MORVELIN_TRY_VOID(validateAccessRule(path, type, capabilities));
  return {};
}

Result<void> updateRoleRules(sdk::Client& client, const types::Role& role, std::vector<types::PathRule> rules) {
  types::UpdateRoleInput in;
  in.Name = role.RoleName;
  in.NewName = role.RoleName;
  in.NewComment = role.Comment;
  in.Rules.PathRules = std::move(rules);
  in.Rules.Admin = role.Rules.Admin;
  if (auto r = client.UpdateRole(in); !r) return Fail(r.error());
  return {};
}

// ---- set-role-rule -------------------------------------------------------------

void setRoleRule::Reflect(reflect::Fields& f) {
  f("RoleName", RoleName, R"(cli:"*r,role-name" nonBlank:"true" usage:"The role name to be updated" json:"role-name")");
  f("Path", Path,
    R"(cli:"p,path" nonBlank:"true" blankSays:"missing required parameters - path" usage:"The path the rule refers to" json:"path")");
  f("Capability", Capability,
    R"x(cli:"c,capability" usage:"List of the approved/denied capabilities in the path options: [read, create, update, delete, list, deny] for tvx-rule type: [allow_access, request_access, justify_access_only, approval_authority, upload_files, download_files] for kvt-rule type: [allow_access]" json:"capability")x");
  f("RuleType", RuleType,
    R"(cli:"rule-type" dft:"item-rule" usage:"item-rule, target-rule, role-rule, auth-method-rule, search-rule, reports-rule, gw-reports-rule, tvx-reports-rule, kvt-reports-rule, tvx-rule, kvt-rule" json:"rule-type")");
  f("Ttl", Ttl,
    R"(cli:"ttl" dft:"0" usage:"The time (in minutes) until the rule expires. If not used the rule will apply until manually removed." json:"ttl")");
  f("FileRules", FileRules,
    R"(cli:"f,file-rules" usage:"A path to a JSON file contains multiple rule-role settings" json:"-")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> setRoleRule::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  if (!FileRules.empty()) {
    if (curl) return Fail("files are not avaliable in curl context");
    if (!Path.empty() || !Capability.empty()) {
      return Fail("please select one of the following options: file-rules or path and capability");
    }
    MORVELIN_TRY(read, readRulesFromFile(FileRules));
    rules = std::move(read);
    fromFile = true;
    return {};
  }
  if (Path.empty()) return Fail("missing required parameters - path");
  if (Capability.empty()) return Fail("missing required parameters - capability");
  if (RuleType.empty()) RuleType = "item-rule";
  MORVELIN_TRY_VOID(translateCapabilities(RuleType, Capability));
  MORVELIN_TRY_VOID(validateRoleRule(Path, RuleType, Capability));
  if (Path == "/own") Path = kLevelOwn;
  return {};
}

client::RunResult setRoleRule::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  auto role = readRole(*client, RoleName);
  if (!role) return role.error();
  std::vector<types::PathRule> list = role->Rules.PathRules;
  if (fromFile) {
    for (const ruleDetails& d : rules) {
      if (auto edited = rbac::EditExistRulesWithSingleRule(list, d.Path, d.RuleType, d.Ttl, 0, d.Capabilities, true)) {
        list = std::move(*edited);
      }
    }
  } else {
    auto edited = rbac::EditExistRulesWithSingleRule(list, Path, RuleType, Ttl, 0, Capability, true);
    if (!edited) {
      executed = true;
      return client::RunResult::Of(setRoleRuleOutput{});
    }
    list = std::move(*edited);
  }
  if (auto r = updateRoleRules(*client, *role, std::move(list)); !r) {
    return Wrapf(r.error(), "failed to set the requested rule to the role '{}': {}", RoleName);
  }
  executed = true;
  changed = true;
  return client::RunResult::Of(setRoleRuleOutput{});
}

Result<void> setRoleRule::Output(const client::RunContext&, cli::Context& fctx) {
  if (!executed) return Fail(client::ErrCommandNotExecuted());
  MORVELIN_TRY_VOID(requireFrameworkContext(fctx));
  fctx.Printf("The requested rule was successfully set to the role {} \n", fctx.Color().Bold(RoleName));
  return {};
}

// ---- delete-role-rule ----------------------------------------------------------

void deleteRoleRule::Reflect(reflect::Fields& f) {
  f("RoleName", RoleName, R"(cli:"*r,role-name" nonBlank:"true" usage:"The role name to be updated" json:"role-name")");
  f("Path", Path, R"(cli:"*p,path" nonBlank:"true" usage:"The path the rule refers to" json:"path")");
  f("RuleType", RuleType,
    R"(cli:"rule-type" dft:"item-rule" usage:"item-rule, role-rule, auth-method-rule, search-rule, reports-rule, gw-reports-rule, tvx-reports-rule, kvt-reports-rule, tvx-rule, kvt-rule, usage-reports-rule, event-rule, event-forwarder-rule, reverse-rbac-rule" json:"rule-type")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> deleteRoleRule::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (RuleType.empty()) RuleType = "item-rule";
  types::PathRuleType type(RuleType);
  if (type.IsAdministrativeAccessType() && !isLevelPath(Path, type)) {
    return Fail("invalid path input '{}': only {} are supported for {}", Path, levelList(type), RuleType);
  }
  if (Path == "/own") Path = kLevelOwn;
  return {};
}

client::RunResult deleteRoleRule::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  auto role = readRole(*client, RoleName);
  if (!role) return role.error();
  std::vector<types::PathRule> list = role->Rules.PathRules;
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const types::PathRule& r) { return r.Path == Path && r.Type.str() == RuleType; });
  if (it == list.end()) {
    out = deleteRoleRuleOutput{};
    return client::RunResult::Of(*out);
  }
  list.erase(it);
  if (auto r = updateRoleRules(*client, *role, std::move(list)); !r) {
    return Wrapf(r.error(), "failed to delete the requested rule from the role '{}': {}", RoleName);
  }
  out = deleteRoleRuleOutput{true, fmt::format("The requested rule was successfully deleted from the role '{}'",
                                                RoleName)};
  return client::RunResult::Of(*out);
}

Result<void> deleteRoleRule::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  MORVELIN_TRY_VOID(requireFrameworkContext(fctx));
  if (out->Deleted) {
    fctx.Printf("The requested rule was successfully deleted to the role {} \n", fctx.Color().Bold(RoleName));
  } else {
    fctx.Printf("Path {} for rule {} does not exist, nothing to change\n", fctx.Color().Bold(Path),
                fctx.Color().Bold(RuleType));
  }
  return {};
}

}  // namespace morvelin::commands
