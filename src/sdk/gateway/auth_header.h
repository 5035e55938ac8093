// The authorisation header of calls to a customer's gateway: "Bearer " and the
// standard base64 of the caller's credentials as JSON, or the caller's short
// token when that text is longer than 15000 characters.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "core/error.h"
#include "infra/morvelin_api/auth/api.h"

namespace morvelin::sdk::gateway {

using HeaderMap = std::map<std::string, std::string>;

// "missing credentials" without credentials; "failed to marshal credentials
// for auth header fallback: %w" when they do not encode.
Result<HeaderMap> BuildAuthHeader(
    const auth::SystemAccessCredentialsReplyObj* creds, const std::function<std::string()>& tokenFn,
    const std::function<Result<auth::GetTempTokenOutput>(const auth::SystemAccessCredentialsReplyObj&)>&
        tempTokenFn);

}  // namespace morvelin::sdk::gateway
