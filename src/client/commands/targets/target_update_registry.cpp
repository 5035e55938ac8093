// Registration of the `target update <kind>` commands of the connection,
// certificate-authority and DNS-provider kinds, and `target update linked`.
#include "client/commands/targets/linked_target.h"
#include "client/commands/targets/target_registry_steps.h"
#include "client/commands/targets/target_update_commands.h"

namespace morvelin::commands {

using namespace targetreg;

void registerTargetUpdateKinds(client::Registry& r) {
  registerUpdate<targetUpdateGlobalSign>(r, targetKind::GlobalSign);
  registerUpdate<targetUpdateGodaddy>(r, targetKind::Godaddy);
  registerUpdate<targetUpdateHashiVault>(r, targetKind::HashiVault);
  registerUpdate<targetUpdateK8s>(r, targetKind::K8s);
  registerUpdate<targetUpdateLdap>(r, targetKind::Ldap);
  r.RegisterMember({"target", "update", "linked"}, make<targetUpdateLinked>(), {"target-update-linked"});
  registerUpdate<targetUpdatePing>(r, targetKind::Ping);
  registerUpdate<targetUpdateRabbitMq>(r, targetKind::RabbitMQ);
  registerUpdate<targetUpdateSalesforce>(r, targetKind::Salesforce);
  registerUpdate<targetUpdateSsh>(r, targetKind::Ssh);
  registerUpdate<targetUpdateWeb>(r, targetKind::Web);
  registerUpdate<targetUpdateWindows>(r, targetKind::Windows);
  registerUpdate<targetUpdateZeroSSL>(r, targetKind::ZeroSSL);
  registerUpdate<targetUpdateSectigo>(r, targetKind::Sectigo);
  registerUpdate<targetUpdateLetsEncrypt>(r, targetKind::LetsEncrypt);
  registerUpdate<targetUpdateGoogleTrust>(r, targetKind::GoogleTrust);
  registerUpdate<targetUpdateDigiCert>(r, targetKind::DigiCert);
  r.RegisterMember({"target", "update", "claude"}, make<targetUpdateClaude>(), {"target-update-claude"});
  registerUpdate<targetUpdateOkta>(r, targetKind::Okta);
  registerUpdate<targetUpdateKeycloak>(r, targetKind::Keycloak);
  registerUpdate<targetUpdateF5BigIp>(r, targetKind::F5BigIp);
}

}  // namespace morvelin::commands
