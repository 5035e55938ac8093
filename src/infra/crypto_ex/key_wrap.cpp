/*
 * Wraps and unwraps keys with OpenSSL's AES wrap ciphers. AesKeyWrap and AesKeyUnwrap check sizes
 * and share runWrap for both directions, while WrapPad sets up the padded variant itself. The size
 * checks come first so that callers get a precise message, and failures inside OpenSSL become a
 * Fail result with the library's error queue cleared.
 */
#include "infra/crypto_ex/key_wrap.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

namespace morvelin::crypto_ex {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Null stands for an unsupported key size, which both callers turn into an error before touching
// OpenSSL.
const EVP_CIPHER* wrapCipher(size_t kekSize) {
  switch (kekSize) {
    case 16: return EVP_aes_128_wrap();
    case 24: return EVP_aes_192_wrap();
    case 32: return EVP_aes_256_wrap();
    default: return nullptr;
  }
}

// Runs the wrap cipher once over `in`; false when OpenSSL refuses.
bool runWrap(const EVP_CIPHER* cipher, ByteView kek, ByteView in, bool encrypt, Bytes& out) {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return false;
  // OpenSSL refuses wrap ciphers on a context without this flag, so it must be set before the init
  // call. The null IV there selects the default initial value.
  EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, kek.data(), nullptr, encrypt ? 1 : 0) != 1) {
    // Entries left in the thread's error queue could be mistaken for the failure of a later
    // OpenSSL call.
    ERR_clear_error();
    return false;
  }
  // Wrapping adds 8 bytes and unwrapping removes 8, so 16 spare bytes cover both; 16 bytes of data
  // get a 32-byte buffer, cut to 24 afterwards.
  out.assign(in.size() + 16, 0);
  int n = 0;
  // When unwrapping, this is the call that fails if the integrity value does not match.
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1 || n <= 0) {
    ERR_clear_error();
    return false;
  }
  out.resize(static_cast<size_t>(n));
  return true;
}

}  // namespace

Result<Bytes> AesKeyWrap(ByteView kek, ByteView data) {
  const EVP_CIPHER* cipher = wrapCipher(kek.size());
  if (cipher == nullptr) return Fail("invalid AES key-encryption key size {}", kek.size());
  if (data.size() < 16 || data.size() % 8 != 0)
    return Fail("data to wrap must be a multiple of 8 bytes and at least 16 bytes, got {}", data.size());
  // Keeps the size plus 16 within the int that the OpenSSL call takes.
  if (data.size() > 0x7fffffff - 16) return Fail("data to wrap is too long");
  Bytes out;
  if (!runWrap(cipher, kek, data, true, out)) return Fail("AES key wrap failed");
  return out;
}

Result<Bytes> AesKeyUnwrap(ByteView kek, ByteView wrapped) {
  const EVP_CIPHER* cipher = wrapCipher(kek.size());
  if (cipher == nullptr) return Fail("invalid AES key-encryption key size {}", kek.size());
  // 24 is the shortest wrapped form: two 8-byte blocks and the 8-byte integrity value.
  if (wrapped.size() < 24 || wrapped.size() % 8 != 0)
    return Fail("wrapped data must be a multiple of 8 bytes and at least 24 bytes, got {}", wrapped.size());
  if (wrapped.size() > 0x7fffffff) return Fail("wrapped data is too long");
  Bytes out;
  if (!runWrap(cipher, kek, wrapped, false, out)) return Fail("AES key unwrap failed: integrity check failed");
  return out;
}

Result<Bytes> WrapPad(ByteView kek, ByteView data) {
  const EVP_CIPHER* cipher = nullptr;
  switch (kek.size()) {
    case 16: cipher = EVP_aes_128_wrap_pad(); break;
    case 24: cipher = EVP_aes_192_wrap_pad(); break;
    case 32: cipher = EVP_aes_256_wrap_pad(); break;
    default: return Fail("kwp: invalid AES key size; want 16 or 32, got {}", kek.size());
  }
  if (data.empty() || data.size() > 0x7fffffff - 16) return Fail("kwp: computeW called with invalid parameters");
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (ctx) EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, kek.data(), nullptr) != 1) {
    ERR_clear_error();
    return Fail("kwp: error building AES cipher: {}", "cannot set up the cipher");
  }
  // The alternative initial value A65959A6 || length is the cipher's default.
  Bytes out(8 + ((data.size() + 7) / 8) * 8 + 8);
  // The buffer has 8 bytes to spare: 20 bytes of data pad to 24 and wrap to 32, in a buffer of 40.
  int n = 0;
  if (EVP_EncryptUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())) != 1 || n <= 0) {
    ERR_clear_error();
    return Fail("kwp: computeW called with invalid parameters");
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace morvelin::crypto_ex
