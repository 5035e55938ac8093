// Roles and their rules: the rule-type enumeration with its predicates, the
// path rule, role and association records, the role operations of the
// account service, policies, and the access summary and scope records. The
// reverse-RBAC records are in reverse_rbac.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/gotime.h"
#include "infra/types/item_types.h"
#include "infra/types/locking.h"
#include "infra/types/rule_assigner.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// The kind of a rule: "item-rule", "role-rule", "target-rule",
// "auth-method-rule" grant capabilities on a path; the others ("search-rule",
// "reports-rule", ...) grant the right their name says. The predicates
// compare exactly.
struct PathRuleType : TextType {
  using TextType::TextType;
  bool IsLimitableRuleType() const;
  bool IsNotSupportingSelf() const;
  bool IsAdministrativeAccessType() const;
  bool IsScopeOptionAllowed() const;
  bool IsScopeEquivalentToSelf() const;
};

// The protection kind that a policy allows: "qmx" or "classic-key".
struct KeyType : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::PathRuleType)
MORVELIN_TEXT_TYPE(morvelin::types::KeyType)

namespace morvelin::types {

struct PathRule {
  std::string Path;
  std::vector<std::string> Capabilities;
  uint64_t CapabilitiesBitmap = 0;
  PathRuleType Type;
  int64_t StartTime = 0;
  int64_t TTL = 0;
  bool IsLimitAccess = false;
  int64_t NumberOfAllowedAccess = 0;
  int64_t NumberOfAccessUsed = 0;
  std::vector<RuleAssigner> Assigners;
  int64_t AssocEventID = 0;  // in memory only
  int64_t ItemID = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Path, R"(json:"path")");
    MV_FIELD(Capabilities, R"(json:"capabilities")");
    MV_FIELD(CapabilitiesBitmap, R"(json:"cb,omitempty")");
    MV_FIELD(Type, R"(json:"type")");
    MV_FIELD(StartTime, R"(json:"start_time")");
    MV_FIELD(TTL, R"(json:"ttl,omitempty")");
    MV_FIELD(IsLimitAccess, R"(json:"is_limit_access,omitempty")");
    MV_FIELD(NumberOfAllowedAccess, R"(json:"number_of_allowed_access,omitempty")");
    MV_FIELD(NumberOfAccessUsed, R"(json:"number_of_access_used,omitempty")");
    MV_FIELD(Assigners, R"(json:"assigners,omitempty")");
    MV_FIELD(AssocEventID, R"(json:"-")");
    MV_FIELD(ItemID, R"(json:"item_id,omitempty")");
  }
};

// All 18 rule kinds, in their documented order.
const std::vector<PathRuleType>& AllPathRuleTypes();

struct Rules {
  std::vector<PathRule> PathRules;
  bool Admin = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(PathRules, R"(json:"path_rules")");
    MV_FIELD(Admin, R"(json:"admin")");
  }
};

using SubClaimsMap = std::map<std::string, std::vector<std::string>>;

struct RoleAuthMethodAssociation {
  std::string AssociationID;
  std::string AuthMethodName;
  int64_t AuthMethodId = 0;
  std::string AuthMethodAccessID;
  SubClaimsMap AuthMethodSubClaims;
  bool IsSubClaimsCaseSensitive = false;
  bool IsSubclaimsWithOperator = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AssociationID, R"(json:"assoc_id")");
    MV_FIELD(AuthMethodName, R"(json:"auth_method_name")");
    MV_FIELD(AuthMethodId, R"(json:"auth_method_id,omitempty")");
    MV_FIELD(AuthMethodAccessID, R"(json:"auth_method_access_id")");
    MV_FIELD(AuthMethodSubClaims, R"(json:"auth_method_sub_claims")");
    MV_FIELD(IsSubClaimsCaseSensitive, R"(json:"sub_claims_case_sensitive")");
    MV_FIELD(IsSubclaimsWithOperator, R"(json:"is_subclaims_with_operator,omitempty")");
  }
};

struct Role {
  std::string RoleName;
  types::Rules Rules;
  std::string Comment;
  std::vector<RoleAuthMethodAssociation> RoleAuthMethodsAssoc;
  std::vector<std::string> ClientPermissions;
  types::ObjStatInfo ObjStatInfo;
  std::optional<bool> DeleteProtection;
  int64_t RoleId = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(RoleName, R"(json:"role_name")");
    MV_FIELD(Rules, R"(json:"rules")");
    MV_FIELD(Comment, R"(json:"comment")");
    MV_FIELD(RoleAuthMethodsAssoc, R"(json:"role_auth_methods_assoc")");
    MV_FIELD(ClientPermissions, R"(json:"client_permissions")");
    MV_EMBED(ObjStatInfo);
    MV_FIELD(DeleteProtection, R"(json:"delete_protection,omitempty")");
    MV_FIELD(RoleId, R"(json:"role_id")");
  }
};

struct GrantedRole {
  std::string Name;
  bool Conditional = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(Conditional, R"(json:"conditional,omitempty")");
  }
};

struct RoleAssociationDetails {
  std::string AssociationID;
  std::string RoleName;
  std::string AuthMethodName;
  SubClaimsMap AuthMethodSubClaims;
  bool IsSubClaimsCaseSensitive = false;
  bool IsSubclaimsWithOperator = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AssociationID, R"(json:"assoc_id")");
    MV_FIELD(RoleName, R"(json:"role_name")");
    MV_FIELD(AuthMethodName, R"(json:"auth_method_name")");
    MV_FIELD(AuthMethodSubClaims, R"(json:"auth_method_sub_claims,omitempty")");
    MV_FIELD(IsSubClaimsCaseSensitive, R"(json:"sub_claims_case_sensitive,omitempty")");
    MV_FIELD(IsSubclaimsWithOperator, R"(json:"is_subclaims_with_operator,omitempty")");
  }
};

// An auth-method association created together with a role.
struct RoleAuthMethodAssoc {
  std::string AuthMethodName;
  SubClaimsMap SubClaims;
  bool IsSubClaimsCaseSensitive = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthMethodName, R"(json:"AuthMethodName")");
    MV_FIELD(SubClaims, R"(json:"SubClaims")");
    MV_FIELD(IsSubClaimsCaseSensitive, R"(json:"IsSubClaimsCaseSensitive")");
  }
};

// ---- role and association operations ----

struct CreateRoleInput {
  std::string Name;
  std::string Comment;
  std::optional<types::Rules> Rules;
  std::optional<bool> DeleteProtection;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"Name")");
    MV_FIELD(Comment, R"(json:"Comment")");
    MV_FIELD(Rules, R"(json:"Rules")");
    MV_FIELD(DeleteProtection, R"(json:"DeleteProtection")");
  }
};

struct CreateRoleComposeInput {
  std::string RoleName;
  std::string Comment;
  std::optional<bool> DeleteProtection;
  std::vector<RoleAuthMethodAssoc> Associations;
  std::optional<types::Rules> Rules;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(RoleName, R"(json:"RoleName")");
    MV_FIELD(Comment, R"(json:"Comment")");
    MV_FIELD(DeleteProtection, R"(json:"DeleteProtection")");
    MV_FIELD(Associations, R"(json:"associations,omitempty")");
    MV_FIELD(Rules, R"(json:"Rules")");
  }
};

struct UpdateRoleInput {
  std::string Name;
  std::string NewName;
  std::string NewComment;
  types::Rules Rules;
  std::optional<bool> RoleProtection;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"Name")");
    MV_FIELD(NewName, R"(json:"NewName")");
    MV_FIELD(NewComment, R"(json:"NewComment")");
    MV_FIELD(Rules, R"(json:"Rules")");
    MV_FIELD(RoleProtection, R"(json:"RoleProtection")");
  }
};

struct DeleteRoleInput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Name, R"(json:"Name")"); }
};

struct DeleteRolesInPathInput {
  std::string Path;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Path, R"(json:"path")"); }
};

struct GetRoleInput {
  std::string Name;
  std::string Id;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"Name")");
    MV_FIELD(Id, R"(json:"Id")");
  }
};

struct GetRoleOutput {
  std::optional<types::Role> Role;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Role, R"(json:"Role")"); }
};

struct ListRolesInput {
  std::string Filter;
  std::string PaginationToken;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Filter, R"(json:"filter")");
    MV_FIELD(PaginationToken, R"(json:"pagination_token")");
  }
};

struct ListRolesOutput {
  std::vector<Role> Roles;
  std::string NextPage;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Roles, R"(json:"roles")");
    MV_FIELD(NextPage, R"(json:"next_page")");
  }
};

struct ListRolesInPathInput {
  std::string Path;
  std::string Filter;
  bool IncludesFolders = false;
  std::string PaginationToken;
  int64_t ItemsPerPage = 0;
  std::string OrderBy;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Path, R"(json:"path")");
    MV_FIELD(Filter, R"(json:"filter")");
    MV_FIELD(IncludesFolders, R"(json:"includes_folders")");
    MV_FIELD(PaginationToken, R"(json:"pagination_token")");
    MV_FIELD(ItemsPerPage, R"(json:"items_per_page,omitempty")");
    MV_FIELD(OrderBy, R"(json:"order_by")");
  }
};

struct ListRolesInPathByIdInput {
  int64_t RoleId = 0;
  std::string Filter;
  bool IncludesFolders = false;
  std::string PaginationToken;
  int64_t ItemsPerPage = 0;
  std::string OrderBy;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(RoleId, R"(json:"role_id")");
    MV_FIELD(Filter, R"(json:"filter")");
    MV_FIELD(IncludesFolders, R"(json:"includes_folders")");
    MV_FIELD(PaginationToken, R"(json:"pagination_token")");
    MV_FIELD(ItemsPerPage, R"(json:"items_per_page,omitempty")");
    MV_FIELD(OrderBy, R"(json:"order_by")");
  }
};

struct ListRolesInPathOutput {
  std::vector<Role> Roles;
  std::vector<std::string> Folders;
  std::string NextPage;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Roles, R"(json:"roles")");
    MV_FIELD(Folders, R"(json:"folders")");
    MV_FIELD(NextPage, R"(json:"next_page")");
  }
};

struct CreateRoleAuthMethodAssocInput {
  std::string RoleName;
  std::string AuthMethodName;
  SubClaimsMap SubClaims;
  bool IsSubClaimsCaseSensitive = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(RoleName, R"(json:"RoleName")");
    MV_FIELD(AuthMethodName, R"(json:"AuthMethodName")");
    MV_FIELD(SubClaims, R"(json:"SubClaims")");
    MV_FIELD(IsSubClaimsCaseSensitive, R"(json:"IsSubClaimsCaseSensitive")");
  }
};

struct CreateRoleAuthMethodAssocOutput {
  std::string AssociationID;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(AssociationID, R"(json:"assoc_id")"); }
};

struct UpdateRoleAuthMethodAssocInput {
  std::string AssociationID;
  SubClaimsMap SubClaims;
  bool IsSubClaimsCaseSensitive = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AssociationID, R"(json:"AssociationID")");
    MV_FIELD(SubClaims, R"(json:"SubClaims")");
    MV_FIELD(IsSubClaimsCaseSensitive, R"(json:"IsSubClaimsCaseSensitive")");
  }
};

struct DeleteRoleAuthMethodAssocInput {
  std::string AssociationID;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(AssociationID, R"(json:"AssociationID")"); }
};

struct DescribeRoleAssociationInput {
  std::string AssociationID;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(AssociationID, R"(json:"AssociationID")"); }
};

struct DescribeRoleAssociationOutput {
  std::optional<RoleAssociationDetails> AssocDetails;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(AssocDetails, R"(json:"AssocDetails")"); }
};

MORVELIN_EMPTY_RECORD(CreateRoleOutput)
MORVELIN_EMPTY_RECORD(CreateRoleComposeOutput)
MORVELIN_EMPTY_RECORD(UpdateRoleOutput)
MORVELIN_EMPTY_RECORD(DeleteRoleOutput)
MORVELIN_EMPTY_RECORD(UpdateRoleAuthMethodAssocOutput)
MORVELIN_EMPTY_RECORD(DeleteRoleAuthMethodAssocOutput)
MORVELIN_EMPTY_RECORD(DeleteRolesInPathOutput)
MORVELIN_EMPTY_RECORD(AccessSummaryInput)

// ---- policies ----

// The key-policy settings shared by policies and their create input.
#define MORVELIN_POLICY_SETTINGS(X)                                                \
  X(std::optional<int32_t>, MaxRotationIntervalDays, "max_rotation_interval_days") \
  X(std::vector<std::string>, AllowedAlgorithms, "allowed_algorithms")             \
  X(std::vector<KeyType>, AllowedKeyTypes, "allowed_key_types")                    \
  X(std::vector<std::string>, AllowedKeyNames, "allowed_key_names")
#define MORVELIN_POLICY_MEMBER(Type, Name, key) Type Name{};
#define MORVELIN_POLICY_REFLECT(Type, Name, key) f(#Name, Name, "json:\"" key ",omitempty\"");

struct Policy {
  std::string ID;
  std::string AccountID;
  std::string Type;
  std::string Path;
  bool EnforceOnItems = false;
  bool EnforceOnTargets = false;
  MORVELIN_POLICY_SETTINGS(MORVELIN_POLICY_MEMBER)
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ID, R"(json:"id")");
    MV_FIELD(AccountID, R"(json:"account_id")");
    MV_FIELD(Type, R"(json:"type")");
    MV_FIELD(Path, R"(json:"path")");
    MV_FIELD(EnforceOnItems, R"(json:"enforce_on_items")");
    MV_FIELD(EnforceOnTargets, R"(json:"enforce_on_targets")");
    MORVELIN_POLICY_SETTINGS(MORVELIN_POLICY_REFLECT)
  }
};

struct CreatePolicyRequestParams {
  std::string Type;
  std::string Path;
  bool EnforceOnItems = false;
  bool EnforceOnTargets = false;
  MORVELIN_POLICY_SETTINGS(MORVELIN_POLICY_MEMBER)
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Type, R"(json:"type")");
    MV_FIELD(Path, R"(json:"path")");
    MV_FIELD(EnforceOnItems, R"(json:"enforce_on_items")");
    MV_FIELD(EnforceOnTargets, R"(json:"enforce_on_targets")");
    MORVELIN_POLICY_SETTINGS(MORVELIN_POLICY_REFLECT)
  }
};

#undef MORVELIN_POLICY_MEMBER
#undef MORVELIN_POLICY_REFLECT

struct CreatePolicyOutput {
  std::string ID;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(ID, R"(json:"id")"); }
};

// Changes only the settings that are present.
struct UpdatePolicyRequestParams {
  std::optional<std::string> Path;
  std::optional<bool> EnforceOnItems;
  std::optional<bool> EnforceOnTargets;
  std::optional<int32_t> MaxRotationIntervalDays;
  std::optional<std::vector<std::string>> AllowedAlgorithms;
  std::optional<std::vector<KeyType>> AllowedKeyTypes;
  std::optional<std::vector<std::string>> AllowedKeyNames;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Path, R"(json:"path,omitempty")");
    MV_FIELD(EnforceOnItems, R"(json:"enforce_on_items,omitempty")");
    MV_FIELD(EnforceOnTargets, R"(json:"enforce_on_targets,omitempty")");
    MV_FIELD(MaxRotationIntervalDays, R"(json:"max_rotation_interval_days,omitempty")");
    MV_FIELD(AllowedAlgorithms, R"(json:"allowed_algorithms,omitempty")");
    MV_FIELD(AllowedKeyTypes, R"(json:"allowed_key_types,omitempty")");
    MV_FIELD(AllowedKeyNames, R"(json:"allowed_key_names,omitempty")");
  }
};

struct GetPolicyOutput {
  types::Policy Policy;
  void Reflect(reflect::DeferredFields auto& f) { MV_EMBED(Policy); }
};

struct ListPoliciesRequestParams {
  std::vector<std::string> Paths;
  std::vector<std::string> Types;
  std::vector<std::string> ObjectTypes;
  bool Aggregate = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Paths, R"(json:"paths,omitempty")");
    MV_FIELD(Types, R"(json:"types,omitempty")");
    MV_FIELD(ObjectTypes, R"(json:"object_types,omitempty")");
    MV_FIELD(Aggregate, R"(json:"aggregate,omitempty")");
  }
};

struct ListPoliciesOutput {
  std::vector<Policy> Policies;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Policies, R"(json:"policies")"); }
};

// ---- access summary and scopes ----

// The administrative areas that the caller's rules open, with short-lived
// credentials of the log-analytics, usage-metrics and Vandrix services.
struct AccessSummaryOutput {
  std::string AuditCreds;
  int64_t Expiry = 0;
  std::string BisCreds;
#define MORVELIN_ACCESS_SUMMARY_FLAGS(X)                          \
  X(BillingAllowed, "billing_allowed")                            \
  X(RolesAllowed, "roles_allowed")                                \
  X(AuthMethodsAllowed, "auth_methods_allowed")                   \
  X(SearchAllowed, "search_allowed")                              \
  X(ReportsAllowed, "reports_allowed")                            \
  X(GwReportsAllowed, "gw_reports_allowed")                       \
  X(TargetsAllowed, "targets_allowed")                            \
  X(TVXReportsAllowed, "tvx_reports_allowed")                     \
  X(KVTReportsAllowed, "kvt_reports_allowed")                     \
  X(SecretsAllowed, "secrets_allowed")                            \
  X(UsageTargetsAllowed, "usage_reports_allowed")                 \
  X(OrganizationOverviewAllowed, "organization_overview_allowed") \
  X(EventsAllowed, "events_allowed")                              \
  X(EventForwardersAllowed, "event_forwarders_allowed")           \
  X(ReverseRbacAllowed, "reverse_rbac_allowed")                   \
  X(ZezAllowed, "zez_allowed")                                    \
  X(UnlockSecretsAllowed, "unlock_secrets_allowed")               \
  X(ApproveAccessRequestAllowed, "approve_access_request_allowed")
#define MORVELIN_FLAG_MEMBER(Name, key) bool Name = false;
  MORVELIN_ACCESS_SUMMARY_FLAGS(MORVELIN_FLAG_MEMBER)
#undef MORVELIN_FLAG_MEMBER
  std::string VqxCreds;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuditCreds, R"(json:"audit_creds")");
    MV_FIELD(Expiry, R"(json:"expiry")");
    MV_FIELD(BisCreds, R"(json:"bis_creds")");
#define MORVELIN_FLAG_REFLECT(Name, key) f(#Name, Name, "json:\"" key "\"");
    MORVELIN_ACCESS_SUMMARY_FLAGS(MORVELIN_FLAG_REFLECT)
#undef MORVELIN_FLAG_REFLECT
    MV_FIELD(VqxCreds, R"(json:"vqx_creds")");
  }
};

// The path scope of a log-access request.
struct ScopePermissions {
  std::vector<std::string> Item;
  std::vector<std::string> Role;
  std::vector<std::string> AuthMethod;
  std::vector<std::string> Target;
  std::vector<std::string> NotificationForwarders;
  bool IsExceeded = false;
  int64_t PathsLimit = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Item, R"(json:"item,omitempty")");
    MV_FIELD(Role, R"(json:"role,omitempty")");
    MV_FIELD(AuthMethod, R"(json:"auth_method,omitempty")");
    MV_FIELD(Target, R"(json:"target,omitempty")");
    MV_FIELD(NotificationForwarders, R"(json:"notification_forwarders,omitempty")");
    MV_FIELD(IsExceeded, R"(json:"is_exceeded,omitempty")");
    MV_FIELD(PathsLimit, R"(json:"paths_limit,omitempty")");
  }
  // No paths of any kind (the limit fields do not count).
  bool IsEmpty() const {
    return Item.empty() && Role.empty() && AuthMethod.empty() && Target.empty() &&
           NotificationForwarders.empty();
  }
};

// The path scope of a Trellant session listing.
struct TvxScopePermissions {
  std::vector<std::string> ViewAllPaths;
  std::vector<std::string> ViewOwnPaths;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ViewAllPaths, R"(json:"view_all_paths,omitempty")");
    MV_FIELD(ViewOwnPaths, R"(json:"view_own_paths,omitempty")");
  }
};

// An absent scope or one without paths.
bool IsEmpty(const TvxScopePermissions* s);

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in roles.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_ROLES_RECORDS(X)               \
  X(morvelin::types::PathRule)                        \
  X(morvelin::types::Rules)                           \
  X(morvelin::types::RoleAuthMethodAssociation)       \
  X(morvelin::types::Role)                            \
  X(morvelin::types::GrantedRole)                     \
  X(morvelin::types::RoleAssociationDetails)          \
  X(morvelin::types::RoleAuthMethodAssoc)             \
  X(morvelin::types::CreateRoleInput)                 \
  X(morvelin::types::CreateRoleComposeInput)          \
  X(morvelin::types::UpdateRoleInput)                 \
  X(morvelin::types::DeleteRoleInput)                 \
  X(morvelin::types::DeleteRolesInPathInput)          \
  X(morvelin::types::GetRoleInput)                    \
  X(morvelin::types::GetRoleOutput)                   \
  X(morvelin::types::ListRolesInput)                  \
  X(morvelin::types::ListRolesOutput)                 \
  X(morvelin::types::ListRolesInPathInput)            \
  X(morvelin::types::ListRolesInPathByIdInput)        \
  X(morvelin::types::ListRolesInPathOutput)           \
  X(morvelin::types::CreateRoleAuthMethodAssocInput)  \
  X(morvelin::types::CreateRoleAuthMethodAssocOutput) \
  X(morvelin::types::UpdateRoleAuthMethodAssocInput)  \
  X(morvelin::types::DeleteRoleAuthMethodAssocInput)  \
  X(morvelin::types::DescribeRoleAssociationInput)    \
  X(morvelin::types::DescribeRoleAssociationOutput)   \
  X(morvelin::types::Policy)                          \
  X(morvelin::types::CreatePolicyRequestParams)       \
  X(morvelin::types::CreatePolicyOutput)              \
  X(morvelin::types::UpdatePolicyRequestParams)       \
  X(morvelin::types::GetPolicyOutput)                 \
  X(morvelin::types::ListPoliciesRequestParams)       \
  X(morvelin::types::ListPoliciesOutput)              \
  X(morvelin::types::AccessSummaryOutput)             \
  X(morvelin::types::ScopePermissions)                \
  X(morvelin::types::TvxScopePermissions)
MORVELIN_TYPES_ROLES_RECORDS(MORVELIN_REFLECT_EXTERN)
