// The authentication service handlers' start-up tables: the portal's
// origins, the token signing method, the e-mail and universal-identity token
// patterns, the request funnel and the caches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "microservices/common/registry/registry.h"

namespace morvelin::auth_handlers {

// Each origin of the web portal, then the same origin with "/*".
const std::vector<std::string>& PortalOrigins();
// The HMAC signing method of the service's tokens: "HS256".
inline constexpr std::string_view kTokenSigningMethod = "HS256";
bool IsEmailAddress(std::string_view text);
// "u-" and exactly 60 characters of the Base64 alphabet.
bool IsUniversalIdentityToken(std::string_view text);
// The request funnel's wait.
inline constexpr Duration kRequestFunnelTimeout = Seconds(10);
const std::vector<registry::CacheSpec>& Caches();

}  // namespace morvelin::auth_handlers
