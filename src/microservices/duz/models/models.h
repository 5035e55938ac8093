// The account service's stored event and forwarder records, their small
// helpers, and the store interface the service reads and writes them
// through. The store and its database live in the service; only the
// operations below and their results are relied on here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "core/reflect.h"
#include "infra/types/access_types.h"
#include "infra/types/account_settings.h"
#include "infra/types/auth_methods.h"
#include "infra/types/cert_provisioning.h"
#include "infra/types/event_types.h"
#include "infra/types/events.h"
#include "infra/types/item_types.h"
#include "infra/types/target_types.h"

namespace morvelin::models {

// ---- stored event details, one record per kind ----

// The kinds stored as the data model writes them.
using types::CertificateErrorEventDetails;
using types::DynamicSecretEventDetails;
using types::GatewayEventDetails;
using types::MultiAuthFailureEventDetails;
using types::RotatedSecretEventDetails;
using types::SecretSyncEventDetails;
using types::UidRotationFailureEventDetails;
using CertificateScanningDetails = types::CertificateScanningSuccessDetails;

// NewEventDbObj looks at Status here and fills it when empty, but only for the "request-access"
// type. All keys carry omitempty, so a default record is written as {}.
struct RequestAccessEventDetails {
  std::string AccessId;
  std::map<std::string, std::string> ClientSubClaims;
  std::string Comment;
  std::vector<std::string> Capabilities;
  // Zero is left out of the JSON, so a reader cannot tell a stored 0 from a missing key.
  int64_t TtlInMin = 0;
  types::AccessRequestStatus Status;
  int64_t StatusChangedAt = 0;
  // The name in the tag is the JSON key, not the member's name. A member can be renamed freely,
  // but a changed key no longer matches details already written.
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
    MV_FIELD(ClientSubClaims, R"(json:"client_sub_claims,omitempty")");
    MV_FIELD(Comment, R"(json:"comment,omitempty")");
    MV_FIELD(Capabilities, R"(json:"capabilities,omitempty")");
    MV_FIELD(TtlInMin, R"(json:"ttl_in_min,omitempty")");
    MV_FIELD(Status, R"(json:"status,omitempty")");
    MV_FIELD(StatusChangedAt, R"(json:"status_changed_at,omitempty")");
  }
};

struct CertificateEventDetails {
  std::string ItemMetadata;
  Time NotAfter;
  int64_t ParentCertificateIssuerItemID = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemMetadata, R"(json:"item_metadata,omitempty")");
    // No omitempty here: an unset time is still written, as "0001-01-01T00:00:00Z", while the two
    // fields around it vanish when empty or zero.
    MV_FIELD(NotAfter, R"(json:"not_after")");
    MV_FIELD(ParentCertificateIssuerItemID, R"(json:"parent_certificate_issuer_item_id,omitempty")");
  }
};

// AccessID and Comment are written even when empty, so a default record becomes
// {"access_id":"","comment":""}; only the claims are left out.
struct ApplyJustificationDetails {
  std::string AccessID;
  std::string Comment;
  std::map<std::string, std::string> ClientSubClaims;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccessID, R"(json:"access_id")");
    MV_FIELD(Comment, R"(json:"comment")");
    MV_FIELD(ClientSubClaims, R"(json:"client_sub_claims,omitempty")");
  }
};

struct EmailAuthMethodApprovedEventDetails {
  std::string EncEmail;  // the address, encrypted
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(EncEmail, R"(json:"enc_email,omitempty")"); }
};

struct UsageEventDetails {
  int64_t IntervalByDays = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    // A value of 30 is written as {"interval_by_days":30}, and 0 as {}.
    MV_FIELD(IntervalByDays, R"(json:"interval_by_days,omitempty")");
  }
};

struct CertificateProvisioningDetails {
  std::string TargetName;
  // With an empty tag the key is the member's own name, "TargetName", and an empty text is still
  // written. Renaming this member would therefore change the stored JSON.
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(TargetName, ""); }
};

struct SSHKeyProvisioningDetails {
  std::string TargetName;
  std::string Error;
  void Reflect(reflect::DeferredFields auto& f) {
    // Keyed by the member name as in CertificateProvisioningDetails, so it too is always written;
    // Error appears only when it holds text.
    MV_FIELD(TargetName, "");
    MV_FIELD(Error, R"(json:"error,omitempty")");
  }
};

struct ItemNextRotationEventDetails {
  int64_t NextRotation = 0;  // seconds since 1970-01-01 UTC
  void Reflect(reflect::DeferredFields auto& f) {
    // A zero NextRotation is omitted, so the record is then written as {} rather than with a date
    // in 1970.
    MV_FIELD(NextRotation, R"(json:"next_rotation,omitempty")");
  }
};

struct RateLimitEventDetails {
  std::string AccountId;
  std::string AccessId;
  std::string UniqueIdentifier;  // may be stored encrypted
  std::string Action;
  Time Timestamp;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccountId, R"(json:"account_id,omitempty")");
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier,omitempty")");
    MV_FIELD(Action, R"(json:"action,omitempty")");
    // Always written, even when unset, so this record never becomes an empty object.
    MV_FIELD(Timestamp, R"(json:"timestamp")");
  }
};

struct ClientsUsageEventDetails {
  int64_t ClientsLimit = 0;
  // The member has the same name as its type, which is why the type is qualified with types::.
  types::Product Product;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClientsLimit, R"(json:"clients_limit,omitempty")");
    MV_FIELD(Product, R"(json:"product,omitempty")");
  }
};

struct ClientExceededLimitEventDetails {
  std::string AccountId;
  std::string AccessId;
  // Plain text here, whereas ClientsUsageEventDetails holds a types::Product; the two members
  // cannot be assumed interchangeable.
  std::string Product;
  int64_t ExceededClientsCount = 0;
  Time Timestamp;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccountId, R"(json:"account_id,omitempty")");
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
    MV_FIELD(Product, R"(json:"product,omitempty")");
    MV_FIELD(ExceededClientsCount, R"(json:"exceeded_clients_count,omitempty")");
    MV_FIELD(Timestamp, R"(json:"timestamp")");
  }
};

// The details of a stored event: one optional member per kind; a creator
// fills the member of its kind.
struct EventDetails {
  // The struct itself does not stop several members from being set at once; each one that is set
  // gets written under its own key.
  std::optional<RequestAccessEventDetails> RequestAccessDetails;
  std::optional<RotatedSecretEventDetails> RotatedSecretDetails;
  std::optional<DynamicSecretEventDetails> DynamicSecretDetails;
  std::optional<models::CertificateEventDetails> CertificateDetails;
  // Here and below, a member that shares its type's name hides that type inside the struct. The
  // models:: qualifier keeps the type reachable, so it must stay.
  std::optional<models::CertificateErrorEventDetails> CertificateErrorEventDetails;
  std::optional<MultiAuthFailureEventDetails> MultiAuthFailureDetails;
  std::optional<UidRotationFailureEventDetails> UidRotationFailureDetails;
  std::optional<models::ApplyJustificationDetails> ApplyJustificationDetails;
  std::optional<EmailAuthMethodApprovedEventDetails> EmailAuthMethodApprovedDetails;
  std::optional<models::UsageEventDetails> UsageEventDetails;
  std::optional<models::GatewayEventDetails> GatewayEventDetails;
  std::optional<models::CertificateProvisioningDetails> CertificateProvisioningDetails;
  std::optional<models::SSHKeyProvisioningDetails> SSHKeyProvisioningDetails;
  std::optional<models::CertificateScanningDetails> CertificateScanningDetails;
  std::optional<models::ItemNextRotationEventDetails> ItemNextRotationEventDetails;
  std::optional<models::RateLimitEventDetails> RateLimitEventDetails;
  std::optional<models::ClientsUsageEventDetails> ClientsUsageEventDetails;
  std::optional<models::SecretSyncEventDetails> SecretSyncEventDetails;
  std::optional<types::AuthMethodEventDetails> AuthMethodDetails;
  std::optional<types::UidTokenAboutToExpireEventDetails> UidTokenAboutToExpireDetails;
  std::optional<types::GatewayCertificateEventDetails> GatewayCertificateDetails;
  std::optional<types::KMIPCertificateEventDetails> KMIPCertificateDetails;
  std::optional<types::InjectorCertificateEventDetails> InjectorCertificateDetails;
  std::optional<types::SecretUnlockedEventDetails> SecretUnlockedDetails;
  std::optional<types::ResourceAccessedEventDetails> ResourceAccessedDetails;
  std::optional<models::ClientExceededLimitEventDetails> ClientExceededLimitEventDetails;
  // An unset member writes nothing, so empty details give {}. A member that is set but holds only
  // defaults is still written, for instance as "item_prior_rotation_event_details":{}. Members are
  // written in the order listed here, whatever order they were filled in.
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(RequestAccessDetails, R"(json:"request_access_details,omitempty")");
    MV_FIELD(RotatedSecretDetails, R"(json:"rotated_secret_details,omitempty")");
    MV_FIELD(DynamicSecretDetails, R"(json:"dynamic_secret_details,omitempty")");
    MV_FIELD(CertificateDetails, R"(json:"certificate_details,omitempty")");
    MV_FIELD(CertificateErrorEventDetails, R"(json:"certificate_error_details,omitempty")");
    MV_FIELD(MultiAuthFailureDetails, R"(json:"multi_auth_failure_details,omitempty")");
    MV_FIELD(UidRotationFailureDetails, R"(json:"uid_rotation_failure_details,omitempty")");
    MV_FIELD(ApplyJustificationDetails, R"(json:"apply_justification_details,omitempty")");
    MV_FIELD(EmailAuthMethodApprovedDetails, R"(json:"email_auth_method_approved_details,omitempty")");
    MV_FIELD(UsageEventDetails, R"(json:"usage_event_details,omitempty")");
    MV_FIELD(GatewayEventDetails, R"(json:"gateway_event_details,omitempty")");
    MV_FIELD(CertificateProvisioningDetails, R"(json:"certificate_provisioning_details,omitempty")");
    MV_FIELD(SSHKeyProvisioningDetails, R"(json:"ssh_key_provisioning_details,omitempty")");
    // The key says "success" where the member says "scanning"; stored details are found by the
    // key.
    MV_FIELD(CertificateScanningDetails, R"(json:"certificate_success_details,omitempty")");
    // The key says "prior" although the member is named for the next rotation. Aligning the two
    // would make stored details unreadable under this member.
    MV_FIELD(ItemNextRotationEventDetails, R"(json:"item_prior_rotation_event_details,omitempty")");
    MV_FIELD(RateLimitEventDetails, R"(json:"rate_limit_event_details,omitempty")");
    MV_FIELD(ClientsUsageEventDetails, R"(json:"clients_usage_event_details,omitempty")");
    MV_FIELD(SecretSyncEventDetails, R"(json:"secret_sync_event_details,omitempty")");
    MV_FIELD(AuthMethodDetails, R"(json:"auth_method_details,omitempty")");
    MV_FIELD(UidTokenAboutToExpireDetails, R"(json:"uid_token_about_to_expire_details,omitempty")");
    MV_FIELD(GatewayCertificateDetails, R"(json:"gateway_certificate_details,omitempty")");
    MV_FIELD(KMIPCertificateDetails, R"(json:"kmip_certificate_details,omitempty")");
    MV_FIELD(InjectorCertificateDetails, R"(json:"injector_certificate_details,omitempty")");
    MV_FIELD(SecretUnlockedDetails, R"(json:"secret_unlocked_details,omitempty")");
    MV_FIELD(ResourceAccessedDetails, R"(json:"resource_accessed_details,omitempty")");
    MV_FIELD(ClientExceededLimitEventDetails, R"(json:"client_exceeded_limit_event_details,omitempty")");
  }
};

// ---- stored events ----

inline constexpr std::string_view kEventStatusOpen = "open";
// Values for DeliveryStatus, which is separate from Status: a new event is "open" and "pending" at
// the same time.
inline constexpr std::string_view kDeliveryPending = "pending";
inline constexpr std::string_view kDeliverySent = "sent";
// The one known event source besides none.
inline constexpr std::string_view kEventSourceTvx = "tvx";

// Made by NewEventDbObj and handed to InsertEvent. The record has no Reflect of its own; the JSON
// keys in this header belong to the details it carries.
struct EventDbObj {
  // Still 0 in a record fresh from NewEventDbObj.
  int64_t EventId = 0;
  std::string TriggeringEventId;
  int64_t ItemId = 0;
  std::string ItemName;
  std::string ItemType;
  std::string ItemTrackingId;
  std::string AccountId;
  types::EventType EventType;
  std::string Requested;
  // NewEventDbObj takes it from EventType once. Changing EventType afterwards leaves the old level
  // in place, so set both together.
  types::EventLevel Level;
  std::string Status;
  std::string DeliveryStatus;
  std::string UserUniqueId;
  std::string UserToken;
  types::EventSource Source;
  // Empty when the creator passed no details, which differs from details that are present with no
  // member set.
  std::optional<models::EventDetails> EventDetails;
  Time CreationDate;
  Time ModificationDate;
};

// A new event about an object: level from the event-type table ("warning"
// for a type it lacks), status "open", delivery "pending". An access
// request without a status gets "pending" as its status, in the caller's
// details. A source other than none or "tvx" fails with
// "invalid event source supplied %q".
Result<EventDbObj> NewEventDbObj(std::string triggeringEventId, int64_t itemId, std::string itemName,
                                 std::string itemType, std::string itemTrackingId, std::string accountId,
                                 std::string userUniqueId, std::string requested, const types::EventType& eventType,
                                 models::EventDetails* details, const types::EventSource& source);

// ---- stored forwarders ----

// A forwarder's paths without their kind prefixes, one list per kind.
struct ForwarderTypedPaths {
  // Also the fallback list of PathsByType, so it answers for item types such as "STATIC_SECRET"
  // and for an empty type. The five lists can be filled by position in a braced initialiser, so
  // reordering them would silently swap kinds.
  std::vector<std::string> ItemPaths;
  std::vector<std::string> TargetPaths;
  std::vector<std::string> AuthMethodPaths;
  std::vector<std::string> GatewayPaths;
  // Like the other lists, it keeps the order of the stored paths and any duplicates among them.
  std::vector<std::string> K8sInjectorPaths;
  // The list for an object type, compared without case: "target",
  // "auth_method", "gateway", "k8s_injector"; any other type (an item
  // type) gives the item paths.
  const std::vector<std::string>& PathsByType(std::string_view objectType) const;
};

struct NotiForwarderDbObj {
  int64_t NotiForwarderId = 0;
  std::string NotiForwarderName;
  std::string AccountId;
  std::string Description;
  int64_t GatewayClusterId = 0;
  std::string NotiForwarderType;
  std::vector<types::EventType> NotificationTypes;
  // An entry such as "target:/t1" is split by ExtractCleanPaths, which works on copies and leaves
  // this list unchanged.
  std::vector<std::string> Paths;  // each with its kind prefix
  std::string RunnerType;
  int64_t TimespanInSec = 0;
  Time LastRunAt;
  bool IsEnabled = false;
  // Optional, so a forwarder without public details differs from one whose details are blank.
  std::optional<types::NotiForwarderPublicDetailsInput> PublicDetails;
  int32_t LatestVersion = 0;
  int32_t Version = 0;
  int64_t NotiForwarderVersionId = 0;
  int64_t ProtectionKeyId = 0;
  std::string ProtectionKeyFragmentId;
  int32_t ProtectionKeyVersion = 0;
  std::string ProtectionKeyType;
  std::string DerivationData;
  std::string EncNotiForwarderDetails;
  Time CreationDate;
  Time ModificationDate;
  // Unlike the dates above, this one can be absent, so test it before reading it.
  std::optional<Time> UsageDate;

  // Sorts the paths by prefix ("item:", "target:", "auth_method:",
  // "gateway:", "k8s_injector:", case-sensitive) and drops the prefix; a
  // path without one is left out with a warning.
  ForwarderTypedPaths ExtractCleanPaths() const;
};

// ---- records the event jobs read ----

struct ObjectInfo {
  int64_t Id = 0;
  std::string Name;
  std::string AccountId;
  // Tells apart the kinds of object that share this record; Id alone does not say which kind it
  // belongs to.
  std::string ObjectType;
};

// GetItemsById returns these in a map keyed by a 64-bit id.
struct ItemDbObj {
  int64_t ItemId = 0;
  std::string DisplayId;
  std::string ItemName;
  std::string ItemType;
  std::string AccountId;
  bool IsEnabled = false;
};

// The three flags start false, so a record built by hand is neither valid, internal nor approved
// until each flag is set.
struct AuthMethodDbObj {
  int64_t Id = 0;
  std::string Name;
  std::string AccountId;
  std::string AccessId;
  bool IsValid = false;
  bool IsInternal = false;
  bool IsApproved = false;
};

struct AccountUsageEventSetting {
  std::string AccountId;
  types::UsageEventSetting UsageEventSetting;
};

// Declared ahead because GetVal takes a reference to the store, while the store's own methods name
// CustomerDbObj, which holds EncryptedVal. Neither could come first without it.
class DuzDBAccess;

// A value stored encrypted for an owner; the plain text is kept once known.
struct EncryptedVal {
  // Wins over encryptedVal whenever it is not empty, so code that replaces encryptedVal must also
  // clear this. GetVal writes it without a lock; threads sharing one object need their own.
  std::string value;
  // Stays in place after decryption, so the object holds both forms from then on.
  std::string encryptedVal;
  // The plain text: the known one, "" for nothing stored, else the store's
  // decryption (kept). A decryption failure is a fatal error of the work
  // that asked: "Failed to decrypt value name %v, Message: %v".
  Result<std::string> GetVal(DuzDBAccess& db, std::string_view valueName, std::string_view ownerId);
};

struct AccountDbObj {
  std::string AccountId;
  // The link from an account to its customer: the id that GetCustomerById expects.
  std::string CustomerId;
  std::string AccountAlias;
};

struct CustomerDbObj {
  std::string CustomerId;
  // The two names are decrypted separately, each on its own first GetVal. Loading the record alone
  // does not give their plain text.
  EncryptedVal CompanyName;
  EncryptedVal CustomerName;
};

// ---- the store ----

// A database handle: the plain one of GetSqlDBHandle, or the transaction
// handle Transact passes to its function.
struct DBHandle {
  int64_t tx = 0;  // 0: outside a transaction
};

// The queries take a handle first, and that handle decides whether they join a transaction. Inside
// Transact, pass on the handle given to fn; one from GetSqlDBHandle would put the call outside the
// transaction.
class DuzDBAccess {
 public:
  // Lets an implementation be destroyed through a pointer to this interface.
  virtual ~DuzDBAccess() = default;
  virtual DBHandle GetSqlDBHandle() = 0;
  // Runs fn in one transaction, undone when fn fails; fn's error or the
  // store's.
  virtual Result<void> Transact(const std::function<Result<void>(DBHandle)>& fn) = 0;
  // Takes no handle, so it is not tied to a transaction. EncryptedVal::GetVal calls it and turns
  // its failure into a fatal error.
  virtual Result<std::string> decryptVal(const std::string& encrypted, const std::string& ownerId) = 0;

  // The event is const, so its EventId is not updated by the call; use the returned number.
  virtual Result<int64_t> InsertEvent(DBHandle h, const EventDbObj& event) = 0;
  // The filters are plain strings, so a types::EventType must be converted to text first.
  virtual Result<std::vector<EventDbObj>> GetEventsWithSendStatus(DBHandle h, const std::string& accountId,
                                                                  const std::string& sendStatus,
                                                                  const std::string& eventType,
                                                                  const std::string& objectType) = 0;
  // Takes ids, not records, so EventDbObj copies already read keep their old DeliveryStatus.
  virtual Result<void> UpdateEventsSendStatus(DBHandle h, const std::string& accountId,
                                              const std::vector<int64_t>& eventIds, const std::string& status) = 0;

  // Look results up with find or at: operator[] on a missing id would add a default record that
  // looks like a real item with id 0.
  virtual Result<std::map<int64_t, ItemDbObj>> GetItemsById(DBHandle h, const std::string& accountId,
                                                            const std::vector<int64_t>& ids, bool lastSwitchOff) = 0;
  // Unlike GetItemsById it takes no account id; the AccountId in each record says whose it is.
  virtual Result<std::map<int64_t, AuthMethodDbObj>> GetAuthMethodsById(DBHandle h,
                                                                        const std::vector<int64_t>& ids) = 0;
  // The current time is passed in here and in the three queries below, so one run can use the same
  // moment for all of them and a test can fix it.
  virtual Result<std::vector<ObjectInfo>> GetUnusedItemsForTriggerEvents(DBHandle h, const std::string& accountId,
                                                                         const Time& now, int64_t days) = 0;
  virtual Result<std::vector<ObjectInfo>> GetUnrotatedSecretsForTriggerEvents(DBHandle h,
                                                                              const std::string& accountId,
                                                                              const Time& now, int64_t days) = 0;
  virtual Result<std::vector<ObjectInfo>> GetUnusedAuthMethodsForTriggerEvents(DBHandle h,
                                                                               const std::string& accountId,
                                                                               const Time& now, int64_t days) = 0;
  virtual Result<std::vector<ObjectInfo>> GetUnrotatedApiKeysForTriggerEvents(DBHandle h,
                                                                              const std::string& accountId,
                                                                              const Time& now, int64_t days) = 0;

  // Returns full records, whose Paths still carry their kind prefixes; call ExtractCleanPaths
  // before comparing them with object names.
  virtual Result<std::vector<NotiForwarderDbObj>> ListEnabledImmediateNotiForwardersForAccount(
      DBHandle h, const std::string& accountId) = 0;
  virtual Result<types::AccountGeneralSettings> GetAccountGeneralSettings(DBHandle h,
                                                                          const std::string& accountId) = 0;
  virtual Result<AccountDbObj> GetAccountById(DBHandle h, const std::string& accountId) = 0;
  virtual Result<CustomerDbObj> GetCustomerById(DBHandle h, const std::string& customerId) = 0;
};

// ---- fixed tables ----

const std::map<int, std::string>& ItemStateToText();      // 0 "Enabled", 1 "Disabled", 2 "PendingDeletion"
// The inverse of ItemStateToText, so "Disabled" gives 1. Lookups are case-sensitive; use find for
// text that may be unknown, as at throws.
const std::map<std::string, int, std::less<>>& ItemStateFromText();
const std::map<int, std::string>& RotateStatusToText();   // 0 "Free", 1 "Locked"
const std::map<int, bool>& AutoRotateToFlag();            // 0 false, 1 true
// Names match by exact case: "AES256GCM" is found, "aes256gcm" is not. The transparent comparator
// lets contains take a string_view without building a string.
const std::set<std::string, std::less<>>& KeyAlgorithmNames();

}  // namespace morvelin::models
