// Registration of the read-only lookups.
#include "client/commands/common/families.h"
#include "client/commands/lookups/lookup_commands.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterLookupCommands(client::Registry& r) {
  r.Register("reverse-rbac", [] { return std::make_unique<reverseRBAC>(); });
  r.Register("list-tvx-sessions", [] { return std::make_unique<listTVXSessions>(); });
  r.Register("list-acme-accounts", [] { return std::make_unique<listAcmeAccounts>(); });
}

}  // namespace morvelin::commands
