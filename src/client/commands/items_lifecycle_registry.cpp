#include "client/commands/families.h"
#include "client/commands/import_passwords.h"
#include "client/commands/item_locking.h"
#include "client/commands/item_sharing.h"
#include "client/commands/mcp_secrets.h"
#include "client/commands/static_secret_sync.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterItemLifecycleCommands(client::Registry& r) {
  RegisterItemLocking(r);
  RegisterStaticSecretSync(r);
  RegisterItemSharing(r);
  registerCreateMcpSecretCommands(r);
  registerUpdateMcpSecretCommands(r);
  RegisterImportPasswords(r);
}

}  // namespace morvelin::commands
