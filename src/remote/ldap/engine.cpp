#include "remote/ldap/engine.h"

#include <stdlib.h>

#include "core/child_environment.h"
#include "infra/plugin/plugin.h"

// Set when ldap_engine.cpp is linked into the program (tests); otherwise the
// engine comes from libmorvelin_ldap.so.
extern "C" __attribute__((weak)) const morvelin::remote::ldap::engine::Api* morvelin_ldap_engine_v1();

namespace morvelin::remote::ldap {
namespace {

// libldap reads, at its first call, the system's configuration and the rc
// files of the home and the working folder (ldaprc, .ldaprc), unless
// LDAPNOINIT is in the environment: a folder the program runs in would set
// the defaults of its handles. The variable is set as the process starts,
// before any thread could be reading the environment while it changes (the
// engine is loaded later, maybe among threads), for the program's own
// libldap alone: the programs it starts get the environment as the user
// gave it (child_environment.h). Any value does.
__attribute__((constructor(101))) void NoLdapConfigurationFiles() {
  (void)child_env::SetForOwnLibraries("LDAPNOINIT", "1", false);
}

}  // namespace

Result<const engine::Api*> Engine() {
  static plugin::Module module("morvelin_ldap", "morvelin_ldap_engine_v1",
                               reinterpret_cast<void*>(&morvelin_ldap_engine_v1));
  MORVELIN_TRY(sym, module.Symbol());
  using Factory = const engine::Api* (*)();
  return reinterpret_cast<Factory>(sym)();
}

}  // namespace morvelin::remote::ldap
