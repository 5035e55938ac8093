// AES-GCM, AES-SIV (RFC 5297), AES-CBC, HKDF-SHA-256 and HMAC on OpenSSL.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "infra/crypto_ex/internal/std_engines.h"
#include "infra/crypto_ex/symmetric.h"

namespace morvelin::crypto_ex::internal {
namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Ciphers are fetched once; implicit fetches on every init are slow.
const EVP_CIPHER* Fetch(const char* name) { return EVP_CIPHER_fetch(nullptr, name, nullptr); }
const EVP_CIPHER* AesCipher(const char* mode, size_t keyLen) {
  static const EVP_CIPHER* gcm[3] = {Fetch("AES-128-GCM"), Fetch("AES-192-GCM"), Fetch("AES-256-GCM")};
  static const EVP_CIPHER* cbc[3] = {Fetch("AES-128-CBC"), Fetch("AES-192-CBC"), Fetch("AES-256-CBC")};
  static const EVP_CIPHER* ctr[3] = {Fetch("AES-128-CTR"), Fetch("AES-192-CTR"), Fetch("AES-256-CTR")};
  static const EVP_CIPHER* ecb[3] = {Fetch("AES-128-ECB"), Fetch("AES-192-ECB"), Fetch("AES-256-ECB")};
  int i = keyLen == 16 ? 0 : keyLen == 24 ? 1 : keyLen == 32 ? 2 : -1;
  if (i < 0) return nullptr;
  std::string_view m(mode);
  if (m == "gcm") return gcm[i];
  if (m == "cbc") return cbc[i];
  if (m == "ctr") return ctr[i];
  return ecb[i];
}

Error InvalidKeySize(size_t n) { return Errorf("crypto/aes: invalid key size {}", n); }

// ---------------------------------------------------------------- AES-GCM

constexpr size_t kGcmNonce = 12, kGcmTag = 16;

class GcmHandler final : public AesHandler, public GcmInPlace {
 public:
  GcmHandler(ByteView key, ByteView aad, std::shared_ptr<RandEngine> rand)
      : key_(ToBytes(key)), aad_(ToBytes(aad)), rand_(std::move(rand)) {}
  ~GcmHandler() override { OPENSSL_cleanse(key_.data(), key_.size()); }

  Result<Bytes> Encrypt(ByteView pt) override { return EncryptWith(aad_, pt); }
  Result<Bytes> Decrypt(ByteView ct) override { return DecryptWith(aad_, ct); }

  // Encrypt and Decrypt with associated data of the call's own.
  Result<Bytes> EncryptWith(ByteView aad, ByteView pt) {
    Bytes out(kGcmNonce + pt.size() + kGcmTag);
    MORVELIN_TRY_VOID(Seal(pt.data(), pt.size(), out.data(), aad));
    return out;
  }
  Result<Bytes> DecryptWith(ByteView aad, ByteView ct) {
    MORVELIN_TRY_VOID(CheckOpen(ct.size()));
    Bytes out(ct.size() - kGcmNonce - kGcmTag);
    MORVELIN_TRY_VOID(Open(ct, out.data(), aad));
    return out;
  }

  // Whether this handler is for `key` (compared in constant time).
  bool Holds(ByteView key) const {
    return key.size() == key_.size() && CRYPTO_memcmp(key.data(), key_.data(), key.size()) == 0;
  }

  Result<void> SealInPlace(std::span<uint8_t> sealed) override {
    if (sealed.size() < kGcmNonce + kGcmTag) return Fail("cipher: encryption failed");
    return Seal(sealed.data() + kGcmNonce, sealed.size() - kGcmNonce - kGcmTag, sealed.data(), aad_);
  }

  Result<std::span<uint8_t>> OpenInPlace(std::span<uint8_t> sealed) override {
    MORVELIN_TRY_VOID(CheckOpen(sealed.size()));
    MORVELIN_TRY_VOID(Open(sealed, sealed.data() + kGcmNonce, aad_));
    return sealed.subspan(kGcmNonce, sealed.size() - kGcmNonce - kGcmTag);
  }

  Result<void> SealTo(ByteView plain, std::span<uint8_t> sealed) override {
    if (sealed.size() != kGcmNonce + plain.size() + kGcmTag) return Fail("cipher: encryption failed");
    return Seal(plain.data(), plain.size(), sealed.data(), aad_);
  }

  Result<void> OpenTo(ByteView sealed, std::span<uint8_t> plain) override {
    MORVELIN_TRY_VOID(CheckOpen(sealed.size()));
    if (plain.size() != sealed.size() - kGcmNonce - kGcmTag) return Fail("cipher: message authentication failed");
    return Open(sealed, plain.data(), aad_);
  }

  Result<void> SealBegin(uint8_t* nonce) override {
    MORVELIN_TRY_VOID(Begin(nonce, aad_));
    return {};
  }
  Result<void> SealPiece(ByteView in, uint8_t* out) override {
    MORVELIN_TRY(ctx, Ready(true));
    // No input at all would be taken for the end of the message.
    if (in.empty()) return {};
    int n = 0;
    if (EVP_EncryptUpdate(ctx, out, &n, in.data(), static_cast<int>(in.size())) != 1 ||
        static_cast<size_t>(n) != in.size())
      return Fail("cipher: encryption failed");
    return {};
  }
  Result<void> SealEnd(uint8_t* tag) override {
    MORVELIN_TRY(ctx, Ready(true));
    int n = 0;
    uint8_t rest[16];
    bool ok = EVP_EncryptFinal_ex(ctx, rest, &n) == 1 && n == 0;
    if (ok) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kGcmTag, tag) == 1;
    if (!ok) return Fail("cipher: encryption failed");
    return {};
  }

  std::unique_ptr<GcmInPlace> Fork() const override { return std::make_unique<GcmHandler>(key_, aad_, rand_); }

 private:
  // A key of a bad size is reported first, then a message too short.
  Result<void> CheckOpen(size_t n) {
    MORVELIN_TRY_VOID(Ready(false));
    if (n < kGcmNonce) return Fail("cipher: ciphertext too short");
    if (n < kGcmNonce + kGcmTag) return Fail("cipher: message authentication failed");
    return {};
  }

  // Writes nonce | ciphertext | tag to `out`; `pt` may be out + kGcmNonce.
  Result<void> Seal(const uint8_t* pt, size_t len, uint8_t* out, ByteView aad) {
    MORVELIN_TRY(ctx, Begin(out, aad));
    int n = 0;
    bool ok = EVP_EncryptUpdate(ctx, out + kGcmNonce, &n, pt, static_cast<int>(len)) == 1;
    if (ok) ok = EVP_EncryptFinal_ex(ctx, out + kGcmNonce + n, &n) == 1;
    if (ok) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kGcmTag, out + kGcmNonce + len) == 1;
    if (!ok) return Fail("cipher: encryption failed");
    return {};
  }

  // Draws the nonce into `nonce` and starts a message with it and `aad`.
  Result<EVP_CIPHER_CTX*> Begin(uint8_t* nonce, ByteView aad) {
    MORVELIN_TRY(ctx, Ready(true));
    MORVELIN_TRY_VOID(NextNonce(nonce));
    int n = 0;
    bool ok = EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce) == 1;
    if (ok && !aad.empty())
      ok = EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) == 1;
    if (!ok) return Fail("cipher: encryption failed");
    return ctx;
  }

  // Decrypts nonce | ciphertext | tag (of a checked size) to `out`, which
  // may be ct.data() + kGcmNonce.
  Result<void> Open(ByteView ct, uint8_t* out, ByteView aad) {
    MORVELIN_TRY(ctx, Ready(false));
    size_t len = ct.size() - kGcmNonce - kGcmTag;
    int n = 0;
    bool ok = EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, ct.data()) == 1;
    if (ok && !aad.empty())
      ok = EVP_DecryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) == 1;
    if (ok) ok = EVP_DecryptUpdate(ctx, out, &n, ct.data() + kGcmNonce, static_cast<int>(len)) == 1;
    if (ok)
      ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kGcmTag,
                               const_cast<uint8_t*>(ct.data() + kGcmNonce + len)) == 1;
    if (ok) ok = EVP_DecryptFinal_ex(ctx, out + n, &n) == 1;
    if (!ok) {
      if (len > 0) OPENSSL_cleanse(out, len);
      return Fail("cipher: message authentication failed");
    }
    return {};
  }

  // The key schedule is set up once per direction and reused for every call.
  Result<EVP_CIPHER_CTX*> Ready(bool enc) {
    CipherCtx& c = enc ? enc_ : dec_;
    if (c) return c.get();
    const EVP_CIPHER* cipher = AesCipher("gcm", key_.size());
    if (cipher == nullptr) return Fail(InvalidKeySize(key_.size()));
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key_.data(), nullptr, enc ? 1 : 0) != 1)
      return Fail("cipher: failed to set up AES-GCM");
    c = std::move(ctx);
    return c.get();
  }

  // Nonces are drawn from the random engine in batches: one call per nonce
  // costs more than encrypting a 4 KiB stream block.
  Result<void> NextNonce(uint8_t* out) {
    if (noncePos_ == nonces_.size()) {
      MORVELIN_TRY(batch, rand_->GenerateRandomBytes(kGcmNonce * kNonceBatch));
      OPENSSL_cleanse(nonces_.data(), nonces_.size());
      nonces_ = std::move(batch);
      noncePos_ = 0;
    }
    std::memcpy(out, nonces_.data() + noncePos_, kGcmNonce);
    // Each nonce is wiped once handed out, so none is ever used twice.
    OPENSSL_cleanse(nonces_.data() + noncePos_, kGcmNonce);
    noncePos_ += kGcmNonce;
    return {};
  }
  static constexpr size_t kNonceBatch = 64;

  Bytes key_, aad_;
  std::shared_ptr<RandEngine> rand_;
  CipherCtx enc_, dec_;
  Bytes nonces_;
  size_t noncePos_ = 0;
};

class GcmEngine final : public AesGcmEngine {
 public:
  explicit GcmEngine(std::shared_ptr<RandEngine> r) : rand_(std::move(r)) {}
  std::unique_ptr<AesHandler> NewHandler(ByteView key, ByteView aad) const override {
    return std::make_unique<GcmHandler>(key, aad, rand_);
  }
  Result<Bytes> EncryptOne(ByteView key, ByteView aad, ByteView plaintext) const override {
    return Recent(key).EncryptWith(aad, plaintext);
  }
  Result<Bytes> DecryptOne(ByteView key, ByteView aad, ByteView ciphertext) const override {
    return Recent(key).DecryptWith(aad, ciphertext);
  }

 private:
  // The handlers of the last few keys this thread encrypted or decrypted
  // one message with, most recent first: a handler's cipher states (the key
  // schedule) and drawn nonces serve every later message under its key,
  // which then costs a new nonce only. Wiped as the thread ends.
  static constexpr size_t kRecentKeys = 4;
  struct RecentHandler {
    uint64_t engine;
    std::unique_ptr<GcmHandler> handler;
  };
  GcmHandler& Recent(ByteView key) const {
    thread_local std::vector<RecentHandler> recent;
    auto it = std::find_if(recent.begin(), recent.end(),
                           [&](const RecentHandler& r) { return r.engine == id_ && r.handler->Holds(key); });
    if (it == recent.end()) {
      if (recent.size() == kRecentKeys) recent.pop_back();
      recent.insert(recent.begin(), {id_, std::make_unique<GcmHandler>(key, ByteView{}, rand_)});
    } else if (it != recent.begin()) {
      std::rotate(recent.begin(), it, it + 1);
    }
    return *recent.front().handler;
  }
  static uint64_t NextId() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
  }

  std::shared_ptr<RandEngine> rand_;
  const uint64_t id_ = NextId();
};

// ---------------------------------------------------------------- AES-SIV

using Block = std::array<uint8_t, 16>;

Block Dbl(const Block& b) {
  Block r;
  uint8_t carry = b[0] >> 7;
  for (int i = 0; i < 15; ++i) r[i] = static_cast<uint8_t>(b[i] << 1 | b[i + 1] >> 7);
  r[15] = static_cast<uint8_t>(b[15] << 1);
  r[15] ^= static_cast<uint8_t>(0x87 & (0 - carry));
  return r;
}

// AES-CMAC (RFC 4493). The CBC-MAC runs as AES-CBC encryption with a zero IV
// over the message in slices, keeping the last block: one cipher call per
// slice rather than per block, and no copy of the message.
class Cmac {
 public:
  bool Init(ByteView key) {
    // One block of CBC with a zero IV is the block cipher itself: L = AES(0).
    const EVP_CIPHER* cbc = AesCipher("cbc", key.size());
    ctx_.reset(EVP_CIPHER_CTX_new());
    Block zero{}, l;
    if (cbc == nullptr || !ctx_ || EVP_EncryptInit_ex(ctx_.get(), cbc, nullptr, key.data(), zero.data()) != 1)
      return false;
    EVP_CIPHER_CTX_set_padding(ctx_.get(), 0);
    int n = 0;
    if (EVP_EncryptUpdate(ctx_.get(), l.data(), &n, zero.data(), 16) != 1) return false;
    k1_ = Dbl(l);
    k2_ = Dbl(k1_);
    OPENSSL_cleanse(l.data(), l.size());
    return true;
  }

  // The CMAC of m, whose last 16 bytes are first XORed with xorEnd when it
  // is given (m then holds at least 16 bytes).
  bool Mac(ByteView m, Block& out, const Block* xorEnd = nullptr) {
    static constexpr Block kZeroIv{};
    if (xorEnd != nullptr && m.size() < 16) return false;
    if (EVP_EncryptInit_ex(ctx_.get(), nullptr, nullptr, nullptr, kZeroIv.data()) != 1) return false;
    // Whole blocks untouched by the XOR go straight through; the rest (less
    // than two blocks) is copied so that it can be changed.
    size_t head = m.empty() ? 0 : (m.size() - 1) / 16 * 16;
    if (xorEnd != nullptr) head = std::min(head, (m.size() - 16) / 16 * 16);
    uint8_t scratch[1024];
    int n = 0;
    for (size_t off = 0; off < head; off += sizeof(scratch)) {
      const size_t len = std::min(sizeof(scratch), head - off);
      if (EVP_EncryptUpdate(ctx_.get(), scratch, &n, m.data() + off, static_cast<int>(len)) != 1) return false;
    }
    uint8_t tail[32] = {};
    const size_t tailLen = m.size() - head;
    if (tailLen > 0) std::memcpy(tail, m.data() + head, tailLen);
    if (xorEnd != nullptr && tailLen >= 16 && tailLen <= sizeof(tail)) {
      for (size_t i = 0; i < 16; ++i) tail[tailLen - 16 + i] ^= (*xorEnd)[i];
    }
    // The last block: whole and XORed with K1, or padded and XORed with K2.
    size_t lastStart = tailLen == 0 ? 0 : (tailLen - 1) / 16 * 16;
    const size_t rest = tailLen - lastStart;
    if (rest == 16) {
      for (int i = 0; i < 16; ++i) tail[lastStart + i] ^= k1_[i];
    } else {
      tail[lastStart + rest] = 0x80;
      for (int i = 0; i < 16; ++i) tail[lastStart + i] ^= k2_[i];
    }
    const bool ok = EVP_EncryptUpdate(ctx_.get(), scratch, &n, tail, static_cast<int>(lastStart + 16)) == 1;
    if (ok) std::memcpy(out.data(), scratch + lastStart, 16);
    OPENSSL_cleanse(tail, sizeof(tail));
    return ok;
  }

 private:
  CipherCtx ctx_;
  Block k1_{}, k2_{};
};

constexpr size_t kMaxSivAssociated = 126;

class SivHandler final : public AesHandler {
 public:
  SivHandler(ByteView key, std::vector<Bytes> aad) : key_(ToBytes(key)), aad_(std::move(aad)) {}
  ~SivHandler() override { OPENSSL_cleanse(key_.data(), key_.size()); }

  Result<Bytes> Encrypt(ByteView pt) override {
    MORVELIN_TRY_VOID(Check());
    Block v;
    if (!S2V(pt, v)) return Fail("siv: cipher failure");
    Bytes out(16 + pt.size());
    std::memcpy(out.data(), v.data(), 16);
    if (!Ctr(v, pt, out.data() + 16)) return Fail("siv: cipher failure");
    return out;
  }

  Result<Bytes> Decrypt(ByteView ct) override {
    MORVELIN_TRY_VOID(Check());
    if (ct.size() < 16) return Fail("Invalid ciphertext; length must be at least 16.");
    Block v;
    std::memcpy(v.data(), ct.data(), 16);
    Bytes pt(ct.size() - 16);
    if (!Ctr(v, ct.subspan(16), pt.data())) return Fail("siv: cipher failure");
    Block check;
    if (!S2V(pt, check) || CRYPTO_memcmp(check.data(), v.data(), 16) != 0) {
      OPENSSL_cleanse(pt.data(), pt.size());
      return Fail("Couldn't validate the authenticity of the ciphertext and associated data.");
    }
    return pt;
  }

 private:
  Result<void> Check() const {
    if (key_.size() != 32 && key_.size() != 48 && key_.size() != 64)
      return Fail("SIV requires a 32-, 48-, or 64-byte key.");
    if (aad_.size() > kMaxSivAssociated) return Fail("len(associated) may be no more than 126.");
    return {};
  }

  ByteView MacKey() const { return ByteView(key_).first(key_.size() / 2); }
  ByteView CtrKey() const { return ByteView(key_).subspan(key_.size() / 2); }

  // S2V over the associated-data vectors and the plaintext, last.
  bool S2V(ByteView pt, Block& v) {
    Cmac cmac;
    if (!cmac.Init(MacKey())) return false;
    Block d, t;
    Block zero{};
    if (!cmac.Mac(zero, d)) return false;
    for (const Bytes& a : aad_) {
      if (!cmac.Mac(a, t)) return false;
      d = Dbl(d);
      for (int i = 0; i < 16; ++i) d[i] ^= t[i];
    }
    if (pt.size() >= 16) return cmac.Mac(pt, v, &d);
    Block padded{};
    if (!pt.empty()) std::memcpy(padded.data(), pt.data(), pt.size());
    padded[pt.size()] = 0x80;
    d = Dbl(d);
    for (int i = 0; i < 16; ++i) padded[i] ^= d[i];
    return cmac.Mac(padded, v);
  }

  bool Ctr(const Block& v, ByteView in, uint8_t* out) {
    if (in.empty()) return true;
    Block q = v;
    q[8] &= 0x7f;
    q[12] &= 0x7f;
    const EVP_CIPHER* c = AesCipher("ctr", CtrKey().size());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    return c != nullptr && ctx && EVP_EncryptInit_ex(ctx.get(), c, nullptr, CtrKey().data(), q.data()) == 1 &&
           EVP_EncryptUpdate(ctx.get(), out, &n, in.data(), static_cast<int>(in.size())) == 1;
  }

  Bytes key_;
  std::vector<Bytes> aad_;
};

class SivEngine final : public AesSivEngine {
 public:
  std::unique_ptr<AesHandler> NewHandler(ByteView key, std::vector<Bytes> aad) const override {
    return std::make_unique<SivHandler>(key, std::move(aad));
  }
};

// ---------------------------------------------------------------- AES-CBC

// Constant-time helpers: all-ones when the condition holds, zero otherwise.
inline uint32_t CtEq(uint32_t a, uint32_t b) {
  uint32_t x = a ^ b;
  return static_cast<uint32_t>((static_cast<uint64_t>(x) - 1) >> 63) * 0xffffffffu;
}
inline uint32_t CtLessEq(uint32_t a, uint32_t b) {  // a <= b, for values < 2^31
  return static_cast<uint32_t>(((static_cast<uint64_t>(b) - a) >> 63) ^ 1) * 0xffffffffu;
}

class CbcHandler final : public AesHandler {
 public:
  CbcHandler(ByteView key, ByteView iv, bool pad) : key_(ToBytes(key)), iv_(ToBytes(iv)), pad_(pad) {}
  ~CbcHandler() override { OPENSSL_cleanse(key_.data(), key_.size()); }

  Result<Bytes> Encrypt(ByteView pt) override {
    MORVELIN_TRY_VOID(Check());
    Bytes in(pt.begin(), pt.end());
    if (pad_) {
      uint8_t n = static_cast<uint8_t>(16 - pt.size() % 16);
      in.insert(in.end(), n, n);
    } else if (in.size() % 16 != 0) {
      return Fail("crypto/cipher: input not full blocks");
    }
    return Run(in, true);
  }

  Result<Bytes> Decrypt(ByteView ct) override {
    MORVELIN_TRY_VOID(Check());
    if (ct.size() % 16 != 0) return Fail("crypto/cipher: input not full blocks");
    MORVELIN_TRY(out, Run(ct, false));
    if (!pad_) return out;
    if (out.empty()) return Fail("crypto/cipher: invalid padding");
    // Every fault (a count of 0 or above 16, any padding byte that differs)
    // gives the same message, and the check takes the same path whatever the
    // bytes hold, so a wrong key never comes back as plaintext.
    uint32_t n = out.back();
    uint32_t good = ~CtEq(n, 0) & CtLessEq(n, 16);
    for (uint32_t i = 0; i < 16; ++i) {
      uint32_t inPad = ~CtLessEq(n, i);  // i < n
      uint32_t b = out[out.size() - 1 - i];
      good &= ~inPad | CtEq(b, n);
    }
    if (good != 0xffffffffu) {
      OPENSSL_cleanse(out.data(), out.size());
      return Fail("crypto/cipher: invalid padding");
    }
    out.resize(out.size() - n);
    return out;
  }

 private:
  Result<void> Check() const {
    if (AesCipher("cbc", key_.size()) == nullptr) return Fail(InvalidKeySize(key_.size()));
    if (iv_.size() != 16) return Fail("cipher.NewCBCEncrypter: IV length must equal block size");
    return {};
  }

  Result<Bytes> Run(ByteView in, bool enc) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    Bytes out(in.size());
    int n = 0;
    bool ok = ctx && EVP_CipherInit_ex(ctx.get(), AesCipher("cbc", key_.size()), nullptr, key_.data(),
                                       iv_.data(), enc ? 1 : 0) == 1;
    if (ok) ok = EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
    if (ok && !in.empty())
      ok = EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) == 1;
    if (!ok) return Fail("crypto/cipher: AES-CBC failed");
    return out;
  }

  Bytes key_, iv_;
  bool pad_;
};

class CbcEngine final : public AesCbcEngine {
 public:
  std::unique_ptr<AesHandler> NewHandler(ByteView key, ByteView iv, bool pad) const override {
    return std::make_unique<CbcHandler>(key, iv, pad);
  }
};

// ---------------------------------------------------------------- HMAC, HKDF

Result<Bytes> Mac(const EVP_MD* md, ByteView key, ByteView data) {
  static const uint8_t kEmpty = 0;
  Bytes out(EVP_MD_get_size(md));
  unsigned int len = 0;
  if (HMAC(md, key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()),
           data.empty() ? &kEmpty : data.data(), data.size(), out.data(), &len) == nullptr)
    return Fail("hmac: computation failed");
  out.resize(len);
  return out;
}

class HmacEngineImpl final : public HmacEngine {
 public:
  Result<Bytes> ComputeHmac256(ByteView key, ByteView data) const override {
    return Mac(EVP_sha256(), key, data);
  }
  Result<Bytes> ComputeHmac512(ByteView key, ByteView data) const override {
    return Mac(EVP_sha512(), key, data);
  }
};

// HKDF written over HMAC rather than OpenSSL's KDF, whose info is capped at
// 1024 bytes (a derivation-data record of many servers can be longer).
class HkdfEngineImpl final : public HkdfEngine {
 public:
  Result<Bytes> Derive(ByteView secret, ByteView info, int64_t length, ByteView salt) const override {
    if (length < 0) return Fail("hkdf: negative length");
    if (length > 255 * 32) return Fail("derivation process failed");
    Bytes zeros(32, 0);
    MORVELIN_TRY(prk, Mac(EVP_sha256(), salt.empty() ? ByteView(zeros) : salt, secret));
    Bytes out;
    out.reserve(static_cast<size_t>(length));
    Bytes t, msg;
    for (uint8_t i = 1; out.size() < static_cast<size_t>(length); ++i) {
      msg.assign(t.begin(), t.end());
      msg.insert(msg.end(), info.begin(), info.end());
      msg.push_back(i);
      MORVELIN_TRY(block, Mac(EVP_sha256(), prk, msg));
      t = std::move(block);
      size_t take = std::min(t.size(), static_cast<size_t>(length) - out.size());
      out.insert(out.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(take));
    }
    OPENSSL_cleanse(prk.data(), prk.size());
    return out;
  }
};

}  // namespace

std::unique_ptr<AesGcmEngine> NewAesGcmEngine(std::shared_ptr<RandEngine> nonces) {
  return std::make_unique<GcmEngine>(std::move(nonces));
}
std::unique_ptr<AesSivEngine> NewAesSivEngine() { return std::make_unique<SivEngine>(); }
std::unique_ptr<AesCbcEngine> NewAesCbcEngine() { return std::make_unique<CbcEngine>(); }
std::unique_ptr<HkdfEngine> NewHkdfEngine() { return std::make_unique<HkdfEngineImpl>(); }
std::unique_ptr<HmacEngine> NewHmacEngine() { return std::make_unique<HmacEngineImpl>(); }

}  // namespace morvelin::crypto_ex::internal

namespace morvelin::crypto_ex {
GcmInPlace* InPlaceGcm(AesHandler& handler) { return dynamic_cast<internal::GcmHandler*>(&handler); }

void PrepareCryptoLibrary() {
  uint8_t byte = 0;
  (void)RAND_bytes(&byte, 1);  // the random generators and their seeding
  (void)internal::AesCipher("gcm", 32);
  (void)internal::Mac(EVP_sha256(), ByteView(&byte, 1), ByteView(&byte, 1));
}
}  // namespace morvelin::crypto_ex
