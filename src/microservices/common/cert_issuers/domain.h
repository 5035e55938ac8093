// The domain names certificate issuers accept: an optional leading "*."
// wildcard, labels of letters, digits and inner hyphens, one trailing dot.
#pragma once

#include <string_view>

namespace morvelin::cert_issuers {

bool IsDomainName(std::string_view name);

}  // namespace morvelin::cert_issuers
