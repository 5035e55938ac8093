#include "client/commands/configure.h"
#include "client/commands/create_secret.h"
#include "client/commands/families.h"
#include "client/commands/file_item.h"
#include "client/commands/profile_commands.h"
#include "client/commands/rollback_secret.h"
#include "client/commands/update_secret_val.h"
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
