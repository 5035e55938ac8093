/*
 * Folds the different encodings of an attribute in a decoded 2.0 record into one Values list, then
 * reads requests through it. Hooks run after decoding and from the inside out: a request's hook
 * tests the Values that the nested Attributes hook has already filled, and falls back to an older
 * field only when that list is empty. The accessors read the fields the hooks prepared, so they
 * come last. Names and reference tags are translated through the shared attribute table. Factory
 * registration is separate and runs once per process.
 */
#include "kmip/protocol/kmip20.h"

#include <mutex>

#include "kmip/protocol/attribute_table.h"

namespace morvelin::kmip20 {

namespace {

// A null set answers false for any field, so callers without seen fields fall back on looking at
// the value itself.
bool Holds(const SeenFields* seen, std::string_view field) { return seen != nullptr && seen->contains(field); }

// Sorts names into reference tags (a name of the table) and references.
void SortReferences(std::string_view name, std::vector<Enum>& tags, std::vector<AttributeReference>& refs) {
  // The match is exact, so a name that differs only in spelling or case is kept as a reference by
  // name with index 0.
  if (auto tag = AttributeTagOf(name)) tags.push_back(*tag);
  else refs.push_back(AttributeReference{std::string(name), 0});
}

}  // namespace

std::optional<Enum> AttributeTagOf(std::string_view name) {
  const auto* row = kmip::FindAttribute(name);
  if (row == nullptr) return std::nullopt;
  return Enum(static_cast<uint32_t>(row->tag));
}

std::optional<std::string_view> AttributeNameOf(Enum tag) {
  const auto* row = kmip::FindAttributeByTag(static_cast<Tag>(tag.value));
  if (row == nullptr) return std::nullopt;
  return row->name;
}

// ---- Attributes ----

void Attributes::AfterUnmarshalKMIPWithSeenFields(const SeenFields* seen) {
  // A nested record contributes only the first entry of its own Values, and only if that entry has
  // a name. New attributes go in before current ones, so Attribute() prefers a new one.
  for (const auto* list : {&NewAttributes, &CurrentAttributes}) {
    for (const auto& entry : *list) {
      if (entry.Values.empty()) continue;
      const auto& first = entry.Values.front();
      if (!first.Name.empty()) Values.push_back(first);
    }
  }
  // The flat name, index and value are used only when nothing above or in the message filled
  // Values. A name that was seen but is empty still yields an entry.
  if (Values.empty() && (Holds(seen, "AttributeName") || !AttributeName.empty())) {
    kmip::Attribute a;
    a.Name = AttributeName;
    a.Index = AttributeIndex;
    a.Value = AttributeValue;
    Values.push_back(std::move(a));
  }
  // The values are matched to kTypedMembers by position, so both must keep the same order.
  const auto values = kmip::TypedValues(*this, Name);
  for (size_t i = 0; i < values.size(); ++i) {
    // A zero counts only if its field was met. CryptographicLength 0 is kept when
    // "CryptographicLength" is in seen, and dropped when seen is null, as it then looks the same
    // as an absent field.
    if (!Holds(seen, kmip::kTypedMembers[i].field) && kmip::IsZeroValue(values[i])) continue;
    kmip::Attribute a;
    a.Name = std::string(kmip::kTypedMembers[i].attribute);
    a.Value = values[i];
    Values.push_back(std::move(a));
  }
}

Result<kmip::Value> Attributes::BuildFieldValue(std::string_view field) const {
  // The type depends on AttributeName as it stands at this call, so the name has to be decoded
  // before the value.
  if (field != "AttributeValue") return Fail("unsupported dynamic field: {}", field);
  return kmip::AttributeValueFor(AttributeName);
}

kmip::Attribute Attributes::Attribute() const { return Values.empty() ? kmip::Attribute{} : Values.front(); }

// ---- AttributeValues ----

void AttributeValues::AfterUnmarshalKMIPWithSeenFields(const SeenFields* seen) {
  if (seen == nullptr) return;
// Here field is an optional, so the test asks whether it is set, not whether it is true: a
// Sensitive of false is still mirrored. The stringized member name is the key looked up in seen.
#define MORVELIN_KMIP20_APPEND(field, name, type, tag) \
  if (Holds(seen, #field) && field) {                  \
    kmip::Attribute a;                                 \
    a.Name = name;                                     \
    a.Value = *field;                                  \
    Values.push_back(std::move(a));                    \
  }
  MORVELIN_KMIP20_ATTRIBUTE_VALUES(MORVELIN_KMIP20_APPEND)
#undef MORVELIN_KMIP20_APPEND
}

void AttributeValues::Set(const kmip::Attribute& attribute) {
  // Appended before any matching, so an attribute with an unknown name or another value type still
  // shows in Values. Setting one name twice leaves two entries here, while the typed member keeps
  // the last value.
  Values.push_back(attribute);
// The first matching name ends the search even if the type differs. A "State" holding an int32_t
// instead of an Enum leaves State as it was.
#define MORVELIN_KMIP20_SET(field, name, type, tag)                                 \
  if (attribute.Name == name) {                                                     \
    if (const auto* v = std::get_if<type>(&attribute.Value)) field = *v;            \
    return;                                                                         \
  }
  MORVELIN_KMIP20_ATTRIBUTE_VALUES(MORVELIN_KMIP20_SET)
#undef MORVELIN_KMIP20_SET
}

// ---- request hooks ----

void CreateRequest::AfterUnmarshalKMIP() {
  // The template is a fallback as a whole and is not merged: one entry in Attributes is enough for
  // it to be ignored.
  if (Attributes.Values.empty()) Attributes.Values = TemplateAttribute.Attributes;
}
void RegisterRequest::AfterUnmarshalKMIP() {
  if (Attributes.Values.empty()) Attributes.Values = TemplateAttribute.Attributes;
}
void ReKeyRequest::AfterUnmarshalKMIP() {
  if (Attributes.Values.empty()) Attributes.Values = TemplateAttribute.Attributes;
}
void CreateKeyPairRequest::AfterUnmarshalKMIP() {
  // Each list falls back by itself, so a request may send common attributes in the 2.0 form and
  // private key attributes in a template.
  if (CommonAttributes.Values.empty()) CommonAttributes.Values = CommonTemplateAttribute.Attributes;
  if (PrivateKeyAttributes.Values.empty()) PrivateKeyAttributes.Values = PrivateKeyTemplateAttribute.Attributes;
  if (PublicKeyAttributes.Values.empty()) PublicKeyAttributes.Values = PublicKeyTemplateAttribute.Attributes;
}
void RevokeRequest::AfterUnmarshalKMIP() {
  if (CompromiseOccurrenceDate.IsZero()) CompromiseOccurrenceDate = CompromiseDate;
}
void GetAttributesRequest::AfterUnmarshalKMIP() {
  for (const auto& name : AttributeNames) SortReferences(name, AttributeReferenceTags, AttributeReferences);
}
void DeleteAttributeRequest::AfterUnmarshalKMIP() {
  if (!AttributeName.empty()) SortReferences(AttributeName, AttributeReferenceTags, AttributeReferences);
}
void AddAttributeRequest::AfterUnmarshalKMIP() {
  // The single attribute is wrapped in an Attributes record because NewAttribute is a list of
  // records, each with its own Values.
  if (NewAttribute.empty() && !Attribute.Name.empty()) {
    Attributes one;
    one.Values.push_back(Attribute);
    NewAttribute.push_back(std::move(one));
  }
}
void ModifyAttributeRequest::AfterUnmarshalKMIP() {
  if (NewAttribute.Values.empty() && !Attribute.Name.empty()) NewAttribute.Values.push_back(Attribute);
}

// ---- accessors ----

std::vector<std::string> GetAttributesRequest::AttributeReferenceNames() const {
  // Tags come before references, whatever order the client used, and a tag without a table row is
  // left out. If the table has "State" but not "x-a", the names {"x-a", "State"} come back as
  // {"State", "x-a"}.
  std::vector<std::string> out;
  for (auto tag : AttributeReferenceTags)
    if (auto name = AttributeNameOf(tag)) out.emplace_back(*name);
  for (const auto& ref : AttributeReferences) out.push_back(ref.Name);
  return out;
}

kmip::Attribute AddAttributeRequest::AttributeValue() const {
  return NewAttribute.empty() ? kmip::Attribute{} : NewAttribute.front().Attribute();
}

kmip::Attribute ModifyAttributeRequest::AttributeValue() const { return NewAttribute.Attribute(); }

std::string DeleteAttributeRequest::AttributeNameValue() const {
  // The sources are tried in order: current attribute, first tag, first reference. A first tag
  // with no known name falls through to the references, and an empty string means that no source
  // named an attribute.
  if (!CurrentAttribute.Values.empty() && !CurrentAttribute.Values.front().Name.empty())
    return CurrentAttribute.Values.front().Name;
  if (!AttributeReferenceTags.empty())
    if (auto name = AttributeNameOf(AttributeReferenceTags.front())) return std::string(*name);
  if (!AttributeReferences.empty()) return AttributeReferences.front().Name;
  return {};
}

// ---- factories ----

namespace {

template <class T>
kmip::PayloadFactory Make() {
  // Each call builds a fresh payload, so messages share no decoded state.
  return [] { return std::make_shared<T>(); };
}

struct Factories {
  uint32_t operation;
  kmip::PayloadFactory request;
  kmip::PayloadFactory response;  // empty: none
};

}  // namespace

void RegisterPayloadFactories() {
  static std::once_flag once;
  // Concurrent callers wait here until the first has finished, so the factories are in place when
  // any call returns. If the body throws, the next call tries again.
  std::call_once(once, [] {
    // In the order requests are registered; responses follow the same order.
    const Factories rows[] = {
        {1, Make<CreateRequest>(), Make<CreateResponse>()},
        {2, Make<CreateKeyPairRequest>(), Make<CreateKeyPairResponse>()},
        {10, Make<kmip::GetRequest>(), Make<kmip::GetResponse>()},
        {18, Make<kmip::ActivateRequest>(), Make<kmip::ActivateResponse>()},
        {11, Make<GetAttributesRequest>(), Make<GetAttributesResponse>()},
        {12, Make<GetAttributeListRequest>(), Make<GetAttributeListResponse>()},
        {31, Make<EncryptRequest>(), Make<kmip::EncryptResponse>()},
        {32, Make<DecryptRequest>(), Make<kmip::DecryptResponse>()},
        {24, Make<QueryRequest>(), {}},
        {3, Make<RegisterRequest>(), Make<RegisterResponse>()},
        {8, Make<LocateRequest>(), Make<LocateResponse>()},
        {4, Make<ReKeyRequest>(), Make<ReKeyResponse>()},
        {19, Make<RevokeRequest>(), Make<RevokeResponse>()},
        {13, Make<AddAttributeRequest>(), Make<AddAttributeResponse>()},
        {14, Make<ModifyAttributeRequest>(), Make<ModifyAttributeResponse>()},
        {15, Make<DeleteAttributeRequest>(), Make<DeleteAttributeResponse>()},
        {48, Make<AdjustAttributeRequest>(), Make<AdjustAttributeResponse>()},
        {49, Make<SetAttributeRequest>(), Make<SetAttributeResponse>()},
    };
    for (const auto& r : rows) kmip::RegisterRequestPayloadFactory(kVersion, r.operation, r.request);
    // A row with an empty response factory, such as operation 24, is registered for requests only.
    for (const auto& r : rows)
      if (r.response) kmip::RegisterResponsePayloadFactory(kVersion, r.operation, r.response);
  });
}

}  // namespace morvelin::kmip20
