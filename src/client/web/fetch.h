// The hook a gateway installs to fetch every secret a caller may read after a
// relayed command (absent in the command-line program), and the errors of a
// gateway-side command endpoint.
#pragma once

#include <functional>
#include <string>

#include "core/error.h"
#include "sdk/client.h"

namespace morvelin::web {

using FetchAllHook = std::function<void(sdk::Client* client, const std::string& secretCacheKey)>;
void SetFetchAllHook(FetchAllHook hook);  // empty removes it
bool HasFetchAllHook();
// Calls the hook when one is installed.
void CallFetchAllHook(sdk::Client* client, const std::string& key);

const Error& ErrUnknownCommand();               // "unknown command"
const Error& ErrInvalidRequestBody();           // "invalid request body"
const Error& ErrClientNotAvailable();           // "morvelin client is not available"
const Error& ErrMissingRequiredArguments();     // "missing required arguments"
const Error& ErrInternalServerError();          // "internal server error"
const Error& ErrCommandNotAvailableOnPublic();  // "command is not available on public gateway"

}  // namespace morvelin::web
