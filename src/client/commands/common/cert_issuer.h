// The PKI certificate issuer lookup of the ACME commands.
#pragma once

#include <string>

#include "core/error.h"
#include "sdk/client.h"

namespace morvelin::commands {

// The issuer's display id, by which the ACME operations name it; "failed to
// get certificate issuer: ..." when it cannot be described or the reply
// holds no item with a display id.
Result<std::string> issuerDisplayId(sdk::Client* client, const std::string& name);

}  // namespace morvelin::commands
