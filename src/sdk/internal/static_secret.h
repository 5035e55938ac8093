// Static secrets written from the client: creation and new values, with the
// value protected on the client before upload.
#pragma once

#include <string>

#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal::static_secret {

Result<void> createSecret(ClientImpl& c, const types::CreateSecretInput& in);
Result<void> updateSecretValue(ClientImpl& c, const types::UpdateSecretValueInput& in);
// Reports a stored password's score and breach-detection hash (never the
// password) when the account has password scoring on. The writers call it
// after a successful write and ignore its result.
Result<void> updatePasswordSecurityInfo(ClientImpl& c, const std::string& itemName, const std::string& password,
                                        types::ItemAccessibility accessibility,
                                        const types::SetItemRequestBodyParams& body);

// The value with "username" set when it is a JSON object (re-encoded with
// sorted keys and four-space indentation); unchanged otherwise. Numbers keep
// their exact text: an integer above 2^53 is not rounded.
std::string AddUsername(const std::string& value, const std::string& username);

}  // namespace morvelin::sdk::internal::static_secret
