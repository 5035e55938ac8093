/*
 * Implements RSA on top of OpenSSL: key parsing and encoding, PKCS#1 v1.5 and PSS signatures, and
 * a threshold variant that splits the private exponent into additive fragments. Ordinary signing
 * and verifying go through EVP contexts. The threshold path works on big integers: SplitPrvKey
 * makes the fragments, an MpcPre step builds the padded block or checks the key, each fragment
 * computes a partial result with Decrypt, and an MpcPost step multiplies the partials modulo n and
 * checks the outcome. The engine holds no state; keys keep the OpenSSL handle together with their
 * numbers.
 */
#include "infra/crypto_ex/rsa.h"

#include <algorithm>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "infra/crypto_ex/internal/keys.h"
#include "infra/crypto_ex/internal/std_engines.h"

namespace morvelin::crypto_ex {
namespace {

using internal::Pkey;

// These are the names OpenSSL fetches digests by. A new Hash value needs an entry here and in
// HashSize, and one in DigestInfoPrefix if threshold PKCS#1 v1.5 signing is to accept it.
const char* HashName(Hash h) {
  switch (h) {
    case Hash::MD4:
      return "MD4";
    case Hash::MD5:
      return "MD5";
    case Hash::SHA1:
      return "SHA1";
    case Hash::SHA224:
      return "SHA224";
    case Hash::SHA256:
      return "SHA256";
    case Hash::SHA384:
      return "SHA384";
    case Hash::SHA512:
      return "SHA512";
    case Hash::MD5SHA1:
      return "MD5-SHA1";
    case Hash::RIPEMD160:
      return "RIPEMD160";
    case Hash::SHA3_224:
      return "SHA3-224";
    case Hash::SHA3_256:
      return "SHA3-256";
    case Hash::SHA3_384:
      return "SHA3-384";
    case Hash::SHA3_512:
      return "SHA3-512";
    case Hash::SHA512_224:
      return "SHA512-224";
    case Hash::SHA512_256:
      return "SHA512-256";
  }
  return "";
}

struct MdDeleter {
  void operator()(EVP_MD* m) const { EVP_MD_free(m); }
};
using Md = std::unique_ptr<EVP_MD, MdDeleter>;
// Returns null when the loaded providers lack the algorithm, as can happen for old ones such as
// MD4; the callers test the pointer.
Md FetchMd(Hash h) { return Md(EVP_MD_fetch(nullptr, HashName(h), nullptr)); }

// DER DigestInfo prefixes of EMSA-PKCS1-v1_5 (RFC 8017, 9.2 note 1).
std::optional<Bytes> DigestInfoPrefix(Hash h) {
  switch (h) {
    case Hash::MD5:
      return Bytes{0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                   0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
    case Hash::SHA1:
      return Bytes{0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
    case Hash::SHA224:
      return Bytes{0x30, 0x2d, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                   0x65, 0x03, 0x04, 0x02, 0x04, 0x05, 0x00, 0x04, 0x1c};
    case Hash::SHA256:
      return Bytes{0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                   0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    case Hash::SHA384:
      return Bytes{0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                   0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
    case Hash::SHA512:
      return Bytes{0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                   0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};
    // This pair is signed without a DigestInfo. The empty prefix is a valid answer, unlike
    // nullopt, which means that the hash is unsupported.
    case Hash::MD5SHA1:
      return Bytes{};
    case Hash::RIPEMD160:
      return Bytes{0x30, 0x20, 0x30, 0x08, 0x06, 0x06, 0x28, 0xcf, 0x06, 0x03, 0x00, 0x31, 0x04, 0x14};
    default:
      return std::nullopt;
  }
}

Result<Hash> MethodHash(const std::string& m) {
  if (m == "SHA256") return Hash::SHA256;
  if (m == "SHA384") return Hash::SHA384;
  if (m == "SHA512") return Hash::SHA512;
  return Fail("wrong sign option {}", m);
}

// Zero stands for a parameter the key does not have. Absence is an expected answer, for instance
// when RsaPrivateKey::FromPkey probes for further primes, so the error queue is cleared. The null
// pointer makes OpenSSL allocate the number.
BigInt GetBn(evp_pkey_st* k, const char* name) {
  BIGNUM* b = nullptr;
  if (EVP_PKEY_get_bn_param(k, name, &b) != 1) {
    ERR_clear_error();
    return BigInt();
  }
  return BigInt::Adopt(b);
}

// Constant-time helpers over ints: all-ones masks.
inline int CtEq(int a, int b) { return static_cast<int>((static_cast<unsigned>(a ^ b) - 1u) >> 31) * -1; }
// The mask must be all-ones, which picks a, or 0, which picks b; another value would mix bits of
// both.
inline int CtSelect(int mask, int a, int b) { return (mask & a) | (~mask & b); }
// The sign bit of b - a tells the order, so the difference must not overflow. For a = 10, b = 9
// gives mask 0 and b = 10 gives all-ones.
inline int CtLessOrEq(int a, int b) {
  return static_cast<int>((static_cast<unsigned>(b - a) >> 31) ^ 1u) * -1;
}

struct CheckedEm {
  Bytes em;
  int valid = 0;  // all-ones when the padding is good
  int index = 0;  // position of the zero separator
};

// RSAES-PKCS1-v1_5 padding check without branches or lookups that depend on
// the bytes of EM.
CheckedEm CheckPkcs1v15(Bytes em) {
  CheckedEm r;
  int k = static_cast<int>(em.size());
  // Both bytes are read unconditionally, so EM must hold at least two; the callers require 11 or
  // more.
  int first = CtEq(em[0], 0), second = CtEq(em[1], 2);
  int looking = -1, index = 0;
  // The loop visits each remaining byte whatever its value. The first zero sets index and turns
  // looking off, so later zeros leave index alone.
  for (int i = 2; i < k; ++i) {
    int eq0 = CtEq(em[i], 0);
    index = CtSelect(looking & eq0, i, index);
    looking = CtSelect(eq0, 0, looking);
  }
  // Eight non-zero padding bytes at positions 2 to 9 put the separator at index 10 at the
  // earliest. Without a separator index stays 0 and fails here too.
  int validPs = CtLessOrEq(2 + 8, index);
  // Joined with & because && would branch on the decrypted bytes.
  r.valid = first & second & ~looking & validPs;
  r.index = index;
  r.em = std::move(em);
  return r;
}

// Returns an empty result when the digest cannot be fetched or computed, so callers recognise
// failure by the length.
Bytes EvpDigest(Hash h, ByteView data) {
  Md md = FetchMd(h);
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  if (!md || EVP_Digest(data.data(), data.size(), out.data(), &n, md.get(), nullptr) != 1) return {};
  out.resize(n);
  return out;
}

// MGF1: hashes the seed followed by a 32-bit big-endian counter, block after block, and XORs the
// stream into out from off on. For 223 bytes with SHA-256, seven blocks give 224 bytes and the
// last one is unused.
void Mgf1Xor(Bytes& out, size_t off, size_t len, Hash h, ByteView seed) {
  Bytes buf(seed.begin(), seed.end());
  buf.resize(seed.size() + 4);
  size_t done = 0;
  for (uint32_t counter = 0; done < len; ++counter) {
    buf[seed.size()] = static_cast<uint8_t>(counter >> 24);
    buf[seed.size() + 1] = static_cast<uint8_t>(counter >> 16);
    buf[seed.size() + 2] = static_cast<uint8_t>(counter >> 8);
    buf[seed.size() + 3] = static_cast<uint8_t>(counter);
    Bytes d = EvpDigest(h, buf);
    for (size_t i = 0; i < d.size() && done < len; ++i, ++done) out[off + done] ^= d[i];
  }
}

// Builds the masked data block, the hash and the trailer byte. With 2047 bits, SHA-256 and a
// 32-byte salt, emLen is 256 and dbLen 223, the 0x01 marker sits at index 190 and the salt at 191
// to 222. Callers pass one bit less than the modulus has, which keeps the block below the modulus
// as a number.
Result<Bytes> EmsaPssEncode(ByteView digest, int emBits, ByteView salt, Hash h) {
  size_t hLen = HashSize(h), sLen = salt.size();
  size_t emLen = (static_cast<size_t>(emBits) + 7) / 8;
  if (digest.size() != hLen) return Fail("crypto/rsa: input must be hashed with given hash");
  // The 2 counts the 0x01 marker and the 0xbc trailer.
  if (emLen < hLen + sLen + 2) return Fail("crypto/rsa: message too long for RSA key size");
  Bytes mPrime(8, 0);
  mPrime.insert(mPrime.end(), digest.begin(), digest.end());
  mPrime.insert(mPrime.end(), salt.begin(), salt.end());
  Bytes hh = EvpDigest(h, mPrime);
  Bytes em(emLen, 0);
  size_t dbLen = emLen - hLen - 1;
  em[dbLen - sLen - 1] = 0x01;
  std::copy(salt.begin(), salt.end(), em.begin() + static_cast<std::ptrdiff_t>(dbLen - sLen));
  Mgf1Xor(em, 0, dbLen, h, hh);
  // Has to follow the masking, which fills the top bits again. For 2047 bits in 256 bytes the mask
  // is 0xff >> 1 = 0x7f, so one bit is cleared.
  em[0] &= static_cast<uint8_t>(0xff >> (8 * emLen - static_cast<size_t>(emBits)));
  std::copy(hh.begin(), hh.end(), em.begin() + static_cast<std::ptrdiff_t>(dbLen));
  em[emLen - 1] = 0xbc;
  return em;
}

// Owns the context and must not be copied, as each copy would free it. A null c means that
// creation failed; the users check for it, and the free call accepts it.
struct PkeyCtx {
  EVP_PKEY_CTX* c;
  explicit PkeyCtx(evp_pkey_st* k) : c(EVP_PKEY_CTX_new_from_pkey(nullptr, k, nullptr)) {}
  ~PkeyCtx() { EVP_PKEY_CTX_free(c); }
};

// Signs a digest that is already computed. The ok flag chains the steps, so no OpenSSL signing
// step runs after the first failure. PSS uses the same hash for MGF1 and the longest salt the key
// allows.
Result<Bytes> PkeySign(evp_pkey_st* key, ByteView digest, Hash h, bool pss) {
  PkeyCtx ctx(key);
  Md md = FetchMd(h);
  size_t len = 0;
  bool ok = ctx.c != nullptr && md && EVP_PKEY_sign_init(ctx.c) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx.c, pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_CTX_set_signature_md(ctx.c, md.get()) == 1;
  if (ok && pss)
    ok = EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.c, md.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.c, RSA_PSS_SALTLEN_MAX) == 1;
  // With a null buffer the call only reports the maximum length; the second call writes the
  // signature and sets its real length.
  if (ok) ok = EVP_PKEY_sign(ctx.c, nullptr, &len, digest.data(), digest.size()) == 1;
  Bytes sig(len);
  if (ok) ok = EVP_PKEY_sign(ctx.c, sig.data(), &len, digest.data(), digest.size()) == 1;
  if (!ok) return Fail(internal::SslError("crypto/rsa: signing failed"));
  sig.resize(len);
  return sig;
}

// Mirrors PkeySign, except that the PSS salt length is recovered from the signature. Signatures
// with a salt as long as the hash, as the threshold path makes them, and those with the longest
// salt both fit.
Result<void> PkeyVerify(evp_pkey_st* key, ByteView digest, ByteView sig, Hash h, bool pss) {
  PkeyCtx ctx(key);
  Md md = FetchMd(h);
  bool ok = ctx.c != nullptr && md && EVP_PKEY_verify_init(ctx.c) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx.c, pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_CTX_set_signature_md(ctx.c, md.get()) == 1;
  if (ok && pss)
    ok = EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.c, md.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.c, RSA_PSS_SALTLEN_AUTO) == 1;
  if (ok) ok = EVP_PKEY_verify(ctx.c, sig.data(), sig.size(), digest.data(), digest.size()) == 1;
  // A mismatch can leave entries in OpenSSL's error queue, which would otherwise surface in a
  // later, unrelated error message.
  ERR_clear_error();
  if (!ok) return Fail("crypto/rsa: verification error");
  return {};
}

class MpcFragmentImpl final : public MpcFragment {
 public:
  MpcFragmentImpl(BigInt fd, BigInt n) : n_(std::move(n)), fd_(std::move(fd)) {}
  const BigInt& D() const override { return fd_; }
  const BigInt& N() const override { return n_; }
  void SetD(BigInt d) override { fd_ = std::move(d); }

  // Computes x^fd mod n, this fragment's partial result. Given a random source, it raises x * r
  // instead and multiplies by the inverse of r^fd, which cancels the factor and yields the same
  // value as the direct route.
  Result<BigInt> Decrypt(RandSource* random, const BigInt& x, int64_t) const override {
    if (n_.IsZero() || x > n_) return Fail("crypto/rsa: decryption error");
    if (random == nullptr) return x.ModExp(fd_, n_);
    // Blinding with a fresh factor: the exponentiation never sees x itself.
    for (;;) {
      MORVELIN_TRY(r, internal::RandInt(*random, n_));
      // Zero would wipe out x and has no inverse, so it is replaced.
      if (r.IsZero()) r = BigInt(1);
      BigInt cr = r.ModExp(fd_, n_);
      BN_CTX* ctx = BN_CTX_new();
      BIGNUM* inv = BN_mod_inverse(nullptr, cr.raw(), n_.raw(), ctx);
      BN_CTX_free(ctx);
      // There is no inverse when r^fd shares a factor with n, so another r is tried.
      if (inv == nullptr) {
        ERR_clear_error();
        continue;
      }
      BigInt crInv = BigInt::Adopt(inv);
      BigInt blinded = (x * r) % n_;
      BigInt y = blinded.ModExp(fd_, n_);
      return (y * crInv) % n_;
    }
  }

 private:
  BigInt n_, fd_;
};

class RsaApiImpl final : public RsaEngine {
 public:
  // Tries PKCS#8, then PKCS#1, then the SSH format. The RSA check comes afterwards because PKCS#8
  // can hold other key types as well.
  Result<RsaPrivateKey> BytesToPrvKey(ByteView der) const override {
    Pkey k = internal::ParsePkcs8(der);
    if (!k) k = internal::ParsePkcs1PrivateRsa(der);
    if (!k) {
      auto ssh = internal::ParseSshPrivateKey(der);
      if (!ssh) return Fail("Unable to parse RSA Private Key");
      k = *ssh;
    }
    if (!internal::IsRsa(k.get())) return Fail("Private key is not in RSA format");
    return RsaPrivateKey::FromPkey(k);
  }

  Result<RsaPublicKey> BytesToPubKey(ByteView der) const override {
    Pkey k = internal::ParseSpki(der);
    if (!k) return Fail("Unable to parse RSA Public Key. {}", "x509: malformed public key");
    if (!internal::IsRsa(k.get())) return Fail("Public key is not in RSA format");
    return RsaPublicKey::FromPkey(k);
  }

  // The fragments add up to d modulo phi, so the product of the partials is x^d mod n. With n =
  // 33, x = 2 and d = 3 split into 2, 3 and 18, the partials 4, 8 and 25 multiply to 800, and 800
  // mod 33 is 8 = 2^3.
  std::optional<BigInt> CombineFragmentsDecryptRes(const std::vector<BigInt>& partials,
                                                   const BigInt& n) const override {
    if (partials.empty()) return std::nullopt;
    BigInt acc(1);
    for (const auto& p : partials) acc = (acc * p) % n;
    return acc;
  }

  Result<RsaPrivateKey> ConvertPrivateKeyFromPEM(ByteView pem) const override {
    auto b = internal::DecodeFirstPem(pem);
    if (!b) return Fail("Unable to decode RSA private Key.");
    return BytesToPrvKey(b->Der);
  }
  Result<std::string> ConvertPrivateKeyToPEM(const RsaPrivateKey& key) const override {
    MORVELIN_TRY(der, internal::EncodeTypeSpecificPrivate(key.pkey()));
    return internal::EncodePem("RSA PRIVATE KEY", der);
  }
  Result<std::string> ConvertPrivateKeyToPkcs8PEM(const RsaPrivateKey& key) const override {
    auto der = internal::EncodePkcs8(key.pkey());
    if (!der) return Fail("Failed to marshal private key. {}", der.error().Message());
    return internal::EncodePem("PRIVATE KEY", *der);
  }
  Result<RsaPublicKey> ConvertPublicKeyFromPEM(ByteView pem) const override {
    auto b = internal::DecodeFirstPem(pem);
    if (!b) return Fail("Unable to decode RSA public Key.");
    return BytesToPubKey(b->Der);
  }
  // The body is SPKI, the form BytesToPubKey parses, so the text reads back through
  // ConvertPublicKeyFromPEM.
  Result<std::string> ConvertPublicKeyToPEM(const RsaPublicKey& key) const override {
    auto der = internal::EncodeSpki(key.pkey());
    if (!der) return Fail("Failed to marshal public key. {}", der.error().Message());
    return internal::EncodePem("RSA PUBLIC KEY", *der);
  }

  std::unique_ptr<MpcFragment> CreateCustomFragment(const BigInt& fd, const BigInt& n) const override {
    return std::make_unique<MpcFragmentImpl>(fd, n);
  }

  // Plain exponentiation without padding. The number m must be below the modulus, or the result no
  // longer determines it.
  BigInt Encrypt(const RsaPublicKey& key, const BigInt& m) const override {
    return m.ModExp(key.E(), key.N());
  }

  Result<RsaPrivateKey> GenerateRSA1024Key() const override { return Generate(1024); }
  Result<RsaPrivateKey> GenerateRSA128Key() const override { return Generate(128); }
  Result<RsaPrivateKey> GenerateRSA2048Key() const override { return Generate(2048); }
  Result<RsaPrivateKey> GenerateRSA3072Key() const override { return Generate(3072); }
  Result<RsaPrivateKey> GenerateRSA4096Key() const override { return Generate(4096); }
  Result<std::pair<Bytes, Bytes>> GenerateRSA2048KeyPair() const override { return Pair(2048); }
  Result<std::pair<Bytes, Bytes>> GenerateRSA3072KeyPair() const override { return Pair(3072); }
  Result<std::pair<Bytes, Bytes>> GenerateRSA4096KeyPair() const override { return Pair(4096); }

  // Combines the partials and strips the padding. The failures share one message, so the caller
  // cannot tell which check refused the input.
  Result<Bytes> MpcPostDecryptPKCS1v15(const std::vector<BigInt>& partials,
                                       const RsaPublicKey& key) const override {
    int k = key.Size();
    if (k < 11) return Fail("crypto/rsa: decryption error");
    auto m = CombineFragmentsDecryptRes(partials, key.N());
    if (!m) return Fail("crypto/rsa: decryption error");
    CheckedEm c = CheckPkcs1v15(m->ToBytesPadded(static_cast<size_t>(k)));
    if (c.valid == 0) return Fail("crypto/rsa: decryption error");
    // The message starts right after the separator and is empty when the separator is the last
    // byte.
    return Bytes(c.em.begin() + c.index + 1, c.em.end());
  }

  // Returns 16 bytes in every case: the decrypted key when padding and length fit, otherwise the
  // fallback, filled up with zeros if it is shorter. Bad padding is not reported to the caller.
  Bytes MpcPostDecryptPKCS1v15SessionKey(const std::vector<std::optional<BigInt>>& partials,
                                         const RsaPublicKey* key, ByteView fallback) const override {
    Bytes out(16, 0);
    std::copy_n(fallback.begin(), std::min<size_t>(16, fallback.size()), out.begin());
    if (key == nullptr || key->N().IsZero() || partials.empty()) return out;
    std::vector<BigInt> present;
    for (const auto& p : partials) {
      if (!p) return out;
      present.push_back(*p);
    }
    int k = key->Size();
    if (k < 11 || k < 16) return out;
    auto m = CombineFragmentsDecryptRes(present, key->N());
    CheckedEm c = CheckPkcs1v15(m->ToBytesPadded(static_cast<size_t>(k)));
    // Requires exactly 16 bytes behind the separator: for k = 256 it must sit at index 239. The
    // loop below does the same work for either outcome.
    int take = c.valid & CtEq(k - (c.index + 1), 16);
    for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(CtSelect(take, c.em[k - 16 + i], out[i]));
    return out;
  }

  // Here em is the padded block the partials were computed from. It is compared as a number, so
  // its leading zeros do not matter, but its length sets the length of the signature.
  Result<Bytes> MpcPostSignPKCS1v15(const std::vector<BigInt>& partials, const RsaPublicKey& key,
                                    ByteView em) const override {
    auto s = CombineFragmentsDecryptRes(partials, key.N());
    // Every signature is checked before it leaves: a wrong or stale fragment
    // must not produce a bad signature.
    if (!s || s->ModExp(key.E(), key.N()) != BigInt::FromBytes(em)) return Fail("rsa-mpc: internal error");
    return s->ToBytesPadded(em.size());
  }
  Result<Bytes> MpcPostSignSsaPss(const std::vector<BigInt>& partials, const RsaPublicKey& key,
                                  ByteView em) const override {
    return MpcPostSignPKCS1v15(partials, key, em);
  }

  // Checks the key before fragments are used: the exponent must lie between 2 and 2^31 - 1, and
  // the modulus must have at least 11 bytes.
  Result<void> MpcPreDecryptPKCS1v15(const RsaPublicKey* key) const override {
    if (key == nullptr || key->N().IsZero()) return Fail("crypto/rsa: missing public modulus");
    if (key->E() < BigInt(2)) return Fail("crypto/rsa: public exponent too small");
    if (key->E() > BigInt(0x7fffffff)) return Fail("crypto/rsa: public exponent too large");
    if (key->Size() <= 10) return Fail("crypto/rsa: decryption error");
    return {};
  }

  // Builds the block 00 01 ff .. ff 00 followed by prefix and digest. For 2048 bits and SHA-256
  // these take 19 + 32 = 51 bytes, so the separator is at index 204 with 202 bytes of 0xff before
  // it. Without a hash the digest goes in as given, with no prefix or length check.
  Result<Bytes> MpcPreSignPKCS1v15(const BigInt& n, std::optional<Hash> hash,
                                   ByteView digest) const override {
    Bytes t;
    if (hash) {
      if (digest.size() != HashSize(*hash)) return Fail("crypto/rsa: input must be hashed message");
      auto prefix = DigestInfoPrefix(*hash);
      if (!prefix) return Fail("crypto/rsa: unsupported hash function");
      t = std::move(*prefix);
    }
    t.insert(t.end(), digest.begin(), digest.end());
    size_t k = (static_cast<size_t>(n.BitLen()) + 7) / 8;
    // The 11 is three fixed bytes plus at least eight bytes of 0xff.
    if (k < t.size() + 11) return Fail("crypto/rsa: message too long for RSA key size");
    Bytes em(k, 0xff);
    em[0] = 0x00;
    em[1] = 0x01;
    em[k - t.size() - 1] = 0x00;
    std::copy(t.begin(), t.end(), em.begin() + static_cast<std::ptrdiff_t>(k - t.size()));
    return em;
  }

  Result<Bytes> MpcPreSignSsaPss(const BigInt& n, int k, Hash hash, ByteView digest) const override {
    if (hash != Hash::SHA256 && hash != Hash::SHA384 && hash != Hash::SHA512)
      return Fail("invalid hash function");
    if (digest.size() != HashSize(hash)) return Fail("crypto/rsa: input must be hashed message");
    // The salt is as long as the digest and new for each call, so two calls give different blocks.
    // All fragments must therefore work on the same returned block.
    MORVELIN_TRY(
        salt, NewRandEngine(SystemRandSource())->GenerateRandomBytes(static_cast<int64_t>(HashSize(hash))));
    return SignPSSWithSalt(n.BitLen(), k, hash, digest, salt);
  }

  // Tries the binary forms before PEM and replaces the errors of both attempts with one general
  // message.
  Result<RsaPrivateKey> ParsePrivateKey(ByteView data) const override {
    if (auto k = BytesToPrvKey(data)) return k;
    if (auto k = ConvertPrivateKeyFromPEM(data)) return k;
    return Fail("failed to parse private key");
  }

  Result<Bytes> Sign(ByteView data, const RsaPrivateKey& key) const override {
    return SignWithOptions(data, key, SignOptions{false, "SHA256"});
  }

  Result<Bytes> SignPssSsa(ByteView digest, Hash hash, const RsaPrivateKey& key) const override {
    if (digest.size() != HashSize(hash)) return Fail("crypto/rsa: input must be hashed with given hash");
    return PkeySign(key.pkey(), digest, hash, true);
  }

  Result<Bytes> SignWithOptions(ByteView data, const RsaPrivateKey& key,
                                const SignOptions& opts) const override {
    MORVELIN_TRY(h, MethodHash(opts.SignatureMethod));
    Bytes digest = opts.Hashed ? ToBytes(data) : HashData(h, data);
    // Catches a text passed with Hashed set, and also the empty result HashData gives on failure.
    if (digest.size() != HashSize(h)) return Fail("crypto/rsa: input must be hashed message");
    return PkeySign(key.pkey(), digest, h, false);
  }

  // Splits d into fragments that add up to d modulo phi: count - 1 random ones and a last one that
  // makes up the difference. For primes 3 and 11, phi is 20; with d = 3 and count 3 the bound is
  // 19 / 4 = 4. Draws of 2 and 3 sum to 5, the last fragment is 3 + 20 - 5 = 18, and 23 mod 20 is
  // 3.
  Result<std::vector<std::unique_ptr<MpcFragment>>> SplitPrvKey(RandSource& random, const RsaPrivateKey& key,
                                                                int count,
                                                                const Bytes* external) const override {
    if (count < 1) return Fail("fragment count must be at least 1");
    BigInt phi = calcPhi(key.Primes());
    // Dividing by count + 1 keeps the sum of the random fragments below phi.
    BigInt bound = (phi - BigInt(1)) / BigInt(static_cast<uint64_t>(count) + 1);
    BigInt sum;
    // An external fragment is counted in the sum but not returned, so its partial result is needed
    // as well when combining. Its length must equal the byte length of the bound.
    if (external != nullptr) {
      if (external->size() != bound.ToBytes().size()) return Fail("invalid external fragment");
      sum = BigInt::FromBytes(*external);
    }
    std::vector<std::unique_ptr<MpcFragment>> out;
    for (int i = 1; i < count; ++i) {
      MORVELIN_TRY(r, internal::RandInt(random, bound));
      sum = sum + r;
      out.push_back(std::make_unique<MpcFragmentImpl>(std::move(r), key.Public().N()));
    }
    // (d - sum) mod phi, kept non-negative: add phi until d exceeds sum.
    BigInt d = key.D();
    BigInt s = sum % phi;
    BigInt last = d >= s ? (d - s) % phi : (d + phi - s) % phi;
    out.push_back(std::make_unique<MpcFragmentImpl>(std::move(last), key.Public().N()));
    return out;
  }

  Result<void> Verify(ByteView data, ByteView sig, const RsaPublicKey& key) const override {
    return VerifyWithOptions(data, sig, key, SignOptions{false, "SHA256"});
  }
  Result<void> VerifyPssSsa(ByteView digest, ByteView sig, Hash hash,
                            const RsaPublicKey& key) const override {
    return PkeyVerify(key.pkey(), digest, sig, hash, true);
  }
  Result<void> VerifyWithOptions(ByteView data, ByteView sig, const RsaPublicKey& key,
                                 const SignOptions& opts) const override {
    MORVELIN_TRY(h, MethodHash(opts.SignatureMethod));
    Bytes digest = opts.Hashed ? ToBytes(data) : HashData(h, data);
    return PkeyVerify(key.pkey(), digest, sig, h, false);
  }

 private:
  // The size-specific generators all end here, so the minimum holds for each of them: a request
  // for 128 bits returns the error.
  static Result<RsaPrivateKey> Generate(int bits) {
    if (bits < 1024) return Fail("crypto/rsa: {}-bit keys are insecure", bits);
    EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
    if (k == nullptr) return Fail(internal::SslError("crypto/rsa: key generation failed"));
    return RsaPrivateKey::FromPkey(internal::AdoptPkey(k));
  }
  // Returns DER, private key first. The public half is PKCS#1, not the SPKI form that
  // ConvertPublicKeyToPEM writes.
  static Result<std::pair<Bytes, Bytes>> Pair(int bits) {
    auto k = Generate(bits);
    if (!k) return Fail("Failed to generate RSA key pair");
    auto priv = internal::EncodeTypeSpecificPrivate(k->pkey());
    auto pub = internal::EncodePkcs1Public(k->pkey());
    if (!priv || !pub) return Fail("Failed to generate RSA key pair");
    return std::make_pair(std::move(*priv), std::move(*pub));
  }
};

using internal::PutSshString;

// SSH integers are signed, so a set top bit needs a zero byte in front: 0x80 becomes 00 80, while
// 65537 stays 01 00 01.
void PutSshMpInt(Bytes& out, const BigInt& v) {
  Bytes b = v.ToBytes();
  if (!b.empty() && (b[0] & 0x80) != 0) b.insert(b.begin(), 0);
  PutSshString(out, b);
}

}  // namespace

// Lengths are in bytes; 36 is 16 for MD5 plus 20 for SHA-1. They must match what EvpDigest
// produces, as the padding code computes its offsets from them.
size_t HashSize(Hash h) {
  switch (h) {
    case Hash::MD4:
    case Hash::MD5:
      return 16;
    case Hash::SHA1:
    case Hash::RIPEMD160:
      return 20;
    case Hash::SHA224:
    case Hash::SHA3_224:
    case Hash::SHA512_224:
      return 28;
    case Hash::SHA256:
    case Hash::SHA3_256:
    case Hash::SHA512_256:
      return 32;
    case Hash::MD5SHA1:
      return 36;
    case Hash::SHA384:
    case Hash::SHA3_384:
      return 48;
    case Hash::SHA512:
    case Hash::SHA3_512:
      return 64;
  }
  return 0;
}

Bytes HashData(Hash h, ByteView data) { return EvpDigest(h, data); }

Result<RsaPublicKey> RsaPublicKey::FromPkey(std::shared_ptr<evp_pkey_st> pkey) {
  if (!internal::IsRsa(pkey.get())) return Fail("Public key is not in RSA format");
  RsaPublicKey k;
  k.n_ = GetBn(pkey.get(), OSSL_PKEY_PARAM_RSA_N);
  k.e_ = GetBn(pkey.get(), OSSL_PKEY_PARAM_RSA_E);
  // Moved only now, because the reads above still go through the pointer.
  k.pkey_ = std::move(pkey);
  return k;
}

Result<RsaPublicKey> RsaPublicKey::FromNumbers(const BigInt& n, const BigInt& e) {
  MORVELIN_TRY(pkey, internal::RsaFromNumbers(n, e, nullptr, {}));
  return FromPkey(pkey);
}

// The public part shares the same OpenSSL handle, while d and the primes are read out as numbers
// for SplitPrvKey.
Result<RsaPrivateKey> RsaPrivateKey::FromPkey(std::shared_ptr<evp_pkey_st> pkey) {
  if (!internal::IsRsa(pkey.get())) return Fail("Private key is not in RSA format");
  RsaPrivateKey k;
  MORVELIN_TRY(pub, RsaPublicKey::FromPkey(pkey));
  k.pub_ = std::move(pub);
  k.d_ = GetBn(pkey.get(), OSSL_PKEY_PARAM_RSA_D);
  static const char* kFactors[] = {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2,
                                   OSSL_PKEY_PARAM_RSA_FACTOR3, OSSL_PKEY_PARAM_RSA_FACTOR4,
                                   OSSL_PKEY_PARAM_RSA_FACTOR5, OSSL_PKEY_PARAM_RSA_FACTOR6,
                                   OSSL_PKEY_PARAM_RSA_FACTOR7, OSSL_PKEY_PARAM_RSA_FACTOR8,
                                   OSSL_PKEY_PARAM_RSA_FACTOR9, OSSL_PKEY_PARAM_RSA_FACTOR10};
  for (const char* f : kFactors) {
    BigInt p = GetBn(pkey.get(), f);
    // Factors are numbered without gaps, so the first missing one ends the list; a two-prime key
    // stops at the third.
    if (p.IsZero()) break;
    k.primes_.push_back(std::move(p));
  }
  k.pkey_ = std::move(pkey);
  return k;
}

// The blob holds three length-prefixed fields in a fixed order: type name, exponent, modulus. The
// exponent comes before the modulus.
Result<std::string> ConvertRawKeyToSshKey(const RsaPublicKey& key) {
  if (key.N().IsZero()) return Fail("failed to create SSH key: {}", "ssh: unsupported key");
  Bytes blob;
  PutSshString(blob, AsBytes("ssh-rsa"));
  PutSshMpInt(blob, key.E());
  PutSshMpInt(blob, key.N());
  return "ssh-rsa " + Base64Encode(blob);
}

// Here k is the modulus length in bytes. For 1025 bits the encoding covers 1024 bits, or 128
// bytes, while k is 129, so one zero byte goes in front.
Result<Bytes> SignPSSWithSalt(int modBits, int k, Hash hash, ByteView digest, ByteView salt) {
  MORVELIN_TRY(em, EmsaPssEncode(digest, modBits - 1, salt, hash));
  if (em.size() < static_cast<size_t>(k)) em.insert(em.begin(), static_cast<size_t>(k) - em.size(), 0);
  return em;
}

// Holds for distinct primes, however many there are: 3 and 11 give 2 * 10 = 20. An empty list
// gives 1.
BigInt calcPhi(const std::vector<BigInt>& primes) {
  BigInt phi(1);
  for (const auto& p : primes) phi = phi * (p - BigInt(1));
  return phi;
}

namespace internal {
std::unique_ptr<RsaEngine> NewRsaEngine() { return std::make_unique<RsaApiImpl>(); }
}  // namespace internal

}  // namespace morvelin::crypto_ex
