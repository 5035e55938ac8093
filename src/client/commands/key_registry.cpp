// Registration of the key lifecycle commands.
#include "client/commands/families.h"
#include "client/commands/key_create.h"
#include "client/commands/key_rotation.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterKeyCommands(client::Registry& r) {
  r.Register("create-key", [] { return std::make_unique<createKey>(); });
  r.Register("create-qmx-key", [] { return std::make_unique<createQMXKey>(); });
  r.Register("rotate-key", [] { return std::make_unique<rotateKey>(); });
  r.Register("refresh-key", [] { return std::make_unique<refreshKey>(); });
  r.Register("update-rotation-settings", [] { return std::make_unique<updateRotationSettings>(); });
}

}  // namespace morvelin::commands
