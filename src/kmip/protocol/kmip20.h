// What KMIP 2.0 adds to the message model: the 2.0 attribute structure, the
// typed attribute set of a Get Attributes reply, the 2.0 payloads, the table
// between attribute names and reference tags, the decoding hooks that turn
// 2.0 attribute encodings into the name and value list the dispatcher reads,
// and the registration of the 2.0 payload factories.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kmip/protocol/kmip.h"

namespace morvelin::kmip20 {

using kmip::Bytes;
using kmip::DateTime;
using kmip::Duration;
using kmip::Enum;
using kmip::FieldDesc;
using kmip::Payload;
using kmip::Tag;

// The field names a decoder met in a record (by their declared names, such
// as "ObjectType"); absent (null) when the decoder keeps none.
using SeenFields = std::set<std::string, std::less<>>;

// The protocol version of this package: 2.0.
inline constexpr kmip::ProtocolVersion kVersion{kmip::Tag::None, 2, 0};

// The 2.0 attribute structure. After decoding, Values is the list the
// dispatcher reads; the other fields are where a decoder puts the other
// encodings of an attribute.
struct Attributes : kmip::TypedAttributeFields {
  // Holds the entries decoded directly from ATTRIBUTE items; the hook appends those found in the
  // other encodings behind them.
  kmip::Attributes Values;
  // Kept apart from the inherited typed members, which is why the hook hands it to TypedValues as
  // a second argument.
  kmip::Name Name;
  // This and the next two fields together describe one attribute. They are a last resort: the hook
  // turns them into an entry only if Values is still empty after the nested records were looked
  // at.
  std::string AttributeName;
  int32_t AttributeIndex = 0;
  // Has no fixed type; BuildFieldValue supplies the one that fits AttributeName.
  kmip::Value AttributeValue;
  // The struct nests itself here, which works because a vector may be declared with a type that is
  // still incomplete, while a plain member may not.
  std::vector<Attributes> NewAttributes;
  std::vector<Attributes> CurrentAttributes;
  // A field that holds this struct can list another tag in its own descriptors, such as
  // NEW_ATTRIBUTE or COMMON_ATTRIBUTES.
  static constexpr Tag kTag = Tag::ATTRIBUTES;
  // The strings have to equal the names the hook looks up in the seen fields: with a different
  // spelling, a typed member sent as zero would be taken for absent. AttributeName stands before
  // AttributeValue, whose type depends on it.
  static constexpr FieldDesc kFields[] = {
      {"Values", Tag::ATTRIBUTE},
      {"Name", Tag::NAME},
      {"ObjectType", Tag::OBJECT_TYPE},
      {"CryptographicAlgorithm", Tag::CRYPTOGRAPHIC_ALGORITHM},
      {"CryptographicLength", Tag::CRYPTOGRAPHIC_LENGTH},
      {"CryptographicUsageMask", Tag::CRYPTOGRAPHIC_USAGE_MASK},
      {"Sensitive", Tag::SENSITIVE},
      {"AlwaysSensitive", Tag::ALWAYS_SENSITIVE},
      {"Extractable", Tag::EXTRACTABLE},
      {"NeverExtractable", Tag::NEVER_EXTRACTABLE},
      {"ReplaceExisting", Tag::REPLACE_EXISTING},
      {"AttributeName", Tag::ATTRIBUTE_NAME},
      {"AttributeIndex", Tag::ATTRIBUTE_INDEX},
      {"AttributeValue", Tag::ATTRIBUTE_VALUE},
      {"NewAttributes", Tag::NEW_ATTRIBUTE},
      {"CurrentAttributes", Tag::CURRENT_ATTRIBUTE},
  };

  // Appends to Values and clears nothing, so it should run once per decoded record; a second run
  // would add the typed members again.
  void AfterUnmarshalKMIPWithSeenFields(const SeenFields* seen);
  // Without seen fields a typed zero cannot be told from an absent one and is dropped, so a
  // Sensitive sent as false does not reach Values.
  void AfterUnmarshalKMIP() { AfterUnmarshalKMIPWithSeenFields(nullptr); }
  // For AttributeValue, the value type of the attribute named in
  // AttributeName; "unsupported dynamic field: %s" for any other field.
  Result<kmip::Value> BuildFieldValue(std::string_view field) const;
  // The first entry of Values, or an empty attribute.
  kmip::Attribute Attribute() const;
};

// The typed members of a Get Attributes reply, each optional, in their
// order of declaration: X(field, attribute name, type).
#define MORVELIN_KMIP20_ATTRIBUTE_VALUES(X)                              \
  X(UniqueIdentifier, "Unique Identifier", std::string, UNIQUE_IDENTIFIER) \
  X(Name, "Name", kmip::Name, NAME)                                        \
  X(ObjectType, "Object Type", Enum, OBJECT_TYPE)                          \
  X(CryptographicAlgorithm, "Cryptographic Algorithm", Enum, CRYPTOGRAPHIC_ALGORITHM) \
  X(CryptographicLength, "Cryptographic Length", int32_t, CRYPTOGRAPHIC_LENGTH)       \
  X(CryptographicUsageMask, "Cryptographic Usage Mask", int32_t, CRYPTOGRAPHIC_USAGE_MASK) \
  X(State, "State", Enum, STATE)                                           \
  X(InitialDate, "Initial Date", DateTime, INITIAL_DATE)                   \
  X(ActivationDate, "Activation Date", DateTime, ACTIVATION_DATE)          \
  X(ProcessStartDate, "Process Start Date", DateTime, PROCESS_START_DATE)  \
  X(ProtectStopDate, "Protect Stop Date", DateTime, PROTECT_STOP_DATE)     \
  X(DeactivationDate, "Deactivation Date", DateTime, DEACTIVATION_DATE)    \
  X(DestroyDate, "Destroy Date", DateTime, DESTROY_DATE)                   \
  X(CompromiseOccurrenceDate, "Compromise Occurrence Date", DateTime, COMPROMISE_OCCURRENCE_DATE) \
  X(CompromiseDate, "Compromise Date", DateTime, COMPROMISE_DATE)          \
  X(ArchiveDate, "Archive Date", DateTime, ARCHIVE_DATE)                   \
  X(LastChangeDate, "Last Change Date", DateTime, LAST_CHANGE_DATE)        \
  X(OriginalCreationDate, "Original Creation Date", DateTime, ORIGINAL_CREATION_DATE) \
  X(Sensitive, "Sensitive", bool, SENSITIVE)                               \
  X(AlwaysSensitive, "Always Sensitive", bool, ALWAYS_SENSITIVE)           \
  X(Extractable, "Extractable", bool, EXTRACTABLE)                         \
  X(NeverExtractable, "Never Extractable", bool, NEVER_EXTRACTABLE)        \
  X(ReplaceExisting, "Replace Existing", bool, REPLACE_EXISTING)           \
  X(Link, "Link", kmip::Link, LINK)

// The typed attribute set of a Get Attributes reply: the typed members are
// what is encoded; Values mirrors them as names and values.
struct AttributeValues {
  // It has no entry in kFields. An attribute pushed straight into this list would be visible to
  // readers but missing from the encoded reply, so add attributes with Set.
  kmip::Attributes Values;  // not encoded
// Optional keeps unset apart from zero: an unset Extractable means no such attribute, while one
// that holds false is a real answer.
#define MORVELIN_KMIP20_MEMBER(field, name, type, tag) std::optional<type> field;
  // One line in the list yields the member, its descriptor, its step in the decoding hook and its
  // case in Set, so a new attribute is added there and nowhere else in this struct.
  MORVELIN_KMIP20_ATTRIBUTE_VALUES(MORVELIN_KMIP20_MEMBER)
#undef MORVELIN_KMIP20_MEMBER
  static constexpr Tag kTag = Tag::ATTRIBUTES;
  // Built from the same list as the members, so names and order cannot drift apart. The type and
  // the attribute name are not needed here.
  static constexpr FieldDesc kFields[] = {
#define MORVELIN_KMIP20_FIELD(field, name, type, tag) {#field, Tag::tag},
      MORVELIN_KMIP20_ATTRIBUTE_VALUES(MORVELIN_KMIP20_FIELD)
#undef MORVELIN_KMIP20_FIELD
  };

  // Mirrors a member only if it was seen and is set. A null seen leaves Values untouched, even
  // when typed members hold values.
  void AfterUnmarshalKMIPWithSeenFields(const SeenFields* seen);
  // Appends the attribute and, when its value has the member's type, sets the
  // typed member of its name.
  void Set(const kmip::Attribute& attribute);
};

// Points to an attribute by name, for names that have no reference tag in the table. It shares its
// tag with the plain Enum form, so requests that accept both keep two separate lists.
struct AttributeReference {
  std::string Name;
  // Stays 0 for references that the hooks build from a bare name.
  int32_t Index = 0;
  static constexpr Tag kTag = Tag::ATTRIBUTE_REFERENCE;
  static constexpr FieldDesc kFields[] = {{"Name", Tag::ATTRIBUTE_NAME, true}, {"Index", Tag::ATTRIBUTE_INDEX}};
};

// Fills in the namespace, so each payload below passes only its own type. It is undefined again
// after the last one.
#define MORVELIN_KMIP20_PAYLOAD(Type) MORVELIN_KMIP_PAYLOAD(kmip20, Type)

// Carries attributes in two forms: the 2.0 structure and the older template. After the hook,
// readers need only look at Attributes.Values.
struct CreateRequest : Payload {
  Enum ObjectType;
  // Qualified because the member has the same name as its type; inside the struct the plain name
  // would change its meaning. CreateKeyPairRequest names its members differently and can use the
  // short form.
  kmip20::Attributes Attributes;
  Enum ProtectionStorageMasks;
  // Read by the hook only when Attributes.Values is empty, and left as decoded afterwards.
  kmip::TemplateAttribute TemplateAttribute;
  static constexpr FieldDesc kFields[] = {{"ObjectType", Tag::OBJECT_TYPE, true},
                                          {"Attributes", Tag::ATTRIBUTES},
                                          {"ProtectionStorageMasks", Tag::PROTECTION_STORAGE_MASKS},
                                          {"TemplateAttribute", Tag::TEMPLATE_ATTRIBUTE}};
  void AfterUnmarshalKMIP();
  MORVELIN_KMIP20_PAYLOAD(CreateRequest)
};
struct CreateResponse : Payload {
  Enum ObjectType;
  std::string UniqueIdentifier;
  static constexpr FieldDesc kFields[] = {{"ObjectType", Tag::OBJECT_TYPE, true},
                                          {"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER, true}};
  MORVELIN_KMIP20_PAYLOAD(CreateResponse)
};
// Holds three attribute sets, for both keys, the private key and the public key. Each is paired
// with a template of its own as fallback, and the common set is not merged into the other two
// here.
struct CreateKeyPairRequest : Payload {
  Attributes CommonAttributes;
  Attributes PrivateKeyAttributes;
  Attributes PublicKeyAttributes;
  Enum CommonProtectionStorageMasks;
  Enum PrivateKeyProtectionStorageMasks;
  Enum PublicKeyProtectionStorageMasks;
  kmip::TemplateAttribute CommonTemplateAttribute;
  kmip::TemplateAttribute PrivateKeyTemplateAttribute;
  kmip::TemplateAttribute PublicKeyTemplateAttribute;
  static constexpr FieldDesc kFields[] = {
      {"CommonAttributes", Tag::COMMON_ATTRIBUTES},
      {"PrivateKeyAttributes", Tag::PRIVATE_KEY_ATTRIBUTES},
      {"PublicKeyAttributes", Tag::PUBLIC_KEY_ATTRIBUTES},
      {"CommonProtectionStorageMasks", Tag::PROTECTION_STORAGE_MASKS},
      {"PrivateKeyProtectionStorageMasks", Tag::PROTECTION_STORAGE_MASKS},
      {"PublicKeyProtectionStorageMasks", Tag::PROTECTION_STORAGE_MASKS},
      {"CommonTemplateAttribute", Tag::COMMON_TEMPLATE_ATTRIBUTE},
      {"PrivateKeyTemplateAttribute", Tag::PRIVATE_KEY_TEMPLATE_ATTRIBUTE},
      {"PublicKeyTemplateAttribute", Tag::PUBLIC_KEY_TEMPLATE_ATTRIBUTE}};
  void AfterUnmarshalKMIP();
  MORVELIN_KMIP20_PAYLOAD(CreateKeyPairRequest)
};
struct CreateKeyPairResponse : Payload {
  std::string PrivateKeyUniqueIdentifier;
  std::string PublicKeyUniqueIdentifier;
  static constexpr FieldDesc kFields[] = {
      {"PrivateKeyUniqueIdentifier", Tag::PRIVATE_KEY_UNIQUE_IDENTIFIER, true},
      {"PublicKeyUniqueIdentifier", Tag::PUBLIC_KEY_UNIQUE_IDENTIFIER, true}};
  MORVELIN_KMIP20_PAYLOAD(CreateKeyPairResponse)
};
// The object being registered sits in members inherited from kmip::ManagedObjects; this struct
// adds its type and attributes.
struct RegisterRequest : Payload, kmip::ManagedObjects {
  Enum ObjectType;
  kmip20::Attributes Attributes;
  kmip::TemplateAttribute TemplateAttribute;
  // SymmetricKey, PrivateKey, PublicKey, Certificate and OpaqueObject name inherited members, so a
  // change to that base has to be followed here.
  static constexpr FieldDesc kFields[] = {
      {"ObjectType", Tag::OBJECT_TYPE, true}, {"Attributes", Tag::ATTRIBUTES},
      {"SymmetricKey", Tag::SYMMETRIC_KEY},   {"PrivateKey", Tag::PRIVATE_KEY},
      {"PublicKey", Tag::PUBLIC_KEY},         {"Certificate", Tag::CERTIFICATE},
      {"OpaqueObject", Tag::OPAQUE_OBJECT},   {"TemplateAttribute", Tag::TEMPLATE_ATTRIBUTE}};
  void AfterUnmarshalKMIP();
  MORVELIN_KMIP20_PAYLOAD(RegisterRequest)
};

// Defines a response whose only content is the identifier of the object. A reply with more fields
// needs a struct written out, as CreateResponse is.
#define MORVELIN_KMIP20_ID_RESPONSE(Type)                                                            \
  struct Type : Payload {                                                                            \
    std::string UniqueIdentifier;                                                                    \
    static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER, true}};     \
    MORVELIN_KMIP20_PAYLOAD(Type)                                                                    \
  };
// These are distinct types although their contents are the same, so each operation can have its
// own response factory.
MORVELIN_KMIP20_ID_RESPONSE(RegisterResponse)
MORVELIN_KMIP20_ID_RESPONSE(ReKeyResponse)
MORVELIN_KMIP20_ID_RESPONSE(RevokeResponse)
MORVELIN_KMIP20_ID_RESPONSE(AddAttributeResponse)
MORVELIN_KMIP20_ID_RESPONSE(ModifyAttributeResponse)
MORVELIN_KMIP20_ID_RESPONSE(DeleteAttributeResponse)
MORVELIN_KMIP20_ID_RESPONSE(AdjustAttributeResponse)
MORVELIN_KMIP20_ID_RESPONSE(SetAttributeResponse)
#undef MORVELIN_KMIP20_ID_RESPONSE

struct ReKeyRequest : Payload {
  // An empty string is the default, so code that reads the request has to allow for a missing
  // identifier.
  std::string UniqueIdentifier;
  Duration Offset;
  kmip20::Attributes Attributes;
  Enum ProtectionStorageMasks;
  // Fallback for Attributes with the same rule as in CreateRequest: used whole or not at all.
  kmip::TemplateAttribute TemplateAttribute;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER},
                                          {"Offset", Tag::OFFSET},
                                          {"Attributes", Tag::ATTRIBUTES},
                                          {"ProtectionStorageMasks", Tag::PROTECTION_STORAGE_MASKS},
                                          {"TemplateAttribute", Tag::TEMPLATE_ATTRIBUTE}};
  void AfterUnmarshalKMIP();
  MORVELIN_KMIP20_PAYLOAD(ReKeyRequest)
};
// Has no hook and no template fallback of its own; the attributes to search by reach
// Attributes.Values through the hook of the nested structure.
struct LocateRequest : Payload {
  int32_t MaximumItems = 0;
  int32_t OffsetItems = 0;
  int32_t StorageStatusMask = 0;
  Enum ObjectGroupMember;
  kmip20::Attributes Attributes;
  static constexpr FieldDesc kFields[] = {{"MaximumItems", Tag::MAXIMUM_ITEMS},
                                          {"OffsetItems", Tag::OFFSET_ITEMS},
                                          {"StorageStatusMask", Tag::STORAGE_STATUS_MASK},
                                          {"ObjectGroupMember", Tag::OBJECT_GROUP_MEMBER},
                                          {"Attributes", Tag::ATTRIBUTES}};
  MORVELIN_KMIP20_PAYLOAD(LocateRequest)
};
struct LocateResponse : Payload {
  // Nothing here ties this count to the size of UniqueIdentifiers, so whoever fills the reply sets
  // both.
  int32_t LocatedItems = 0;
  // The whole list goes under the single UNIQUE_IDENTIFIER tag.
  std::vector<std::string> UniqueIdentifiers;
  static constexpr FieldDesc kFields[] = {{"LocatedItems", Tag::LOCATED_ITEMS},
                                          {"UniqueIdentifiers", Tag::UNIQUE_IDENTIFIER}};
  MORVELIN_KMIP20_PAYLOAD(LocateResponse)
};
// Accepts attributes named in three ways: by tag, by reference structure and by plain name. The
// hook reduces the plain names to the first two, and AttributeReferenceNames turns all of it back
// into names.
struct GetAttributesRequest : Payload {
  std::string UniqueIdentifier;
  // Shares ATTRIBUTE_REFERENCE with the next field; an item that is an enumeration belongs here, a
  // structure belongs there.
  std::vector<Enum> AttributeReferenceTags;
  std::vector<AttributeReference> AttributeReferences;
  // Still filled after the hook has sorted its entries into the lists above. Reading it together
  // with AttributeReferenceNames would count those names twice.
  std::vector<std::string> AttributeNames;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER},
                                          {"AttributeReferenceTags", Tag::ATTRIBUTE_REFERENCE},
                                          {"AttributeReferences", Tag::ATTRIBUTE_REFERENCE},
                                          {"AttributeNames", Tag::ATTRIBUTE_NAME}};
  // Appends to both reference lists, so a second run would repeat the names.
  void AfterUnmarshalKMIP();
  // Returns tags first, then references, and leaves out tags the table does not know. An empty
  // result may therefore also mean that only unknown tags were sent.
  std::vector<std::string> AttributeReferenceNames() const;
  MORVELIN_KMIP20_PAYLOAD(GetAttributesRequest)
};
struct GetAttributesResponse : Payload {
  std::string UniqueIdentifier;
  // Uses the typed set instead of the request structure. Fill it through Set, so that the typed
  // members and the Values mirror agree.
  AttributeValues Attributes;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER, true},
                                          {"Attributes", Tag::ATTRIBUTES, true}};
  MORVELIN_KMIP20_PAYLOAD(GetAttributesResponse)
};
struct GetAttributeListRequest : Payload {
  std::string UniqueIdentifier;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER}};
  MORVELIN_KMIP20_PAYLOAD(GetAttributeListRequest)
};
struct GetAttributeListResponse : Payload {
  std::string UniqueIdentifier;
  // Holds tags, unlike the member of the same name in GetAttributesRequest, which holds
  // structures. An attribute for which AttributeTagOf finds no tag cannot be listed here.
  std::vector<Enum> AttributeReferences;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER, true},
                                          {"AttributeReferences", Tag::ATTRIBUTE_REFERENCE}};
  MORVELIN_KMIP20_PAYLOAD(GetAttributeListResponse)
};
// Takes the attribute either as 2.0 records or as one older Attribute item; the hook moves the
// older form into NewAttribute, so AttributeValue has one place to look.
struct AddAttributeRequest : Payload {
  std::string UniqueIdentifier;
  // May hold several records, but AttributeValue returns only the first entry of the first one.
  std::vector<Attributes> NewAttribute;
  // Used only if it has a name and NewAttribute is empty.
  kmip::Attribute Attribute;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER},
                                          {"NewAttribute", Tag::NEW_ATTRIBUTE},
                                          {"Attribute", Tag::ATTRIBUTE}};
  void AfterUnmarshalKMIP();
  kmip::Attribute AttributeValue() const;
  MORVELIN_KMIP20_PAYLOAD(AddAttributeRequest)
};
// Works like AddAttributeRequest, except that NewAttribute is a single record, so the fallback
// test looks at its Values and not at the number of records.
struct ModifyAttributeRequest : Payload {
  std::string UniqueIdentifier;
  // Neither the hook nor AttributeValue looks at it; code that needs the value to be replaced
  // reads it directly.
  Attributes CurrentAttribute;
  Attributes NewAttribute;
  kmip::Attribute Attribute;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER},
                                          {"CurrentAttribute", Tag::CURRENT_ATTRIBUTE},
                                          {"NewAttribute", Tag::NEW_ATTRIBUTE},
                                          {"Attribute", Tag::ATTRIBUTE}};
  void AfterUnmarshalKMIP();
  // Gives an attribute with default contents if neither form was sent, so check the name before
  // using the value.
  kmip::Attribute AttributeValue() const;
  MORVELIN_KMIP20_PAYLOAD(ModifyAttributeRequest)
};
// The attribute to delete can be given as a current attribute, a tag, a reference or a plain name.
// The hook sorts the plain name into the tags or references, and AttributeNameValue picks one
// source.
struct DeleteAttributeRequest : Payload {
  std::string UniqueIdentifier;
  Attributes CurrentAttribute;
  std::vector<Enum> AttributeReferenceTags;
  std::vector<AttributeReference> AttributeReferences;
  // Appended behind any tags or references already decoded, so those of the same kind win over it.
  std::string AttributeName;
  // A list, so that no index (empty) differs from index 0 (one element).
  std::vector<int32_t> AttributeIndex;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER},
                                          {"CurrentAttribute", Tag::CURRENT_ATTRIBUTE},
                                          {"AttributeReferenceTags", Tag::ATTRIBUTE_REFERENCE},
                                          {"AttributeReferences", Tag::ATTRIBUTE_REFERENCE},
                                          {"AttributeName", Tag::ATTRIBUTE_NAME},
                                          {"AttributeIndex", Tag::ATTRIBUTE_INDEX}};
  void AfterUnmarshalKMIP();
  // The current attribute wins: with "State" there and "Link" in AttributeName the result is
  // "State".
  std::string AttributeNameValue() const;
  MORVELIN_KMIP20_PAYLOAD(DeleteAttributeRequest)
};
struct AdjustAttributeRequest : Payload {
  std::string UniqueIdentifier;
  // One reference in structure form; there is no separate list for tags as in
  // GetAttributesRequest.
  AttributeReference AttributeRef;
  Enum AdjustmentType;
  // Defaults to 0, so an absent value reads the same as a zero one.
  int32_t AdjustmentValue = 0;
  Attributes CurrentAttribute;
  Attributes NewAttribute;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER},
                                          {"AttributeRef", Tag::ATTRIBUTE_REFERENCE, true},
                                          {"AdjustmentType", Tag::ADJUSTMENT_TYPE, true},
                                          {"AdjustmentValue", Tag::ADJUSTMENT_VALUE},
                                          {"CurrentAttribute", Tag::CURRENT_ATTRIBUTE},
                                          {"NewAttribute", Tag::NEW_ATTRIBUTE}};
  MORVELIN_KMIP20_PAYLOAD(AdjustAttributeRequest)
};
struct SetAttributeRequest : Payload {
  std::string UniqueIdentifier;
  Attributes NewAttribute;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER},
                                          {"NewAttribute", Tag::NEW_ATTRIBUTE, true}};
  MORVELIN_KMIP20_PAYLOAD(SetAttributeRequest)
};
// Accepts the date of the compromise under two tags; after the hook, CompromiseOccurrenceDate is
// the one to read.
struct RevokeRequest : Payload {
  std::string UniqueIdentifier;
  kmip::RevocationReason RevocationReason;
  DateTime CompromiseOccurrenceDate;
  // Copied to CompromiseOccurrenceDate only if that is zero, so a date sent there is never
  // overwritten.
  DateTime CompromiseDate;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER},
                                          {"RevocationReason", Tag::REVOCATION_REASON, true},
                                          {"CompromiseOccurrenceDate", Tag::COMPROMISE_OCCURRENCE_DATE},
                                          {"CompromiseDate", Tag::COMPROMISE_DATE}};
  void AfterUnmarshalKMIP();
  MORVELIN_KMIP20_PAYLOAD(RevokeRequest)
};
// Adds nothing to the shared fields; it exists as a type of its own so that it can be registered
// for 2.0. Its reply uses the common kmip::EncryptResponse.
struct EncryptRequest : Payload, kmip::CryptRequestFields {
  MORVELIN_KMIP20_PAYLOAD(EncryptRequest)
};
struct DecryptRequest : Payload, kmip::CryptRequestFields {
  Bytes AuthTag;
  MORVELIN_KMIP20_PAYLOAD(DecryptRequest)
};
struct QueryRequest : Payload {
  std::vector<Enum> QueryFunctions;
  static constexpr FieldDesc kFields[] = {{"QueryFunctions", Tag::QUERY_FUNCTION, true}};
  // Returns the constant of this package, not a version read from the message.
  kmip::ProtocolVersion KMIPProtocolVersion() const { return kVersion; }
  // The reference is valid only as long as the request object lives.
  const std::vector<Enum>& GetQueryFunctions() const { return QueryFunctions; }
  MORVELIN_KMIP20_PAYLOAD(QueryRequest)
};

#undef MORVELIN_KMIP20_PAYLOAD

// The reference tag of a standard attribute name (exact), and the name of a
// tag; nullopt when the table has none.
std::optional<Enum> AttributeTagOf(std::string_view name);
// Callers have to handle nullopt, since a tag comes from the client and may be unknown: the
// accessors above skip such a tag.
std::optional<std::string_view> AttributeNameOf(Enum tag);

// Files the 2.0 request and response factories with the registry; the first
// call does it, later ones do nothing. Safe from several threads.
void RegisterPayloadFactories();

}  // namespace morvelin::kmip20
