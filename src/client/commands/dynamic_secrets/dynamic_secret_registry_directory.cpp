// Registration of the dynamic-secret create and update commands of
// LDAP and RDP.
#include "client/commands/dynamic_secrets/directory_producers.h"
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/producer_commands.h"

namespace morvelin::commands {

MORVELIN_DS_KIND(ldapKind, Ldap, Ldap)
MORVELIN_DS_KIND(rdpKind, Rdp, Rdp)

void registerDsDirectoryKind(client::Registry& r, dsKind kind) {
  registerDsKindOf<ldapKind, rdpKind>(r, kind);
}

}  // namespace morvelin::commands
