/*
 * Fills a client registry with a factory for each credential command, keyed by the name used to
 * look it up. Every factory call builds a new object, so fields filled for one request do not
 * carry over to another.
 */
#include "client/commands/common/families.h"
#include "client/commands/credentials/credentials_commands.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterCredentialCommands(client::Registry& r) {
  r.Register("get-temp-creds", [] { return std::make_unique<getTempCreds>(); });
  r.Register("raw-creds", [] { return std::make_unique<rawCreds>(); });
  r.Register("static-creds-auth", [] { return std::make_unique<staticCredsAuth>(); });
  r.Register("validate-token", [] { return std::make_unique<validateToken>(); });
  r.Register("revoke-creds", [] { return std::make_unique<revokeCreds>(); });
  r.Register("request-access", [] { return std::make_unique<requestAccess>(); });
  r.Register("vault-address", [] { return std::make_unique<vaultAddress>(); });
}

}  // namespace morvelin::commands
