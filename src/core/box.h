// Members a record rarely carries, held on the heap so that the record stays
// small: a listing of a hundred thousand items pays a pointer for each member
// an item does not have, not the member's full size.
//
//   Box<T>       std::optional<T>'s meaning (absent, or a T) in a pointer's
//                room. Reflection, the JSON codec and %v treat it exactly as
//                std::optional<T>.
//   ValueBox<T>  a plain T member's meaning: an empty box reads as T{} and is
//                written as T{} is. It holds a T only once one is assigned or
//                reached through a non-const box, and the JSON decoder keeps
//                no T that decodes to T{}, so a record pays for the T only
//                when it has one. Reading through a const box never
//                allocates: code that only reads a record it may hold many
//                of reads it as const.
//
// Copies of either copy the value.
//
// Reflection describes both as it describes std::optional<T>, a ValueBox
// with the flag TypeInfo::valueBox, by which the JSON codec and %v treat it
// as its T; it is zero (TypeInfo::isZero) when its T is.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/reflect.h"

namespace morvelin {

namespace box_detail {

// A copy of what `from` holds, or nothing.
template <class T>
std::unique_ptr<T> Clone(const std::unique_ptr<T>& from) {
  return from ? std::make_unique<T>(*from) : nullptr;
}

// What `from` holds copied into `to`, in `to`'s own room where it has one.
template <class T>
void Assign(std::unique_ptr<T>& to, const std::unique_ptr<T>& from) {
  if (!from) {
    to.reset();
  } else if (to) {
    *to = *from;
  } else {
    to = std::make_unique<T>(*from);
  }
}

}  // namespace box_detail

template <class T>
class Box {
 public:
  using value_type = T;

  Box() noexcept = default;
  Box(std::nullopt_t) noexcept {}
  Box(const T& v) : p_(std::make_unique<T>(v)) {}
  Box(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
  Box(const std::optional<T>& o) : p_(o ? std::make_unique<T>(*o) : nullptr) {}
  Box(std::optional<T>&& o) : p_(o ? std::make_unique<T>(std::move(*o)) : nullptr) {}
  Box(const Box& o) : p_(box_detail::Clone(o.p_)) {}
  Box(Box&&) noexcept = default;

  Box& operator=(const Box& o) {
    if (this != &o) box_detail::Assign(p_, o.p_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  Box& operator=(std::nullopt_t) noexcept {
    p_.reset();
    return *this;
  }
  Box& operator=(const T& v) {
    if (p_) {
      *p_ = v;
    } else {
      p_ = std::make_unique<T>(v);
    }
    return *this;
  }
  Box& operator=(T&& v) {
    if (p_) {
      *p_ = std::move(v);
    } else {
      p_ = std::make_unique<T>(std::move(v));
    }
    return *this;
  }
  Box& operator=(const std::optional<T>& o) {
    if (o) return *this = *o;
    p_.reset();
    return *this;
  }
  Box& operator=(std::optional<T>&& o) {
    if (o) return *this = std::move(*o);
    p_.reset();
    return *this;
  }

  bool has_value() const noexcept { return p_ != nullptr; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // As with std::optional, only while a value is held.
  T& operator*() & { return *p_; }
  const T& operator*() const& { return *p_; }
  T&& operator*() && { return std::move(*p_); }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }

  template <class U>
  T value_or(U&& fallback) const& {
    return p_ ? *p_ : static_cast<T>(std::forward<U>(fallback));
  }
  template <class... A>
  T& emplace(A&&... args) {
    p_ = std::make_unique<T>(std::forward<A>(args)...);
    return *p_;
  }
  void reset() noexcept { p_.reset(); }

  // A copy as a std::optional, for code that takes one.
  std::optional<T> ToOptional() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }

  friend bool operator==(const Box& a, const Box& b)
    requires std::equality_comparable<T>
  {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return *a.p_ == *b.p_;
  }
  friend bool operator==(const Box& a, std::nullopt_t) noexcept { return !a.p_; }

 private:
  std::unique_ptr<T> p_;
};

template <class T>
class ValueBox {
 public:
  using value_type = T;

  ValueBox() noexcept = default;
  ValueBox(const T& v) : p_(std::make_unique<T>(v)) {}
  ValueBox(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
  ValueBox(const ValueBox& o) : p_(box_detail::Clone(o.p_)) {}
  ValueBox(ValueBox&&) noexcept = default;

  ValueBox& operator=(const ValueBox& o) {
    if (this != &o) box_detail::Assign(p_, o.p_);
    return *this;
  }
  ValueBox& operator=(ValueBox&&) noexcept = default;
  ValueBox& operator=(const T& v) {
    Mut() = v;
    return *this;
  }
  ValueBox& operator=(T&& v) {
    Mut() = std::move(v);
    return *this;
  }

  // The value; T{} while none is held.
  const T& operator*() const { return p_ ? *p_ : Zero(); }
  const T* operator->() const { return &**this; }
  operator const T&() const { return **this; }

  // The value to write to, made T{} first while none is held.
  T& operator*() { return Mut(); }
  T* operator->() { return &Mut(); }
  T& Mut() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }

  // The value held, or nullptr: for code that tells the two apart
  // (reflection).
  const T* Held() const noexcept { return p_.get(); }
  T* Held() noexcept { return p_.get(); }
  bool has_value() const noexcept { return p_ != nullptr; }
  // A new T{} held in place of any value.
  T& emplace() {
    p_ = std::make_unique<T>();
    return *p_;
  }
  // Back to T{}, nothing held.
  void reset() noexcept { p_.reset(); }

  // What an empty box reads as.
  static const T& Zero() {
    static const T zero{};
    return zero;
  }

  friend bool operator==(const ValueBox& a, const ValueBox& b)
    requires std::equality_comparable<T>
  {
    return *a == *b;
  }

 private:
  std::unique_ptr<T> p_;
};

namespace reflect {

namespace detail {
template <class T>
struct IsOptional<Box<T>> : std::true_type {
  using Elem = T;
};
template <class T>
struct IsOptional<ValueBox<T>> : std::true_type {
  static_assert(HasReflect<T>, "a ValueBox holds a record");
  using Elem = T;
};
template <class T>
struct IsValueBox<ValueBox<T>> : std::true_type {};
}  // namespace detail

}  // namespace reflect

}  // namespace morvelin
