// Registration of the key lifecycle commands.
#include "client/commands/common/families.h"
#include "client/commands/keys/key_classic_create.h"
#include "client/commands/keys/key_create.h"
#include "client/commands/keys/key_csr.h"
#include "client/commands/keys/key_derive.h"
#include "client/commands/keys/key_export.h"
#include "client/commands/keys/key_public.h"
#include "client/commands/keys/key_rotation.h"
#include "client/commands/keys/key_upload.h"
#include "client/commands/keys/tokenize.h"
#include "client/registry.h"

namespace morvelin::commands {

// Ties each command name to a factory. A factory builds a new object per call, which matters
// because commands keep state in their fields: rotateKey::Run overwrites GatewayURL,
// uploadRSA::PreRun clears the file paths, and out holds the last result. The key command tests
// pass this function to their fixture, so a command added here can be run there too.
void RegisterKeyCommands(client::Registry& r) {
  r.Register("create-key", [] { return std::make_unique<createKey>(); });
  r.Register("create-qmx-key", [] { return std::make_unique<createQMXKey>(); });
  r.Register("upload-rsa", [] { return std::make_unique<uploadRSA>(); });
  r.Register("upload-pkcs12", [] { return std::make_unique<uploadPKCS12>(); });
  r.Register("rotate-key", [] { return std::make_unique<rotateKey>(); });
  r.Register("refresh-key", [] { return std::make_unique<refreshKey>(); });
  // Ends in the same platform call as rotate-key, RotateKey, but fills in the schedule fields that
  // rotate-key leaves unset.
  r.Register("update-rotation-settings", [] { return std::make_unique<updateRotationSettings>(); });
  r.Register("create-classic-key", [] { return std::make_unique<CreateClassicKey>(); });
  r.Register("export-classic-key", [] { return std::make_unique<ExportClassicKey>(); });
  // The string has to agree with what the type's Name() returns.
  r.Register("get-rsa-public", [] { return std::make_unique<getRSAPublic>(); });
  r.Register("update-classic-key-certificate", [] { return std::make_unique<UpdateClassicKeyCertificate>(); });
  r.Register("derive-key", [] { return std::make_unique<DeriveKey>(); });
  r.Register("hmac", [] { return std::make_unique<hmac>(); });
  r.Register("generate-csr", [] { return std::make_unique<generateCsr>(); });
  r.Register("create-tokenizer", [] { return std::make_unique<createTokenizer>(); });
  r.Register("tokenize", [] { return std::make_unique<tokenize>(); });
  r.Register("detokenize", [] { return std::make_unique<detokenize>(); });
}

}  // namespace morvelin::commands
