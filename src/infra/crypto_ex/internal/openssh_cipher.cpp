/*
 * Turns the header fields of an encrypted key file plus a passphrase into plaintext. A constant
 * table maps the cipher name to its lengths and mode; the lengths decide how much key material is
 * derived and how it is split, the mode which routine runs. AES in its three modes goes straight
 * through one EVP routine, while ChaCha20-Poly1305 is assembled from that routine and a separate
 * MAC. CTR and CBC carry no tag, so a wrong passphrase there yields garbage and no error, whereas
 * the tagged ciphers report it themselves.
 */
#include "infra/crypto_ex/internal/openssh_cipher.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <memory>

#include "core/strconv.h"
#include "infra/crypto_ex/bcrypt.h"
#include "infra/crypto_ex/internal/keys.h"

namespace morvelin::crypto_ex::internal {
namespace {

// Ctr and Cbc run alike; Gcm adds a tag to the same call, and ChaChaPoly takes its own path.
enum class Mode { Ctr, Cbc, Gcm, ChaChaPoly };

struct Cipher {
  std::string_view name;
  Mode mode;
  // The derivation yields keyLen + ivLen bytes, key first. The section length must be a multiple
  // of blockSize, and tagLen bytes are taken from the trailer, none when it is 0.
  size_t keyLen, ivLen, blockSize, tagLen;
  const EVP_CIPHER* (*evp)();
};

// The ciphers an OpenSSH key file may name, with the key and IV lengths the
// derivation produces for them. ChaCha20-Poly1305 takes two 32-byte keys
// (the second, for packet lengths, is unused here) and no IV.
constexpr std::array<Cipher, 9> kCiphers = {{
    {"aes128-ctr", Mode::Ctr, 16, 16, 16, 0, EVP_aes_128_ctr},
    {"aes192-ctr", Mode::Ctr, 24, 16, 16, 0, EVP_aes_192_ctr},
    {"aes256-ctr", Mode::Ctr, 32, 16, 16, 0, EVP_aes_256_ctr},
    {"aes128-cbc", Mode::Cbc, 16, 16, 16, 0, EVP_aes_128_cbc},
    {"aes192-cbc", Mode::Cbc, 24, 16, 16, 0, EVP_aes_192_cbc},
    {"aes256-cbc", Mode::Cbc, 32, 16, 16, 0, EVP_aes_256_cbc},
    {"aes128-gcm@openssh.com", Mode::Gcm, 16, 12, 16, 16, EVP_aes_128_gcm},
    {"aes256-gcm@openssh.com", Mode::Gcm, 32, 12, 16, 16, EVP_aes_256_gcm},
    {"chacha20-poly1305@openssh.com", Mode::ChaChaPoly, 64, 0, 8, 16, EVP_chacha20},
}};

// The match is exact and case-sensitive. The pointer refers to the static table, so it stays
// valid; null means the name is not listed.
const Cipher* FindCipher(std::string_view name) {
  for (const auto& c : kCiphers) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Built from the table, so the error text follows any cipher added there.
std::string CipherNames() {
  std::string out;
  for (const auto& c : kCiphers) {
    if (!out.empty()) out += ", ";
    out += strconv::Quote(c.name);
  }
  return out;
}

// Erases the derived key material on every way out.
struct Cleansed {
  Bytes bytes;
  // OPENSSL_cleanse is used because a plain memset just before the memory is freed may be
  // optimised away.
  ~Cleansed() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs the cipher over `in`; with a tag (GCM) the tag is checked at the end.
Result<Bytes> RunCipher(const EVP_CIPHER* evp, ByteView key, ByteView iv, ByteView in, bool decrypt,
                        ByteView gcmTag = {}) {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // One spare block of room for whatever the final step may write; the real length is set at the
  // end.
  Bytes out(in.size() + 16);
  int n = 0, tail = 0;
  // Only the cipher and direction are set here. Key and IV wait for the second init, because the
  // GCM IV length has to be changed in between.
  bool ok = ctx && EVP_CipherInit_ex(ctx.get(), evp, nullptr, nullptr, nullptr, decrypt ? 0 : 1) == 1;
  if (ok && !gcmTag.empty()) {
    ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) == 1;
  }
  // The -1 keeps the direction chosen above. Padding is off because the section length is already
  // whole blocks and its padding belongs to the key format; otherwise CBC would try to check and
  // strip PKCS#7 bytes and fail.
  ok = ok && EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data(), -1) == 1 &&
       EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
       EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) == 1;
  if (!ok) return Fail(SslError("ssh: cipher failed"));
  // The expected tag has to be set before the final call, which is where GCM compares it.
  if (!gcmTag.empty()) {
    Bytes tag = ToBytes(gcmTag);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) != 1)
      return Fail(SslError("ssh: cipher failed"));
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1) {
      // Update has already written unauthenticated plaintext to the buffer, so it is wiped before
      // the mismatch is reported.
      OPENSSL_cleanse(out.data(), out.size());
      LastOpenSslError("");
      return Fail(kIncorrectPassphrase);
    }
  } else if (EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1) {
    return Fail(SslError("ssh: cipher failed"));
  }
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

// Computes the 16-byte tag over data with a 32-byte one-time key. A failed fetch leaves ctx null,
// which the check below catches.
Result<Bytes> Poly1305(ByteView key, ByteView data) {
  std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "POLY1305", nullptr), EVP_MAC_free);
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr,
                                                                  EVP_MAC_CTX_free);
  Bytes tag(16);
  size_t n = 0;
  if (!ctx || EVP_MAC_init(ctx.get(), key.data(), key.size(), nullptr) != 1 ||
      EVP_MAC_update(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_MAC_final(ctx.get(), tag.data(), &n, tag.size()) != 1 || n != tag.size()) {
    return Fail(SslError("ssh: poly1305 failed"));
  }
  return tag;
}

// ChaCha20-Poly1305 as the SSH transport defines it, for sequence number 0
// and no length header: the Poly1305 key is the first keystream block of the
// main key, the text is encrypted from block 1 on. OpenSSL's IV is the
// 64-bit little-endian block counter followed by the 64-bit nonce.
Result<Bytes> ChaChaPolyDecrypt(ByteView key, ByteView in, ByteView tag) {
  ByteView mainKey = key.first(32);
  std::array<uint8_t, 16> iv{};
  Cleansed polyKey;
  // Encrypting 32 zero bytes gives the bare keystream, here the first half of block 0.
  MORVELIN_TRY(stream, RunCipher(EVP_chacha20(), mainKey, iv, Bytes(32, 0), false));
  polyKey.bytes = std::move(stream);
  MORVELIN_TRY(want, Poly1305(polyKey.bytes, in));
  // The comparison takes constant time and comes before decryption, so a wrong passphrase never
  // produces plaintext.
  if (CRYPTO_memcmp(want.data(), tag.data(), want.size()) != 0) return Fail(kIncorrectPassphrase);
  // The counter is little-endian, so a 1 in byte 0 means block 1. The unused second half of the
  // 64-byte block 0 is skipped.
  iv[0] = 1;
  return RunCipher(EVP_chacha20(), mainKey, iv, in, true);
}

}  // namespace

Result<Bytes> DecryptOpenSshPrivateSection(std::string_view cipherName, std::string_view kdfName,
                                           ByteView kdfOptions, ByteView encrypted, ByteView trailer,
                                           std::string_view passphrase) {
  if (kdfName != "bcrypt") return Fail("ssh: unknown KDF {}, only supports \"bcrypt\"", strconv::Quote(kdfName));
  const Cipher* cipher = FindCipher(cipherName);
  if (cipher == nullptr) {
    return Fail("ssh: unknown cipher {}, only supports {}", strconv::Quote(cipherName), CipherNames());
  }
  // The options are a salt string and a uint32 round count with nothing after them: a 16-byte salt
  // makes 4 + 16 + 4 = 24 bytes. One check after both reads is enough, as ok stays false once a
  // read fails.
  SshWireReader opts{kdfOptions};
  ByteView salt = opts.String();
  uint32_t rounds = opts.U32();
  if (!opts.ok || !opts.in.empty()) return Fail("ssh: invalid bcrypt KDF options");
  // A 104-byte section passes for ChaCha20 (13 blocks of 8) but not for AES, where 104 % 16 leaves
  // 8.
  if (encrypted.size() < cipher->blockSize || encrypted.size() % cipher->blockSize != 0) {
    return Fail("ssh: invalid encrypted private key length, not a multiple of the block size");
  }
  if (trailer.size() < cipher->tagLen) return Fail("ssh: invalid openssh private key format");
  ByteView tag = trailer.first(cipher->tagLen);

  Cleansed keyIv;
  MORVELIN_TRY(derived, bcrypt::Pbkdf(passphrase, salt, rounds, cipher->keyLen + cipher->ivLen));
  keyIv.bytes = std::move(derived);
  // For aes256-ctr 48 bytes are derived: 32 of key, then 16 of IV. Both views point into keyIv,
  // which must outlive the cipher call.
  ByteView key = ByteView(keyIv.bytes).first(cipher->keyLen);
  ByteView iv = ByteView(keyIv.bytes).subspan(cipher->keyLen);
  switch (cipher->mode) {
    case Mode::Ctr:
    case Mode::Cbc:
      return RunCipher(cipher->evp(), key, iv, encrypted, true);
    case Mode::Gcm:
      return RunCipher(cipher->evp(), key, iv, encrypted, true, tag);
    case Mode::ChaChaPoly:
      return ChaChaPolyDecrypt(key, encrypted, tag);
  }
  return Fail("ssh: unknown cipher {}", strconv::Quote(cipherName));
}

}  // namespace morvelin::crypto_ex::internal
