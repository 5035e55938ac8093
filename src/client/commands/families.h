// The registration step of each family of commands, called in order by
// RegisterAllCommands.
#pragma once

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

// describe-item, list-items, get-tags, get-rotated-secret-value, the delete
// commands and the small item commands.
void RegisterItemReadCommands(client::Registry& r);
// configure and the default profile commands, create-secret, update-item,
// update-secret-val, rollback-secret, the file-item group.
void RegisterItemWriteCommands(client::Registry& r);
// encrypt and decrypt.
void RegisterEncryptionCommands(client::Registry& r);

}  // namespace morvelin::commands
