#include "client/commands/common/families.h"
#include "client/commands/kmip/kmip_commands.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterKmipCommands(client::Registry& r) {
  r.Register("kmip-server-setup", [] { return std::make_unique<kmipServerSetup>(); });
  r.Register("kmip-describe-server", [] { return std::make_unique<kmipDescribeServer>(); });
  r.Register("kmip-server-update", [] { return std::make_unique<kmipServerUpdate>(); });
  r.Register("kmip-server-move", [] { return std::make_unique<kmipMoveServer>(); });
  r.Register("kmip-set-server-state", [] { return std::make_unique<kmipSetServerState>(); });
  r.Register("kmip-renew-server-certificate", [] { return std::make_unique<kmipRenewServerCertificate>(); });
  r.Register("kmip-server-delete", [] { return std::make_unique<kmipDeleteServer>(); });
  r.Register("kmip-create-client", [] { return std::make_unique<kmipCreateClient>(); });
  r.Register("kmip-describe-client", [] { return std::make_unique<kmipDescribeClient>(); });
  r.Register("kmip-list-clients", [] { return std::make_unique<kmipListClients>(); });
  r.Register("kmip-client-update", [] { return std::make_unique<kmipClientUpdate>(); });
  r.Register("kmip-delete-client", [] { return std::make_unique<kmipDeleteClient>(); });
  r.Register("kmip-client-set-rule", [] { return std::make_unique<kmipClientSetRule>(); });
  r.Register("kmip-client-delete-rule", [] { return std::make_unique<kmipClientDeleteRule>(); });
  r.Register("kmip-renew-client-certificate", [] { return std::make_unique<kmipRenewClientCertificate>(); });
  r.Register("kmip-list-cas", [] { return std::make_unique<kmipListCAs>(); });
  r.Register("kmip-get-ca-bundle", [] { return std::make_unique<kmipGetCABundle>(); });
  r.Register("kmip-rotate-ca", [] { return std::make_unique<kmipRotateCA>(); });
  r.Register("kmip-sunset-ca", [] { return std::make_unique<kmipSunsetCA>(); });
}

}  // namespace morvelin::commands
