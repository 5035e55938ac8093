// Registration of the dynamic-secret create and update commands of
// Venafi, Ping and the custom webhook.
#include "client/commands/dynamic_secrets/certificate_identity_producers.h"
#include "client/commands/dynamic_secrets/custom_producer.h"
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/producer_commands.h"

namespace morvelin::commands {

// The command types, named as the registry's ledger names them.
struct dynamicSecretCreateVenafi : dsProducerCmd<venafiKind, false, false> {};
struct dynamicSecretUpdateVenafi : dsProducerCmd<venafiKind, true, false> {};
struct gatewayCreateProducerVenafi : dsProducerCmd<venafiKind, false, true> {};
struct gatewayUpdateProducerVenafi : dsProducerCmd<venafiKind, true, true> {};
struct dynamicSecretCreatePing : dsProducerCmd<pingKind, false, false> {};
struct dynamicSecretUpdatePing : dsProducerCmd<pingKind, true, false> {};
struct gatewayCreateProducerPing : dsProducerCmd<pingKind, false, true> {};
struct gatewayUpdateProducerPing : dsProducerCmd<pingKind, true, true> {};
struct dynamicSecretCreateCustom : dsProducerCmd<customKind, false, false> {};
struct dynamicSecretUpdateCustom : dsProducerCmd<customKind, true, false> {};
struct gatewayCreateProducerCustom : dsProducerCmd<customKind, false, true> {};
struct gatewayUpdateProducerCustom : dsProducerCmd<customKind, true, true> {};

void registerDsIdentityKind(client::Registry& r, dsKind kind) {
  switch (kind) {
    case dsKind::Venafi:
      return registerDsKind<dynamicSecretCreateVenafi, dynamicSecretUpdateVenafi, gatewayCreateProducerVenafi,
                            gatewayUpdateProducerVenafi>(r, kind);
    case dsKind::Ping:
      return registerDsKind<dynamicSecretCreatePing, dynamicSecretUpdatePing, gatewayCreateProducerPing,
                            gatewayUpdateProducerPing>(r, kind);
    case dsKind::Custom:
      return registerDsKind<dynamicSecretCreateCustom, dynamicSecretUpdateCustom, gatewayCreateProducerCustom,
                            gatewayUpdateProducerCustom>(r, kind);
    default:
      return;
  }
}

}  // namespace morvelin::commands
