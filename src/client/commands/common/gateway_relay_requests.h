// Requests that a command running on this machine sends through a gateway
// relay on its own: relayed commands of its choosing (not the command the
// user typed), the reader of their replies, and the caller's platform
// credentials obtained through the gateway.
#pragma once

#include <string>
#include <string_view>

#include "client/config/credentials.h"
#include "core/any.h"
#include "core/error.h"
#include "core/urlx.h"

namespace morvelin::commands {

// Sends one relayed command as a JSON POST to the relay URL: the body gets
// "proxy" = "1"; the headers name the product and the transaction level.
// Parameters (passwords and tokens among them) travel in the body only,
// never in the URL. Up to three tries one second apart after a transport
// error or a 502/503; the reply body is returned whatever its status.
Result<std::string> sendRelayedCommand(const std::string& relayURL, AnyMap body);

// A request with no body to a bastion's control API: the URL's scheme, host
// and path with `params` as its whole query (any query, user or fragment of
// the URL is dropped), the product and transaction-level headers, up to
// three tries one second apart after a transport error or a 502/503. The
// body is returned whatever the HTTP status.
Result<std::string> sendRequest(const std::string& url, const std::string& method, const urlx::Values& params);

// Whether a successful reply's "response" list holds `line` (text elements
// compared with surrounding white space trimmed).
bool responseHasLine(std::string_view body, std::string_view line);

// The text at `index` of a successful relayed reply's "response" list.
//   not JSON                        the decoding error
//   "success", no text at index     "Wrong response %v" (the response)
//   any other status                "Failure response: %v, body: %v"
Result<std::string> extractResponse(std::string_view body, size_t index);

// The caller's platform credentials through the gateway as the JSON text of
// the credentials record. A profile value of more than one character that
// begins with "t-" is a platform token, exchanged at the gateway's
// "/v2/get-temp-creds"; otherwise the cached relay login of the profile.
//   "unauthorized via gateway: %w"            the login or exchange failed
//   "Failed to get credentials via gateway"   nothing came back
Result<std::string> getJWTViaGateway(const std::string& relayURL, const std::string& profile);

// The token exchange of getJWTViaGateway.
Result<config::Credentials> getTtokenTempCredsFromGateway(const std::string& relayURL, const std::string& token);

}  // namespace morvelin::commands
