// Activate, Revoke and Destroy: the KMIP "State" attribute of a key and the
// platform's own item state, moved together.
#include <chrono>

#include "kmip/operation/dispatcher.h"
#include "kmip/operation/value_cache.h"
#include "kmip/protocol/kmip20.h"

namespace morvelin::kmip::operation {

namespace {

// Revoke compares the request's reason with these two codes. Either one leads to State "4"; other
// codes, such as 1 or 5, lead to "3".
constexpr uint32_t kReasonKeyCompromise = 2;
constexpr uint32_t kReasonCACompromise = 3;

// Used in error texts only. A null payload gives "<nil>", so the type can be reported without
// dereferencing it.
std::string payloadType(const RequestBatchItem& item) {
  return item.RequestPayload ? std::string(item.RequestPayload->TypeName()) : "<nil>";
}

// Whole seconds since the epoch as decimal text, the same form Revoke uses for the compromise date
// taken from a request.
std::string nowText() {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Gives "[1 2]" for two values and "[]" for none, so an error shows exactly what was stored.
std::string listText(const std::vector<std::string>& values) { return fmt::format("[{}]", fmt::join(values, " ")); }

// The key types whose lifecycle this service drives.
bool lifecycleKeyType(const types::Item& item) {
  // Matching is exact and case-sensitive: "AES128GCM" passes while "AES128CBC" is refused.
  static constexpr std::string_view kTypes[] = {"AES128GCM", "AES256GCM", "RSA1024", "RSA2048", "RSA3072",
                                                "RSA4096",   "EC224",     "EC256",   "EC384",   "EC521"};
  // Both pointers are followed unchecked, so the item passed in must carry classic key details.
  const std::string t = item.ItemGeneralInfo->ClassicKeyInfo->KeyType.str();
  for (auto k : kTypes)
    if (k == t) return true;
  return false;
}

// The identifier of an Activate or Destroy request.
Result<std::string> idOf(const RequestBatchItem& item, const Payload* payload, std::string_view what,
                         const std::string* uid) {
  // A null payload means the caller's dynamic_cast failed. This check must stay ahead of the next
  // one, because callers pass a null uid in that same case. The last placeholder receives the
  // wrapped error, giving "activate has type '*kmip.DestroyRequest': invalid request payload".
  if (payload == nullptr) return Fail(Wrapf(ErrInvalidRequestPayload(), "{} has type '{}': {}", what, payloadType(item)));
  if (uid->empty()) return Fail("missing unique identifier");
  return *uid;
}

}  // namespace

// Moves a key from State "1" to active. The checks on identifier, permission, key type, state and
// client all come before the first write, so a refused request changes nothing.
Response dispatcher::Activate(const RequestContext& ctx, const RequestBatchItem& batchItem) const {
  log("KMIP: activate");
  const auto* req = dynamic_cast<const ActivateRequest*>(batchItem.RequestPayload.get());
  auto uid = idOf(batchItem, req, "activate", req ? &req->UniqueIdentifier : nullptr);
  if (!uid) return Fail(Wrapf(uid.error(), "invalid activate request: {}"));
  log("KMIP: activate " + *uid);
  // The request carries only an identifier, while authorization and the updates below need the
  // item name, so the lookup has to come first.
  MORVELIN_TRY(item, describeObject(*this, *uid, true));
  MORVELIN_TRY_VOID(authorize(item.ItemName, std::string(AuthorizeName(18)), ctx.SessionAuth));
  if (!lifecycleKeyType(item))
    return Fail("unsupported item type '{}'", item.ItemGeneralInfo->ClassicKeyInfo->KeyType.str());
  auto attributes = item.ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes;
  // Indexing a missing "State" yields an empty list, which the size check then rejects as "[]".
  // That check also guarantees that state[0] exists.
  const auto& state = attributes["State"];
  if (state.size() != 1) return Fail("invalid state: {}", listText(state));
  if (state[0] != "1") return Fail("cannot activate an object which isn't in pre-active state");
  // The lookup can fail in two ways, an error or a successful result holding null, and each needs
  // its own check before the client is dereferenced.
  auto client = Authorizer->KmipClientFromSession(ctx.SessionAuth);
  if (!client) return Fail(Wrapf(client.error(), "could not locate kmip client: {}"));
  if (*client == nullptr) return Fail("could not locate kmip client");
  // For clients with ActivateKeysOnCreation set, the platform call is skipped and only the
  // attributes change.
  if (!(*client)->ActivateKeysOnCreation) {
    types::SetItemStateInput in;
    in.ItemName = item.ItemName;
    in.ItemState = std::string("Enabled");
    auto set = Client->SetItemState(in);
    if (!set) return Fail(Wrapf(set.error(), "failed to activate object '{}': {}", *uid));
  }
  attributes["State"] = {std::to_string(kStateActive)};
  attributes["Activation Date"] = {nowText()};
  // The whole attribute map is passed on, so entries that are not touched here, such as "Name",
  // travel along with the two new values.
  MORVELIN_TRY_VOID(updateItem(*uid, item.ItemName, *this, attributes));
  // Reached only once the update has succeeded. The cache is addressed by item name, not by the
  // KMIP identifier.
  invalidateClassicKeyValueCache({item.ItemName});
  log("KMIP: activate complete " + *uid);
  auto resp = std::make_shared<ActivateResponse>();
  resp->UniqueIdentifier = *uid;
  return std::shared_ptr<Payload>(std::move(resp));
}

// Accepts two protocol generations. Their request types are unrelated to the casts, so the fields
// are copied into locals and the rest of the method is shared; v20 remembers which reply type to
// build.
Response dispatcher::Revoke(const RequestContext& ctx, const RequestBatchItem& batchItem) const {
  log("KMIP: revoke");
  std::string uid;
  Enum reason;
  DateTime compromised;
  bool v20 = false;
  if (const auto* v1 = dynamic_cast<const kmip::RevokeRequest*>(batchItem.RequestPayload.get())) {
    uid = v1->UniqueIdentifier;
    reason = v1->RevocationReason.RevocationReasonCode;
    compromised = v1->CompromiseOccurrenceDate;
  } else if (const auto* v2 = dynamic_cast<const kmip20::RevokeRequest*>(batchItem.RequestPayload.get())) {
    uid = v2->UniqueIdentifier;
    reason = v2->RevocationReason.RevocationReasonCode;
    compromised = v2->CompromiseOccurrenceDate;
    v20 = true;
  } else {
    // The inner wrap names the payload type and the outer one adds the prefix that idOf's callers
    // add for the other two operations.
    return Fail(Wrapf(Wrapf(ErrInvalidRequestPayload(), "revoke has type '{}': {}", payloadType(batchItem)),
                      "invalid revoke request: {}"));
  }
  if (uid.empty()) return Fail("invalid revoke request: missing unique identifier");
  log("KMIP: revoke " + uid);
  MORVELIN_TRY(item, describeObject(*this, uid, true));
  MORVELIN_TRY_VOID(authorize(item.ItemName, std::string(AuthorizeName(19)), ctx.SessionAuth));
  // This tests the platform's item state, not the "State" attribute: a key with State "2" whose
  // item is "Disabled" is refused.
  if (item.ItemState.str() != "Enabled") return Fail("cannot revoke an object which isn't in active state");
  auto attributes = item.ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes;
  // A compromised key or CA makes the key Compromised; every other reason
  // deactivates it.
  if (reason == kReasonKeyCompromise || reason == kReasonCACompromise) {
    attributes["State"] = {"4"};
    // The date comes from the client and is optional. A zero value leaves "Compromise Date" unset
    // instead of storing "0".
    if (!compromised.IsZero()) attributes["Compromise Date"] = {std::to_string(compromised.seconds)};
  } else {
    attributes["State"] = {"3"};
    // Unlike the compromise date, this one is taken from the local clock, and any compromise date
    // in the request is ignored.
    attributes["Deactivation Date"] = {nowText()};
  }
  // Only attributes are written here; Revoke makes no SetItemState call of its own.
  auto updated = updateItem(uid, item.ItemName, *this, attributes);
  if (!updated) return Fail(Wrapf(updated.error(), "failed to update item revocation status: {}"));
  invalidateClassicKeyValueCache({item.ItemName});
  log("KMIP: revoke compelete" + uid);
  if (v20) {
    auto resp = std::make_shared<kmip20::RevokeResponse>();
    resp->UniqueIdentifier = uid;
    return std::shared_ptr<Payload>(std::move(resp));
  }
  auto resp = std::make_shared<kmip::RevokeResponse>();
  resp->UniqueIdentifier = uid;
  return std::shared_ptr<Payload>(std::move(resp));
}

// Deletes the item behind an identifier. Classic keys must first pass a state and type check;
// other item types go straight to deletion once authorized.
Response dispatcher::Destroy(const RequestContext& ctx, const RequestBatchItem& batchItem) const {
  log("KMIP: destroy");
  const auto* req = dynamic_cast<const DestroyRequest*>(batchItem.RequestPayload.get());
  auto uid = idOf(batchItem, req, "destroy", req ? &req->UniqueIdentifier : nullptr);
  if (!uid) return Fail(Wrapf(uid.error(), "invalid destroy request: {}"));
  log("KMIP: destroy " + *uid);
  MORVELIN_TRY(item, describeObject(*this, *uid, true));
  MORVELIN_TRY_VOID(authorize(item.ItemName, std::string(AuthorizeName(20)), ctx.SessionAuth));
  if (item.ItemType.str() == "CLASSIC_KEY") {
    auto attributes = item.ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes;
    const auto& state = attributes["State"];
    if (state.size() != 1) return Fail("invalid state {}", listText(state));
    // An active key, State "2", is refused and has to be revoked first: "2" becomes "3" or "4",
    // and then Destroy accepts it. A key still at "1" may be destroyed directly.
    if (state[0] != "1" && state[0] != "3" && state[0] != "4")
      return Fail("cannot destroy an object which isn't in inactive state");
    if (!lifecycleKeyType(item))
      return Fail("unsupported item type '{}'", item.ItemGeneralInfo->ClassicKeyInfo->KeyType.str());
  }
  types::DeleteItemInput del;
  del.Name = item.ItemName;
  del.DeleteInDays = -1;
  del.DeleteImmediately = true;
  // A failed delete returns before the cache is touched and before the completion line is logged.
  auto deleted = Client->DeleteItem(del);
  if (!deleted) return Fail(Wrapf(deleted.error(), "failed to delete object '{}': {}", *uid));
  invalidateClassicKeyValueCache({item.ItemName});
  log("KMIP: destroy complete " + *uid);
  auto resp = std::make_shared<DestroyResponse>();
  resp->UniqueIdentifier = *uid;
  return std::shared_ptr<Payload>(std::move(resp));
}

}  // namespace morvelin::kmip::operation
