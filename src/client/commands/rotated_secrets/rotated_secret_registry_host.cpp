// The host and directory kinds' create and update commands.
#include "client/commands/rotated_secrets/host_kinds.h"
#include "client/commands/rotated_secrets/rotated_secret_kind_registry.h"

namespace morvelin::commands {

void registerRsHostKinds(client::Registry& r) {
  registerRsKindGroup<std::tuple<rsKindCommands<rotatedSecretCreateLdap, rotatedSecretUpdateLdap>,
                                 rsKindCommands<rotatedSecretCreateSsh, rotatedSecretUpdateSsh>,
                                 rsKindCommands<rotatedSecretCreateWindows, rotatedSecretUpdateWindows>>>(r);
}

}  // namespace morvelin::commands
