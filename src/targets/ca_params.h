// The checks of the certificate-authority and DNS-provider targets that the
// target-type table runs: the account fields of each authority in order, the
// validation wait, and the custom DNS provider with its parameters.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/duration.h"
#include "core/error.h"
#include "infra/types/target_details_ca.h"

namespace morvelin::targets {

namespace sectigo {
Result<void> ValidateParams(const types::SectigoTargetDetails* d);
}
namespace zerossl {
Result<void> ValidateParams(const types::ZeroSSLTargetDetails* d);
}
namespace godaddy {
Result<void> ValidateParams(const types::GodaddyTargetDetails* d);
}
namespace gcc {
// The account fields and the wait, then a listing of the account's orders
// (globalsign_gcc.h).
Result<void> ValidateParams(const types::GlobalSignGCCTargetDetails* d);
}
namespace atlas {
// The mTLS certificate must be base64 of a PEM X.509 certificate, the mTLS
// key base64 of a PEM private key.
Result<void> ValidateParams(const types::GlobalSignAtlasTargetDetails* d);
}

// A validation wait of one second to one hour, both included.
Result<void> validateCATimeout(Duration t);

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
