// The gateway's clients of the platform's services. The account service is
// the root: its address comes from MORVELIN_URL or the gateway's settings,
// and its "/status" reply names the hosts of the others.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "infra/morvelin_api/auth/api.h"
#include "infra/morvelin_api/bis/bis.h"
#include "infra/morvelin_api/duz/api.h"
#include "infra/morvelin_api/voduv/api.h"
#include "infra/morvelin_api/vqx/vqx.h"

namespace morvelin::gateway {

// The account-service URL: MORVELIN_URL (given "https://" when it has no
// scheme) unless it is the platform's default one, else "morvelin_url",
// else "morvelin_server_protocol" :// "morvelin_server_dns"; "" when none.
std::string GetMorvelinUrl();

// Builds (or rebuilds) the clients: the account service's always, the others
// from a good status reply. No URL: "Failed to get DUZ url" is reported.
void initAPIs();

std::shared_ptr<auth::API> AuthApi();
void UpdateAuthApi(std::shared_ptr<auth::API> api);
std::shared_ptr<duz::API> DuzApi();
void UpdateDuzApi(std::shared_ptr<duz::API> api);
std::shared_ptr<voduv::API> VoduvApi();
void UpdateVoduvApi(std::shared_ptr<voduv::API> api);
std::shared_ptr<bis::API> BisApi();
std::shared_ptr<vqx::API> VqxApi();
std::map<std::string, std::string> KfmHostsDnsMap();
void UpdateKfmHostsDnsMap(std::map<std::string, std::string> hosts);
// An authentication client exists (after one wiring attempt when none did).
bool ValidateAuthAPI();

// Where the command-line settings layer learns the service addresses; its
// owner installs these (by default nothing is told and the settings file is
// "<home>/.morvelin/settings").
struct CliSettingsHooks {
  std::function<std::string()> settingsPath;
  std::function<void(const std::string&)> setDuzUrl;
  std::function<void(const std::string&)> setAuthDns;
  std::function<void(const std::string&)> setVoduvDns;
};
void SetCliSettingsHooks(CliSettingsHooks hooks);

// Sets `dns` (host and port) and `protocol` (scheme) of the URL in the
// settings file, keeping its other entries; a URL that does not parse or a
// file that cannot be written changes nothing.
void writeGatewaySettingsFile(const std::string& url);

// Tests: forgets every client.
void ResetServicesForTesting();

}  // namespace morvelin::gateway
