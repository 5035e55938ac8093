/*
 * Builds the attribute rows from attributes.def at compile time and answers lookups by a linear
 * scan, so the first matching row wins. The returned pointers refer to static rows and stay valid
 * for the whole run.
 */
#include "kmip/protocol/attribute_table.h"

namespace morvelin::kmip {
namespace {

constexpr AttributeRow kRows[] = {
#define KMIP_ATTR(name, tag, decoded, stored) {name, Tag::tag, ValueKind::decoded, ValueKind::stored},
#include "kmip/protocol/attributes.def"
#undef KMIP_ATTR
};

}  // namespace

std::span<const AttributeRow> AttributeTable() { return kRows; }

const AttributeRow* FindAttribute(std::string_view name) {
  for (const auto& r : kRows)
    if (r.name == name) return &r;
  return nullptr;
}

const AttributeRow* FindAttributeByTag(Tag tag) {
  for (const auto& r : kRows)
    if (r.tag == tag) return &r;
  return nullptr;
}

// What matters in the result is which alternative the variant holds: Int32 gives an int32_t 0, not
// an empty Value.
Value ZeroOf(ValueKind kind) {
  switch (kind) {
    case ValueKind::Text: return std::string();
    case ValueKind::Int32: return int32_t{0};
    case ValueKind::Enum: return Enum{};
    case ValueKind::Bool: return false;
    case ValueKind::DateTime: return DateTime{};
    case ValueKind::Name: return Name{};
    case ValueKind::Link: return Link{};
    case ValueKind::Digest: return Digest{};
    case ValueKind::None: break;
  }
  return {};
}

}  // namespace morvelin::kmip
