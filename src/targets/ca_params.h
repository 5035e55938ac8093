// The checks of the custom DNS provider targets that the target-type table
// runs: the provider and its parameters. The certificate authorities' checks
// are certificate/ca_targets'.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/types/target_details_ca.h"

namespace morvelin::targets {

namespace customdns {
// The address of the public list of the supported DNS providers.
inline constexpr std::string_view kProvidersPage = "https://docs.morvelin.io/targets/custom-dns-providers";
// White space trimmed, lower case.
std::string NormalizeProviderName(std::string_view name);
// Whether the normalised code is a DNS provider that targets may name:
// listed among the supported ones and not among the refused ones ("exec",
// "manual", "httpreq", "acme-dns").
bool IsSupportedDNSProvider(std::string_view normalized);
// At least one entry; no key or value blank after trimming.
Result<void> ValidateParameters(const std::map<std::string, std::string>& params);
// The provider type (blank, unsupported), then the parameters.
Result<void> ValidateTargetParams(const types::CustomDnsTargetDetails* d);
}  // namespace customdns

}  // namespace morvelin::targets
