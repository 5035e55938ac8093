/*
 * Gives decoded KMIP records their shared behaviour and keeps the registry of payload factories.
 * An attribute's name is first resolved to an empty value of the right type for a decoder to fill;
 * the AfterUnmarshalKMIP hooks then adjust the filled record in place. The registry is one
 * process-wide object with separate request and response tables under a single lock, written by
 * registration and read by lookup.
 */
#include "kmip/protocol/kmip.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "kmip/protocol/attribute_table.h"

namespace morvelin::kmip {

namespace {

constexpr TagEntry kTags[] = {
#define KMIP_TAG(name, value) {#name, Tag::name},
#include "kmip/protocol/tags.def"
#undef KMIP_TAG
};

}  // namespace

std::span<const TagEntry> AllTags() { return kTags; }

std::string FormatVersion(const ProtocolVersion& v) {
  // The doubled braces print as literal ones; the tag comes first, as a decimal number.
  return fmt::format("{{{} {} {}}}", static_cast<uint32_t>(v.tag), v.Major, v.Minor);
}

std::string TypeName(const Value& v) {
  // Indexed by the variant's alternative, so the names must follow the order of Value's types. The
  // assertion checks only the count: reordering Value means reordering this list too.
  static constexpr std::string_view kNames[] = {"<nil>",         "string",    "[]uint8",   "int32",
                                                "int64",         "bool",      "kmip.Enum", "time.Time",
                                                "time.Duration", "kmip.Name", "kmip.Link", "kmip.Digest"};
  static_assert(std::size(kNames) == std::variant_size_v<Value>);
  return std::string(kNames[v.index()]);
}

// A Name is judged by its text alone, even when its Type is set, whereas a Link or Digest must
// equal its default in every field. A DateTime of 0 seconds is the 1970 epoch and does not count
// as zero.
bool IsZeroValue(const Value& v) {
  return std::visit(
      [](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) return true;
        else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes>) return x.empty();
        else if constexpr (std::is_same_v<T, Enum>) return x.value == 0;
        else if constexpr (std::is_same_v<T, DateTime>) return x.IsZero();
        else if constexpr (std::is_same_v<T, Duration>) return x.nanos == 0;
        else if constexpr (std::is_same_v<T, Name>) return x.Value.empty();
        else if constexpr (std::is_same_v<T, Link>) return x == Link{};
        else if constexpr (std::is_same_v<T, Digest>) return x == Digest{};
        else return x == T{};
      },
      v);
}

// The order must match kTypedMembers, because the folding below pairs the two by index.
std::array<Value, std::size(kTypedMembers)> TypedValues(const TypedAttributeFields& r, const Name& name) {
  return {Value(name),          Value(r.ObjectType),       Value(r.CryptographicAlgorithm),
          Value(r.CryptographicLength), Value(r.CryptographicUsageMask), Value(r.Sensitive),
          Value(r.AlwaysSensitive),     Value(r.Extractable),  Value(r.NeverExtractable),
          Value(r.ReplaceExisting)};
}

Value Get(const Attributes& attrs, std::string_view name) {
  for (const auto& a : attrs)
    if (a.Name == name) return a.Value;
  return {};
}

Result<Value> AttributeValueFor(std::string_view attributeName) {
  const auto* row = FindAttribute(attributeName);
  // The table is asked first, so the "x-" and "y-" prefixes matter only for names without a row;
  // such a custom name decodes as text.
  const ValueKind kind = row ? row->decoded : (IsCustomAttributeName(attributeName) ? ValueKind::Text : ValueKind::None);
  if (kind == ValueKind::None) return Fail("unsupported attribute: {}", attributeName);
  return ZeroOf(kind);
}

Result<Value> Attribute::BuildFieldValue(std::string_view /*field*/) const { return AttributeValueFor(Name); }

void Attribute::AfterUnmarshalKMIP() {
  // An attribute that already has a name keeps its Name and Value untouched.
  if (!Name.empty()) return;
  const auto values = TypedValues(*this, NameValue);
  for (size_t i = 0; i < values.size(); ++i) {
    // The first non-zero member in table order wins and the rest are ignored. With only
    // CryptographicLength = 256 set, Name becomes "Cryptographic Length" and Value an int32_t 256.
    // If all are zero, Name stays empty.
    if (IsZeroValue(values[i])) continue;
    Name = std::string(kTypedMembers[i].attribute);
    Value = values[i];
    return;
  }
}

void KeyBlock::AfterUnmarshalKMIP() {
  if (!KeyWrappingData || KeyWrappingData->IsEmpty()) return;
  if (KeyWrappingData->EncryptionKeyInformation.CryptoParams.BlockCipherMode != kBlockCipherModeNISTKeyWrap) return;
  const size_t n = Value.KeyMaterial.size();
  // NIST key wrap works in 8-byte blocks and adds one to the key, so material of another shape is
  // left alone.
  if (n < 16 || n % 8 != 0) return;
  // 40 bytes of wrapped material give (40 - 8) * 8 = 256 bits. A stated length of 320 would become
  // 256, but a length of 0 stays 0.
  const int64_t bits = (static_cast<int64_t>(n) - 8) * 8;
  if (bits > 0 && CryptographicLength != 0 && CryptographicLength != bits && bits <= INT32_MAX)
    CryptographicLength = static_cast<int32_t>(bits);
}

// ---- payload factories ----

namespace {

struct FactoryKey {
  ProtocolVersion version;
  uint32_t operation;
  auto Tuple() const {
    // The version's tag is part of the key, so a lookup must use the same tag as the registration.
    return std::tuple(static_cast<uint32_t>(version.tag), version.Major, version.Minor, operation);
  }
  bool operator<(const FactoryKey& o) const { return Tuple() < o.Tuple(); }
};

struct Registry {
  std::shared_mutex mu;
  std::map<FactoryKey, PayloadFactory> requests;
  std::map<FactoryKey, PayloadFactory> responses;
};

Registry& TheRegistry() {
  // Built on first use, so factories can be registered from static initialisers in any order.
  static Registry r;
  return r;
}

void Register(std::map<FactoryKey, PayloadFactory>& table, const ProtocolVersion& version, Enum operation,
              PayloadFactory factory) {
  auto& reg = TheRegistry();
  {
    std::unique_lock lock(reg.mu);
    if (factory) {
      table[FactoryKey{version, operation.value}] = std::move(factory);
      return;
    }
  }
  // A missing factory is a programming error; the lock is released first.
  std::fprintf(stderr, "nil PayloadFactory for version=%s operation=%u\n", FormatVersion(version).c_str(),
               operation.value);
  std::abort();
}

PayloadFactory Lookup(std::map<FactoryKey, PayloadFactory>& table, const ProtocolVersion& version, Enum operation) {
  auto& reg = TheRegistry();
  std::shared_lock lock(reg.mu);
  // Uses find rather than operator[], which would insert into the map while other readers share
  // the lock.
  auto it = table.find(FactoryKey{version, operation.value});
  // The factory is copied out under the lock, so the caller runs it after the lock is released and
  // a later replacement does not affect it.
  return it == table.end() ? PayloadFactory{} : it->second;
}

}  // namespace

void RegisterRequestPayloadFactory(const ProtocolVersion& version, Enum operation, PayloadFactory factory) {
  Register(TheRegistry().requests, version, operation, std::move(factory));
}
void RegisterResponsePayloadFactory(const ProtocolVersion& version, Enum operation, PayloadFactory factory) {
  Register(TheRegistry().responses, version, operation, std::move(factory));
}
PayloadFactory RequestPayloadFactory(const ProtocolVersion& version, Enum operation) {
  return Lookup(TheRegistry().requests, version, operation);
}
PayloadFactory ResponsePayloadFactory(const ProtocolVersion& version, Enum operation) {
  return Lookup(TheRegistry().responses, version, operation);
}

}  // namespace morvelin::kmip
