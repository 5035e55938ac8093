#include "client/commands/items/create_secret.h"
#include "client/commands/common/families.h"
#include "client/commands/items/mcp_secrets.h"
#include "client/commands/items/rollback_secret.h"
#include "client/commands/items/update_secret_val.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterItemWriteCommands(client::Registry& r) {
  RegisterCreateSecret(r);
  RegisterUpdateSecretVal(r);
  RegisterRollbackSecret(r);
  registerCreateMcpSecretCommands(r);
  registerUpdateMcpSecretCommands(r);
}

}  // namespace morvelin::commands
