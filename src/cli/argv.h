// Argument records: the reflected records whose tagged fields become a
// command's flags.
//
//   struct GetArgs {
//     cli::Helper helper;                       // gives -h/--help
//     std::string Name;
//     void Reflect(reflect::DeferredFields auto& f) {
//       f.Embed("Helper", helper);
//       f("Name", Name, R"(cli:"*n,name" usage:"Secret name")");
//     }
//   };
//   cmd->Argv = [] { return cli::MakeArgv(std::make_shared<GetArgs>()); };
//
// ArgvRef is a type-erased reference to one record (pointer + type + optional
// owner) with the record's optional interfaces captured when it is made:
// AutoHelper (`bool AutoHelp()`) and Validator (`Result<void> Validate(Context&)`).
// A record without its own AutoHelp answers through an embedded Helper (found
// through embedded blocks at any depth, the shallowest one winning, like Go's
// method promotion).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::cli {

class Context;

// The help record every command embeds: "-h"/"--help", a force flag.
struct Helper {
  bool Help = false;
  bool AutoHelp() const { return Help; }
  void Reflect(reflect::DeferredFields auto& f) {
    f("Help", Help, R"(cli:"!h,help" usage:"display help information" json:"-")");
  }
};

template <class T>
concept AutoHelper = requires(T& t) {
  { t.AutoHelp() } -> std::convertible_to<bool>;
};
template <class T>
concept Validator = requires(T& t, Context& ctx) {
  { t.Validate(ctx) } -> std::convertible_to<Result<void>>;
};

class ArgvRef {
 public:
  ArgvRef() = default;
  // A reference to *p described by t; owner (optional) keeps it alive.
  ArgvRef(void* p, const reflect::TypeInfo* t, std::shared_ptr<void> owner = nullptr)
      : ptr_(p), type_(t), owner_(std::move(owner)) {}

  // No record at all (an empty slot).
  bool Empty() const { return ptr_ == nullptr || type_ == nullptr; }
  explicit operator bool() const { return !Empty(); }
  // A reference to a record (Kind::Record).
  bool IsRecord() const { return !Empty() && type_->kind == reflect::Kind::Record; }

  void* Ptr() const { return ptr_; }
  const reflect::TypeInfo* Type() const { return type_; }

  // The record as T, or nullptr when it is of another type.
  template <class T>
  T* As() const {
    return !Empty() && type_ == reflect::TypeOf<T>() ? static_cast<T*>(ptr_) : nullptr;
  }

  // AutoHelper: the record's answer, or nullopt when it is no AutoHelper.
  std::optional<bool> AutoHelp() const;
  // Validator: nullopt when the record has no Validate.
  std::optional<Result<void>> Validate(Context& ctx) const;

  // Used by MakeArgv/ArgvOf to attach the record's own operations.
  void SetAutoHelp(std::function<bool()> fn) { autoHelp_ = std::move(fn); }
  void SetValidate(std::function<Result<void>(Context&)> fn) { validate_ = std::move(fn); }

 private:
  void* ptr_ = nullptr;
  const reflect::TypeInfo* type_ = nullptr;
  std::shared_ptr<void> owner_;
  std::function<bool()> autoHelp_;
  std::function<Result<void>(Context&)> validate_;
};

namespace detail {
template <class T>
void AttachInterfaces(ArgvRef& ref, T* p) {
  if constexpr (AutoHelper<T>) {
    ref.SetAutoHelp([p] { return static_cast<bool>(p->AutoHelp()); });
  }
  if constexpr (Validator<T>) {
    ref.SetValidate([p](Context& ctx) -> Result<void> { return p->Validate(ctx); });
  }
}
}  // namespace detail

// An owning reference (the usual result of a command's Argv factory).
template <class T>
ArgvRef MakeArgv(std::shared_ptr<T> p) {
  if (!p) return ArgvRef();
  T* raw = p.get();
  ArgvRef ref(static_cast<void*>(raw), reflect::TypeOf<T>(), std::static_pointer_cast<void>(std::move(p)));
  detail::AttachInterfaces(ref, raw);
  return ref;
}

// A non-owning reference; the record must outlive every use of it.
template <class T>
ArgvRef ArgvOf(T* p) {
  if (p == nullptr) return ArgvRef();
  ArgvRef ref(static_cast<void*>(p), reflect::TypeOf<T>());
  detail::AttachInterfaces(ref, p);
  return ref;
}

}  // namespace morvelin::cli
