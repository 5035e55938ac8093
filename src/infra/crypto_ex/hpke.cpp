/*
 * Sets up HPKE base-mode channels over ML-KEM or X-Wing and protects messages on them with
 * AES-GCM. A setup call runs the suite's KEM to get a shared secret, which the key schedule
 * expands into the key, base nonce and exporter secret held by a Context. Both sides must use the
 * same suite and info to end up with matching contexts. Each successful Seal or Open advances a
 * sequence number that forms the nonce, so messages must be opened in the order they were sealed.
 */
#include "infra/crypto_ex/hpke.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "infra/crypto_ex/keccak.h"
#include "infra/crypto_ex/mlkem.h"

namespace morvelin::crypto_ex::hpke {
namespace {

const char* DigestName(Kdf kdf) { return kdf == Kdf::HkdfSha256 ? "SHA256" : "SHA384"; }

Result<Bytes> Hkdf(Kdf kdf, int mode, ByteView key, ByteView salt, ByteView info, size_t length) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> alg(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
  if (!alg) return Fail("HKDF unavailable");
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(alg.get()), EVP_KDF_CTX_free);
  // Room for digest, mode, key, optional salt and info, and the end marker; another parameter
  // needs a larger array.
  OSSL_PARAM params[6];
  size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(DigestName(kdf)), 0);
  params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(key.data()), key.size());
  // An absent salt and an empty one mean the same in HKDF, so an empty view is left out.
  if (!salt.empty())
    params[n++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t*>(salt.data()), salt.size());
  if (!info.empty())
    params[n++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<uint8_t*>(info.data()), info.size());
  params[n] = OSSL_PARAM_construct_end();
  Bytes out(length);
  if (!ctx || EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    ERR_clear_error();
    return Fail("HKDF failed");
  }
  return out;
}

Bytes Concat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (ByteView p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

constexpr std::string_view kVersion = "HPKE-v1";

// High byte first: 0x647a gives 64 7A. Higher bits drop out, so v has to stay within 0xffff.
Bytes I2osp2(size_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

size_t KeySize(Aead aead) { return aead == Aead::Aes128Gcm ? 16 : 32; }

// ML-KEM as an HPKE KEM: the shared secret is the ML-KEM key itself.
class MlKemKem final : public Kem {
 public:
  MlKemKem(uint16_t id, const pq::mlkem::Params& p) : id_(id), p_(p) {}
  uint16_t Id() const override { return id_; }
  size_t EncSize() const override { return p_.CtSize(); }
  size_t PublicKeySize() const override { return p_.EkSize(); }
  // The private key is the 64-byte seed, not the expanded key; PublicKey and Decap regenerate the
  // key pair from it on each call.
  size_t PrivateKeySize() const override { return 64; }
  size_t EncapRandomSize() const override { return 32; }
  Result<Bytes> PublicKey(ByteView sk) const override {
    if (sk.size() != 64) return Fail("invalid private key size");
    auto kp = pq::mlkem::KeyGenFromSeed(p_, sk);
    pq::Wipe(kp.dk.data(), kp.dk.size());
    return std::move(kp.ek);
  }
  bool CheckPublicKey(ByteView pk) const override { return pq::mlkem::CheckEncapsulationKey(p_, pk); }
  Result<Encapsulation> Encap(ByteView pk, ByteView randomness) const override {
    if (!CheckPublicKey(pk)) return Fail("invalid public key");
    auto e = pq::mlkem::Encaps(p_, pk, randomness);
    return Encapsulation{std::move(e.key), std::move(e.ct)};
  }
  Result<Bytes> Decap(ByteView enc, ByteView sk) const override {
    if (sk.size() != 64) return Fail("invalid private key size");
    if (enc.size() != p_.CtSize()) return Fail("invalid encapsulated key size");
    auto kp = pq::mlkem::KeyGenFromSeed(p_, sk);
    // ML-KEM rejects implicitly: an altered ciphertext of the right size yields an unrelated key
    // instead of an error, and the mismatch shows only when Open fails to authenticate.
    Bytes key = pq::mlkem::Decaps(p_, kp.dk, enc);
    pq::Wipe(kp.dk.data(), kp.dk.size());
    return key;
  }

 private:
  uint16_t id_;
  pq::mlkem::Params p_;
};

class XWingKem final : public Kem {
 public:
  uint16_t Id() const override { return 0x647a; }
  size_t EncSize() const override { return pq::xwing::kCiphertextSize; }
  size_t PublicKeySize() const override { return pq::xwing::kPublicKeySize; }
  size_t PrivateKeySize() const override { return pq::xwing::kSeedSize; }
  size_t EncapRandomSize() const override { return pq::xwing::kEncapsSeedSize; }
  Result<Bytes> PublicKey(ByteView sk) const override {
    if (sk.size() != pq::xwing::kSeedSize) return Fail("invalid private key size");
    auto pk = pq::xwing::PublicKey(sk);
    if (!pk) return Fail("invalid private key");
    return std::move(*pk);
  }
  bool CheckPublicKey(ByteView pk) const override {
    // The size test comes first because first(1184) needs that many bytes; they are the ML-KEM-768
    // part of the combined key.
    return pk.size() == pq::xwing::kPublicKeySize &&
           pq::mlkem::CheckEncapsulationKey(pq::mlkem::kMlKem768, pk.first(1184));
  }
  Result<Encapsulation> Encap(ByteView pk, ByteView randomness) const override {
    auto e = pq::xwing::Encaps(pk, randomness);
    if (!e) return Fail("invalid public key");
    return Encapsulation{std::move(e->key), std::move(e->ct)};
  }
  Result<Bytes> Decap(ByteView enc, ByteView sk) const override {
    if (sk.size() != pq::xwing::kSeedSize) return Fail("invalid private key size");
    auto ss = pq::xwing::Decaps(sk, enc);
    if (!ss) return Fail("decapsulation failed");
    return std::move(*ss);
  }
};

}  // namespace

size_t HashSize(Kdf kdf) { return kdf == Kdf::HkdfSha256 ? 32 : 48; }

Bytes Extract(Kdf kdf, ByteView salt, ByteView ikm) {
  auto r = Hkdf(kdf, EVP_KDF_HKDF_MODE_EXTRACT_ONLY, ikm, salt, {}, HashSize(kdf));
  // Extraction of in-memory data fails only when the library is broken.
  if (!r) std::abort();
  return std::move(*r);
}

Result<Bytes> Expand(Kdf kdf, ByteView prk, ByteView info, size_t length) {
  // HKDF-Expand can produce at most 255 hash blocks: 8160 bytes with SHA-256, 12240 with SHA-384.
  if (length > 255 * HashSize(kdf)) return Fail("HKDF output too long");
  return Hkdf(kdf, EVP_KDF_HKDF_MODE_EXPAND_ONLY, prk, {}, info, length);
}

Bytes LabeledExtract(Kdf kdf, ByteView suiteId, ByteView salt, std::string_view label, ByteView ikm) {
  // Version, suite and label keep the extractions apart, and they make the input non-empty even
  // where ikm is empty, as for psk_id_hash.
  Bytes labeled = Concat({AsBytes(kVersion), suiteId, AsBytes(label), ikm});
  Bytes prk = Extract(kdf, salt, labeled);
  // The joined buffer holds a copy of ikm, which may be secret.
  pq::Wipe(labeled.data(), labeled.size());
  return prk;
}

Result<Bytes> LabeledExpand(Kdf kdf, ByteView suiteId, ByteView prk, std::string_view label, ByteView info,
                            size_t length) {
  // The length is encoded in two bytes, where 70000 would turn into 4464. Expand then applies the
  // tighter HKDF limit.
  if (length > 0xffff) return Fail("HKDF output too long");
  Bytes labeled = Concat({I2osp2(length), AsBytes(kVersion), suiteId, AsBytes(label), info});
  return Expand(kdf, prk, labeled, length);
}

const Kem& MlKem768() {
  // Built on first use, once even with several threads, and alive until the program ends, so a
  // Suite may keep a pointer to it.
  static const MlKemKem k(0x0041, pq::mlkem::kMlKem768);
  return k;
}
const Kem& MlKem1024() {
  static const MlKemKem k(0x0042, pq::mlkem::kMlKem1024);
  return k;
}
const Kem& XWing() {
  static const XWingKem k;
  return k;
}

Context::~Context() {
  pq::Wipe(key_.data(), key_.size());
  pq::Wipe(exporterSecret_.data(), exporterSecret_.size());
}

Bytes Context::Nonce() const {
  Bytes n = baseNonce_;
  // XORs the sequence number, big-endian, into the last 8 bytes: for seq_ 258 the last byte is
  // XORed with 02 and the one before it with 01.
  for (size_t i = 0; i < 8; ++i) n[n.size() - 1 - i] ^= static_cast<uint8_t>(seq_ >> (8 * i));
  return n;
}

namespace {
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
const EVP_CIPHER* Cipher(Aead aead) { return aead == Aead::Aes128Gcm ? EVP_aes_128_gcm() : EVP_aes_256_gcm(); }
}  // namespace

namespace {
// OpenSSL's cipher calls take int lengths.
bool TooLong(ByteView a, ByteView b) { return a.size() > INT_MAX / 2 || b.size() > INT_MAX / 2; }
}  // namespace

Result<Bytes> Context::Seal(ByteView aad, ByteView plaintext) {
  // Stops before the counter can wrap, because a nonce repeated under the same key breaks GCM.
  if (seq_ == UINT64_MAX) return Fail("message limit reached");
  if (TooLong(aad, plaintext)) return Fail("message too long");
  Bytes nonce = Nonce();
  CipherCtx c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  Bytes out(plaintext.size() + 16);
  int len = 0, fin = 0;
  // The order matters to GCM: key and nonce, then the associated data through a null output, then
  // the plaintext, and the tag only after the final call.
  if (!c || EVP_EncryptInit_ex(c.get(), Cipher(suite_.aead), nullptr, key_.data(), nonce.data()) != 1 ||
      (!aad.empty() && EVP_EncryptUpdate(c.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) ||
      EVP_EncryptUpdate(c.get(), out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(c.get(), out.data() + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + plaintext.size()) != 1) {
    ERR_clear_error();
    return Fail("AES-GCM encryption failed");
  }
  ++seq_;
  return out;
}

Result<Bytes> Context::Open(ByteView aad, ByteView ciphertext) {
  if (ciphertext.size() < 16) return Fail("ciphertext too short");
  if (seq_ == UINT64_MAX) return Fail("message limit reached");
  if (TooLong(aad, ciphertext)) return Fail("message too long");
  Bytes nonce = Nonce();
  const size_t n = ciphertext.size() - 16;
  CipherCtx c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // The spare byte keeps out.data() non-null when the message is empty, as OpenSSL takes a null
  // output to mean associated data. The resize below drops it.
  Bytes out(n + 1);
  int len = 0, fin = 0;
  Bytes tag(ciphertext.end() - 16, ciphertext.end());
  // The tag has to be set before the final call, which compares it; until that succeeds, the bytes
  // in out are unauthenticated.
  if (!c || EVP_DecryptInit_ex(c.get(), Cipher(suite_.aead), nullptr, key_.data(), nonce.data()) != 1 ||
      (!aad.empty() && EVP_DecryptUpdate(c.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) ||
      EVP_DecryptUpdate(c.get(), out.data(), &len, ciphertext.data(), static_cast<int>(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(c.get(), out.data() + len, &fin) != 1) {
    ERR_clear_error();
    pq::Wipe(out.data(), out.size());
    return Fail("AES-GCM authentication failed");
  }
  out.resize(n);
  // A rejected message does not advance the counter, so the genuine next one still opens with the
  // expected nonce.
  ++seq_;
  return out;
}

namespace {
Bytes SuiteId(const Suite& s) {
  return Concat({AsBytes("HPKE"), I2osp2(s.kem->Id()), I2osp2(static_cast<uint16_t>(s.kdf)),
                 I2osp2(static_cast<uint16_t>(s.aead))});
}
}  // namespace

Result<Bytes> Context::Export(ByteView exporterContext, size_t length) const {
  // Leaves seq_ alone, so exports can be made at any point between messages, and equal arguments
  // give equal output.
  return LabeledExpand(suite_.kdf, SuiteId(suite_), exporterSecret_, "sec", exporterContext, length);
}

Result<Context> KeyScheduleBase(const Suite& suite, ByteView sharedSecret, ByteView info) {
  Bytes id = SuiteId(suite);
  Bytes pskIdHash = LabeledExtract(suite.kdf, id, {}, "psk_id_hash", {});
  Bytes infoHash = LabeledExtract(suite.kdf, id, {}, "info_hash", info);
  // The leading zero byte is HPKE's base mode. That mode has no pre-shared key, but the empty id
  // is still hashed in.
  Bytes ksc = Concat({Bytes{0}, pskIdHash, infoHash});
  // The shared secret goes in as the salt; the input keying material is the place of the
  // pre-shared key, hence empty.
  Bytes secret = LabeledExtract(suite.kdf, id, sharedSecret, "secret", {});
  Context ctx;
  ctx.suite_ = suite;
  auto key = LabeledExpand(suite.kdf, id, secret, "key", ksc, KeySize(suite.aead));
  auto nonce = LabeledExpand(suite.kdf, id, secret, "base_nonce", ksc, 12);
  auto exp = LabeledExpand(suite.kdf, id, secret, "exp", ksc, HashSize(suite.kdf));
  // Wiped before the results are tested, so the early return does not leave it behind.
  pq::Wipe(secret.data(), secret.size());
  if (!key || !nonce || !exp) return Fail("key schedule failed");
  ctx.key_ = std::move(*key);
  ctx.baseNonce_ = std::move(*nonce);
  ctx.exporterSecret_ = std::move(*exp);
  return ctx;
}

Result<Sender> SetupBaseSender(const Suite& suite, ByteView publicKey, ByteView info, ByteView randomness) {
  // The caller supplies the randomness. Reusing it with the same public key repeats enc and the
  // shared secret, so it must be fresh for each setup.
  MORVELIN_TRY(e, suite.kem->Encap(publicKey, randomness));
  auto ctx = KeyScheduleBase(suite, e.sharedSecret, info);
  pq::Wipe(e.sharedSecret.data(), e.sharedSecret.size());
  if (!ctx) return Fail(ctx.error());
  // The recipient needs enc to recover the shared secret, so it has to be sent along with the
  // messages.
  return Sender{std::move(e.enc), std::move(*ctx)};
}

Result<Context> SetupBaseRecipient(const Suite& suite, ByteView enc, ByteView privateKey, ByteView info) {
  MORVELIN_TRY(ss, suite.kem->Decap(enc, privateKey));
  auto ctx = KeyScheduleBase(suite, ss, info);
  pq::Wipe(ss.data(), ss.size());
  return ctx;
}

}  // namespace morvelin::crypto_ex::hpke
