// The cloud-account kinds' create and update commands.
#include "client/commands/rotated_secrets/cloud_kinds.h"
#include "client/commands/rotated_secrets/rotated_secret_kind_registry.h"

namespace morvelin::commands {

void registerRsCloudKinds(client::Registry& r) {
  registerRsKindGroup<std::tuple<rsKindCommands<rotatedSecretCreateAws, rotatedSecretUpdateAws>,
                                 rsKindCommands<rotatedSecretCreateAliCloud, rotatedSecretUpdateAliCloud>,
                                 rsKindCommands<rotatedSecretCreateAzure, rotatedSecretUpdateAzure>,
                                 rsKindCommands<rotatedSecretCreateGcp, rotatedSecretUpdateGcp>>>(r);
}

}  // namespace morvelin::commands
