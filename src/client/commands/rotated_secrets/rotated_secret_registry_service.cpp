// The service, vault-token, log-platform and custom kinds' create and
// update commands.
#include "client/commands/rotated_secrets/custom_kinds.h"
#include "client/commands/rotated_secrets/rotated_secret_kind_registry.h"
#include "client/commands/rotated_secrets/service_kinds.h"

namespace morvelin::commands {

void registerRsServiceKinds(client::Registry& r) {
  registerRsKindGroup<std::tuple<rsKindCommands<rotatedSecretCreateOpenAI, rotatedSecretUpdateOpenAI>,
                                 rsKindCommands<rotatedSecretCreateOkta, rotatedSecretUpdateOkta>,
                                 rsKindCommands<rotatedSecretCreateDockerhub, rotatedSecretUpdateDockerhub>,
                                 rsKindCommands<rotatedSecretCreateHashiVault, rotatedSecretUpdateHashiVault>,
                                 rsKindCommands<rotatedSecretCreateSplunk, rotatedSecretUpdateSplunk>,
                                 rsKindCommands<rotatedSecretCreateCustom, rotatedSecretUpdateCustom>>>(r);
}

}  // namespace morvelin::commands
