// Registration of the rotated-secret commands: the group, its create and
// update nodes, the create and the update command of every kind (one unit
// per group of kinds, rotated_secret_registry_*.cpp), the operations on
// stored rotated secrets, the provisioning group, the top-level
// gateway-rotate-secret and the older flat create and update.
#include "client/commands/common/families.h"
#include "client/commands/rotated_secrets/flat_rotated_secrets.h"
#include "client/commands/rotated_secrets/rotated_secret_kind_registry.h"
#include "client/commands/rotated_secrets/rotated_secret_ops.h"
#include "client/commands/rotated_secrets/rotated_secret_provision.h"
#include "client/registry.h"

namespace morvelin::commands {

namespace {

template <class T>
client::RunnerFactory make() {
  return [] { return std::make_unique<T>(); };
}

}  // namespace

void RegisterRotatedSecretCommands(client::Registry& r) {
  r.Register("rotated-secret", make<rotatedSecretCommand>());
  r.RegisterMember({"rotated-secret", "create"}, make<rotatedSecretCreateCommand>(),
                   {"rotated-secret-create"});
  r.RegisterMember({"rotated-secret", "update"}, make<rotatedSecretUpdateCommand>(),
                   {"rotated-secret-update"});
  registerRsCloudKinds(r);
  registerRsDatabaseKinds(r);
  registerRsLaterDatabaseKinds(r);
  registerRsHostKinds(r);
  registerRsServiceKinds(r);
  r.RegisterMember({"rotated-secret", "list"}, make<rotatedSecretList>(), {"rotated-secret-list"});
  r.RegisterMember({"rotated-secret", "delete"}, make<rotatedSecretDelete>(), {"rotated-secret-delete"});
  r.RegisterMember({"rotated-secret", "get-value"}, make<rotatedSecretGetValue>(), {"rotated-secret-get-value"});
  r.RegisterMember({"rotated-secret", "sync"}, make<rotatedSecretSync>(), {"rotated-secret-sync"});
  r.RegisterMember({"rotated-secret", "delete-sync"}, make<rotatedSecretDeleteSync>(),
                   {"rotated-secret-delete-sync"});
  r.RegisterMember({"rotated-secret", "provision"}, make<rotatedSecretProvisionCommand>(),
                   {"rotated-secret-provision"});
  registerRsProvisionSubCommands(r);
  r.Register("gateway-rotate-secret", make<rotateSecret>(), {"rotate-secret"});
  registerFlatRotatedSecretCommands(r);
}

}  // namespace morvelin::commands
