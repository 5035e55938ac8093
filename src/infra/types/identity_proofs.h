// What a login proved about the caller (the resource parameters of each kind
// of auth method, matched against the sub-claims of role associations), and
// the universal-identity token records: the token tree and the inputs and
// outputs of creating, listing, rotating and revoking tokens.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "infra/types/auth_methods.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// "revokeSelf" (the token only) or "revokeAll" (the token and its
// descendants).
struct UIDRevokeType : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

// Stands outside the namespace, hence the full name, and before the revoke input further down that
// has a field of this type.
MORVELIN_TEXT_TYPE(morvelin::types::UIDRevokeType)

namespace morvelin::types {

// Declared here and defined in identity_proofs.cpp with an early init priority, so that objects
// with static storage in other units can read the constants while they are being constructed. A
// definition without that priority would leave the order between units open.
extern const UIDRevokeType kUIDRevokeSelf;
extern const UIDRevokeType kUIDRevokeAll;

// AWS IAM and Alibaba Cloud callers are described by the same attributes.
#define MORVELIN_DECLARE_CLOUD_IAM_PARAMS(Name)                       \
  struct Name {                                                       \
    std::string AccountID;                                            \
    std::string Arn;                                                  \
    std::string UserName;                                             \
    std::string UserID;                                               \
    std::string RoleName;                                             \
    std::string RoleID;                                               \
    std::string ResourceID;                                           \
    void Reflect(reflect::DeferredFields auto& f) {                                \
      MV_FIELD(AccountID, R"(json:"account_id")");                    \
      MV_FIELD(Arn, R"(json:"arn")");                                 \
      MV_FIELD(UserName, R"(json:"user_name")");                      \
      MV_FIELD(UserID, R"(json:"user_id")");                          \
      MV_FIELD(RoleName, R"(json:"role_name")");                      \
      MV_FIELD(RoleID, R"(json:"role_id")");                          \
      MV_FIELD(ResourceID, R"(json:"resource_id")");                  \
    }                                                                 \
    /* All seven attributes under their JSON keys, empty ones too. */ \
    AnyMap ConvertToMap() const;                                      \
  };
// Yields two distinct types with identical members. Both ConvertToMap definitions go through one
// template that reads the members by name, so a new attribute has to be added to the member list,
// to Reflect and to that template; leaving out the last drops it silently from the map.
MORVELIN_DECLARE_CLOUD_IAM_PARAMS(AWSIAMResourceParams)
MORVELIN_DECLARE_CLOUD_IAM_PARAMS(AliCloudResourceParams)
#undef MORVELIN_DECLARE_CLOUD_IAM_PARAMS

struct AzureADResourceParams {
  // Several JSON keys here are shorter than the member names: id, sub_id, grp. The tags in Reflect
  // decide the wire format, so a member can be renamed without changing documents, but a changed
  // tag breaks existing ones.
  std::string ResourceID;
  std::string SubscriptionsID;
  std::string ResourceGroup;
  std::string ResourceProvider;
  std::string ResourceType;
  std::string ResourceName;
  std::vector<AzureADCustomClaim> CustomClaims;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ResourceID, R"(json:"id")");
    MV_FIELD(SubscriptionsID, R"(json:"sub_id")");
    MV_FIELD(ResourceGroup, R"(json:"grp")");
    MV_FIELD(ResourceProvider, R"(json:"provider")");
    MV_FIELD(ResourceType, R"(json:"type")");
    MV_FIELD(ResourceName, R"(json:"name")");
    MV_FIELD(CustomClaims, R"(json:"custom_claims")");
  }
};

struct GCPResourceParams {
  std::string Email;
  std::string ProjectID;
  // Google Cloud project numbers can have 12 digits, more than 32 bits hold (4294967295 has 10).
  // The initialiser matters as well: unlike the strings, an integer member would otherwise start
  // with an indeterminate value.
  int64_t ProjectNumber = 0;
  std::string GCEInstanceID;
  std::string GCEInstanceName;
  std::string GCERegion;
  std::string GCEZone;
  int64_t GCEInstanceCreationTimestamp = 0;
  int64_t IssuedAt = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    // The email and iat keys are written even when empty or zero. The keys between them carry
    // omitempty and vanish then, so a reader of the JSON cannot tell a zero project number from
    // one that was not set.
    MV_FIELD(Email, R"(json:"email")");
    MV_FIELD(ProjectID, R"(json:"project_id,omitempty")");
    MV_FIELD(ProjectNumber, R"(json:"project_number,omitempty")");
    MV_FIELD(GCEInstanceID, R"(json:"gce_instance_id,omitempty")");
    MV_FIELD(GCEInstanceName, R"(json:"gce_instance_name,omitempty")");
    MV_FIELD(GCERegion, R"(json:"gce_region,omitempty")");
    MV_FIELD(GCEZone, R"(json:"gce_zone,omitempty")");
    MV_FIELD(GCEInstanceCreationTimestamp, R"(json:"gce_instance_creation_timestamp,omitempty")");
    // iat is the JWT claim name for the time of issue, which that standard counts in seconds since
    // 1970. 64 bits keep it valid past 2038.
    MV_FIELD(IssuedAt, R"(json:"iat")");
  }
};

struct HuaweiResourceParams {
  std::string DomainName;
  std::string DomainID;
  std::string TenantID;
  std::string TenantName;
  std::string UserName;
  std::string UserID;
  std::string AuthEndpoint;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DomainName, R"(json:"domain_name")");
    MV_FIELD(DomainID, R"(json:"domain_id")");
    MV_FIELD(TenantID, R"(json:"tenant_id")");
    MV_FIELD(TenantName, R"(json:"tenant_name")");
    MV_FIELD(UserName, R"(json:"user_name")");
    MV_FIELD(UserID, R"(json:"user_id")");
    MV_FIELD(AuthEndpoint, R"(json:"auth_endpoint")");
  }
};

struct KubernetesResourceParams {
  // Service account and pod are recorded by name and by UID. In Kubernetes a name can be reused
  // after its object is deleted, while the UID belongs to one object, so the two are not
  // interchangeable when matching.
  std::string ServiceAccountName;
  std::string ServiceAccountUID;
  std::string PodName;
  std::string PodUID;
  std::string ServiceAccountSecretName;
  std::string Namespace;
  std::string ConfigName;
  std::string ConfigID;
  std::string K8SID;
  bool UsePodIdInUniqueId = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ServiceAccountName, R"(json:"service_account_name")");
    MV_FIELD(ServiceAccountUID, R"(json:"service_account_uid")");
    MV_FIELD(PodName, R"(json:"pod_name")");
    MV_FIELD(PodUID, R"(json:"pod_uid")");
    MV_FIELD(ServiceAccountSecretName, R"(json:"service_account_secret_name")");
    MV_FIELD(Namespace, R"(json:"namespace")");
    MV_FIELD(ConfigName, R"(json:"config_name")");
    MV_FIELD(ConfigID, R"(json:"config_id")");
    MV_FIELD(K8SID, R"(json:"k8s_id")");
    // The one key of this record with omitempty: it appears in the JSON when the flag is true, and
    // a document without it leaves the default of false.
    MV_FIELD(UsePodIdInUniqueId, R"(json:"use_pod_id_in_unique_id,omitempty")");
  }
};

struct KerberosResourceParams {
  std::string Username;
  std::string Domain;
  // The member has the same name as its element type. The types:: qualifier is needed, because an
  // unqualified name would change its meaning inside the class, which C++ does not allow and
  // compilers may reject.
  std::vector<types::LDAPCustomClaim> LDAPCustomClaim;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Username, R"(json:"username")");
    MV_FIELD(Domain, R"(json:"domain")");
    // The key is custom_claims, as in LDAPResourceParams, although the member is named after the
    // claim type.
    MV_FIELD(LDAPCustomClaim, R"(json:"custom_claims")");
  }
};

struct LDAPResourceParams {
  std::vector<LDAPCustomClaim> CustomClaims;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(CustomClaims, R"(json:"custom_claims")"); }
};

struct OAuth2ResourceParams {
  std::string ClientID;
  std::string SubjectID;
  // Each protocol has its own claim element type, so the lists of the OAuth2, OIDC and LDAP
  // records cannot be assigned to one another even though they share the JSON key custom_claims.
  std::vector<OAuth2CustomClaim> CustomClaims;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClientID, R"(json:"client_id")");
    MV_FIELD(SubjectID, R"(json:"subject_id")");
    MV_FIELD(CustomClaims, R"(json:"custom_claims")");
  }
};

struct OIDCResourceParams {
  std::string ClientID;
  std::vector<OIDCCustomClaim> CustomClaims;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClientID, R"(json:"client_id")");
    MV_FIELD(CustomClaims, R"(json:"custom_claims")");
  }
};

struct SAMLResourceParams {
  std::vector<SAMLAttribute> Attributes;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Attributes, R"(json:"attributes")"); }
};

struct CertResourceParams {
  // Same member name and same JSON key as in SAMLResourceParams, but other elements. The outer
  // shape of a document does not show which of the two it is, so the caller has to pick the type
  // by the auth method.
  std::vector<CertAttribute> Attributes;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Attributes, R"(json:"attributes")"); }
};

struct UniversalIdentityAccessRulesResourceParams {
  std::string UIDTokenID;
  std::string Comment;
  std::string Email;
  void Reflect(reflect::DeferredFields auto& f) {
    // The token is identified by its id here, under the short key id, just as in UIDTokenDetails
    // below.
    MV_FIELD(UIDTokenID, R"(json:"id")");
    MV_FIELD(Comment, R"(json:"comment")");
    MV_FIELD(Email, R"(json:"email")");
  }
};

// ---- universal-identity tokens ----

// A token with its descendants, keyed by token id at every level.
struct UIDTokenDetails {
  // All keys of this record carry omitempty: a depth of 0, a false flag or an empty comment is
  // left out. Readers must therefore take an absent key as the default value, not as an error.
  uint16_t Depth = 0;
  std::string ID;
  std::string Comment;
  bool Revoked = false;
  int32_t TTL = 0;
  // Both dates are kept as plain text. The record neither parses nor checks them, so comparing
  // them as times needs a conversion first.
  std::string LastRotate;
  std::string ExpiredDate;
  bool DenyRotate = false;
  bool DenyInheritance = false;
  // The map stores its nodes on the heap, which lets a token contain tokens of its own type by
  // value. A token thus owns its whole subtree, and copying it copies all descendants. Entries are
  // sorted by id, so traversal order is stable. A token a with one child b reads
  // {"id":"a","children":{"b":{"id":"b"}}}.
  std::map<std::string, UIDTokenDetails> Children;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Depth, R"(json:"depth,omitempty")");
    MV_FIELD(ID, R"(json:"id,omitempty")");
    MV_FIELD(Comment, R"(json:"comment,omitempty")");
    MV_FIELD(Revoked, R"(json:"revoked,omitempty")");
    MV_FIELD(TTL, R"(json:"ttl,omitempty")");
    MV_FIELD(LastRotate, R"(json:"last_rotate,omitempty")");
    MV_FIELD(ExpiredDate, R"(json:"expired_date,omitempty")");
    MV_FIELD(DenyRotate, R"(json:"deny_rotate,omitempty")");
    MV_FIELD(DenyInheritance, R"(json:"deny_inheritance,omitempty")");
    MV_FIELD(Children, R"(json:"children,omitempty")");
  }
};

struct UniversalIdentityDetails {
  // The count and the maximum depth are stored next to the tree, not computed from it. Code that
  // changes Root has to update them itself.
  int64_t NumberOfTokens = 0;
  uint16_t MaxDepth = 0;
  UIDTokenDetails Root;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(NumberOfTokens, R"(json:"number_of_tokens,omitempty")");
    MV_FIELD(MaxDepth, R"(json:"max_depth,omitempty")");
    MV_FIELD(Root, R"(json:"root,omitempty")");
  }
};

struct GenUniversalIdentityTokenInput {
  std::string AuthMethodName;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(AuthMethodName, ""); }
};

struct GenUniversalIdentityTokenOutput {
  std::string Token;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Token, ""); }
};

struct UniversalIdentityCreateChildTokenInput {
  std::string Token;
  // Both restrictions default to false, so a caller who leaves them alone asks for an unrestricted
  // child. They have the same names, less the prefix, as the flags reported in UIDTokenDetails.
  bool ChildDenyRotate = false;
  bool ChildDenyInheritance = false;
  int32_t ChildTTL = 0;
  std::string Comment;
  std::string AuthMethodName;
  std::string AuthMethodAccessID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Token, "");
    MV_FIELD(ChildDenyRotate, "");
    MV_FIELD(ChildDenyInheritance, "");
    MV_FIELD(ChildTTL, "");
    MV_FIELD(Comment, "");
    MV_FIELD(AuthMethodName, "");
    MV_FIELD(AuthMethodAccessID, "");
  }
};

struct UniversalIdentityCreateChildTokenOutput {
  // Carries the new token itself. The records used for listing have an id but no field for the
  // token, so this value cannot be read back from them.
  std::string ChildToken;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(ChildToken, ""); }
};

struct UniversalIdentityListChildrenInput {
  std::string Token;
  std::string AuthMethodName;
  std::string AuthMethodAccessID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Token, "");
    MV_FIELD(AuthMethodName, "");
    MV_FIELD(AuthMethodAccessID, "");
  }
};

struct UniversalIdentityListChildrenOutput {
  // Optional, so that an answer without a list differs from a list with zero tokens. Check it
  // before dereferencing; access to an empty optional through * or -> is undefined.
  std::optional<UniversalIdentityDetails> List;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(List, ""); }
};

struct UniversalIdentityRotateTokenInput {
  // Unlike the create, list and revoke inputs, this one has no auth method fields: the token alone
  // says what is rotated.
  std::string Token;
  bool SendManuaAck = false;  // the platform's own spelling
  // Independent of the flag above; the record accepts any combination, and both are off unless
  // set.
  bool WithManualAck = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Token, "");
    MV_FIELD(SendManuaAck, "");
    MV_FIELD(WithManualAck, "");
  }
};

struct UniversalIdentityRotateTokenOutput {
  std::string NewToken;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(NewToken, ""); }
};

struct UniversalIdentityRevokeTokenInput {
  std::string RevokeToken;
  // Not preset to either constant, so the caller has to choose. For a token a with children b and
  // c, kUIDRevokeSelf covers a, while kUIDRevokeAll covers a, b and c.
  UIDRevokeType RevokeType;
  std::string AuthMethodName;
  std::string AuthMethodAccessID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(RevokeToken, "");
    MV_FIELD(RevokeType, "");
    MV_FIELD(AuthMethodName, "");
    MV_FIELD(AuthMethodAccessID, "");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in identity_proofs.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_IDENTITY_PROOFS_RECORDS(X)                \
  X(morvelin::types::AzureADResourceParams)                      \
  X(morvelin::types::GCPResourceParams)                          \
  X(morvelin::types::HuaweiResourceParams)                       \
  X(morvelin::types::KubernetesResourceParams)                   \
  X(morvelin::types::KerberosResourceParams)                     \
  X(morvelin::types::LDAPResourceParams)                         \
  X(morvelin::types::OAuth2ResourceParams)                       \
  X(morvelin::types::OIDCResourceParams)                         \
  X(morvelin::types::SAMLResourceParams)                         \
  X(morvelin::types::CertResourceParams)                         \
  X(morvelin::types::UniversalIdentityAccessRulesResourceParams) \
  X(morvelin::types::UIDTokenDetails)                            \
  X(morvelin::types::UniversalIdentityDetails)                   \
  X(morvelin::types::GenUniversalIdentityTokenInput)             \
  X(morvelin::types::GenUniversalIdentityTokenOutput)            \
  X(morvelin::types::UniversalIdentityCreateChildTokenInput)     \
  X(morvelin::types::UniversalIdentityCreateChildTokenOutput)    \
  X(morvelin::types::UniversalIdentityListChildrenInput)         \
  X(morvelin::types::UniversalIdentityListChildrenOutput)        \
  X(morvelin::types::UniversalIdentityRotateTokenInput)          \
  X(morvelin::types::UniversalIdentityRotateTokenOutput)         \
  X(morvelin::types::UniversalIdentityRevokeTokenInput)
// Expands the list with the extern variant, while identity_proofs.cpp expands the same list with
// the instantiating one, so declarations and definitions stay in step. A new record belongs in the
// list once. The expansion has to follow the complete struct definitions and stand outside the
// namespace, where the full names are used.
MORVELIN_TYPES_IDENTITY_PROOFS_RECORDS(MORVELIN_REFLECT_EXTERN)
