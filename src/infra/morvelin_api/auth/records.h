// Request and reply records of the authentication service's operations.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/morvelin_api/auth/creds.h"
#include "infra/morvelin_api/auth/model.h"
#include "infra/morvelin_api/kfm/kfm.h"
#include "infra/types/access_types.h"
#include "infra/types/account_details.h"
#include "infra/types/auth_methods.h"
#include "infra/types/groups.h"
#include "infra/types/item_general_info.h"

namespace morvelin::auth {

// What a gateway forwards when it logs in on a client's behalf.
struct ExtraProxyData {
  std::string OriginalClientIP;
  std::string ProxyJWT;
  std::string CallbackURL;
  std::string ClientType;
  std::string PostMessageRelayURL;
};

// ---- logins ----

struct AuthenticationParams {
  std::string AccessId;
  int64_t Timestamp = 0;
  std::string Nonce;
  std::string Signature;
  std::string AccessToken;
  std::string AccountId;
  std::string ClientIp;
  std::string OTP;
  RawMessage PublicJWK;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessId", AccessId, R"(json:"access_id")");
    f("Timestamp", Timestamp, R"(json:"timestamp,omitempty")");
    f("Nonce", Nonce, R"(json:"nonce,omitempty")");
    f("Signature", Signature, R"(json:"signature,omitempty")");
    f("AccessToken", AccessToken, R"(json:"access_token,omitempty")");
    f("AccountId", AccountId, R"(json:"account_id,omitempty")");
    f("ClientIp", ClientIp, R"(json:"client_ip,omitempty")");
    f("OTP", OTP, R"(json:"otp,omitempty")");
    f("PublicJWK", PublicJWK, R"(json:"public_jwk,omitempty")");
  }
};

struct GetCertAuthChallengeReqParams {
  std::string AccessId;
  std::vector<uint8_t> CertData;  // standard base64 in JSON
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessId", AccessId, R"(json:"access_id")");
    f("CertData", CertData, R"(json:"cert_data")");
  }
};

struct GetCertAuthChallengeResponse {
  std::vector<uint8_t> Challenge;
  void Reflect(reflect::DeferredFields auto& f) { f("Challenge", Challenge, R"(json:"challenge")"); }
};

// The reply of AuthenticateDuzEmailPassAccessForMFA: on a refused login the
// body the service sent with the refusal (kept for an expired password).
struct EmailPassMFAReply {
  std::string Body;
  SystemAccessCredentialsReplyObj Creds;
  std::optional<Error> Err;
};

// ---- single sign-on and gateway support ----

struct OidcGwCallbackRequest {
  std::string AccessId;
  AnyMap SubjectClaims;
  std::string RedirectUri;
  bool IsShortToken = false;
  std::string Product;
  std::string ResponseMode;
  std::string OriginalClientIP;
  std::string ClientType;
  std::string ErrorMessage;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessId", AccessId, R"(json:"access_id")");
    f("SubjectClaims", SubjectClaims, R"(json:"subject_claims,omitempty")");
    f("RedirectUri", RedirectUri, R"(json:"redirect_uri,omitempty")");
    f("IsShortToken", IsShortToken, R"(json:"is_short_token,omitempty")");
    f("Product", Product, R"(json:"product,omitempty")");
    f("ResponseMode", ResponseMode, R"(json:"response_mode,omitempty")");
    f("OriginalClientIP", OriginalClientIP, R"(json:"original_client_ip,omitempty")");
    f("ClientType", ClientType, R"(json:"client_type,omitempty")");
    f("ErrorMessage", ErrorMessage, R"(json:"error_message,omitempty")");
  }
};

struct SamlGwCallbackRequest {
  std::string AccessId;
  std::map<std::string, std::vector<std::string>> Attributes;
  std::string RedirectUri;
  bool IsShortToken = false;
  std::string Product;
  std::string ResponseMode;
  std::string OriginalClientIP;
  std::string ClientType;
  std::string ErrorMessage;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessId", AccessId, R"(json:"access_id")");
    f("Attributes", Attributes, R"(json:"attributes,omitempty")");
    f("RedirectUri", RedirectUri, R"(json:"redirect_uri,omitempty")");
    f("IsShortToken", IsShortToken, R"(json:"is_short_token,omitempty")");
    f("Product", Product, R"(json:"product,omitempty")");
    f("ResponseMode", ResponseMode, R"(json:"response_mode,omitempty")");
    f("OriginalClientIP", OriginalClientIP, R"(json:"original_client_ip,omitempty")");
    f("ClientType", ClientType, R"(json:"client_type,omitempty")");
    f("ErrorMessage", ErrorMessage, R"(json:"error_message,omitempty")");
  }
};

struct AliasDetailsReplyObj {
  std::string TenantTag;
  types::AccessRulesType AccessType;
  void Reflect(reflect::DeferredFields auto& f) {
    f("TenantTag", TenantTag, R"(json:"tenant_tag")");
    f("AccessType", AccessType, R"(json:"access_type")");
  }
};

struct PublicSigningKeyReplyObj {
  int64_t Expires = 0;
  std::string Value;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Expires", Expires, R"(json:"expires")");
    f("Value", Value, R"(json:"pub_key_val")");
  }
};

// ---- accounts and accesses ----

struct AccountParams {
  std::string CustomerId;
  auth::SystemAccessCredsSettings SystemAccessCredsSettings;
  std::optional<AccountGeneralSettings> GeneralSettings;
  void Reflect(reflect::DeferredFields auto& f) {
    f("CustomerId", CustomerId, R"(json:"customer_id")");
    f("SystemAccessCredsSettings", SystemAccessCredsSettings, R"(json:"system_access_creds_settings")");
    f("GeneralSettings", GeneralSettings, R"(json:"general_settings,omitempty")");
  }
};

struct MFAFullInfo {
  types::MFAType MFAType;
  bool IsActive = false;
  std::string Secret;
  bool NeedMfaAppFirstConfig = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("MFAType", MFAType, R"(json:"mfa_type")");
    f("IsActive", IsActive, R"(json:"is_active")");
    f("Secret", Secret, R"(json:"secret")");
    f("NeedMfaAppFirstConfig", NeedMfaAppFirstConfig, R"(json:"need_mfa_app_first_config")");
  }
};

// The rules of one access: the member of the access's kind is set, the
// others stay absent (null).
struct AccessRules {
  std::optional<types::APIKeyAccessRules> ApiKeyAccessRules;
  std::optional<types::EmailPassAccessRules> EmailPassAccessRules;
  std::optional<types::AzureADAccessRules> AzureADAccessRules;
  std::optional<types::AWSIAMAccessRules> AwsIamAccessRules;
  std::optional<types::AliCloudAccessRules> AliCloudAccessRules;
  std::optional<types::HuaweiAccessRules> HuaweiAccessRules;
  std::optional<types::OAuth2AccessRules> OAuth2AccessRules;
  std::optional<types::OIDCAccessRules> OIDCAccessRules;
  std::optional<types::SAMLAccessRules> SamlAccessRules;
  std::optional<types::LDAPAccessRules> LdapAccessRules;
  std::optional<types::KubernetesAccessRules> KubernetesAccessRules;
  std::optional<types::UniversalIdentityAccessRules> UniversalIdentityAccessRules;
  std::optional<types::GCPAccessRules> GCPAccessRules;
  std::optional<types::CertAccessRules> CertAccessRules;
  std::optional<types::OCIAccessRules> OCIAccessRules;
  std::optional<types::KerberosAccessRules> KerberosAccessRules;
  std::string CIDRWhitelist;
  std::string GWCIDRWhitelist;
  int64_t JwtTtl = 0;
  types::SubClaimsDelimiters SubClaimsDelimiters;
  std::vector<types::Product> ProductTypes;
  std::vector<std::string> AllowedClientTypes;
  std::vector<std::string> AuditLogsClaims;
  std::optional<types::ScimSettings> Scim;

  void Reflect(reflect::DeferredFields auto& f) {
    f("ApiKeyAccessRules", ApiKeyAccessRules, R"(json:"api_key_access_rules")");
    f("EmailPassAccessRules", EmailPassAccessRules, R"(json:"email_pass_access_rules")");
    f("AzureADAccessRules", AzureADAccessRules, R"(json:"azure_ad_access_rules")");
    f("AwsIamAccessRules", AwsIamAccessRules, R"(json:"aws_iam_access_rules")");
    f("AliCloudAccessRules", AliCloudAccessRules, R"(json:"alicloud_access_rules")");
    f("HuaweiAccessRules", HuaweiAccessRules, R"(json:"huawei_access_rules")");
    f("OAuth2AccessRules", OAuth2AccessRules, R"(json:"oauth2_access_rules")");
    f("OIDCAccessRules", OIDCAccessRules, R"(json:"oidc_access_rules")");
    f("SamlAccessRules", SamlAccessRules, R"(json:"saml_access_rules")");
    f("LdapAccessRules", LdapAccessRules, R"(json:"ldap_access_rules")");
    f("KubernetesAccessRules", KubernetesAccessRules, R"(json:"k8s_access_rules")");
    f("UniversalIdentityAccessRules", UniversalIdentityAccessRules,
      R"(json:"universal_identity_access_rules")");
    f("GCPAccessRules", GCPAccessRules, R"(json:"gcp_access_rules")");
    f("CertAccessRules", CertAccessRules, R"(json:"cert_access_rules")");
    f("OCIAccessRules", OCIAccessRules, R"(json:"oci_access_rules")");
    f("KerberosAccessRules", KerberosAccessRules, R"(json:"kerberos_access_rules")");
    f("CIDRWhitelist", CIDRWhitelist, R"(json:"cidr_whitelist")");
    f("GWCIDRWhitelist", GWCIDRWhitelist, R"(json:"gw_cidr_whitelist")");
    f("JwtTtl", JwtTtl, R"(json:"jwt_ttl")");
    f("SubClaimsDelimiters", SubClaimsDelimiters, R"(json:"sub_claims_delimiters,omitempty")");
    f("ProductTypes", ProductTypes, R"(json:"product_types")");
    f("AllowedClientTypes", AllowedClientTypes, R"(json:"allowed_client_type,omitempty")");
    f("AuditLogsClaims", AuditLogsClaims, R"(json:"audit_logs_claims,omitempty")");
    f("Scim", Scim, R"(json:"scim,omitempty")");
  }

  // Reads the record from a stored column value, which must be bytes
  // (std::string or std::vector<uint8_t>): "value field must be a []byte,
  // got %T instead".
  Result<void> Scan(const Any& value);
};

struct AccessParams {
  int64_t Expires = 0;
  std::string SetDuzAccessCreds;
  std::string AccountId;
  std::string Comment;
  std::string Attaches;
  types::AccessRulesType RulesType;
  std::optional<AccessRules> Rules;
  bool IsResetFlow = false;
  bool IsInternal = false;
  AnyMap InternalAttributes;
  bool IsApproved = false;
  bool IsUatEnv = false;
  std::string AccessName;
  std::optional<auth::MFAFullInfo> MfaFullInfo;

  void Reflect(reflect::DeferredFields auto& f) {
    f("Expires", Expires, R"(json:"expires")");
    f("SetDuzAccessCreds", SetDuzAccessCreds, R"(json:"set_duz_access_creds,omitempty")");
    f("AccountId", AccountId, R"(json:"account_id")");
    f("Comment", Comment, R"(json:"comment")");
    f("Attaches", Attaches, R"(json:"attaches")");
    f("RulesType", RulesType, R"(json:"access_rules_type")");
    f("Rules", Rules, R"(json:"rules")");
    f("IsResetFlow", IsResetFlow, R"(json:"is_reset_flow")");
    f("IsInternal", IsInternal, R"(json:"is_internal")");
    f("InternalAttributes", InternalAttributes, R"(json:"internal_attributes")");
    f("IsApproved", IsApproved, R"(json:"is_approved")");
    f("IsUatEnv", IsUatEnv, R"(json:"is_uat_env")");
    f("AccessName", AccessName, R"(json:"access_name")");
    f("MfaFullInfo", MfaFullInfo);
  }
};

// Embedded (keys raised) in the bodies of the credentials requests.
struct AccessRulesParams {
  int64_t Expires = 0;
  types::AccessRulesType RulesType;
  std::optional<AccessRules> Rules;
  bool ForceSubClaims = false;
  std::optional<std::string> NewPassword;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Expires", Expires, R"(json:"expires")");
    f("RulesType", RulesType, R"(json:"access_rules_type")");
    f("Rules", Rules, R"(json:"rules")");
    f("ForceSubClaims", ForceSubClaims, R"(json:"force_sub_claims")");
    f("NewPassword", NewPassword, R"(json:"new_password,omitempty")");
  }
};

struct Access {
  std::string AccessId;
  void Reflect(reflect::DeferredFields auto& f) { f("AccessId", AccessId, R"(json:"access_id")"); }
  // "id: %v".
  std::string String() const { return "id: " + AccessId; }
};

struct DeleteAccessesRequestParams {
  std::vector<Access> AccessesToDeleteBody;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessesToDeleteBody", AccessesToDeleteBody, R"(json:"body")");
  }
};

struct AccessIDToEmailRelationParams {
  std::string AccessID;
  std::string Email;
  std::string ClientIP;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessID", AccessID, R"(json:"access_id")");
    f("Email", Email, R"(json:"email")");
    f("ClientIP", ClientIP, R"(json:"client_ip")");
  }
};

struct SetMFAParams {
  std::string AccountId;
  std::string AccessId;
  bool IsActive = false;
  types::MFAType MFAType;
  std::string Secret;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccountId", AccountId, R"(json:"account_id")");
    f("AccessId", AccessId, R"(json:"access_id")");
    f("IsActive", IsActive, R"(json:"is_active")");
    f("MFAType", MFAType, R"(json:"mfa_type")");
    f("Secret", Secret, R"(json:"secret")");
  }
};

// Sent as query values.
struct ImpersonationAccessCredsReqParams {
  std::string OrigenAccessId;
  std::string ImpersonationAccessId;
  std::string AuthMethodSubClaims;  // base64
};

struct CreateAccessReplyObj {
  std::string AccessId;
  std::optional<SystemAccessCredentialsReplyObj> SystemAccessCreds;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessId", AccessId, R"(json:"access_id")");
    f("SystemAccessCreds", SystemAccessCreds, R"(json:"creds,omitempty")");
  }
};

struct GetAccessReplyObj {
  std::string AccessId;
  std::string AccessType;
  std::string AccountId;
  std::string Comment;
  int64_t Expires = 0;
  std::string Attaches;
  types::AccessRulesType RulesType;
  AccessRules Rules;
  auth::MFAInfo MFAInfo;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessId", AccessId, R"(json:"access_id")");
    f("AccessType", AccessType, R"(json:"access_type")");
    f("AccountId", AccountId, R"(json:"account_id")");
    f("Comment", Comment, R"(json:"comment")");
    f("Expires", Expires, R"(json:"expires")");
    f("Attaches", Attaches, R"(json:"attaches")");
    f("RulesType", RulesType, R"(json:"access_rules_type")");
    f("Rules", Rules, R"(json:"rules")");
    f("MFAInfo", MFAInfo, R"(json:"mfa_info")");
  }
};

struct TimeReplyObj {
  int64_t Time = 0;
  void Reflect(reflect::DeferredFields auto& f) { f("Time", Time, R"(json:"time")"); }
};

struct AuthStatusReplyObj {
  std::string Version;
  void Reflect(reflect::DeferredFields auto& f) { f("Version", Version, R"(json:"version")"); }
};

// ---- universal identity, sharing, access-key reset ----

struct UniversalIdentityOpReqParams {
  std::string UIDToken;
  std::string Operation;
  std::string RevokeType;
  bool ChildDenyRotate = false;
  bool ChildDenyInheritance = false;
  int32_t ChildTTL = 0;
  std::string ChildComment;
  std::string AuthMethodName;
  std::string AuthMethodAccessID;
  std::string EncryptedEmail;
  void Reflect(reflect::DeferredFields auto& f) {
    f("UIDToken", UIDToken, R"(json:"uid_token,omitempty")");
    f("Operation", Operation, R"(json:"operation,omitempty")");
    f("RevokeType", RevokeType, R"(json:"revoke_type,omitempty")");
    f("ChildDenyRotate", ChildDenyRotate, R"(json:"child_deny_rotate,omitempty")");
    f("ChildDenyInheritance", ChildDenyInheritance, R"(json:"child_deny_inheritance,omitempty")");
    f("ChildTTL", ChildTTL, R"(json:"child_ttl,omitempty")");
    f("ChildComment", ChildComment, R"(json:"child_comment,omitempty")");
    f("AuthMethodName", AuthMethodName, R"(json:"auth_method_name,omitempty")");
    f("AuthMethodAccessID", AuthMethodAccessID, R"(json:"auth_method_access_id,omitempty")");
    f("EncryptedEmail", EncryptedEmail, R"(json:"encrypted_email,omitempty")");
  }
};

struct UniversalIdentityRotateReqParams {
  std::string UidToken;
  std::string Operation;  // "RotateToken", "rotateAck"
  void Reflect(reflect::DeferredFields auto& f) {
    f("UidToken", UidToken, R"(json:"uid_token")");
    f("Operation", Operation, R"(json:"operation")");
  }
};

struct GetShareTokenParams {
  std::string AccountId;
  std::string Comment;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccountId", AccountId, R"(json:"account_id,omitempty")");
    f("Comment", Comment, R"(json:"comment,omitempty")");
  }
};

struct AuthenticateShareEmailParams {
  std::string ClientEmail;
  std::string EncryptedAccount;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClientEmail", ClientEmail, R"(json:"client_email")");
    f("EncryptedAccount", EncryptedAccount, R"(json:"encrypted_account")");
  }
};

struct SetShareableAccessCredsParams {
  std::vector<std::string> Emails;
  int32_t TTL = 0;
  std::string ShareType;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Emails", Emails, R"(json:"emails")");
    f("TTL", TTL, R"(json:"ttl")");
    f("ShareType", ShareType, R"(json:"share_type")");
  }
};

struct SetDUZAccessCredsParams {
  std::vector<std::string> UpdateModes;
  auth::AccessRulesParams AccessRulesParams;
  void Reflect(reflect::DeferredFields auto& f) {
    f("UpdateModes", UpdateModes, R"(json:"update_modes")");
    f.Embed("AccessRulesParams", AccessRulesParams);
  }
};

struct CreateAccountCredsParams {
  std::string AdminEmail;
  std::string AdminPhone;
  std::string AdminFirstName;
  std::string AdminLastName;
  std::string AdminProfilePictureURL;
  auth::AccessRulesParams AccessRulesParams;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AdminEmail", AdminEmail, R"(json:"account_admin_email")");
    f("AdminPhone", AdminPhone, R"(json:"account_admin_phone")");
    f("AdminFirstName", AdminFirstName, R"(json:"account_admin_first_name")");
    f("AdminLastName", AdminLastName, R"(json:"account_admin_last_name")");
    f("AdminProfilePictureURL", AdminProfilePictureURL, R"(json:"account_admin_profile_picture")");
    f.Embed("AccessRulesParams", AccessRulesParams);
  }
};

struct ResetDUZAccessKeyCredsParams {
  std::string AdminEmail;
  std::string AccountId;
  std::string VerificationToken;
  SetDUZAccessCredsParams AccessCredsParams;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AdminEmail", AdminEmail, R"(json:"admin_email")");
    f("AccountId", AccountId, R"(json:"account_id")");
    f("VerificationToken", VerificationToken, R"(json:"validation_number")");
    f("AccessCredsParams", AccessCredsParams, R"(json:"access_creds_params")");
  }
};

// Sent as query values.
struct ResetAccessCredsReqParams {
  std::string Email;
  types::AccessRulesType RulesType;
  std::string RedirectUrl;
  std::string AccountId;
  std::string ResponseMode;
  std::string CaptchaV3;
  std::string CaptchaV2;
};

struct GenUidTokenReplyObj {
  std::string Token;
  std::string UidTokenId;
  std::string Comment;
  int64_t RotateTs = 0;
  int64_t ExpiredTs = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Token", Token, R"(json:"token")");
    f("UidTokenId", UidTokenId, R"(json:"uid_token_id,omitempty")");
    f("Comment", Comment, R"(json:"comment,omitempty")");
    f("RotateTs", RotateTs, R"(json:"rotate_ts,omitempty")");
    f("ExpiredTs", ExpiredTs, R"(json:"expired_ts,omitempty")");
  }
};

struct UniversalIdentityRotateReplyObj {
  std::string NewToken;
  void Reflect(reflect::DeferredFields auto& f) { f("NewToken", NewToken, R"(json:"new-token,omitempty")"); }
};

// What callers decode the raw reply of UniversalIdentityOp into.
struct UniversalIdentityOpReplyObj {
  std::string UidTokenId;
  std::string Comment;
  int64_t RotateTs = 0;
  int64_t ExpiredTs = 0;
  int32_t Ttl = 0;
  std::string NewToken;
  std::optional<UniversalIdentityDetails> UIDDetails;
  std::optional<UIDTokenDetails> ObjectUID;
  void Reflect(reflect::DeferredFields auto& f) {
    f("UidTokenId", UidTokenId, R"(json:"uid_token_id,omitempty")");
    f("Comment", Comment, R"(json:"comment,omitempty")");
    f("RotateTs", RotateTs, R"(json:"rotate_ts,omitempty")");
    f("ExpiredTs", ExpiredTs, R"(json:"expired_ts,omitempty")");
    f("Ttl", Ttl, R"(json:"ttl,omitempty")");
    f("NewToken", NewToken, R"(json:"new-token,omitempty")");
    f("UIDDetails", UIDDetails, R"(json:"children_list,omitempty")");
    f("ObjectUID", ObjectUID, R"(json:"object_uid,omitempty")");
  }
};

struct GetShareTokenResponse {
  std::string Token;
  std::string TokenID;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Token", Token, R"(json:"token")");
    f("TokenID", TokenID, R"(json:"token_id,omitempty")");
  }
};

// ---- per-service credentials (every field travels in the query) ----

struct GatewayAccessCredsReqParams {
  std::string ClusterID, AccessId, ClusterIP;
};
struct VoduvAccessCredsReqParams {
  std::string AccountId, AccessId;
};
struct KfmGenerateAccessCredsReqParams {
  std::string KFMInstances, FragmentId, AccountId;
};
struct KfmDeriveAccessCredsReqParams {
  std::string KFMInstances, FragmentId, RestrictedDerivationData, ActiveFragment, DUZClaims;
};
struct KfmRefreshFrgCredsReqParams {
  std::string KFMInstances, FragmentId, AccountId, ActiveFragment, NewActiveFragment;
};
struct KfmUploadRSAKeyCredsReqParams {
  std::string KFMInstances, FragmentId, ItemName, ItemType, PublicValue, Certificates, ItemMetadata;
  int SplitLevel = 0;
  std::string CustomerFragmentId;
};
struct KfmRSADecryptAccessCredsReqParams {
  std::string KFMInstances, FragmentId, RestrictedCipher, ActiveFragment;
};
struct KfmGetFragmentDetailsCredsReqParams {
  std::string KFMInstances, AccountId, FragmentId;
};
struct ProducerAccessCredsReqParams {
  std::string ItemName;
};
// Access modes: "none", "self", "scoped", "all".
struct RidirAccessCredsReqParams {
  std::string SearchAccessMode, ReportsAccessMode, UsageReportsAccessMode;
  std::vector<AccountData> OrganizationAccounts;
  std::optional<auth::ScopePermissions> ScopePermissions;
};
struct BisAccessCredsReqParams {
  std::string BillingAccessMode;
};
struct VqxAccessCredsReqParams {
  bool IsAdmin = false;
  std::string WypAccessMode;
  std::vector<std::string> AllowedGatewayIDs;
};

// Which fragments to delete on which key-fragment instance (the
// key-fragment client's records).
using FragmentToDelete = kfm::FragmentToDelete;
using FragmentsInKFMsToDelete = kfm::FragmentsInKFMsToDelete;
struct KfmDeleteFragmentsAccessCredsReqParams {
  FragmentsInKFMsToDelete FragmentsToDelete;
  void Reflect(reflect::DeferredFields auto& f) {
    f("FragmentsToDelete", FragmentsToDelete, R"(json:"fragments_to_delete")");
  }
};

struct ValidateProducerCredsReqParams {
  std::string Creds;
  std::string ExpectedAccessID;
  std::string ExpectedItemName;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Creds", Creds, R"(json:"creds")");
    f("ExpectedAccessID", ExpectedAccessID, R"(json:"expected_access_id")");
    f("ExpectedItemName", ExpectedItemName, R"(json:"expected_item_name")");
  }
};

struct KFMCredentialsForDUZReplyObj {
  std::string Credentials;
  std::string KfmAccessCredsForDUZ;
  int64_t Expiry = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Credentials", Credentials, R"(json:"kfm_creds")");
    f("KfmAccessCredsForDUZ", KfmAccessCredsForDUZ, R"(json:"kfm_access_by_duz")");
    f("Expiry", Expiry, R"(json:"expiry")");
  }
};

struct GeneralCredentialsResponse {
  std::map<std::string, CredentialsReplyObj> Creds;
  void Reflect(reflect::DeferredFields auto& f) { f("Creds", Creds, R"(json:"creds")"); }
};

// ---- temporary tokens and authorisation codes ----

struct TokenToAuthCodeRequest {
  std::string Token;
  void Reflect(reflect::DeferredFields auto& f) { f("Token", Token, R"(json:"token")"); }
};

struct TokenToAuthCodeReplyObj {
  std::string AuthCode;
  void Reflect(reflect::DeferredFields auto& f) { f("AuthCode", AuthCode, R"(json:"auth_code")"); }
};

struct PARRequest {
  std::string CodeChallenge;
  std::string CodeChallengeMethod;
  std::string State;
  std::string RedirectURI;
  std::string AccessID;
  std::string RelayMode;
  void Reflect(reflect::DeferredFields auto& f) {
    f("CodeChallenge", CodeChallenge, R"(json:"code_challenge")");
    f("CodeChallengeMethod", CodeChallengeMethod, R"(json:"code_challenge_method")");
    f("State", State, R"(json:"state")");
    f("RedirectURI", RedirectURI, R"(json:"redirect_uri")");
    f("AccessID", AccessID, R"(json:"access_id")");
    f("RelayMode", RelayMode, R"(json:"relay_mode,omitempty")");
  }
};

struct PARReplyObj {
  std::string RequestURI;
  int64_t ExpiresIn = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("RequestURI", RequestURI, R"(json:"request_uri")");
    f("ExpiresIn", ExpiresIn, R"(json:"expires_in")");
  }
};

// The signed OCI request that proves an OCI identity; no JSON keys of its
// own, so it travels under its field names (the body in base64).
struct OciSignedRequest {
  std::string Url;
  std::map<std::string, std::vector<std::string>> Headers;
  std::vector<uint8_t> Body;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Url", Url);
    f("Headers", Headers);
    f("Body", Body);
  }
};

struct GetOCIGroupsReqParams {
  std::string AccessId;
  OciSignedRequest AuthReq;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessId", AccessId, R"(json:"access_id")");
    f("AuthReq", AuthReq, R"(json:"auth_req")");
  }
};

struct GetOCIGroupsResponse {
  std::vector<std::string> GroupOCIDs;
  void Reflect(reflect::DeferredFields auto& f) { f("GroupOCIDs", GroupOCIDs, R"(json:"group_ocids")"); }
};

// ---- groups and identity state ----

struct SetIdentityStateRequest {
  std::string AccountId;
  std::string AccessId;
  std::string UniqueIdentifierHash;
  bool Active = false;
  bool Delete = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccountId", AccountId, R"(json:"account_id")");
    f("AccessId", AccessId, R"(json:"access_id")");
    f("UniqueIdentifierHash", UniqueIdentifierHash, R"(json:"unique_identifier_hash")");
    f("Active", Active, R"(json:"active")");
    f("Delete", Delete, R"(json:"delete,omitempty")");
  }
};

}  // namespace morvelin::auth

// The type descriptions of these records are compiled once, in records_reflect.cpp;
// every other unit calls them.
#define MORVELIN_AUTH_RECORDS(X)                            \
  X(morvelin::auth::AuthenticationParams)                   \
  X(morvelin::auth::GetCertAuthChallengeReqParams)          \
  X(morvelin::auth::GetCertAuthChallengeResponse)           \
  X(morvelin::auth::OidcGwCallbackRequest)                  \
  X(morvelin::auth::SamlGwCallbackRequest)                  \
  X(morvelin::auth::AliasDetailsReplyObj)                   \
  X(morvelin::auth::PublicSigningKeyReplyObj)               \
  X(morvelin::auth::AccountParams)                          \
  X(morvelin::auth::MFAFullInfo)                            \
  X(morvelin::auth::AccessRules)                            \
  X(morvelin::auth::AccessParams)                           \
  X(morvelin::auth::AccessRulesParams)                      \
  X(morvelin::auth::Access)                                 \
  X(morvelin::auth::DeleteAccessesRequestParams)            \
  X(morvelin::auth::AccessIDToEmailRelationParams)          \
  X(morvelin::auth::SetMFAParams)                           \
  X(morvelin::auth::CreateAccessReplyObj)                   \
  X(morvelin::auth::GetAccessReplyObj)                      \
  X(morvelin::auth::TimeReplyObj)                           \
  X(morvelin::auth::AuthStatusReplyObj)                     \
  X(morvelin::auth::UniversalIdentityOpReqParams)           \
  X(morvelin::auth::UniversalIdentityRotateReqParams)       \
  X(morvelin::auth::GetShareTokenParams)                    \
  X(morvelin::auth::AuthenticateShareEmailParams)           \
  X(morvelin::auth::SetShareableAccessCredsParams)          \
  X(morvelin::auth::SetDUZAccessCredsParams)                \
  X(morvelin::auth::CreateAccountCredsParams)               \
  X(morvelin::auth::ResetDUZAccessKeyCredsParams)           \
  X(morvelin::auth::GenUidTokenReplyObj)                    \
  X(morvelin::auth::UniversalIdentityRotateReplyObj)        \
  X(morvelin::auth::UniversalIdentityOpReplyObj)            \
  X(morvelin::auth::GetShareTokenResponse)                  \
  X(morvelin::auth::KfmDeleteFragmentsAccessCredsReqParams) \
  X(morvelin::auth::ValidateProducerCredsReqParams)         \
  X(morvelin::auth::KFMCredentialsForDUZReplyObj)           \
  X(morvelin::auth::GeneralCredentialsResponse)             \
  X(morvelin::auth::TokenToAuthCodeRequest)                 \
  X(morvelin::auth::TokenToAuthCodeReplyObj)                \
  X(morvelin::auth::PARRequest)                             \
  X(morvelin::auth::PARReplyObj)                            \
  X(morvelin::auth::OciSignedRequest)                       \
  X(morvelin::auth::GetOCIGroupsReqParams)                  \
  X(morvelin::auth::GetOCIGroupsResponse)                   \
  X(morvelin::auth::SetIdentityStateRequest)
MORVELIN_AUTH_RECORDS(MORVELIN_REFLECT_EXTERN)
