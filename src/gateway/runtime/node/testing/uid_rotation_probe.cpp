// A gateway process that rotates one UID token file once, as the gateway's
// rotation does (uidRotateWithRetry of a root token, no cluster cache), for
// the tests that end such a process while it waits for the platform:
//
//   uid_rotation_probe <platform account URL> <token file> <access id>
//
// Exits 0 when the rotation succeeded, else 1 with the error on standard
// error.
#include <iostream>
#include <memory>
#include <string>

#include "gateway/relay/config_access.h"
#include "gateway/relay/paths.h"
#include "gateway/runtime/admin_client.h"
#include "gateway/runtime/node/install.h"
#include "gateway/runtime/node/uid_token.h"
#include "infra/config/manager.h"

int main(int argc, char** argv) {
  using namespace morvelin;
  if (argc != 4) {
    std::cerr << "usage: uid_rotation_probe <platform account URL> <token file> <access id>\n";
    return 2;
  }
  const std::string url = argv[1], path = argv[2], accessId = argv[3];
  auto manager = infra_config::NewFileManager();
  auto settings = infra_config::ParseConfigFile("morvelin_url = \"" + url + "\"\n", gateway::GatewayPath(gateway::kConfigFile));
  if (!settings) {
    std::cerr << settings.error().Message() << "\n";
    return 2;
  }
  manager->AddConfigFile(std::move(*settings));
  gateway::SetConfigManager(manager);
  gateway::InstallGatewayNode();
  auto client = gateway::getUidClient(path, accessId);
  if (!client) {
    std::cerr << client.error().Message() << "\n";
    return 1;
  }
  gateway::SetAdminAccountClientGetter(
      [c = *client]() -> Result<std::shared_ptr<sdk::AdminClient>> { return c; });
  auto rotated = gateway::uidRotateWithRetry(path, true, false);
  if (!rotated) {
    std::cerr << rotated.error().Message() << "\n";
    return 1;
  }
  return 0;
}
