// Runtime type descriptions of our records, so one JSON codec, one flag
// parser and one %v formatter serve every record without templates of their
// own.
//
// A record declares its fields once, in declaration order, with the tag text
// as the Go-style tag it carries (`cli:"*n,name" json:"name,omitempty"`):
//
//   struct GetSecretValue {
//     Cmd cmd;
//     std::vector<std::string> Names;
//     void Reflect(reflect::DeferredFields auto& f) {
//       f.Embed("Cmd", cmd);                      // embedded block
//       f("Names", Names, R"(cli:"*n,name" json:"names")");
//     }
//   };
//
// Field kinds understood: bool, every integer width, float/double, std::string,
// std::vector<T>, std::map<K, V> (K string or integer), std::optional<T> and
// std::shared_ptr<T> (Go pointers: absent = nil), records (a Reflect member),
// morvelin::Any (Go interface{}), and any type with its own text or JSON
// hooks (see the concepts below).
//
// Go nil vs empty: an empty std::vector/std::map is a nil slice/map (JSON
// null); use std::optional<std::vector<T>> where an empty list must be written
// as [] (engaged and empty) and null kept apart (nullopt).
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <any>
#include <vector>

#include "core/error.h"

namespace morvelin {

class Any;

namespace reflect {

enum class Kind : uint8_t {
  Bool,
  Int,       // signed integers; bits 8/16/32/64 (C++ int is Go's "int", 32 bits wide here)
  Uint,      // unsigned integers; bits 8/16/32/64
  Float,     // bits 32/64
  String,
  List,      // std::vector<T>
  Map,       // std::map<K, V>
  Pointer,   // std::optional<T>, std::shared_ptr<T>
  Record,    // has Reflect(Fields&)
  Any,       // morvelin::Any
  Opaque,    // a type known only through its hooks
};

struct TypeInfo;
class Fields;

// One field of a record, as a record's Reflect reports it.
struct Field {
  std::string_view name;  // declared (Go) name
  std::string_view tag;   // tag text, verbatim
  const TypeInfo* type;
  void* ptr;              // the field inside the record
  bool embedded;          // an anonymous embedded block
  // Go can set only exported fields (upper-case initial).
  bool Exported() const { return !name.empty() && name[0] >= 'A' && name[0] <= 'Z'; }
};

// Receives fields from Reflect; implemented by the codec, the flag builder,
// the formatter...
class FieldVisitor {
 public:
  virtual ~FieldVisitor() = default;
  virtual void Visit(const Field& f) = 0;
};

template <class T>
const TypeInfo* TypeOf();

// The argument of every record's Reflect.
class Fields {
 public:
  explicit Fields(FieldVisitor& v) : v_(v) {}
  template <class T>
  void operator()(std::string_view name, T& field, std::string_view tag = {}) {
    v_.Visit(Field{name, tag, TypeOf<T>(), static_cast<void*>(&field), false});
  }
  template <class T>
  void Embed(std::string_view name, T& field, std::string_view tag = {}) {
    v_.Visit(Field{name, tag, TypeOf<T>(), static_cast<void*>(&field), true});
  }

 private:
  FieldVisitor& v_;
};

// The parameter of a record's Reflect written in a header:
//
//   void Reflect(reflect::DeferredFields auto& f) { f("Names", Names, ...); }
//
// makes Reflect a function template, compiled only where the record's type
// description is built (its MORVELIN_REFLECT_INSTANTIATE unit, or a unit that
// uses a record without one). A plain `Fields&` parameter would compile the
// descriptions of every field's type (lists, maps, optionals of records and
// their copies) in every unit that includes the header, used or not.
template <class T>
concept DeferredFields = std::same_as<T, Fields>;

// Hooks a type may offer (all optional):
//   Result<void> Decode(std::string_view)   flag text -> value (Decoder)
//   void IsCounter()                        marker: counter flag (CounterDecoder)
//   void DecodeSlice()                      marker: accumulating decoder (SliceDecoder)
//   std::string Encode() const              value -> text (Encoder)
//   Result<std::string> MarshalJSON() const
//   Result<void> UnmarshalJSON(std::string_view)
//   size_t HeldBytes() const                the heap room the value holds
//                                           beside its own size (what a
//                                           json::DecodeBudget charges for
//                                           it once its UnmarshalJSON returns)
//   std::string GoString() const            its %v text (Go's String())
//   bool IsZero() const                     for omitzero / "empty" checks
template <class T>
concept HasReflect = requires(T& t, Fields& f) { t.Reflect(f); };
template <class T>
concept HasDecode = requires(T& t, std::string_view s) {
  { t.Decode(s) } -> std::convertible_to<Result<void>>;
};
template <class T>
concept HasIsCounter = requires(T& t) { t.IsCounter(); };
template <class T>
concept HasDecodeSlice = requires(T& t) { t.DecodeSlice(); };
template <class T>
concept HasEncode = requires(const T& t) {
  { t.Encode() } -> std::convertible_to<std::string>;
};
template <class T>
concept HasMarshalJSON = requires(const T& t) {
  { t.MarshalJSON() } -> std::convertible_to<Result<std::string>>;
};
template <class T>
concept HasUnmarshalJSON = requires(T& t, std::string_view s) {
  { t.UnmarshalJSON(s) } -> std::convertible_to<Result<void>>;
};
template <class T>
concept HasHeldBytes = requires(const T& t) {
  { t.HeldBytes() } -> std::convertible_to<size_t>;
};
template <class T>
concept HasGoString = requires(const T& t) {
  { t.GoString() } -> std::convertible_to<std::string>;
};
template <class T>
concept HasIsZero = requires(const T& t) {
  { t.IsZero() } -> std::convertible_to<bool>;
};

// Everything the runtime needs to read, write and describe a value of one
// type. Function pointers not meaningful for the kind are null.
struct TypeInfo {
  Kind kind = Kind::Opaque;
  std::string name;       // Go-style name for %T and messages: "int64", "[]string", "Item"
  uint8_t bits = 0;       // Int/Uint/Float width in bits (the range a value must fit)
  const TypeInfo* elem = nullptr;  // List element, Map value, Pointer target
  const TypeInfo* key = nullptr;   // Map key
  const std::type_info* cpp = nullptr;
  size_t byteSize = 0;  // sizeof the type: the room one value takes in place

  // Scalars.
  bool (*getBool)(const void*) = nullptr;
  void (*setBool)(void*, bool) = nullptr;
  int64_t (*getInt)(const void*) = nullptr;
  void (*setInt)(void*, int64_t) = nullptr;
  uint64_t (*getUint)(const void*) = nullptr;
  void (*setUint)(void*, uint64_t) = nullptr;
  double (*getFloat)(const void*) = nullptr;
  void (*setFloat)(void*, double) = nullptr;
  const std::string& (*getString)(const void*) = nullptr;
  void (*setString)(void*, std::string) = nullptr;

  // List: size, element access, append a default element (returns it), clear;
  // the elements it has room for, and room made for at least n.
  size_t (*size)(const void*) = nullptr;
  void* (*at)(void*, size_t) = nullptr;
  void* (*append)(void*) = nullptr;
  void (*clear)(void*) = nullptr;
  size_t (*capacity)(const void*) = nullptr;
  void (*reserve)(void*, size_t) = nullptr;

  // Map: visit entries in key order; find-or-insert a value for a key held in
  // a temporary of the key type (create with newKey/deleteKey).
  void (*forEach)(const void*, void* ctx, void (*fn)(void* ctx, const void* k, const void* v)) = nullptr;
  void* (*slot)(void*, const void* key) = nullptr;
  void* (*newKey)() = nullptr;
  void (*deleteKey)(void*) = nullptr;

  // Pointer: present?, make present (default value) and return it, reset.
  // A value box (box.h) is a Pointer whose absent target stands for the
  // target's zero value, as a member held by value does: the codec and %v
  // treat it as its target, and it is zero when its target is.
  bool valueBox = false;
  // Whether a target made present is allocated apart (a box, a shared
  // pointer) rather than held in the pointer's own room (an optional).
  bool targetApart = false;
  bool (*has)(const void*) = nullptr;
  void* (*get)(void*) = nullptr;   // the target; null when absent
  void* (*emplace)(void*) = nullptr;
  void (*reset)(void*) = nullptr;

  // Record: report fields.
  void (*fields)(void*, FieldVisitor&) = nullptr;

  // Values of any kind: zero test, new/delete/copy (used by Any).
  bool (*isZero)(const void*) = nullptr;
  void* (*make)() = nullptr;
  void (*destroy)(void*) = nullptr;
  void* (*copy)(const void*) = nullptr;
  void (*setZero)(void*) = nullptr;  // assign the type's default value

  // Hooks.
  Result<void> (*decodeText)(void*, std::string_view) = nullptr;
  bool isCounter = false;
  bool isSliceDecoder = false;
  std::string (*encodeText)(const void*) = nullptr;
  Result<std::string> (*marshalJSON)(const void*) = nullptr;
  Result<void> (*unmarshalJSON)(void*, std::string_view) = nullptr;
  size_t (*heldBytes)(const void*) = nullptr;
  std::string (*goString)(const void*) = nullptr;
};

// The declared name of a C++ type without namespaces ("Item").
std::string ShortTypeName(const std::type_info& t);

// The name messages print for a value's type (Go's %T), as TypeInfo::name
// gives it for the reflected types: "string", "int", "int64", "bool",
// "float64", "[]string", "map[string]int64", "*Item" (std::optional and the
// smart pointers), "interface {}" (Any), a record's declared name ("Item"),
// and "<nil>" for no value. Any other type is named as ShortTypeName names it.
std::string GoTypeName(const std::type_info& t);
std::string GoTypeName(const std::any& v);

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
  using Elem = T;
};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {
  using Key = K;
  using Value = V;
};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using Elem = T;
};
// Specialised by box.h for its ValueBox.
template <class T>
struct IsValueBox : std::false_type {};
template <class T>
struct IsShared : std::false_type {};
template <class T>
struct IsShared<std::shared_ptr<T>> : std::true_type {
  using Elem = T;
};

template <class T>
constexpr uint8_t IntBits() {
  if constexpr (std::is_same_v<T, long> || std::is_same_v<T, unsigned long> || std::is_same_v<T, long long> ||
                std::is_same_v<T, unsigned long long>)
    return 64;
  else
    return sizeof(T) * 8;
}

template <class T>
std::string ScalarName() {
  if constexpr (std::is_same_v<T, bool>) return "bool";
  else if constexpr (std::is_same_v<T, int>) return "int";  // Go's int: our int is the platform int
  else if constexpr (std::is_same_v<T, unsigned>) return "uint";
  else if constexpr (std::is_floating_point_v<T>) return sizeof(T) == 4 ? "float32" : "float64";
  else if constexpr (std::is_signed_v<T>) return "int" + std::to_string(IntBits<T>());
  else if constexpr (std::is_same_v<T, uint8_t>) return "uint8";
  else return "uint" + std::to_string(IntBits<T>());
}

template <class T>
void FillCommon(TypeInfo& ti) {
  ti.cpp = &typeid(T);
  ti.byteSize = sizeof(T);
  if constexpr (std::is_default_constructible_v<T>) {
    ti.make = []() -> void* { return new T(); };
  }
  ti.destroy = [](void* p) { delete static_cast<T*>(p); };
  if constexpr (std::is_copy_constructible_v<T>) {
    ti.copy = [](const void* p) -> void* { return new T(*static_cast<const T*>(p)); };
  }
  if constexpr (std::is_default_constructible_v<T> && std::is_move_assignable_v<T>) {
    ti.setZero = [](void* p) { *static_cast<T*>(p) = T(); };
  }
  if constexpr (HasDecode<T>) {
    ti.decodeText = [](void* p, std::string_view s) -> Result<void> { return static_cast<T*>(p)->Decode(s); };
  }
  if constexpr (HasIsCounter<T>) ti.isCounter = true;
  if constexpr (HasDecodeSlice<T>) ti.isSliceDecoder = true;
  if constexpr (HasEncode<T>) {
    ti.encodeText = [](const void* p) -> std::string { return static_cast<const T*>(p)->Encode(); };
  }
  if constexpr (HasMarshalJSON<T>) {
    ti.marshalJSON = [](const void* p) -> Result<std::string> { return static_cast<const T*>(p)->MarshalJSON(); };
  }
  if constexpr (HasUnmarshalJSON<T>) {
    ti.unmarshalJSON = [](void* p, std::string_view s) -> Result<void> {
      return static_cast<T*>(p)->UnmarshalJSON(s);
    };
  }
  if constexpr (HasHeldBytes<T>) {
    ti.heldBytes = [](const void* p) -> size_t { return static_cast<const T*>(p)->HeldBytes(); };
  }
  if constexpr (HasGoString<T>) {
    ti.goString = [](const void* p) -> std::string { return static_cast<const T*>(p)->GoString(); };
  }
  if constexpr (HasIsZero<T>) {
    ti.isZero = [](const void* p) -> bool { return static_cast<const T*>(p)->IsZero(); };
  }
}

// A record is zero when every field is zero (Go's reflect.Value.IsZero).
bool RecordIsZero(const TypeInfo* t, const void* p);

template <class T>
TypeInfo* Build() {
  auto* ti = new TypeInfo();
  FillCommon<T>(*ti);
  if constexpr (std::is_same_v<T, bool>) {
    ti->kind = Kind::Bool;
    ti->name = "bool";
    ti->getBool = [](const void* p) { return *static_cast<const bool*>(p); };
    ti->setBool = [](void* p, bool v) { *static_cast<bool*>(p) = v; };
    ti->isZero = [](const void* p) { return !*static_cast<const bool*>(p); };
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    ti->kind = Kind::Int;
    ti->name = ScalarName<T>();
    ti->bits = IntBits<T>();
    ti->getInt = [](const void* p) -> int64_t { return *static_cast<const T*>(p); };
    ti->setInt = [](void* p, int64_t v) { *static_cast<T*>(p) = static_cast<T>(v); };
    ti->isZero = [](const void* p) { return *static_cast<const T*>(p) == 0; };
  } else if constexpr (std::is_integral_v<T>) {
    ti->kind = Kind::Uint;
    ti->name = ScalarName<T>();
    ti->bits = IntBits<T>();
    ti->getUint = [](const void* p) -> uint64_t { return *static_cast<const T*>(p); };
    ti->setUint = [](void* p, uint64_t v) { *static_cast<T*>(p) = static_cast<T>(v); };
    ti->isZero = [](const void* p) { return *static_cast<const T*>(p) == 0; };
  } else if constexpr (std::is_floating_point_v<T>) {
    ti->kind = Kind::Float;
    ti->name = ScalarName<T>();
    ti->bits = sizeof(T) * 8;
    ti->getFloat = [](const void* p) -> double { return *static_cast<const T*>(p); };
    ti->setFloat = [](void* p, double v) { *static_cast<T*>(p) = static_cast<T>(v); };
    ti->isZero = [](const void* p) { return *static_cast<const T*>(p) == 0; };
  } else if constexpr (std::is_same_v<T, std::string>) {
    ti->kind = Kind::String;
    ti->name = "string";
    ti->getString = [](const void* p) -> const std::string& { return *static_cast<const std::string*>(p); };
    ti->setString = [](void* p, std::string v) { *static_cast<std::string*>(p) = std::move(v); };
    ti->isZero = [](const void* p) { return static_cast<const std::string*>(p)->empty(); };
  } else if constexpr (IsVector<T>::value) {
    using E = typename IsVector<T>::Elem;
    ti->kind = Kind::List;
    ti->elem = TypeOf<E>();
    ti->name = "[]" + ti->elem->name;
    ti->size = [](const void* p) { return static_cast<const T*>(p)->size(); };
    ti->at = [](void* p, size_t i) -> void* { return &(*static_cast<T*>(p))[i]; };
    ti->append = [](void* p) -> void* { return &static_cast<T*>(p)->emplace_back(); };
    ti->clear = [](void* p) { static_cast<T*>(p)->clear(); };
    ti->capacity = [](const void* p) { return static_cast<const T*>(p)->capacity(); };
    ti->reserve = [](void* p, size_t n) { static_cast<T*>(p)->reserve(n); };
    ti->isZero = [](const void* p) { return static_cast<const T*>(p)->empty(); };
  } else if constexpr (IsMap<T>::value) {
    using K = typename IsMap<T>::Key;
    using V = typename IsMap<T>::Value;
    ti->kind = Kind::Map;
    ti->key = TypeOf<K>();
    ti->elem = TypeOf<V>();
    ti->name = "map[" + ti->key->name + "]" + ti->elem->name;
    ti->size = [](const void* p) { return static_cast<const T*>(p)->size(); };
    ti->clear = [](void* p) { static_cast<T*>(p)->clear(); };
    ti->forEach = [](const void* p, void* ctx, void (*fn)(void*, const void*, const void*)) {
      for (const auto& [k, v] : *static_cast<const T*>(p)) fn(ctx, &k, &v);
    };
    ti->slot = [](void* p, const void* k) -> void* { return &(*static_cast<T*>(p))[*static_cast<const K*>(k)]; };
    ti->newKey = []() -> void* { return new K(); };
    ti->deleteKey = [](void* k) { delete static_cast<K*>(k); };
    ti->isZero = [](const void* p) { return static_cast<const T*>(p)->empty(); };
  } else if constexpr (IsOptional<T>::value) {
    using E = typename IsOptional<T>::Elem;
    ti->kind = Kind::Pointer;
    ti->elem = TypeOf<E>();
    ti->name = "*" + ti->elem->name;
    ti->has = [](const void* p) { return static_cast<const T*>(p)->has_value(); };
    ti->get = [](void* p) -> void* {
      auto* o = static_cast<T*>(p);
      return o->has_value() ? static_cast<void*>(&**o) : nullptr;
    };
    ti->emplace = [](void* p) -> void* { return &static_cast<T*>(p)->emplace(); };
    ti->reset = [](void* p) { static_cast<T*>(p)->reset(); };
    ti->targetApart = !std::is_same_v<T, std::optional<E>>;
    if constexpr (IsValueBox<T>::value) {
      ti->valueBox = true;
      // Zero when it holds nothing or holds a zero record (one reached
      // through a non-const box, or assigned T{}), as the record in place.
      ti->isZero = [](const void* p) {
        const E* held = static_cast<const T*>(p)->Held();
        return held == nullptr || TypeOf<E>()->isZero(held);
      };
    } else {
      ti->isZero = [](const void* p) { return !static_cast<const T*>(p)->has_value(); };
    }
  } else if constexpr (IsShared<T>::value) {
    using E = typename IsShared<T>::Elem;
    ti->kind = Kind::Pointer;
    ti->elem = TypeOf<E>();
    ti->name = "*" + ti->elem->name;
    ti->has = [](const void* p) { return static_cast<bool>(*static_cast<const T*>(p)); };
    ti->get = [](void* p) -> void* { return static_cast<T*>(p)->get(); };
    ti->emplace = [](void* p) -> void* {
      auto& sp = *static_cast<T*>(p);
      sp = std::make_shared<E>();
      return sp.get();
    };
    ti->reset = [](void* p) { static_cast<T*>(p)->reset(); };
    ti->targetApart = true;
    ti->isZero = [](const void* p) { return !*static_cast<const T*>(p); };
  } else if constexpr (std::is_same_v<T, Any>) {
    // Filled by TypeOf<Any> in any.h.
  } else if constexpr (HasReflect<T>) {
    ti->kind = Kind::Record;
    ti->name = ShortTypeName(typeid(T));
    ti->fields = [](void* p, FieldVisitor& v) {
      Fields f(v);
      static_cast<T*>(p)->Reflect(f);
    };
    if (!ti->isZero) {
      ti->isZero = [](const void* p) { return RecordIsZero(TypeOf<T>(), p); };
    }
  } else {
    static_assert(HasDecode<T> || HasEncode<T> || HasMarshalJSON<T> || HasGoString<T>,
                  "type has no reflection: give it Reflect(Fields&) or text/JSON hooks");
    ti->kind = Kind::Opaque;
    ti->name = ShortTypeName(typeid(T));
  }
  return ti;
}

const TypeInfo* AnyTypeInfo();

}  // namespace detail

template <class T>
const TypeInfo* TypeOf() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, Any>) {
    return detail::AnyTypeInfo();
  } else {
    static const TypeInfo* ti = detail::Build<U>();
    return ti;
  }
}

// A record's type description is compiled once: the header that defines the
// record declares it external (at global scope)
//   MORVELIN_REFLECT_EXTERN(morvelin::types::Item)
// and one .cpp of the header's library compiles it
//   MORVELIN_REFLECT_INSTANTIATE(morvelin::types::Item)
// Every other unit then only calls TypeOf<Item>() instead of compiling the
// description, and through it those of every record the record reaches, again.
#define MORVELIN_REFLECT_EXTERN(...) \
  extern template const ::morvelin::reflect::TypeInfo* ::morvelin::reflect::TypeOf<__VA_ARGS__>();
#define MORVELIN_REFLECT_INSTANTIATE(...) \
  template const ::morvelin::reflect::TypeInfo* ::morvelin::reflect::TypeOf<__VA_ARGS__>();

// Visits the fields of a record value.
inline void VisitFields(const TypeInfo* t, void* record, FieldVisitor& v) { t->fields(record, v); }

// Convenience: collect fields of a record into a vector.
std::vector<Field> FieldsOf(const TypeInfo* t, void* record);

}  // namespace reflect
}  // namespace morvelin
