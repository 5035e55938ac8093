#include "client/commands/families.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterItemReadCommands(client::Registry&) {}

}  // namespace morvelin::commands
