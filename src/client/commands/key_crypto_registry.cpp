// The registration step of the encryption and signature commands beyond
// encrypt and decrypt.
#include "client/commands/batch_ops.h"
#include "client/commands/classic_key_signatures.h"
#include "client/commands/ecdsa_commands.h"
#include "client/commands/encrypt_file.h"
#include "client/commands/encrypt_with_classic_key.h"
#include "client/commands/families.h"
#include "client/commands/gpg_commands.h"
#include "client/commands/rsa_commands.h"

namespace morvelin::commands {

void RegisterKeyCryptoCommands(client::Registry& r) {
  RegisterClassicKeyEncryptionCommands(r);
  RegisterBatchCommands(r);
  RegisterFileEncryptionCommands(r);
  RegisterGPGCommands(r);
  RegisterRSACommands(r);
  RegisterECDSACommands(r);
  RegisterClassicKeySignatureCommands(r);
}

}  // namespace morvelin::commands
