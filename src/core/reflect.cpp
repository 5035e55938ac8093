#include "core/reflect.h"

#include <cxxabi.h>

#include <cstdlib>

#include "core/any.h"

namespace morvelin::reflect {

std::string ShortTypeName(const std::type_info& t) {
  int status = 0;
  char* dem = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string full = (status == 0 && dem != nullptr) ? dem : t.name();
  std::free(dem);
  // Drop template arguments and namespaces: "ns::Item<x>" -> "Item".
  if (auto lt = full.find('<'); lt != std::string::npos) full.resize(lt);
  if (auto pos = full.rfind("::"); pos != std::string::npos) full = full.substr(pos + 2);
  return full;
}

namespace {

class ZeroCheck : public FieldVisitor {
 public:
  bool zero = true;
  void Visit(const Field& f) override {
    if (!zero) return;
    if (f.type->isZero != nullptr && !f.type->isZero(f.ptr)) zero = false;
  }
};

class Collect : public FieldVisitor {
 public:
  std::vector<Field> out;
  void Visit(const Field& f) override { out.push_back(f); }
};

}  // namespace

namespace detail {

bool RecordIsZero(const TypeInfo* t, const void* p) {
  ZeroCheck z;
  t->fields(const_cast<void*>(p), z);
  return z.zero;
}

const TypeInfo* AnyTypeInfo() {
  static const TypeInfo* ti = [] {
    auto* t = new TypeInfo();
    t->kind = Kind::Any;
    t->name = "interface {}";
    t->cpp = &typeid(Any);
    t->make = []() -> void* { return new Any(); };
    t->destroy = [](void* p) { delete static_cast<Any*>(p); };
    t->copy = [](const void* p) -> void* { return new Any(*static_cast<const Any*>(p)); };
    t->setZero = [](void* p) { *static_cast<Any*>(p) = Any(); };
    t->isZero = [](const void* p) { return static_cast<const Any*>(p)->IsNil(); };
    return t;
  }();
  return ti;
}

}  // namespace detail

std::vector<Field> FieldsOf(const TypeInfo* t, void* record) {
  Collect c;
  t->fields(record, c);
  return std::move(c.out);
}

}  // namespace morvelin::reflect

namespace morvelin {

Any Any::FromTyped(const void* p, const reflect::TypeInfo* t) {
  if (t == nullptr || p == nullptr) return Any();
  if (t->kind == reflect::Kind::Any) return *static_cast<const Any*>(p);
  void* c = t->copy(p);
  auto destroy = t->destroy;
  return Any(std::shared_ptr<void>(c, [destroy](void* q) { destroy(q); }), t);
}

}  // namespace morvelin
