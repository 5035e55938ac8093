/*
 * Builds the authentication handlers' fixed lists and patterns once, on first call, and hands out
 * or reuses the same objects afterwards.
 */
#include "microservices/auth/handlers/registries.h"

namespace morvelin::auth_handlers {

const std::vector<std::string>& PortalOrigins() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    for (const char* origin :
         {"https://console.morvelin.io", "https://console.morvelin.com", "https://console.staging.morvelin.io"}) {
      out.emplace_back(origin);
      out.push_back(std::string(origin) + "/*");
    }
    return out;
  }();
  return list;
}

bool IsEmailAddress(std::string_view text) {
  // Each domain label is 1 to 63 characters (1 + 61 + 1) and starts and ends with a letter or
  // digit; the anchors make the whole text count.
  static const registry::Pattern p(
      "^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
      R"((?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$)");
  return p.Matches(text);
}

bool IsUniversalIdentityToken(std::string_view text) {
  static const registry::Pattern p(R"(^u-[A-Za-z0-9+\/=]{60}$)");
  return p.Matches(text);
}

const std::vector<registry::CacheSpec>& Caches() {
  // Each row is a name, a capacity and an expiry, here left at Duration().
  static const std::vector<registry::CacheSpec> c = {
      {"small a", 100, Duration()},          {"small b", 100, Duration()},        {"small c", 100, Duration()},
      {"large", 10000, Duration()},          {"temporary tokens", 5000, Duration()},
      {"temporary-token CSRF", 5000, Duration()},
  };
  return c;
}

}  // namespace morvelin::auth_handlers
