/*
 * Encrypts and authenticates a value so that equal key and plaintext give equal output, as no
 * nonce goes in. The first half of the key serves the MAC, the second half the counter mode.
 * Encryption runs S2V over the plaintext and puts the 16-byte result in front of the ciphertext,
 * where it is both tag and starting counter. Decryption has to recover the plaintext first and
 * then compute S2V again to compare it with the stored block. The functions share no state, and
 * failures come back as Result errors.
 */
#include "infra/types/aes_siv.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <cstring>
#include <memory>

// RFC 5297 built from AES-CMAC and AES-CTR. OpenSSL's own SIV cipher refuses
// an empty plaintext (its update step skips zero-length input), yet an empty
// value still has a 16-byte synthetic IV, so the construction is done here.
namespace morvelin::types {
namespace {

constexpr size_t kBlock = 16;
using Block = std::array<uint8_t, kBlock>;

struct MacFree {
  void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Takes the length of half a key. CheckKey limits whole keys to 32, 48 or 64 bytes, so the default
// branch stands for 32.
const char* CbcName(size_t keyLen) {
  switch (keyLen) {
    case 16:
      return "AES-128-CBC";
    case 24:
      return "AES-192-CBC";
    default:
      return "AES-256-CBC";
  }
}
const EVP_CIPHER* Ctr(size_t keyLen) {
  switch (keyLen) {
    case 16:
      return EVP_aes_128_ctr();
    case 24:
      return EVP_aes_192_ctr();
    default:
      return EVP_aes_256_ctr();
  }
}

Result<Block> Cmac(std::string_view key, const uint8_t* data, size_t len) {
  std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "CMAC", nullptr));
  if (!mac) return Fail("aes-siv: cmac not available");
  std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac.get()));
  if (!ctx) return Fail("aes-siv: out of memory");
  char cipherName[16];
  // OSSL_PARAM wants a writable buffer. The names have 11 characters, so strncpy leaves the
  // terminating zero in place.
  std::strncpy(cipherName, CbcName(key.size()), sizeof cipherName);
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipherName, 0),
                         OSSL_PARAM_construct_end()};
  Block out{};
  size_t outLen = 0;
  if (EVP_MAC_init(ctx.get(), reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) != 1 ||
      EVP_MAC_update(ctx.get(), data, len) != 1 ||
      EVP_MAC_final(ctx.get(), out.data(), &outLen, out.size()) != 1 || outLen != kBlock) {
    return Fail("aes-siv: cmac failed");
  }
  return out;
}

// Doubling in GF(2^128).
Block Dbl(const Block& in) {
  Block out{};
  uint8_t carry = 0;
  // Runs from the last byte to the first because the block is one big-endian number: the top bit
  // of each byte moves into the byte before it.
  for (int i = kBlock - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>((in[i] << 1) | carry);
    carry = in[i] >> 7;
  }
  // The bit shifted out at the top is folded back in with the field polynomial.
  if (in[0] & 0x80) out[kBlock - 1] ^= 0x87;
  return out;
}

// S2V over the plaintext alone (no associated data).
Result<Block> S2V(std::string_view macKey, std::string_view plain) {
  Block zero{};
  MORVELIN_TRY(d, Cmac(macKey, zero.data(), zero.size()));
  std::vector<uint8_t> t(plain.begin(), plain.end());
  if (plain.size() >= kBlock) {
    // From 16 bytes on, the mask goes over the last block only. For 20 bytes it covers indexes 4
    // to 19.
    for (size_t i = 0; i < kBlock; ++i) t[t.size() - kBlock + i] ^= d[i];
  } else {
    Block padded{};
    std::memcpy(padded.data(), plain.data(), plain.size());
    // Marks where the text ends, so that a short value and the same value with zeros appended get
    // different tags. The index is at most 15 here.
    padded[plain.size()] = 0x80;
    Block dd = Dbl(d);
    for (size_t i = 0; i < kBlock; ++i) padded[i] ^= dd[i];
    t.assign(padded.begin(), padded.end());
  }
  return Cmac(macKey, t.data(), t.size());
}

Result<std::vector<uint8_t>> CtrCrypt(std::string_view key, const Block& iv, const uint8_t* in, size_t len) {
  Block q = iv;
  // RFC 5297 clears the top bit of the last two 32-bit words before the IV becomes the counter.
  // Both directions must do it.
  q[8] &= 0x7f;
  q[12] &= 0x7f;
  std::vector<uint8_t> out(len);
  if (len == 0) return out;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  int outLen = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), Ctr(key.size()), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()), q.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &outLen, in, static_cast<int>(len)) != 1) {
    return Fail("aes-siv: ctr failed");
  }
  // Counter mode holds back no partial block, so the update has already written all bytes.
  return out;
}

Result<void> CheckKey(std::string_view key) {
  if (key.size() != 32 && key.size() != 48 && key.size() != 64) {
    return Fail("aes-siv: invalid key size {}", key.size());
  }
  return {};
}

}  // namespace

Result<std::vector<uint8_t>> AesSivEncrypt(std::string_view key, std::string_view plain) {
  MORVELIN_TRY_VOID(CheckKey(key));
  std::string_view macKey = key.substr(0, key.size() / 2);
  std::string_view ctrKey = key.substr(key.size() / 2);
  MORVELIN_TRY(v, S2V(macKey, plain));
  MORVELIN_TRY(c, CtrCrypt(ctrKey, v, reinterpret_cast<const uint8_t*>(plain.data()), plain.size()));
  std::vector<uint8_t> out(v.begin(), v.end());
  out.insert(out.end(), c.begin(), c.end());
  return out;
}

Result<std::vector<uint8_t>> AesSivDecrypt(std::string_view key, std::string_view cipher) {
  MORVELIN_TRY_VOID(CheckKey(key));
  // Exactly 16 bytes are valid: that is the tag of an empty plaintext.
  if (cipher.size() < kBlock) return Fail("aes-siv: ciphertext too short");
  std::string_view macKey = key.substr(0, key.size() / 2);
  std::string_view ctrKey = key.substr(key.size() / 2);
  Block v{};
  std::memcpy(v.data(), cipher.data(), kBlock);
  std::string_view body = cipher.substr(kBlock);
  MORVELIN_TRY(p, CtrCrypt(ctrKey, v, reinterpret_cast<const uint8_t*>(body.data()), body.size()));
  MORVELIN_TRY(check, S2V(macKey, std::string_view(reinterpret_cast<const char*>(p.data()), p.size())));
  // Compares in constant time. The plaintext leaves this function only after the tags match.
  if (CRYPTO_memcmp(check.data(), v.data(), kBlock) != 0)
    return Fail("aes-siv: message authentication failed");
  return p;
}

}  // namespace morvelin::types
