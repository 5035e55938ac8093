// The table of the attributes the service knows (attributes.def), read by the
// decoder's value lookup, the 2.0 name table and the stored-form reader.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "kmip/protocol/kmip.h"

namespace morvelin::kmip {

enum class ValueKind { None, Text, Int32, Enum, Bool, DateTime, Name, Link, Digest };

struct AttributeRow {
  std::string_view name;
  Tag tag;
  ValueKind decoded;  // what a decoder fills
  ValueKind stored;   // how the stored text reads back
};

// The 48 rows, in the order of attributes.def.
std::span<const AttributeRow> AttributeTable();
// The row of a name (exact, case-sensitive), or null.
const AttributeRow* FindAttribute(std::string_view name);
// The row of a tag, or null.
const AttributeRow* FindAttributeByTag(Tag tag);
// A custom attribute's name begins "x-" or "y-".
inline bool IsCustomAttributeName(std::string_view name) {
  return name.starts_with("x-") || name.starts_with("y-");
}
// The zero value of a kind (no value for None).
Value ZeroOf(ValueKind kind);

}  // namespace morvelin::kmip
