#include "client/commands/common/families.h"
#include "client/commands/item_lifecycle/import_passwords.h"
#include "client/commands/item_lifecycle/item_locking.h"
#include "client/commands/item_lifecycle/item_sharing.h"
#include "client/commands/item_lifecycle/static_secret_sync.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterItemLifecycleCommands(client::Registry& r) {
  RegisterItemLocking(r);
  RegisterStaticSecretSync(r);
  RegisterItemSharing(r);
  RegisterImportPasswords(r);
}

}  // namespace morvelin::commands
