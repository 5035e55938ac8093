/*
 * Tells a ValueBox's TypeInfo from other pointer kinds by the start of its C++ type name, compared
 * with a prefix cut once from a sample instantiation.
 */
#include "core/box.h"

#include <cstring>
#include <string>
#include <typeinfo>

namespace morvelin::reflect {

namespace {

struct Probe {
  void Reflect(Fields&) {}
};

// The start every ValueBox<T>'s mangled name shares, up to its argument.
const std::string& valueBoxPrefix() {
  static const std::string prefix = [] {
    std::string name = typeid(ValueBox<Probe>).name();
    const size_t at = name.find("8ValueBoxI");
    return at == std::string::npos ? name : name.substr(0, at + std::strlen("8ValueBoxI"));
  }();
  return prefix;
}

}  // namespace

bool IsValueBox(const TypeInfo* t) {
  if (t == nullptr || t->kind != Kind::Pointer || t->cpp == nullptr) return false;
  const std::string& prefix = valueBoxPrefix();
  return std::strncmp(t->cpp->name(), prefix.data(), prefix.size()) == 0;
}

}  // namespace morvelin::reflect
