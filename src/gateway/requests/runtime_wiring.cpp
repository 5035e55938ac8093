#include "gateway/requests/runtime_wiring.h"

#include "gateway/relay/cluster_identity.h"
#include "gateway/relay/config_access.h"
#include "gateway/requests/runtime_hooks.h"
#include "gateway/runtime/access_tag.h"
#include "gateway/runtime/admin_client.h"
#include "gateway/runtime/config_login.h"
#include "gateway/runtime/external_log.h"
#include "gateway/runtime/gateway_config.h"
#include "gateway/runtime/services.h"

namespace morvelin::gateway::requests {

void InstallRuntimeHooks() {
  UpdateHooks([](RuntimeHooks& h) {
    h.ValidateAuthAPI = [] { return gateway::ValidateAuthAPI(); };
    h.AuthDNS = []() -> std::string {
      if (!gateway::AuthApi()) gateway::initAPIs();
      auto api = gateway::AuthApi();
      return api ? api->GetDNS() : std::string();
    };
    h.AuthApi = [] { return gateway::AuthApi(); };
    h.MorvelinUrl = [] { return gateway::GetMorvelinUrl(); };
    h.ClusterIdentityString = [] { return gateway::GetClusterIdentityString(); };
    h.ConfigValue = [](const std::string& key) { return gateway::get(key); };
    h.CFConfig = [] { return gateway::Components().GetCFConfig(); };
    h.ClientByAccessKeyAndID = [](const std::string& accessId, const std::string& key, const std::string& clientIp) {
      return gateway::ClientByAccessKeyAndID(accessId, key, clientIp, gateway::GetClientType(accessId));
    };
    h.AdminAccountClient = [] { return gateway::adminAccountClient(); };
    h.GetAccessTypeFromId = [](const std::string& accessId) { return gateway::GetAccessTypeFromId(accessId); };
    h.ReportGetDynamicSecretValue = [](const types::DynamicSecretReportReqParams& report) -> Result<void> {
      auto login = gateway::GetVoduvLoginDataWithContext(http_ex::CancelContext::Background());
      if (!gateway::VoduvApi()) gateway::initAPIs();
      auto api = gateway::VoduvApi();
      if (!api) return Fail("voduv api not initialized");
      return api->ReportGetDynamicSecretValue(login.creds, login.identity, report);
    };
    h.ExternalInfoLog = [](const std::string& message) {
      gateway::gatewayInfoLog(message, gateway::GetVoduvLoginDataWithContext(http_ex::CancelContext::Background()).identity, {});
    };
    h.ExternalErrorLog = [](const std::string& message, const std::optional<Error>& err) {
      if (err) {
        gateway::gatewayExternalErrorLog(message, *err, gateway::getClusterIdentity());
      } else {
        gateway::SendExternalErrorLog(message);
      }
    };
  });
}

}  // namespace morvelin::gateway::requests
