#include "client/cli/gateway_hooks.h"

#include "client/cli/root.h"
#include "client/client_cache.h"
#include "client/commands/common/proactive_roads.h"
#include "client/config/browser_login.h"
#include "gateway/requests/proactive_cache.h"
#include "gateway/requests/runtime_hooks.h"
#include "gateway/runtime/gateway_jwt.h"

namespace morvelin::clientcli {

void InstallGatewayRequestHooks() {
  gateway::requests::UpdateHooks([](gateway::requests::RuntimeHooks& h) {
    h.VersionText = [] { return ProgramVersion(); };
    h.SamlLoginURL = [](const std::string& authHost, const std::string& accessId) {
      config::SAMLAuth saml;
      saml.mrvAuthURL = config::getAuthUrl(authHost, accessId);
      saml.accessId = accessId;
      return saml.AuthURL();
    };
    h.OidcLoginURL = [](const std::string& authHost, const std::string& accessId) {
      return config::NewOIDCAuth(authHost, accessId, "", "", "")->AuthURL();
    };
    h.CachedClientStaticCreds =
        [](const std::string& key) -> Result<gateway::requests::RuntimeHooks::CachedClientConfig> {
      MORVELIN_TRY(found, client::GetClientConfigFromGlobalCache(key, true));
      if (!found.found || !found.config) return gateway::requests::RuntimeHooks::CachedClientConfig{};
      return gateway::requests::RuntimeHooks::CachedClientConfig{true, found.config->StaticCreds};
    };
  });
  // The commands' proactive-cache roads run only where a gateway has put its
  // cache in place; these are what those roads ask of the gateway then.
  commands::SetGatewayAdminReadableSet(gateway::requests::GatewayAdminReadableSet);
  commands::SetGatewayJWTProvider(gateway::GetGatewayJWT);
}

}  // namespace morvelin::clientcli
