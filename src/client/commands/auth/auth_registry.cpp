// The registration step of auth, configure and the default profile commands.
#include "client/commands/common/auth_command.h"
#include "client/commands/common/configure_command.h"
#include "client/commands/auth/profile_commands.h"
#include "client/commands/common/families.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterAuthCommands(client::Registry& r) {
  RegisterAuth(r);
  RegisterConfigure(r);
  RegisterProfileCommands(r);
}

}  // namespace morvelin::commands
