// Registration of the role, rule, association, group, policy, OIDC
// application, passkey and account access commands.
#include "client/commands/access/account_access.h"
#include "client/commands/common/families.h"
#include "client/commands/access/group_commands.h"
#include "client/commands/access/oidc_apps.h"
#include "client/commands/access/policy_commands.h"
#include "client/commands/access/role_assoc.h"
#include "client/commands/access/role_commands.h"
#include "client/commands/access/role_rules.h"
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
  r.Register("create-group", make<createGroup>());
  r.Register("update-group", make<updateGroup>());
  r.Register("get-group", make<getGroup>());
  r.Register("list-groups", make<listGroups>());
  r.Register("delete-group", make<deleteGroup>());
  r.Register("create-oidc-app", make<createOidcApp>());
  r.Register("update-oidc-app", make<updateOidcApp>());
  r.Register("rotate-oidc-client-secret", make<rotateOidcClientSecret>());
  r.Register("create-passkey", make<CreatePasskey>());
  r.Register("change-admin-account-password", make<changeAdminAccountPassword>());
  r.Register("reset-access-key", make<resetAccessKey>());
  r.Register("create-user-event", make<createUserEvent>());
  r.Register("get-user-event-last-status", make<getLastUserEventStatus>());
  r.Register("policy", make<policyCommand>());
  r.RegisterMember({"policy", "create"}, make<policyCreateCommand>(), {"policy-create"});
  r.RegisterMember({"policy", "update"}, make<policyUpdateCommand>(), {"policy-update"});
  r.RegisterMember({"policy", "list"}, make<policiesList>(), {"policy-list"});
  r.RegisterMember({"policy", "get"}, make<policiesGet>(), {"policy-get"});
  r.RegisterMember({"policy", "delete"}, make<policiesDelete>(), {"policy-delete"});
  r.RegisterMember({"policy", "create", "keys"}, make<policyCreateKeys>(), {"policy-create-keys"});
  r.RegisterMember({"policy", "update", "keys"}, make<policyUpdateKeys>(), {"policy-update-keys"});
}

}  // namespace morvelin::commands
