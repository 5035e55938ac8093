/*
 * Decrypts a PKCS#1 v1.5 ciphertext in three steps that each stop the call on failure: the key
 * type is checked, the stored material is parsed into an OpenSSL key, and that key decrypts the
 * input. OpenSSL's own failure reason is read from its error queue and wrapped on the way out.
 */
#include "infra/utils/classic_key_pkcs1.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/rsa.h"

namespace morvelin::utils {

namespace {

// The first queued OpenSSL reason, else `fallback`; the queue is cleared.
std::string sslReason(const char* fallback) {
  unsigned long code = ERR_get_error();
  std::string reason = fallback;
  if (code != 0) {
    // A code with no registered reason gives null, and the fallback then stays.
    if (const char* r = ERR_reason_error_string(code)) reason = r;
  }
  ERR_clear_error();
  return reason;
}

Result<std::vector<uint8_t>> rsaDecryptPkcs1(evp_pkey_st* key, const std::vector<uint8_t>& ciphertext) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr),
                                                                  EVP_PKEY_CTX_free);
  size_t len = 0;
  // The decrypt call with a null output only asks for a buffer size; each step runs only if the
  // ones before it succeeded.
  bool ok = ctx != nullptr && EVP_PKEY_decrypt_init(ctx.get()) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_decrypt(ctx.get(), nullptr, &len, ciphertext.data(), ciphertext.size()) == 1;
  std::vector<uint8_t> out(len);
  ok = ok && EVP_PKEY_decrypt(ctx.get(), out.data(), &len, ciphertext.data(), ciphertext.size()) == 1;
  if (!ok) return Fail(Error(sslReason("crypto/rsa: decryption error")));
  // The size asked for first is an upper bound, and the second call sets len to the real length:
  // with a 2048-bit key, 256 bytes shrink to 5 for a five-byte message.
  out.resize(len);
  return out;
}

}  // namespace

Result<std::vector<uint8_t>> DecryptClassicKeyPkcs1(const types::GetClassicKeyValueOutput& key,
                                                    const std::string& keyId,
                                                    const types::ClassicKeyActionsInput& in) {
  if (!key.KeyType.IsRsa()) {
    return Fail("Specified key {} has type {} and cannot be used for decrypt PKCS1v15 operation", keyId,
                key.KeyType.str());
  }
  auto prv = crypto_ex::SharedCryptoAdapter().Rsa()->ParsePrivateKey(key.Value);
  if (!prv) return Fail(Wrapf(prv.error(), "failed to parse private key: {}"));
  auto plain = rsaDecryptPkcs1(prv->pkey(), in.Input());
  if (!plain) return Fail(Wrapf(plain.error(), "failed to decrypt: {}"));
  return plain;
}

}  // namespace morvelin::utils
