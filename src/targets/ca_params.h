// The checks of the custom DNS provider targets that the target-type table
// runs: the provider and its parameters. The certificate authorities' checks
// are certificate/ca_targets'.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/types/target_details_ca.h"
#include "platform/dns01.h"

namespace morvelin::targets {

namespace customdns {
// The provider names are the DNS-01 providers' own (platform/dns01.h).
using platform::dns01::IsSupportedDNSProvider;
using platform::dns01::kProvidersPage;
using platform::dns01::NormalizeProviderName;
// At least one entry; no key or value blank after trimming.
Result<void> ValidateParameters(const std::map<std::string, std::string>& params);
// The provider type (blank, unsupported), then the parameters.
Result<void> ValidateTargetParams(const types::CustomDnsTargetDetails* d);
}  // namespace customdns

}  // namespace morvelin::targets
