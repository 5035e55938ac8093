#include "gateway/runtime/access_tag.h"

#include <mutex>

#include "core/urlx.h"
#include "infra/crypto_ex/aes_keys.h"
#include "infra/types/access_types.h"

namespace morvelin::gateway {

namespace {
std::mutex gMu;
std::string& emailKeySlot() {
  static std::string key;
  return key;
}
}  // namespace

std::pair<std::string, bool> GetAccessTypeFromId(const std::string& id) {
  if (id.size() <= 14) return {"", false};
  auto t = types::AccessTagToAccessType(id[14]);
  if (!t) return {"", false};
  return {t->str(), true};
}

void SetEmailEncryptionKey(std::string base64Key) {
  std::lock_guard lock(gMu);
  emailKeySlot() = std::move(base64Key);
}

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

Result<std::string> DecryptEmail(const std::string& encrypted) {
  std::string keyText;
  {
    std::lock_guard lock(gMu);
    keyText = emailKeySlot();
  }
  auto key = urlx::Base64StdDecode(keyText);
  if (!key) return Fail("decryptEmail: failed to decode base64, error={}", key.error().Message());
  auto plain = Decrypt(encrypted, *key);
  if (!plain) return Fail("decryptEmail: failed to decrypt, error={}", plain.error().Message());
  return plain;
}

}  // namespace morvelin::gateway
