#include "gateway/runtime/node/install.h"

#include "gateway/kvt/service_mcp.h"
#include "gateway/requests/runtime_wiring.h"
#include "gateway/runtime/admin_client.h"
#include "gateway/runtime/external_log.h"
#include "gateway/runtime/node/uid_token.h"
#include "log_forwarding/logand/logand.h"
#include "targets/windows_connector.h"

namespace morvelin::gateway {

void InstallGatewayNode() {
  requests::InstallRuntimeHooks();
  targets::windows::InstallConnectivityCheck();
  SetUidTokenLogin([](const std::string& token) { return clientByUidToken(token); });
  SetForwardingHooks({
      .read = [](infra_config::Manager& cfg, std::string_view key) { return logand::read(cfg, key); },
      .init = [](infra_config::Manager& cfg) -> ForwardingTarget {
        auto target = logand::InitTarget(cfg);
        if (!target) return {};
        return {std::move(target->logger), std::move(target->closer)};
      },
  });
}

Result<void> ShutdownGatewayNode() {
  // The optional MCP servers' connects end first (each one left running is
  // logged), so that the forwarding target still sends what they say.
  (void)kvt::ShutdownServiceMCPAttaches(kServiceMCPAttachShutdownBound);
  return CloseExternalLog();
}

}  // namespace morvelin::gateway
