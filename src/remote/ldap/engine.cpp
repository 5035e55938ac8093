#include "remote/ldap/engine.h"

#include "infra/plugin/plugin.h"

// Set when ldap_engine.cpp is linked into the program (tests); otherwise the
// engine comes from libmorvelin_ldap.so.
extern "C" __attribute__((weak)) const morvelin::remote::ldap::engine::Api* morvelin_ldap_engine_v1();

namespace morvelin::remote::ldap {

Result<const engine::Api*> Engine() {
  static plugin::Module module("morvelin_ldap", "morvelin_ldap_engine_v1",
                               reinterpret_cast<void*>(&morvelin_ldap_engine_v1));
  MORVELIN_TRY(sym, module.Symbol());
  using Factory = const engine::Api* (*)();
  return reinterpret_cast<Factory>(sym)();
}

}  // namespace morvelin::remote::ldap
