// Registration of the dynamic-secret create and update commands of
// LDAP and RDP.
#include "client/commands/dynamic_secrets/directory_producers.h"
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/producer_commands.h"

namespace morvelin::commands {

// The command types, named as the registry's ledger names them.
struct dynamicSecretCreateLdap : dsProducerCmd<ldapKind, false, false> {};
struct dynamicSecretUpdateLdap : dsProducerCmd<ldapKind, true, false> {};
struct gatewayCreateProducerLdap : dsProducerCmd<ldapKind, false, true> {};
struct gatewayUpdateProducerLdap : dsProducerCmd<ldapKind, true, true> {};
struct dynamicSecretCreateRdp : dsProducerCmd<rdpKind, false, false> {};
struct dynamicSecretUpdateRdp : dsProducerCmd<rdpKind, true, false> {};
struct gatewayCreateProducerRdp : dsProducerCmd<rdpKind, false, true> {};
struct gatewayUpdateProducerRdp : dsProducerCmd<rdpKind, true, true> {};

void registerDsDirectoryKind(client::Registry& r, dsKind kind) {
  switch (kind) {
    case dsKind::Ldap:
      return registerDsKind<dynamicSecretCreateLdap, dynamicSecretUpdateLdap, gatewayCreateProducerLdap,
                            gatewayUpdateProducerLdap>(r, kind);
    case dsKind::Rdp:
      return registerDsKind<dynamicSecretCreateRdp, dynamicSecretUpdateRdp, gatewayCreateProducerRdp,
                            gatewayUpdateProducerRdp>(r, kind);
    default:
      return;
  }
}

}  // namespace morvelin::commands
