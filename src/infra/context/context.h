// Context: what a request runs under, with the values it carries. It joins
// a CancelContext (deadline and stop tokens) with an immutable chain of
// values, each under a key that has a kind and a name: keys of different
// kinds never match, even with the same name. Copies are cheap and share
// nothing mutable.
//
//   static const context::KeyKind kMyKind;
//   auto ctx = context::Background().WithValue({&kMyKind, "flow"}, std::string("login"));
//   context::GetStringFromContext(ctx, {&kMyKind, "flow"});   // "login"
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/any.h"
#include "infra/http_ex/context.h"

namespace morvelin::context {

// The identity of a key kind: a package declares one and uses its address.
struct KeyKind {};

struct Key {
  const KeyKind* kind = nullptr;
  std::string name;
};

// The kind of plain text keys.
const KeyKind* TextKeyKind();
inline Key TextKey(std::string name) { return Key{TextKeyKind(), std::move(name)}; }

class Context {
 public:
  Context() = default;
  explicit Context(http_ex::CancelContext cancel) : cancel_(std::move(cancel)) {}

  // A child carrying `value` under `key`.
  Context WithValue(Key key, Any value) const;
  // The nearest value under a key of the same kind and name, or nullptr.
  const Any* Value(const Key& key) const;

  Context WithTimeout(Duration d) const { return with(cancel_.WithTimeout(d)); }
  Context WithStop(std::stop_token token) const { return with(cancel_.WithStop(std::move(token))); }
  bool Done() const { return cancel_.Done(); }
  std::optional<Error> Err() const { return cancel_.Err(); }
  bool SleepFor(Duration d) const { return cancel_.SleepFor(d); }
  const http_ex::CancelContext& Cancel() const { return cancel_; }

 private:
  struct Node {
    Key key;
    Any value;
    std::shared_ptr<const Node> parent;
  };
  Context with(http_ex::CancelContext cancel) const {
    Context c(std::move(cancel));
    c.values_ = values_;
    return c;
  }
  http_ex::CancelContext cancel_;
  std::shared_ptr<const Node> values_;
};

inline Context Background() { return Context(); }

// The value under `key` when it is text; otherwise (no value, another kind
// of value) empty text.
std::string GetStringFromContext(const Context& ctx, const Key& key);
// Empty when the value is empty, else prefix + value.
std::string AppendStringFromContext(const Context& ctx, const Key& key, std::string_view prefix);

}  // namespace morvelin::context
