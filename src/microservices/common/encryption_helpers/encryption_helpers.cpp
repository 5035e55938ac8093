#include "microservices/common/encryption_helpers/encryption_helpers.h"

#include "core/urlx.h"
#include "infra/crypto_ex/aes_keys.h"

namespace morvelin::encryption_helpers {

Result<std::string> Decrypt(const std::string& encrypted, const std::string& key) {
  auto decoded = urlx::Base64StdDecode(encrypted);
  if (!decoded) {
    return Fail("failed to base64 decode encrypted value: {}. Error: {}", encrypted, decoded.error().Message());
  }
  auto plain = crypto_ex::decryptWithAesSivKey(crypto_ex::AsBytes(key), crypto_ex::AsBytes(*decoded), {});
  if (!plain) {
    return Fail("failed to decrypt decoded value value: {}. Error: {}", encrypted, plain.error().Message());
  }
  return std::string(plain->begin(), plain->end());
}

}  // namespace morvelin::encryption_helpers
