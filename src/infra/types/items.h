// The item record and its companions as they travel to and from the account
// service, the body of an item create or update, and the lookups the data
// model performs on items.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/box.h"
#include "core/error.h"
#include "core/gotime.h"
#include "infra/types/account_details.h"
#include "infra/types/cert_issuers.h"
#include "infra/types/certificates.h"
#include "infra/types/classic_keys.h"
#include "infra/types/client_types.h"
#include "infra/types/gateways.h"
#include "infra/types/item_general_info.h"
#include "infra/types/item_types.h"
#include "infra/types/locking.h"
#include "infra/types/password_policy.h"
#include "infra/types/remote_access.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/rule_assigner.h"
#include "infra/types/secret_sync.h"
#include "infra/types/static_secrets.h"
#include "infra/types/target_details_clouds.h"
#include "infra/types/text_types.h"
#include "infra/types/tokenizers.h"

namespace morvelin::types {

// Holds item data in plain members and maps them to JSON through Reflect, where MV_FIELD ties a
// member to a key and MV_EMBED lifts a nested record's keys into the enclosing object. An Item
// carries a list of ItemVersion records, and TargetItemVersion wraps one of them with the name of
// its target. Changes travel the other way as SetItemRequestBodyParams, whose parts are later
// merged into an ItemGeneralInfo. Presence matters in both directions: an optional member can tell
// unset from zero, while a plain one under omitempty cannot. ItemTargetAssociation stands apart
// with JSON functions of its own, and the target lookups walk the list of these that an Item
// holds.
struct ItemVersion {
  int32_t Version = 0;
  ItemState State;
  std::optional<Time> DeletionDate;
  // An unset date leaves its key out. A plain Time has no such state, and its zero value would
  // read as a date in year 1.
  std::string ProtectionKeyName;
  bool WithCustomerFragment = false;
  std::string CustomerFragmentId;
  // The types:: prefix is needed because the member takes the name of its own type and hides it
  // inside the struct. The same holds for the other members declared this way.
  types::ObjStatInfo ObjStatInfo;
  std::optional<types::CertificateVersionInfo> CertificateVersionInfo;
  std::string AccessId;
  std::string UniqueIdentifier;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Version, R"(json:"version,omitempty")");
    MV_FIELD(State, R"(json:"item_version_state,omitempty")");
    MV_FIELD(DeletionDate, R"(json:"deletion_date,omitempty")");
    MV_FIELD(ProtectionKeyName, R"(json:"protection_key_name,omitempty")");
    MV_FIELD(WithCustomerFragment, R"(json:"with_customer_fragment,omitempty")");
    MV_FIELD(CustomerFragmentId, R"(json:"customer_fragment_id,omitempty")");
    // The dates go straight into the version object, as in {"version":2,"creation_date":...}, not
    // under a key of their own. Turning this into an MV_FIELD would nest them and change the wire
    // form.
    MV_EMBED(ObjStatInfo);
    MV_FIELD(CertificateVersionInfo, R"(json:"certificate_version_info,omitempty")");
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier,omitempty")");
  }
};

// A version of the item as held in one target.
struct TargetItemVersion {
  std::string TargetName;
  bool IsLatestVersion = false;
  types::ItemVersion ItemVersion;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(TargetName, R"(json:"target_name,omitempty")");
    // Has no omitempty, so false is written too and a reader need not treat a missing key as an
    // answer.
    MV_FIELD(IsLatestVersion, R"(json:"latest_version")");
    // Embedding goes two levels deep here: the keys of the version, and the dates it embeds in
    // turn, land beside target_name. A new key in ItemVersion must therefore not clash with the
    // two keys above.
    MV_EMBED(ItemVersion);
  }
};

// An association of the item with a target. Its JSON form is its own: the
// attributes "github_repositories_names" and "github_environments_names" hold
// JSON list texts in memory and travel as JSON arrays.
struct ItemTargetAssociation {
  std::string AssociationID;
  std::string TargetName;
  int64_t TargetID = 0;
  std::string TargetType;
  // The map is ordered, so attributes are written in key order whatever order they were set in.
  // Values are text: a number read as 5 is kept as "5" and an object as compact JSON. A null is
  // dropped on reading, so afterwards it looks the same as a missing attribute.
  std::map<std::string, std::string> Attributes;
  // A list attribute whose text is not a JSON list is written as null instead of failing the call.
  // Empty texts, a zero id and an empty map are left out, so a default association becomes {}.
  Result<std::string> MarshalJSON() const;
  // Together with MarshalJSON this takes the place of a Reflect, which the type lacks. That is
  // also why the type does not appear in the record list at the end of the header.
  Result<void> UnmarshalJSON(std::string_view data);
  // Its texts and attributes, as a decoding budget counts them: the wire
  // form its decoding goes through is not kept.
  size_t HeldBytes() const;
};

// An association of a target with an item, as the target lists it.
struct TargetItemAssociation {
  std::string AssociationID;
  int64_t ItemID = 0;
  std::string ItemName;
  types::ItemType ItemType;
  int64_t GWClusterID = 0;
  std::map<std::string, std::string> Attributes;
  AssocRelationship ItemRelationship;
  void Reflect(reflect::DeferredFields auto& f) {
    // The association id, the item name and the item type are written even when empty. A zero item
    // id or cluster id leaves its key out, so on the wire zero and unset are the same.
    MV_FIELD(AssociationID, R"(json:"assoc_id")");
    MV_FIELD(ItemID, R"(json:"item_id,omitempty")");
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ItemType, R"(json:"item_type")");
    MV_FIELD(GWClusterID, R"(json:"cluster_id,omitempty")");
    MV_FIELD(Attributes, R"(json:"attributes,omitempty")");
    MV_FIELD(ItemRelationship, R"(json:"relationship,omitempty")");
  }
};

struct GatewayDetailsForItemReplyObj {
  int64_t ClusterId = 0;
  std::string ClusterName;
  std::string ClusterUrl;
  bool IsAvailable = false;
  DesktopAppConf DesktopApp;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClusterId, R"(json:"cluster_id,omitempty")");
    MV_FIELD(ClusterName, R"(json:"cluster_name,omitempty")");
    MV_FIELD(ClusterUrl, R"(json:"cluster_url,omitempty")");
    // An unavailable gateway has no such key at all, so a reader must take its absence as false.
    MV_FIELD(IsAvailable, R"(json:"is_cluster_available,omitempty")");
    // For a plain record omitempty has no effect, so a gateway with just ClusterId 3 becomes
    // {"cluster_id":3,"desktop_app":{}}.
    MV_FIELD(DesktopApp, R"(json:"desktop_app,omitempty")");
  }
};

struct ItemDisplayMetadata {
  std::vector<CustomField> Fields;
  // A vector has no null state of its own, and an empty one without omitempty is written as null,
  // not as [].
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Fields, R"(json:"fields")"); }
};

// Hosts of a linked item: host name to description.
struct LinkedDetails {
  std::map<std::string, std::string> Hosts;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Hosts, R"(json:"hosts")"); }
  // The host names (in no promised order).
  std::vector<std::string> ConvertHostsMapToHostsList() const;
};

// The lines of Reflect set the key order on the wire, and a test compares a whole item text byte
// for byte, so a new member needs its line in the right place. Another test holds the record to
// 1024 bytes, as a joined listing keeps one per item. Bulky new details belong behind a Box or
// ValueBox, not inline.
struct Item {
  std::string ItemName;
  int64_t ItemID = 0;
  std::string DisplayId;
  types::ItemType ItemType;
  types::ItemSubType ItemSubType;
  std::string ItemMetadata;
  std::vector<std::string> Tags;
  int64_t Size = 0;
  int32_t LastVersion = 0;
  bool WithCustomerFragment = false;
  bool IsEnabled = false;
  std::string PublicValue;
  std::string Certificates;
  std::string ProtectionKeyName;
  types::ItemType ProtectionKeyType;
  std::string CertIssuerSignerKeyName;
  std::vector<std::string> ClientPermissions;
  types::ItemState ItemState;
  std::optional<Time> DeletionDate;
  // Has three states: unset leaves the key out, while false and true are both written, because
  // omitempty asks whether the optional is set and not what it holds.
  std::optional<bool> AutoRotate;
  std::optional<int64_t> RotationInterval;
  std::optional<Time> NextRotationDate;
  std::optional<Time> LastRotationDate;
  // Elements are optional because a null in the list is accepted and keeps its place. Reading
  // [{...},null] gives two elements, so test has_value before using one.
  std::vector<std::optional<types::ItemVersion>> ItemVersions;
  std::vector<std::optional<TargetItemVersion>> TargetVersions;
  // An unset Box leaves its key out of the JSON, which differs from the ValueBox below.
  Box<types::LinkedDetails> LinkedDetails;
  // Lies inline and has no unset state, so its tag uses omitzero to leave the key out when the
  // record is at its zero value. Under omitempty it would be written as {}, as happens in the
  // request body below.
  types::CertificateIssueInfo CertificateIssueInfo;
  // Acts as an empty record when nothing is stored: it is written as {}, and reading {} leaves
  // Held() null, so an item without such details takes no extra room. Ask Held() to learn whether
  // anything is stored.
  ValueBox<types::ItemGeneralInfo> ItemGeneralInfo;
  std::string CustomerFragmentId;
  // The value 0, regular, leaves its key out. Personal (1) and sharing (2) are written as numbers.
  types::ItemAccessibility ItemAccessibility;
  bool IsAccessRequestEnabled = false;
  std::string AccessRequestStatus;
  types::AccessRequestStatus LastAccessRequestStatus;
  // Can hold null entries, which the lookups below pass over.
  std::vector<std::optional<ItemTargetAssociation>> ItemTargetsAssoc;
  // Its key has no omitempty, so an unset value is written as null and stays distinct from an
  // explicit false.
  std::optional<bool> ItemProtected;
  Box<RuleAssigner> SharedBy;
  Box<types::LockingInfo> LockingInfo;
  types::ObjStatInfo ObjStatInfo;
  std::vector<GatewayDetailsForItemReplyObj> GatewayDetails;
  Box<BastionsList> BastionDetails;
  std::vector<ItemQJNSyncAssociation> QJNSyncAssociatedItems;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  Box<FileDownloadInstructions> FileDownload;

  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ItemID, R"(json:"item_id")");
    MV_FIELD(DisplayId, R"(json:"display_id")");
    MV_FIELD(ItemType, R"(json:"item_type")");
    MV_FIELD(ItemSubType, R"(json:"item_sub_type")");
    MV_FIELD(ItemMetadata, R"(json:"item_metadata")");
    MV_FIELD(Tags, R"(json:"item_tags")");
    MV_FIELD(Size, R"(json:"item_size")");
    MV_FIELD(LastVersion, R"(json:"last_version")");
    MV_FIELD(WithCustomerFragment, R"(json:"with_customer_fragment")");
    MV_FIELD(IsEnabled, R"(json:"is_enabled")");
    MV_FIELD(PublicValue, R"(json:"public_value")");
    MV_FIELD(Certificates, R"(json:"certificates")");
    MV_FIELD(ProtectionKeyName, R"(json:"protection_key_name")");
    MV_FIELD(ProtectionKeyType, R"(json:"protection_key_type,omitempty")");
    MV_FIELD(CertIssuerSignerKeyName, R"(json:"cert_issuer_signer_key_name,omitempty")");
    // An empty list leaves the key out here, while the empty item_tags above are written as null.
    MV_FIELD(ClientPermissions, R"(json:"client_permissions,omitzero")");
    MV_FIELD(ItemState, R"(json:"item_state,omitempty")");
    MV_FIELD(DeletionDate, R"(json:"deletion_date,omitempty")");
    MV_FIELD(AutoRotate, R"(json:"auto_rotate,omitempty")");
    MV_FIELD(RotationInterval, R"(json:"rotation_interval,omitempty")");
    MV_FIELD(NextRotationDate, R"(json:"next_rotation_date,omitempty")");
    MV_FIELD(LastRotationDate, R"(json:"last_rotation_date,omitempty")");
    MV_FIELD(ItemVersions, R"(json:"item_versions,omitempty")");
    MV_FIELD(TargetVersions, R"(json:"target_versions,omitempty")");
    MV_FIELD(LinkedDetails, R"(json:"linked_details,omitempty")");
    MV_FIELD(CertificateIssueInfo, R"(json:"certificate_issue_details,omitzero")");
    MV_FIELD(ItemGeneralInfo, R"(json:"item_general_info,omitempty")");
    MV_FIELD(CustomerFragmentId, R"(json:"customer_fragment_id,omitempty")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility,omitempty")");
    MV_FIELD(IsAccessRequestEnabled, R"(json:"is_access_request_enabled")");
    MV_FIELD(AccessRequestStatus, R"(json:"access_request_status")");
    MV_FIELD(LastAccessRequestStatus, R"(json:"last_access_request_status,omitempty")");
    MV_FIELD(ItemTargetsAssoc, R"(json:"item_targets_assoc,omitempty")");
    MV_FIELD(ItemProtected, R"(json:"delete_protection")");
    MV_FIELD(SharedBy, R"(json:"shared_by,omitempty")");
    MV_FIELD(LockingInfo, R"(json:"locking_info,omitempty")");
    // The dates come out at this place, after locking_info and before gateway_details. Moving the
    // line changes the text of an item.
    MV_EMBED(ObjStatInfo);
    MV_FIELD(GatewayDetails, R"(json:"gateway_details")");
    MV_FIELD(BastionDetails, R"(json:"bastion_details,omitempty")");
    MV_FIELD(QJNSyncAssociatedItems, R"(json:"qjn_sync_associated_items,omitempty")");
    MV_FIELD(ItemCustomFieldsDetails, R"(json:"item_custom_fields_details,omitempty")");
    MV_FIELD(FileDownload, R"(json:"file_download,omitempty")");
  }

  // The target name of the first association with that id; empty if none.
  std::string FindTargetName(std::string_view assocId) const;
  // The association id of the first association with that target name.
  std::string FindTargetAssocId(std::string_view targetName) const;
};

// The association that provisions SSH keys to the named target; with an
// empty name, the first provisioning association.
std::optional<ItemTargetAssociation> FindSSHKeyProvisioningAssociation(
    const std::vector<std::optional<ItemTargetAssociation>>& assocs, std::string_view targetName);

struct DescribeItemOutput {
  std::optional<types::Item> Item;
  // With an empty tag the member's name becomes the key, and without omitempty an unset item is
  // written as null instead of being left out.
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Item, ""); }
};

// The body of an item create or update; only the members the operation
// concerns are set.
struct SetItemRequestBodyParams {
  // Travels under a key that differs from the member's name, and false is written too. Reading
  // ignores the case of keys, so "updateonlydetails" fills it as well.
  bool UpdateOnlyInfo = false;
  std::string FileOp;
  // Is not optional, so it is written as {} even when untouched. The merge into ItemGeneralInfo
  // keeps the stored issuer details when this is at its default; a body with MaxTTL 7 replaces a
  // stored 100.
  types::CertificateIssueInfo CertificateIssueInfo;
  std::string ScepChallengePassword;
  // Follows the same rule as the issuer details: a default value leaves the stored producer
  // details as they are.
  types::DynamicSecretProducerInfo DynamicSecretProducerInfo;
  // When set, replaces the stored details as a whole instead of field by field. A body that sets
  // just RotationHour resets a stored MaxVersions of 9 to 0, so fill in whatever must survive.
  std::optional<SetRotatedSecretDetailsInfo> RotatedSecretDetailsInfo;
  // Also replaces what is stored: a public key held before the merge is empty after it.
  std::optional<SetClassicKeyDetailsInfo> ClassicKeyDetailsInfo;
  std::optional<SetTokenizerInfo> TokenizerInfo;
  std::optional<SetCertificateInfo> CertificateInfo;
  std::optional<types::SetOidcClientInfo> OidcClientInfo;
  std::optional<Trellant> TrellantInfo;
  std::optional<types::AgenticRules> AgenticRules;
  std::optional<StaticSecretDetailsInfo> StaticSecretInfo;
  // Ends up inside the static secret details of ItemGeneralInfo and leaves their other fields,
  // such as the username, alone.
  std::optional<types::FileInfo> FileInfo;
  std::optional<BodySecretValue> SecretValue;
  std::optional<BodySecretWithClassicKeyValue> SecretWithClassicKeyValue;
  std::string BodyItemValue;
  std::optional<PasswordPolicyInfo> PasswordPolicy;
  std::optional<bool> SkipDryRun;
  // Unlike the rotated secret details this is merged by field: an empty ExternalItemId or a zero
  // Version keeps the stored value.
  std::optional<types::ImporterInfo> ImporterInfo;
  // An empty text leaves the stored metadata unchanged, so it cannot be used to clear it.
  std::string DisplayMetadata;
  std::string Certificates;
  std::optional<types::CertificateTemplateInfo> CertificateTemplateInfo;
  types::CertificateFormat CertificateFormat;
  std::vector<CertificateExpirationEvent> KeyCertificateExpirationEvent;
  // An empty event list is left out of the JSON and so looks like one that was never set. This
  // flag travels beside the list and can carry the difference.
  bool SetKeyCertificateEvents = false;
  std::vector<NextAutoRotationEvent> NextRotationEvents;
  bool SetRotationEvents = false;
  // Zero is left out of the JSON, as is a false AutoRotate below. Neither can be sent explicitly,
  // unlike the optional members of the same names in Item.
  int32_t RotationInterval = 0;
  bool AutoRotate = false;
  std::optional<ItemQJNSyncInput> SkipQJNSyncAssociation;
  std::string QJNPrefix;
  bool UsePrefixAsFilter = false;
  std::vector<std::string> QJNTags;
  // Being optional, it can send an explicit false, which UsePrefixAsFilter cannot because its
  // false is left out.
  std::optional<bool> UseTagsAsFilter;
  std::optional<std::string> GcpSmRegions;
  types::GithubParams GithubParams;
  std::optional<bool> LockOnRead;
  std::optional<bool> RotateOnUnlock;
  // Counts minutes once merged. A value of zero or less makes GetLockOnReadTTLMins fall back to
  // the caller's default.
  std::optional<int64_t> LockTTL;
  std::string AccessIdForVersion;
  std::string UniqueIdentifier;

  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(UpdateOnlyInfo, R"(json:"UpdateOnlyDetails")");
    MV_FIELD(FileOp, R"(json:"file_op,omitempty")");
    MV_FIELD(CertificateIssueInfo, R"(json:"cert_issue_details,omitempty")");
    MV_FIELD(ScepChallengePassword, R"(json:"scep_challenge_password,omitempty")");
    MV_FIELD(DynamicSecretProducerInfo, R"(json:"dynamic_secret_producer_details,omitempty")");
    MV_FIELD(RotatedSecretDetailsInfo, R"(json:"rotated_secret_details,omitempty")");
    MV_FIELD(ClassicKeyDetailsInfo, R"(json:"classic_key_details,omitempty")");
    MV_FIELD(TokenizerInfo, R"(json:"tokenizer_info,omitempty")");
    MV_FIELD(CertificateInfo, R"(json:"certificate_info,omitempty")");
    MV_FIELD(OidcClientInfo, R"(json:"oidc_client_info,omitempty")");
    MV_FIELD(TrellantInfo, R"(json:"trellant_details,omitempty")");
    MV_FIELD(AgenticRules, R"(json:"agentic_rules,omitempty")");
    MV_FIELD(StaticSecretInfo, R"(json:"static_secret_info,omitempty")");
    MV_FIELD(FileInfo, R"(json:"file_info,omitempty")");
    MV_FIELD(SecretValue, R"(json:"secret_value,omitempty")");
    MV_FIELD(SecretWithClassicKeyValue, R"(json:"secret_with_classic_key_value,omitempty")");
    MV_FIELD(BodyItemValue, R"(json:"item_value")");
    MV_FIELD(PasswordPolicy, R"(json:"password_policy,omitempty")");
    MV_FIELD(SkipDryRun, R"(json:"skip_dry_run,omitempty")");
    MV_FIELD(ImporterInfo, R"(json:"importer_info,omitempty")");
    MV_FIELD(DisplayMetadata, R"(json:"display_metadata,omitempty")");
    MV_FIELD(Certificates, R"(json:"certificates")");
    MV_FIELD(CertificateTemplateInfo, R"(json:"certificate_template_info")");
    MV_FIELD(CertificateFormat, R"(json:"certificate_format,omitempty")");
    MV_FIELD(KeyCertificateExpirationEvent, R"(json:"expiration_events,omitempty")");
    MV_FIELD(SetKeyCertificateEvents, R"(json:"set_events,omitempty")");
    MV_FIELD(NextRotationEvents, R"(json:"next_rotation_events,omitempty")");
    MV_FIELD(SetRotationEvents, R"(json:"set_rotation_events,omitempty")");
    MV_FIELD(RotationInterval, R"(json:"rotation_interval,omitempty")");
    MV_FIELD(AutoRotate, R"(json:"auto_rotate,omitempty")");
    MV_FIELD(SkipQJNSyncAssociation, R"(json:"skip_qjn_sync_association,omitempty")");
    MV_FIELD(QJNPrefix, R"(json:"qjn_prefix,omitempty")");
    MV_FIELD(UsePrefixAsFilter, R"(json:"use_prefix_as_filter,omitempty")");
    MV_FIELD(QJNTags, R"(json:"qjn_tags,omitempty")");
    MV_FIELD(UseTagsAsFilter, R"(json:"use_tags_as_filter,omitempty")");
    MV_FIELD(GcpSmRegions, R"(json:"gcp_sm_regions,omitempty")");
    MV_FIELD(GithubParams, R"(json:"github_params,omitempty")");
    MV_FIELD(LockOnRead, R"(json:"lock_on_read,omitempty")");
    MV_FIELD(RotateOnUnlock, R"(json:"rotate_on_unlock,omitempty")");
    MV_FIELD(LockTTL, R"(json:"lock_ttl,omitempty")");
    // The empty tag gives this and the next member their own names as keys, with no omitting, so
    // both appear in every body even when empty.
    MV_FIELD(AccessIdForVersion, "");
    MV_FIELD(UniqueIdentifier, "");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in items.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_ITEMS_RECORDS(X)             \
  X(morvelin::types::ItemVersion)                   \
  X(morvelin::types::TargetItemVersion)             \
  X(morvelin::types::TargetItemAssociation)         \
  X(morvelin::types::GatewayDetailsForItemReplyObj) \
  X(morvelin::types::ItemDisplayMetadata)           \
  X(morvelin::types::LinkedDetails)                 \
  X(morvelin::types::Item)                          \
  X(morvelin::types::DescribeItemOutput)            \
  X(morvelin::types::SetItemRequestBodyParams)
// Stands outside the namespace, which is why the list spells out full type names. A record dropped
// from the list loses its shared description.
MORVELIN_TYPES_ITEMS_RECORDS(MORVELIN_REFLECT_EXTERN)
