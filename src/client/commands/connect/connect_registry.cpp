/*
 * Registers a factory under the name of each connect command, so that every call builds a fresh
 * command object, then lets the file transfer register its own.
 */
#include "client/commands/common/families.h"
#include "client/commands/connect/connect.h"
#include "client/commands/connect/file_transfer.h"
#include "client/commands/connect/list_tvx_bastions.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterConnectCommands(client::Registry& r) {
  r.Register("connect", [] { return std::make_unique<Connect>(); });
  r.Register("list-tvx-bastions", [] { return std::make_unique<listTVXBastions>(); });
  RegisterFileTransferCommands(r);
}

}  // namespace morvelin::commands
