#include "infra/types/items.h"

#include "core/json.h"
#include "core/json_hook.h"

namespace morvelin::types {
namespace {

// Attributes that hold JSON list texts in memory and JSON arrays on the wire.
bool IsListAttribute(std::string_view key) {
  return key == "github_repositories_names" || key == "github_environments_names";
}

// The plain wire form of an item-target association.
struct WireAssociation {
  std::string AssociationID;
  std::string TargetName;
  int64_t TargetID = 0;
  std::string TargetType;
  std::map<std::string, Any> Attributes;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(AssociationID, R"(json:"assoc_id,omitempty")");
    MV_FIELD(TargetName, R"(json:"target_name,omitempty")");
    MV_FIELD(TargetID, R"(json:"target_id,omitempty")");
    MV_FIELD(TargetType, R"(json:"target_type,omitempty")");
    MV_FIELD(Attributes, R"(json:"attributes,omitempty")");
  }
};

}  // namespace

Result<std::string> ItemTargetAssociation::MarshalJSON() const {
  WireAssociation w{AssociationID, TargetName, TargetID, TargetType, {}};
  for (const auto& [k, v] : Attributes) {
    if (IsListAttribute(k)) {
      std::optional<std::vector<std::string>> list;
      if (json::Unmarshal(v, list)) {
        w.Attributes[k] = Any::Of(std::move(list));
      } else {
        w.Attributes[k] = Any();  // not a list of texts: written as null
      }
    } else {
      w.Attributes[k] = Any::Of(v);
    }
  }
  // An attribute may be very large (a listing's page holds what the service
  // gives it): within an encoding, its text is written in pieces as that
  // encoding's own rather than made whole here first.
  if (auto inPlace = json::EncodeInMarshalersPlace(this, w)) {
    if (!*inPlace) return Fail(inPlace->error());
    return std::string();
  }
  return json::Marshal(w);
}

Result<void> ItemTargetAssociation::UnmarshalJSON(std::string_view data) {
  WireAssociation w;
  MORVELIN_TRY_VOID(json::Unmarshal(data, w));
  AssociationID = std::move(w.AssociationID);
  TargetName = std::move(w.TargetName);
  TargetID = w.TargetID;
  TargetType = std::move(w.TargetType);
  if (w.Attributes.empty()) return {};
  // Each attribute is taken out of the wire record as it is kept, so that
  // what decoding made is let go as its text is made. A text is kept as it
  // came; any other value as its compact JSON text, which can be several
  // times what the reply gave (six bytes for each "<"): that text's room is
  // charged before it is made, so that a listing's bound ends a reply of
  // such attributes before they are written out.
  std::map<std::string, std::string> attrs;
  while (!w.Attributes.empty()) {
    auto entry = w.Attributes.extract(w.Attributes.begin());
    Any& v = entry.mapped();
    if (v.IsNil()) continue;
    std::string text;
    if (std::string* s = v.As<std::string>()) {
      text = std::move(*s);
    } else {
      MORVELIN_TRY(size, json::MarshaledSize(v));
      MORVELIN_TRY_VOID(json::ChargeWithinDecoding(json::HeldRoomOfText(size)));
      MORVELIN_TRY(written, json::MarshalSized(v, size));
      text = std::move(written);
    }
    attrs.emplace(std::move(entry.key()), std::move(text));
  }
  Attributes = std::move(attrs);
  return {};
}

size_t ItemTargetAssociation::HeldBytes() const {
  return json::HeldRoom(AssociationID) + json::HeldRoom(TargetName) + json::HeldRoom(TargetType) +
         json::HeldRoom(Attributes);
}

std::vector<std::string> LinkedDetails::ConvertHostsMapToHostsList() const {
  std::vector<std::string> out;
  out.reserve(Hosts.size());
  for (const auto& [host, desc] : Hosts) out.push_back(host);
  return out;
}

std::string Item::FindTargetName(std::string_view assocId) const {
  for (const auto& a : ItemTargetsAssoc) {
    if (a && a->AssociationID == assocId) return a->TargetName;
  }
  return "";
}

std::string Item::FindTargetAssocId(std::string_view targetName) const {
  for (const auto& a : ItemTargetsAssoc) {
    if (a && a->TargetName == targetName) return a->AssociationID;
  }
  return "";
}

namespace {
std::string WithLeadingSlash(std::string_view name) {
  if (!name.empty() && name.front() != '/') return "/" + std::string(name);
  return std::string(name);
}
}  // namespace

std::optional<ItemTargetAssociation> FindSSHKeyProvisioningAssociation(
    const std::vector<std::optional<ItemTargetAssociation>>& assocs, std::string_view targetName) {
  std::string wanted = WithLeadingSlash(targetName);
  const ItemTargetAssociation* first = nullptr;
  for (const auto& a : assocs) {
    if (!a) continue;
    auto it = a->Attributes.find("ssh_key_provisioning");
    if (it == a->Attributes.end() || it->second != "true") continue;
    if (first == nullptr) first = &*a;
    if (!wanted.empty() && WithLeadingSlash(a->TargetName) == wanted) return *a;
  }
  if (!wanted.empty() || first == nullptr) return std::nullopt;
  return *first;
}

}  // namespace morvelin::types

MORVELIN_TYPES_ITEMS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
