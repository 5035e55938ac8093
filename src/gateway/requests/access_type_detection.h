// The access type of an access id or e-mail address, probing the
// authentication service's SAML and OIDC login pages when the id alone does
// not tell. The allowed-access commands use it for ids that are not among
// the account's auth methods.
#pragma once

#include <string>

#include "core/error.h"

namespace morvelin::gateway::requests {

// "saml2", "oidc", "api_key", "email_pass", the type the id's tag names, or "".
std::string FindAccessType(const std::string& id);
bool IsSamlAccess(const std::string& id);
bool IsOidcAccess(const std::string& id);

// One probe request: the body when the status is the expected one (any
// status when expected < 1), else "Unexpected StatusCode %v respBody %v".
Result<std::string> sendRequest(const std::string& method, const std::string& url, const std::string& body,
                                int expectedStatus);

}  // namespace morvelin::gateway::requests
