/*
 * Wraps OpenSSL's one-shot digest and HMAC calls and returns the raw bytes in a std::string, which
 * may contain zero bytes.
 */
#include "infra/crypto_ex/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace morvelin::crypto_ex {

std::string Sha256(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(out), n);
}

namespace {
std::string Hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
       out, &n);
  // OpenSSL sets n to the MAC length, 32 for SHA-256 and 20 for SHA-1, so unused buffer bytes are
  // left out.
  return std::string(reinterpret_cast<char*>(out), n);
}
}  // namespace

std::string HmacSha256(std::string_view key, std::string_view data) { return Hmac(EVP_sha256(), key, data); }
std::string HmacSha1(std::string_view key, std::string_view data) { return Hmac(EVP_sha1(), key, data); }

}  // namespace morvelin::crypto_ex
