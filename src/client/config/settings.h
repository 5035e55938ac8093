// The settings file ("settings" in the per-user folder, TOML) and the
// process-wide service addresses that start-up derives from it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/duration.h"
#include "core/error.h"

namespace morvelin::config {

// Something is at "settings" in the per-user folder (a file, or a folder
// or anything else that reading it will then refuse).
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
// The gateway-configuration host, told by the service wiring of the
// gateway code when it runs in this process.
void SetVoduvDns(std::string address);
std::string GetVoduvDns();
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
// What a failed deferred status look-up does to the run: a result that
// lets the run go on (after a warning, say), or the error that ends it.
using StatusFailurePolicy = std::function<Result<void>(const Error&)>;
// Start-up's form of InitDuzDns: the account-service URL and the switches
// now, with the same errors; the status look-up behind the authentication
// addresses waits for the first caller that needs them (a platform client,
// or a reader of those addresses), so that a command answered locally makes
// no request.
Result<void> InitDuzDnsDeferred(StatusFailurePolicy onFailure);
// Runs the deferred look-up once per process (reusing a status already read
// from the same address) and gives its outcome after the policy; nothing to
// do when none is deferred. A reader of the authentication addresses that
// meets a failure the policy does not let through prints it and ends the
// process with 1, as start-up did.
Result<void> ResolveServiceAddresses();
// MORVELIN_URL as a URL ("https://" put in front unless it starts "http").
std::optional<std::string> resolveMorvelinURLEnv();

// The authentication address, resolving the addresses first when empty.
Result<std::string> GetAuthDnsWithInitForSamlOrOidcAccess();
Result<std::string> getCertAuthDnsWithInitForCertAccess();

// The public authentication relay of the platform.
std::string GetPublicGatewayUrl();

}  // namespace morvelin::config
