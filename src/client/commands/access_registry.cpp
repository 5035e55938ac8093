// Registration of the role, rule, association, group, policy, OIDC
// application, passkey and account access commands.
#include "client/commands/families.h"
#include "client/commands/role_assoc.h"
#include "client/commands/role_commands.h"
#include "client/commands/role_rules.h"
#include "client/registry.h"

namespace morvelin::commands {

namespace {

template <class T>
client::RunnerFactory make() {
  return [] { return std::make_unique<T>(); };
}

}  // namespace

void RegisterAccessCommands(client::Registry& r) {
  r.Register("set-role-rule", make<setRoleRule>());
  r.Register("delete-role-rule", make<deleteRoleRule>());
  r.Register("create-role", make<createRole>());
  r.Register("update-role", make<updateRole>());
  r.Register("get-role", make<getRole>());
  r.Register("list-roles", make<listRoles>());
  r.Register("delete-role", make<deleteRole>());
  r.Register("delete-roles", make<deleteRoles>());
  r.Register("assoc-role-am", make<assocRoleAuthMethod>());
  r.Register("update-assoc", make<updateAssoc>());
  r.Register("describe-role-am-assoc", make<describeAssoc>());
  r.Register("delete-assoc", make<deleteRoleAssociation>());
}

}  // namespace morvelin::commands
