/*
 * Builds, signs and checks JSON Web Tokens on top of OpenSSL. Parsing splits the text at its dots,
 * reads the header and claims, and looks up the method the header names in one constant table. The
 * caller's key function then supplies a key, and the claims' times and the signature are both
 * checked before the token is marked valid. Signing goes the other way, from header and claims to
 * the signing input and its signature. Parsing failures carry bit flags for their kinds beside the
 * message, and these flags are combined when several checks fail.
 */
#include "infra/jwt/jwt.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "core/duration.h"
#include "core/gotime.h"
#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::jwt {

// ---- errors ---------------------------------------------------------------

uint32_t ErrorKinds(const Error& err) {
  // Zero means that no ValidationError was found. ParseWithClaims reads it as a failure not yet
  // sorted into kinds and assigns one itself.
  const ValidationError* v = err.As<ValidationError>();
  return v == nullptr ? 0 : v->Errors;
}

Error NewValidationError(std::string message, uint32_t kinds) {
  return Error::WithPayload(std::move(message), ValidationError{kinds});
}

namespace {

// A failure of kinds `kinds` that reads like `inner`, keeping it as cause.
Error wrapValidation(Error inner, uint32_t kinds) {
  // The message is copied out first, because `inner` is moved away as the cause in the next
  // statement.
  std::string msg = inner.Message();
  return Error::WithPayload(std::move(msg), ValidationError{kinds}, std::move(inner));
}

// ---- OpenSSL plumbing ----

struct PkeyFree {
  // Drops one reference, since OpenSSL counts the holders of an EVP_PKEY. A key that came in
  // through FromPkeyRef therefore lives on for its other holders.
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct SigFree {
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Takes the size of the hash, not of the curve: ES512 passes 512 here although its curve has 521
// bits. Any number other than 256 and 384 selects SHA-512.
const EVP_MD* mdOf(int bits) {
  switch (bits) {
    case 256: return EVP_sha256();
    case 384: return EVP_sha384();
    default: return EVP_sha512();
  }
}

bool isPrivate(const Key& k) {
  return k.kind() == Key::Kind::RsaPrivate || k.kind() == Key::Kind::EcPrivate || k.kind() == Key::Kind::EdPrivate;
}
bool isRsa(const Key& k) { return k.kind() == Key::Kind::RsaPrivate || k.kind() == Key::Kind::RsaPublic; }
bool isEc(const Key& k) { return k.kind() == Key::Kind::EcPrivate || k.kind() == Key::Kind::EcPublic; }

// Digest-signs `data`; `pss` selects RSA-PSS with the salt as long as the hash.
std::optional<std::string> digestSign(EVP_PKEY* key, const EVP_MD* md, std::string_view data, bool pss) {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  // `pctx` is set by the init call and belongs to `ctx`, so the padding can be chosen only after
  // this line and `pctx` is not freed separately.
  if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, md, nullptr, key) != 1) return std::nullopt;
  if (pss && (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
              EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) != 1)) {
    return std::nullopt;
  }
  size_t len = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  // The first call only asks for the greatest length, the second signs. A DER-encoded ECDSA
  // signature can come out shorter than that, hence the final resize. The one-shot call also
  // serves Ed25519, which OpenSSL does not sign piecewise.
  if (EVP_DigestSign(ctx.get(), nullptr, &len, in, data.size()) != 1) return std::nullopt;
  std::string out(len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, in, data.size()) != 1) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// A wrong signature (0) and an OpenSSL error (negative) both read as false. For PSS the salt
// length is taken from the signature itself, so tokens verify even if their signer used a length
// other than the one digestSign writes. Entries left in OpenSSL's error queue are for the caller
// to clear.
bool digestVerify(EVP_PKEY* key, const EVP_MD* md, std::string_view data, std::string_view sig, bool pss) {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, md, nullptr, key) != 1) return false;
  if (pss && (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
              EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_AUTO) != 1)) {
    return false;
  }
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

// ---- the methods ----

class HmacMethod final : public SigningMethod {
 public:
  HmacMethod(std::string_view alg, int bits) : alg_(alg), bits_(bits) {}
  std::string_view Alg() const override { return alg_; }
  Family family() const override { return Family::HMAC; }
  Result<std::string> Sign(std::string_view s, const Key& key) const override {
    // The token's header picks the method, so a key made for RSA or EC can arrive here. It is
    // refused by kind before its unset secret could be used for a MAC.
    if (key.kind() != Key::Kind::Secret) return Fail(Error(std::string(kErrInvalidKeyType)));
    return mac(s, key.secret());
  }
  Result<void> Verify(std::string_view s, std::string_view sig, const Key& key) const override {
    if (key.kind() != Key::Kind::Secret) return Fail(Error(std::string(kErrInvalidKeyType)));
    MORVELIN_TRY(want, mac(s, key.secret()));
    // The lengths are compared first because CRYPTO_memcmp reads sig.size() bytes from both sides.
    // It takes the same time wherever the bytes differ, so the duration does not tell how much of
    // a guessed signature was right.
    if (want.size() != sig.size() || CRYPTO_memcmp(want.data(), sig.data(), sig.size()) != 0) {
      return Fail(Error(std::string(kErrSignatureInvalid)));
    }
    return {};
  }

 private:
  Result<std::string> mac(std::string_view s, const std::string& secret) const {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (HMAC(mdOf(bits_), secret.data(), static_cast<int>(secret.size()),
             reinterpret_cast<const unsigned char*>(s.data()), s.size(), out, &len) == nullptr) {
      ERR_clear_error();
      return Fail("the requested hash function is unavailable");
    }
    return std::string(reinterpret_cast<char*>(out), len);
  }
  // A view, not a copy: the text must outlive the method, as the string literals passed in
  // methods() do.
  std::string_view alg_;
  int bits_;
};

class RsaMethod final : public SigningMethod {
 public:
  RsaMethod(std::string_view alg, int bits, bool pss) : alg_(alg), bits_(bits), pss_(pss) {}
  std::string_view Alg() const override { return alg_; }
  Family family() const override { return pss_ ? Family::RSAPSS : Family::RSA; }
  Result<std::string> Sign(std::string_view s, const Key& key) const override {
    if (key.kind() != Key::Kind::RsaPrivate) return Fail(Error(std::string(kErrInvalidKey)));
    auto sig = digestSign(key.pkey(), mdOf(bits_), s, pss_);
    if (!sig) {
      // OpenSSL keeps its errors in a queue per thread. Clearing it stops a later, unrelated call
      // on this thread from finding this failure there.
      ERR_clear_error();
      return Fail("crypto/rsa: signing failed");
    }
    return *sig;
  }
  Result<void> Verify(std::string_view s, std::string_view sig, const Key& key) const override {
    // A private key is accepted as well, because it contains the public half that verification
    // needs.
    if (!isRsa(key)) return Fail(Error(std::string(kErrInvalidKeyType)));
    if (!digestVerify(key.pkey(), mdOf(bits_), s, sig, pss_)) {
      ERR_clear_error();
      return Fail(Error(std::string(kErrRSAVerification)));
    }
    return {};
  }

 private:
  std::string_view alg_;
  int bits_;
  bool pss_;
};

// Converts between two signature forms: a token carries r and s side by side at a fixed width,
// while OpenSSL reads and writes DER. The width is the curve's size rounded up to bytes, so ES512
// has (521 + 7) / 8 = 66 bytes per number and 132 in all.
class EcdsaMethod final : public SigningMethod {
 public:
  EcdsaMethod(std::string_view alg, int hashBits, int curveBits)
      : alg_(alg), hashBits_(hashBits), curveBits_(curveBits), keySize_((curveBits + 7) / 8) {}
  std::string_view Alg() const override { return alg_; }
  Family family() const override { return Family::ECDSA; }
  Result<std::string> Sign(std::string_view s, const Key& key) const override {
    // The curve is checked along with the kind, since the numbers from a larger curve need not fit
    // the fixed width: P-384 needs 48 bytes, ES256 leaves 32.
    if (key.kind() != Key::Kind::EcPrivate || key.curveBits() != curveBits_) {
      return Fail(Error(std::string(kErrInvalidKey)));
    }
    auto der = digestSign(key.pkey(), mdOf(hashBits_), s, false);
    if (!der) {
      ERR_clear_error();
      return Fail("crypto/ecdsa: signing failed");
    }
    // DER -> r || s, each left-padded to the curve's byte length.
    const auto* p = reinterpret_cast<const unsigned char*>(der->data());
    // d2i_ECDSA_SIG moves the pointer it is given, so it gets `p` and not the string's own
    // pointer. A null result is caught in the condition below before r and s are read from it.
    std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der->size())));
    std::string out(static_cast<size_t>(2 * keySize_), '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (!sig || BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), o, keySize_) < 0 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), o + keySize_, keySize_) < 0) {
      ERR_clear_error();
      return Fail("crypto/ecdsa: signing failed");
    }
    return out;
  }
  Result<void> Verify(std::string_view s, std::string_view sig, const Key& key) const override {
    if (!isEc(key)) return Fail(Error(std::string(kErrInvalidKeyType)));
    Error bad{std::string(kErrECDSAVerification)};
    // This exact length is what lets the two reads of keySize_ bytes below stay inside `sig`.
    if (sig.size() != static_cast<size_t>(2 * keySize_)) return Fail(bad);
    const auto* p = reinterpret_cast<const unsigned char*>(sig.data());
    std::unique_ptr<ECDSA_SIG, SigFree> es(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(p, keySize_, nullptr);
    BIGNUM* ss = BN_bin2bn(p + keySize_, keySize_, nullptr);
    // ECDSA_SIG_set0 takes ownership of both numbers, but only when it succeeds. On the failure
    // path they still belong to this function and are freed here; BN_free accepts null.
    if (!es || r == nullptr || ss == nullptr || ECDSA_SIG_set0(es.get(), r, ss) != 1) {
      BN_free(r);
      BN_free(ss);
      ERR_clear_error();
      return Fail(bad);
    }
    // With a null pointer passed in, i2d_ECDSA_SIG allocates the buffer itself. It must be
    // released with OPENSSL_free, and only after digestVerify has read it.
    unsigned char* derBuf = nullptr;
    int len = i2d_ECDSA_SIG(es.get(), &derBuf);
    if (len <= 0) {
      ERR_clear_error();
      return Fail(bad);
    }
    bool ok = digestVerify(key.pkey(), mdOf(hashBits_), s,
                           std::string_view(reinterpret_cast<char*>(derBuf), static_cast<size_t>(len)), false);
    OPENSSL_free(derBuf);
    if (!ok) {
      ERR_clear_error();
      return Fail(bad);
    }
    return {};
  }

 private:
  std::string_view alg_;
  int hashBits_;
  int curveBits_;
  int keySize_;
};

class EdDsaMethod final : public SigningMethod {
 public:
  std::string_view Alg() const override { return "EdDSA"; }
  Family family() const override { return Family::EdDSA; }
  Result<std::string> Sign(std::string_view s, const Key& key) const override {
    if (key.kind() != Key::Kind::EdPrivate) return Fail(Error(std::string(kErrInvalidKeyType)));
    // Ed25519 does its own hashing, and OpenSSL requires the digest to be null for it.
    auto sig = digestSign(key.pkey(), nullptr, s, false);
    if (!sig) {
      ERR_clear_error();
      return Fail("ed25519: signing failed");
    }
    return *sig;
  }
  Result<void> Verify(std::string_view s, std::string_view sig, const Key& key) const override {
    if (key.kind() != Key::Kind::EdPrivate && key.kind() != Key::Kind::EdPublic) {
      return Fail(Error(std::string(kErrInvalidKeyType)));
    }
    if (!digestVerify(key.pkey(), nullptr, s, sig, false)) {
      ERR_clear_error();
      return Fail("ed25519: verification error");
    }
    return {};
  }
};

// "none" is known so that a token naming it reads as refused, not unknown.
class NoneMethod final : public SigningMethod {
 public:
  std::string_view Alg() const override { return "none"; }
  Family family() const override { return Family::None; }
  Result<std::string> Sign(std::string_view, const Key&) const override { return Fail(disallowed()); }
  Result<void> Verify(std::string_view, std::string_view, const Key&) const override { return Fail(disallowed()); }

 private:
  static Error disallowed() {
    return NewValidationError("'none' signature type is not allowed", ValidationErrorSignatureInvalid);
  }
};

// The objects are created once, on the first call, and last until the program ends, so the
// pointers handed out can be kept and compared. The array size must match the list: with an entry
// too few, the last element would be null and the loops over the table would dereference it.
const std::array<const SigningMethod*, 14>& methods() {
  static const HmacMethod hs256("HS256", 256), hs384("HS384", 384), hs512("HS512", 512);
  static const RsaMethod rs256("RS256", 256, false), rs384("RS384", 384, false), rs512("RS512", 512, false);
  static const RsaMethod ps256("PS256", 256, true), ps384("PS384", 384, true), ps512("PS512", 512, true);
  static const EcdsaMethod es256("ES256", 256, 256), es384("ES384", 384, 384), es512("ES512", 512, 521);
  static const EdDsaMethod eddsa;
  static const NoneMethod none;
  static const std::array<const SigningMethod*, 14> all = {&hs256, &hs384, &hs512, &rs256, &rs384,
                                                           &rs512, &ps256, &ps384, &ps512, &es256,
                                                           &es384, &es512, &eddsa, &none};
  return all;
}

int64_t nowUnix() { return Time::Now().UnixSeconds(); }

// A time claim in whole seconds. A number past what the seconds hold reads
// as the nearest they do (a date a trillion years away is as far as one of
// 292 billion), never as a wrapped or undefined value; a NaN, which no JSON
// carries, reads as `nan`, the value that fails the claim's check.
std::optional<int64_t> numberClaim(const AnyMap& m, const char* name, int64_t nan) {
  auto it = m.find(name);
  if (it == m.end()) return std::nullopt;
  const double* d = it->second.As<double>();
  if (d == nullptr) return std::nullopt;
  constexpr double kPast = 9223372036854775808.0;  // 2^63
  if (std::isnan(*d)) return nan;
  // 2^63 is exact as a double but one more than int64_t holds, so it is clamped too. -2^63 does
  // fit, hence the strict comparison on the other side.
  if (*d >= kPast) return std::numeric_limits<int64_t>::max();
  if (*d < -kPast) return std::numeric_limits<int64_t>::min();
  // The fraction is dropped toward zero: 1700000000.9 becomes 1700000000.
  return static_cast<int64_t>(*d);
}

}  // namespace

// ---- base64url ------------------------------------------------------------

std::string EncodeSegment(std::string_view data) { return urlx::Base64RawURLEncode(data); }

// Takes segments with or without padding: "YQ==" goes to the padded decoder, "YQ" to the raw one,
// and both give "a".
Result<std::string> DecodeSegment(std::string_view segment) {
  if (segment.find('=') != std::string_view::npos) return urlx::Base64URLDecode(segment);
  return urlx::Base64RawURLDecode(segment);
}

Result<Segments> SplitToken(std::string_view text) {
  size_t d1 = text.find('.');
  // The test for npos is needed because npos + 1 wraps to 0 and would start the search again from
  // the beginning.
  size_t d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
  if (d2 == std::string_view::npos || text.find('.', d2 + 1) != std::string_view::npos) {
    return Fail(NewValidationError("token contains an invalid number of segments", ValidationErrorMalformed));
  }
  // The parts are views into `text`, which must outlive them, and any of them may be empty. For
  // "aa.bbb.c" the dots are at 2 and 6, so the claims start at 3 and have 6 - 2 - 1 = 3
  // characters.
  return Segments{text.substr(0, d1), text.substr(d1 + 1, d2 - d1 - 1), text.substr(d2 + 1)};
}

// Decodes the middle segment alone. Neither the header nor the signature is looked at, so the
// result says nothing about who issued the token.
Result<std::string> ClaimsSegment(std::string_view text) {
  MORVELIN_TRY(parts, SplitToken(text));
  auto claims = DecodeSegment(parts.claims);
  if (!claims) return Fail(wrapValidation(claims.error(), ValidationErrorMalformed));
  return std::move(*claims);
}

// ---- keys -----------------------------------------------------------------

Key Key::Secret(std::string secret) {
  Key k;
  k.kind_ = Kind::Secret;
  k.secret_ = std::move(secret);
  return k;
}

// `priv` is the caller's word; the key is not examined for a private part. A null pointer gives a
// default Key, and an algorithm outside the list gives Kind::Other, which the signing methods
// refuse.
Key Key::FromPkey(std::shared_ptr<evp_pkey_st> pkey, bool priv) {
  Key k;
  if (!pkey) return k;
  switch (EVP_PKEY_get_base_id(pkey.get())) {
    case EVP_PKEY_RSA:
    case EVP_PKEY_RSA_PSS:
      k.kind_ = priv ? Kind::RsaPrivate : Kind::RsaPublic;
      break;
    case EVP_PKEY_EC:
      k.kind_ = priv ? Kind::EcPrivate : Kind::EcPublic;
      // EcdsaMethod::Sign compares this with its own curve size, 521 for ES512.
      k.curveBits_ = EVP_PKEY_get_bits(pkey.get());
      break;
    case EVP_PKEY_ED25519:
      k.kind_ = priv ? Kind::EdPrivate : Kind::EdPublic;
      break;
    default:
      k.kind_ = Kind::Other;
  }
  k.pkey_ = std::move(pkey);
  return k;
}

// Takes a reference of its own, so the caller keeps theirs and must still release it.
Key Key::FromPkeyRef(evp_pkey_st* pkey, bool priv) {
  if (pkey == nullptr || EVP_PKEY_up_ref(pkey) != 1) return Key();
  return FromPkey(std::shared_ptr<evp_pkey_st>(pkey, PkeyFree{}), priv);
}

Result<Key> ParsePrivateKeyFromPEM(std::string_view pem) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  // With no callback, the last argument serves as the passphrase. Without one OpenSSL would ask at
  // the terminal when the key is encrypted.
  EVP_PKEY* p = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>("")) : nullptr;
  ERR_clear_error();
  if (p == nullptr) return Fail("invalid key: Key must be a PEM encoded PKCS1 or PKCS8 key");
  return Key::FromPkey(std::shared_ptr<evp_pkey_st>(p, PkeyFree{}), true);
}

Result<Key> ParsePublicKeyFromPEM(std::string_view pem) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  EVP_PKEY* p = bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  if (p == nullptr && bio) {
    // The first attempt has consumed the buffer, so it is rewound before the same text is tried as
    // a certificate.
    BIO_reset(bio.get());
    if (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
      // X509_get_pubkey returns a reference of its own, so the certificate can be freed at once.
      p = X509_get_pubkey(cert);
      X509_free(cert);
    }
  }
  // Done on success too: when the text is a certificate, the failed first attempt has left its
  // errors behind.
  ERR_clear_error();
  if (p == nullptr) return Fail("invalid key: Key must be a PEM encoded public key or certificate");
  return Key::FromPkey(std::shared_ptr<evp_pkey_st>(p, PkeyFree{}), false);
}

// A secret or a public key comes back unchanged. For a private key the result shares the same
// EVP_PKEY and only its kind changes, and the kind is what the Sign methods check.
Key PublicOf(const Key& key) {
  Key k = key;
  if (isPrivate(key)) k = Key::FromPkeyRef(key.pkey(), false);
  return k;
}

// ---- methods --------------------------------------------------------------

const SigningMethod* GetSigningMethod(std::string_view alg) {
  // The match is exact, case included, so "hs256" finds nothing and gives null.
  for (const SigningMethod* m : methods()) {
    if (m->Alg() == alg) return m;
  }
  return nullptr;
}

std::vector<std::string> GetAlgorithms() {
  std::vector<std::string> out;
  for (const SigningMethod* m : methods()) out.emplace_back(m->Alg());
  return out;
}

// ---- claims ---------------------------------------------------------------

bool StandardClaims::VerifyAudience(std::string_view cmp, bool required) const {
  // An empty field stands for an absent claim, which passes unless `required` is set. The other
  // Verify methods of StandardClaims treat their empty or zero fields likewise.
  if (Audience.empty()) return !required;
  return Audience.size() == cmp.size() && CRYPTO_memcmp(Audience.data(), cmp.data(), cmp.size()) == 0;
}
bool StandardClaims::VerifyIssuer(std::string_view cmp, bool required) const {
  if (Issuer.empty()) return !required;
  return Issuer.size() == cmp.size() && CRYPTO_memcmp(Issuer.data(), cmp.data(), cmp.size()) == 0;
}
bool StandardClaims::VerifyExpiresAt(int64_t now, bool required) const {
  // The second of expiry itself still counts as valid, as it does in timeChecks.
  return ExpiresAt == 0 ? !required : now <= ExpiresAt;
}
bool StandardClaims::VerifyIssuedAt(int64_t now, bool required) const {
  return IssuedAt == 0 ? !required : now >= IssuedAt;
}
bool StandardClaims::VerifyNotBefore(int64_t now, bool required) const {
  return NotBefore == 0 ? !required : now >= NotBefore;
}

namespace {
// The three time checks; every failure is recorded, the last one names the
// message.
Result<void> timeChecks(std::optional<int64_t> exp, std::optional<int64_t> iat, std::optional<int64_t> nbf,
                        int64_t now) {
  std::optional<std::string> msg;
  uint32_t kinds = 0;
  if (exp && now > *exp) {
    // The time since is held at the longest a duration holds, as a clock's
    // difference is, for an expiry further back than that.
    int64_t secs;
    // The subtraction overflows when a clamped expiry such as the lowest int64_t is taken from a
    // present-day time. The second test catches differences that fit in seconds but not in
    // nanoseconds, beyond about 292 years.
    const bool past = __builtin_sub_overflow(now, *exp, &secs) || secs > std::numeric_limits<int64_t>::max() / kSecond.ns;
    msg = "token is expired by " + (past ? Duration(std::numeric_limits<int64_t>::max()) : Seconds(secs)).String();
    kinds |= ValidationErrorExpired;
  }
  if (iat && now < *iat) {
    msg = "Token used before issued";
    kinds |= ValidationErrorIssuedAt;
  }
  if (nbf && now < *nbf) {
    msg = "token is not valid yet";
    kinds |= ValidationErrorNotValidYet;
  }
  if (msg) return Fail(NewValidationError(*msg, kinds));
  return {};
}
// In StandardClaims zero means that the claim is absent, so its check is skipped. A map can tell
// the two apart: there an exp of 0 is present and counts as long expired.
std::optional<int64_t> nz(int64_t v) { return v == 0 ? std::nullopt : std::optional<int64_t>(v); }
}  // namespace

Result<void> StandardClaims::Valid(int64_t now) const {
  return timeChecks(nz(ExpiresAt), nz(IssuedAt), nz(NotBefore), now);
}
Result<void> StandardClaims::Valid() const { return Valid(nowUnix()); }

Result<void> ValidMapClaims(const AnyMap& claims, int64_t now) {
  constexpr int64_t kFirst = std::numeric_limits<int64_t>::min(), kLast = std::numeric_limits<int64_t>::max();
  // A NaN must fail its check, so exp gets the earliest time there is, while iat and nbf get the
  // latest.
  return timeChecks(numberClaim(claims, "exp", kFirst), numberClaim(claims, "iat", kLast),
                    numberClaim(claims, "nbf", kLast), now);
}

// Borrows the map: both the pointer and the check refer to the caller's object, which must outlive
// this ClaimsRef and every token that holds it.
ClaimsRef ClaimsRef::OfMap(AnyMap& claims) {
  ClaimsRef r;
  r.p_ = &claims;
  r.t_ = reflect::TypeOf<AnyMap>();
  r.valid_ = [&claims]() { return ValidMapClaims(claims, nowUnix()); };
  return r;
}

// The map sits on the heap, so its address stays the same when the ClaimsRef is moved into a
// token, and owned_ keeps it alive. The check holds a plain pointer, as it is stored beside the
// owner.
ClaimsRef ClaimsRef::OwnedMap(AnyMap claims) {
  auto owned = std::make_shared<AnyMap>(std::move(claims));
  ClaimsRef r = OfMap(*owned);
  AnyMap* p = owned.get();
  r.valid_ = [p]() { return ValidMapClaims(*p, nowUnix()); };
  r.owned_ = std::move(owned);
  return r;
}

// ---- tokens ---------------------------------------------------------------

Token New(const SigningMethod* method) { return NewWithClaims(method, ClaimsRef::OwnedMap()); }

Token NewWithClaims(const SigningMethod* method, ClaimsRef claims) {
  Token t;
  t.Method = method;
  t.Header["typ"] = Any::Of(std::string("JWT"));
  // The alg entry is taken from the method that will sign, so the two agree. A null method leaves
  // it blank, and SignedString refuses such a token.
  t.Header["alg"] = Any::Of(std::string(method != nullptr ? method->Alg() : ""));
  t.Claims = std::move(claims);
  return t;
}

// Serializes the header and claims anew on each call, so changes made after New are included.
// Without a claims target the middle segment is an empty object.
Result<std::string> Token::SigningString() const {
  MORVELIN_TRY(header, json::Marshal(Header));
  std::string claims = "{}";
  if (!Claims.empty()) {
    MORVELIN_TRY(c, json::MarshalValue(Claims.ptr(), Claims.type()));
    claims = std::move(c);
  }
  return EncodeSegment(header) + "." + EncodeSegment(claims);
}

Result<std::string> Token::SignedString(const Key& key) const {
  if (Method == nullptr) return Fail("signing method (alg) is unavailable.");
  MORVELIN_TRY(input, SigningString());
  MORVELIN_TRY(sig, Method->Sign(input, key));
  return input + "." + EncodeSegment(sig);
}

namespace {

using Parts = Segments;

// ParseUnverified's work; `parts` is filled for the verification.
Result<void> parseUnverified(std::string_view text, Token& token, Parts& parts) {
  MORVELIN_TRY(split, SplitToken(text));
  // These views point into the caller's text, not into token.Raw, so the text must stay alive
  // until the signature has been checked.
  parts = split;
  token.Raw = std::string(text);

  auto headerText = DecodeSegment(parts.header);
  if (!headerText) {
    // Looked for only after decoding has failed. A space is not in the base64url alphabet, so a
    // prefix left over from an Authorization header ends up here and gets a clearer message.
    if (text.size() >= 7) {
      std::string lower(text.substr(0, 7));
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == "bearer ") {
        return Fail(NewValidationError("tokenstring should not contain 'bearer '", ValidationErrorMalformed));
      }
    }
    return Fail(wrapValidation(headerText.error(), ValidationErrorMalformed));
  }
  auto header = json::ParseAny(*headerText);
  if (!header) return Fail(wrapValidation(header.error(), ValidationErrorMalformed));
  const AnyMap* hm = header->As<AnyMap>();
  // The header can be well-formed JSON and still be no object, such as null or [1].
  if (hm == nullptr) {
    return Fail(NewValidationError(header->IsNil() ? "token header is null"
                                                   : "json: cannot unmarshal header into Go value of type map[string]interface {}",
                                   ValidationErrorMalformed));
  }
  token.Header = *hm;

  auto claimsText = DecodeSegment(parts.claims);
  if (!claimsText) return Fail(wrapValidation(claimsText.error(), ValidationErrorMalformed));
  // Without a target the claims are not parsed, though their encoding has already been checked.
  if (!token.Claims.empty()) {
    if (auto ok = json::UnmarshalValue(*claimsText, token.Claims.ptr(), token.Claims.type()); !ok) {
      return Fail(wrapValidation(ok.error(), ValidationErrorMalformed));
    }
  }

  // The method is looked up last, so when it is missing or unknown the token already holds its
  // header and claims, which ParseWithClaims can pass on through `partial`.
  auto alg = token.Header.find("alg");
  const std::string* name = alg != token.Header.end() ? alg->second.As<std::string>() : nullptr;
  if (name == nullptr) {
    return Fail(NewValidationError("signing method (alg) is unspecified.", ValidationErrorUnverifiable));
  }
  token.Method = GetSigningMethod(*name);
  if (token.Method == nullptr) {
    return Fail(NewValidationError("signing method (alg) is unavailable.", ValidationErrorUnverifiable));
  }
  return {};
}

}  // namespace

// Checks the form only: neither signature nor times are verified, and the claims are no more than
// what the text says.
Result<Token> Parser::ParseUnverified(std::string_view text, ClaimsRef claims) const {
  Token token;
  token.Claims = std::move(claims);
  Parts parts;
  MORVELIN_TRY_VOID(parseUnverified(text, token, parts));
  // This is the encoded text as it stood in the token, not the decoded bytes.
  token.Signature = std::string(parts.signature);
  return token;
}

Result<Token> Parser::ParseWithClaims(std::string_view text, ClaimsRef claims, const Keyfunc& keyFunc,
                                      Token* partial) const {
  Token token;
  token.Claims = std::move(claims);
  Parts parts;
  // Every failure leaves through here, so that a caller who passed `partial` gets the token as far
  // as it was filled. On success `partial` is not written.
  auto fail = [&](Error e) -> Result<Token> {
    if (partial != nullptr) *partial = token;
    return Fail(std::move(e));
  };
  if (auto ok = parseUnverified(text, token, parts); !ok) return fail(ok.error());

  // An empty list allows every known method. The check comes before the key function, which
  // therefore never sees a token whose method is not on the list.
  if (!ValidMethods.empty()) {
    bool allowed = false;
    for (const std::string& m : ValidMethods) allowed = allowed || m == token.Method->Alg();
    if (!allowed) {
      return fail(NewValidationError("signing method " + std::string(token.Method->Alg()) + " is invalid",
                                     ValidationErrorSignatureInvalid));
    }
  }
  if (!keyFunc) return fail(NewValidationError("no Keyfunc was provided.", ValidationErrorUnverifiable));
  // The key function gets a token whose signature is still unchecked, so it can use the header to
  // choose a key but must not rely on the claims.
  auto key = keyFunc(token);
  if (!key) {
    // An error that already has kinds passes through unchanged; any other becomes Unverifiable.
    if (ErrorKinds(key.error()) != 0) return fail(key.error());
    return fail(wrapValidation(key.error(), ValidationErrorUnverifiable));
  }

  // The claims' failure first, then the signature's; the later one names the
  // message and the kinds add up.
  std::optional<Error> failure;
  uint32_t kinds = 0;
  if (!SkipClaimsValidation) {
    if (auto v = token.Claims.Valid(); !v) {
      kinds = ErrorKinds(v.error());
      // A claims type with a check of its own may return an error without kinds; it still needs a
      // flag, because zero would read as unsorted.
      if (kinds == 0) kinds = ValidationErrorClaimsInvalid;
      failure = v.error();
    }
  }
  token.Signature = std::string(parts.signature);
  auto sig = DecodeSegment(parts.signature);
  // The signature is checked over the received bytes up to the second dot, because JSON written
  // anew could differ from them. With a header of 20 characters and claims of 50, that is 20 + 1 +
  // 50 = 71. A signature that does not decode counts as one that does not verify.
  Result<void> verified = sig ? token.Method->Verify(text.substr(0, parts.header.size() + 1 + parts.claims.size()),
                                                     *sig, *key)
                              : Result<void>(Fail(sig.error()));
  if (!verified) {
    failure = verified.error();
    // The signature is checked even after the claims have failed, so an expired token without this
    // flag is one whose signature matched.
    kinds |= ValidationErrorSignatureInvalid;
  }
  if (failure) return fail(wrapValidation(*failure, kinds));
  // Reached only when the signature matched and the claims passed, unless SkipClaimsValidation
  // left the claims out.
  token.Valid = true;
  return token;
}

Result<Token> Parse(std::string_view text, const Keyfunc& keyFunc) {
  return Parser{}.ParseWithClaims(text, ClaimsRef::OwnedMap(), keyFunc);
}

Result<AnyMap> ParseUnverifiedMap(std::string_view text) {
  MORVELIN_TRY(token, Parser{}.ParseUnverified(text, ClaimsRef::OwnedMap()));
  // Returned as a copy, because the token owns the map and both end with this function.
  return *token.Claims.As<AnyMap>();
}

}  // namespace morvelin::jwt
