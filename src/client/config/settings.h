// The settings file ("settings" in the per-user folder, TOML) and the
// process-wide service addresses that start-up derives from it.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/duration.h"
#include "core/error.h"

namespace morvelin::config {

// "settings" exists in the per-user folder and is a regular file.
bool settingsFileExists();
// Non-interactive run and no settings file: leave the per-user folder alone.
bool SkipLocalCliHomeIO();

// MORVELIN_DEFAULT_PROFILE (trimmed), else the settings' default profile,
// else "default".
std::string ResolveDefaultProfileName();
// "default_profile" of the settings file, trimmed; "" when missing/unreadable.
std::string GetDefaultProfileFromSettings();
// Writes "default_profile", keeping the other keys.
Result<void> SetDefaultProfileInSettings(const std::string& name);

// ("force_gateway_routing", "gateway_url" trimmed); (false, "") when the file
// is missing or unreadable.
std::pair<bool, std::string> GetGatewayRoutingFromSettings();
// Sets the given keys, keeping the others; neither given: nothing happens.
Result<void> UpdateGatewayRoutingInSettings(std::optional<bool> force, std::optional<std::string> gatewayURL);

// The relay endpoint start-up uses when no gateway is named on the command
// line: empty unless routing is forced in the settings.
std::string EffectiveCurlGatewayURLFromSettings();
// The command relay of a gateway: its address with the path "/api/v1".
std::string CurlProxyURLFromGatewayURL(const std::string& gatewayURL);
bool hasAPIVersion1Path(const std::string& address);

// The first content of a new settings file: dns="<address>"\nprotocol="https".
std::string FirstSettingsContent(const std::string& address);

// Service addresses, each behind its own read-write lock.
void SetDuzUrl(std::string url);
std::string GetDuzUrl();
void SetAuthDns(std::string address);
std::string GetAuthDns();
void SetCertAuthDns(std::string address);
std::string GetCertAuthDns();
void setOptimiseDnsDisable(bool v);
bool GetOptimiseDnsDisable();

// Payload of the InitDuzDns error that must end the program: the settings
// file exists in principle but cannot be read. Its message is "Unable to read
// settings file. Error: <reason>".
struct SettingsUnreadable {};

// Resolves the account-service URL, the optimise-DNS switch and the two
// authentication addresses (from MORVELIN_URL or the settings file, with the
// MORVELIN_CLI_* overrides), asking the account service for its status
// (with a positive limit: one attempt bounded by it).
Result<void> InitDuzDns(Duration statusLimit = Duration());
// MORVELIN_URL as a URL ("https://" put in front unless it starts "http").
std::optional<std::string> resolveMorvelinURLEnv();

// The authentication address, resolving the addresses first when empty.
Result<std::string> GetAuthDnsWithInitForSamlOrOidcAccess();
Result<std::string> getCertAuthDnsWithInitForCertAccess();

// The public authentication relay of the platform.
std::string GetPublicGatewayUrl();

}  // namespace morvelin::config
