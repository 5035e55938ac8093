// Registration of the dynamic-secret create and update commands of
// Venafi, Ping and the custom webhook.
#include "client/commands/dynamic_secrets/certificate_identity_producers.h"
#include "client/commands/dynamic_secrets/custom_producer.h"
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/producer_commands.h"

namespace morvelin::commands {

MORVELIN_DS_KIND(venafiKind, Venafi, Venafi)
MORVELIN_DS_KIND(pingKind, Ping, Ping)
MORVELIN_DS_KIND(customKind, Custom, Custom)

void registerDsIdentityKind(client::Registry& r, dsKind kind) {
  registerDsKindOf<venafiKind, pingKind, customKind>(r, kind);
}

}  // namespace morvelin::commands
