// The registration step of the encryption and signature commands beyond
// encrypt and decrypt (encrypt-file and decrypt-file are the file family's).
#include "client/commands/crypto/batch_ops.h"
#include "client/commands/crypto/classic_key_signatures.h"
#include "client/commands/crypto/ecdsa_commands.h"
#include "client/commands/crypto/encrypt_with_classic_key.h"
#include "client/commands/common/families.h"
#include "client/commands/crypto/gpg_commands.h"
#include "client/commands/crypto/rsa_commands.h"

namespace morvelin::commands {

void RegisterKeyCryptoCommands(client::Registry& r) {
  RegisterClassicKeyEncryptionCommands(r);
  RegisterBatchCommands(r);
  RegisterGPGCommands(r);
  RegisterRSACommands(r);
  RegisterECDSACommands(r);
  RegisterClassicKeySignatureCommands(r);
}

}  // namespace morvelin::commands
