#include "client/cli/gateway_hooks.h"

#include "client/cli/root.h"
#include "client/client_cache.h"
#include "client/commands/common/proactive_roads.h"
#include "client/config/browser_login.h"
#include "client/config/paths.h"
#include "client/config/settings.h"
#include "gateway/requests/proactive_cache.h"
#include "gateway/requests/runtime_hooks.h"
#include "gateway/runtime/access_tag.h"
#include "gateway/runtime/gateway_jwt.h"
#include "gateway/runtime/services.h"

namespace morvelin::clientcli {

void InstallGatewayRequestHooks() {
  gateway::requests::UpdateHooks([](gateway::requests::RuntimeHooks& h) {
    h.VersionText = [] { return ProgramVersion(); };
    // Access-type detection finds the authentication host as a gateway
    // does: with no authentication client yet, the platform's services are
    // wired from the account service's status reply first.
    h.AuthDNS = []() -> std::string {
      if (!gateway::AuthApi()) gateway::initAPIs();
      auto api = gateway::AuthApi();
      return api ? api->GetDNS() : std::string();
    };
    h.GetAccessTypeFromId = [](const std::string& accessId) { return gateway::GetAccessTypeFromId(accessId); };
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
  // The service wiring tells this program's settings layer the hosts it
  // found, and keeps the settings file of this program's per-user folder.
  gateway::SetCliSettingsHooks({
      .settingsPath = [] { return config::GetPath("settings"); },
      .setDuzUrl = [](const std::string& url) { config::SetDuzUrl(url); },
      .setAuthDns = [](const std::string& host) { config::SetAuthDns(host); },
      .setVoduvDns = [](const std::string& host) { config::SetVoduvDns(host); },
  });
  // The commands' proactive-cache roads run only where a gateway has put its
  // cache in place; these are what those roads ask of the gateway then.
  commands::SetGatewayAdminReadableSet(gateway::requests::GatewayAdminReadableSet);
  commands::SetGatewayJWTProvider(gateway::GetGatewayJWT);
}

}  // namespace morvelin::clientcli
