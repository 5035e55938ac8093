/*
 * Builds new event records, sorts a forwarder's prefixed paths into lists, decrypts stored values
 * on demand and serves the fixed lookup tables. ExtractCleanPaths fills the lists that PathsByType
 * later picks from; the first matches its prefixes by exact case, the second folds case. GetVal is
 * the one function here that calls the store, and it keeps what it gets in the object. The tables
 * are built on their first call and then shared by reference.
 */
#include "microservices/duz/models/models.h"

#include "core/ascii.h"
#include "core/gofmt.h"
#include "infra/log/log.h"
#include "infra/utils/fatal_error.h"

namespace morvelin::models {

Result<EventDbObj> NewEventDbObj(std::string triggeringEventId, int64_t itemId, std::string itemName,
                                 std::string itemType, std::string itemTrackingId, std::string accountId,
                                 std::string userUniqueId, std::string requested, const types::EventType& eventType,
                                 models::EventDetails* details, const types::EventSource& source) {
  // This writes to the caller's object ahead of the copy made below, so the caller's details and
  // the event's own copy both end up with "pending".
  if (eventType == "request-access" && details != nullptr && details->RequestAccessDetails &&
      details->RequestAccessDetails->Status.empty()) {
    details->RequestAccessDetails->Status = types::AccessRequestStatus("pending");
  }
  // The comparison is exact: "tvx" passes, "TVX" does not.
  if (!source.empty() && source != kEventSourceTvx) {
    return Fail("invalid event source supplied {}", Q(std::string(source)));
  }
  // EventId, UserToken and both dates are not set here and keep their defaults.
  EventDbObj e;
  e.TriggeringEventId = std::move(triggeringEventId);
  e.ItemId = itemId;
  e.ItemName = std::move(itemName);
  e.ItemType = std::move(itemType);
  e.ItemTrackingId = std::move(itemTrackingId);
  e.AccountId = std::move(accountId);
  e.EventType = eventType;
  e.Requested = std::move(requested);
  e.Level = eventType.EventLevel();
  e.Status = std::string(kEventStatusOpen);
  e.DeliveryStatus = std::string(kDeliveryPending);
  e.UserUniqueId = std::move(userUniqueId);
  e.Source = source;
  // A copy, so later changes to the caller's details don't reach the event. With null the optional
  // stays empty.
  if (details != nullptr) e.EventDetails = *details;
  return e;
}

ForwarderTypedPaths NotiForwarderDbObj::ExtractCleanPaths() const {
  ForwarderTypedPaths out;
  // No prefix is the start of another, so the order of this table does not affect the result.
  const std::pair<std::string_view, std::vector<std::string>*> prefixes[] = {
      {"item:", &out.ItemPaths},
      {"target:", &out.TargetPaths},
      {"auth_method:", &out.AuthMethodPaths},
      {"gateway:", &out.GatewayPaths},
      {"k8s_injector:", &out.K8sInjectorPaths},
  };
  for (const auto& path : Paths) {
    bool sorted = false;
    for (const auto& [prefix, list] : prefixes) {
      if (path.starts_with(prefix)) {
        list->push_back(path.substr(prefix.size()));
        sorted = true;
        break;
      }
    }
    if (!sorted) log::Warnf("NotiForwarder {} has non-valid (without prefix) path: {}", NotiForwarderName, path);
  }
  return out;
}

// The reference points into this object and must not outlive it.
const std::vector<std::string>& ForwarderTypedPaths::PathsByType(std::string_view objectType) const {
  const std::string t = AsciiLower(objectType);
  if (t == "target") return TargetPaths;
  if (t == "auth_method") return AuthMethodPaths;
  if (t == "gateway") return GatewayPaths;
  if (t == "k8s_injector") return K8sInjectorPaths;
  return ItemPaths;
}

Result<std::string> EncryptedVal::GetVal(DuzDBAccess& db, std::string_view valueName, std::string_view ownerId) {
  // An empty value means "not known yet", so a secret that decrypts to "" is decrypted again on
  // the next call.
  if (!value.empty()) return value;
  if (encryptedVal.empty()) return std::string();
  auto plain = db.decryptVal(encryptedVal, std::string(ownerId));
  if (!plain) {
    return Fail(utils::NewFatalError(
        plain.error(), fmt::format("Failed to decrypt value name {}, Message: {}", valueName, plain.error().Message())));
  }
  // Reached on success only; after a failure value stays empty and a later call tries again.
  value = *plain;
  return value;
}

const std::map<int, std::string>& ItemStateToText() {
  static const std::map<int, std::string> m = {{0, "Enabled"}, {1, "Disabled"}, {2, "PendingDeletion"}};
  return m;
}

const std::map<std::string, int, std::less<>>& ItemStateFromText() {
  static const std::map<std::string, int, std::less<>> m = [] {
    std::map<std::string, int, std::less<>> r;
    // Derived from ItemStateToText, so a new state is added in one place. The texts must differ,
    // or a later number would replace an earlier one.
    for (const auto& [n, t] : ItemStateToText()) r[t] = n;
    return r;
  }();
  return m;
}

const std::map<int, std::string>& RotateStatusToText() {
  static const std::map<int, std::string> m = {{0, "Free"}, {1, "Locked"}};
  return m;
}

const std::map<int, bool>& AutoRotateToFlag() {
  static const std::map<int, bool> m = {{0, false}, {1, true}};
  return m;
}

const std::set<std::string, std::less<>>& KeyAlgorithmNames() {
  static const std::set<std::string, std::less<>> s = {
      "AES256GCM", "AES128GCM", "AES256CBC", "AES128CBC", "AES256SIV", "AES128SIV", "RSA1024",
      "RSA2048",   "RSA3072",   "RSA4096",   "EC224",     "EC256",     "EC384",     "EC521",
      "GPG",       "MLDSA44",   "MLDSA65",   "MLDSA87",   "MLKEM768",  "MLKEM1024", "MLKEM768X25519"};
  return s;
}

}  // namespace morvelin::models
