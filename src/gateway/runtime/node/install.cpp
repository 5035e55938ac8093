#include "gateway/runtime/node/install.h"

#include "gateway/kvt/kvt_session.h"
#include "gateway/kvt/remote_host.h"
#include "gateway/kvt/service_mcp.h"
#include "gateway/requests/runtime_wiring.h"
#include "gateway/requests/target_lookup.h"
#include "gateway/runtime/admin_client.h"
#include "gateway/runtime/config_login.h"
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
  // The pools' work ends first (each task left running is logged, and
  // counted so that the process ends without the destructors it would run
  // under), so that the forwarding target still sends what they say. The
  // session saves go before the logins and time fetches they may wait for.
  (void)kvt::ShutdownServiceMCPAttaches(kServiceMCPAttachShutdownBound);
  (void)kvt::ShutdownKVTSessionSaves(kServiceMCPAttachShutdownBound);
  (void)kvt::ShutdownLoginNameLookups(kServiceMCPAttachShutdownBound);
  (void)requests::ShutdownHostLookups(kServiceMCPAttachShutdownBound);
  (void)ShutdownLimitedLogins(kServiceMCPAttachShutdownBound);
  (void)ShutdownAuthTimeFetches(kServiceMCPAttachShutdownBound);
  return CloseExternalLog();
}

}  // namespace morvelin::gateway
