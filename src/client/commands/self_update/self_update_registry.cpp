// Registration of update.
#include "client/commands/common/families.h"
#include "client/commands/self_update/update_command.h"
#include "client/registry.h"

namespace morvelin::commands {

// Registers a factory under "update" that builds a new command object each time it is called.
void RegisterSelfUpdateCommands(client::Registry& r) {
  r.Register("update", [] { return std::make_unique<update>(); });
}

}  // namespace morvelin::commands
