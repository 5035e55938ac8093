// Universal-identity (UID) tokens: "u-" and the standard base64 of a
// versioned payload that names the access id the token logs in as.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::universal_identity {

// The access id ("p-" and the id read from the payload), without any
// request to the platform.
Result<std::string> ExtractAccessIdFromUid(std::string_view token);

}  // namespace morvelin::universal_identity
