#include "client/commands/common/families.h"
#include "client/commands/uid_tokens/uid_token_commands.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterUIDTokenCommands(client::Registry& r) {
  r.Register("uid-generate-token", [] { return std::make_unique<uidGenerateToken>(); });
  r.Register("uid-create-child-token", [] { return std::make_unique<uidCreateChildToken>(); });
  r.Register("uid-list-children", [] { return std::make_unique<uidListChildren>(); });
  r.Register("uid-revoke-token", [] { return std::make_unique<uidRevokeToken>(); });
  r.Register("uid-rotate-token", [] { return std::make_unique<uidRotateToken>(); }, {"rotate-token"});
}

}  // namespace morvelin::commands
