// SHA-256 and HMAC-SHA-256 over text, for the request signers that hash
// canonical strings (the digest and the MAC come back as raw bytes).
#pragma once

#include <string>
#include <string_view>

namespace morvelin::crypto_ex {

std::string Sha256(std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view data);
std::string HmacSha1(std::string_view key, std::string_view data);

}  // namespace morvelin::crypto_ex
