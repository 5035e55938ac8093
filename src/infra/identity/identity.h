// Identity names in one canonical form, so that a revocation stored for a
// name matches however the identity provider spelled it.
#pragma once

#include <string>
#include <string_view>

namespace morvelin::identity {

// The trimmed name under the PRECIS profile UsernameCaseMapped (RFC 8265:
// width mapping, lower-casing, NFC, the identifier class and the bidi rule);
// empty text for a blank name or one the profile refuses.
std::string Normalize(std::string_view name);

}  // namespace morvelin::identity
