// The registration step of the file commands: the file-item group,
// encrypt-file and decrypt-file.
#include "client/commands/common/families.h"
#include "client/commands/files/encrypt_file.h"
#include "client/commands/files/file_item.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterFileCommands(client::Registry& r) {
  RegisterFileItemCommands(r);
  RegisterFileEncryptionCommands(r);
}

}  // namespace morvelin::commands
