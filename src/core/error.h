// Errors are values: a message, an optional wrapped cause and an optional
// typed payload. Nothing of ours throws across a function boundary.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include <fmt/format.h>

namespace morvelin {

class Error {
 public:
  // A plain error with a message.
  explicit Error(std::string message);
  // An error whose message already includes the cause's text ("ctx: cause"),
  // keeping the cause inspectable through Is/As.
  Error(std::string message, Error cause);

  // Attaches a typed payload (an ApiError, a parse error kind...). The payload
  // is found again with As<P>() anywhere up the chain.
  template <class P>
  static Error WithPayload(std::string message, P payload) {
    Error e(std::move(message));
    e.SetPayload(std::make_shared<const P>(std::move(payload)), &typeid(P));
    return e;
  }
  template <class P>
  static Error WithPayload(std::string message, P payload, Error cause) {
    Error e(std::move(message), std::move(cause));
    e.SetPayload(std::make_shared<const P>(std::move(payload)), &typeid(P));
    return e;
  }

  const std::string& Message() const;
  // The wrapped cause, or nullptr.
  const Error* Cause() const;

  // Like errors.Is: true when this error or any cause is the very same
  // error value as `target` (sentinels are compared by identity).
  bool Is(const Error& target) const;

  // Like errors.As: the first payload of type P along the chain.
  template <class P>
  const P* As() const {
    for (const Error* e = this; e != nullptr; e = e->Cause()) {
      if (e->PayloadType() != nullptr && *e->PayloadType() == typeid(P)) {
        return static_cast<const P*>(e->PayloadPtr());
      }
    }
    return nullptr;
  }

  // The payload of this very link, without walking the chain.
  template <class P>
  const P* Payload() const {
    return PayloadType() != nullptr && *PayloadType() == typeid(P)
               ? static_cast<const P*>(PayloadPtr())
               : nullptr;
  }

 private:
  struct State;
  void SetPayload(std::shared_ptr<const void> p, const std::type_info* t);
  const std::type_info* PayloadType() const;
  const void* PayloadPtr() const;
  std::shared_ptr<State> s_;
};

// Result<T> is std::expected<T, Error>, marked must-check.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Base = std::expected<T, Error>;
  using Base::Base;
  Result(const Base& b) : Base(b) {}
  Result(Base&& b) : Base(std::move(b)) {}
};

// errors.New / fmt.Errorf without %w. Uses fmt's "{}" placeholders; values
// that need Go's %v or %q forms go through V(...) and Q(...) of gofmt.h.
template <class... Args>
Error Errorf(fmt::format_string<Args...> f, Args&&... args) {
  return Error(fmt::format(f, std::forward<Args>(args)...));
}
inline Error Errorf(std::string message) { return Error(std::move(message)); }

// fmt.Errorf with a trailing %w: the cause's message fills the last "{}" of
// the format, after the other values.
template <class... Args>
Error Wrapf(Error cause, fmt::format_string<Args..., const std::string&> f, Args&&... args) {
  std::string msg = fmt::format(f, std::forward<Args>(args)..., cause.Message());
  return Error(std::move(msg), std::move(cause));
}

// Shorthand for returning a failure from a Result-returning function.
inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
template <class... Args>
std::unexpected<Error> Fail(fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected<Error>(Error(fmt::format(f, std::forward<Args>(args)...)));
}

inline bool Is(const Error& err, const Error& target) { return err.Is(target); }
template <class P>
const P* As(const Error& err) {
  return err.template As<P>();
}

}  // namespace morvelin

// Error paths as straight lines:
//   MORVELIN_TRY(value, Compute());      // declares `value`, returns the error
//   MORVELIN_TRY_VOID(Check());          // for Result<void>
#define MORVELIN_CONCAT_INNER(a, b) a##b
#define MORVELIN_CONCAT(a, b) MORVELIN_CONCAT_INNER(a, b)
#define MORVELIN_TRY(var, expr)                                          \
  auto MORVELIN_CONCAT(_mv_res_, __LINE__) = (expr);                     \
  if (!MORVELIN_CONCAT(_mv_res_, __LINE__))                              \
    return std::unexpected(std::move(MORVELIN_CONCAT(_mv_res_, __LINE__)).error()); \
  auto var = std::move(*MORVELIN_CONCAT(_mv_res_, __LINE__))
#define MORVELIN_TRY_VOID(expr)                                          \
  do {                                                                   \
    auto _mv_res = (expr);                                               \
    if (!_mv_res) return std::unexpected(std::move(_mv_res).error());    \
  } while (0)
