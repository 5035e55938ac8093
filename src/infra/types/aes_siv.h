// AES-SIV (RFC 5297) without associated data, as the platform uses it for
// the identities of sharing records. The ciphertext is the 16-byte synthetic
// IV followed by the encrypted bytes; keys of 32, 48 or 64 bytes select
// AES-128, -192 or -256.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::types {

Result<std::vector<uint8_t>> AesSivEncrypt(std::string_view key, std::string_view plain);
Result<std::vector<uint8_t>> AesSivDecrypt(std::string_view key, std::string_view cipher);

}  // namespace morvelin::types
