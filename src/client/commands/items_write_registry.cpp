#include "client/commands/families.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterItemWriteCommands(client::Registry&) {}

}  // namespace morvelin::commands
