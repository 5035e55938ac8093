// The platform's environments, by the one-letter tag that ends access ids:
// the service addresses a tagged identity belongs to. Both the platform
// client (choosing its services from an access id) and the command line
// (browser logins) read this table.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace morvelin::env {

// One row of the environment table.
struct DNSMap {
  std::string DUZ;   // account-service URL
  std::string Auth;  // authentication-service URL
};

// (account-service URL, authentication-service URL) of an environment tag
// ("m", "e", "s", "l"); "environment character is not supported" otherwise.
// GW_DOCKER_HOST_IP_FOR_TEST replaces the first "127.0.0.1" in both URLs.
Result<std::pair<std::string, std::string>> GetEnvFromTag(std::string_view tag);

// Whether an environment tag also offers a public API host.
bool IsPublicAPITag(std::string_view tag);

}  // namespace morvelin::env
