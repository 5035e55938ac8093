#include "client/commands/auth/configure.h"
#include "client/commands/items/create_secret.h"
#include "client/commands/common/families.h"
#include "client/commands/files/file_item.h"
#include "client/commands/auth/profile_commands.h"
#include "client/commands/items/rollback_secret.h"
#include "client/commands/items/update_secret_val.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterItemWriteCommands(client::Registry& r) {
  RegisterConfigure(r);
  RegisterProfileCommands(r);
  RegisterCreateSecret(r);
  RegisterUpdateSecretVal(r);
  RegisterRollbackSecret(r);
  RegisterFileItemCommands(r);
}

}  // namespace morvelin::commands
