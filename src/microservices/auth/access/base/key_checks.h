// The public-key checks of the authentication access methods, by key
// algorithm: each takes the key bytes (DER SubjectPublicKeyInfo).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::auth_access {

using KeyCheck = std::function<Result<void>(std::string_view keyBytes)>;
// "RSA2048": an RSA key of any size; "ECDSA_P256_SHA256": an ECDSA key on
// any curve.
const std::map<std::string, KeyCheck, std::less<>>& PublicKeyChecks();

}  // namespace morvelin::auth_access
