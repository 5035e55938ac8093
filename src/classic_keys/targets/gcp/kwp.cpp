#include "classic_keys/targets/gcp/kwp.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

namespace morvelin::kms::gcp {

Result<KWP> KWP::New(crypto_ex::ByteView kek) {
  if (kek.size() != 16 && kek.size() != 32) {
    return Fail("kwp: invalid AES key size; want 16 or 32, got {}", kek.size());
  }
  KWP k;
  k.kek_.assign(kek.begin(), kek.end());
  return k;
}

Result<crypto_ex::Bytes> KWP::Wrap(crypto_ex::ByteView material) const {
  if (material.size() < 16) return Fail("kwp: key size to wrap too small");
  if (material.size() > 8192) return Fail("kwp: key size to wrap too large");
  return WrapPad(kek_, material);
}

Result<crypto_ex::Bytes> WrapPad(crypto_ex::ByteView kek, crypto_ex::ByteView data) {
  const EVP_CIPHER* cipher = nullptr;
  switch (kek.size()) {
    case 16: cipher = EVP_aes_128_wrap_pad(); break;
    case 24: cipher = EVP_aes_192_wrap_pad(); break;
    case 32: cipher = EVP_aes_256_wrap_pad(); break;
    default: return Fail("kwp: invalid AES key size; want 16 or 32, got {}", kek.size());
  }
  if (data.empty() || data.size() > 0x7fffffff - 16) return Fail("kwp: computeW called with invalid parameters");
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (ctx) EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, kek.data(), nullptr) != 1) {
    ERR_clear_error();
    return Fail("kwp: error building AES cipher: {}", "cannot set up the cipher");
  }
  // The alternative initial value A65959A6 || length is the cipher's default.
  crypto_ex::Bytes out(8 + ((data.size() + 7) / 8) * 8 + 8);
  int n = 0;
  if (EVP_EncryptUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())) != 1 || n <= 0) {
    ERR_clear_error();
    return Fail("kwp: computeW called with invalid parameters");
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace morvelin::kms::gcp
