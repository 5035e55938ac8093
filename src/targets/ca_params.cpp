/*
 * Checks a custom DNS target before use: first the provider, then its parameters, returning the
 * first error found.
 */
#include "targets/ca_params.h"

#include <algorithm>
#include <array>
#include <cctype>


namespace morvelin::targets {

namespace {

// True for an empty string too. The unsigned char matters because isspace is undefined for
// negative values.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

Result<void> customdns::ValidateParameters(const std::map<std::string, std::string>& params) {
  if (params.empty()) return Fail("missing required parameter - dns parameters");
  // The map is sorted, so with several bad entries the first by key is reported. Messages name the
  // key, never the value.
  for (const auto& [key, value] : params) {
    const std::string k = trimmed(key);
    if (k.empty()) return Fail("dns parameter key cannot be empty");
    if (blank(value)) return Fail("dns parameter {} cannot be empty", k);
  }
  return {};
}

Result<void> customdns::ValidateTargetParams(const types::CustomDnsTargetDetails* d) {
  if (d == nullptr) return Fail("invalid custom-dns target");
  if (blank(d->ProviderType)) return Fail("missing required parameter - provider type");
  // Normalised before the lookup, so " Route53 " is checked as "route53".
  const std::string code = NormalizeProviderName(d->ProviderType);
  if (!IsSupportedDNSProvider(code)) return Fail("unsupported custom DNS provider: {}. See {}", code, kProvidersPage);
  return ValidateParameters(d->Parameters);
}

}  // namespace morvelin::targets
