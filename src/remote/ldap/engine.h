// The libldap engine, from the module or linked in (tests).
#pragma once

#include "core/error.h"
#include "remote/ldap/ldap_engine.h"

namespace morvelin::remote::ldap {

// Error: the module loader's "cannot load module libmorvelin_ldap.so: ...".
Result<const engine::Api*> Engine();

}  // namespace morvelin::remote::ldap
