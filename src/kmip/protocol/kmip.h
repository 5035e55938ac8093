// The in-memory form of KMIP messages as the KMIP service handles them: the
// value types, the attribute record shared by protocol versions 1.x and 2.0,
// key material and managed objects, the request batch item with its session
// context, the request and response payloads of the served operations, and
// the registry of payload factories by protocol version and operation.
//
// Every encoded field names its TTLV tag in the record's field table
// (kFields): its declared name, its tag and whether it is required. A record
// with a structure tag names it in kTag. The TTLV codec itself belongs to the
// KMIP server that drives the dispatcher.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"

namespace morvelin::kmip {

// A KMIP tag.
enum class Tag : uint32_t {
  None = 0,
#define KMIP_TAG(name, value) name = value,
#include "kmip/protocol/tags.def"
#undef KMIP_TAG
};

// Every tag of tags.def with its upper-case name.
struct TagEntry {
  std::string_view name;
  Tag tag;
};
std::span<const TagEntry> AllTags();

// A KMIP Enumeration value (or a mask where the standard defines one).
// Printed, it shows its decimal number.
struct Enum {
  uint32_t value = 0;
  constexpr Enum() = default;
  constexpr Enum(uint32_t v) : value(v) {}  // NOLINT: Enum values are plain numbers
  constexpr operator uint32_t() const { return value; }
};

using Bytes = std::vector<uint8_t>;

// A KMIP Date-Time: seconds since 1970-01-01 UTC. The zero date-time (no
// date) is the first instant of year 1, so that the epoch stays a date.
struct DateTime {
  static constexpr int64_t kZeroUnix = -62135596800;
  int64_t seconds = kZeroUnix;
  static constexpr DateTime Unix(int64_t s) { return DateTime{s}; }
  constexpr bool IsZero() const { return seconds == kZeroUnix; }
  friend constexpr bool operator==(const DateTime&, const DateTime&) = default;
};

// A KMIP Interval, in nanoseconds.
struct Duration {
  int64_t nanos = 0;
  friend constexpr bool operator==(const Duration&, const Duration&) = default;
};

// One encoded field of a record.
struct FieldDesc {
  std::string_view name;  // the declared name, as a decoder's seen set holds it
  Tag tag;
  bool required = false;
};

struct ProtocolVersion {
  Tag tag = Tag::None;  // the structure-tag field; it carries no data
  int32_t Major = 0;
  int32_t Minor = 0;
  static constexpr Tag kTag = Tag::PROTOCOL_VERSION;
  static constexpr FieldDesc kFields[] = {{"Major", Tag::PROTOCOL_VERSION_MAJOR}, {"Minor", Tag::PROTOCOL_VERSION_MINOR}};
  friend bool operator==(const ProtocolVersion&, const ProtocolVersion&) = default;
};
// "{0 2 0}": the three numbers in braces.
std::string FormatVersion(const ProtocolVersion& v);

struct Name {
  std::string Value;
  Enum Type;
  static constexpr Tag kTag = Tag::NAME;
  static constexpr FieldDesc kFields[] = {{"Value", Tag::NAME_VALUE, true}, {"Type", Tag::NAME_TYPE, true}};
  friend bool operator==(const Name&, const Name&) = default;
};

struct Link {
  Enum Type;
  std::string Value;
  static constexpr FieldDesc kFields[] = {{"Type", Tag::LINK_TYPE, true}, {"Value", Tag::LINKED_OBJECT_IDENTIFIER, true}};
  friend bool operator==(const Link&, const Link&) = default;
};

struct Digest {
  Enum HashingAlgorithm;
  Bytes DigestValue;
  Enum KeyFormatType;
  static constexpr Tag kTag = Tag::DIGEST;
  static constexpr FieldDesc kFields[] = {{"HashingAlgorithm", Tag::HASHING_ALGORITHM, true},
                                          {"DigestValue", Tag::DIGEST_VALUE},
                                          {"KeyFormatType", Tag::KEY_FORMAT_TYPE}};
  friend bool operator==(const Digest&, const Digest&) = default;
};

// A value whose item type depends on the record that holds it (an
// attribute's value). Empty (monostate) is no value.
using Value = std::variant<std::monostate, std::string, Bytes, int32_t, int64_t, bool, Enum, DateTime, Duration, Name,
                           Link, Digest>;

// The type name a message shows for a value ("<nil>", "string", "int32",
// "kmip.Enum", "kmip.Name", "time.Time", ...).
std::string TypeName(const Value& v);
// True for no value, empty text or bytes, 0, false, the zero date-time, and
// a Name whose Value text is empty.
bool IsZeroValue(const Value& v);

// The attributes that 2.0 encodes under their own tags, in the order they are
// folded into a name and a value. One row per field: its declared name (as
// a seen set holds it) and the attribute name it gives.
struct TypedMember {
  std::string_view field;
  std::string_view attribute;
};
inline constexpr TypedMember kTypedMembers[] = {
    {"Name", "Name"},
    {"ObjectType", "Object Type"},
    {"CryptographicAlgorithm", "Cryptographic Algorithm"},
    {"CryptographicLength", "Cryptographic Length"},
    {"CryptographicUsageMask", "Cryptographic Usage Mask"},
    {"Sensitive", "Sensitive"},
    {"AlwaysSensitive", "Always Sensitive"},
    {"Extractable", "Extractable"},
    {"NeverExtractable", "Never Extractable"},
    {"ReplaceExisting", "Replace Existing"},
};
// The typed members but the name, shared by Attribute and the 2.0 attribute
// structure.
struct TypedAttributeFields {
  Enum ObjectType;
  Enum CryptographicAlgorithm;
  int32_t CryptographicLength = 0;
  int32_t CryptographicUsageMask = 0;
  bool Sensitive = false;
  bool AlwaysSensitive = false;
  bool Extractable = false;
  bool NeverExtractable = false;
  bool ReplaceExisting = false;
};
// The values of a record's typed members in the order of kTypedMembers; the
// record names its Name member itself (NameValue in Attribute, Name in the
// 2.0 structure).
std::array<Value, std::size(kTypedMembers)> TypedValues(const TypedAttributeFields& r, const Name& name);

struct Attribute : TypedAttributeFields {
  std::string Name;
  int32_t Index = 0;
  kmip::Value Value;
  kmip::Name NameValue;
  static constexpr Tag kTag = Tag::ATTRIBUTE;
  static constexpr FieldDesc kFields[] = {
      {"Name", Tag::ATTRIBUTE_NAME},
      {"Index", Tag::ATTRIBUTE_INDEX},
      {"Value", Tag::ATTRIBUTE_VALUE},
      {"NameValue", Tag::NAME},
      {"ObjectType", Tag::OBJECT_TYPE},
      {"CryptographicAlgorithm", Tag::CRYPTOGRAPHIC_ALGORITHM},
      {"CryptographicLength", Tag::CRYPTOGRAPHIC_LENGTH},
      {"CryptographicUsageMask", Tag::CRYPTOGRAPHIC_USAGE_MASK},
      {"Sensitive", Tag::SENSITIVE},
      {"AlwaysSensitive", Tag::ALWAYS_SENSITIVE},
      {"Extractable", Tag::EXTRACTABLE},
      {"NeverExtractable", Tag::NEVER_EXTRACTABLE},
      {"ReplaceExisting", Tag::REPLACE_EXISTING},
  };

  // The typed value to decode this attribute's value into, by its Name
  // alone; "unsupported attribute: %v" for a name without a value type.
  Result<kmip::Value> BuildFieldValue(std::string_view field) const;
  // Folds a 2.0-style attribute (typed members) into Name and Value.
  void AfterUnmarshalKMIP();
};

// The list of attributes, encoded as repeated ATTRIBUTE structures.
using Attributes = std::vector<Attribute>;

// The Value of the first attribute named exactly `name`; no value when none is.
Value Get(const Attributes& attrs, std::string_view name);

// The value type a decoder fills for an attribute of that name (shared with
// the 2.0 attribute structure).
Result<Value> AttributeValueFor(std::string_view attributeName);

struct TemplateAttribute {
  std::vector<kmip::Name> Name;
  kmip::Attributes Attributes;
  static constexpr Tag kTag = Tag::TEMPLATE_ATTRIBUTE;
  static constexpr FieldDesc kFields[] = {{"Name", Tag::NAME}, {"Attributes", Tag::ATTRIBUTE}};
};

struct CryptoParams {
  Enum BlockCipherMode;
  Enum PaddingMethod;
  Enum HashingAlgorithm;
  Enum KeyRoleType;
  Enum DigitalSignatureAlgorithm;
  Enum CryptographicAlgorithm;
  bool RandomIV = false;
  int32_t IVLength = 0;
  int32_t TagLength = 0;
  int32_t FixedFieldLength = 0;
  int32_t InvocationFieldLength = 0;
  int32_t CounterLength = 0;
  int32_t InitialCounterValue = 0;
  int32_t SaltLength = 0;
  Enum MaskGenerator;
  Enum MaskGeneratorHashingAlgorithm;
  Bytes PSource;
  int32_t TrailerFIeld = 0;
  static constexpr Tag kTag = Tag::CRYPTOGRAPHIC_PARAMETERS;
  static constexpr FieldDesc kFields[] = {
      {"BlockCipherMode", Tag::BLOCK_CIPHER_MODE},
      {"PaddingMethod", Tag::PADDING_METHOD},
      {"HashingAlgorithm", Tag::HASHING_ALGORITHM},
      {"KeyRoleType", Tag::KEY_ROLE_TYPE},
      {"DigitalSignatureAlgorithm", Tag::DIGITAL_SIGNATURE_ALGORITHM},
      {"CryptographicAlgorithm", Tag::CRYPTOGRAPHIC_ALGORITHM},
      {"RandomIV", Tag::RANDOM_IV},
      {"IVLength", Tag::IV_LENGTH},
      {"TagLength", Tag::TAG_LENGTH},
      {"FixedFieldLength", Tag::FIXED_FIELD_LENGTH},
      {"InvocationFieldLength", Tag::INVOCATION_FIELD_LENGTH},
      {"CounterLength", Tag::COUNTER_LENGTH},
      {"InitialCounterValue", Tag::INITIAL_COUNTER_VALUE},
      {"SaltLength", Tag::SALT_LENGTH},
      {"MaskGenerator", Tag::MASK_GENERATOR},
      {"MaskGeneratorHashingAlgorithm", Tag::MASK_GENERATOR_HASHING_ALGORITHM},
      {"PSource", Tag::P_SOURCE},
      {"TrailerFIeld", Tag::TRAILER_FIELD},
  };
};

struct EncryptionKeyInformation {
  std::string UniqueIdentifier;
  kmip::CryptoParams CryptoParams;
  static constexpr Tag kTag = Tag::ENCRYPTION_KEY_INFORMATION;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER, true},
                                          {"CryptoParams", Tag::CRYPTOGRAPHIC_PARAMETERS}};
};

struct MACSignatureKeyInformation {
  std::string UniqueIdentifier;
  kmip::CryptoParams CryptoParams;
  static constexpr Tag kTag = Tag::MAC_SIGNATURE_KEY_INFORMATION;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER, true},
                                          {"CryptoParams", Tag::CRYPTOGRAPHIC_PARAMETERS}};
};

struct KeyWrappingData {
  Enum WrappingMethod;
  kmip::EncryptionKeyInformation EncryptionKeyInformation;
  kmip::MACSignatureKeyInformation MACSignatureKeyInformation;
  Bytes MACSignature;
  Bytes IVCounterNonce;
  Enum EncodingOption;
  static constexpr Tag kTag = Tag::KEY_WRAPPING_DATA;
  static constexpr FieldDesc kFields[] = {
      {"WrappingMethod", Tag::WRAPPING_METHOD, true},
      {"EncryptionKeyInformation", Tag::ENCRYPTION_KEY_INFORMATION},
      {"MACSignatureKeyInformation", Tag::MAC_SIGNATURE_KEY_INFORMATION},
      {"MACSignature", Tag::MAC_SIGNATURE},
      {"IVCounterNonce", Tag::IV_COUNTER_NONCE},
      {"EncodingOption", Tag::ENCODING_OPTION},
  };
  // True when no wrapping method and no key-encryption key are given.
  bool IsEmpty() const { return WrappingMethod == 0 && EncryptionKeyInformation.UniqueIdentifier.empty(); }
};

struct KeyWrappingSpecification {
  Enum WrappingMethod;
  kmip::EncryptionKeyInformation EncryptionKeyInformation;
  kmip::MACSignatureKeyInformation MACSignatureKeyInformation;
  std::vector<std::string> AttributeName;
  Enum EncodingOption;
  static constexpr Tag kTag = Tag::KEY_WRAPPING_SPECIFICATION;
  static constexpr FieldDesc kFields[] = {
      {"WrappingMethod", Tag::WRAPPING_METHOD, true},
      {"EncryptionKeyInformation", Tag::ENCRYPTION_KEY_INFORMATION},
      {"MACSignatureKeyInformation", Tag::MAC_SIGNATURE_KEY_INFORMATION},
      {"AttributeName", Tag::ATTRIBUTE_NAME},
      {"EncodingOption", Tag::ENCODING_OPTION},
  };
};

struct KeyValue {
  Bytes KeyMaterial;
  kmip::Attributes Attributes;
  static constexpr Tag kTag = Tag::KEY_VALUE;
  static constexpr FieldDesc kFields[] = {{"KeyMaterial", Tag::KEY_MATERIAL}, {"Attributes", Tag::ATTRIBUTE}};
};

// The NIST key-wrap block cipher mode.
inline constexpr uint32_t kBlockCipherModeNISTKeyWrap = 13;

struct KeyBlock {
  Enum FormatType;
  Enum CompressionType;
  KeyValue Value;
  Enum CryptographicAlgorithm;
  int32_t CryptographicLength = 0;
  std::optional<kmip::KeyWrappingData> KeyWrappingData;
  static constexpr Tag kTag = Tag::KEY_BLOCK;
  static constexpr FieldDesc kFields[] = {
      {"FormatType", Tag::KEY_FORMAT_TYPE, true},
      {"CompressionType", Tag::KEY_COMPRESSION_TYPE},
      {"Value", Tag::KEY_VALUE, true},
      {"CryptographicAlgorithm", Tag::CRYPTOGRAPHIC_ALGORITHM},
      {"CryptographicLength", Tag::CRYPTOGRAPHIC_LENGTH},
      {"KeyWrappingData", Tag::KEY_WRAPPING_DATA},
  };
  // A key wrapped with NIST key wrap states the length of the key inside the
  // wrapping: (material length - 8) * 8 bits.
  void AfterUnmarshalKMIP();
};

struct SymmetricKey {
  kmip::KeyBlock KeyBlock;
  static constexpr Tag kTag = Tag::SYMMETRIC_KEY;
  static constexpr FieldDesc kFields[] = {{"KeyBlock", Tag::KEY_BLOCK, true}};
};
struct PrivateKey {
  kmip::KeyBlock KeyBlock;
  static constexpr Tag kTag = Tag::PRIVATE_KEY;
  static constexpr FieldDesc kFields[] = {{"KeyBlock", Tag::KEY_BLOCK, true}};
};
struct PublicKey {
  kmip::KeyBlock KeyBlock;
  static constexpr Tag kTag = Tag::PUBLIC_KEY;
  static constexpr FieldDesc kFields[] = {{"KeyBlock", Tag::KEY_BLOCK, true}};
};

struct Certificate {
  Enum CertificateType;
  Bytes CertificateValue;
  static constexpr Tag kTag = Tag::CERTIFICATE;
  static constexpr FieldDesc kFields[] = {{"CertificateType", Tag::CERTIFICATE_TYPE, true},
                                          {"CertificateValue", Tag::CERTIFICATE_VALUE, true}};
};

struct OpaqueObject {
  Enum OpaqueDataType;
  Bytes OpaqueDataValue;
  static constexpr Tag kTag = Tag::OPAQUE_OBJECT;
  static constexpr FieldDesc kFields[] = {{"OpaqueDataType", Tag::OPAQUE_DATA_TYPE},
                                          {"OpaqueDataValue", Tag::OPAQUE_DATA_VALUE}};
};

// The managed objects a Register request or a Get reply may carry, one of
// them present.
struct ManagedObjects {
  std::optional<kmip::SymmetricKey> SymmetricKey;
  std::optional<kmip::PrivateKey> PrivateKey;
  std::optional<kmip::PublicKey> PublicKey;
  std::optional<kmip::Certificate> Certificate;
  std::optional<kmip::OpaqueObject> OpaqueObject;
};

struct RevocationReason {
  Enum RevocationReasonCode;
  std::string RevocationMessage;
  static constexpr Tag kTag = Tag::REVOCATION_REASON;
  static constexpr FieldDesc kFields[] = {{"RevocationReasonCode", Tag::REVOCATION_REASON_CODE},
                                          {"RevocationMessage", Tag::REVOCATION_MESSAGE}};
};

struct MessageExtension {
  std::string VendorIdentification;
  bool CriticalityIndicator = false;
  std::shared_ptr<const void> VendorExtension;  // not encoded
  static constexpr Tag kTag = Tag::MESSAGE_EXTENSION;
  static constexpr FieldDesc kFields[] = {{"VendorIdentification", Tag::VENDOR_IDENTIFICATION, true},
                                          {"CriticalityIndicator", Tag::CRITICALITY_INDICATOR, true}};
};

// A decoded payload record. TypeName is the record's type as a message
// shows it ("*kmip.CreateRequest", "*kmip20.CreateRequest").
struct Payload {
  virtual ~Payload() = default;
  virtual std::string_view TypeName() const = 0;
};

#define MORVELIN_KMIP_PAYLOAD(pkg, Type) \
  std::string_view TypeName() const override { return "*" #pkg "." #Type; }

struct RequestBatchItem {
  Enum Operation;
  Bytes UniqueID;
  std::shared_ptr<Payload> RequestPayload;
  std::optional<kmip::MessageExtension> MessageExtension;
  ProtocolVersion protocolVersion;  // not encoded: the version of the message that carried the item
  static constexpr Tag kTag = Tag::REQUEST_BATCH_ITEM;
  static constexpr FieldDesc kFields[] = {{"Operation", Tag::OPERATION, true},
                                          {"UniqueID", Tag::UNIQUE_BATCH_ITEM_ID},
                                          {"RequestPayload", Tag::REQUEST_PAYLOAD, true},
                                          {"MessageExtension", Tag::MESSAGE_EXTENSION}};
};

// The authenticated identity of a client connection travels as SessionAuth,
// handed unchanged to the dispatcher's Authorizer.
struct SessionContext {
  std::string SessionID;
  std::shared_ptr<const void> SessionAuth;
};
struct RequestContext : SessionContext {
  std::shared_ptr<const void> RequestAuth;
};

// ---- payloads ----

struct CreateRequest : Payload {
  Enum ObjectType;
  kmip::TemplateAttribute TemplateAttribute;
  static constexpr FieldDesc kFields[] = {{"ObjectType", Tag::OBJECT_TYPE, true},
                                          {"TemplateAttribute", Tag::TEMPLATE_ATTRIBUTE, true}};
  MORVELIN_KMIP_PAYLOAD(kmip, CreateRequest)
};
struct CreateResponse : Payload {
  Enum ObjectType;
  std::string UniqueIdentifier;
  std::optional<kmip::TemplateAttribute> TemplateAttribute;
  static constexpr FieldDesc kFields[] = {{"ObjectType", Tag::OBJECT_TYPE, true},
                                          {"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER, true},
                                          {"TemplateAttribute", Tag::TEMPLATE_ATTRIBUTE}};
  MORVELIN_KMIP_PAYLOAD(kmip, CreateResponse)
};
struct CreateKeyPairRequest : Payload {
  TemplateAttribute CommonTemplateAttribute;
  TemplateAttribute PrivateKeyTemplateAttribute;
  TemplateAttribute PublicKeyTemplateAttribute;
  static constexpr FieldDesc kFields[] = {{"CommonTemplateAttribute", Tag::COMMON_TEMPLATE_ATTRIBUTE},
                                          {"PrivateKeyTemplateAttribute", Tag::PRIVATE_KEY_TEMPLATE_ATTRIBUTE},
                                          {"PublicKeyTemplateAttribute", Tag::PUBLIC_KEY_TEMPLATE_ATTRIBUTE}};
  MORVELIN_KMIP_PAYLOAD(kmip, CreateKeyPairRequest)
};
struct CreateKeyPairResponse : Payload {
  std::string PrivateKeyUniqueIdentifier;
  std::string PublicKeyUniqueIdentifier;
  std::optional<TemplateAttribute> PrivateKeyTemplateAttribute;
  std::optional<TemplateAttribute> PublicKeyTemplateAttribute;
  static constexpr FieldDesc kFields[] = {
      {"PrivateKeyUniqueIdentifier", Tag::PRIVATE_KEY_UNIQUE_IDENTIFIER, true},
      {"PublicKeyUniqueIdentifier", Tag::PUBLIC_KEY_UNIQUE_IDENTIFIER, true},
      {"PrivateKeyTemplateAttribute", Tag::PRIVATE_KEY_TEMPLATE_ATTRIBUTE},
      {"PublicKeyTemplateAttribute", Tag::PUBLIC_KEY_TEMPLATE_ATTRIBUTE}};
  MORVELIN_KMIP_PAYLOAD(kmip, CreateKeyPairResponse)
};
struct RegisterRequest : Payload, ManagedObjects {
  Enum ObjectType;
  kmip::TemplateAttribute TemplateAttribute;
  static constexpr FieldDesc kFields[] = {
      {"ObjectType", Tag::OBJECT_TYPE, true}, {"TemplateAttribute", Tag::TEMPLATE_ATTRIBUTE, true},
      {"SymmetricKey", Tag::SYMMETRIC_KEY},   {"PrivateKey", Tag::PRIVATE_KEY},
      {"PublicKey", Tag::PUBLIC_KEY},         {"Certificate", Tag::CERTIFICATE},
      {"OpaqueObject", Tag::OPAQUE_OBJECT}};
  MORVELIN_KMIP_PAYLOAD(kmip, RegisterRequest)
};
struct RegisterResponse : Payload {
  std::string UniqueIdentifier;
  std::optional<kmip::TemplateAttribute> TemplateAttribute;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER, true},
                                          {"TemplateAttribute", Tag::TEMPLATE_ATTRIBUTE}};
  MORVELIN_KMIP_PAYLOAD(kmip, RegisterResponse)
};
struct ReKeyRequest : Payload {
  std::string UniqueIdentifier;
  Duration Offset;
  kmip::TemplateAttribute TemplateAttribute;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER, true},
                                          {"Offset", Tag::OFFSET},
                                          {"TemplateAttribute", Tag::TEMPLATE_ATTRIBUTE}};
  MORVELIN_KMIP_PAYLOAD(kmip, ReKeyRequest)
};
struct ReKeyResponse : Payload {
  std::string UniqueIdentifier;
  std::optional<kmip::TemplateAttribute> TemplateAttribute;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER, true},
                                          {"TemplateAttribute", Tag::TEMPLATE_ATTRIBUTE}};
  MORVELIN_KMIP_PAYLOAD(kmip, ReKeyResponse)
};
struct LocateRequest : Payload {
  int32_t MaximumItems = 0;
  int32_t OffsetItems = 0;
  int32_t StorageStatusMask = 0;
  Enum ObjectGroupMember;
  kmip::Attributes Attributes;
  static constexpr FieldDesc kFields[] = {{"MaximumItems", Tag::MAXIMUM_ITEMS},
                                          {"OffsetItems", Tag::OFFSET_ITEMS},
                                          {"StorageStatusMask", Tag::STORAGE_STATUS_MASK},
                                          {"ObjectGroupMember", Tag::OBJECT_GROUP_MEMBER},
                                          {"Attributes", Tag::ATTRIBUTE}};
  MORVELIN_KMIP_PAYLOAD(kmip, LocateRequest)
};
struct LocateResponse : Payload {
  int32_t LocatedItems = 0;
  std::vector<std::string> UniqueIdentifiers;
  static constexpr FieldDesc kFields[] = {{"LocatedItems", Tag::LOCATED_ITEMS},
                                          {"UniqueIdentifiers", Tag::UNIQUE_IDENTIFIER}};
  MORVELIN_KMIP_PAYLOAD(kmip, LocateResponse)
};
struct GetRequest : Payload {
  std::string UniqueIdentifier;
  Enum KeyFormatType;
  Enum KeyWrapType;
  Enum KeyCompressionType;
  std::optional<kmip::KeyWrappingSpecification> KeyWrappingSpecification;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER},
                                          {"KeyFormatType", Tag::KEY_FORMAT_TYPE},
                                          {"KeyWrapType", Tag::KEY_WRAP_TYPE},
                                          {"KeyCompressionType", Tag::KEY_COMPRESSION_TYPE},
                                          {"KeyWrappingSpecification", Tag::KEY_WRAPPING_SPECIFICATION}};
  MORVELIN_KMIP_PAYLOAD(kmip, GetRequest)
};
struct GetResponse : Payload, ManagedObjects {
  Enum ObjectType;
  std::string UniqueIdentifier;
  static constexpr FieldDesc kFields[] = {
      {"ObjectType", Tag::OBJECT_TYPE, true}, {"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER, true},
      {"SymmetricKey", Tag::SYMMETRIC_KEY},   {"PrivateKey", Tag::PRIVATE_KEY},
      {"PublicKey", Tag::PUBLIC_KEY},         {"Certificate", Tag::CERTIFICATE},
      {"OpaqueObject", Tag::OPAQUE_OBJECT}};
  MORVELIN_KMIP_PAYLOAD(kmip, GetResponse)
};
struct GetAttributesRequest : Payload {
  std::string UniqueIdentifier;
  std::vector<std::string> AttributeNames;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER},
                                          {"AttributeNames", Tag::ATTRIBUTE_NAME}};
  MORVELIN_KMIP_PAYLOAD(kmip, GetAttributesRequest)
};
struct GetAttributesResponse : Payload {
  std::string UniqueIdentifier;
  kmip::Attributes Attributes;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER, true},
                                          {"Attributes", Tag::ATTRIBUTE}};
  MORVELIN_KMIP_PAYLOAD(kmip, GetAttributesResponse)
};
struct GetAttributeListRequest : Payload {
  std::string UniqueIdentifier;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER}};
  MORVELIN_KMIP_PAYLOAD(kmip, GetAttributeListRequest)
};
struct GetAttributeListResponse : Payload {
  std::string UniqueIdentifier;
  std::vector<std::string> AttributeNames;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER, true},
                                          {"AttributeNames", Tag::ATTRIBUTE_NAME}};
  MORVELIN_KMIP_PAYLOAD(kmip, GetAttributeListResponse)
};

#define MORVELIN_KMIP_ATTRIBUTE_REQUEST(Type)                                                           \
  struct Type : Payload {                                                                              \
    std::string UniqueIdentifier;                                                                      \
    kmip::Attribute Attribute;                                                                         \
    static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER},              \
                                            {"Attribute", Tag::ATTRIBUTE, true}};                      \
    MORVELIN_KMIP_PAYLOAD(kmip, Type)                                                                  \
  };
#define MORVELIN_KMIP_ATTRIBUTE_RESPONSE(Type)                                                          \
  struct Type : Payload {                                                                              \
    std::string UniqueIdentifier;                                                                      \
    kmip::Attribute Attribute;                                                                         \
    static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER, true},        \
                                            {"Attribute", Tag::ATTRIBUTE, true}};                      \
    MORVELIN_KMIP_PAYLOAD(kmip, Type)                                                                  \
  };
MORVELIN_KMIP_ATTRIBUTE_REQUEST(AddAttributeRequest)
MORVELIN_KMIP_ATTRIBUTE_REQUEST(ModifyAttributeRequest)
MORVELIN_KMIP_ATTRIBUTE_RESPONSE(AddAttributeResponse)
MORVELIN_KMIP_ATTRIBUTE_RESPONSE(ModifyAttributeResponse)
MORVELIN_KMIP_ATTRIBUTE_RESPONSE(DeleteAttributeResponse)
#undef MORVELIN_KMIP_ATTRIBUTE_REQUEST
#undef MORVELIN_KMIP_ATTRIBUTE_RESPONSE

struct DeleteAttributeRequest : Payload {
  std::string UniqueIdentifier;
  std::string AttributeName;
  std::vector<int32_t> AttributeIndex;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER},
                                          {"AttributeName", Tag::ATTRIBUTE_NAME, true},
                                          {"AttributeIndex", Tag::ATTRIBUTE_INDEX}};
  MORVELIN_KMIP_PAYLOAD(kmip, DeleteAttributeRequest)
};

#define MORVELIN_KMIP_ID_PAYLOAD(Type, required)                                                        \
  struct Type : Payload {                                                                              \
    std::string UniqueIdentifier;                                                                      \
    static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER, required}};   \
    MORVELIN_KMIP_PAYLOAD(kmip, Type)                                                                  \
  };
MORVELIN_KMIP_ID_PAYLOAD(ActivateRequest, false)
MORVELIN_KMIP_ID_PAYLOAD(DestroyRequest, false)
MORVELIN_KMIP_ID_PAYLOAD(ActivateResponse, true)
MORVELIN_KMIP_ID_PAYLOAD(DestroyResponse, true)
MORVELIN_KMIP_ID_PAYLOAD(RevokeResponse, true)
#undef MORVELIN_KMIP_ID_PAYLOAD

struct RevokeRequest : Payload {
  std::string UniqueIdentifier;
  kmip::RevocationReason RevocationReason;
  DateTime CompromiseOccurrenceDate;
  DateTime CompromiseDate;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER},
                                          {"RevocationReason", Tag::REVOCATION_REASON, true},
                                          {"CompromiseOccurrenceDate", Tag::COMPROMISE_OCCURRENCE_DATE},
                                          {"CompromiseDate", Tag::COMPROMISE_DATE}};
  MORVELIN_KMIP_PAYLOAD(kmip, RevokeRequest)
};

// The fields Encrypt and Decrypt requests share.
struct CryptRequestFields {
  std::string UniqueIdentifier;
  std::optional<kmip::CryptoParams> CryptoParams;
  Bytes Data;
  Bytes IVCounterNonce;
  Bytes CorrelationValue;
  bool InitIndicator = false;
  bool FinalIndicator = false;
  Bytes AdditionalData;
};
inline constexpr FieldDesc kCryptRequestFields[] = {
    {"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER},
    {"CryptoParams", Tag::CRYPTOGRAPHIC_PARAMETERS},
    {"Data", Tag::DATA},
    {"IVCounterNonce", Tag::IV_COUNTER_NONCE},
    {"CorrelationValue", Tag::CORRELATION_VALUE},
    {"InitIndicator", Tag::INIT_INDICATOR},
    {"FinalIndicator", Tag::FINAL_INDICATOR},
    {"AdditionalData", Tag::AUTHENTICATED_ENCRYPTION_ADDITIONAL_DATA},
};
struct EncryptRequest : Payload, CryptRequestFields {
  MORVELIN_KMIP_PAYLOAD(kmip, EncryptRequest)
};
struct DecryptRequest : Payload, CryptRequestFields {
  Bytes AuthTag;  // AUTHENTICATED_ENCRYPTION_TAG, after the shared fields
  MORVELIN_KMIP_PAYLOAD(kmip, DecryptRequest)
};
struct EncryptResponse : Payload {
  std::string UniqueIdentifier;
  Bytes Data;
  Bytes IVCounterNonce;
  Bytes CorrelationValue;
  Bytes AuthTag;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER, true},
                                          {"Data", Tag::DATA},
                                          {"IVCounterNonce", Tag::IV_COUNTER_NONCE},
                                          {"CorrelationValue", Tag::CORRELATION_VALUE},
                                          {"AuthTag", Tag::AUTHENTICATED_ENCRYPTION_TAG}};
  MORVELIN_KMIP_PAYLOAD(kmip, EncryptResponse)
};
struct DecryptResponse : Payload {
  std::string UniqueIdentifier;
  Bytes Data;
  Bytes CorrelationValue;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER, true},
                                          {"Data", Tag::DATA},
                                          {"CorrelationValue", Tag::CORRELATION_VALUE}};
  MORVELIN_KMIP_PAYLOAD(kmip, DecryptResponse)
};

// ---- payload factories ----

// Makes a new, empty payload record.
using PayloadFactory = std::function<std::shared_ptr<Payload>()>;

// File a factory under (version, operation); a later registration under the
// same key replaces the earlier one. A missing factory is a programming
// error: the program stops with "nil PayloadFactory for version=%v
// operation=%v".
void RegisterRequestPayloadFactory(const ProtocolVersion& version, Enum operation, PayloadFactory factory);
void RegisterResponsePayloadFactory(const ProtocolVersion& version, Enum operation, PayloadFactory factory);
// The factory filed under (version, operation), or null. Readers share the
// registry's lock.
PayloadFactory RequestPayloadFactory(const ProtocolVersion& version, Enum operation);
PayloadFactory ResponsePayloadFactory(const ProtocolVersion& version, Enum operation);

}  // namespace morvelin::kmip
