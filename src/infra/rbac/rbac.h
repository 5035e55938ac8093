// Permission evaluation over a caller's roles: whether an operation is
// allowed on a path, the capability bitmap a path is granted, and the
// remote-access and agentic-runtime capabilities of a path. Deny rules win,
// expired and personal-folder rules do not count, and the view limit of
// shared items is enforced.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "infra/http_ex/http_client.h"
#include "infra/morvelin_api/common/usage.h"
#include "infra/rbac/path_rule.h"

namespace morvelin::rbac {

struct Role {
  bool Admin = false;
  std::vector<std::shared_ptr<PathRule>> PathRules;
  std::string Name;                         // not serialized
  int64_t Id = 0;                           // not serialized
  std::vector<PathRule> PathRulesInternal;  // not serialized, not evaluated
  void Reflect(reflect::DeferredFields auto& f) {
    f("Admin", Admin, R"(json:"admin")");
    f("PathRules", PathRules, R"(json:"path_rules")");
  }
};

// The incoming request of a service, as far as evaluation needs it: its
// method and URL path, its context values, and where used roles are recorded.
struct Request {
  std::string Method;
  std::string URLPath;
  AnyMap Context;
  common::UsageRecorder* Usage = nullptr;
  http_ex::Header Headers;
};

// Context values set for the handler that counts a view of a shared item.
inline constexpr std::string_view kLimitedAccessRoleNameKey = "context_shared_role_limited_access_role_name_to_count";
inline constexpr std::string_view kLimitedAccessRulePathKey =
    "context_shared_role_rule_limited_access_rule_path_to_count";
inline constexpr std::string_view kLimitedAccessPersonalFolderKey =
    "context_shared_role_rule_limited_access_personal_folder_to_count";

struct AllowOperationResults {
  bool Allowed = false;
  bool Admin = false;
  std::vector<Capability> Capabilities;
};

struct AllowOperationParams {
  rbac::Operation Operation;
  std::string Path;
  std::string RuleType;
  bool SkipTtlRules = false;
  rbac::Request* Request = nullptr;
  bool MarkRoleUsage = false;
};

struct PathPermissionsParams {
  std::string Path;
  std::string RuleType;
  bool SkipTtlRules = false;
  rbac::Request* Request = nullptr;
  rbac::Operation Operation;
  bool MarkRoleUsage = false;
  bool MatchTemplates = false;
  bool CollectAssigners = false;
  bool Recursive = false;
};

struct PathCapabilitiesParams {
  std::string Path;
  bool SkipTtlRules = false;
  rbac::Request* Request = nullptr;
  bool MarkRoleUsage = false;
};

struct PathPermissionsResult {
  PathPermissions Permissions;
  std::optional<std::vector<types::RuleAssigner>> Assigners;  // only with CollectAssigners
};

class RBAC;
using RbacOption = std::function<void(RBAC&)>;

// Evaluation answers never fail on input; the only error is the fatal one
// (utils::FatalError) of a limited rule met without a credentials token in
// the request context.
class RBAC {
 public:
  Result<AllowOperationResults> AllowOperation(const AllowOperationParams& p) const;
  Result<PathPermissionsResult> PathPermissions(const PathPermissionsParams& p) const;
  Result<std::vector<Capability>> GetTvxPathCapabilities(const PathCapabilitiesParams& p) const;
  Result<std::vector<Capability>> GetKvtPathCapabilities(const PathCapabilitiesParams& p) const;

  // Options may replace the model.
  void SetModel(const Model* m) { model_ = m; }
  bool IsAdmin() const { return admin_; }
  int64_t AdminRoleId() const { return adminRoleId_; }
  const std::vector<std::shared_ptr<Role>>& Roles() const { return roles_; }

 private:
  friend Result<std::shared_ptr<RBAC>> NewRbacWithRulesValidation(std::vector<std::shared_ptr<Role>> roles,
                                                                   bool skipValidation,
                                                                   const std::vector<RbacOption>& options);
  Result<std::vector<Capability>> collectCapabilities(const PathCapabilitiesParams& p, bool kvt) const;
  Result<bool> shouldBlockSharedItemLimitAccessByNumberOfViews(Request* req, const PathRule& rule,
                                                              const std::string& roleName) const;

  std::vector<std::shared_ptr<Role>> roles_;
  bool admin_ = false;
  int64_t adminRoleId_ = 0;
  const Model* model_ = nullptr;
};

Result<std::shared_ptr<RBAC>> NewRbacWithRulesValidation(std::vector<std::shared_ptr<Role>> roles,
                                                         bool skipValidation,
                                                         const std::vector<RbacOption>& options = {});

// "read", "list" or "tvx_connect" allowed on an item path.
Result<bool> IsDescribeItemAllowed(Request* req, const RBAC& rbac, const std::string& path, bool markRoleUsage);

// Matching internals, exposed for the engine's own tests.
bool isPathAndRuleTypeMatch(const PathRule& rule, std::string_view path, std::string_view ruleType);
bool isPathAndRuleTypeMatchRec(const PathRule& rule, std::string_view path, std::string_view ruleType);
bool isPathMatchRuleTemplate(const PathRule& rule, std::string_view path, std::string_view ruleType);
bool isPathMatchTemplate(std::string_view pattern, std::string_view path);
bool isPathMatchRulePathWithSegmentWildcard(std::string_view path, std::string_view rulePath);
// Whole-text wildcard match: "*" any run (also "/"), "?" one code point.
bool WildcardMatch(std::string_view pattern, std::string_view text);

}  // namespace morvelin::rbac
