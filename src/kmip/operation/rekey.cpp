// ReKey: the key is moved aside, a new key of the same type takes its name,
// and links join the two.
#include <chrono>

#include "core/strconv.h"
#include "kmip/operation/create.h"
#include "kmip/operation/value_cache.h"
#include "kmip/protocol/kmip20.h"

namespace morvelin::kmip::operation {

namespace {

struct rekeyRequest {
  std::string UniqueIdentifier;
  Duration Offset;
  bool KMIP20 = false;
};


// Whole seconds since the epoch, with the fraction cut off. The same unit serves the stored date
// attributes and the suffix of the aside name.
int64_t nowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Brings both protocol versions' payloads into one record, so ReKey itself needs no version cases.
// An absent payload makes both casts give null and ends in the type error with "<nil>".
Result<rekeyRequest> extractReKeyRequest(const RequestBatchItem& item) {
  rekeyRequest req;
  if (const auto* v1 = dynamic_cast<const kmip::ReKeyRequest*>(item.RequestPayload.get())) {
    req.UniqueIdentifier = v1->UniqueIdentifier;
    req.Offset = v1->Offset;
  } else if (const auto* v2 = dynamic_cast<const kmip20::ReKeyRequest*>(item.RequestPayload.get())) {
    req.UniqueIdentifier = v2->UniqueIdentifier;
    req.Offset = v2->Offset;
    req.KMIP20 = true;
  } else {
    return Fail(Wrapf(ErrInvalidRequestPayload(), "rekey has type '{}': {}",
                      item.RequestPayload ? std::string(item.RequestPayload->TypeName()) : "<nil>"));
  }
  if (req.UniqueIdentifier.empty()) return Fail("missing unique identifier");
  return req;
}

}  // namespace

// Each stored link is text, so it is parsed back before its type is compared. Text that does not
// parse, or parses to something other than a Link, is passed over and does not fail the call.
bool hasLinkType(const std::map<std::string, std::vector<std::string>>& attributes, uint32_t linkType) {
  auto it = attributes.find("Link");
  if (it == attributes.end()) return false;
  for (const auto& text : it->second) {
    auto v = buildFieldValue("Link", text);
    const auto* link = v ? std::get_if<Link>(&*v) : nullptr;
    if (link != nullptr && link->Type == linkType) return true;
  }
  return false;
}

Result<int64_t> parseTimestamp(const std::string& text) {
  auto n = strconv::ParseInt(text, 10, 64);
  if (!n) return Fail(Wrapf(n.error(), "failed to parse timestamp {}: {}", text));
  return *n;
}

namespace {

using AttributeMap = std::map<std::string, std::vector<std::string>>;

// Absent name, empty list, empty text and unparsable text all give nullopt, so callers treat a
// malformed date like a missing one. Only the first value is read.
std::optional<int64_t> firstTimestamp(const AttributeMap& m, const std::string& name) {
  auto it = m.find(name);
  if (it == m.end() || it->second.empty() || it->second[0].empty()) return std::nullopt;
  auto t = parseTimestamp(it->second[0]);
  if (!t) return std::nullopt;
  return *t;
}

}  // namespace

// New minus old, in seconds: 1000 before and 87400 after give 86400. Both maps need a readable
// Activation Date; otherwise there is no delta and the dates that depend on it stay as they are.
Result<int64_t> activationTimeDelta(const AttributeMap& oldMap, const AttributeMap& newMap) {
  auto before = firstTimestamp(oldMap, "Activation Date");
  auto after = firstTimestamp(newMap, "Activation Date");
  if (!before || !after) return Fail("failed to calculate activation time delta");
  return *after - *before;
}

void handleOffsetAttributes(AttributeMap& newMap, const AttributeMap& oldMap, Duration offset) {
  if (newMap.contains("Initial Date")) newMap["Initial Date"] = {std::to_string(nowUnix())};
  // The offset counts from the old activation date, not from now, and is cut to whole seconds.
  // This must come before the delta is taken, because the delta reads the new date back from
  // newMap.
  if (auto activated = firstTimestamp(oldMap, "Activation Date"))
    newMap["Activation Date"] = {std::to_string(*activated + offset.nanos / 1000000000)};
  auto delta = activationTimeDelta(oldMap, newMap);
  for (const char* name : {"Process Start Date", "Protect Stop Date", "Deactivation Date"}) {
    auto old = firstTimestamp(oldMap, name);
    // Shifts from the old key's value, so the result does not depend on what newMap holds: 5000
    // with a delta of 86400 becomes 91400. A date the old key lacks is not invented, and a
    // negative delta leaves the copied dates alone.
    if (old && delta && *delta >= 0) newMap[name] = {std::to_string(*old + *delta)};
  }
}

namespace {

// Renames by item name; the display id stays with the item. ReKey uses it in both directions, to
// move the key aside and to put it back.
Result<void> moveItem(const dispatcher& d, const std::string& from, const std::string& to) {
  types::UpdateItemInput in;
  in.Name = from;
  in.NewName = to;
  auto r = d.Client->UpdateItem(in);
  if (!r) return Fail(r.error());
  return {};
}

}  // namespace

Response dispatcher::ReKey(const RequestContext& ctx, const RequestBatchItem& batchItem) const {
  log("KMIP: rekey");
  auto req = extractReKeyRequest(batchItem);
  if (!req) return Fail(Wrapf(req.error(), "invalid rekey request: {}"));
  log("KMIP: rekey " + req->UniqueIdentifier);
  types::DescribeItemInput describe;
  describe.DisplayId = req->UniqueIdentifier;
  // The checks below and the copied attributes all rest on this answer, so it is requested past
  // the cache.
  describe.IgnoreCache = true;
  auto described = Client->DescribeItem(describe);
  if (!described) return Fail(Wrapf(described.error(), "failed to retrieve object '{}': {}", req->UniqueIdentifier));
  if (!described->Item) return Fail("failed to retrieve object '{}': no item", req->UniqueIdentifier);
  const types::Item& item = *described->Item;
  const auto& details = *item.ItemGeneralInfo->ClassicKeyInfo;
  // A successful rekey leaves this link on the old key, which makes a second rekey of the same id
  // fail here. The new key carries only the opposite link and can be rekeyed in its turn.
  if (hasLinkType(details.ClassicKeyAttributes, kLinkReplacementObject))
    return Fail("rekey operation was already performed for key {}", req->UniqueIdentifier);
  MORVELIN_TRY_VOID(authorize(item.ItemName, std::string(AuthorizeName(4)), ctx.SessionAuth));
  MORVELIN_TRY_VOID(rejectPostQuantum(details.KeyType));
  // Only a key this service can make again is moved aside.
  if (item.ItemType.str() != "CLASSIC_KEY" || !KeyDetailsTable().contains(details.KeyType.str()))
    return Fail(Wrapf(ErrUnexpectedObjectType(), "{}: {}",
                      item.ItemType.str() == "CLASSIC_KEY" ? details.KeyType.str() : item.ItemType.str()));

  const std::string keyName = item.ItemName;
  // For "/kmip/srv/data/k" at second 1700000000 this gives "/kmip/srv/data/k.old.1700000000". The
  // move has to come before the creation, since the new key is created under keyName.
  const std::string asideName = fmt::format("{}.old.{}", keyName, nowUnix());
  auto moved = moveItem(*this, keyName, asideName);
  if (!moved) return Fail(Wrapf(moved.error(), "failed to move existing key to {}: {}", asideName));
  invalidateClassicKeyValueCache({keyName});
  // From here on a failure puts the old key back under its name.
  std::string newDisplayId;
  // Captures by reference, so it sees newDisplayId as soon as the creation sets it; while that is
  // empty there is no new key to delete. The deletion comes first because the new key occupies the
  // name the old one returns to.
  auto rollBack = [&](Error e) -> Response {
    if (!newDisplayId.empty()) {
      types::DeleteItemInput del;
      del.Name = keyName;
      del.DeleteInDays = -1;
      del.DeleteImmediately = true;
      (void)Client->DeleteItem(del);
    }
    (void)moveItem(*this, asideName, keyName);  // the step's own error is the one reported
    invalidateClassicKeyValueCache({keyName, asideName});
    return Fail(std::move(e));
  };

  // Two copies with separate ends: newMap goes to the new key, oldMap is written back to the old
  // one, and each gets its own Link.
  AttributeMap oldMap = details.ClassicKeyAttributes;
  AttributeMap newMap = oldMap;
  auto replaced = storedLinkText(Link{kLinkReplacedObject, item.DisplayId});
  if (!replaced) return rollBack(Wrapf(replaced.error(), "can't marshal replaced key link: {}"));
  // Assignment, not appending: links copied from the old key are dropped from the new one.
  newMap["Link"] = {*replaced};
  if (req->Offset.nanos != 0) handleOffsetAttributes(newMap, oldMap, req->Offset);
  newMap["State"] = {std::to_string(kStateActive)};

  // No key value is set here, so the old key's value is not carried over; type and attributes are.
  types::CreateClassicKeyInput create;
  create.Name = keyName;
  create.KeyType = details.KeyType;
  create.Attributes = newMap;
  auto made = Client->CreateClassicKey(create);
  if (!made) return rollBack(Wrapf(made.error(), "can't create symmetric key '{}': {}", keyName));
  // Must be set before any later step can fail, or rollBack would leave the new key in place.
  newDisplayId = made->DisplayId;
  if (item.ItemState.str() != "Enabled") {
    types::SetItemStateInput state;
    state.ItemName = keyName;
    state.ItemState = item.ItemState;
    auto set = Client->SetItemState(state);
    if (!set) return rollBack(Wrapf(set.error(), "can't set item state to pre-active: {}"));
  }
  auto replacement = storedLinkText(Link{kLinkReplacementObject, newDisplayId});
  if (!replacement) return rollBack(Wrapf(replacement.error(), "can't marshal replacement key link: {}"));
  // This link needs the new display id, so it can only be written after the creation. It replaces
  // the links the old key had.
  oldMap["Link"] = {*replacement};
  auto linked = updateItem(item.DisplayId, asideName, *this, oldMap);
  if (!linked) return rollBack(Wrapf(linked.error(), "can't link between replaced and replacement object: {}"));
  invalidateClassicKeyValueCache({keyName, asideName});
  log("KMIP: register complete " + newDisplayId);
  auto resp = std::make_shared<kmip::ReKeyResponse>();
  resp->UniqueIdentifier = newDisplayId;
  return std::shared_ptr<Payload>(std::move(resp));
}

}  // namespace morvelin::kmip::operation
