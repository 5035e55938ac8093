// Request and reply records of the account service client.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/gotime.h"
#include "core/reflect.h"
#include "infra/morvelin_api/duz/pending_types.h"
#include "infra/types/auth_methods.h"
#include "infra/types/cert_issuers.h"
#include "infra/types/cert_provisioning.h"
#include "infra/types/certificates.h"
#include "infra/types/classic_keys.h"
#include "infra/types/dynamic_secrets.h"
#include "infra/types/events.h"
#include "infra/types/groups.h"
#include "infra/types/item_general_info.h"
#include "infra/types/item_lookup.h"
#include "infra/types/item_operations.h"
#include "infra/types/item_types.h"
#include "infra/types/items.h"
#include "infra/types/keys.h"
#include "infra/types/roles.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/secret_sync.h"
#include "infra/types/secret_values.h"
#include "infra/types/static_secrets.h"
#include "infra/types/target_types.h"
#include "infra/types/targets.h"

namespace morvelin::duz {

// An object whose one key "body" holds the record (null when absent).
template <class T>
struct Envelope {
  std::optional<T> Body;
  // Describes the record to a visitor: MV_FIELD hands over a member with its Go-style tag. The
  // tag's first part is the JSON key, "-" keeps the member out of the JSON, omitempty leaves an
  // empty value out when writing, and an empty tag makes the member's own name the key. Reflect is
  // a template over the visitor, which is why the list at the end of this header exists: it lets
  // the bodies be compiled once instead of in each unit that uses them.
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Body, R"(json:"body")"); }
};

// ---- service status ----
struct DUZStatusReplyObj {
  // RidirDNS travels under the key "audit_dns", so its key cannot be guessed from the member name
  // as it can for its neighbours. The tag is the only link between the two.
  std::string Version, AuthDNS, CertAuthDNS, RidirDNS, BisDNS, VoduvDNS, VqxDNS;
  // Kept as raw JSON: this record puts no demand on its inner shape, and whoever needs the
  // instances has to parse them.
  RawJSON KFMInstances;
  // The key is "kfm_dns", without the "map" of the member name.
  std::map<std::string, std::string> KFMDNSMap;
  // LogsUrl is the one member of this record that is dropped when empty; its key carries a "gw"
  // prefix that the member name lacks.
  std::string ArtifactsBucketType, CLIArtifactBucketName, GatewayArtifactBucketName, LogsUrl;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Version, R"(json:"version")");
    MV_FIELD(AuthDNS, R"(json:"auth_dns")");
    MV_FIELD(CertAuthDNS, R"(json:"cert_auth_dns")");
    MV_FIELD(RidirDNS, R"(json:"audit_dns")");
    MV_FIELD(BisDNS, R"(json:"bis_dns")");
    MV_FIELD(VoduvDNS, R"(json:"voduv_dns")");
    MV_FIELD(VqxDNS, R"(json:"vqx_dns")");
    MV_FIELD(KFMInstances, R"(json:"kfm_instances")");
    MV_FIELD(KFMDNSMap, R"(json:"kfm_dns")");
    MV_FIELD(ArtifactsBucketType, R"(json:"artifacts_bucket_type")");
    MV_FIELD(CLIArtifactBucketName, R"(json:"cli_artifact_bucket_name")");
    MV_FIELD(GatewayArtifactBucketName, R"(json:"gateway_artifact_bucket_name")");
    MV_FIELD(LogsUrl, R"(json:"gw_logs_url,omitempty")");
  }
};

// A request with a single optional filter. IsEmpty lets a caller ask whether there is something to
// send before building a request from it.
struct GetGatewayBasicInfoReqParams {
  std::string CustomerFragmentId;
  // Looks at the fragment id alone, as it is the sole member; a member added later has to be added
  // to this test too.
  bool IsEmpty() const { return CustomerFragmentId.empty(); }
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CustomerFragmentId, R"(json:"customer_fragment_id")");
  }
};

// Identity data that goes with an access. The members are plain strings without omitempty, so an
// unknown one is written as an empty string and not left out.
struct AccessAttaches {
  std::string CustomerId, CustomerEmail, CustomerPhone, ParentAuthMethodId, AccountId, AccessIdAlias, Status,
      EncryptionKeyID;
  // Derived from the parent id and not stored: no parent auth method means super admin. A freshly
  // constructed record has an empty parent as well, so the answer has a meaning only after the
  // record has been filled.
  bool IsSuperAdmin() const { return ParentAuthMethodId.empty(); }
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CustomerId, R"(json:"customer_id")");
    MV_FIELD(CustomerEmail, R"(json:"customer_email")");
    MV_FIELD(CustomerPhone, R"(json:"customer_phone")");
    // The key says "parent_auth_method_access_id": the value is the access id of the parent
    // method, which the member name does not show.
    MV_FIELD(ParentAuthMethodId, R"(json:"parent_auth_method_access_id")");
    MV_FIELD(AccountId, R"(json:"account_id")");
    MV_FIELD(AccessIdAlias, R"(json:"access_id_alias")");
    MV_FIELD(Status, R"(json:"status")");
    MV_FIELD(EncryptionKeyID, R"(json:"enc_key_id")");
  }
};

// Transaction flags of the access-credentials headers.
struct AccessCredsHeaderOptions {
  // This type has no Reflect, so it cannot be written as JSON by itself. The credential requests
  // further down hold members of the same names and tag them "-", which keeps these flags out of
  // the request body there too.
  bool ForCodeSigning = false;
  // A string among flags: its empty default plays the part that false plays for the others.
  std::string TdeInstanceID;
  bool IsSignOperation = false;
  bool IsEncryptionOperation = false;
  bool IsTokenizationOperation = false;
  bool IsKmipOperation = false;
};

// ---- accounts ----
struct CreateAccountRequestParams {
  // Account profile texts; an empty one is left out of the request. The customer's name has the
  // short key "name", unlike UpdateAccountDetails, which uses "customer_name".
  std::string CustomerName, CustomerAddress, CompanyName, CustomerRole, CompanySize;
  std::vector<types::Product> ProductInterests;
  // The type is written with its namespace because the member has the same name. Unqualified, the
  // name would change its meaning inside the class, which compilers reject. Having no omitempty,
  // this part is written even when its fields are empty.
  duz::CustomerFullAddress CustomerFullAddress;
  // Mode 0 is left out by omitempty, so in the JSON it looks the same as a mode that was not set.
  int AccountMode = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CustomerName, R"(json:"name,omitempty")");
    MV_FIELD(CustomerAddress, R"(json:"customer_address,omitempty")");
    MV_FIELD(CompanyName, R"(json:"company_name,omitempty")");
    MV_FIELD(CustomerRole, R"(json:"customer_role,omitempty")");
    MV_FIELD(CompanySize, R"(json:"company_size,omitempty")");
    MV_FIELD(ProductInterests, R"(json:"product_interests,omitempty")");
    MV_FIELD(CustomerFullAddress, R"(json:"customer_full_address")");
    MV_FIELD(AccountMode, R"(json:"account_mode,omitempty")");
  }
};
// What the service issues for a new account. The ids are plain members, while the credentials, key
// and password parts carry omitempty because a reply need not hold them.
struct AccountReplyObj {
  std::string AccountID, AdminAccessID;
  // Optional, so a reply without credentials can be told apart from one whose credentials are
  // present but blank.
  std::optional<SystemAccessCredentialsReplyObj> SystemAccessCreds;
  std::string AdminAccessKey;
  bool IsEmailPass = false;
  // Held as bytes and not as text, so its content need not be printable or valid UTF-8.
  std::vector<uint8_t> Pass;
  std::string EncEmail;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccountID, R"(json:"account_id")");
    MV_FIELD(AdminAccessID, R"(json:"admin_access_id")");
    MV_FIELD(SystemAccessCreds, R"(json:"creds,omitempty")");
    MV_FIELD(AdminAccessKey, R"(json:"admin_access_key,omitempty")");
    MV_FIELD(IsEmailPass, R"(json:"is_email_pass,omitempty")");
    MV_FIELD(Pass, R"(json:"pass,omitempty")");
    MV_FIELD(EncEmail, R"(json:"enc_email,omitempty")");
  }
};
// Payload of the error of CreateAccount when the service created the
// account but its reply could not be read: the reply as received, so that
// what the service issued is not lost. Never part of the message text.
struct CreatedAccountReply {
  // The unparsed text may hold whatever AccountReplyObj describes, admin_access_key and pass
  // included, so it has to be handled as a secret and kept out of logs. There is no Reflect here:
  // the record travels inside the program only.
  std::string Body;
};
// Holds the current password alone, with no member for a new one. It is sent inside an Envelope,
// under the name UpdateAccountPasswordRequestParams.
struct ChangeAccountPassword {
  std::string CurrentPassword;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(CurrentPassword, R"(json:"current_password")"); }
};
// The tags are empty, so in JSON the keys would be "CustomerEmail" and "VerificationToken" exactly
// as the members are spelled. Renaming a member here changes the key.
struct VerifyAccountRequestParams {
  std::string CustomerEmail, VerificationToken;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CustomerEmail, "");
    MV_FIELD(VerificationToken, "");
  }
};
// Carries the full set of contact details. Nothing is omitted when empty, so a member left blank
// is sent as an empty string and not as "unchanged"; fill the members that should keep their
// value.
struct UpdateAccountDetails {
  // Qualified for the same reason as in CreateAccountRequestParams: member and type share one
  // name.
  duz::CustomerFullAddress CustomerFullAddress;
  std::string CustomerName, CompanyName, PhoneNumber;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CustomerFullAddress, R"(json:"customer_full_address")");
    MV_FIELD(CustomerName, R"(json:"customer_name")");
    MV_FIELD(CompanyName, R"(json:"company_name")");
    MV_FIELD(PhoneNumber, R"(json:"phone_number")");
  }
};
// Adds one level of nesting. Wrapped in its Envelope, the settings end up under "body", then
// "system_access_creds_settings".
struct UpdateAccountSystemAccessCredsSettings {
  SystemAccessCredsSettings Settings;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Settings, R"(json:"system_access_creds_settings")");
  }
};
// Versioning rules, given per object in the map and account-wide in the two switches.
struct UpdateAccountObjectVersionSettings {
  std::map<std::string, types::ObjectVersionSettings> ObjectSettingsMap;
  // Three states: true, false and absent. Without omitempty an absent switch is still written, as
  // null, in the same way as ForceNewVersion.
  std::optional<bool> CreateNewVersionByDefault;
  std::optional<bool> ForceNewVersion;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ObjectSettingsMap, R"(json:"objects")");
    MV_FIELD(CreateNewVersionByDefault, R"(json:"create_new_version_by_default")");
    // The key is the plural "force_new_versions" although the member is singular.
    MV_FIELD(ForceNewVersion, R"(json:"force_new_versions")");
  }
};
// Names the auth method to act as, together with its sub claims.
struct ImpersonationRequestParams {
  std::string AuthMethodName, AuthMethodSubClaims;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthMethodName, R"(json:"auth_method_name")");
    // The key announces base64 text, and nothing in this record encodes it, so the caller has to
    // put the encoded form into the member.
    MV_FIELD(AuthMethodSubClaims, R"(json:"sub_claims_base64")");
  }
};
using UpdateAccountPasswordRequestParams = Envelope<ChangeAccountPassword>;
using UpdateAccountDetailsRequestParams = Envelope<UpdateAccountDetails>;
using UpdateAccountSystemAccessCredsSettingsRequestParams = Envelope<UpdateAccountSystemAccessCredsSettings>;
using UpdateAccountObjectVersionSettingsRequestParams = Envelope<UpdateAccountObjectVersionSettings>;
using UpdateAccountGeneralSettingsRequestParams = Envelope<AccountGeneralSettings>;
using PreviewEmailCustomizationRequestParams = Envelope<AccountGeneralSettings>;
using UploadAccountLogoRequestParams = Envelope<UploadAccountLogoInput>;
using DeleteAccountLogoRequestParams = Envelope<DeleteAccountLogoInput>;
using IsAdminRequestParams = Envelope<IsAdminInput>;

// ---- sharing ----
struct RequestShareItems {
  // The items and the way of sharing them go out in one request; the share type applies to the
  // whole list, so items that need different types need separate requests.
  std::vector<types::ItemToShare> Items;
  // The namespace in types::ShareType is needed because the member has the name of its type.
  types::ShareType ShareType;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Items, R"(json:"items")");
    MV_FIELD(ShareType, R"(json:"share_type,omitempty")");
  }
};
// Counterpart of RequestShareItems. It has the same two keys, but its entries are ItemToStopShare,
// so the two lists cannot be swapped by mistake.
struct RequestStopShareItems {
  std::vector<types::ItemToStopShare> Items;
  types::ShareType ShareType;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Items, R"(json:"items")");
    MV_FIELD(ShareType, R"(json:"share_type,omitempty")");
  }
};
// Outcome of sharing. Besides the link and tokens it can report failures for single addresses, so
// a decoded reply does not by itself mean that everyone was reached.
struct ResponseShareItems {
  std::string SharingUrl;
  // A map from text to text. Inside this struct the name means this member, not the struct
  // EmailError declared below.
  std::map<std::string, std::string> EmailError;
  std::string SToken, SharedTokenID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SharingUrl, R"(json:"sharing_url")");
    MV_FIELD(EmailError, R"(json:"email_error")");
    MV_FIELD(SToken, R"(json:"s_token")");
    MV_FIELD(SharedTokenID, R"(json:"shared_token_id")");
  }
};
// One failed address with its token and error text. ResponseStopShareItem collects these in a
// list, whereas ResponseShareItems uses a plain map.
struct EmailError {
  std::string Email, Token, Error;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Email, R"(json:"email")");
    MV_FIELD(Token, R"(json:"token")");
    MV_FIELD(Error, R"(json:"error")");
  }
};
// Groups the failures by item: one item name with a list of failures below it, which may be empty.
struct ResponseStopShareItem {
  std::string ItemName;
  std::vector<EmailError> Errors;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(Errors, R"(json:"errors")");
  }
};
// Outer level of the reply: items, then their failed addresses. A caller looking for failures has
// to walk both lists, because an entry here may have no errors.
struct ResponseStopShareItems {
  std::vector<ResponseStopShareItem> ItemsError;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(ItemsError, R"(json:"items_error")"); }
};
// An entry of ResponseListSharedItems. The flag is written in both states, so a reader of the JSON
// sees false as well as true.
struct SharedItem {
  std::string ItemName;
  bool IsPersonalItem = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(IsPersonalItem, R"(json:"is_personal_item")");
  }
};
// Wraps the list in an object under "list_shared_items"; the JSON is not a bare array.
struct ResponseListSharedItems {
  std::vector<SharedItem> ListSharedItems;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(ListSharedItems, R"(json:"list_shared_items")"); }
};
// One shared user or group entry: a name and the path rule that goes with it.
struct SharingItemFullInfo {
  std::string Name;
  types::PathRule Rule;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name")");
    // Embedded, so the rule's fields stand beside "name" in one object and not under a key of
    // their own. By Go's rules the outer field wins where an embedded one has the same key.
    f.Embed("PathRule", Rule);
  }
};
// Two views of the same question: names alone, and names with their rules. They are separate lists
// with separate keys, and nothing here keeps them in step.
struct ResponseGetSharingItemInfo {
  // The member's suffix does not appear in the JSON, where the key is just "shared_users".
  std::vector<std::string> SharedUsersBCOnly;
  std::vector<SharingItemFullInfo> SharedUsersFullInfo;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SharedUsersBCOnly, R"(json:"shared_users")");
    MV_FIELD(SharedUsersFullInfo, R"(json:"shared_users_full_info")");
  }
};

// ---- folders ----
struct CreateFolderInput {
  // Arguments of a folder creation as the caller gives them. The name and accessibility identify
  // the folder; the other members reappear, with proper JSON keys, in CreateFolderBodyParams.
  std::string FolderName;
  types::ItemAccessibility Accessibility;
  std::string Metadata, Tags;
  // Absent means that the caller said nothing about protection, which a plain bool could not
  // express.
  std::optional<bool> DeleteProtection;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(FolderName, "");
    MV_FIELD(Accessibility, "");
    MV_FIELD(Metadata, "");
    MV_FIELD(Tags, "");
    MV_FIELD(DeleteProtection, "");
  }
};
// Arguments of a folder update. Tags are changed by difference, with one text of tags to add and
// one of tags to remove, unlike creation, which takes the full set.
struct UpdateFolderInput {
  // Folders can be named by number or by name. 0 is the value when no id has been filled in.
  int64_t FolderID = 0;
  std::string FolderName;
  types::ItemAccessibility Accessibility;
  std::string Metadata, AddTags, RemoveTags;
  std::optional<bool> DeleteProtection;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(FolderID, "");
    MV_FIELD(FolderName, "");
    MV_FIELD(Accessibility, "");
    MV_FIELD(Metadata, "");
    MV_FIELD(AddTags, "");
    MV_FIELD(RemoveTags, "");
    MV_FIELD(DeleteProtection, "");
  }
};
// The part that identifies a folder, with the same three members that open UpdateFolderInput and
// FolderQJNSyncInput.
struct GetFolderInput {
  int64_t FolderID = 0;
  std::string FolderName;
  types::ItemAccessibility Accessibility;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(FolderID, "");
    MV_FIELD(FolderName, "");
    MV_FIELD(Accessibility, "");
  }
};
// Folder identity plus the sync settings. The settings are the members that
// FolderQJNSyncBodyParams repeats for the request body.
struct FolderQJNSyncInput {
  int64_t FolderID = 0;
  std::string FolderName;
  types::ItemAccessibility Accessibility;
  std::string QJNItemName;
  // Optional so that "not said" stays apart from an explicit false; the body record keeps this
  // difference by leaving out an absent value.
  std::optional<bool> DeleteRemote;
  std::string Namespace, EngineName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(FolderID, "");
    MV_FIELD(FolderName, "");
    MV_FIELD(Accessibility, "");
    MV_FIELD(QJNItemName, "");
    MV_FIELD(DeleteRemote, "");
    MV_FIELD(Namespace, "");
    MV_FIELD(EngineName, "");
  }
};
// The body half of CreateFolderInput; the folder's name and accessibility are not in it and have
// to travel outside the body.
struct CreateFolderBodyParams {
  std::string Metadata, Tags;
  std::optional<bool> DeleteProtection;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Metadata, R"(json:"metadata,omitempty")");
    // Written even when empty, unlike the metadata above it.
    MV_FIELD(Tags, R"(json:"tags")");
    MV_FIELD(DeleteProtection, R"(json:"delete_protection,omitempty")");
  }
};
// The body half of UpdateFolderInput, again without the members that identify the folder.
struct UpdateFolderBodyParams {
  std::string Metadata, AddTags, RemoveTags;
  std::optional<bool> DeleteProtection;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Metadata, R"(json:"metadata,omitempty")");
    // Both tag texts are written even when empty, while empty metadata is dropped. An update that
    // touches no tags therefore sends two empty strings.
    MV_FIELD(AddTags, R"(json:"add_tags")");
    MV_FIELD(RemoveTags, R"(json:"remove_tags")");
    MV_FIELD(DeleteProtection, R"(json:"delete_protection,omitempty")");
  }
};
// The body half of FolderQJNSyncInput. The item name is sent in any case; the other three appear
// only when filled.
struct FolderQJNSyncBodyParams {
  std::string QJNItemName;
  std::optional<bool> DeleteRemote;
  std::string Namespace, EngineName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(QJNItemName, R"(json:"qjn_item_name")");
    // For an optional, omitempty drops the absent value and not a false one, so an explicit false
    // reaches the service.
    MV_FIELD(DeleteRemote, R"(json:"delete_remote,omitempty")");
    MV_FIELD(Namespace, R"(json:"namespace,omitempty")");
    MV_FIELD(EngineName, R"(json:"engine_name,omitempty")");
  }
};

// ---- certificate signing requests ----
struct GetCSRAccessCredsReqParams {
  // The request for the credentials needed to sign a CSR. The item and common name are written in
  // any case; the other members are left out while they have their empty value.
  std::string ItemName, CommonName, CertificateType, KeyUsage, ExtKeyUsage;
  bool Critical = false;
  // The lists of names and addresses are single strings here, not vectors. DNSNames goes out as
  // "alt_names", the key that GenerateCSRRequestParams gives to its AltNames.
  std::string Organization, Department, City, State, Country, DNSNames, EmailAddresses, IPAddresses, URISANs,
      HashAlgorithm;
  // The key is "expiry_requested", whereas the credential requests further down send the member of
  // this name as "creds_expiry". Do not copy the tag from one to the other.
  int64_t ExpiryRequested = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(CommonName, R"(json:"common_name")");
    MV_FIELD(CertificateType, R"(json:"certificate_type,omitempty")");
    MV_FIELD(KeyUsage, R"(json:"key_usage,omitempty")");
    MV_FIELD(ExtKeyUsage, R"(json:"ext_key_usage,omitempty")");
    MV_FIELD(Critical, R"(json:"critical,omitempty")");
    MV_FIELD(Organization, R"(json:"org,omitempty")");
    MV_FIELD(Department, R"(json:"dep,omitempty")");
    MV_FIELD(City, R"(json:"city,omitempty")");
    MV_FIELD(State, R"(json:"state,omitempty")");
    MV_FIELD(Country, R"(json:"country,omitempty")");
    MV_FIELD(DNSNames, R"(json:"alt_names,omitempty")");
    MV_FIELD(EmailAddresses, R"(json:"email_addresses,omitempty")");
    MV_FIELD(IPAddresses, R"(json:"ip_addresses,omitempty")");
    MV_FIELD(URISANs, R"(json:"uri_sans,omitempty")");
    MV_FIELD(HashAlgorithm, R"(json:"hash_algorithm,omitempty")");
    MV_FIELD(ExpiryRequested, R"(json:"expiry_requested,omitempty")");
  }
};
// Credentials for an RSA private-key operation. The record is used in two ways: embedded in
// RSADecryptCredsReplyObj, where its fields join the outer object, and nested under
// "key_signing_creds" in the CSR and certificate issuer replies.
struct RSAFragmentsDecryptCreds {
  // The member is plural but the key is the singular "credential", as in the other credential
  // records of this header.
  std::string Credentials;
  int64_t Expiry = 0;
  // Tagged without a key, so the JSON name is "KFMsHostsDNSMap" as spelled here, unlike its
  // snake-case neighbours. Renaming the member would make the map go missing when a reply is
  // decoded.
  std::map<std::string, std::string> KFMsHostsDNSMap;
  // The ciphertext that the credentials are limited to; the decrypt request holds a member of the
  // same name and key.
  std::string RestrictedCipher;
  int32_t ItemVersion = 0;
  std::string ItemType, PublicValue, Certificates;
  int64_t ItemSize = 0;
  std::string CustomerFragmentId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Credentials, R"(json:"credential")");
    MV_FIELD(Expiry, R"(json:"expiry")");
    MV_FIELD(KFMsHostsDNSMap, "");
    MV_FIELD(RestrictedCipher, R"(json:"restricted_cipher")");
    MV_FIELD(ItemVersion, R"(json:"item_version")");
    MV_FIELD(ItemType, R"(json:"item_type")");
    MV_FIELD(PublicValue, R"(json:"public_value")");
    MV_FIELD(Certificates, R"(json:"certificates")");
    MV_FIELD(ItemSize, R"(json:"item_size")");
    MV_FIELD(CustomerFragmentId, R"(json:"customer_fragment_id")");
  }
};
// Holds what is needed to build and sign a CSR: the request as the service saw it, the CSR
// details, the signing credentials and the signer's public key.
struct CSRAccessCredsReplyObj {
  std::string ItemName;
  int64_t ItemId = 0;
  int32_t ItemVersion = 0;
  std::string ItemType;
  // A typed item type, next to ItemType, which is plain text under "item_type". This one goes
  // under "key_item_type".
  types::ItemType KeyItemType;
  // Null where the reply has no classic key details; test it before use.
  std::optional<types::ProtectionClassicKeyDetails> ClassicKeyDetails;
  // The request record nested whole under "request_params", so a key changed in
  // GetCSRAccessCredsReqParams also changes how this reply is read.
  GetCSRAccessCredsReqParams RequestParams;
  CreateCsrInfo CSRInfo;
  // Nested, not embedded. Its item_version and item_type therefore stay apart from the outer
  // fields with the same keys.
  RSAFragmentsDecryptCreds KeySigningCreds;
  std::string SignerPubKeyBase64;
  // The hash and the signature algorithm travel as bare numbers, so both sides have to agree on
  // one numbering; nothing here checks the range.
  uint64_t HashFunc = 0;
  int64_t SignatureAlgorithm = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ItemId, R"(json:"item_id")");
    MV_FIELD(ItemVersion, R"(json:"item_version")");
    MV_FIELD(ItemType, R"(json:"item_type")");
    MV_FIELD(KeyItemType, R"(json:"key_item_type")");
    MV_FIELD(ClassicKeyDetails, R"(json:"classic_key_details")");
    MV_FIELD(RequestParams, R"(json:"request_params")");
    MV_FIELD(CSRInfo, R"(json:"csr_info")");
    MV_FIELD(KeySigningCreds, R"(json:"key_signing_creds")");
    MV_FIELD(SignerPubKeyBase64, R"(json:"signer_pub_key_base64")");
    MV_FIELD(HashFunc, R"(json:"hash_func")");
    MV_FIELD(SignatureAlgorithm, R"(json:"signature_algorithm")");
  }
};
// The caller's side of CSR generation. It repeats much of GetCSRAccessCredsReqParams, but the item
// goes under "name" and not under "item_name".
struct GenerateCSRRequestParams {
  std::string Name, HashAlgorithm, CommonName, CertificateType, KeyUsage, ExtKeyUsage;
  bool Critical = false;
  std::string Organization, Department, City, State, Country, AltNames, EmailAddresses, IPAddresses, URISANs;
  // False is left out of the JSON, so the key shows up only when the export is asked for.
  bool ExportPrivateKey = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(HashAlgorithm, R"(json:"hash_algorithm,omitempty")");
    MV_FIELD(CommonName, R"(json:"common_name")");
    MV_FIELD(CertificateType, R"(json:"certificate_type,omitempty")");
    MV_FIELD(KeyUsage, R"(json:"key_usage,omitempty")");
    MV_FIELD(ExtKeyUsage, R"(json:"ext_key_usage,omitempty")");
    MV_FIELD(Critical, R"(json:"critical,omitempty")");
    MV_FIELD(Organization, R"(json:"org,omitempty")");
    MV_FIELD(Department, R"(json:"dep,omitempty")");
    MV_FIELD(City, R"(json:"city,omitempty")");
    MV_FIELD(State, R"(json:"state,omitempty")");
    MV_FIELD(Country, R"(json:"country,omitempty")");
    MV_FIELD(AltNames, R"(json:"alt_names,omitempty")");
    MV_FIELD(EmailAddresses, R"(json:"email_addresses,omitempty")");
    MV_FIELD(IPAddresses, R"(json:"ip_addresses,omitempty")");
    MV_FIELD(URISANs, R"(json:"uri_sans,omitempty")");
    MV_FIELD(ExportPrivateKey, R"(json:"export_private_key,omitempty")");
  }
};
// The result as one text under "data".
struct GenerateCSRReplyObj {
  std::string Data;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Data, R"(json:"data")"); }
};

// ---- custom fields ----
struct CreateAccountCustomFieldRequestParams {
  // A new field has no id yet, so the object, object type and name describe it. ObjectType is the
  // one member left out when empty.
  std::string Object, ObjectType, Name;
  bool Required = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Object, R"(json:"object")");
    MV_FIELD(ObjectType, R"(json:"object_type,omitempty")");
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(Required, R"(json:"required")");
  }
};
// Addresses an existing field by its id, and can change its name and its required flag. Both are
// sent in any case, so the flag has to be filled with its present value when only the name
// changes.
struct UpdateAccountCustomFieldRequestParams {
  int64_t ID = 0;
  std::string Name;
  bool Required = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ID, R"(json:"id")");
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(Required, R"(json:"required")");
  }
};
// One record for several operations: it joins the members of the create and update records and
// adds Operation to say which one is meant. ID is written even when it is 0.
struct UpdateAccountCustomFieldsRequestParams {
  int64_t ID = 0;
  std::string Operation, Object, ObjectType, Name;
  bool Required = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ID, R"(json:"id")");
    MV_FIELD(Operation, R"(json:"operation")");
    MV_FIELD(Object, R"(json:"object")");
    MV_FIELD(ObjectType, R"(json:"object_type,omitempty")");
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(Required, R"(json:"required")");
  }
};
// The id alone is enough to delete. 0 is the unfilled default and is written like another id.
struct DeleteAccountCustomFieldsRequestParams {
  int64_t ID = 0;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(ID, R"(json:"id")"); }
};

// ---- path deletions ----
struct PathEntry {
  // One path, shared by the four deletion requests. The aliases below name the same C++ type, so
  // they document intent but cannot be told apart by overloads, and a change here affects the four
  // of them.
  std::string Path;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Path, R"(json:"path")"); }
};
using DeleteAuthMethodsInPathRequestParams = PathEntry;
using DeleteRolesInPathRequestParams = PathEntry;
using DeleteItemsInPathRequestParams = PathEntry;
using DeleteTargetsInPathRequestParams = PathEntry;
// The bulk form for auth methods. The list itself sits under "body", so the record does not need
// an Envelope.
struct DeleteAuthMethodsInPathRequestBodyParams {
  // Entries are optional because the list may hold nulls; check an entry before reading its path.
  std::vector<std::optional<PathEntry>> AuthMethodsToDelete;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(AuthMethodsToDelete, R"(json:"body")"); }
};
// Same shape and same "body" key as the auth method form; just the member name differs, and that
// does not reach the JSON.
struct DeleteRolesInPathRequestBodyParams {
  std::vector<std::optional<PathEntry>> RolesToDelete;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(RolesToDelete, R"(json:"body")"); }
};
// Items need their accessibility as well. It stands beside "body" and holds for the whole list, so
// items of different accessibility go into separate requests.
struct DeleteItemsInPathRequestBodyParams {
  std::vector<std::optional<PathEntry>> ItemsToDelete;
  types::ItemAccessibility ItemAccessibility;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemsToDelete, R"(json:"body")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
  }
};
// Entries are plain here, not optional, so the list cannot express a null entry as the auth
// method, role and item forms can.
struct DeleteTargetsInPathRequestBodyParams {
  std::vector<PathEntry> TargetsToDelete;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(TargetsToDelete, R"(json:"body")"); }
};
// Moves several objects in one request, with nullable entries and one accessibility for the list,
// laid out like DeleteItemsInPathRequestBodyParams.
struct MoveObjectsRequestBodyParams {
  std::vector<std::optional<types::MoveObjectsInput>> ObjectsToMove;
  types::ItemAccessibility ItemAccessibility;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ObjectsToMove, R"(json:"body")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
  }
};

// ---- auth methods, UID, roles ----
struct SetAuthMethodRequestParams {
  // The short part of an auth method update. The other settings are in SetAuthMethodRequestBody;
  // the empty tags here make the member names the keys.
  std::string NewAuthMethodName;
  std::optional<bool> DeleteProtection;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(NewAuthMethodName, "");
    MV_FIELD(DeleteProtection, "");
  }
};
// The body of an auth method update. It mixes members that are written in any case, such as the
// description, with members that are left out when empty.
struct SetAuthMethodRequestBody {
  std::string Description;
  // Optional text: absent leaves the key out, while a present but empty owner is written as an
  // empty string. With a plain string and omitempty these two could not be told apart.
  std::optional<std::string> Owner;
  std::vector<types::AuthExpirationEvent> ExpirationEvents;
  std::vector<types::UidExpirationEvent> UidExpirationEvents;
  // An empty event list is dropped by omitempty and then looks like no list at all. This flag is
  // written in both states, so it can carry the difference between clearing the events and not
  // touching them.
  bool SetEvents = false;
  // Plays the same part for UidExpirationEvents; the two lists are flagged separately and can be
  // changed separately.
  bool SetUidExpirationEvents = false;
  types::MFAType MfaType;
  std::string SetAuthMethodCreds;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Description, R"(json:"description")");
    MV_FIELD(Owner, R"(json:"owner,omitempty")");
    MV_FIELD(ExpirationEvents, R"(json:"expiration_events,omitempty")");
    MV_FIELD(UidExpirationEvents, R"(json:"uid_expiration_events,omitempty")");
    MV_FIELD(SetEvents, R"(json:"set_events")");
    MV_FIELD(SetUidExpirationEvents, R"(json:"set_uid_expiration_events")");
    MV_FIELD(MfaType, R"(json:"mfa_type,omitempty")");
    MV_FIELD(SetAuthMethodCreds, R"(json:"set_auth_method_creds,omitempty")");
  }
};
// The access id of the new method, which later requests use to refer to it.
struct CreateAuthMethodReplyObj {
  std::string AuthMethodAccessID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthMethodAccessID, R"(json:"auth_method_access_id")");
  }
};
// The reply is the token itself, so the decoded record is a secret.
struct GenUniversalIdentityTokenReplyObj {
  std::string UniversalIdentityToken;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(UniversalIdentityToken, R"(json:"universal_identity_token")");
  }
};
// Update of a role, whose rules are a plain member and so are written with the rest. A caller that
// wants to change just the comment still sends a set of rules.
struct SetRoleRequestParams {
  std::string NewRoleName;
  // The name Rules belongs to both the type and the member, hence the namespace.
  types::Rules Rules;
  std::string Comment;
  std::optional<bool> DeleteProtection;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(NewRoleName, R"(json:"new_role_name")");
    MV_FIELD(Rules, R"(json:"rules")");
    MV_FIELD(Comment, R"(json:"comment")");
    MV_FIELD(DeleteProtection, R"(json:"delete_protection,omitempty")");
  }
};
// Creation in one step is split in two: this record names the role, and
// CreateRoleComposeBodyParams holds its content.
struct CreateRoleComposeRequestParams {
  std::string RoleName;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(RoleName, R"(json:"role_name")"); }
};
// Links a role being created to an auth method by name. It resembles
// CreateRoleAuthMethodAssocRequestParams, but has no role name because the surrounding request
// supplies it.
struct RoleAuthMethodAssoc {
  std::string AuthMethodName, AuthMethodSubClaims;
  // The default is false, so sub claims are compared without regard to case unless this is set; it
  // is written in both states.
  bool IsSubClaimsCaseSensitive = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthMethodName, R"(json:"auth_method_name")");
    MV_FIELD(AuthMethodSubClaims, R"(json:"sub_claims_base64")");
    MV_FIELD(IsSubClaimsCaseSensitive, R"(json:"sub_claims_case_sensitive")");
  }
};
// Content of a role created together with its associations. Each part is left out when empty, so a
// role without rules or associations gives a very small body.
struct CreateRoleComposeBodyParams {
  std::string Comment;
  std::optional<bool> DeleteProtection;
  std::vector<RoleAuthMethodAssoc> Associations;
  // Optional here but plain in SetRoleRequestParams, so creation can leave the rules out
  // altogether.
  std::optional<types::Rules> Rules;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Comment, R"(json:"comment,omitempty")");
    MV_FIELD(DeleteProtection, R"(json:"delete_protection,omitempty")");
    MV_FIELD(Associations, R"(json:"associations,omitempty")");
    MV_FIELD(Rules, R"(json:"rules,omitempty")");
  }
};

// The identity on whose behalf a gateway asks; embedded in request records.
struct OnBehalfIdentity {
  // Both ids are left out when empty. A request without a represented identity thus looks exactly
  // like one from a record that does not embed this part.
  std::string OnBehalfAccessID, OnBehalfUniqueID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(OnBehalfAccessID, R"(json:"on_behalf_access_id,omitempty")");
    MV_FIELD(OnBehalfUniqueID, R"(json:"on_behalf_unique_id,omitempty")");
  }
};

// ---- targets ----
struct SetTargetRequestParams {
  // Sets a target's details, which can be given encrypted or in plain form, together with what is
  // needed to store them. The name, comment, upload credentials and attributes are written in any
  // case.
  std::string NewTargetName, Comment;
  types::TargetType TargetType;
  types::TargetSubType TargetSubType;
  std::string UploadSecretCreds;
  // An absent part leaves the key out, unlike Attributes below, which is written as null.
  std::optional<types::BodySecretWithClassicKeyValue> SecretWithClassicKeyValue;
  // Two forms of the same details under different keys. Each is dropped when empty; the record
  // does not check that just one of them is filled.
  std::string EncTargetDetails, TargetDetails;
  // Always written: null when absent, {} when present but empty.
  std::optional<std::map<std::string, Any>> Attributes;
  // Absent, true and false are distinct, and the key is left out only when absent, so an explicit
  // false is still sent.
  std::optional<bool> CreateNewVersion;
  // The access and unique ids are direct members here, with keys of their own, and not the
  // embedded OnBehalfIdentity that the association request uses.
  std::string ParentTargetName, AccessId, UniqueId;
  std::optional<bool> DeleteProtection;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(NewTargetName, R"(json:"new_target_name")");
    MV_FIELD(Comment, R"(json:"comment")");
    MV_FIELD(TargetType, R"(json:"target_type,omitempty")");
    MV_FIELD(TargetSubType, R"(json:"target_sub_type,omitempty")");
    MV_FIELD(UploadSecretCreds, R"(json:"upload_secret_creds")");
    MV_FIELD(SecretWithClassicKeyValue, R"(json:"secret_with_classic_key_value,omitempty")");
    MV_FIELD(EncTargetDetails, R"(json:"enc_target_details,omitempty")");
    MV_FIELD(TargetDetails, R"(json:"target_details,omitempty")");
    MV_FIELD(Attributes, R"(json:"attributes")");
    MV_FIELD(CreateNewVersion, R"(json:"create_new_version,omitempty")");
    MV_FIELD(ParentTargetName, R"(json:"parent_target_name,omitempty")");
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
    MV_FIELD(UniqueId, R"(json:"unique_id,omitempty")");
    MV_FIELD(DeleteProtection, R"(json:"delete_protection,omitempty")");
  }
};
// Returns the numeric id; the requests shown here address targets by name.
struct CreateTargetReplyObj {
  int64_t TargetID = 0;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(TargetID, R"(json:"target_id")"); }
};
// Ties an item to a target by name. The record can stand alone or be embedded as the middle part
// of CreateItemBodyParams.
struct CreateTargetItemAssocRequestParams {
  std::string TargetName, ItemAssociatedName;
  // Text to text, unlike the attributes of SetTargetRequestParams, whose values can be of
  // differing types.
  std::map<std::string, std::string> Attributes;
  duz::OnBehalfIdentity OnBehalf;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(TargetName, R"(json:"target_name")");
    MV_FIELD(ItemAssociatedName, R"(json:"associated_name")");
    MV_FIELD(Attributes, R"(json:"attributes")");
    // Flattened: the two on-behalf keys appear directly beside "target_name". When the record is
    // itself embedded in CreateItemBodyParams they still land in the same single object.
    f.Embed("OnBehalfIdentity", OnBehalf);
  }
};
// Ties an object of a named type to a target; the type has to be given because the name alone does
// not say what kind of object it is.
struct CreateTargetObjectAssocRequestParams {
  std::string TargetName, ObjectAssociatedName, ObjectAssociatedType;
  // Nested under "body" and not optional, so the key is written even if its content is empty.
  types::SetTargetObjectAssocRequestBodyParams Body;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(TargetName, R"(json:"target_name")");
    MV_FIELD(ObjectAssociatedName, R"(json:"object_associated_name")");
    MV_FIELD(ObjectAssociatedType, R"(json:"object_associated_type")");
    MV_FIELD(Body, R"(json:"body")");
  }
};
// One id under "assoc_id". Five names below stand for this type, requests and replies alike, so
// the id returned by a creation can be passed on to the matching deletion without conversion.
struct AssocIdParams {
  std::string AssociationId;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(AssociationId, R"(json:"assoc_id")"); }
};
using DeleteTargetItemAssocRequestParams = AssocIdParams;
using DeleteTargetObjectAssocRequestParams = AssocIdParams;
using CreateTargetAssocReplyObj = AssocIdParams;
using DeleteRoleAuthMethodAssocRequestParams = AssocIdParams;
using CreateRoleAuthMethodAssocReplyObj = AssocIdParams;

// ---- gateways and rotated secrets ----
struct GatewayMQAccessReplyObj {
  // What a gateway needs to reach its message queue. The last member is a request signed
  // beforehand for receiving messages, so the record should be treated like a credential.
  std::string AccountID, MQType, QueueURL, QueueName, GwQueueType, ReceiveMessagesSignedRequest;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccountID, R"(json:"account_id")");
    MV_FIELD(MQType, R"(json:"mq_type")");
    MV_FIELD(QueueURL, R"(json:"queue_url")");
    MV_FIELD(QueueName, R"(json:"queue_name")");
    MV_FIELD(GwQueueType, R"(json:"gw_queue_type")");
    MV_FIELD(ReceiveMessagesSignedRequest, R"(json:"receive_messages_signed_request")");
  }
};
// Replaces or reports the services of one rotated secret, which is identified by name, type and id
// together.
struct UpdateRotatedSecretsServicesRequestParams {
  std::string ItemName;
  // types:: is required, since the member hides its own type's name.
  types::ItemType ItemType;
  int64_t ItemID = 0;
  std::vector<types::WindowsService> Services;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ItemType, R"(json:"item_type")");
    MV_FIELD(ItemID, R"(json:"item_id")");
    MV_FIELD(Services, R"(json:"services")");
  }
};
// Reports the outcome of a rotation. Name, type, id, status and error text are written in any
// case, so a success also carries an "error_message", empty.
struct UpdateRotatedSecretsStatusRequestParams {
  std::string ItemName;
  types::ItemType ItemType;
  int64_t ItemID = 0;
  types::RotationStatus Status;
  std::string ErrorMessage;
  // Left out when false, as is IsRotatorGraceCatchUp; the reader has to take a missing key as
  // false.
  bool WithEvent = false;
  types::ItemAccessibility ItemAccessibility;
  // The key is "is_manual_rotate", not the member's "rotation", and it is written in both states,
  // unlike the two flags around it.
  bool IsManualRotation = false;
  bool IsRotatorGraceCatchUp = false;
  // The actor's two ids, dropped when empty. Here they have snake-case keys;
  // UpdateItemRequestParams has members of the same names without keys.
  std::string AccessId, UniqueIdentifier;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ItemType, R"(json:"item_type")");
    MV_FIELD(ItemID, R"(json:"item_id")");
    MV_FIELD(Status, R"(json:"status")");
    MV_FIELD(ErrorMessage, R"(json:"error_message")");
    MV_FIELD(WithEvent, R"(json:"with_event,omitempty")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
    MV_FIELD(IsManualRotation, R"(json:"is_manual_rotate")");
    MV_FIELD(IsRotatorGraceCatchUp, R"(json:"is_rotator_grace_catch_up,omitempty")");
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier,omitempty")");
  }
};

// ---- encrypted values ----
struct GetEncryptedSecretReplyObj {
  // Several encrypted texts by name. An empty map is left out, so a reply without the key decodes
  // to an empty map.
  std::map<std::string, std::string> EncryptedValues;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(EncryptedValues, R"(json:"encrypted_values,omitempty")");
  }
};

// ---- items ----
struct CreateItemRequestParams {
  // IdempotencyKey is tagged "-", so it does not appear in the JSON body. Filling it has an effect
  // only where the sending code reads the member itself.
  std::string ItemName, IdempotencyKey;
  // Kept out of the body in the same way as IdempotencyKey.
  bool IsKmipOperation = false;
  types::ItemType ItemType;
  types::ItemSubType ItemSubType;
  types::StaticSecretFormat Format;
  // ProtectionKeyName names the key that protects the item's value; being a plain text, an empty
  // name is still written.
  std::string ItemMetadata, Tags, ProtectionKeyName;
  int64_t SplitLevel = 0, Size = 0;
  // Slots for the different kinds of item: upload credentials and encrypted content for keys,
  // secrets and dynamic secrets. They have no omitempty, so slots that do not apply are sent as
  // empty strings.
  std::string CustomerFragmentId, UploadRSAKeyCreds, UploadSecretCreds, SecretEncVal,
      UploadDynamicSecretDetailsCreds, DynamicSecretEncDetails, SignerKeyName;
  types::ClassicKeyType ClassicKeyType;
  // Two facts about a classic key that have no third state: both are written as true or false.
  bool IsProvidedByUser = false, IsUnexportable = false;
  std::string ClassicKeyEncCert;
  types::ItemAccessibility ItemAccessibility;
  // Goes out as "delete_protection", which the member name hides. Without omitempty an absent
  // value is written as null.
  std::optional<bool> ItemProtected;
  // The vector's element type has the name of the member, so it needs its namespace. The key is
  // dropped when there are no custom fields.
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(IdempotencyKey, R"(json:"-")");
    MV_FIELD(IsKmipOperation, R"(json:"-")");
    MV_FIELD(ItemType, R"(json:"item_type")");
    MV_FIELD(ItemSubType, R"(json:"item_sub_type")");
    MV_FIELD(Format, R"(json:"format")");
    MV_FIELD(ItemMetadata, R"(json:"item_metadata")");
    MV_FIELD(Tags, R"(json:"tags")");
    MV_FIELD(ProtectionKeyName, R"(json:"protection_key_name")");
    MV_FIELD(SplitLevel, R"(json:"split_level")");
    MV_FIELD(Size, R"(json:"size")");
    MV_FIELD(CustomerFragmentId, R"(json:"customer_fragment_id")");
    MV_FIELD(UploadRSAKeyCreds, R"(json:"upload_rsa_key_creds")");
    MV_FIELD(UploadSecretCreds, R"(json:"upload_secret_creds")");
    MV_FIELD(SecretEncVal, R"(json:"secret_enc_val")");
    MV_FIELD(UploadDynamicSecretDetailsCreds, R"(json:"upload_dynamic_secret_details_creds")");
    MV_FIELD(DynamicSecretEncDetails, R"(json:"dynamic_secret_enc_details")");
    MV_FIELD(SignerKeyName, R"(json:"signer_key_name")");
    MV_FIELD(ClassicKeyType, R"(json:"classic_key_type")");
    MV_FIELD(IsProvidedByUser, R"(json:"is_provided_by_user")");
    MV_FIELD(IsUnexportable, R"(json:"is_unexportable")");
    MV_FIELD(ClassicKeyEncCert, R"(json:"classic_key_enc_cert")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
    MV_FIELD(ItemProtected, R"(json:"delete_protection")");
    MV_FIELD(ItemCustomFieldsDetails, R"(json:"item_custom_fields_details,omitempty")");
  }
};
// Three parts written as one object; an absent part adds nothing.
struct CreateItemBodyParams {
  // The parts are flattened side by side at one depth. A key added to one part must not repeat a
  // key of another, because two fields of one name at one depth cancel each other out and neither
  // is written.
  std::optional<CreateItemRequestParams> Request;
  // Present when the new item is to be tied to a target in the same request; its target name,
  // associated name and attributes then join the item's fields.
  std::optional<CreateTargetItemAssocRequestParams> Assoc;
  std::optional<types::SetItemRequestBodyParams> Body;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("CreateItemRequestParams", Request);
    f.Embed("CreateTargetItemAssocRequestParams", Assoc);
    f.Embed("SetItemRequestBodyParams", Body);
  }
};
// Changes an existing item. Tags go by difference, as for folders, and many members lack
// omitempty, so unfilled texts are sent as empty strings.
struct UpdateItemRequestParams {
  // The current name has the key "item_name", and the new one "new_item_name". Swapping them would
  // address the wrong item.
  std::string CurrentItemName, NewItemName;
  int64_t ItemID = 0;
  std::string ItemMetadata, ProtectionKeyName, AddTags, RemoveTags;
  int32_t ItemVersion = 0;
  // A text here, whereas the target and forwarder requests use an optional bool for the member of
  // this name. Values cannot be carried over without conversion.
  std::string CreateNewVersion;
  int32_t LastVersion = 0;
  std::string UploadSecretCreds, SecretEncVal, ClassicKeyEncCert, UploadDynamicSecretDetailsCreds,
      DynamicSecretEncDetails, SignerKeyName;
  types::ItemAccessibility ItemAccessibility;
  std::optional<bool> ItemProtected;
  int64_t SplitLevel = 0;
  std::string UploadRSAKeyCreds, CustomerFragmentId;
  // Optional because a time has no natural empty value; the key is left out when no certificate
  // end date is given.
  std::optional<Time> KeyCertNotAfter;
  // The serial number is dropped when empty. The two ids after it have empty tags, so alone they
  // would use their member names as keys; within UpdateItemBodyParams the clash described there
  // applies to UniqueIdentifier.
  std::string CertificateSerialNumber, AccessId, UniqueIdentifier;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  // The fingerprint is left out when empty, so an update without it carries no expectation about
  // the certificate. InternalUse is tagged "-" and stays out of the body.
  std::string ExpectedCertificateFingerprint, InternalUse;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CurrentItemName, R"(json:"item_name")");
    MV_FIELD(NewItemName, R"(json:"new_item_name")");
    MV_FIELD(ItemID, R"(json:"item_id")");
    MV_FIELD(ItemMetadata, R"(json:"item_metadata")");
    MV_FIELD(ProtectionKeyName, R"(json:"protection_key_name")");
    MV_FIELD(AddTags, R"(json:"add_tags")");
    MV_FIELD(RemoveTags, R"(json:"remove_tags")");
    MV_FIELD(ItemVersion, R"(json:"item_version")");
    MV_FIELD(CreateNewVersion, R"(json:"create_new_version")");
    MV_FIELD(LastVersion, R"(json:"last_version")");
    MV_FIELD(UploadSecretCreds, R"(json:"upload_secret_creds")");
    MV_FIELD(SecretEncVal, R"(json:"secret_enc_val")");
    MV_FIELD(ClassicKeyEncCert, R"(json:"classic_key_enc_cert")");
    MV_FIELD(UploadDynamicSecretDetailsCreds, R"(json:"upload_dynamic_secret_details_creds")");
    MV_FIELD(DynamicSecretEncDetails, R"(json:"dynamic_secret_enc_details")");
    MV_FIELD(SignerKeyName, R"(json:"signer_key_name")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
    MV_FIELD(ItemProtected, R"(json:"delete_protection")");
    MV_FIELD(SplitLevel, R"(json:"split_level")");
    MV_FIELD(UploadRSAKeyCreds, R"(json:"upload_rsa_key_creds")");
    MV_FIELD(CustomerFragmentId, R"(json:"customer_fragment_id")");
    MV_FIELD(KeyCertNotAfter, R"(json:"key_cert_not_after,omitempty")");
    MV_FIELD(CertificateSerialNumber, R"(json:"certificate_serial_number,omitempty")");
    MV_FIELD(AccessId, "");
    MV_FIELD(UniqueIdentifier, "");
    MV_FIELD(ItemCustomFieldsDetails, R"(json:"item_custom_fields_details,omitempty")");
    MV_FIELD(ExpectedCertificateFingerprint, R"(json:"expected_certificate_fingerprint,omitempty")");
    MV_FIELD(InternalUse, R"(json:"-")");
  }
};
// The details part carries a member "UniqueIdentifier" without a key as well,
// so neither is written (two fields of one name at one depth).
struct UpdateItemBodyParams {
  // Embedded, like Body. Item fields and details form one object, and an absent part leaves no
  // trace in it.
  std::optional<UpdateItemRequestParams> Request;
  std::optional<types::SetItemRequestBodyParams> Body;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("UpdateItemRequestParams", Request);
    f.Embed("SetItemRequestBodyParams", Body);
  }
};
// Use of an item in a remote session. Every member has omitempty, so "not in use" with no session
// data is written as an empty object and a missing "is_in_use" has to be read as false.
struct UpdateItemTvxStatusBodyParams {
  bool IsInUse = false;
  std::string BastionClusterName, BastionInstanceId, BastionSessionId, Host;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(IsInUse, R"(json:"is_in_use,omitempty")");
    MV_FIELD(BastionClusterName, R"(json:"bastion_cluster_name,omitempty")");
    MV_FIELD(BastionInstanceId, R"(json:"bastion_instance_id,omitempty")");
    MV_FIELD(BastionSessionId, R"(json:"bastion_session_id,omitempty")");
    MV_FIELD(Host, R"(json:"host,omitempty")");
  }
};
// Sets the state of one version of an item. The version is written even when it is 0, the value of
// an unfilled record.
struct SetItemStateRequestParams {
  std::string ItemName;
  int32_t ItemVersion = 0;
  // The qualified type name is needed because of the member of the same name.
  types::ItemState ItemState;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ItemVersion, R"(json:"item_version")");
    MV_FIELD(ItemState, R"(json:"item_state")");
  }
};
// Deletion, delayed or at once. The delay and the immediate flag are independent members and both
// are sent, so the record itself allows combinations such as a delay of 7 days together with an
// immediate deletion.
struct DeleteItemRequestParams {
  std::string ItemName;
  int64_t DeleteInDays = 0;
  bool DeleteImmediately = false;
  int32_t ItemVersion = 0;
  types::ItemAccessibility ItemAccessibility;
  // Tells the service that the provider's side is already gone; it is written in both states.
  bool DeletedInProvider = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(DeleteInDays, R"(json:"delete_in_days")");
    MV_FIELD(DeleteImmediately, R"(json:"delete_immediately")");
    MV_FIELD(ItemVersion, R"(json:"item_version")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
    MV_FIELD(DeletedInProvider, R"(json:"deleted_in_provider")");
  }
};

// ---- certificates ----
struct ProvisionCertificateMessage {
  // A queue message. Its empty tags make the keys "CertificateItemName" and "AssociationID" as
  // spelled, unlike the SSH message below, so sender and receiver depend on these member names.
  std::string CertificateItemName, AssociationID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CertificateItemName, "");
    MV_FIELD(AssociationID, "");
  }
};
// Names the SSH key item and the target it is to be placed on. The access id is left out when
// empty.
struct ProvisionSSHKeyMessage {
  std::string ItemName, TargetName, AccessId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(TargetName, R"(json:"target_name")");
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
  }
};
// Asks for the renewal of a certificate, found by id or by name; the one left empty is not
// written.
struct RenewCertificateMessage {
  int64_t ItemId = 0;
  std::string ItemName;
  // When false, the key is absent from the message, so a receiver has to take "no key" as no new
  // key pair.
  bool GenerateKey = false;
  std::string CertIssuerName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemId, R"(json:"item_id,omitempty")");
    // The key is plain "name" here, while most requests in this header use "item_name" for a
    // member called ItemName.
    MV_FIELD(ItemName, R"(json:"name,omitempty")");
    MV_FIELD(GenerateKey, R"(json:"generate_key,omitempty")");
    MV_FIELD(CertIssuerName, R"(json:"cert_issuer_name,omitempty")");
  }
};
// One line of a revocation list. The serial number is base64 text because certificate serial
// numbers can be longer than a 64-bit integer holds.
struct RevokedCertificateEntry {
  std::string SerialNumberBase64;
  Time RevocationTime;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SerialNumberBase64, R"(json:"serial_number_base_64")");
    MV_FIELD(RevocationTime, R"(json:"revocation_time")");
  }
};
// The material for building a certificate revocation list: the issuer, the key that signs, the
// revoked entries and the list's number. The finished list goes back in SaveRevocationListRequest.
struct BuildRevocationListResponse {
  int64_t CertIssuerItemId = 0, SignerKeyItemId = 0;
  // Has no key in its tag, nor has CrlNumber, so these two decode from "SignerKeyType" and
  // "CrlNumber" while their neighbours use snake case.
  types::ItemType SignerKeyType;
  std::vector<RevokedCertificateEntry> RevokedCertificates;
  // X.509 expects this number to grow from one list of an issuer to the next, so it has to be
  // taken over into the built list unchanged.
  int64_t CrlNumber = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CertIssuerItemId, R"(json:"cert_issuer_item_id")");
    MV_FIELD(SignerKeyItemId, R"(json:"signer_key_item_id")");
    MV_FIELD(SignerKeyType, "");
    MV_FIELD(RevokedCertificates, R"(json:"revoked_certificates")");
    MV_FIELD(CrlNumber, "");
  }
};
// Stores a finished list as PEM text.
struct SaveRevocationListRequest {
  std::string CertIssuerId, CrlPem;
  void Reflect(reflect::DeferredFields auto& f) {
    // The issuer is sent as "item_name" although the member is called an id.
    MV_FIELD(CertIssuerId, R"(json:"item_name")");
    MV_FIELD(CrlPem, R"(json:"crl_pem")");
  }
};
// Stores an OCSP response under an issuer and a request key. The response is DER, carried as
// base64 because JSON has no binary type.
struct SaveOcspResponseRequest {
  std::string IssuerId, ReqKey, ResponseDerB64;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(IssuerId, R"(json:"issuer_id")");
    MV_FIELD(ReqKey, R"(json:"req_key")");
    MV_FIELD(ResponseDerB64, R"(json:"response_der_base64")");
  }
};
// The stored response under the same key as in the save request, so the text can be passed through
// without change.
struct GetOcspResponseReply {
  std::string ResponseDerB64;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(ResponseDerB64, R"(json:"response_der_base64")"); }
};
// Stores an issuer's certificate, DER in base64. The issuer goes under "issuer_id" here, unlike in
// SaveRevocationListRequest.
struct SaveIssuerCertificateRequest {
  std::string IssuerId, CertDerB64;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(IssuerId, R"(json:"issuer_id")");
    MV_FIELD(CertDerB64, R"(json:"cert_der_base64")");
  }
};
// The stored certificate with two times beside it, which are plain members and not optional: a
// reply without them leaves them at their default.
struct GetIssuerCertificateReply {
  std::string CertDerB64;
  Time ThisUpdate, NextUpdate;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CertDerB64, R"(json:"cert_der_base64")");
    MV_FIELD(ThisUpdate, R"(json:"this_update")");
    MV_FIELD(NextUpdate, R"(json:"next_update")");
  }
};
// Ids alone; the details of each certificate have to be fetched by other requests.
struct CertificatesToRenewReplyObj {
  std::vector<int64_t> ItemIds;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(ItemIds, R"(json:"item_ids")"); }
};
// Has the JSON shape of an Envelope around CertificatesToRenewReplyObj, but is a type of its own
// with its own entry in the list below. Body is empty when the reply holds null or no body; test
// it before reading the ids.
struct GetCertificatesToRenewResponse {
  std::optional<CertificatesToRenewReplyObj> Body;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Body, R"(json:"body")"); }
};

// ---- keys, locks, role associations ----
struct RotateKeyRequestParams {
  // Rotation settings of a key. The two optionals carry no omitempty, so a setting that was not
  // given is written as null and not left out.
  std::string ItemName;
  std::optional<bool> AutoRotate;
  // Optional, so an interval of 0 can be told apart from an interval that was not given.
  std::optional<int64_t> RotationInterval;
  std::vector<types::NextAutoRotationEvent> NextRotationEvents;
  // Marks whether the event list is meant to be applied. An empty list is dropped from the JSON,
  // so the list alone cannot say "remove the events". False is dropped too, so a missing key reads
  // as false.
  bool SetRotationEvents = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(AutoRotate, R"(json:"auto_rotate")");
    MV_FIELD(RotationInterval, R"(json:"rotation_interval")");
    MV_FIELD(NextRotationEvents, R"(json:"next_rotation_events,omitempty")");
    MV_FIELD(SetRotationEvents, R"(json:"set_rotation_events,omitempty")");
  }
};
// Goes back to an earlier version of a secret. The version is written even at its default of 0, so
// fill it before sending.
struct RollbackSecretRequestParams {
  std::string ItemName;
  int32_t OldSecretVersion = 0;
  types::ItemAccessibility ItemAccessibility;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(OldSecretVersion, R"(json:"old_secret_version")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
  }
};
// Locks an item for some time against the listed actions. The record checks nothing itself;
// ValidateLockTTLBounds and ValidateLockActions hold the rules for its last two members.
struct LockItemRequestParams {
  std::string ItemName;
  // In minutes. The default of 0 lies outside the allowed 1 to 2880, so a caller has to put a
  // value here.
  int64_t LockTTL = 0;
  // A comma list in one string, such as "read,update", and not a JSON array.
  std::string Actions;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(LockTTL, R"(json:"lock_ttl")");
    MV_FIELD(Actions, R"(json:"actions")");
  }
};
// Unlocking needs the name alone, since a lock is not given an id here.
struct UnlockItemRequestParams {
  std::string ItemName;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(ItemName, R"(json:"item_name")"); }
};
// The same as LockItemRequestParams with a target in place of the item; the same limits for time
// and actions apply.
struct LockTargetRequestParams {
  std::string TargetName;
  int64_t LockTTL = 0;
  std::string Actions;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(TargetName, R"(json:"target_name")");
    MV_FIELD(LockTTL, R"(json:"lock_ttl")");
    MV_FIELD(Actions, R"(json:"actions")");
  }
};
// Counterpart of LockTargetRequestParams, by name alone.
struct UnlockTargetRequestParams {
  std::string TargetName;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(TargetName, R"(json:"target_name")"); }
};
// Ties an existing role to an existing auth method. The reply is a
// CreateRoleAuthMethodAssocReplyObj, whose id the update and delete requests take.
struct CreateRoleAuthMethodAssocRequestParams {
  // AssociatedName is the auth method's name under "associated_name", while RoleAuthMethodAssoc
  // sends it as "auth_method_name". The sub claims have to be base64 text already.
  std::string RoleName, AssociatedName, AuthMethodSubClaims;
  bool IsSubClaimsCaseSensitive = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(RoleName, R"(json:"role_name")");
    MV_FIELD(AssociatedName, R"(json:"associated_name")");
    MV_FIELD(AuthMethodSubClaims, R"(json:"sub_claims_base64")");
    MV_FIELD(IsSubClaimsCaseSensitive, R"(json:"sub_claims_case_sensitive")");
  }
};
// Changes an association found by its id, so the role and method need not be named. Both remaining
// members are sent in any case, so an update of the case rule has to repeat the sub claims.
struct UpdateRoleAuthMethodAssocRequestParams {
  std::string AssociationId, AuthMethodSubClaims;
  bool IsSubClaimsCaseSensitive = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AssociationId, R"(json:"assoc_id")");
    MV_FIELD(AuthMethodSubClaims, R"(json:"sub_claims_base64")");
    MV_FIELD(IsSubClaimsCaseSensitive, R"(json:"sub_claims_case_sensitive")");
  }
};

// ---- access credentials ----
struct GetItemDerivationCredsReqParams {
  // Asks for credentials to derive a key from its fragments. The item can be given by name,
  // display id or number; unfilled ones are still written, as "" or 0.
  std::string ItemName, DisplayId;
  int64_t ItemId = 0;
  int32_t ItemVersion = 0;
  // Limits the credentials to one piece of derivation data. The reply returns it under the shorter
  // key "restricted_dd".
  std::string RestrictedDerivationData;
  // Left out when 0, so the service then decides the lifetime.
  int64_t ExpiryRequested = 0;
  // This flag and TdeInstanceID are tagged "-": they do not reach the body, and match members of
  // AccessCredsHeaderOptions. Code that sends the request has to pass them on separately.
  bool IsEncryptionOperation = false;
  std::string TdeInstanceID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(DisplayId, R"(json:"display_id")");
    MV_FIELD(ItemId, R"(json:"item_id")");
    MV_FIELD(ItemVersion, R"(json:"item_version")");
    MV_FIELD(RestrictedDerivationData, R"(json:"restricted_derivation_data")");
    MV_FIELD(ExpiryRequested, R"(json:"creds_expiry,omitempty")");
    MV_FIELD(IsEncryptionOperation, R"(json:"-")");
    MV_FIELD(TdeInstanceID, R"(json:"-")");
  }
};
// The RSA counterpart of GetItemDerivationCredsReqParams, limited to one ciphertext instead of one
// piece of derivation data.
struct GetRSAKeyDecryptCredsReqParams {
  std::string ItemName, DisplayId;
  int64_t ItemId = 0;
  int32_t ItemVersion = 0;
  std::string RestrictedCipher;
  int64_t ExpiryRequested = 0;
  // This member and the three after it are kept out of the body by "-". They describe the purpose
  // of the request, and AccessCredsHeaderOptions has members with the same names.
  bool ForCodeSigning = false;
  std::string TdeInstanceID;
  bool IsSignOperation = false, IsEncryptionOperation = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(DisplayId, R"(json:"display_id")");
    MV_FIELD(ItemId, R"(json:"item_id")");
    MV_FIELD(ItemVersion, R"(json:"item_version")");
    MV_FIELD(RestrictedCipher, R"(json:"restricted_cipher")");
    MV_FIELD(ExpiryRequested, R"(json:"creds_expiry,omitempty")");
    MV_FIELD(ForCodeSigning, R"(json:"-")");
    MV_FIELD(TdeInstanceID, R"(json:"-")");
    MV_FIELD(IsSignOperation, R"(json:"-")");
    MV_FIELD(IsEncryptionOperation, R"(json:"-")");
  }
};
// Asks for credentials to upload the fragments of an RSA key. The public parts go along in the
// request; there is no member for the private key.
struct GetUploadRSAKeyCredsReqParams {
  std::string ItemName;
  types::ItemType ItemType;
  std::string PublicValue, Certificates, ItemMetadata;
  // Into how many fragments the key is split. The default of 0 is written as it is, so the caller
  // has to set the number.
  int64_t SplitLevel = 0;
  std::string CustomerFragmentId;
  int64_t ExpiryRequested = 0;
  // Written in both states, so a missing permission to overwrite is stated as false and not left
  // for the reader to assume.
  bool Overwrite = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ItemType, R"(json:"item_type")");
    MV_FIELD(PublicValue, R"(json:"public_value")");
    MV_FIELD(Certificates, R"(json:"certificates")");
    MV_FIELD(ItemMetadata, R"(json:"item_metadata")");
    MV_FIELD(SplitLevel, R"(json:"split_level")");
    MV_FIELD(CustomerFragmentId, R"(json:"customer_fragment_id")");
    MV_FIELD(ExpiryRequested, R"(json:"creds_expiry,omitempty")");
    MV_FIELD(Overwrite, R"(json:"overwrite")");
  }
};
// Asks for credentials to store a secret's value, encrypted with the named protection key. Both
// names are sent even when empty.
struct GetUploadSecretCredsReqParams {
  std::string SecretName, ProtectionKeyName;
  int64_t ExpiryRequested = 0;
  types::ItemAccessibility ItemAccessibility;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SecretName, R"(json:"secret_name")");
    MV_FIELD(ProtectionKeyName, R"(json:"protection_key_name")");
    MV_FIELD(ExpiryRequested, R"(json:"creds_expiry,omitempty")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
  }
};
// Asks for access to a secret's value. Members fall into two groups: those with a key go into the
// body, and those tagged "-" describe the operation and stay outside. Item name, id and version
// are left out when unfilled, so a request carries just what identifies the secret.
struct GetSecretAccessCredsReqParams {
  std::string ItemName;
  int32_t ItemVersion = 0;
  int64_t ExpiryRequested = 0;
  // The one keyed member here without omitempty besides InternalUse, so it is written in any case.
  types::ItemAccessibility ItemAccessibility;
  std::string RequestedHttpMethod;
  // Has an empty tag, so it is part of the body under "InternalUse". In UpdateItemRequestParams a
  // member of this name is tagged "-" and is not sent.
  std::string InternalUse;
  int64_t Id = 0;
  bool PublicKeyOnly = false;
  // Off by default and then absent from the body, as is PublicKeyOnly.
  bool UnwrapToken = false;
  types::RotatorType RotationType;
  bool ForCodeSigning = false;
  // GwJWT is a token. Its "-" tag keeps it out of the written body, so it also stays out of a dump
  // of this record as JSON.
  std::string TdeInstanceID, GwJWT;
  // One flag for each kind of operation, with no rule here against setting several at once.
  bool IsSignOperation = false, IsEncryptionOperation = false, IsTokenizationOperation = false,
       IsKmipOperation = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name,omitempty")");
    MV_FIELD(ItemVersion, R"(json:"item_version,omitempty")");
    MV_FIELD(ExpiryRequested, R"(json:"creds_expiry,omitempty")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
    MV_FIELD(RequestedHttpMethod, R"(json:"requested_http_method,omitempty")");
    MV_FIELD(InternalUse, "");
    MV_FIELD(Id, R"(json:"id,omitempty")");
    MV_FIELD(PublicKeyOnly, R"(json:"public_key_only,omitempty")");
    MV_FIELD(UnwrapToken, R"(json:"unwrap_token,omitempty")");
    MV_FIELD(RotationType, R"(json:"rotation_type,omitempty")");
    MV_FIELD(ForCodeSigning, R"(json:"-")");
    MV_FIELD(TdeInstanceID, R"(json:"-")");
    MV_FIELD(GwJWT, R"(json:"-")");
    MV_FIELD(IsSignOperation, R"(json:"-")");
    MV_FIELD(IsEncryptionOperation, R"(json:"-")");
    MV_FIELD(IsTokenizationOperation, R"(json:"-")");
    MV_FIELD(IsKmipOperation, R"(json:"-")");
  }
};
// Asks for derivation credentials of an account's default key, so there is no item to name. With
// both members at their defaults the body is an empty object.
struct GetDefKeyDerivationCredsReqParams {
  int64_t ExpiryRequested = 0;
  // False is left out, so the key appears only when the original account's key is wanted.
  bool OriginalAccountDefaultKey = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ExpiryRequested, R"(json:"creds_expiry,omitempty")");
    MV_FIELD(OriginalAccountDefaultKey, R"(json:"original_account_default_key,omitempty")");
  }
};
// Asks for access to a target's details, for the caller or, through the embedded identity, for
// someone it represents.
struct GetTargetSecretAccessCredsReqParams {
  // Sent as "item_name", not "target_name"; the other members use keys that match their names.
  std::string TargetName;
  int64_t ExpiryRequested = 0;
  // Version 0 is left out, which makes it the same as naming no version.
  int32_t TargetVersion = 0;
  bool GetAllVersions = false;
  bool BasicData = false;
  duz::OnBehalfIdentity OnBehalf;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(TargetName, R"(json:"item_name,omitempty")");
    MV_FIELD(ExpiryRequested, R"(json:"creds_expiry,omitempty")");
    MV_FIELD(TargetVersion, R"(json:"target_version,omitempty")");
    MV_FIELD(GetAllVersions, R"(json:"get_all_versions,omitempty")");
    MV_FIELD(BasicData, R"(json:"basic_data,omitempty")");
    // Adds the on-behalf keys at the top level; with both ids empty nothing is added.
    f.Embed("OnBehalfIdentity", OnBehalf);
  }
};
// The forwarder counterpart of the target request, with a key of its own for the name and a
// cluster id in place of the represented identity. Its members are all dropped when empty.
struct GetNotiForwarderSecretAccessCredsReqParams {
  std::string NotiForwarderName;
  int64_t ExpiryRequested = 0;
  int32_t NotiForwarderVersion = 0;
  bool GetAllVersions = false;
  std::string ClusterId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(NotiForwarderName, R"(json:"noti_forwarder_name,omitempty")");
    MV_FIELD(ExpiryRequested, R"(json:"creds_expiry,omitempty")");
    MV_FIELD(NotiForwarderVersion, R"(json:"noti_forwarder_version,omitempty")");
    MV_FIELD(GetAllVersions, R"(json:"get_all_versions,omitempty")");
    MV_FIELD(ClusterId, R"(json:"cluster_id,omitempty")");
  }
};
// Asks for an SSH certificate for a client's public key.
struct GetSSHCertIssuerAccessCredsReqParams {
  std::string ItemName, ClientPubKey;
  // A list although the name is singular, so one certificate can be asked for several user names.
  // The key is "username".
  std::vector<std::string> Username;
  // Two different lifetimes: TTL is for the certificate, ExpiryRequested for the credentials used
  // to sign it. A TTL of 0 is written, while an expiry of 0 is left out.
  int64_t TTL = 0, ExpiryRequested = 0;
  duz::OnBehalfIdentity OnBehalf;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ClientPubKey, R"(json:"client_pub_key")");
    MV_FIELD(Username, R"(json:"username")");
    MV_FIELD(TTL, R"(json:"ttl")");
    MV_FIELD(ExpiryRequested, R"(json:"creds_expiry,omitempty")");
    f.Embed("OnBehalfIdentity", OnBehalf);
  }
};
// Asks for an X.509 certificate. The first group of members, up to the TTL, is written in any
// case; the refinements after it are left out when empty.
struct GetPKICertIssuerAccessCredsReqParams {
  // Either a public or a private client key can be put here, and a filled ClientPrvKey makes the
  // request a secret. The alternative names are single strings, not lists.
  std::string ItemName, ClientPubKey, ClientPrvKey, CommonName, SubjectAlternativeNames, URISANs, IPSANs;
  int64_t TTL = 0;
  // Optional because 0 has a meaning of its own in X.509: a CA that may issue no further CA below
  // it. omitempty drops the absent value but keeps a present 0.
  std::optional<int64_t> MaxPathLen;
  std::string ExtKeyUsage;
  int64_t ExpiryRequested = 0;
  // Extra extensions given one by one, next to a flag that takes them from the CSR; both can be
  // filled, and nothing here ranks them.
  std::map<std::string, std::string> ExtraExtensions;
  bool ExtraExtensionsFromCsr = false;
  types::CertificateFormat CertificateFormat;
  // Both flags are left out when false. ScepSubordinate and the two names after it belong to the
  // SCEP case and stay out of other requests as long as they are empty.
  bool SubordinateCA = false, ScepSubordinate = false;
  std::string ScepSignerKeyName, ScepIssuerName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ClientPubKey, R"(json:"client_pub_key")");
    MV_FIELD(ClientPrvKey, R"(json:"client_prv_key")");
    MV_FIELD(CommonName, R"(json:"common_name")");
    MV_FIELD(SubjectAlternativeNames, R"(json:"subject_alt_names")");
    MV_FIELD(URISANs, R"(json:"uri_sans")");
    MV_FIELD(IPSANs, R"(json:"ip_sans")");
    MV_FIELD(TTL, R"(json:"ttl")");
    MV_FIELD(MaxPathLen, R"(json:"max_path_len,omitempty")");
    MV_FIELD(ExtKeyUsage, R"(json:"ext_key_usage,omitempty")");
    MV_FIELD(ExpiryRequested, R"(json:"creds_expiry,omitempty")");
    MV_FIELD(ExtraExtensions, R"(json:"extra_extensions,omitempty")");
    MV_FIELD(ExtraExtensionsFromCsr, R"(json:"extra_extensions_from_csr,omitempty")");
    MV_FIELD(CertificateFormat, R"(json:"certificate_format,omitempty")");
    MV_FIELD(SubordinateCA, R"(json:"subordinate_ca,omitempty")");
    MV_FIELD(ScepSubordinate, R"(json:"scep_subordinate,omitempty")");
    MV_FIELD(ScepSignerKeyName, R"(json:"scep_signer_key_name,omitempty")");
    MV_FIELD(ScepIssuerName, R"(json:"scep_issuer_name,omitempty")");
  }
};
// The SCEP secrets travel in a record separate from GetPKICertIssuerAccessCredsReqParams. The
// challenge acts as a password, so keep this record out of logs.
struct PKICertIssuerScepAccessCredsBody {
  std::string ScepChallenge, ScepTransactionID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ScepChallenge, R"(json:"scep_challenge")");
    MV_FIELD(ScepTransactionID, R"(json:"scep_transaction_id")");
  }
};
// Credentials for deriving a key from its fragments, limited to the returned derivation data.
// Embedded in DerivationCredsReplyObj, nested under a key in the secret, target, forwarder and
// dynamic secret replies.
struct FragmentsDerivationsCreds {
  std::string Credentials;
  int64_t Expiry = 0;
  // Without a key in its tag the JSON name is the member's own, so it must stay spelled this way.
  std::map<std::string, std::string> KFMsHostsDNSMap;
  // The key is "restricted_dd", shorter than in GetItemDerivationCredsReqParams; a request and a
  // reply cannot be read with the same tag.
  std::string RestrictedDerivationData;
  int32_t ItemVersion = 0;
  std::string ItemType;
  int64_t ItemSize = 0;
  // Filled when a customer holds a fragment of the key, and then names which one; empty otherwise.
  std::string CustomerFragmentId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Credentials, R"(json:"credential")");
    MV_FIELD(Expiry, R"(json:"expiry")");
    MV_FIELD(KFMsHostsDNSMap, "");
    MV_FIELD(RestrictedDerivationData, R"(json:"restricted_dd")");
    MV_FIELD(ItemVersion, R"(json:"item_version")");
    MV_FIELD(ItemType, R"(json:"item_type")");
    MV_FIELD(ItemSize, R"(json:"item_size")");
    MV_FIELD(CustomerFragmentId, R"(json:"customer_fragment_id")");
  }
};
// The reply to a derivation request: the item, the type of its key, and the credentials.
struct DerivationCredsReplyObj {
  std::string ItemName;
  int64_t ItemId = 0;
  types::ItemType ProtectionKeyType;
  FragmentsDerivationsCreds Creds;
  // Present for a key that is a classic key. Type and member share a name, so the type is
  // qualified.
  std::optional<types::ProtectionClassicKeyDetails> ProtectionClassicKeyDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ItemId, R"(json:"item_id")");
    MV_FIELD(ProtectionKeyType, R"(json:"protection_key_type,omitempty")");
    // Embedded, so the item's version and type come from Creds but stand at the top level, beside
    // the name and id. An outer member given one of those keys would hide the credentials' value.
    f.Embed("FragmentsDerivationsCreds", Creds);
    MV_FIELD(ProtectionClassicKeyDetails, R"(json:"protection_classic_key_details,omitempty")");
  }
};
// The RSA counterpart of DerivationCredsReplyObj, with neither key type nor classic key details.
struct RSADecryptCredsReplyObj {
  std::string ItemName;
  int64_t ItemId = 0;
  RSAFragmentsDecryptCreds Creds;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ItemId, R"(json:"item_id")");
    // Flattened as above: "credential", "expiry" and "restricted_cipher" are read from the same
    // object as "item_name".
    f.Embed("RSAFragmentsDecryptCreds", Creds);
  }
};
// Has the three members that open the other credential records, but no item data, since the key is
// still to be uploaded.
struct UploadRSAKeyCredsReplyObj {
  std::string Credentials;
  int64_t Expiry = 0;
  std::map<std::string, std::string> KFMsHostsDNSMap;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Credentials, R"(json:"credential")");
    MV_FIELD(Expiry, R"(json:"expiry")");
    MV_FIELD(KFMsHostsDNSMap, "");
  }
};
struct SecretAccessCredsReplyObj {
  // Absent or null where the reply holds no encrypted value; the encryption
  // of an empty value is an empty text.
  std::optional<std::string> SecretEncVal;
  // The key is "classicKey_enc_cert", mixed in case, where the item requests use
  // "classic_key_enc_cert". Evening out the spelling would stop the field from being read.
  std::string ClassicKeyEncCert, SecretName;
  // Identify which secret and version were really delivered, which matters when the request named
  // no version.
  int64_t SecretId = 0;
  int32_t SecretVersion = 0;
  std::string SecretType, SecretSubType, Username;
  // What is needed to derive the protection key and with it decrypt SecretEncVal. It is nested, so
  // its item_version and item_type describe the key and do not mix with the secret's own version
  // and type.
  FragmentsDerivationsCreds ProtectionKeyDerivationCreds;
  // Filled where the protection key is a classic key; check ProtectionKeyType and this member
  // before choosing how to decrypt.
  std::optional<types::ProtectionClassicKeyDetails> ProtectionClassicKeyDetails;
  types::ItemType ProtectionKeyType;
  // Missing or false means that reading does not lock the secret.
  bool LockOnRead = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SecretEncVal, R"(json:"secret_enc_val")");
    MV_FIELD(ClassicKeyEncCert, R"(json:"classicKey_enc_cert")");
    MV_FIELD(SecretName, R"(json:"secret_name")");
    MV_FIELD(SecretId, R"(json:"secret_id")");
    MV_FIELD(SecretVersion, R"(json:"secret_version")");
    MV_FIELD(SecretType, R"(json:"secret_type")");
    MV_FIELD(SecretSubType, R"(json:"secret_sub_type,omitempty")");
    MV_FIELD(Username, R"(json:"username,omitempty")");
    MV_FIELD(ProtectionKeyDerivationCreds, R"(json:"protection_key_derivation_creds")");
    MV_FIELD(ProtectionClassicKeyDetails, R"(json:"protection_classic_key_details,omitempty")");
    MV_FIELD(ProtectionKeyType, R"(json:"protection_key_type,omitempty")");
    MV_FIELD(LockOnRead, R"(json:"lock_on_read,omitempty")");
  }
};
// Reply with a target's details, encrypted or plain, and the material to decrypt the encrypted
// form. Each key may be missing, so look at which text is filled before using the derivation
// credentials.
struct TargetSecretAccessCredsReplyObj {
  std::string EncTargetDetails, TargetDetails;
  // Null when the reply leaves the target's description out.
  std::optional<types::Target> Target;
  FragmentsDerivationsCreds ProtectionKeyDerivationCreds;
  types::ItemType ProtectionKeyType;
  std::optional<types::ProtectionClassicKeyDetails> ProtectionClassicKeyDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(EncTargetDetails, R"(json:"enc_target_details,omitempty")");
    MV_FIELD(TargetDetails, R"(json:"target_details,omitempty")");
    MV_FIELD(Target, R"(json:"target,omitempty")");
    MV_FIELD(ProtectionKeyDerivationCreds, R"(json:"protection_key_derivation_creds,omitempty")");
    MV_FIELD(ProtectionKeyType, R"(json:"protection_key_type,omitempty")");
    MV_FIELD(ProtectionClassicKeyDetails, R"(json:"protection_classic_key_details,omitempty")");
  }
};
// Built like the target reply for a notification forwarder, but with the encrypted details alone
// and no plain form.
struct NotiForwarderSecretAccessCredsReplyObj {
  std::string EncNotiForwarderDetails;
  // The member is Forwarder, the key "noti_forwarder".
  std::optional<NotiForwarder> Forwarder;
  FragmentsDerivationsCreds ProtectionKeyDerivationCreds;
  types::ItemType ProtectionKeyType;
  std::optional<types::ProtectionClassicKeyDetails> ProtectionClassicKeyDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(EncNotiForwarderDetails, R"(json:"enc_noti_forwarder_details,omitempty")");
    MV_FIELD(Forwarder, R"(json:"noti_forwarder,omitempty")");
    MV_FIELD(ProtectionKeyDerivationCreds, R"(json:"protection_key_derivation_creds,omitempty")");
    MV_FIELD(ProtectionKeyType, R"(json:"protection_key_type,omitempty")");
    MV_FIELD(ProtectionClassicKeyDetails, R"(json:"protection_classic_key_details,omitempty")");
  }
};
// The fields of an OpenSSH certificate still to be signed. They enter the signed bytes, so a
// change between receiving them and signing gives another certificate.
struct SSHCertIssuerParams {
  uint32_t CertType = 0;
  std::vector<uint8_t> Nonce;
  // The signer's public key under "signer_pub_key_base64", and the certificate under
  // "signer_cert"; both keys say "signer" where the members say "signature".
  std::string SignaturePubKey, SignatureCert;
  // Unsigned 64-bit values as in the certificate format, where the validity limits count seconds
  // since 1970. Do not narrow them: a certificate without an end uses the highest value.
  uint64_t Serial = 0, ValidAfter = 0, ValidBefore = 0;
  std::string KeyId;
  std::vector<std::string> ValidPrincipals;
  // std::map keeps the names sorted and unique, and the OpenSSH format asks for both, so the
  // entries can be written in iteration order.
  std::map<std::string, std::string> CriticalOptions, Extensions;
  std::vector<uint8_t> Reserved;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CertType, R"(json:"cert_type")");
    MV_FIELD(Nonce, R"(json:"nonce")");
    MV_FIELD(SignaturePubKey, R"(json:"signer_pub_key_base64")");
    MV_FIELD(SignatureCert, R"(json:"signer_cert")");
    MV_FIELD(Serial, R"(json:"serial")");
    MV_FIELD(ValidAfter, R"(json:"valid_after")");
    MV_FIELD(ValidBefore, R"(json:"valid_before")");
    MV_FIELD(KeyId, R"(json:"key_id")");
    MV_FIELD(ValidPrincipals, R"(json:"valid_principals")");
    MV_FIELD(CriticalOptions, R"(json:"critical_options")");
    MV_FIELD(Extensions, R"(json:"extensions")");
    MV_FIELD(Reserved, R"(json:"reserved")");
  }
};
// One attribute of a certificate name, such as the common name.
struct PKICertAttributeTypeAndValue {
  std::vector<int> Type;
  // Of open type, because the identifier decides what kind of value follows.
  Any Value;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Type, R"(json:"type")");
    MV_FIELD(Value, R"(json:"value")");
  }
};
struct PKICertExtension {
  std::vector<int> Id;
  // Verifiers that do not know a critical extension have to reject the certificate, so this flag
  // must reach the certificate unchanged.
  bool Critical = false;
  std::vector<uint8_t> Value;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Id, R"(json:"id")");
    MV_FIELD(Critical, R"(json:"critical")");
    MV_FIELD(Value, R"(json:"value")");
  }
};
// A certificate's subject name. Parts that may occur more than once are lists; the serial number
// and common name are single texts.
struct PKICertName {
  std::vector<std::string> Country, Organization, OrganizationalUnit, Locality, Province, StreetAddress,
      PostalCode;
  // This serial number is an attribute of the name. It is not the certificate's own number, which
  // is PKICertIssuerParams::SerialNumber.
  std::string SerialNumber, CommonName;
  // Two lists with the same element type, so take care not to swap them; the JSON keys are "names"
  // and "extra_names".
  std::vector<PKICertAttributeTypeAndValue> Names, ExtraNames;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Country, R"(json:"country")");
    MV_FIELD(Organization, R"(json:"organization")");
    MV_FIELD(OrganizationalUnit, R"(json:"organizational_unit")");
    MV_FIELD(Locality, R"(json:"locality")");
    MV_FIELD(Province, R"(json:"province")");
    MV_FIELD(StreetAddress, R"(json:"street_address")");
    MV_FIELD(PostalCode, R"(json:"postal_code")");
    MV_FIELD(SerialNumber, R"(json:"serial_number")");
    MV_FIELD(CommonName, R"(json:"common_name")");
    MV_FIELD(Names, R"(json:"names")");
    MV_FIELD(ExtraNames, R"(json:"extra_names")");
  }
};
// The content of an X.509 certificate to be signed, followed by settings on what happens to the
// certificate afterwards. Algorithms and usages are bare numbers, so the sides have to share one
// numbering.
struct PKICertIssuerParams {
  // Bytes and not an integer: X.509 allows serial numbers of up to 20 bytes, more than 64 bits can
  // hold.
  std::vector<uint8_t> SerialNumber;
  std::vector<std::string> DNSNames, URIs, EmailAddresses, IPAddresses;
  std::vector<PKICertExtension> ExtraExtensions;
  PKICertName Subject;
  // Validity limits as whole numbers, not as Time members; both default to 0, so a reply without
  // them does not give a usable period.
  int64_t NotBefore = 0, NotAfter = 0;
  std::vector<uint8_t> SubjectKeyId, AuthorityKeyId;
  // A single number for the key usage, but a list for the extended usages.
  int64_t KeyUsage = 0;
  std::vector<int> ExtKeyUsage;
  int64_t SignatureAlgorithm = 0;
  uint64_t HashFunc = 0;
  bool IsCA = false;
  std::string BasicConstraints;
  // States whether IsCA and the path length are meant to count. IsCA is false by default, and
  // without this flag that false cannot be told from "not stated".
  bool BasicConstraintsValid = false;
  int64_t MaxPathLen = 0;
  // Settles what MaxPathLen 0 means, because omitempty drops the 0. A limit of zero is MaxPathLen
  // 0 with this flag true; no stated limit is 0 with the flag false.
  bool MaxPathLenZero = false;
  // Where the certificate is stored as an item; left out when empty. ProtectGeneratedCertificates
  // goes with it and is left out when false.
  std::string CreateCertificatePath;
  bool ProtectGeneratedCertificates = false;
  // Qualified because of the equal names, and written in any case, unlike the optional settings
  // around it.
  types::CAMode CAMode;
  std::string AssociatedTargetName, GatewayURL;
  std::vector<std::string> CrlDistributionPoints;
  // Read from "expiration_events", a key that differs from the member's name.
  std::vector<types::CertificateExpirationEvent> ExpirationNotification;
  // Written in both states, so a key usage that is not critical is stated openly.
  bool CriticalKeyUsage = false;
  // The second list has the plural key "issuing_certificate_urls". Both lists hold addresses that
  // end up in the certificate, where clients look for its status and its issuer.
  std::vector<std::string> OCSPServers, IssuingCertificateURL;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SerialNumber, R"(json:"serial_number")");
    MV_FIELD(DNSNames, R"(json:"dns_names")");
    MV_FIELD(URIs, R"(json:"uris")");
    MV_FIELD(EmailAddresses, R"(json:"email_addresses")");
    MV_FIELD(IPAddresses, R"(json:"ip_addresses")");
    MV_FIELD(ExtraExtensions, R"(json:"extra_extensions")");
    MV_FIELD(Subject, R"(json:"subject")");
    MV_FIELD(NotBefore, R"(json:"not_before")");
    MV_FIELD(NotAfter, R"(json:"not_after")");
    MV_FIELD(SubjectKeyId, R"(json:"subject_key_id")");
    MV_FIELD(AuthorityKeyId, R"(json:"authority_key_id")");
    MV_FIELD(KeyUsage, R"(json:"key_usage")");
    MV_FIELD(ExtKeyUsage, R"(json:"ext_key_usage")");
    MV_FIELD(SignatureAlgorithm, R"(json:"signature_algorithm")");
    MV_FIELD(HashFunc, R"(json:"hash_func")");
    MV_FIELD(IsCA, R"(json:"is_ca")");
    MV_FIELD(BasicConstraints, R"(json:"basic_constraints,omitempty")");
    MV_FIELD(BasicConstraintsValid, R"(json:"basic_constraints_valid")");
    MV_FIELD(MaxPathLen, R"(json:"max_path_len,omitempty")");
    MV_FIELD(MaxPathLenZero, R"(json:"max_path_len_zero,omitempty")");
    MV_FIELD(CreateCertificatePath, R"(json:"create_certificate_path,omitempty")");
    MV_FIELD(ProtectGeneratedCertificates, R"(json:"protect_generated_certificates,omitempty")");
    MV_FIELD(CAMode, R"(json:"ca_mode")");
    MV_FIELD(AssociatedTargetName, R"(json:"associated_target_name,omitempty")");
    MV_FIELD(GatewayURL, R"(json:"gateway_url,omitempty")");
    MV_FIELD(CrlDistributionPoints, R"(json:"crl_distribution_points,omitempty")");
    MV_FIELD(ExpirationNotification, R"(json:"expiration_events,omitempty")");
    MV_FIELD(CriticalKeyUsage, R"(json:"critical_key_usage")");
    MV_FIELD(OCSPServers, R"(json:"ocsp_servers,omitempty")");
    MV_FIELD(IssuingCertificateURL, R"(json:"issuing_certificate_urls,omitempty")");
  }
};
// Joins the SSH and the X.509 case. CertIssuerType says which kind it is, and the matching
// optional holds the content.
struct CertIssuerParams {
  std::string ClientPubKeyBase64, SignerPubKeyBase64;
  types::CertIssuerType CertIssuerType;
  std::string SignerCertificate;
  // The type is qualified because the member has the same name. An absent part is written as null,
  // not left out, so both keys are present in the JSON. Nothing here enforces that exactly one is
  // filled, so test before use.
  std::optional<duz::SSHCertIssuerParams> SSHCertIssuerParams;
  std::optional<duz::PKICertIssuerParams> PKICertIssuerParams;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClientPubKeyBase64, R"(json:"client_pub_key_base64")");
    MV_FIELD(SignerPubKeyBase64, R"(json:"signer_pub_key_base64")");
    MV_FIELD(CertIssuerType, R"(json:"cert_issuer_type")");
    MV_FIELD(SignerCertificate, R"(json:"signer_certificate")");
    MV_FIELD(SSHCertIssuerParams, R"(json:"ssh_cert_issuer_params")");
    MV_FIELD(PKICertIssuerParams, R"(json:"pki_cert_issuer_params")");
  }
};
// The reply to both certificate requests: what to sign, the credentials to sign with, and data on
// the certificate item, if one was stored.
struct CertIssuerAccessCredsReplyObj {
  std::string ItemName;
  int64_t ItemId = 0;
  int32_t ItemVersion = 0;
  std::string ItemType;
  // The certificate's content, nested under "certificate_params".
  CertIssuerParams CertParams;
  std::string ParentCert;
  // The signing credentials have the key "key_signing_creds", as in the CSR reply. They are
  // nested, so their item type and version do not collide with the issuer's.
  RSAFragmentsDecryptCreds KeyFragmentsSigningCreds;
  types::ItemType SignerKeyItemType;
  // Read from "protection_classic_key_details", although the member speaks of the signer.
  std::optional<types::ProtectionClassicKeyDetails> SignerClassicKeyDetails;
  // Token and ids of the stored certificate, each left out when empty. CertItemID 0 therefore
  // means that no item id was given.
  std::string CertReadingToken, CertDisplayID;
  int64_t CertItemID = 0;
  std::string CertExternalCaId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ItemId, R"(json:"item_id")");
    MV_FIELD(ItemVersion, R"(json:"item_version")");
    MV_FIELD(ItemType, R"(json:"item_type")");
    MV_FIELD(CertParams, R"(json:"certificate_params")");
    MV_FIELD(ParentCert, R"(json:"parent_cert")");
    MV_FIELD(KeyFragmentsSigningCreds, R"(json:"key_signing_creds")");
    MV_FIELD(SignerKeyItemType, R"(json:"signer_key_item_type")");
    MV_FIELD(SignerClassicKeyDetails, R"(json:"protection_classic_key_details,omitempty")");
    MV_FIELD(CertReadingToken, R"(json:"reading_token,omitempty")");
    MV_FIELD(CertDisplayID, R"(json:"cert_display_id,omitempty")");
    MV_FIELD(CertItemID, R"(json:"cert_id,omitempty")");
    MV_FIELD(CertExternalCaId, R"(json:"cert_external_ca_id,omitempty")");
  }
};

// ---- dynamic secrets ----
struct GetUploadDynamicSecretDetailsCredsReqParams {
  // Asks for credentials to upload the encrypted details of a dynamic secret, which is identified
  // by name and id.
  std::string DynamicSecretName;
  int64_t DynamicSecretID = 0;
  std::string ProtectionKeyName;
  // The request version is sent even when it is 0, while an expiry of 0 is dropped.
  int64_t RequestVersion = 0, ExpiryRequested = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DynamicSecretName, R"(json:"dynamic_secret_name")");
    MV_FIELD(DynamicSecretID, R"(json:"dynamic_secret_id")");
    MV_FIELD(ProtectionKeyName, R"(json:"protection_key_name")");
    MV_FIELD(RequestVersion, R"(json:"request_version")");
    MV_FIELD(ExpiryRequested, R"(json:"creds_expiry,omitempty")");
  }
};
// The reading counterpart of the upload request. Here the secret goes under "item_name" and
// "item_id" instead of "dynamic_secret_name" and "dynamic_secret_id".
struct GetDynamicSecretDetailsAccessCredsReqParams {
  std::string ItemName;
  int64_t ItemID = 0, ExpiryRequested = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ItemID, R"(json:"item_id")");
    MV_FIELD(ExpiryRequested, R"(json:"creds_expiry,omitempty")");
  }
};
// The encrypted details of a dynamic secret, its settings, and the derivation credentials for the
// protection key that opens them.
struct DynamicSecretDetailsAccessCredsReplyObj {
  std::string DynamicSecretEncDetails, DynamicSecretName;
  int64_t DynamicSecretID = 0;
  std::string DynamicSecretType, Metadata, ProtectionKeyName;
  // Whether a customer fragment takes part in the key, which the holder of these credentials has
  // to know before deriving it.
  bool WithCustomerFragment = false, IsEnabled = false;
  types::ItemState ItemState;
  types::DynamicSecretProducerInfo DynamicSecretProducerInfo;
  // Entries may be null, so check one before following it. The list is written even when empty.
  std::vector<std::optional<types::ItemTargetAssociation>> ItemTargetsAssoc;
  std::optional<types::Trellant> TrellantInfo;
  std::optional<types::AgenticRules> AgenticRules;
  std::vector<std::string> Tags;
  FragmentsDerivationsCreds ProtectionKeyDerivationCreds;
  // A plain bool under "delete_protection", whereas the item requests hold an optional there: a
  // reply states the fact, while a request may leave it open.
  bool ItemProtected = false;
  types::ItemType ProtectionKeyType;
  std::optional<types::ProtectionClassicKeyDetails> ProtectionClassicKeyDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DynamicSecretEncDetails, R"(json:"dynamic_secret_enc_details")");
    MV_FIELD(DynamicSecretName, R"(json:"dynamic_secret_name")");
    MV_FIELD(DynamicSecretID, R"(json:"dynamic_secret_id")");
    MV_FIELD(DynamicSecretType, R"(json:"dynamic_secret_type")");
    MV_FIELD(Metadata, R"(json:"item_metadata")");
    MV_FIELD(ProtectionKeyName, R"(json:"protection_key_name")");
    MV_FIELD(WithCustomerFragment, R"(json:"with_customer_fragment")");
    MV_FIELD(IsEnabled, R"(json:"is_enabled")");
    MV_FIELD(ItemState, R"(json:"item_state,omitempty")");
    MV_FIELD(DynamicSecretProducerInfo, R"(json:"dynamic_secret_producer_details,omitempty")");
    MV_FIELD(ItemTargetsAssoc, R"(json:"item_targets_assoc")");
    MV_FIELD(TrellantInfo, R"(json:"trellant_details,omitempty")");
    MV_FIELD(AgenticRules, R"(json:"agentic_rules,omitempty")");
    MV_FIELD(Tags, R"(json:"tags,omitempty")");
    MV_FIELD(ProtectionKeyDerivationCreds, R"(json:"protection_key_derivation_creds")");
    MV_FIELD(ItemProtected, R"(json:"delete_protection,omitempty")");
    MV_FIELD(ProtectionKeyType, R"(json:"protection_key_type,omitempty")");
    MV_FIELD(ProtectionClassicKeyDetails, R"(json:"protection_classic_key_details,omitempty")");
  }
};
// First step in fetching a dynamic secret's value: asks the service to have one produced. The
// reply's value id then ties together the producer's push and the consumer's pull.
struct PrepareDynamicSecretValueReqParams {
  std::string ItemName, TargetName, Host, DBName, PreparationData;
  int64_t ExpiryRequested = 0;
  // Both flags are written in either state. WithProtectionKey asks for the protection key's
  // material to be included.
  bool IsDirect = false, WithProtectionKey = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(TargetName, R"(json:"target_name")");
    MV_FIELD(Host, R"(json:"host")");
    MV_FIELD(DBName, R"(json:"dbname")");
    MV_FIELD(PreparationData, R"(json:"dynamic_secret_val_preparation_data")");
    MV_FIELD(ExpiryRequested, R"(json:"creds_expiry,omitempty")");
    MV_FIELD(IsDirect, R"(json:"is_direct")");
    MV_FIELD(WithProtectionKey, R"(json:"with_protection_key")");
  }
};
struct DynamicSecretMessageQueueInfo {
  // The type, address and name of the queue on which producer and consumer meet.
  std::string MQType, QueueURL, QueueName;
  // Fills the record from a stored column: bytes (a string) holding its JSON.
  Result<void> Scan(const Any& value);
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(MQType, R"(json:"mq_type")");
    MV_FIELD(QueueURL, R"(json:"queue_url")");
    MV_FIELD(QueueName, R"(json:"queue_name")");
  }
};
// The answer to the first step. It gives the value id to pull with, the queue, and the consumer's
// key material.
struct PrepareDynamicSecretValueReplyObj {
  int64_t ItemId = 0, GwClusterId = 0;
  // ValueId goes under "dynamic_secret_value_id", the key that the producer, push and pull records
  // share, so the id can be carried through the whole exchange.
  std::string ValueId, PreparationData;
  std::optional<DynamicSecretClientInfo> ClientInfo;
  // Null where the reply names no queue; test it before reading the address.
  std::optional<DynamicSecretMessageQueueInfo> MQInfo;
  std::string ProducerDetailsSummary;
  // A full record here, but a plain string in the producer and pull requests. A consumer that
  // passes it on has to turn it into text first.
  FragmentsDerivationsCreds ConsumerProtectionKeyDerivationCreds;
  // Explains an earlier failure of the producer, so a filled text does not mean that this
  // preparation has failed.
  std::string ProducerLastFailureMessage, ItemName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemId, R"(json:"item_id")");
    MV_FIELD(GwClusterId, R"(json:"gw_cluster_id")");
    MV_FIELD(ValueId, R"(json:"dynamic_secret_value_id")");
    MV_FIELD(PreparationData, R"(json:"dynamic_secret_val_preparation_data")");
    MV_FIELD(ClientInfo, R"(json:"client_info")");
    MV_FIELD(MQInfo, R"(json:"mq_info")");
    MV_FIELD(ProducerDetailsSummary, R"(json:"producer_details_summary")");
    MV_FIELD(ConsumerProtectionKeyDerivationCreds, R"(json:"consumer_protection_key_derivation_creds")");
    MV_FIELD(ProducerLastFailureMessage, R"(json:"producer_last_failure_message,omitempty")");
    MV_FIELD(ItemName, R"(json:"item_name,omitempty")");
  }
};
// The producer's step: it took a message from the queue and asks for credentials to encrypt the
// value it will push.
struct DynamicSecretProducerCredsReqParams {
  std::string ItemName;
  int64_t ItemID = 0;
  // The receipt handle belongs to the queue message being handled; PushDynamicSecretValueReqParams
  // carries it on.
  std::string ValueId, ConsumerProtectionKeyDerivationCreds, MessageReceiptHandle;
  int64_t ExpiryRequested = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ItemID, R"(json:"item_id")");
    MV_FIELD(ValueId, R"(json:"dynamic_secret_value_id")");
    MV_FIELD(ConsumerProtectionKeyDerivationCreds, R"(json:"consumer_protection_key_derivation_creds")");
    MV_FIELD(MessageReceiptHandle, R"(json:"message_receipt_handle")");
    MV_FIELD(ExpiryRequested, R"(json:"creds_expiry,omitempty")");
  }
};
// The credentials come as text, ready to be placed in the push request's member of the same name.
struct DynamicSecretProducerCredsReplyObj {
  std::string ProducerProtectionKeyDerivationCreds;
  int64_t Expiry = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ProducerProtectionKeyDerivationCreds, R"(json:"producer_protection_key_derivation_creds")");
    MV_FIELD(Expiry, R"(json:"expiry")");
  }
};
// The producer's result: a value, or an error text when producing it failed. Both keys are
// written, the unused one as an empty string.
struct PushDynamicSecretValueReqParams {
  std::string ItemName;
  int64_t ItemID = 0;
  std::string MessageReceiptHandle, ValueId, Value, Error, ProducerProtectionKeyDerivationCreds;
  // Looks at the item and the result, not at the receipt handle, value id or credentials. A record
  // with just a ValueId thus still counts as empty, while one with an error text and no value does
  // not.
  bool IsEmpty() const { return ItemName.empty() && ItemID == 0 && Value.empty() && Error.empty(); }
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ItemID, R"(json:"item_id")");
    MV_FIELD(MessageReceiptHandle, R"(json:"message_receipt_handle")");
    MV_FIELD(ValueId, R"(json:"dynamic_secret_value_id")");
    MV_FIELD(Value, R"(json:"dynamic_secret_value")");
    MV_FIELD(Error, R"(json:"dynamic_secret_error")");
    MV_FIELD(ProducerProtectionKeyDerivationCreds, R"(json:"producer_protection_key_derivation_creds")");
  }
};
// Last step, by the consumer: asks for the value under the id from the preparation, handing over
// its key material as text.
struct PullDynamicSecretValueReqParams {
  std::string ItemName, ValueId, ConsumerProtectionKeyDerivationCreds;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ValueId, R"(json:"dynamic_secret_value_id")");
    MV_FIELD(ConsumerProtectionKeyDerivationCreds, R"(json:"consumer_protection_key_derivation_creds")");
  }
};
// Either Value or Error is of interest. Look at Error first, since an empty value alone does not
// say whether something went wrong.
struct PullDynamicSecretValueReplyObj {
  std::string ValueId, Value, Error;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ValueId, R"(json:"dynamic_secret_value_id")");
    MV_FIELD(Value, R"(json:"dynamic_secret_value")");
    MV_FIELD(Error, R"(json:"dynamic_secret_error")");
  }
};
// Asks for the credentials of a custom producer, by item name; an expiry of 0 is left out.
struct CustomProducerAccessCredsReqParams {
  std::string ItemName;
  int64_t ExpiryRequested = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ExpiryRequested, R"(json:"creds_expiry,omitempty")");
  }
};
// A token with its end of validity. Keep the two together, as the text alone is not expected to
// tell when it has to be renewed.
struct CustomProducerAccessCredsReplyObj {
  std::string ProducerCreds;
  int64_t Expiry = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ProducerCreds, R"(json:"producer_creds")");
    MV_FIELD(Expiry, R"(json:"expiry")");
  }
};

// ---- RBAC ----
struct AccessSummaryReqParams {
  // The single member is dropped when 0, so the default request is an empty object.
  int64_t ExpiryRequested = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ExpiryRequested, R"(json:"creds_expiry,omitempty")");
  }
};
// What the caller may see and do, area by area, along with credentials for the services behind
// some of these areas.
struct AccessSummaryReplyObj {
  std::string RidirCreds;
  int64_t Expiry = 0;
  std::string BisCreds;
  // The flags start as false, so an area that the reply does not mention counts as not allowed.
  // UsageTargetsAllowed is read from "usage_reports_allowed", a key that does not match its name.
  bool BillingAllowed = false, RolesAllowed = false, AuthMethodsAllowed = false, SecretsAllowed = false,
       SearchAllowed = false, ReportsAllowed = false, GwReportsAllowed = false, TargetsAllowed = false,
       SettingsAllowed = false, TVXReportsAllowed = false, KVTReportsAllowed = false,
       UsageTargetsAllowed = false, OrganizationOverviewAllowed = false, EventsAllowed = false,
       EventForwardersAllowed = false, ReverseRbacAllowed = false, ZezAllowed = false,
       UnlockSecretsAllowed = false, ApproveAccessRequestAllowed = false;
  std::string VqxCreds;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(RidirCreds, R"(json:"ridir_creds")");
    MV_FIELD(Expiry, R"(json:"expiry")");
    MV_FIELD(BisCreds, R"(json:"bis_creds")");
    MV_FIELD(BillingAllowed, R"(json:"billing_allowed")");
    MV_FIELD(RolesAllowed, R"(json:"roles_allowed")");
    MV_FIELD(AuthMethodsAllowed, R"(json:"auth_methods_allowed")");
    MV_FIELD(SecretsAllowed, R"(json:"secrets_allowed")");
    MV_FIELD(SearchAllowed, R"(json:"search_allowed")");
    MV_FIELD(ReportsAllowed, R"(json:"reports_allowed")");
    MV_FIELD(GwReportsAllowed, R"(json:"gw_reports_allowed")");
    MV_FIELD(TargetsAllowed, R"(json:"targets_allowed")");
    MV_FIELD(SettingsAllowed, R"(json:"settings_allowed")");
    MV_FIELD(TVXReportsAllowed, R"(json:"tvx_reports_allowed")");
    MV_FIELD(KVTReportsAllowed, R"(json:"kvt_reports_allowed")");
    MV_FIELD(UsageTargetsAllowed, R"(json:"usage_reports_allowed")");
    MV_FIELD(OrganizationOverviewAllowed, R"(json:"organization_overview_allowed")");
    MV_FIELD(EventsAllowed, R"(json:"events_allowed")");
    MV_FIELD(EventForwardersAllowed, R"(json:"event_forwarders_allowed")");
    MV_FIELD(ReverseRbacAllowed, R"(json:"reverse_rbac_allowed")");
    MV_FIELD(ZezAllowed, R"(json:"zez_allowed")");
    MV_FIELD(UnlockSecretsAllowed, R"(json:"unlock_secrets_allowed")");
    MV_FIELD(ApproveAccessRequestAllowed, R"(json:"approve_access_request_allowed")");
    MV_FIELD(VqxCreds, R"(json:"vqx_creds")");
  }
};

// ---- forwarders and events ----
struct SetNotiForwarderRequestParams {
  // Creates or changes a notification forwarder. The new name, comment, upload credentials,
  // cluster id and public details are written in any case; the other members are left out when
  // empty.
  std::string NewNotiForwarderName, Comment, ForwarderType;
  // Filters for the forwarded events by type and by path. An empty list is dropped, so an update
  // cannot express "clear this filter" through it.
  std::vector<std::string> EventTypes, Paths;
  std::string RunnerType;
  // In seconds, as the key says; 0 is left out.
  int64_t TimespanInSec = 0;
  std::string UploadSecretCreds;
  std::optional<types::BodySecretWithClassicKeyValue> SecretWithClassicKeyValue;
  // The secret part of the settings, encrypted, while the open part is in PublicDetails. A secret
  // must not be put into the latter.
  std::string EncNotiForwarderDetails;
  // Two switches with three states each. Enable goes out as "is_enabled", and an explicit false is
  // still written, so a forwarder can be turned off.
  std::optional<bool> CreateNewVersion, Enable;
  int64_t GatewayClusterId = 0;
  // Written as null when absent, because its tag has no omitempty.
  std::optional<NotiForwarderPublicDetailsInput> PublicDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(NewNotiForwarderName, R"(json:"new_noti_forwarder_name")");
    MV_FIELD(Comment, R"(json:"comment")");
    MV_FIELD(ForwarderType, R"(json:"noti_forwarder_type,omitempty")");
    MV_FIELD(EventTypes, R"(json:"event_types,omitempty")");
    MV_FIELD(Paths, R"(json:"paths,omitempty")");
    MV_FIELD(RunnerType, R"(json:"runner_type,omitempty")");
    MV_FIELD(TimespanInSec, R"(json:"timespan_in_sec,omitempty")");
    MV_FIELD(UploadSecretCreds, R"(json:"upload_secret_creds")");
    MV_FIELD(SecretWithClassicKeyValue, R"(json:"secret_with_classic_key_value,omitempty")");
    MV_FIELD(EncNotiForwarderDetails, R"(json:"enc_noti_forwarder_details,omitempty")");
    MV_FIELD(CreateNewVersion, R"(json:"create_new_version,omitempty")");
    MV_FIELD(Enable, R"(json:"is_enabled,omitempty")");
    MV_FIELD(GatewayClusterId, R"(json:"gateway_cluster_id")");
    MV_FIELD(PublicDetails, R"(json:"public_details")");
  }
};
// The numeric id of the new forwarder, under "noti_forwarder_id".
struct CreateNotiForwarderReplyObj {
  int64_t NotiForwarderID = 0;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(NotiForwarderID, R"(json:"noti_forwarder_id")"); }
};
// The settings of the forwarder that sends an event.
struct ForwardData {
  // These members, in the order of Reflect, are what CalcHashKey digests. Adding something that
  // differs from event to event would give events of one forwarder different keys.
  int64_t GatewayClusterId = 0;
  std::string ForwarderName, ForwarderType;
  // Written as null when absent, and therefore part of the hashed text in both cases.
  std::optional<NotiForwarderPublicDetailsInput> ForwarderPublicDetails;
  // Left out when absent, so settings without a customization keep the hash they would have
  // without this member. The type is qualified because the member has its name.
  std::optional<duz::EmailCustomization> EmailCustomization;
  std::string RunnerType;
  // MD5 of the JSON form, as 32 lower-case hex digits; "" when it cannot be
  // encoded. Equal settings give equal keys.
  std::string CalcHashKey() const;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GatewayClusterId, R"(json:"gateway_cluster_id")");
    MV_FIELD(ForwarderName, R"(json:"forwarder_name")");
    MV_FIELD(ForwarderType, R"(json:"forwarder_type")");
    MV_FIELD(ForwarderPublicDetails, R"(json:"forwarder_public_details")");
    MV_FIELD(EmailCustomization, R"(json:"email_customization,omitempty")");
    MV_FIELD(RunnerType, R"(json:"runner_type,omitempty")");
  }
};
// The details of an event; each member is present only for the event
// types that use it.
struct EventPayload {
  // Serves two event types: Message takes the expiry time from it for
  // "certificate-pending-expiration", and ErrorMessage takes its description for
  // "certificate-provisioning-failure".
  std::optional<types::CertificateEventDetails> CertificateDetails;
  // Read by ErrorMessage, as are the details for uid rotation, dynamic secret, rotated secret and
  // SSH key failures below. A missing one gives an empty error text, not an error.
  std::optional<types::CertificateErrorEventDetails> CertificateErrorEventDetails;
  std::optional<types::RotatedSecretEventDetails> RotatedSecretPayload;
  std::optional<types::DynamicSecretEventDetails> DynamicSecretPayload;
  std::optional<types::MultiAuthFailureEventDetails> MultiAuthFailurePayload;
  std::optional<types::UidRotationFailureEventDetails> UidRotationFailurePayload;
  // Message uses its percentage when that is above 0, and otherwise its description.
  std::optional<types::UidTokenAboutToExpireEventDetails> UidTokenAboutToExpirePayload;
  std::optional<types::EmailAuthMethodApprovedDetails> EmailAuthMethodApprovedPayload;
  std::optional<types::UsageEventDetails> UsageEventPayload;
  std::optional<types::CertificateProvisioningDetails> CertificateProvisioningPayload;
  std::optional<types::SSHKeyProvisioningDetails> SSHKeyProvisioningPayload;
  std::optional<types::CertificateScanningSuccessDetails> CertificateScanningPayload;
  std::optional<RateLimitEventDetails> RateLimitDetails;
  // Its limit and product code fill the "usage-report" text, with the code turned into a display
  // name.
  std::optional<ClientsUsageEventDetails> ClientsUsageDetails;
  std::optional<types::SecretSyncEventDetails> SecretSyncDetails;
  // Holds the time of the next rotation; Message turns it into whole days from the present moment,
  // so the text depends on when it is asked for.
  std::optional<types::NextAutoRotationEventDetails> NextAutomaticRotationDetails;
  // The one member that is not optional: an empty text stands for "no message", which is also what
  // ExtractMessageFromPayload then returns.
  std::string EventMessage;
  std::optional<types::AuthMethodEventDetails> AuthMethodDetails;
  // This one and the KMIP and injector details carry a ready number of days, unlike the
  // certificate and auth method details, from which the days are computed.
  std::optional<types::GatewayCertificateEventDetails> GatewayCertificateDetails;
  std::optional<types::KMIPCertificateEventDetails> KMIPCertificateDetails;
  std::optional<types::InjectorCertificateEventDetails> InjectorCertificateDetails;
  std::optional<types::SecretUnlockedEventDetails> SecretUnlockedDetails;
  std::optional<types::ResourceAccessedEventDetails> ResourceAccessedDetails;
  // The count appears in the message as an ordinal, for example as a "3rd" client.
  std::optional<ClientExceededLimitEventDetails> ClientExceededLimitDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CertificateDetails, R"(json:"certificate_details,omitempty")");
    MV_FIELD(CertificateErrorEventDetails, R"(json:"certificate_error_details,omitempty")");
    MV_FIELD(RotatedSecretPayload, R"(json:"rotated_secret_payload,omitempty")");
    MV_FIELD(DynamicSecretPayload, R"(json:"dynamic_secret_payload,omitempty")");
    MV_FIELD(MultiAuthFailurePayload, R"(json:"multi_auth_failure_payload,omitempty")");
    MV_FIELD(UidRotationFailurePayload, R"(json:"uid_rotation_failure_payload,omitempty")");
    MV_FIELD(UidTokenAboutToExpirePayload, R"(json:"uid_token_about_to_expire_payload,omitempty")");
    MV_FIELD(EmailAuthMethodApprovedPayload, R"(json:"email_auth_method_approved_payload,omitempty")");
    MV_FIELD(UsageEventPayload, R"(json:"usage_event_payload,omitempty")");
    MV_FIELD(CertificateProvisioningPayload, R"(json:"certificate_provisioning_payload,omitempty")");
    MV_FIELD(SSHKeyProvisioningPayload, R"(json:"ssh_key_provisioning_payload,omitempty")");
    MV_FIELD(CertificateScanningPayload, R"(json:"certificate_scanning_payload,omitempty")");
    MV_FIELD(RateLimitDetails, R"(json:"rate_limit_details,omitempty")");
    MV_FIELD(ClientsUsageDetails, R"(json:"clients_usage_details,omitempty")");
    MV_FIELD(SecretSyncDetails, R"(json:"secret_sync_details,omitempty")");
    MV_FIELD(NextAutomaticRotationDetails, R"(json:"next_automatic_rotation_details,omitempty")");
    MV_FIELD(EventMessage, R"(json:"event_message,omitempty")");
    MV_FIELD(AuthMethodDetails, R"(json:"auth_method_details,omitempty")");
    MV_FIELD(GatewayCertificateDetails, R"(json:"gateway_certificate_details,omitempty")");
    MV_FIELD(KMIPCertificateDetails, R"(json:"kmip_certificate_details,omitempty")");
    MV_FIELD(InjectorCertificateDetails, R"(json:"injector_certificate_details,omitempty")");
    MV_FIELD(SecretUnlockedDetails, R"(json:"secret_unlocked_details,omitempty")");
    MV_FIELD(ResourceAccessedDetails, R"(json:"resource_accessed_details,omitempty")");
    MV_FIELD(ClientExceededLimitDetails, R"(json:"client_exceeded_limit_details,omitempty")");
  }
};
// The two errors of EventForwardData::ErrorMessage, recognised by identity.
const Error& ErrEventTypeNotAnError();
// Returned for failure types that have no known text. Compare with the object this function
// returns, since a new Error with the same text would be another object.
const Error& ErrEventTypeNotSupported();

// One event as a forwarder receives it.
struct EventForwardData {
  // The item the event is about. ItemName also goes into several of the texts that Message builds.
  int64_t ItemId = 0;
  // EventType is plain text here. The methods compare it with fixed names such as "usage-report"
  // and convert it to types::EventType for its template and its failure test.
  std::string ItemName, ItemType, ItemDisplayID, EventType;
  int64_t EventId = 0;
  std::string EventLevel;
  // Can hold content of another type. The methods recognise an EventPayload record only, so a
  // payload still held as generic JSON values acts like a missing one: Message returns its
  // template unfilled, and ErrorMessage returns an empty text.
  Any Payload;
  // The payload's event message when the payload is an EventPayload record
  // with a non-empty message; "" otherwise.
  std::string ExtractMessageFromPayload() const;
  // The event's human-readable message: its type's text, filled with values
  // of the record and the payload where the type has placeholders.
  std::string Message() const;
  // The error text of a failure event; ErrEventTypeNotAnError() for other
  // types, ErrEventTypeNotSupported() for failures without an error text.
  Result<std::string> ErrorMessage() const;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemId, R"(json:"item_id")");
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ItemType, R"(json:"item_type")");
    MV_FIELD(ItemDisplayID, R"(json:"item_display_id")");
    MV_FIELD(EventType, R"(json:"event_type")");
    MV_FIELD(EventId, R"(json:"event_id")");
    MV_FIELD(EventLevel, R"(json:"event_level")");
    MV_FIELD(Payload, R"(json:"payload")");
  }
};
// One event with the settings of its forwarder. Both parts are nested under keys of their own, so
// equal member names do not clash.
struct SingleEventData {
  ForwardData Forwarder;
  EventForwardData Event;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Forwarder, R"(json:"forwarder")");
    MV_FIELD(Event, R"(json:"event")");
  }
};
// Several events that share one forwarder's settings, given once for the list. Events can be put
// together when the CalcHashKey of their settings is the same and not empty.
struct BulkEventsData {
  ForwardData Forwarder;
  std::vector<EventForwardData> Events;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Forwarder, R"(json:"forwarder")");
    MV_FIELD(Events, R"(json:"events")");
  }
};
// A request raised by a user about one or more items, given by id, by name or both. The Extract
// methods turn the two lists into maps for lookup and for removing duplicates.
struct UserEventReqParams {
  std::vector<int64_t> EventItemIds;
  std::vector<std::string> EventItemNames;
  std::string ItemType, EventType, Comment;
  // What the user asks to be allowed to do with the items; an empty list is still written.
  std::vector<std::string> Capabilities;
  std::string Source;
  // In minutes. The key is "request_access_ttl_min", without the "ed" of the member name.
  int64_t RequestedAccessTtlMin = 0;
  // Qualified because the member hides its type's name; left out when absent.
  std::optional<duz::EventDetails> EventDetails;
  // Each item name, made to begin with "/", as key and value.
  std::map<std::string, std::string> ExtractNamesMap() const;
  // Each id as its own key and value, the form that ExtractNamesMap uses for names. The ids 7, 7,
  // 9 give two entries, in ascending order.
  std::map<int64_t, int64_t> ExtractIDsMap() const;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(EventItemIds, R"(json:"event_item_ids")");
    MV_FIELD(EventItemNames, R"(json:"event_item_names")");
    MV_FIELD(ItemType, R"(json:"item_type")");
    MV_FIELD(EventType, R"(json:"event_type")");
    MV_FIELD(Comment, R"(json:"comment")");
    MV_FIELD(Capabilities, R"(json:"capabilities")");
    MV_FIELD(Source, R"(json:"source")");
    MV_FIELD(RequestedAccessTtlMin, R"(json:"request_access_ttl_min")");
    MV_FIELD(EventDetails, R"(json:"event_details,omitempty")");
  }
};
// Sets one status for a list of events.
struct SetEventStatusBodyParams {
  // The key is "event_ids". An empty list leaves it out, so the request then names no events at
  // all.
  std::vector<int64_t> Eventids;
  std::string NewStatus;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Eventids, R"(json:"event_ids,omitempty")");
    MV_FIELD(NewStatus, R"(json:"new_status")");
  }
};
// An action on one event. All three members are left out when empty.
struct EventActionReqParams {
  int64_t EventId = 0;
  std::string Action;
  // In minutes. 0 is dropped from the JSON, so it cannot be sent as a duration and reads as "not
  // given".
  int64_t TtlInMin = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(EventId, R"(json:"event_id,omitempty")");
    MV_FIELD(Action, R"(json:"action,omitempty")");
    MV_FIELD(TtlInMin, R"(json:"ttl_in_min,omitempty")");
  }
};

// ---- lock checks ----
// 1..2880 minutes; otherwise "lock TTL must be between 1 and 2880 minutes
// (default 60)".
Result<void> ValidateLockTTLBounds(int64_t minutes);
// A comma list of "read"/"update" (blanks around each piece allowed).
Result<void> ValidateLockActions(std::string_view actions);

}  // namespace morvelin::duz

// The type descriptions of these records are compiled once, spread over the
// units of records_reflect.cpp (see CMakeLists.txt); every other unit calls
// them.
#define MORVELIN_DUZ_RECORDS(X)                                                     \
  X(morvelin::duz::Envelope<morvelin::duz::ChangeAccountPassword>)                  \
  X(morvelin::duz::Envelope<morvelin::duz::UpdateAccountDetails>)                   \
  X(morvelin::duz::Envelope<morvelin::duz::UpdateAccountSystemAccessCredsSettings>) \
  X(morvelin::duz::Envelope<morvelin::duz::UpdateAccountObjectVersionSettings>)     \
  X(morvelin::duz::Envelope<morvelin::types::AccountGeneralSettings>)               \
  X(morvelin::duz::Envelope<morvelin::types::UploadAccountLogoInput>)               \
  X(morvelin::duz::Envelope<morvelin::types::DeleteAccountLogoInput>)               \
  X(morvelin::duz::Envelope<morvelin::duz::IsAdminInput>)                           \
  X(morvelin::duz::DUZStatusReplyObj)                                               \
  X(morvelin::duz::GetGatewayBasicInfoReqParams)                                    \
  X(morvelin::duz::AccessAttaches)                                                  \
  X(morvelin::duz::CreateAccountRequestParams)                                      \
  X(morvelin::duz::AccountReplyObj)                                                 \
  X(morvelin::duz::ChangeAccountPassword)                                           \
  X(morvelin::duz::VerifyAccountRequestParams)                                      \
  X(morvelin::duz::UpdateAccountDetails)                                            \
  X(morvelin::duz::UpdateAccountSystemAccessCredsSettings)                          \
  X(morvelin::duz::UpdateAccountObjectVersionSettings)                              \
  X(morvelin::duz::ImpersonationRequestParams)                                      \
  X(morvelin::duz::RequestShareItems)                                               \
  X(morvelin::duz::RequestStopShareItems)                                           \
  X(morvelin::duz::ResponseShareItems)                                              \
  X(morvelin::duz::EmailError)                                                      \
  X(morvelin::duz::ResponseStopShareItem)                                           \
  X(morvelin::duz::ResponseStopShareItems)                                          \
  X(morvelin::duz::SharedItem)                                                      \
  X(morvelin::duz::ResponseListSharedItems)                                         \
  X(morvelin::duz::SharingItemFullInfo)                                             \
  X(morvelin::duz::ResponseGetSharingItemInfo)                                      \
  X(morvelin::duz::CreateFolderInput)                                               \
  X(morvelin::duz::UpdateFolderInput)                                               \
  X(morvelin::duz::GetFolderInput)                                                  \
  X(morvelin::duz::FolderQJNSyncInput)                                              \
  X(morvelin::duz::CreateFolderBodyParams)                                          \
  X(morvelin::duz::UpdateFolderBodyParams)                                          \
  X(morvelin::duz::FolderQJNSyncBodyParams)                                         \
  X(morvelin::duz::GetCSRAccessCredsReqParams)                                      \
  X(morvelin::duz::RSAFragmentsDecryptCreds)                                        \
  X(morvelin::duz::CSRAccessCredsReplyObj)                                          \
  X(morvelin::duz::GenerateCSRRequestParams)                                        \
  X(morvelin::duz::GenerateCSRReplyObj)                                             \
  X(morvelin::duz::CreateAccountCustomFieldRequestParams)                           \
  X(morvelin::duz::UpdateAccountCustomFieldRequestParams)                           \
  X(morvelin::duz::UpdateAccountCustomFieldsRequestParams)                          \
  X(morvelin::duz::DeleteAccountCustomFieldsRequestParams)                          \
  X(morvelin::duz::PathEntry)                                                       \
  X(morvelin::duz::DeleteAuthMethodsInPathRequestBodyParams)                        \
  X(morvelin::duz::DeleteRolesInPathRequestBodyParams)                              \
  X(morvelin::duz::DeleteItemsInPathRequestBodyParams)                              \
  X(morvelin::duz::DeleteTargetsInPathRequestBodyParams)                            \
  X(morvelin::duz::MoveObjectsRequestBodyParams)                                    \
  X(morvelin::duz::SetAuthMethodRequestParams)                                      \
  X(morvelin::duz::SetAuthMethodRequestBody)                                        \
  X(morvelin::duz::CreateAuthMethodReplyObj)                                        \
  X(morvelin::duz::GenUniversalIdentityTokenReplyObj)                               \
  X(morvelin::duz::SetRoleRequestParams)                                            \
  X(morvelin::duz::CreateRoleComposeRequestParams)                                  \
  X(morvelin::duz::RoleAuthMethodAssoc)                                             \
  X(morvelin::duz::CreateRoleComposeBodyParams)                                     \
  X(morvelin::duz::OnBehalfIdentity)                                                \
  X(morvelin::duz::SetTargetRequestParams)                                          \
  X(morvelin::duz::CreateTargetReplyObj)                                            \
  X(morvelin::duz::CreateTargetItemAssocRequestParams)                              \
  X(morvelin::duz::CreateTargetObjectAssocRequestParams)                            \
  X(morvelin::duz::AssocIdParams)                                                   \
  X(morvelin::duz::GatewayMQAccessReplyObj)                                         \
  X(morvelin::duz::UpdateRotatedSecretsServicesRequestParams)                       \
  X(morvelin::duz::UpdateRotatedSecretsStatusRequestParams)                         \
  X(morvelin::duz::GetEncryptedSecretReplyObj)                                      \
  X(morvelin::duz::CreateItemRequestParams)                                         \
  X(morvelin::duz::CreateItemBodyParams)                                            \
  X(morvelin::duz::UpdateItemRequestParams)                                         \
  X(morvelin::duz::UpdateItemBodyParams)                                            \
  X(morvelin::duz::UpdateItemTvxStatusBodyParams)                                   \
  X(morvelin::duz::SetItemStateRequestParams)                                       \
  X(morvelin::duz::DeleteItemRequestParams)                                         \
  X(morvelin::duz::ProvisionCertificateMessage)                                     \
  X(morvelin::duz::ProvisionSSHKeyMessage)                                          \
  X(morvelin::duz::RenewCertificateMessage)                                         \
  X(morvelin::duz::RevokedCertificateEntry)                                         \
  X(morvelin::duz::BuildRevocationListResponse)                                     \
  X(morvelin::duz::SaveRevocationListRequest)                                       \
  X(morvelin::duz::SaveOcspResponseRequest)                                         \
  X(morvelin::duz::GetOcspResponseReply)                                            \
  X(morvelin::duz::SaveIssuerCertificateRequest)                                    \
  X(morvelin::duz::GetIssuerCertificateReply)                                       \
  X(morvelin::duz::CertificatesToRenewReplyObj)                                     \
  X(morvelin::duz::GetCertificatesToRenewResponse)                                  \
  X(morvelin::duz::RotateKeyRequestParams)                                          \
  X(morvelin::duz::RollbackSecretRequestParams)                                     \
  X(morvelin::duz::LockItemRequestParams)                                           \
  X(morvelin::duz::UnlockItemRequestParams)                                         \
  X(morvelin::duz::LockTargetRequestParams)                                         \
  X(morvelin::duz::UnlockTargetRequestParams)                                       \
  X(morvelin::duz::CreateRoleAuthMethodAssocRequestParams)                          \
  X(morvelin::duz::UpdateRoleAuthMethodAssocRequestParams)                          \
  X(morvelin::duz::GetItemDerivationCredsReqParams)                                 \
  X(morvelin::duz::GetRSAKeyDecryptCredsReqParams)                                  \
  X(morvelin::duz::GetUploadRSAKeyCredsReqParams)                                   \
  X(morvelin::duz::GetUploadSecretCredsReqParams)                                   \
  X(morvelin::duz::GetSecretAccessCredsReqParams)                                   \
  X(morvelin::duz::GetDefKeyDerivationCredsReqParams)                               \
  X(morvelin::duz::GetTargetSecretAccessCredsReqParams)                             \
  X(morvelin::duz::GetNotiForwarderSecretAccessCredsReqParams)                      \
  X(morvelin::duz::GetSSHCertIssuerAccessCredsReqParams)                            \
  X(morvelin::duz::GetPKICertIssuerAccessCredsReqParams)                            \
  X(morvelin::duz::PKICertIssuerScepAccessCredsBody)                                \
  X(morvelin::duz::FragmentsDerivationsCreds)                                       \
  X(morvelin::duz::DerivationCredsReplyObj)                                         \
  X(morvelin::duz::RSADecryptCredsReplyObj)                                         \
  X(morvelin::duz::UploadRSAKeyCredsReplyObj)                                       \
  X(morvelin::duz::SecretAccessCredsReplyObj)                                       \
  X(morvelin::duz::TargetSecretAccessCredsReplyObj)                                 \
  X(morvelin::duz::NotiForwarderSecretAccessCredsReplyObj)                          \
  X(morvelin::duz::SSHCertIssuerParams)                                             \
  X(morvelin::duz::PKICertAttributeTypeAndValue)                                    \
  X(morvelin::duz::PKICertExtension)                                                \
  X(morvelin::duz::PKICertName)                                                     \
  X(morvelin::duz::PKICertIssuerParams)                                             \
  X(morvelin::duz::CertIssuerParams)                                                \
  X(morvelin::duz::CertIssuerAccessCredsReplyObj)                                   \
  X(morvelin::duz::GetUploadDynamicSecretDetailsCredsReqParams)                     \
  X(morvelin::duz::GetDynamicSecretDetailsAccessCredsReqParams)                     \
  X(morvelin::duz::DynamicSecretDetailsAccessCredsReplyObj)                         \
  X(morvelin::duz::PrepareDynamicSecretValueReqParams)                              \
  X(morvelin::duz::DynamicSecretMessageQueueInfo)                                   \
  X(morvelin::duz::PrepareDynamicSecretValueReplyObj)                               \
  X(morvelin::duz::DynamicSecretProducerCredsReqParams)                             \
  X(morvelin::duz::DynamicSecretProducerCredsReplyObj)                              \
  X(morvelin::duz::PushDynamicSecretValueReqParams)                                 \
  X(morvelin::duz::PullDynamicSecretValueReqParams)                                 \
  X(morvelin::duz::PullDynamicSecretValueReplyObj)                                  \
  X(morvelin::duz::CustomProducerAccessCredsReqParams)                              \
  X(morvelin::duz::CustomProducerAccessCredsReplyObj)                               \
  X(morvelin::duz::AccessSummaryReqParams)                                          \
  X(morvelin::duz::AccessSummaryReplyObj)                                           \
  X(morvelin::duz::SetNotiForwarderRequestParams)                                   \
  X(morvelin::duz::CreateNotiForwarderReplyObj)                                     \
  X(morvelin::duz::ForwardData)                                                     \
  X(morvelin::duz::EventPayload)                                                    \
  X(morvelin::duz::EventForwardData)                                                \
  X(morvelin::duz::SingleEventData)                                                 \
  X(morvelin::duz::BulkEventsData)                                                  \
  X(morvelin::duz::UserEventReqParams)                                              \
  X(morvelin::duz::SetEventStatusBodyParams)                                        \
  X(morvelin::duz::EventActionReqParams)
// Here the list declares the descriptions as extern; the same list with the defining macro belongs
// in the units that compile them. A record whose description is to be shared this way has to be in
// the list. Names are fully qualified because the list expands outside the namespace. An alias
// must not be added next to its type: PathEntry and AssocIdParams already cover theirs, and a
// second entry would name the same type twice.
MORVELIN_DUZ_RECORDS(MORVELIN_REFLECT_EXTERN)
