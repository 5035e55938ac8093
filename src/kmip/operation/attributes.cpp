// GetAttributes, GetAttributeList, AddAttribute, ModifyAttribute (with the
// 2.0 SetAttribute) and DeleteAttribute over a key's attribute map.
#include "kmip/operation/attributes.h"

#include "core/json.h"
#include "core/reflect.h"
#include "core/strconv.h"
#include "kmip/operation/get.h"
#include "kmip/operation/value_cache.h"

namespace morvelin::kmip::operation {

namespace {

std::string payloadType(const RequestBatchItem& item) {
  return item.RequestPayload ? std::string(item.RequestPayload->TypeName()) : "<nil>";
}

const AttributeMap& storedAttributes(const types::Item& item) {
  return item.ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes;
}


}  // namespace

// ---- GetAttributes and GetAttributeList ----

Result<getAttributesRequest> extractGetAttributesRequest(const RequestBatchItem& item) {
  getAttributesRequest req;
  if (const auto* v1 = dynamic_cast<const GetAttributesRequest*>(item.RequestPayload.get())) {
    req.UniqueIdentifier = v1->UniqueIdentifier;
    req.AttributeNames = v1->AttributeNames;
  } else if (const auto* v2 = dynamic_cast<const kmip20::GetAttributesRequest*>(item.RequestPayload.get())) {
    req.UniqueIdentifier = v2->UniqueIdentifier;
    req.AttributeNames = v2->AttributeReferenceNames();
    req.KMIP20 = true;
  } else {
    return Fail(Wrapf(ErrInvalidRequestPayload(), "get attributes has type '{}': {}", payloadType(item)));
  }
  if (req.UniqueIdentifier.empty()) return Fail("missing unique identifier");
  return req;
}

Result<Attributes> getAttributesRequest::prepareAttributes(const AttributeMap& stored) const {
  Attributes list;
  Attribute uid;
  uid.Name = "Unique Identifier";
  uid.Value = UniqueIdentifier;
  list.push_back(std::move(uid));
  for (const auto& [name, values] : stored) {
    if (values.size() != 1) continue;
    auto v = buildFieldValue(name, values[0]);
    if (!v) return Fail(Wrapf(v.error(), "failed to build field value for attribute '{}': {}", name));
    Attribute a;
    a.Name = name;
    a.Value = std::move(*v);
    list.push_back(std::move(a));
  }
  if (AttributeNames.empty()) return list;
  Attributes picked;
  for (const auto& want : AttributeNames)
    for (const auto& a : list)
      if (a.Name == want) {
        picked.push_back(a);
        break;
      }
  return picked;
}

bool setKMIP20DirectAttribute(kmip20::Attributes& out, const Attribute& a) {
  const Value& v = a.Value;
  auto flag = [&](bool& member) {
    const auto* b = std::get_if<bool>(&v);
    if (b == nullptr || !*b) return false;
    member = true;
    return true;
  };
  auto enumMember = [&](Enum& member) {
    const auto* e = std::get_if<Enum>(&v);
    if (e == nullptr || e->value == 0) return false;
    member = *e;
    return true;
  };
  auto intMember = [&](int32_t& member) {
    const auto* n = std::get_if<int32_t>(&v);
    if (n == nullptr || *n == 0) return false;
    member = *n;
    return true;
  };
  if (a.Name == "Name") {
    const auto* n = std::get_if<Name>(&v);
    if (n == nullptr || n->Value.empty()) return false;
    out.Name = *n;
    return true;
  }
  if (a.Name == "Object Type") return enumMember(out.ObjectType);
  if (a.Name == "Cryptographic Algorithm") return enumMember(out.CryptographicAlgorithm);
  if (a.Name == "Cryptographic Length") return intMember(out.CryptographicLength);
  if (a.Name == "Cryptographic Usage Mask") return intMember(out.CryptographicUsageMask);
  if (a.Name == "Sensitive") return flag(out.Sensitive);
  if (a.Name == "Always Sensitive") return flag(out.AlwaysSensitive);
  if (a.Name == "Extractable") return flag(out.Extractable);
  if (a.Name == "Never Extractable") return flag(out.NeverExtractable);
  if (a.Name == "Replace Existing") return flag(out.ReplaceExisting);
  return false;
}

kmip20::Attributes kmip20ResponseAttributes(const Attributes& list) {
  kmip20::Attributes out;
  for (const auto& a : list)
    if (!setKMIP20DirectAttribute(out, a)) out.Values.push_back(a);
  return out;
}

Response dispatcher::GetAttributes(const RequestContext& ctx, const RequestBatchItem& batchItem) const {
  log("KMIP: get attribute");
  auto req = extractGetAttributesRequest(batchItem);
  if (!req) return Fail(Wrapf(req.error(), "invalid get attributes request: {}"));
  log("KMIP: get attribute " + req->UniqueIdentifier);
  MORVELIN_TRY(item, describeObject(*this, req->UniqueIdentifier, false));
  MORVELIN_TRY_VOID(authorize(item.ItemName, std::string(AuthorizeName(11)), ctx.SessionAuth));
  auto list = req->prepareAttributes(storedAttributes(item));
  if (!list) return Fail(Wrapf(list.error(), "failed to prepare attributes: {}"));
  log("KMIP: get attributes complete " + req->UniqueIdentifier);
  if (req->KMIP20) {
    auto resp = std::make_shared<kmip20GetAttributesResponse>();
    resp->UniqueIdentifier = req->UniqueIdentifier;
    resp->Attributes = kmip20ResponseAttributes(*list);
    return std::shared_ptr<Payload>(std::move(resp));
  }
  auto resp = std::make_shared<GetAttributesResponse>();
  resp->UniqueIdentifier = req->UniqueIdentifier;
  resp->Attributes = std::move(*list);
  return std::shared_ptr<Payload>(std::move(resp));
}

Response dispatcher::GetAttributeList(const RequestContext& ctx, const RequestBatchItem& batchItem) const {
  log("KMIP: get list attribute");
  std::string uid;
  bool v20 = false;
  if (const auto* v1 = dynamic_cast<const GetAttributeListRequest*>(batchItem.RequestPayload.get())) {
    uid = v1->UniqueIdentifier;
  } else if (const auto* v2 = dynamic_cast<const kmip20::GetAttributeListRequest*>(batchItem.RequestPayload.get())) {
    uid = v2->UniqueIdentifier;
    v20 = true;
  } else {
    return Fail(Wrapf(Wrapf(ErrInvalidRequestPayload(), "list attributes has type '{}': {}", payloadType(batchItem)),
                      "invalid list attributes request: {}"));
  }
  if (uid.empty()) return Fail("invalid list attributes request: missing unique identifier");
  log("KMIP: get list attributes " + uid);
  MORVELIN_TRY(item, describeObject(*this, uid, false));
  MORVELIN_TRY_VOID(authorize(item.ItemName, std::string(AuthorizeName(12)), ctx.SessionAuth));
  log("KMIP: get list attributes complete " + uid);
  std::vector<std::string> names{"Unique Identifier"};
  for (const auto& [name, values] : storedAttributes(item)) names.push_back(name);
  if (v20) {
    auto resp = std::make_shared<kmip20::GetAttributeListResponse>();
    resp->UniqueIdentifier = uid;
    for (const auto& name : names)
      if (auto tag = kmip20::AttributeTagOf(name)) resp->AttributeReferences.push_back(*tag);
    return std::shared_ptr<Payload>(std::move(resp));
  }
  auto resp = std::make_shared<GetAttributeListResponse>();
  resp->UniqueIdentifier = uid;
  resp->AttributeNames = std::move(names);
  return std::shared_ptr<Payload>(std::move(resp));
}

// ---- editing ----

bool isServerManagedAttribute(std::string_view name) {
  static constexpr std::string_view kManaged[] = {
      "Unique Identifier", "Object Type",     "State",           "Cryptographic Algorithm",
      "Cryptographic Length", "Link",         "Initial Date",    "Activation Date",
      "Deactivation Date", "Compromise Date", "Compromise Occurrence Date", "Destroy Date",
      "Last Change Date",  "Always Sensitive", "Never Extractable"};
  for (auto m : kManaged)
    if (m == name) return true;
  return false;
}

Result<std::string> storedAttributeText(const std::string& name, const Value& value) {
  std::string text;
  if (const auto* s = std::get_if<std::string>(&value)) {
    text = *s;
  } else if (const auto* i = std::get_if<int32_t>(&value)) {
    text = std::to_string(*i);
  } else if (const auto* l = std::get_if<int64_t>(&value)) {
    text = std::to_string(*l);
  } else if (const auto* e = std::get_if<Enum>(&value)) {
    text = std::to_string(e->value);
  } else if (const auto* b = std::get_if<bool>(&value)) {
    text = *b ? "true" : "false";
  } else if (const auto* t = std::get_if<DateTime>(&value)) {
    text = std::to_string(t->seconds);
  } else if (const auto* n = std::get_if<Name>(&value)) {
    text = n->Value;
  } else if (const auto* k = std::get_if<Link>(&value)) {
    MORVELIN_TRY(j, storedLinkText(*k));
    text = j;
  } else if (std::holds_alternative<std::monostate>(value)) {
    return Fail("missing value of attribute '{}'", name);
  } else {
    return Fail("attribute '{}' has a value of type {} that cannot be stored", name, TypeName(value));
  }
  // What is stored must read back.
  auto back = buildFieldValue(name, text);
  if (!back) return Fail(Wrapf(back.error(), "attribute '{}' cannot be stored: {}", name));
  return text;
}

Attribute kmip20Attribute(const std::string& fallback, const kmip20::Attributes& s) {
  if (!s.Values.empty()) {
    Attribute first = s.Values.front();
    if (!first.Name.empty()) return first;
    if (!std::holds_alternative<std::monostate>(first.Value)) {
      first.Name = fallback;
      return first;
    }
  }
  Attribute a;
  if (!s.AttributeName.empty()) {
    a.Name = s.AttributeName;
    a.Index = s.AttributeIndex;
    a.Value = s.AttributeValue;
    return a;
  }
  auto named = [&](std::string name, Value v) {
    a.Name = std::move(name);
    a.Value = std::move(v);
    return a;
  };
  if (!s.Name.Value.empty()) return named("Name", s.Name);
  if (s.ObjectType != 0) return named("Object Type", s.ObjectType);
  if (s.CryptographicAlgorithm != 0) return named("Cryptographic Algorithm", s.CryptographicAlgorithm);
  if (s.CryptographicLength != 0) return named("Cryptographic Length", s.CryptographicLength);
  if (s.CryptographicUsageMask != 0) return named("Cryptographic Usage Mask", s.CryptographicUsageMask);
  if (s.Sensitive) return named("Sensitive", true);
  if (s.AlwaysSensitive) return named("Always Sensitive", true);
  if (s.Extractable) return named("Extractable", true);
  if (s.NeverExtractable) return named("Never Extractable", true);
  if (s.ReplaceExisting) return named("Replace Existing", true);
  return named(fallback, s.AttributeValue);
}

namespace {

// The checks every client edit passes: a name, not one the server keeps.
Result<void> checkClientEdit(const std::string& name) {
  if (name.empty()) return Fail("missing attribute name");
  if (isServerManagedAttribute(name)) return Fail("attribute '{}' is kept by the server and cannot be changed", name);
  return {};
}

// "Sensitive" may become true, never false again.
Result<void> checkSensitiveChange(const AttributeMap& map, const std::string& name, const std::string& text) {
  if (name != "Sensitive") return {};
  auto now = sensitiveAttribute(map);
  if (!now) return Fail(now.error());
  auto next = strconv::ParseBool(text);
  if (*now && (!next || !*next)) return Fail("attribute 'Sensitive' cannot be changed from true to false");
  return {};
}

}  // namespace

Response dispatcher::AddAttribute(const RequestContext& ctx, const RequestBatchItem& batchItem) const {
  log("KMIP: add attribute");
  std::string uid;
  Attribute attribute;
  bool v20 = false;
  if (const auto* v1 = dynamic_cast<const kmip::AddAttributeRequest*>(batchItem.RequestPayload.get())) {
    uid = v1->UniqueIdentifier;
    attribute = v1->Attribute;
  } else if (const auto* v2 = dynamic_cast<const kmip20::AddAttributeRequest*>(batchItem.RequestPayload.get())) {
    uid = v2->UniqueIdentifier;
    attribute = v2->AttributeValue();
    v20 = true;
  } else {
    return Fail(Wrapf(Wrapf(ErrInvalidRequestPayload(), "add attribute has type '{}': {}", payloadType(batchItem)),
                      "invalid add attributes request: {}"));
  }
  if (uid.empty()) return Fail("invalid add attributes request: missing unique identifier");
  const auto fixedId = extractKeyFixedIdAndType(uid).first;
  log("KMIP: add attribute " + uid + " with name: " + attribute.Name);
  MORVELIN_TRY(item, describeObject(*this, uid, true));
  MORVELIN_TRY_VOID(authorize(item.ItemName, std::string(AuthorizeName(13)), ctx.SessionAuth));
  AttributeMap map = storedAttributes(item);
  if (map.contains(attribute.Name)) return Fail("Attribute '{}' already exists.\n", attribute.Name);
  MORVELIN_TRY_VOID(checkClientEdit(attribute.Name));
  MORVELIN_TRY(text, storedAttributeText(attribute.Name, attribute.Value));
  map[attribute.Name] = {text};
  MORVELIN_TRY_VOID(updateItem(fixedId, item.ItemName, *this, map));
  invalidateClassicKeyValueCache({item.ItemName});
  log("KMIP: add attribute complete " + uid);
  if (v20) {
    auto resp = std::make_shared<kmip20::AddAttributeResponse>();
    resp->UniqueIdentifier = uid;
    return std::shared_ptr<Payload>(std::move(resp));
  }
  auto resp = std::make_shared<kmip::AddAttributeResponse>();
  resp->UniqueIdentifier = uid;
  resp->Attribute = attribute;
  return std::shared_ptr<Payload>(std::move(resp));
}

Response dispatcher::ModifyAttribute(const RequestContext& ctx, const RequestBatchItem& batchItem) const {
  log("KMIP: modify attribute");
  std::string uid;
  Attribute attribute;
  bool v20 = false;
  bool set = false;
  auto invalid = [](const Error& e) { return Fail(Wrapf(e, "invalid modify attributes request: {}")); };
  if (const auto* v1 = dynamic_cast<const kmip::ModifyAttributeRequest*>(batchItem.RequestPayload.get())) {
    uid = v1->UniqueIdentifier;
    attribute = v1->Attribute;
  } else if (const auto* s2 = dynamic_cast<const kmip20::SetAttributeRequest*>(batchItem.RequestPayload.get())) {
    attribute = kmip20Attribute("", s2->NewAttribute);
    if (attribute.Name.empty()) return invalid(Error("missing attribute name"));
    uid = s2->UniqueIdentifier;
    set = v20 = true;
  } else if (const auto* m2 = dynamic_cast<const kmip20::ModifyAttributeRequest*>(batchItem.RequestPayload.get())) {
    const Attribute current = kmip20Attribute("", m2->CurrentAttribute);
    attribute = kmip20Attribute(current.Name, m2->NewAttribute);
    uid = m2->UniqueIdentifier;
    v20 = true;
  } else {
    return invalid(Wrapf(ErrInvalidRequestPayload(), "modify attribute has type '{}': {}", payloadType(batchItem)));
  }
  if (uid.empty()) return invalid(Error("missing unique identifier"));
  const auto fixedId = extractKeyFixedIdAndType(uid).first;
  log("KMIP: modify attribute " + uid + " with name: " + attribute.Name);
  MORVELIN_TRY(item, describeObject(*this, uid, true));
  MORVELIN_TRY_VOID(authorize(item.ItemName, std::string(AuthorizeName(14)), ctx.SessionAuth));
  AttributeMap map = storedAttributes(item);
  if (!map.contains(attribute.Name) && !set) return Fail("Attribute '{}' not exists.\n", attribute.Name);
  MORVELIN_TRY_VOID(checkClientEdit(attribute.Name));
  MORVELIN_TRY(text, storedAttributeText(attribute.Name, attribute.Value));
  MORVELIN_TRY_VOID(checkSensitiveChange(map, attribute.Name, text));
  map[attribute.Name] = {text};
  MORVELIN_TRY_VOID(updateItem(fixedId, item.ItemName, *this, map));
  invalidateClassicKeyValueCache({item.ItemName});
  log("KMIP: modify attribute complete " + uid);
  if (set) {
    auto resp = std::make_shared<kmip20::SetAttributeResponse>();
    resp->UniqueIdentifier = uid;
    return std::shared_ptr<Payload>(std::move(resp));
  }
  if (v20) {
    auto resp = std::make_shared<kmip20::ModifyAttributeResponse>();
    resp->UniqueIdentifier = uid;
    return std::shared_ptr<Payload>(std::move(resp));
  }
  auto resp = std::make_shared<kmip::ModifyAttributeResponse>();
  resp->UniqueIdentifier = uid;
  resp->Attribute.Name = attribute.Name;
  resp->Attribute.Value = attribute.Value;
  return std::shared_ptr<Payload>(std::move(resp));
}

Response dispatcher::DeleteAttribute(const RequestContext& ctx, const RequestBatchItem& batchItem) const {
  log("KMIP: delete attribute");
  std::string uid;
  std::string name;
  bool v20 = false;
  auto invalid = [](const Error& e) { return Fail(Wrapf(e, "invalid delete attributes request: {}")); };
  if (const auto* v1 = dynamic_cast<const kmip::DeleteAttributeRequest*>(batchItem.RequestPayload.get())) {
    uid = v1->UniqueIdentifier;
    name = v1->AttributeName;
  } else if (const auto* v2 = dynamic_cast<const kmip20::DeleteAttributeRequest*>(batchItem.RequestPayload.get())) {
    uid = v2->UniqueIdentifier;
    name = v2->AttributeNameValue();
    if (name.empty()) return invalid(Error("missing attribute reference"));
    v20 = true;
  } else {
    return invalid(Wrapf(ErrInvalidRequestPayload(), "delete attribute has type '{}': {}", payloadType(batchItem)));
  }
  if (uid.empty()) return invalid(Error("missing unique identifier"));
  const auto fixedId = extractKeyFixedIdAndType(uid).first;
  log("KMIP: delete attribute " + uid + " with name: " + name);
  MORVELIN_TRY(item, describeObject(*this, uid, true));
  MORVELIN_TRY_VOID(authorize(item.ItemName, std::string(AuthorizeName(15)), ctx.SessionAuth));
  AttributeMap map = storedAttributes(item);
  auto it = map.find(name);
  if (it == map.end()) return Fail("Attribute '{}' is not exists\n", name);
  MORVELIN_TRY_VOID(checkClientEdit(name));
  if (name == "Sensitive") return Fail("attribute 'Sensitive' cannot be deleted");
  Value deleted;
  if (!it->second.empty())
    if (auto v = buildFieldValue(name, it->second.front())) deleted = std::move(*v);
  map.erase(it);
  auto updated = updateItem(fixedId, item.ItemName, *this, map);
  if (!updated) return Fail(Wrapf(updated.error(), "failed to delete attribute '{}': {}", name));
  invalidateClassicKeyValueCache({item.ItemName});
  log("KMIP: delete attribute complete " + uid);
  if (v20) {
    auto resp = std::make_shared<kmip20::DeleteAttributeResponse>();
    resp->UniqueIdentifier = uid;
    return std::shared_ptr<Payload>(std::move(resp));
  }
  auto resp = std::make_shared<kmip::DeleteAttributeResponse>();
  resp->UniqueIdentifier = uid;
  resp->Attribute.Name = name;
  resp->Attribute.Value = std::move(deleted);
  return std::shared_ptr<Payload>(std::move(resp));
}

}  // namespace morvelin::kmip::operation
