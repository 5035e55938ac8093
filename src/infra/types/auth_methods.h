// Auth methods: the record the account service returns, its access
// information with the restrictions and the kind-specific access rules, the
// claim records, role associations, expiry notifications and event details.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/duration.h"
#include "core/error.h"
#include "core/gotime.h"
#include "infra/types/access_types.h"
#include "infra/types/client_types.h"
#include "infra/types/groups.h"
#include "infra/types/item_general_info.h"
#include "infra/types/locking.h"
#include "infra/types/password_policy.h"
#include "infra/types/roles.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// "iam" or "gce".
struct GCPAccessRulesType : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

// Expanded at global scope with the full type name, so the namespace is closed before this line
// and reopened after it. Another text type needs the same order.
MORVELIN_TEXT_TYPE(morvelin::types::GCPAccessRulesType)

namespace morvelin::types {

// Delimiters that split multi-valued sub-claims: at most 4 of 1 to 4 bytes.
using SubClaimsDelimiters = std::vector<std::string>;
// The alias is a plain vector and enforces nothing by itself, so code that accepts delimiters has
// to call this and look at the result. An empty list passes, duplicates are not looked for, and
// checking stops at the first bad entry.
Result<void> ValidateSubClaimsDelimiters(const SubClaimsDelimiters& d);

// A claim (or attribute) name with the values it may hold.
#define MORVELIN_CLAIM_RECORDS(X) \
  X(AzureADCustomClaim)           \
  X(OAuth2CustomClaim)            \
  X(OIDCCustomClaim)              \
  X(LDAPCustomClaim)              \
  X(SAMLAttribute)                \
  X(CertAttribute)
// The generated types stay distinct although their bodies match, so a list of OIDC claims cannot
// be passed where OAuth2 claims are expected. A two-slash comment must not go inside the body: the
// trailing backslash would pull the following lines into it.
#define MORVELIN_DECLARE_CLAIM(T)           \
  struct T {                                \
    std::string Name;                       \
    std::vector<std::string> Values;        \
    void Reflect(reflect::DeferredFields auto& f) {      \
      MV_FIELD(Name, R"(json:"name")");     \
      MV_FIELD(Values, R"(json:"values")"); \
    }                                       \
  };
// Expands to six structs. It has to stand before the access rules below, some of which hold
// vectors of these types. Only the declaring macro is undefined afterwards; the list of names
// stays available.
MORVELIN_CLAIM_RECORDS(MORVELIN_DECLARE_CLAIM)
#undef MORVELIN_DECLARE_CLAIM

struct APIKeyAccessRules {
  std::string PubKeyValue;
  // Written as types::Algorithm because the member takes the type's own name: once it is declared,
  // plain Algorithm inside the struct means the member. The same holds for the other members here
  // that are named like their type.
  types::Algorithm Algorithm;
  // Empty means that no date is recorded, which a plain Time could not tell apart from its default
  // value.
  std::optional<Time> ModificationDate;
  // Passes the members to f one by one with their tags, so one body can serve different visitors.
  // Nothing ties the member list to these calls: a member added without a line here still
  // compiles, but f never sees it.
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(PubKeyValue, R"(json:"key")");
    MV_FIELD(Algorithm, R"(json:"alg")");
    MV_FIELD(ModificationDate, R"(json:"modification_date,omitempty")");
  }
};

// Only email and alg are tagged without omitempty, so the other four keys can be missing from the
// JSON of a sparse record.
struct EmailPassAccessRules {
  std::string Email;
  std::string EncEmailWithSharedKey;
  std::string HashPass;
  // A HashAlgorithm, not the types::Algorithm of the API key, LDAP and Kubernetes rules, although
  // the member name and the "alg" key are the same.
  HashAlgorithm Algorithm;
  std::optional<Time> LastResetPassword;
  MFAType MfaType;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Email, R"(json:"email")");
    MV_FIELD(EncEmailWithSharedKey, R"(json:"enc_email_with_shared_key,omitempty")");
    MV_FIELD(HashPass, R"(json:"hash_pass,omitempty")");
    MV_FIELD(Algorithm, R"(json:"alg")");
    MV_FIELD(LastResetPassword, R"(json:"last_reset_password,omitempty")");
    MV_FIELD(MfaType, R"(json:"mfa_type,omitempty")");
  }
};

struct AzureADAccessRules {
  std::string AzureCloud;
  std::string Issuer;
  std::string JWKeySetURL;
  std::string Audience;
  std::string BoundTenantID;
  std::vector<std::string> BoundServicePrincipalIDs;
  std::vector<std::string> BoundGroupIDs;
  std::vector<std::string> BoundSubscriptionsIDs;
  std::vector<std::string> BoundResourceGroups;
  std::vector<std::string> BoundResourceProviders;
  std::vector<std::string> BoundResourceTypes;
  std::vector<std::string> BoundResourceNames;
  std::vector<std::string> BoundResourceIds;
  std::string UniqueIdentifier;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AzureCloud, R"(json:"azure_cloud,omitempty")");
    MV_FIELD(Issuer, R"(json:"issuer")");
    MV_FIELD(JWKeySetURL, R"(json:"jwks_uri")");
    // The key does not follow the member name: Audience is ad_endpoint here, but audience in the
    // OAuth2, OIDC, Kubernetes and GCP rules. Changing the key would lose the value of records
    // already written with it.
    MV_FIELD(Audience, R"(json:"ad_endpoint")");
    MV_FIELD(BoundTenantID, R"(json:"bound_tenant_id")");
    MV_FIELD(BoundServicePrincipalIDs, R"(json:"bound_service_principal_ids")");
    MV_FIELD(BoundGroupIDs, R"(json:"bound_group_ids")");
    MV_FIELD(BoundSubscriptionsIDs, R"(json:"bound_subscription_ids")");
    MV_FIELD(BoundResourceGroups, R"(json:"bound_resource_groups")");
    MV_FIELD(BoundResourceProviders, R"(json:"bound_resource_providers")");
    MV_FIELD(BoundResourceTypes, R"(json:"bound_resource_types")");
    MV_FIELD(BoundResourceNames, R"(json:"bound_resource_names")");
    MV_FIELD(BoundResourceIds, R"(json:"bound_resource_ids")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier,omitempty")");
  }
};

// The key set has two members, one for a URL and one for JSON text. Nothing in this struct prefers
// one over the other, so that choice belongs to the code that consumes the record.
struct OAuth2AccessRules {
  std::string Issuer;
  std::string JWKeySetURL;
  std::string JWKeySetJsonData;
  std::string Audience;
  std::vector<std::string> BoundClientsIDs;
  std::string UniqueIdentifier;
  std::vector<OAuth2CustomClaim> BoundCustomClaims;
  std::string AuthorizedGwClusterName;
  std::string Certificate;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Issuer, R"(json:"issuer")");
    MV_FIELD(JWKeySetURL, R"(json:"jwks_uri")");
    MV_FIELD(JWKeySetJsonData, R"(json:"jwks_json_data")");
    MV_FIELD(Audience, R"(json:"audience")");
    MV_FIELD(BoundClientsIDs, R"(json:"bound_clients_id")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier")");
    MV_FIELD(BoundCustomClaims, R"(json:"bound_claims")");
    MV_FIELD(AuthorizedGwClusterName, R"(json:"authorized_gw_cluster_name,omitempty")");
    MV_FIELD(Certificate, R"(json:"certificate,omitempty")");
  }
};

struct SAMLAccessRules {
  std::string IDPMetadataURL;
  std::string IDPMetadataXML;
  std::vector<std::string> AllowedRedirectURIs;
  std::string UniqueIdentifier;
  std::vector<SAMLAttribute> BoundAttributes;
  // Initialised explicitly because a bool has no defined value in a default-initialised struct,
  // whereas strings and vectors start empty. The numeric members in this header are set to 0 for
  // the same reason.
  bool UseDedicatedSamlUrls = false;
  types::AuthViaGwConfig AuthViaGwConfig;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(IDPMetadataURL, R"(json:"idp_metadata_url")");
    MV_FIELD(IDPMetadataXML, R"(json:"idp_metadata_xml")");
    MV_FIELD(AllowedRedirectURIs, R"(json:"allowed_redirect_URIs")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier")");
    MV_FIELD(BoundAttributes, R"(json:"bound_attributes")");
    MV_FIELD(UseDedicatedSamlUrls, R"(json:"use_dedicated_saml_urls")");
    // Takes no tag, unlike the lines above: the record is embedded, so its fields sit beside
    // idp_metadata_url rather than under a nested key. A field added to AuthViaGwConfig must not
    // reuse a key of this struct or of OIDCAccessRules, which embeds it too.
    MV_EMBED(AuthViaGwConfig);
  }
};

// Issuer is the only tagged field without omitempty, so a record with nothing else set shrinks to
// the issuer and what the embedded gateway record adds. The SAML rules keep their empty keys
// instead.
struct OIDCAccessRules {
  std::string Issuer;
  bool IsInternal = false;
  std::string ClientID;
  std::string ClientSecret;
  std::vector<std::string> AllowedRedirectURIs;
  // Shares the bound_claims key and the fields of the OAuth2 claims but is a separate type, so
  // moving claims between the two records needs a copy member by member.
  std::vector<OIDCCustomClaim> BoundCustomClaims;
  std::string UniqueIdentifier;
  std::string RequiredScopesPrefix;
  std::vector<std::string> RequiredScopes;
  std::string Audience;
  types::AuthViaGwConfig AuthViaGwConfig;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Issuer, R"(json:"issuer")");
    MV_FIELD(IsInternal, R"(json:"is_internal,omitempty")");
    MV_FIELD(ClientID, R"(json:"client_id,omitempty")");
    MV_FIELD(ClientSecret, R"(json:"client_secret,omitempty")");
    MV_FIELD(AllowedRedirectURIs, R"(json:"allowed_redirect_URIs,omitempty")");
    MV_FIELD(BoundCustomClaims, R"(json:"bound_claims,omitempty")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier,omitempty")");
    MV_FIELD(RequiredScopesPrefix, R"(json:"required_scopes_prefix,omitempty")");
    MV_FIELD(RequiredScopes, R"(json:"required_scopes,omitempty")");
    MV_FIELD(Audience, R"(json:"audience,omitempty")");
    MV_EMBED(AuthViaGwConfig);
  }
};

struct LDAPAccessRules {
  std::string PubKeyValue;
  std::string UniqueIdentifier;
  types::Algorithm Algorithm;
  // A string, not a bool, here and in KubernetesAccessRules: the text "false" is not empty, so
  // test the content rather than emptiness.
  std::string GenKeyPair;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(PubKeyValue, R"(json:"key")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier")");
    MV_FIELD(Algorithm, R"(json:"alg")");
    MV_FIELD(GenKeyPair, R"(json:"gen_key_pair")");
  }
};

// The presence of this record in AuthMethodAccessInfo is enough for SupportsOfflineTokenMint to
// answer true, even when its lists are empty.
struct KubernetesAccessRules {
  std::vector<std::string> ServiceAccountNames;
  std::vector<std::string> Namespaces;
  std::vector<std::string> PodNames;
  std::string Audience;
  std::string PubKeyValue;
  types::Algorithm Algorithm;
  std::string GenKeyPair;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ServiceAccountNames, R"(json:"bound_service_account_names")");
    MV_FIELD(Namespaces, R"(json:"bound_namespaces")");
    MV_FIELD(PodNames, R"(json:"bound_pod_names")");
    MV_FIELD(Audience, R"(json:"audience")");
    // The key is pub_key here but key in the API key and LDAP rules, so the JSON of one record
    // does not fit the other.
    MV_FIELD(PubKeyValue, R"(json:"pub_key")");
    MV_FIELD(Algorithm, R"(json:"alg")");
    MV_FIELD(GenKeyPair, R"(json:"gen_key_pair")");
  }
};

// AWS IAM and Alibaba Cloud rules share one shape.
#define MORVELIN_DECLARE_CLOUD_IAM_RULES(Name)                             \
  struct Name {                                                            \
    std::vector<std::string> AccountID;                                    \
    std::vector<std::string> Arn;                                          \
    std::vector<std::string> RoleName;                                     \
    std::vector<std::string> RoleID;                                       \
    std::vector<std::string> ResourceID;                                   \
    std::vector<std::string> UserName;                                     \
    std::vector<std::string> UserID;                                       \
    std::string StsEndpoint;                                               \
    std::string UniqueIdentifier;                                          \
    void Reflect(reflect::DeferredFields auto& f) {                                     \
      MV_FIELD(AccountID, R"(json:"account_id")");                         \
      MV_FIELD(Arn, R"(json:"arn,omitempty")");                            \
      MV_FIELD(RoleName, R"(json:"role_name,omitempty")");                 \
      MV_FIELD(RoleID, R"(json:"role_id,omitempty")");                     \
      MV_FIELD(ResourceID, R"(json:"resource_id,omitempty")");             \
      MV_FIELD(UserName, R"(json:"user_name,omitempty")");                 \
      MV_FIELD(UserID, R"(json:"user_id,omitempty")");                     \
      MV_FIELD(StsEndpoint, R"(json:"sts_endpoint,omitempty")");           \
      MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier,omitempty")"); \
    }                                                                      \
  };
// An edit to the macro body changes both records together; a field meant for one of them needs a
// struct of its own. account_id is the one key without omitempty.
MORVELIN_DECLARE_CLOUD_IAM_RULES(AWSIAMAccessRules)
MORVELIN_DECLARE_CLOUD_IAM_RULES(AliCloudAccessRules)
#undef MORVELIN_DECLARE_CLOUD_IAM_RULES

struct HuaweiAccessRules {
  // The identities are lists even though their keys are singular: domain_name holds an array.
  // AuthEndpoint is the only single value.
  std::vector<std::string> DomainName;
  std::vector<std::string> DomainID;
  std::vector<std::string> TenantID;
  std::vector<std::string> TenantName;
  std::vector<std::string> UserName;
  std::vector<std::string> UserID;
  std::string AuthEndpoint;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DomainName, R"(json:"domain_name,omitempty")");
    MV_FIELD(DomainID, R"(json:"domain_id,omitempty")");
    MV_FIELD(TenantID, R"(json:"tenant_id,omitempty")");
    MV_FIELD(TenantName, R"(json:"tenant_name,omitempty")");
    MV_FIELD(UserName, R"(json:"user_name,omitempty")");
    MV_FIELD(UserID, R"(json:"user_id,omitempty")");
    MV_FIELD(AuthEndpoint, R"(json:"auth_endpoint,omitempty")");
  }
};

// The defaults are false and 0, and the tags drop them, so a reader of the JSON cannot tell a
// limit set to 0 from one that was never set.
struct UniversalIdentityAccessRules {
  bool DenyRotate = false;
  bool DenyInheritance = false;
  // The three limits are 32 bits wide, while the other numbers in this header are int64_t. A wider
  // value needs a range check before it is assigned, as the largest that fits is 2147483647.
  int32_t TTL = 0;
  int32_t ChildTTLLimit = 0;
  int32_t TreeLength = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DenyRotate, R"(json:"deny_rotate,omitempty")");
    MV_FIELD(DenyInheritance, R"(json:"deny_inheritance,omitempty")");
    MV_FIELD(TTL, R"(json:"ttl,omitempty")");
    MV_FIELD(ChildTTLLimit, R"(json:"child_ttl_limit,omitempty")");
    MV_FIELD(TreeLength, R"(json:"tree_length,omitempty")");
  }
};

struct GCPAccessRules {
  std::string ServiceAccount;
  // Nothing in the record checks the text against the two kinds named at the type's declaration,
  // so a reader has to handle other and empty values.
  GCPAccessRulesType Type;
  std::string Audience;
  std::vector<std::string> BoundProjects;
  std::vector<std::string> BoundServiceAccounts;
  std::vector<std::string> BoundZones;
  std::vector<std::string> BoundRegions;
  // A map, so a label name occurs once with a single value, and iteration runs in name order. The
  // claim records differ: they hold a list of values per name.
  std::map<std::string, std::string> BoundLabels;
  std::string UniqueIdentifier;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ServiceAccount, R"(json:"service_account,omitempty")");
    MV_FIELD(Type, R"(json:"type")");
    MV_FIELD(Audience, R"(json:"audience")");
    MV_FIELD(BoundProjects, R"(json:"bound_projects")");
    MV_FIELD(BoundServiceAccounts, R"(json:"bound_service_accounts")");
    MV_FIELD(BoundZones, R"(json:"bound_zones")");
    MV_FIELD(BoundRegions, R"(json:"bound_regions")");
    MV_FIELD(BoundLabels, R"(json:"bound_labels")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier,omitempty")");
  }
};

// Certificate and AllowedCors are the two keys that stay when empty; the other nine are tagged
// omitempty.
struct CertAccessRules {
  std::string Certificate;
  std::vector<std::string> BoundCommonNames;
  std::vector<std::string> BoundDnsSans;
  std::vector<std::string> BoundEmailSans;
  std::vector<std::string> BoundUriSans;
  std::vector<std::string> BoundOrganizationalUnits;
  std::vector<std::string> BoundExtensions;
  std::vector<std::string> RevokedCertIds;
  bool RequireCrlDp = false;
  std::string UniqueIdentifier;
  std::vector<std::string> AllowedCors;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Certificate, R"(json:"certificate")");
    MV_FIELD(BoundCommonNames, R"(json:"bound_common_names,omitempty")");
    MV_FIELD(BoundDnsSans, R"(json:"bound_dns_sans,omitempty")");
    MV_FIELD(BoundEmailSans, R"(json:"bound_email_sans,omitempty")");
    MV_FIELD(BoundUriSans, R"(json:"bound_uri_sans,omitempty")");
    MV_FIELD(BoundOrganizationalUnits, R"(json:"bound_organizational_units,omitempty")");
    MV_FIELD(BoundExtensions, R"(json:"bound_extensions,omitempty")");
    MV_FIELD(RevokedCertIds, R"(json:"revoked_cert_ids,omitempty")");
    MV_FIELD(RequireCrlDp, R"(json:"require_crl_dp,omitempty")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier,omitempty")");
    MV_FIELD(AllowedCors, R"(json:"allowed_cors")");
  }
};

// One tenant with a list of groups. Neither key is dropped when empty.
struct OCIAccessRules {
  std::string TenantOCID;
  std::vector<std::string> GroupOCIDs;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(TenantOCID, R"(json:"tenant_ocid")");
    MV_FIELD(GroupOCIDs, R"(json:"group_ocids")");
  }
};

// This part goes into the access information. The Kerberos configuration and LDAP settings are in
// KerberosAuthMethodInfo, reached through AuthMethod::AdditionalData, so the Kerberos data is
// spread over two branches of the record.
struct KerberosAccessRules {
  std::string SignPublicKey;
  std::string UniqueIdentifier;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SignPublicKey, R"(json:"sign_public_key")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier")");
  }
};

// None of the twelve keys is tagged omitempty. To leave the Kerberos data out altogether, leave
// the optional in AuthMethodAdditionalData empty instead of storing a blank record.
struct KerberosAuthMethodInfo {
  std::string KerberosKrb5Conf;
  std::string KerberosKeytab;
  std::string LdapUrlAddress;
  std::string LdapBindDn;
  std::string LdapBindPassword;
  std::string LdapUserDn;
  std::string LdapUserAttr;
  std::string LdapGroupDn;
  std::string LdapGroupAttr;
  std::string LdapGroupFilter;
  std::string LdapCertificate;
  bool LdapAnonymousSearch = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(KerberosKrb5Conf, R"(json:"kerberos_krb5_conf")");
    MV_FIELD(KerberosKeytab, R"(json:"kerberos_keytab")");
    MV_FIELD(LdapUrlAddress, R"(json:"ldap_url_address")");
    MV_FIELD(LdapBindDn, R"(json:"ldap_bind_dn")");
    MV_FIELD(LdapBindPassword, R"(json:"ldap_bind_password")");
    MV_FIELD(LdapUserDn, R"(json:"ldap_user_dn")");
    MV_FIELD(LdapUserAttr, R"(json:"ldap_user_attr")");
    MV_FIELD(LdapGroupDn, R"(json:"ldap_group_dn")");
    MV_FIELD(LdapGroupAttr, R"(json:"ldap_group_attr")");
    MV_FIELD(LdapGroupFilter, R"(json:"ldap_group_filter")");
    MV_FIELD(LdapCertificate, R"(json:"ldap_certificate")");
    MV_FIELD(LdapAnonymousSearch, R"(json:"ldap_anonymous_search")");
  }
};

struct AuthExpirationEvent {
  // An offset in seconds, not a point in time: 86400 is one day.
  int64_t SecondsBefore = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SecondsBefore, R"(json:"seconds_before,omitempty")");
  }
};

struct UidExpirationEvent {
  // A whole percentage: 75, not 0.75.
  int64_t PercentPassed = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(PercentPassed, R"(json:"percent_passed,omitempty")");
  }
};

// The kind-specific access rules, in their order: record type, member name
// and JSON key. Only the member of the auth method's kind is set.
#define MORVELIN_ACCESS_RULES_MEMBERS(X)                                   \
  X(APIKeyAccessRules, APIKeyAccessRules, "api_key_access_rules")          \
  X(EmailPassAccessRules, EmailPassAccessRules, "email_pass_access_rules") \
  X(AzureADAccessRules, AzureADAccessRules, "azure_ad_access_rules")       \
  X(OAuth2AccessRules, OAuth2AccessRules, "oauth2_access_rules")           \
  X(SAMLAccessRules, SamlAccessRules, "saml_access_rules")                 \
  X(OIDCAccessRules, OIDCAccessRules, "oidc_access_rules")                 \
  X(LDAPAccessRules, LdapAccessRules, "ldap_access_rules")                 \
  X(KubernetesAccessRules, KubernetesAccessRules, "k8s_access_rules")      \
  X(AWSIAMAccessRules, AwsIamAccessRules, "aws_iam_access_rules")          \
  X(AliCloudAccessRules, AliCloudAccessRules, "alicloud_access_rules")     \
  X(HuaweiAccessRules, HuaweiAccessRules, "huawei_access_rules")           \
  X(UniversalIdentityAccessRules, UniversalIdentityRules, "universal_identity_access_rules")

// The second part of the list. The split leaves room for UidExpirationEvents, which stands between
// the universal identity and GCP rules in AuthMethodAccessInfo. A row added to either part yields
// both the member and its JSON key.
#define MORVELIN_ACCESS_RULES_MEMBERS_2(X)                 \
  X(GCPAccessRules, GCPAccessRules, "gcp_access_rules")    \
  X(CertAccessRules, CertAccessRules, "cert_access_rules") \
  X(OCIAccessRules, OCIAccessRules, "oci_access_rules")    \
  X(KerberosAccessRules, KerberosAccessRules, "kerberos_access_rules")

// Common restrictions plus one optional per kind of rules. The kind shows in AccessRulesType and
// in which optional is set, and SupportsOfflineTokenMint accepts either. The struct does not keep
// the two in step, so code that changes the kind must reset the old member and fill the new one.
struct AuthMethodAccessInfo {
  int64_t AccessExpires = 0;
  std::string CIDRWhitelist;
  std::string GWCIDRWhitelist;
  std::vector<std::string> AllowedClientTypes;
  // Minutes, as JwtCacheTTL reads it: 15 gives 15 minutes, while 0 or a negative number gives 60.
  int64_t JwtTtl = 0;
  types::SubClaimsDelimiters SubClaimsDelimiters;
  std::vector<std::string> AuditLogsClaims;
  bool EnforceClientType = false;
  // Compared exactly, including case, with "saml2", "oidc" and "k8s" by SupportsOfflineTokenMint.
  std::string AccessRulesType;
  std::string AccessIdAlias;
  bool ForceSubClaims = false;
// The type is qualified because many rows give the member the name of its type: the first becomes
// std::optional<types::APIKeyAccessRules> APIKeyAccessRules. The key is ignored here and used by
// the expansion in Reflect.
#define MORVELIN_RULES_MEMBER(Type, Member, key) std::optional<types::Type> Member;
  MORVELIN_ACCESS_RULES_MEMBERS(MORVELIN_RULES_MEMBER)
  std::vector<UidExpirationEvent> UidExpirationEvents;
  MORVELIN_ACCESS_RULES_MEMBERS_2(MORVELIN_RULES_MEMBER)
#undef MORVELIN_RULES_MEMBER
  std::vector<Product> ProductTypes;
  std::optional<ScimSettings> Scim;

  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccessExpires, R"(json:"access_expires")");
    MV_FIELD(CIDRWhitelist, R"(json:"cidr_whitelist")");
    MV_FIELD(GWCIDRWhitelist, R"(json:"gw_cidr_whitelist")");
    MV_FIELD(AllowedClientTypes, R"(json:"allowed_client_type,omitempty")");
    MV_FIELD(JwtTtl, R"(json:"jwt_ttl")");
    MV_FIELD(SubClaimsDelimiters, R"(json:"sub_claims_delimiters,omitempty")");
    MV_FIELD(AuditLogsClaims, R"(json:"audit_logs_claims,omitempty")");
    MV_FIELD(EnforceClientType, R"(json:"enforce_client_type,omitempty")");
    MV_FIELD(AccessRulesType, R"(json:"rules_type")");
    MV_FIELD(AccessIdAlias, R"(json:"access_id_alias")");
    MV_FIELD(ForceSubClaims, R"(json:"force_sub_claims")");
// Adjacent literals join into the tag, so the OIDC row yields json:"oidc_access_rules". The name
// passed is the member's, SamlAccessRules rather than SAMLAccessRules. No omitempty is added, so
// the tag does not ask for unset kinds to be dropped.
#define MORVELIN_RULES_REFLECT(Type, Member, key) f(#Member, Member, "json:\"" key "\"");
    MORVELIN_ACCESS_RULES_MEMBERS(MORVELIN_RULES_REFLECT)
    MV_FIELD(UidExpirationEvents, R"(json:"uid_expiration_events,omitempty")");
    // Stays after UidExpirationEvents to match the declarations. The order of these calls is the
    // order in which f meets the fields.
    MORVELIN_ACCESS_RULES_MEMBERS_2(MORVELIN_RULES_REFLECT)
#undef MORVELIN_RULES_REFLECT
    MV_FIELD(ProductTypes, R"(json:"product_types")");
    MV_FIELD(Scim, R"(json:"scim,omitempty")");
  }

  // Decodes a stored column value: it must be a byte list
  // (std::vector<uint8_t>), else "value field must be a []byte, got %T
  // instead".
  Result<void> Scan(const Any& value);
};

// Whether a gateway may issue credentials for the auth method offline.
bool SupportsOfflineTokenMint(const AuthMethodAccessInfo* info);
// The override when positive, else JwtTtl minutes (60 when not positive).
Duration JwtCacheTTL(const AuthMethodAccessInfo& info, Duration override);

struct AuthMethodRoleAssociation {
  std::string AssociationID;
  std::string RoleName;
  types::Rules Rules;
  // Each sub-claim name appears once and maps to a list of values, so two entries for one name
  // have to be merged into its list.
  std::map<std::string, std::vector<std::string>> AuthMethodSubClaims;
  std::vector<std::string> AllowedOperations;
  bool IsSubClaimsCaseSensitive = false;
  bool IsSubclaimsWithOperator = false;
  int64_t RoleId = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AssociationID, R"(json:"assoc_id,omitempty")");
    MV_FIELD(RoleName, R"(json:"role_name,omitempty")");
    MV_FIELD(Rules, R"(json:"rules,omitempty")");
    MV_FIELD(AuthMethodSubClaims, R"(json:"auth_method_sub_claims,omitempty")");
    MV_FIELD(AllowedOperations, R"(json:"allowed_ops,omitempty")");
    MV_FIELD(IsSubClaimsCaseSensitive, R"(json:"is_sub_claims_case_sensitive,omitempty")");
    MV_FIELD(IsSubclaimsWithOperator, R"(json:"is_subclaims_with_operator,omitempty")");
    MV_FIELD(RoleId, R"(json:"role_id,omitempty")");
  }
  // Looks at this association's rules only. To learn whether an auth method has an admin role, go
  // over its AuthMethodRolesAssoc.
  bool IsAdmin() const { return Rules.Admin; }
};

// This record in AuthMethod and KerberosData inside it are both optional, so reading the Kerberos
// settings takes two presence checks. The wrapper can be present with nothing in it.
struct AuthMethodAdditionalData {
  std::optional<KerberosAuthMethodInfo> KerberosData;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(KerberosData, R"(json:"kerberos_data,omitempty")");
  }
};

struct AuthMethod {
  std::string AuthMethodName;
  std::string Description;
  std::string Owner;
  std::string AccountID;
  std::string AuthMethodAccessID;
  // Held by value, so it exists even for a blank auth method; the optionals inside it show whether
  // any rules are set.
  AuthMethodAccessInfo AccessInfo;
  std::vector<AuthMethodRoleAssociation> AuthMethodRolesAssoc;
  std::vector<std::string> ClientPermissions;
  bool IsApproved = false;
  std::vector<int64_t> AssociatedGwIds;
  types::ObjStatInfo ObjStatInfo;
  // Three states: empty, false and true. Testing the optional itself asks whether a value is
  // present and succeeds for a stored false, so read the contained value, for example with
  // value_or(false).
  std::optional<bool> DeleteProtection;
  std::optional<AuthMethodAdditionalData> AdditionalData;
  std::vector<AuthExpirationEvent> ExpirationEvents;
  // Separate from AccessInfo.UidExpirationEvents: the same type and key, but one level up in the
  // JSON. Neither list is filled from the other here.
  std::vector<UidExpirationEvent> UidExpirationEvents;
  // A number, unlike the textual AuthMethodAccessID. Its tag lacks omitempty, so 0 is still
  // written, whereas RoleId in the association is dropped at 0.
  int64_t AuthMethodId = 0;
  std::string BookmarkLoginURLTemplate;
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
    // Embedded, so the fields of ObjStatInfo join the top level of the auth method's JSON, and
    // their keys must not clash with those listed here.
    MV_EMBED(ObjStatInfo);
    MV_FIELD(DeleteProtection, R"(json:"delete_protection,omitempty")");
    MV_FIELD(AdditionalData, R"(json:"auth_method_additional_data,omitempty")");
    MV_FIELD(ExpirationEvents, R"(json:"expiration_events,omitempty")");
    MV_FIELD(UidExpirationEvents, R"(json:"uid_expiration_events,omitempty")");
    MV_FIELD(AuthMethodId, R"(json:"auth_method_id")");
    MV_FIELD(BookmarkLoginURLTemplate, R"(json:"bookmark_login_url_template,omitempty")");
  }
};

struct AuthMethodEventDetails {
  std::string AuthMethodName;
  std::string AccessId;
  // A plain Time without omitempty, so expires_at is written even when it was never set; the three
  // strings around it are left out when empty.
  Time ExpiresAt;
  std::string Description;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthMethodName, R"(json:"auth_method_name,omitempty")");
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
    MV_FIELD(ExpiresAt, R"(json:"expires_at")");
    MV_FIELD(Description, R"(json:"description,omitempty")");
  }
};

struct EmailAuthMethodApprovedDetails {
  std::string AuthMethodName;
  std::string Email;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthMethodName, R"(json:"auth_method_name")");
    MV_FIELD(Email, R"(json:"email")");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in auth_methods.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_AUTH_METHODS_RECORDS(X)     \
  X(morvelin::types::APIKeyAccessRules)            \
  X(morvelin::types::EmailPassAccessRules)         \
  X(morvelin::types::AzureADAccessRules)           \
  X(morvelin::types::OAuth2AccessRules)            \
  X(morvelin::types::SAMLAccessRules)              \
  X(morvelin::types::OIDCAccessRules)              \
  X(morvelin::types::LDAPAccessRules)              \
  X(morvelin::types::KubernetesAccessRules)        \
  X(morvelin::types::HuaweiAccessRules)            \
  X(morvelin::types::UniversalIdentityAccessRules) \
  X(morvelin::types::GCPAccessRules)               \
  X(morvelin::types::CertAccessRules)              \
  X(morvelin::types::OCIAccessRules)               \
  X(morvelin::types::KerberosAccessRules)          \
  X(morvelin::types::KerberosAuthMethodInfo)       \
  X(morvelin::types::AuthExpirationEvent)          \
  X(morvelin::types::UidExpirationEvent)           \
  X(morvelin::types::AuthMethodAccessInfo)         \
  X(morvelin::types::AuthMethodRoleAssociation)    \
  X(morvelin::types::AuthMethodAdditionalData)     \
  X(morvelin::types::AuthMethod)                   \
  X(morvelin::types::AuthMethodEventDetails)       \
  X(morvelin::types::EmailAuthMethodApprovedDetails)
// Comes after the records and at global scope, which is why the list spells out full names. The
// declarations here and the definitions in auth_methods.cpp expand the same list, so a name added
// to it is covered on both sides.
MORVELIN_TYPES_AUTH_METHODS_RECORDS(MORVELIN_REFLECT_EXTERN)
