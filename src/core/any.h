// Any: a value of any reflected type, or nothing (Go's interface{} / nil).
// JSON decoded into an Any gives Go's dynamic forms: bool, double (every
// number), std::string, AnyList ([]interface {}), AnyMap
// (map[string]interface {}), or nothing for null.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/node_cache.h"
#include "core/reflect.h"

namespace morvelin {

class Any;
using AnyList = std::vector<Any>;
using AnyMap = std::map<std::string, Any>;
// A row of a query's result, column name to value, as AnyMap holds it; its
// nodes are kept for the next rows once freed (core/node_cache.h), since a
// result's rows are made and freed by the thousand, statement after
// statement.
using AnyRow = std::map<std::string, Any, std::less<std::string>, CachedNodeAllocator<std::pair<const std::string, Any>>>;

namespace detail {
template <class U>
inline constexpr bool kHoldsAnys = std::is_same_v<U, AnyList> || std::is_same_v<U, AnyMap> || std::is_same_v<U, AnyRow>;
void LetGoOfValues(AnyList& list) noexcept;
void LetGoOfValues(AnyMap& map) noexcept;
void LetGoOfValues(AnyRow& row) noexcept;
// A dynamic list or map as an Any holds it. Its values are let go of a
// level at a time, never by recursion (LetGoOfValues), so that a value
// nested as deep as the decoder admits is destroyed on any thread's stack.
template <class U>
struct HeldAnys {
  template <class V>
  explicit HeldAnys(V&& v) : value(std::forward<V>(v)) {}
  ~HeldAnys() { LetGoOfValues(value); }
  U value;
};
}  // namespace detail

class Any {
 public:
  Any() = default;
  Any(std::nullptr_t) {}

  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Any>)
  static Any Of(T&& v) {
    using U = std::decay_t<T>;
    if constexpr (detail::kHoldsAnys<U>) {
      auto held = std::make_shared<detail::HeldAnys<U>>(std::forward<T>(v));
      U* value = &held->value;
      return Any(std::shared_ptr<void>(std::move(held), value), reflect::TypeOf<U>());
    } else {
      return Any(std::make_shared<U>(std::forward<T>(v)), reflect::TypeOf<U>());
    }
  }
  // A value living inside an object that holds many (values made in one
  // allocation): the Any keeps `owner` alive, and `p` must live as long as
  // the owner does. Copies share the value, as those of Of do.
  template <class T>
  static Any Within(std::shared_ptr<void> owner, T* p) {
    return Any(std::shared_ptr<void>(std::move(owner), static_cast<void*>(p)), reflect::TypeOf<T>());
  }
  // Wraps a value through its type description (the value is copied).
  static Any FromTyped(const void* p, const reflect::TypeInfo* t);

  bool IsNil() const { return type_ == nullptr; }
  explicit operator bool() const { return type_ != nullptr; }
  const reflect::TypeInfo* Type() const { return type_; }
  const void* Ptr() const { return ptr_.get(); }
  void* MutablePtr() { return ptr_.get(); }

  template <class T>
  const T* As() const {
    return type_ == reflect::TypeOf<T>() ? static_cast<const T*>(ptr_.get()) : nullptr;
  }
  template <class T>
  T* As() {
    return type_ == reflect::TypeOf<T>() ? static_cast<T*>(ptr_.get()) : nullptr;
  }

 private:
  Any(std::shared_ptr<void> p, const reflect::TypeInfo* t) : ptr_(std::move(p)), type_(t) {}
  friend struct AnyValues;
  std::shared_ptr<void> ptr_;
  const reflect::TypeInfo* type_ = nullptr;
};

}  // namespace morvelin
