// Registration of the uid-auto-rotate group, its flat aliases and the
// top-level uid-auto-rotate-rotate that the scheduled job runs.
#include "client/commands/common/families.h"
#include "client/commands/uid_auto_rotate/uid_auto_rotate_commands.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterUIDAutoRotateCommands(client::Registry& r) {
  r.Register("uid-auto-rotate", [] { return std::make_unique<uidAutoRotateCommand>(); });
  r.Register("uid-auto-rotate-rotate", [] { return std::make_unique<uidAutoRotateRotateCommand>(); });
  r.RegisterMember({"uid-auto-rotate", "init"}, [] { return std::make_unique<uidAutoRotateInitCommand>(); },
                   {"uid-auto-rotate-init"});
  r.RegisterMember({"uid-auto-rotate", "rotate"}, [] { return std::make_unique<uidAutoRotateRotateCommand>(); },
                   {"uid-auto-rotate-rotate"});
  r.RegisterMember({"uid-auto-rotate", "status"}, [] { return std::make_unique<uidAutoRotateStatusCommand>(); },
                   {"uid-auto-rotate-status"});
  r.RegisterMember({"uid-auto-rotate", "uninstall"},
                   [] { return std::make_unique<uidAutoRotateUninstallCommand>(); }, {"uid-auto-rotate-uninstall"});
}

}  // namespace morvelin::commands
