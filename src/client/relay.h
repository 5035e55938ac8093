// Relay of a whole command to a gateway: which commands are relayed, the
// JSON body built from the command's fields, the request, and how the
// gateway's reply (a CurlOutput) is printed.
#pragma once

#include <string>
#include <string_view>

#include "cli/context.h"
#include "client/config/relay_creds.h"
#include "client/interfaces.h"
#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::client {

// Never relayed.
bool shouldRunLocally(Runner& command);
// Never relayed, and still given a client.
bool shouldRunHybrid(Runner& command);

// Relays the command to the gateway at url and prints the outcome.
Result<void> runCURL(const std::string& url, Runner& command, cli::Context& fctx);

// The tag of a switch whose run depends on whether it was given (an update
// that keeps the stored setting unless the flag is given): relayed as an
// optional boolean, "true" or "false" when given and nothing when not, where
// a plain switch sends "true" or nothing.
//   f("EnableTls", EnableTls, R"(cli:"enable-tls" relay:"optional" usage:"..." json:"enable-tls")");
inline constexpr std::string_view kRelayOptional = "optional";
bool isOptionalSwitch(const reflect::Field& f);

// Adds the record's relayed fields to body, looking values up in jsonForm.
void fillParamsFromFields(const cli::ArgvRef& record, const AnyMap& jsonForm, AnyMap& body,
                          cli::Context& fctx);
void relayParam(const AnyMap& jsonForm, AnyMap& body, const std::string& jsonKey, const std::string& name,
                bool flagGiven);
// The long flag name of a cli tag ("*n,name" gives "name").
std::string flagName(std::string_view cliTag);
// The name a field travels under: its long flag name, except that a field whose
// last name is "token" (the key of the caller's own token) but whose JSON key is
// another of its names travels under that key ("t,uid-token,token" with the
// key "uid-token" gives "uid-token").
std::string relayName(std::string_view cliTag, std::string_view jsonKey);
// The text to print for a reply; an error for failing lists and other shapes.
Result<std::string> extractCURLOutput(const std::string& status, const std::string& command,
                                      const Any& response, const std::string& token);
bool isObject(std::string_view jsonText);

// The caller's token for a relayed command: a profile name that is itself a
// token ("t-", "u-") as it is, otherwise the cached relay login of the
// profile, and when that gives none, a direct login through `base` (the
// command's own profile) when given.
Result<std::string> GetCurlToken(const std::string& relayURL, const std::string& profileName,
                                 Clienter* base = nullptr);
// The relay login behind GetCurlToken (installed by the login layer; until
// then a login through the gateway fails).
void SetRelayLogin(config::RelayLogin login);
// The cached relay login of a profile (GetCredsfromCURLWithTmpCache over the
// installed relay login).
Result<config::TokenAndCreds> GetCachedRelayCreds(const std::string& relayURL, const std::string& profileName);

// The HTTP client a relay of the command goes through: the request layer's
// long-running client for LongRunningCurlInterface commands, else its default.
std::shared_ptr<http_ex::HttpClient> relayHTTPClientFor(Runner& command);

// POSTs body to url with the relay's headers on the given client; the reply
// body whatever the status.
Result<std::string> doCURLRequest(bool longRunning, const std::string& method, const std::string& url,
                                  const std::string& body);

// The first global unicast address of the machine's interfaces ("" when none).
std::string firstGlobalUnicastAddress();

// Runs the fetch-all hook (a gateway's) when installed.
void FetchAllAvailableSecrets(sdk::Client* client, const std::string& secretCacheKey);

}  // namespace morvelin::client
