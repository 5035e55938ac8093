/*
 * Keeps one process-wide key text behind a mutex and decrypts addresses with it. The setter stores
 * the text undecoded, so a malformed key shows up as an error of DecryptEmail, not when it is
 * installed. Each decryption copies and decodes the current text, so a newly installed key applies
 * from the next call.
 */
#include "microservices/duz/email_dec/email_dec.h"

#include <mutex>

#include "core/urlx.h"
#include "microservices/common/encryption_helpers/encryption_helpers.h"

namespace morvelin::email_dec {

namespace {
std::mutex gMu;
std::string& emailKeySlot() {
  static std::string key;
  return key;
}
}  // namespace

void SetEmailEncryptionKey(std::string base64Key) {
  std::lock_guard lock(gMu);
  emailKeySlot() = std::move(base64Key);
}

Result<std::string> DecryptEmail(const std::string& encrypted) {
  std::string keyText;
  {
    // The lock covers just the copy, so decoding and decryption do not hold up other callers or
    // the setter.
    std::lock_guard lock(gMu);
    keyText = emailKeySlot();
  }
  auto key = urlx::Base64StdDecode(keyText);
  if (!key) return Fail("decryptEmail: failed to decode base64, error={}", key.error().Message());
  auto plain = encryption_helpers::Decrypt(encrypted, *key);
  if (!plain) return Fail("decryptEmail: failed to decrypt, error={}", plain.error().Message());
  return plain;
}

}  // namespace morvelin::email_dec
