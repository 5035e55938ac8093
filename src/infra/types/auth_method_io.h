// Inputs and outputs of the auth-method operations: create an auth method of
// each kind, update its common settings, its access rules or its SCIM
// settings, get, list (flat or by folder), delete and reset an access key,
// and the Kerberos records that travel to a gateway.
//
// Records whose fields carry no JSON key are in-memory inputs of the client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infra/types/access_types.h"
#include "infra/types/auth_methods.h"
#include "infra/types/groups.h"
#include "infra/types/item_general_info.h"
#include "infra/types/locking.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// Marks a common field that an auth-method update changes.
struct UpdateAccessMode : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::UpdateAccessMode)

namespace morvelin::types {

extern const UpdateAccessMode kUpdateExp;
extern const UpdateAccessMode kUpdateCIDR;
extern const UpdateAccessMode kUpdateGwCIDR;
extern const UpdateAccessMode kUpdateForceSubClaims;
extern const UpdateAccessMode kUpdateJwtTTL;
extern const UpdateAccessMode kUpdateDescription;
extern const UpdateAccessMode kUpdateAllowedClientType;
extern const UpdateAccessMode kUpdateProductTypes;
extern const UpdateAccessMode kUpdateSubClaimsDelimiters;
extern const UpdateAccessMode kUpdateMfa;
extern const UpdateAccessMode kUpdateAuditLogsClaims;

// The settings every auth method has, whatever its kind.
struct CreateAuthMethodCommonInput {
  std::string Name;
  std::string Description;
  std::string Owner;
  int64_t AccessExpires = 0;
  std::vector<std::string> CIDRWhitelist;
  std::vector<std::string> GWCIDRWhitelist;
  bool ForceSubClaims = false;
  int64_t JwtTtl = 0;
  types::SubClaimsDelimiters SubClaimsDelimiters;
  std::vector<Product> ProductTypes;
  std::vector<std::string> AllowedClientTypes;
  std::vector<std::string> AuditLogsClaims;
  std::optional<bool> DeleteProtection;
  std::vector<AuthExpirationEvent> ExpirationEvents;
  std::vector<UidExpirationEvent> UidExpirationEvents;
  bool SetEvents = false;
  bool SetUidExpirationEvents = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(Description, "");
    MV_FIELD(Owner, "");
    MV_FIELD(AccessExpires, "");
    MV_FIELD(CIDRWhitelist, "");
    MV_FIELD(GWCIDRWhitelist, "");
    MV_FIELD(ForceSubClaims, "");
    MV_FIELD(JwtTtl, "");
    MV_FIELD(SubClaimsDelimiters, "");
    MV_FIELD(ProductTypes, "");
    MV_FIELD(AllowedClientTypes, "");
    MV_FIELD(AuditLogsClaims, "");
    MV_FIELD(DeleteProtection, "");
    MV_FIELD(ExpirationEvents, "");
    MV_FIELD(UidExpirationEvents, "");
    MV_FIELD(SetEvents, "");
    MV_FIELD(SetUidExpirationEvents, "");
  }
};

// An API-key auth method: the common settings alone.
struct CreateAuthMethodInput {
  types::CreateAuthMethodCommonInput CreateAuthMethodCommonInput;
  void Reflect(reflect::DeferredFields auto& f) { MV_EMBED(CreateAuthMethodCommonInput); }
};

struct CreateAuthMethodOutput {
  std::string AccessID;
  std::string APIKey;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccessID, "");
    MV_FIELD(APIKey, "");
  }
};

// The kinds created with an access-rules record of their own: the kind's
// name in the record names, and the access-rules record.
#define MORVELIN_CREATE_AUTH_METHOD_KINDS(X) \
  X(AWSIAM, AWSIAMAccessRules)               \
  X(AliCloud, AliCloudAccessRules)           \
  X(AzureAD, AzureADAccessRules)             \
  X(Cert, CertAccessRules)                   \
  X(Email, EmailPassAccessRules)             \
  X(GCP, GCPAccessRules)                     \
  X(Huawei, HuaweiAccessRules)               \
  X(OAuth2, OAuth2AccessRules)               \
  X(OCI, OCIAccessRules)                     \
  X(OIDC, OIDCAccessRules)                   \
  X(SAML, SAMLAccessRules)                   \
  X(UniversalIdentity, UniversalIdentityAccessRules)
// Kinds whose creation may generate a key pair and return its private key.
#define MORVELIN_CREATE_AUTH_METHOD_KINDS_WITH_KEY(X) \
  X(K8S, KubernetesAccessRules)                       \
  X(LDAP, LDAPAccessRules)

#define MORVELIN_DECLARE_CREATE_INPUT(Kind, Rules)                  \
  struct CreateAuthMethodWith##Kind##AccessInput {                  \
    types::CreateAuthMethodCommonInput CreateAuthMethodCommonInput; \
    std::optional<Rules> AccessRules;                               \
    void Reflect(reflect::DeferredFields auto& f) {                              \
      MV_EMBED(CreateAuthMethodCommonInput);                        \
      MV_FIELD(AccessRules, "");                                    \
    }                                                               \
  };
#define MORVELIN_DECLARE_CREATE_OUTPUT(Kind, Rules)              \
  struct CreateAuthMethodWith##Kind##AccessOutput {              \
    std::string AccessID;                                        \
    void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(AccessID, ""); } \
  };
#define MORVELIN_DECLARE_CREATE_OUTPUT_WITH_KEY(Kind, Rules) \
  struct CreateAuthMethodWith##Kind##AccessOutput {          \
    std::string AccessID;                                    \
    std::string PrivateKey;                                  \
    void Reflect(reflect::DeferredFields auto& f) {                       \
      MV_FIELD(AccessID, "");                                \
      MV_FIELD(PrivateKey, "");                              \
    }                                                        \
  };
MORVELIN_CREATE_AUTH_METHOD_KINDS(MORVELIN_DECLARE_CREATE_INPUT)
MORVELIN_CREATE_AUTH_METHOD_KINDS_WITH_KEY(MORVELIN_DECLARE_CREATE_INPUT)
MORVELIN_CREATE_AUTH_METHOD_KINDS(MORVELIN_DECLARE_CREATE_OUTPUT)
MORVELIN_CREATE_AUTH_METHOD_KINDS_WITH_KEY(MORVELIN_DECLARE_CREATE_OUTPUT_WITH_KEY)
#undef MORVELIN_DECLARE_CREATE_INPUT
#undef MORVELIN_DECLARE_CREATE_OUTPUT
#undef MORVELIN_DECLARE_CREATE_OUTPUT_WITH_KEY

// Replacing the access rules of an auth method: every kind but e-mail.
#define MORVELIN_UPDATE_ACCESS_RULES_KINDS(X) \
  X(AWSIAM, AWSIAMAccessRules)                \
  X(AliCloud, AliCloudAccessRules)            \
  X(AzureAD, AzureADAccessRules)              \
  X(Cert, CertAccessRules)                    \
  X(GCP, GCPAccessRules)                      \
  X(Huawei, HuaweiAccessRules)                \
  X(K8S, KubernetesAccessRules)               \
  X(LDAP, LDAPAccessRules)                    \
  X(OAuth2, OAuth2AccessRules)                \
  X(OCI, OCIAccessRules)                      \
  X(OIDC, OIDCAccessRules)                    \
  X(SAML, SAMLAccessRules)                    \
  X(UniversalIdentity, UniversalIdentityAccessRules)

#define MORVELIN_DECLARE_UPDATE_RULES_INPUT(Kind, Rules) \
  struct UpdateAuthMethod##Kind##AccessRulesInput {      \
    std::string Name;                                    \
    std::optional<Rules> AccessRules;                    \
    void Reflect(reflect::DeferredFields auto& f) {                   \
      MV_FIELD(Name, "");                                \
      MV_FIELD(AccessRules, "");                         \
    }                                                    \
  };
MORVELIN_UPDATE_ACCESS_RULES_KINDS(MORVELIN_DECLARE_UPDATE_RULES_INPUT)
#undef MORVELIN_DECLARE_UPDATE_RULES_INPUT

// The private key of a key pair that an access-rules update generated.
struct UpdateAuthMethodK8SAccessRulesOutput {
  std::string PrivateKey;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(PrivateKey, ""); }
};
struct UpdateAuthMethodLDAPAccessRulesOutput {
  std::string PrivateKey;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(PrivateKey, ""); }
};

// An update of the common settings; UpdateModes lists the fields it changes.
struct UpdateAuthMethodInput {
  std::string Name;
  std::string NewName;
  std::string Description;
  std::optional<std::string> Owner;  // absent keeps the owner, "" clears it
  int64_t AccessExpires = 0;
  std::vector<std::string> CIDRWhitelist;
  std::vector<std::string> GWCIDRWhitelist;
  bool ForceSubClaims = false;
  std::vector<UpdateAccessMode> UpdateModes;
  int64_t JwtTtl = 0;
  types::SubClaimsDelimiters SubClaimsDelimiters;
  std::vector<Product> ProductTypes;
  std::vector<std::string> AuditLogsClaims;
  std::optional<bool> DeleteProtection;
  std::vector<AuthExpirationEvent> ExpirationEvents;
  std::vector<UidExpirationEvent> UidExpirationEvents;
  bool SetEvents = false;
  bool SetUidExpirationEvents = false;
  types::MFAType MfaType;
  std::vector<std::string> AllowedClientTypes;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(NewName, "");
    MV_FIELD(Description, "");
    MV_FIELD(Owner, "");
    MV_FIELD(AccessExpires, "");
    MV_FIELD(CIDRWhitelist, "");
    MV_FIELD(GWCIDRWhitelist, "");
    MV_FIELD(ForceSubClaims, "");
    MV_FIELD(UpdateModes, "");
    MV_FIELD(JwtTtl, "");
    MV_FIELD(SubClaimsDelimiters, "");
    MV_FIELD(ProductTypes, "");
    MV_FIELD(AuditLogsClaims, "");
    MV_FIELD(DeleteProtection, "");
    MV_FIELD(ExpirationEvents, "");
    MV_FIELD(UidExpirationEvents, "");
    MV_FIELD(SetEvents, "");
    MV_FIELD(SetUidExpirationEvents, "");
    MV_FIELD(MfaType, "");
    MV_FIELD(AllowedClientTypes, "");
  }
};

struct UpdateAuthMethodScimSettingsInput {
  std::string Name;
  AccessRulesType RulesType;
  std::optional<ScimSettings> Scim;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(RulesType, "");
    MV_FIELD(Scim, "");
  }
};

struct GetAuthMethodInput {
  std::string Id;  // numeric id, as text
  std::string Name;
  std::string AccessId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Id, "");
    MV_FIELD(Name, "");
    MV_FIELD(AccessId, "");
  }
};

struct GetAuthMethodOutput {
  std::optional<types::AuthMethod> AuthMethod;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(AuthMethod, ""); }
};

struct DeleteAuthMethodInput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Name, ""); }
};

struct DeleteAuthMethodsInPathInput {
  std::string Path;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Path, R"(json:"path")"); }
};

MORVELIN_EMPTY_RECORD(DeleteAuthMethodsInPathOutput)

struct ListAuthMethodsInput {
  std::vector<std::string> AuthMethodTypes;
  std::string Filter;
  std::string Owner;
  std::string PaginationToken;
  bool IncludeSamlData = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthMethodTypes, R"(json:"auth_method_types")");
    MV_FIELD(Filter, R"(json:"filter")");
    MV_FIELD(Owner, R"(json:"owner,omitempty")");
    MV_FIELD(PaginationToken, R"(json:"pagination_token")");
    MV_FIELD(IncludeSamlData, R"(json:"include_saml_data,omitempty")");
  }
};

struct ListAuthMethodsOutput {
  std::vector<AuthMethod> AuthMethods;
  std::string NextPage;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthMethods, R"(json:"auth_methods")");
    MV_FIELD(NextPage, R"(json:"next_page")");
  }
};

struct ListAuthMethodsInPathInput {
  std::string Path;
  std::string Filter;
  std::string Owner;
  bool IncludesFolders = false;
  std::string PaginationToken;
  std::vector<std::string> AuthMethodTypes;
  int64_t ItemsPerPage = 0;
  std::string OrderBy;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Path, R"(json:"path")");
    MV_FIELD(Filter, R"(json:"filter")");
    MV_FIELD(Owner, R"(json:"owner,omitempty")");
    MV_FIELD(IncludesFolders, R"(json:"includes_folders")");
    MV_FIELD(PaginationToken, R"(json:"pagination_token")");
    MV_FIELD(AuthMethodTypes, R"(json:"auth_method_types")");
    MV_FIELD(ItemsPerPage, R"(json:"items_per_page,omitempty")");
    MV_FIELD(OrderBy, R"(json:"order_by")");
  }
};

struct ListAuthMethodsInPathByIdInput {
  int64_t AuthMethodId = 0;
  std::string Filter;
  std::string Owner;
  bool IncludesFolders = false;
  std::string PaginationToken;
  std::vector<std::string> AuthMethodTypes;
  int64_t ItemsPerPage = 0;
  std::string OrderBy;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthMethodId, R"(json:"auth_method_id")");
    MV_FIELD(Filter, R"(json:"filter")");
    MV_FIELD(Owner, R"(json:"owner,omitempty")");
    MV_FIELD(IncludesFolders, R"(json:"includes_folders")");
    MV_FIELD(PaginationToken, R"(json:"pagination_token")");
    MV_FIELD(AuthMethodTypes, R"(json:"auth_method_types")");
    MV_FIELD(ItemsPerPage, R"(json:"items_per_page,omitempty")");
    MV_FIELD(OrderBy, R"(json:"order_by")");
  }
};

struct ListAuthMethodsInPathOutput {
  std::vector<AuthMethod> AuthMethods;
  std::vector<std::string> Folders;
  std::string NextPage;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthMethods, R"(json:"auth_methods")");
    MV_FIELD(Folders, R"(json:"folders")");
    MV_FIELD(NextPage, R"(json:"next_page")");
  }
};

struct ResetAuthMethodAccessKeyInput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Name, ""); }
};

struct ResetAuthMethodAccessKeyOutput {
  std::string NewAPIKey;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(NewAPIKey, R"(json:"access_key")"); }
};

// ---- Kerberos auth methods, created and updated through a gateway ----

// The restrictions and the Kerberos settings of a Kerberos auth method.
struct KerberosPayload {
  std::string CIDRWhitelist;
  std::string GWCIDRWhitelist;
  int64_t JwtTtl = 0;
  types::SubClaimsDelimiters SubClaimsDelimiters;
  std::vector<Product> ProductTypes;
  std::vector<std::string> AllowedClientTypes;
  std::vector<std::string> AuditLogsClaims;
  types::KerberosAuthMethodInfo KerberosAuthMethodInfo;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CIDRWhitelist, R"(json:"cidr_whitelist")");
    MV_FIELD(GWCIDRWhitelist, R"(json:"gw_cidr_whitelist")");
    MV_FIELD(JwtTtl, R"(json:"jwt_ttl")");
    MV_FIELD(SubClaimsDelimiters, R"(json:"sub_claims_delimiters,omitempty")");
    MV_FIELD(ProductTypes, R"(json:"product_types")");
    MV_FIELD(AllowedClientTypes, R"(json:"allowed_client_type,omitempty")");
    MV_FIELD(AuditLogsClaims, R"(json:"audit_logs_claims,omitempty")");
    MV_FIELD(KerberosAuthMethodInfo, R"(json:"kerberos_access_rules")");
  }
};

struct CreateAuthMethodWithKerberosAccessInput {
  std::string Name;
  std::string Description;
  std::string Owner;
  int64_t AccessExpires = 0;
  bool ForceSubClaims = false;
  bool DeleteProtection = false;
  types::KerberosPayload KerberosPayload;
  std::string SignPublicKey;
  std::string UniqueIdentifier;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(Description, R"(json:"description")");
    MV_FIELD(Owner, R"(json:"owner,omitempty")");
    MV_FIELD(AccessExpires, R"(json:"expires")");
    MV_FIELD(ForceSubClaims, R"(json:"force_sub_claims")");
    MV_FIELD(DeleteProtection, R"(json:"delete_protection")");
    MV_FIELD(KerberosPayload, R"(json:"rules")");
    MV_FIELD(SignPublicKey, R"(json:"sign_public_key")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier")");
  }
};

struct UpdateAuthMethodWithKerberosAccessInput {
  std::string Name;
  std::string NewName;
  std::string Description;
  std::optional<std::string> Owner;  // absent keeps the owner, "" clears it
  int64_t AccessExpires = 0;
  bool ForceSubClaims = false;
  bool DeleteProtection = false;
  std::vector<UpdateAccessMode> UpdateModes;
  types::KerberosPayload KerberosPayload;
  std::string SignPublicKey;
  std::string UniqueIdentifier;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(NewName, R"(json:"newName")");
    MV_FIELD(Description, R"(json:"description")");
    MV_FIELD(Owner, R"(json:"owner,omitempty")");
    MV_FIELD(AccessExpires, R"(json:"expires")");
    MV_FIELD(ForceSubClaims, R"(json:"force_sub_claims")");
    MV_FIELD(DeleteProtection, R"(json:"delete_protection")");
    MV_FIELD(UpdateModes, R"(json:"update_modes")");
    MV_FIELD(KerberosPayload, R"(json:"rules")");
    MV_FIELD(SignPublicKey, R"(json:"sign_public_key")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier")");
  }
};

// The access information of a Kerberos auth method as a gateway returns it:
// the usual restrictions and access-rule members, with the Kerberos and LDAP
// settings in place of the Kerberos access rules.
struct KerberosAuthMethodAccessInfo {
  int64_t AccessExpires = 0;
  std::string CIDRWhitelist;
  std::string GWCIDRWhitelist;
  int64_t JwtTtl = 0;
  types::SubClaimsDelimiters SubClaimsDelimiters;
  std::vector<std::string> AuditLogsClaims;
  std::vector<std::string> AllowedClientTypes;
  std::string AccessRulesType;
  std::string AccessIdAlias;
  bool ForceSubClaims = false;
#define MORVELIN_RULES_MEMBER(Type, Member, key) std::optional<types::Type> Member;
  MORVELIN_ACCESS_RULES_MEMBERS(MORVELIN_RULES_MEMBER)
#undef MORVELIN_RULES_MEMBER
  std::optional<types::GCPAccessRules> GCPAccessRules;
  std::optional<types::CertAccessRules> CertAccessRules;
  std::optional<types::OCIAccessRules> OCIAccessRules;
  KerberosAuthMethodInfo KerberosAccessRules;
  std::vector<Product> ProductTypes;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccessExpires, R"(json:"access_expires")");
    MV_FIELD(CIDRWhitelist, R"(json:"cidr_whitelist")");
    MV_FIELD(GWCIDRWhitelist, R"(json:"gw_cidr_whitelist")");
    MV_FIELD(JwtTtl, R"(json:"jwt_ttl")");
    MV_FIELD(SubClaimsDelimiters, R"(json:"sub_claims_delimiters,omitempty")");
    MV_FIELD(AuditLogsClaims, R"(json:"audit_logs_claims,omitempty")");
    MV_FIELD(AllowedClientTypes, R"(json:"allowed_client_type,omitempty")");
    MV_FIELD(AccessRulesType, R"(json:"rules_type")");
    MV_FIELD(AccessIdAlias, R"(json:"access_id_alias")");
    MV_FIELD(ForceSubClaims, R"(json:"force_sub_claims")");
#define MORVELIN_RULES_REFLECT(Type, Member, key) f(#Member, Member, "json:\"" key "\"");
    MORVELIN_ACCESS_RULES_MEMBERS(MORVELIN_RULES_REFLECT)
#undef MORVELIN_RULES_REFLECT
    MV_FIELD(GCPAccessRules, R"(json:"gcp_access_rules")");
    MV_FIELD(CertAccessRules, R"(json:"cert_access_rules")");
    MV_FIELD(OCIAccessRules, R"(json:"oci_access_rules")");
    MV_FIELD(KerberosAccessRules, R"(json:"kerberos_access_rules")");
    MV_FIELD(ProductTypes, R"(json:"product_types")");
  }
};

struct GetKerberosAuthMethodOutput {
  std::string AuthMethodName;
  std::string Description;
  std::string Owner;
  std::string AccountID;
  std::string AuthMethodAccessID;
  KerberosAuthMethodAccessInfo AccessInfo;
  std::vector<AuthMethodRoleAssociation> AuthMethodRolesAssoc;
  std::vector<std::string> ClientPermissions;
  bool IsApproved = false;
  std::vector<int64_t> AssociatedGwIds;
  types::ObjStatInfo ObjStatInfo;
  std::optional<bool> DeleteProtection;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthMethodName, R"(json:"auth_method_name")");
    MV_FIELD(Description, R"(json:"description")");
    MV_FIELD(Owner, R"(json:"owner,omitempty")");
    MV_FIELD(AccountID, R"(json:"account_id")");
    MV_FIELD(AuthMethodAccessID, R"(json:"auth_method_access_id")");
    MV_FIELD(AccessInfo, R"(json:"access_info")");
    MV_FIELD(AuthMethodRolesAssoc, R"(json:"auth_method_roles_assoc")");
    MV_FIELD(ClientPermissions, R"(json:"client_permissions")");
    MV_FIELD(IsApproved, R"(json:"is_approved")");
    MV_FIELD(AssociatedGwIds, R"(json:"associated_gw_ids,omitempty")");
    MV_EMBED(ObjStatInfo);
    MV_FIELD(DeleteProtection, R"(json:"delete_protection,omitempty")");
  }
};

// What a client sends to a gateway to log in with Kerberos.
struct KerberosAuthParams {
  std::string AccessId;
  std::string KeytabData;
  std::string Krb5ConfData;
  std::string GatewaySPN;
  std::string Username;
  bool DisablePAFXFAST = false;
  std::string KerberosToken;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccessId, R"(json:"access_id")");
    MV_FIELD(KeytabData, R"(json:"keytab_data")");
    MV_FIELD(Krb5ConfData, R"(json:"krb_5_conf_data")");
    MV_FIELD(GatewaySPN, R"(json:"gateway_spn")");
    MV_FIELD(Username, R"(json:"username")");
    MV_FIELD(DisablePAFXFAST, R"(json:"disable_pafxfast")");
    MV_FIELD(KerberosToken, R"(json:"kerberos_token")");
  }
};

struct KerberosConfigReqParams {
  int64_t StatusCode = 0;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(StatusCode, R"(json:"status_code,omitempty")"); }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in auth_method_io_reflect.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_AUTH_METHOD_IO_RECORDS(X)              \
  X(morvelin::types::CreateAuthMethodCommonInput)             \
  X(morvelin::types::CreateAuthMethodInput)                   \
  X(morvelin::types::CreateAuthMethodOutput)                  \
  X(morvelin::types::UpdateAuthMethodK8SAccessRulesOutput)    \
  X(morvelin::types::UpdateAuthMethodLDAPAccessRulesOutput)   \
  X(morvelin::types::UpdateAuthMethodInput)                   \
  X(morvelin::types::UpdateAuthMethodScimSettingsInput)       \
  X(morvelin::types::GetAuthMethodInput)                      \
  X(morvelin::types::GetAuthMethodOutput)                     \
  X(morvelin::types::DeleteAuthMethodInput)                   \
  X(morvelin::types::DeleteAuthMethodsInPathInput)            \
  X(morvelin::types::ListAuthMethodsInput)                    \
  X(morvelin::types::ListAuthMethodsOutput)                   \
  X(morvelin::types::ListAuthMethodsInPathInput)              \
  X(morvelin::types::ListAuthMethodsInPathByIdInput)          \
  X(morvelin::types::ListAuthMethodsInPathOutput)             \
  X(morvelin::types::ResetAuthMethodAccessKeyInput)           \
  X(morvelin::types::ResetAuthMethodAccessKeyOutput)          \
  X(morvelin::types::KerberosPayload)                         \
  X(morvelin::types::CreateAuthMethodWithKerberosAccessInput) \
  X(morvelin::types::UpdateAuthMethodWithKerberosAccessInput) \
  X(morvelin::types::KerberosAuthMethodAccessInfo)            \
  X(morvelin::types::GetKerberosAuthMethodOutput)             \
  X(morvelin::types::KerberosAuthParams)                      \
  X(morvelin::types::KerberosConfigReqParams)
MORVELIN_TYPES_AUTH_METHOD_IO_RECORDS(MORVELIN_REFLECT_EXTERN)
