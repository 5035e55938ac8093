// Named text and integer types of the data model.
//
// The platform's enumerations are open sets of texts: a value the program
// does not know passes through unchanged. Each one is a small type derived
// from std::string (or holding an integer) so that it can carry its own
// predicates (`item.ItemType.IsAES()`), while the reflection sees it as a
// plain string (or integer) of its own name, exactly like a named string type
// on the wire:
//
//   struct ItemType : TextType {
//     using TextType::TextType;
//     bool IsAES() const;
//   };
//   MORVELIN_TEXT_TYPE(morvelin::types::ItemType)   // at global scope
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/reflect.h"

namespace morvelin::types {

// Base of the named text types: a std::string with the usual constructors.
struct TextType : std::string {
  using std::string::string;
  TextType() = default;
  TextType(const std::string& s) : std::string(s) {}
  TextType(std::string&& s) : std::string(std::move(s)) {}
  TextType(std::string_view s) : std::string(s) {}
  const std::string& str() const { return *this; }
};

}  // namespace morvelin::types

namespace morvelin::reflect::detail {

// Type description of a text type: a String of its own name.
template <class T>
TypeInfo* BuildStringLike() {
  auto* ti = new TypeInfo();
  FillCommon<T>(*ti);
  ti->kind = Kind::String;
  ti->name = "types." + ShortTypeName(typeid(T));  // as the package names it
  ti->getString = [](const void* p) -> const std::string& {
    return static_cast<const std::string&>(*static_cast<const T*>(p));
  };
  ti->setString = [](void* p, std::string v) {
    static_cast<std::string&>(*static_cast<T*>(p)) = std::move(v);
  };
  ti->isZero = [](const void* p) { return static_cast<const T*>(p)->empty(); };
  return ti;
}

// Type description of an integer type: T holds its number in `value`
// (signed or unsigned).
template <class T>
TypeInfo* BuildIntLike() {
  using Rep = decltype(T::value);
  auto* ti = new TypeInfo();
  FillCommon<T>(*ti);
  ti->kind = Kind::Int;
  ti->name = "types." + ShortTypeName(typeid(T));  // as the package names it
  if constexpr (std::is_unsigned_v<Rep>) {
    ti->kind = Kind::Uint;
    ti->bits = IntBits<Rep>();
    ti->getUint = [](const void* p) -> uint64_t { return static_cast<const T*>(p)->value; };
    ti->setUint = [](void* p, uint64_t v) { static_cast<T*>(p)->value = static_cast<Rep>(v); };
  } else {
    ti->bits = std::is_same_v<Rep, int> ? 0 : IntBits<Rep>();
    ti->getInt = [](const void* p) -> int64_t { return static_cast<const T*>(p)->value; };
    ti->setInt = [](void* p, int64_t v) { static_cast<T*>(p)->value = static_cast<Rep>(v); };
  }
  ti->isZero = [](const void* p) { return static_cast<const T*>(p)->value == 0; };
  return ti;
}

}  // namespace morvelin::reflect::detail

// Declares T (fully qualified) a text type for the reflection. Use at global
// scope, right after the type's definition.
#define MORVELIN_TEXT_TYPE(T)           \
  namespace morvelin::reflect::detail { \
  template <>                           \
  inline TypeInfo* Build<T>() {         \
    return BuildStringLike<T>();        \
  }                                     \
  }
// Declares T (fully qualified, with an integer member `value`) an integer type.
#define MORVELIN_INT_TYPE(T)            \
  namespace morvelin::reflect::detail { \
  template <>                           \
  inline TypeInfo* Build<T>() {         \
    return BuildIntLike<T>();           \
  }                                     \
  }

// Shorthand inside Reflect bodies: the field's declared name is its C++ name.
#define MV_FIELD(name, tag) f(#name, name, tag)
#define MV_EMBED(name) f.Embed(#name, name)
// A record without fields (written as {}).
#define MORVELIN_EMPTY_RECORD(Name)   \
  struct Name {                       \
    void Reflect(reflect::Fields&) {} \
  };
