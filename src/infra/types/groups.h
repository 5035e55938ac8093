// Groups of identities with their checks, the identities of auth methods,
// and the SCIM provisioning settings with their derived values, checks and
// status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "infra/types/access_types.h"
#include "infra/types/oidc_clients.h"
#include "infra/types/roles.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// "human", "ai_agent" or "service_account".
struct IdentityType : TextType {
  using TextType::TextType;
  // The match is case-sensitive: "ai_agent" passes, "Human" does not.
  bool IsValid() const;
};

// "public" or "private".
struct ScimEndpoint : TextType {
  using TextType::TextType;
  // An empty endpoint is not valid here, although ValidateEndpoint accepts one that is not set.
  // Code that allows "not set" has to test for empty before it asks this.
  bool IsValid() const { return *this == "public" || *this == "private"; }
};

// The origin of an identity, as the account service reports it.
struct IdentitySource : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

// The namespace is closed above and reopened below so that these lines expand at global scope,
// which is why the names are fully qualified. They come before the records that use the types as
// fields.
MORVELIN_TEXT_TYPE(morvelin::types::IdentityType)
MORVELIN_TEXT_TYPE(morvelin::types::ScimEndpoint)
MORVELIN_TEXT_TYPE(morvelin::types::IdentitySource)

namespace morvelin::types {

// A forward declaration is enough because ScimUniqueIdentifier only takes a pointer. Code that
// builds or reads such a record has to include its full definition itself.
struct AuthMethodAccessInfo;

using GroupPermissionsAssignments = std::vector<AccessPermissionAssignment>;

// ---- groups ----

struct GroupBasicDetails {
  // A path: "/dev" passes, while "dev", "/dev/" and "/dev*" fail. The messages about it say
  // "name", whereas those that say "group name" are about the alias.
  std::string GroupName;
  // A dot or a plus sign is refused, as in "dev.team" and "a+b", but a space is allowed, as in
  // "dev team".
  std::string GroupAlias;
  std::string Description;
  // Valid needs at least one entry, and each entry needs a non-empty access id. The ids are looked
  // at only after name and alias have passed.
  GroupPermissionsAssignments UserAssignments;
  bool IsSubclaimsWithOperator = false;
  // Lists the fields in the order in which they are written to JSON, so moving a line changes the
  // output text. With omitempty an empty string, an empty list or false leaves no key: a record
  // with nothing set is written as {}.
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GroupName, R"(json:"group_name,omitempty")");
    MV_FIELD(GroupAlias, R"(json:"group_alias,omitempty")");
    MV_FIELD(Description, R"(json:"description,omitempty")");
    MV_FIELD(UserAssignments, R"(json:"user_assignments,omitempty")");
    MV_FIELD(IsSubclaimsWithOperator, R"(json:"is_subclaims_with_operator,omitempty")");
  }
  // Name, alias, then members; the first failure is returned.
  Result<void> Valid() const;
};

// Adds to the basic details the two ids that place a group. Valid stops at the first failure, so a
// bad group name is reported only once both ids are filled.
struct GroupCommon {
  std::string AccountId;
  std::string GroupId;
  // The member has the same name as its type. The types:: prefix keeps the plain name from
  // changing its meaning inside the struct, which the language does not allow.
  types::GroupBasicDetails GroupBasicDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccountId, R"(json:"account_id")");
    MV_FIELD(GroupId, R"(json:"group_id,omitempty")");
    // Writes the fields of the inner record at this level instead of as a nested object, giving
    // {"account_id":"acc","group_id":"g1","group_name":"/dev"}. The keys of both records therefore
    // share one object and must stay distinct.
    MV_EMBED(GroupBasicDetails);
  }
  // Account id, group id, then the basic details.
  Result<void> Valid() const;
};

// Two levels are flattened here: the top-level key "group_name" is found in C++ at
// GroupCommon.GroupBasicDetails.GroupName. A new field must not reuse a key of either inner
// record.
struct Group {
  types::GroupCommon GroupCommon;
  // Both dates have no omitempty, so a date that is not set still appears, as
  // "0001-01-01T00:00:00Z".
  Time CreationDate;
  Time ModificationDate;
  bool ScimManaged = false;
  std::string ScimProvisionedAccessId;
  std::string ScimExternalId;
  std::vector<GrantedRole> GrantedRoles;
  // An empty GrantedRoles leaves no key in the JSON, whether there are no roles or the list was
  // not filled in. Only a separate flag can tell the two apart, and it too is left out when false.
  bool GrantedRolesKnown = false;
  std::string Version;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(GroupCommon);
    MV_FIELD(CreationDate, R"(json:"creation_date")");
    MV_FIELD(ModificationDate, R"(json:"modification_date")");
    MV_FIELD(ScimManaged, R"(json:"scim_managed,omitempty")");
    MV_FIELD(ScimProvisionedAccessId, R"(json:"scim_provisioned_access_id,omitempty")");
    MV_FIELD(ScimExternalId, R"(json:"scim_external_id,omitempty")");
    MV_FIELD(GrantedRoles, R"(json:"granted_roles,omitempty")");
    MV_FIELD(GrantedRolesKnown, R"(json:"granted_roles_known,omitempty")");
    MV_FIELD(Version, R"(json:"version,omitempty")");
  }
};

struct CreateGroupInput {
  // Holds the basic details only, so the input has no place for an account id or a group id.
  // Nothing set still gives {"group":{}}.
  GroupBasicDetails Group;
  std::string ScimProvisionedAccessId;
  std::string ScimExternalId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Group, R"(json:"group")");
    MV_FIELD(ScimProvisionedAccessId, R"(json:"scim_provisioned_access_id,omitempty")");
    MV_FIELD(ScimExternalId, R"(json:"scim_external_id,omitempty")");
  }
};

struct CreateGroupOutput {
  // The omitempty in the tag has no effect on a record: an empty output is written as
  // {"group":{"account_id":""}}, so the presence of "group" does not show that a group was
  // created.
  GroupCommon Group;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Group, R"(json:"group,omitempty")"); }
};

struct UpdateGroupInput {
  // Separate from the GroupName inside Group: one is written as "group_name" beside "group", the
  // other within it. Filling one does not fill the other.
  std::string GroupName;
  GroupBasicDetails Group;
  std::string ScimExternalId;
  // When empty, no key is written, so the receiver sees a request without an expected version.
  std::string ExpectedVersion;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GroupName, R"(json:"group_name,omitempty")");
    MV_FIELD(Group, R"(json:"group")");
    MV_FIELD(ScimExternalId, R"(json:"scim_external_id,omitempty")");
    MV_FIELD(ExpectedVersion, R"(json:"expected_version,omitempty")");
  }
};

struct UpdateGroupOutput {
  GroupCommon Group;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Group, R"(json:"group,omitempty")"); }
};

struct DeleteGroupRequest {
  // Both ids are written even when empty, unlike the lookup fields of GetGroupInput, which
  // disappear.
  std::string AccountId;
  std::string GroupId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccountId, R"(json:"account_id")");
    MV_FIELD(GroupId, R"(json:"group_id")");
  }
};

struct GetGroupInput {
  std::string GroupName;
  std::string GroupId;
  std::string ScimProvisionedAccessId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GroupName, R"(json:"group_name,omitempty")");
    MV_FIELD(GroupId, R"(json:"group_id,omitempty")");
    // The "-" tag keeps this field out of the JSON. A value set here reaches in-process code but
    // is lost once the input is sent as text.
    MV_FIELD(ScimProvisionedAccessId, R"(json:"-")");
  }
};

struct GetGroupOutput {
  types::Group Group;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Group, R"(json:"group")"); }
};

struct ListGroupsInput {
  std::string Filter;
  std::string PaginationToken;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Filter, R"(json:"filter")");
    MV_FIELD(PaginationToken, R"(json:"pagination_token")");
  }
};

struct ListGroupsOutput {
  std::vector<Group> Groups;
  std::string NextPage;
  void Reflect(reflect::DeferredFields auto& f) {
    // A list without entries is written as null, not as [], so a reader of this reply has to
    // accept null.
    MV_FIELD(Groups, R"(json:"groups")");
    MV_FIELD(NextPage, R"(json:"next_page")");
  }
};

struct ListGroupsInPathInput {
  std::string Path;
  std::string Filter;
  bool IncludesFolders = false;
  std::string PaginationToken;
  std::string ScimProvisionedAccessId;
  std::vector<std::string> ScimMembers;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Path, R"(json:"path")");
    MV_FIELD(Filter, R"(json:"filter")");
    MV_FIELD(IncludesFolders, R"(json:"includes_folders")");
    MV_FIELD(PaginationToken, R"(json:"pagination_token")");
    MV_FIELD(ScimProvisionedAccessId, R"(json:"scim_provisioned_access_id,omitempty")");
    MV_FIELD(ScimMembers, R"(json:"scim_members,omitempty")");
  }
};

// The same listing options as ListGroupsInPathInput, keyed by a group id instead of a path and
// without the SCIM fields.
struct ListGroupsInPathByIdInput {
  std::string GroupId;
  std::string Filter;
  bool IncludesFolders = false;
  std::string PaginationToken;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GroupId, R"(json:"group_id")");
    MV_FIELD(Filter, R"(json:"filter")");
    MV_FIELD(IncludesFolders, R"(json:"includes_folders")");
    MV_FIELD(PaginationToken, R"(json:"pagination_token")");
  }
};

struct ListGroupsInPathOutput {
  std::vector<Group> Groups;
  std::vector<std::string> Folders;
  std::string NextPage;
  // False is left out of the JSON, so a reply without the key and a reply that says false read the
  // same.
  bool ScimMembersMatched = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Groups, R"(json:"groups")");
    MV_FIELD(Folders, R"(json:"folders,omitempty")");
    MV_FIELD(NextPage, R"(json:"next_page")");
    MV_FIELD(ScimMembersMatched, R"(json:"scim_members_matched,omitempty")");
  }
};

struct SignSetGroupRequest {
  GroupCommon Group;
  bool Update = false;
  void Reflect(reflect::DeferredFields auto& f) {
    // As a record, Group is written even when nothing in it is set, whereas a false Update leaves
    // no key.
    MV_FIELD(Group, R"(json:"group,omitempty")");
    MV_FIELD(Update, R"(json:"update,omitempty")");
  }
};

struct SignSetGroupResponse {
  std::string SignedSetGroupToken;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SignedSetGroupToken, R"(json:"signed_set_group_token")");
  }
};

// ---- identities ----

struct IdentityAttributes {
  // IsEmpty is meant to cover each field of this record. When a field is added, check that it
  // counts there too, or attributes that hold only the new value would pass for empty.
  std::string GivenName;
  std::string FamilyName;
  std::string EmployeeNumber;
  std::string CostCenter;
  std::string Organization;
  std::string Division;
  std::string Department;
  std::string Manager;
  std::string ManagerDisplayName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GivenName, R"(json:"given_name,omitempty")");
    MV_FIELD(FamilyName, R"(json:"family_name,omitempty")");
    MV_FIELD(EmployeeNumber, R"(json:"employee_number,omitempty")");
    MV_FIELD(CostCenter, R"(json:"cost_center,omitempty")");
    MV_FIELD(Organization, R"(json:"organization,omitempty")");
    MV_FIELD(Division, R"(json:"division,omitempty")");
    MV_FIELD(Department, R"(json:"department,omitempty")");
    MV_FIELD(Manager, R"(json:"manager,omitempty")");
    MV_FIELD(ManagerDisplayName, R"(json:"manager_display_name,omitempty")");
  }
};

// Absent attributes or attributes whose nine fields are all empty.
bool IsEmpty(const IdentityAttributes* a);

struct Identity {
  int64_t Id = 0;
  IdentityType Type;
  // The JSON key is "auth_method_access_id", which differs from the member's name. Search for both
  // when tracing this value.
  std::string AuthMethodId;
  std::string UniqueIdentifier;
  std::string Email;
  std::string DisplayName;
  std::string ExternalId;
  // Absent attributes leave no key, while attributes that are present but blank are still a value.
  // IsEmpty treats both alike, so use it instead of has_value() to ask whether there is any
  // content.
  std::optional<IdentityAttributes> Attributes;
  IdentitySource Source;
  // A plain flag that starts as false and is written in both states. The default of true belongs
  // to CreateIdentityInput::IsActive and does not apply to this record.
  bool Active = false;
  Time CreatedAt;
  Time UpdatedAt;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Id, R"(json:"id")");
    MV_FIELD(Type, R"(json:"type")");
    MV_FIELD(AuthMethodId, R"(json:"auth_method_access_id")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier")");
    MV_FIELD(Email, R"(json:"email,omitempty")");
    MV_FIELD(DisplayName, R"(json:"display_name,omitempty")");
    MV_FIELD(ExternalId, R"(json:"external_id,omitempty")");
    MV_FIELD(Attributes, R"(json:"attributes,omitempty")");
    MV_FIELD(Source, R"(json:"source")");
    MV_FIELD(Active, R"(json:"active")");
    MV_FIELD(CreatedAt, R"(json:"created_at")");
    MV_FIELD(UpdatedAt, R"(json:"updated_at")");
  }
};

struct CreateIdentityInput {
  std::string AuthMethodName;
  IdentityType Type;
  std::string UniqueIdentifier;
  std::string Email;
  std::string DisplayName;
  std::string ExternalId;
  std::optional<IdentityAttributes> Attributes;
  // Three states: absent, true and false. An explicit false is still written as "active":false
  // despite omitempty, so a request for an inactive identity survives the JSON. Read it through
  // IsActive to get the default.
  std::optional<bool> Active;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthMethodName, R"(json:"auth_method_name")");
    MV_FIELD(Type, R"(json:"type,omitempty")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier")");
    MV_FIELD(Email, R"(json:"email,omitempty")");
    MV_FIELD(DisplayName, R"(json:"display_name,omitempty")");
    MV_FIELD(ExternalId, R"(json:"external_id,omitempty")");
    MV_FIELD(Attributes, R"(json:"attributes,omitempty")");
    MV_FIELD(Active, R"(json:"active,omitempty")");
  }
  // Absent means active.
  bool IsActive() const { return Active.value_or(true); }
};

// Id and unique identifier are written even when unset, as {"id":0,"unique_identifier":""}. The
// other strings vanish when empty, so the JSON form cannot tell clearing an email from not
// mentioning it.
struct UpdateIdentityInput {
  int64_t Id = 0;
  std::string UniqueIdentifier;
  std::string Email;
  std::string DisplayName;
  std::string ExternalId;
  std::optional<IdentityAttributes> Attributes;
  // Absent has no default here, unlike in CreateIdentityInput, so the code that applies the update
  // can tell "not mentioned" from a chosen state.
  std::optional<bool> Active;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Id, R"(json:"id")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier")");
    MV_FIELD(Email, R"(json:"email,omitempty")");
    MV_FIELD(DisplayName, R"(json:"display_name,omitempty")");
    MV_FIELD(ExternalId, R"(json:"external_id,omitempty")");
    MV_FIELD(Attributes, R"(json:"attributes,omitempty")");
    MV_FIELD(Active, R"(json:"active,omitempty")");
  }
};

struct DeleteIdentityInput {
  int64_t Id = 0;
  // The empty tag gives neither a JSON name nor omitempty.
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Id, ""); }
};

struct GetIdentityInput {
  int64_t Id = 0;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Id, ""); }
};

// Filters and paging of listing identities (in-process form).
struct ListIdentitiesInput {
  std::string AuthMethodName;
  IdentityType Type;
  // Optional so that "no filter" differs from "inactive only"; a plain bool could not express
  // both.
  std::optional<bool> Active;
  std::string UniqueIdentifier;
  std::vector<std::string> UniqueIdentifiers;
  std::string ExternalId;
  // Optional because a zero Time is itself a value and would not clearly mean "no lower bound".
  std::optional<Time> UpdatedSince;
  int64_t Offset = 0;
  int64_t Limit = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthMethodName, "");
    MV_FIELD(Type, "");
    MV_FIELD(Active, "");
    MV_FIELD(UniqueIdentifier, "");
    MV_FIELD(UniqueIdentifiers, "");
    MV_FIELD(ExternalId, "");
    MV_FIELD(UpdatedSince, "");
    MV_FIELD(Offset, "");
    MV_FIELD(Limit, "");
  }
};

struct ListIdentitiesOutput {
  // An entry can be null, so test each one before reading it.
  std::vector<std::optional<Identity>> Identities;
  int64_t Total = 0;
  std::string NextPage;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Identities, R"(json:"identities")");
    MV_FIELD(Total, R"(json:"total")");
    MV_FIELD(NextPage, R"(json:"next_page,omitempty")");
  }
};

// ---- SCIM ----

// The SCIM provisioning settings of an auth method. The operations take the
// settings by pointer: absent settings are a valid, disabled state.
struct ScimSettings {
  bool Enabled = false;
  // Required once SCIM is enabled, and part of the path that BaseUrl builds, so without it there
  // is no base address.
  std::string BearerAccessId;
  // Narrower than IdentityType::IsValid: "ai_agent" is a valid identity type but is refused here
  // when SCIM is enabled.
  IdentityType DefaultIdentityType;
  // May stay empty. Use ResolvedEndpoint to read the effective value, since this field alone does
  // not say which side applies.
  ScimEndpoint Endpoint;
  std::string GatewayUrl;
  std::string ProvisionedAccessId;
  AccessRulesType ProvisionedType;
  void Reflect(reflect::DeferredFields auto& f) {
    // The one key without omitempty, so settings reduced by ListView come out as {"enabled":true}.
    MV_FIELD(Enabled, R"(json:"enabled")");
    MV_FIELD(BearerAccessId, R"(json:"bearer_access_id,omitempty")");
    MV_FIELD(DefaultIdentityType, R"(json:"default_identity_type,omitempty")");
    MV_FIELD(Endpoint, R"(json:"endpoint,omitempty")");
    MV_FIELD(GatewayUrl, R"(json:"gateway_url,omitempty")");
    MV_FIELD(ProvisionedAccessId, R"(json:"provisioned_access_id,omitempty")");
    MV_FIELD(ProvisionedType, R"(json:"provisioned_type,omitempty")");
  }
};

// The identity types SCIM may provision by default.
const std::vector<IdentityType>& ScimDefaultIdentityTypes();

// Null gives false, so callers need no check of their own.
bool IsEnabled(const ScimSettings* s);
// For list replies: enabled settings reduced to their Enabled flag.
std::optional<ScimSettings> ListView(const ScimSettings* s);
// Null gives an empty string.
std::string GetBearerAccessId(const ScimSettings* s);
// Does not look at Enabled: the stored id is also returned for disabled settings.
std::string GetProvisionedAccessId(const ScimSettings* s);
// "public" or "private": the Endpoint when it is one of them, else private
// exactly when a gateway address is set.
ScimEndpoint ResolvedEndpoint(const ScimSettings* s);
// "<base>/scim/v2/<bearer access id>/" on the public base or the gateway
// address; empty without a bearer access id or a base.
std::string BaseUrl(const ScimSettings* s, std::string_view publicBase);
// The gateway address must be an absolute http(s) URL with a host and no
// user, query or fragment.
Result<void> ValidateGatewayUrl(const ScimSettings* s);
// A set endpoint must be public or private; public clears the gateway
// address.
Result<void> ValidateEndpoint(ScimSettings* s);
// Both checks above, then the settings of enabled SCIM; an empty default
// identity type becomes "human".
Result<void> Validate(ScimSettings* s);

struct ScimStatus {
  bool Enabled = false;
  std::string BearerAccessId;
  ScimEndpoint Endpoint;
  std::string GatewayUrl;
  // Inside this struct the name BaseUrl means this field and hides the function of the same name.
  std::string BaseUrl;
  // The three counts are written even at 0, so a reader can rely on their keys.
  int64_t ActiveIdentities = 0;
  int64_t InactiveIdentities = 0;
  int64_t Groups = 0;
  // Absent leaves no key, which keeps "no time recorded" apart from a zero date.
  std::optional<Time> LastWriteTs;
  std::string LastWriteAction;
  std::string LastWriteStatus;
  bool Connected = false;
  // Written only when true, unlike Connected, which appears in both states.
  bool Degraded = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Enabled, R"(json:"enabled")");
    MV_FIELD(BearerAccessId, R"(json:"bearer_access_id,omitempty")");
    MV_FIELD(Endpoint, R"(json:"endpoint,omitempty")");
    MV_FIELD(GatewayUrl, R"(json:"gateway_url,omitempty")");
    MV_FIELD(BaseUrl, R"(json:"base_url,omitempty")");
    MV_FIELD(ActiveIdentities, R"(json:"active_identities")");
    MV_FIELD(InactiveIdentities, R"(json:"inactive_identities")");
    MV_FIELD(Groups, R"(json:"groups")");
    MV_FIELD(LastWriteTs, R"(json:"last_write_ts,omitempty")");
    MV_FIELD(LastWriteAction, R"(json:"last_write_action,omitempty")");
    MV_FIELD(LastWriteStatus, R"(json:"last_write_status,omitempty")");
    MV_FIELD(Connected, R"(json:"connected")");
    MV_FIELD(Degraded, R"(json:"degraded,omitempty")");
  }
};

struct GetScimStatusInput {
  std::string AuthMethodName;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(AuthMethodName, ""); }
};

// The unique-identifier claim name that SCIM uses for an auth method: that
// of its SAML rules, else of its OIDC rules, else empty.
std::string ScimUniqueIdentifier(const AuthMethodAccessInfo* info);

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in groups.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_GROUPS_RECORDS(X)        \
  X(morvelin::types::GroupBasicDetails)         \
  X(morvelin::types::GroupCommon)               \
  X(morvelin::types::Group)                     \
  X(morvelin::types::CreateGroupInput)          \
  X(morvelin::types::CreateGroupOutput)         \
  X(morvelin::types::UpdateGroupInput)          \
  X(morvelin::types::UpdateGroupOutput)         \
  X(morvelin::types::DeleteGroupRequest)        \
  X(morvelin::types::GetGroupInput)             \
  X(morvelin::types::GetGroupOutput)            \
  X(morvelin::types::ListGroupsInput)           \
  X(morvelin::types::ListGroupsOutput)          \
  X(morvelin::types::ListGroupsInPathInput)     \
  X(morvelin::types::ListGroupsInPathByIdInput) \
  X(morvelin::types::ListGroupsInPathOutput)    \
  X(morvelin::types::SignSetGroupRequest)       \
  X(morvelin::types::SignSetGroupResponse)      \
  X(morvelin::types::IdentityAttributes)        \
  X(morvelin::types::Identity)                  \
  X(morvelin::types::CreateIdentityInput)       \
  X(morvelin::types::UpdateIdentityInput)       \
  X(morvelin::types::DeleteIdentityInput)       \
  X(morvelin::types::GetIdentityInput)          \
  X(morvelin::types::ListIdentitiesInput)       \
  X(morvelin::types::ListIdentitiesOutput)      \
  X(morvelin::types::ScimSettings)              \
  X(morvelin::types::ScimStatus)                \
  X(morvelin::types::GetScimStatusInput)
// Expands once per listed record, at global scope and after the definitions, hence the qualified
// names. A new record with a Reflect method has to be added to the list, or this declaration will
// not cover it.
MORVELIN_TYPES_GROUPS_RECORDS(MORVELIN_REFLECT_EXTERN)
