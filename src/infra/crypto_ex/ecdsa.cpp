/*
 * Implements the ECDSA engine on OpenSSL and generates RSA, Ed25519 and EC key pairs by name.
 * Parsed or generated EC keys pass through the FromPkey functions, which check the key type and
 * curve before wrapping the shared OpenSSL key. Sign and Verify are the SHA256 forms of
 * SignWithOptions and VerifyWithOptions, which both hash through Digest, so the two sides must be
 * given the same options.
 */
#include "infra/crypto_ex/ecdsa.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/internal/keys.h"
#include "infra/crypto_ex/internal/std_engines.h"

namespace morvelin::crypto_ex {
namespace {

using internal::Pkey;

// These are the group names handed to OpenSSL; a value outside the enum gives an empty name.
const char* CurveName(Curve c) {
  switch (c) {
    case Curve::P256:
      return "P-256";
    case Curve::P384:
      return "P-384";
    case Curve::P521:
      return "P-521";
  }
  return "";
}

Result<Curve> CurveOf(evp_pkey_st* k) {
  char name[64] = {};
  size_t len = 0;
  if (EVP_PKEY_get_utf8_string_param(k, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &len) != 1) {
    // OpenSSL's error queue outlives this call, so a leftover entry could show up in the text of a
    // later, unrelated failure.
    ERR_clear_error();
    return Fail("unsupported curve");
  }
  std::string_view n(name, len);
  // Each curve is accepted under two spellings of the same group, such as prime256v1 and P-256.
  if (n == "prime256v1" || n == "P-256") return Curve::P256;
  if (n == "secp384r1" || n == "P-384") return Curve::P384;
  if (n == "secp521r1" || n == "P-521") return Curve::P521;
  return Fail("unsupported curve {}", n);
}

// The method name is checked even for pre-hashed input, so an unknown name fails in both cases.
Result<Bytes> Digest(ByteView data, const SignOptions& opts) {
  Hash h;
  if (opts.SignatureMethod == "SHA256") {
    h = Hash::SHA256;
  } else if (opts.SignatureMethod == "SHA384") {
    h = Hash::SHA384;
  } else if (opts.SignatureMethod == "SHA512") {
    h = Hash::SHA512;
  } else {
    return Fail("wrong sign option {}", opts.SignatureMethod);
  }
  // A pre-hashed input is used as it is: ECDSA keeps its leftmost bits.
  if (opts.Hashed) return ToBytes(data);
  return HashData(h, data);
}

class EcdsaApiImpl final : public ECDSAEngine {
 public:
  // Tries SEC1, then PKCS#8, then the SSH format, and the first parser that succeeds wins. If none
  // does, the caller gets the SSH parser's error.
  Result<EcdsaPrivateKey> BytesToPrvKey(ByteView der) const override {
    Pkey k = internal::ParseSec1Ec(der);
    if (!k) k = internal::ParsePkcs8(der);
    if (!k) {
      MORVELIN_TRY(ssh, internal::ParseSshPrivateKey(der));
      k = ssh;
    }
    // PKCS#8 can also carry other key types such as RSA, so a successful parse does not yet mean
    // an EC key.
    if (!internal::IsEc(k.get())) return Fail("Unable to parse ECDSA Private Key");
    // This step also fails for an EC key on a curve other than the three supported ones.
    auto key = EcdsaPrivateKey::FromPkey(k);
    if (!key) return Fail("Unable to parse ECDSA Private Key");
    return key;
  }

  Result<EcdsaPublicKey> BytesToPubKey(ByteView der) const override {
    Pkey k = internal::ParseSpki(der);
    if (!k) return Fail("Unable to parse ECDSA Public Key. {}", "x509: malformed public key");
    if (!internal::IsEc(k.get())) return Fail("Public key is not in ECDSA format");
    return EcdsaPublicKey::FromPkey(k);
  }

  // The PEM label is not examined here. The decoded bytes go through BytesToPrvKey, so the same
  // three encodings are tried.
  Result<EcdsaPrivateKey> ConvertPrivateKeyFromPEM(ByteView pem) const override {
    auto b = internal::DecodeFirstPem(pem);
    if (!b) return Fail("Unable to decode ECDSA private Key.");
    return BytesToPrvKey(b->Der);
  }
  Result<std::string> ConvertPrivateKeyToPEM(const EcdsaPrivateKey& key) const override {
    auto der = internal::EncodeTypeSpecificPrivate(key.pkey());
    if (!der) return Fail("Failed to marshal private key. {}", der.error().Message());
    // The label belongs to the type-specific (SEC1) encoding; a PKCS#8 body would need "PRIVATE
    // KEY" instead.
    return internal::EncodePem("EC PRIVATE KEY", *der);
  }
  Result<EcdsaPublicKey> ConvertPublicKeyFromPEM(ByteView pem) const override {
    auto b = internal::DecodeFirstPem(pem);
    if (!b) return Fail("Unable to decode ECDSA public Key.");
    return BytesToPubKey(b->Der);
  }
  Result<std::string> ConvertPublicKeyToPEM(const EcdsaPublicKey& key) const override {
    auto der = internal::EncodeSpki(key.pkey());
    if (!der) return Fail("Failed to marshal public key. {}", der.error().Message());
    return internal::EncodePem("PUBLIC KEY", *der);
  }

  Result<EcdsaPrivateKey> GenerateECDSAKey(Curve curve) const override {
    EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", CurveName(curve));
    if (k == nullptr) return Fail(internal::SslError("ecdsa: key generation failed"));
    // AdoptPkey takes over the raw pointer, so it is not freed here.
    return EcdsaPrivateKey::FromPkey(internal::AdoptPkey(k));
  }

  // Both halves come back as DER, not PEM: the private key in its type-specific form and the
  // public key as SubjectPublicKeyInfo.
  Result<std::pair<Bytes, Bytes>> GeneratePublicPrivateKeyPair(Curve curve) const override {
    auto k = GenerateECDSAKey(curve);
    if (!k) return Fail("Failed to generate ECDSA key pair");
    auto priv = internal::EncodeTypeSpecificPrivate(k->pkey());
    if (!priv) return Fail("Failed to marshal EC private key: {}", priv.error().Message());
    auto pub = internal::EncodeSpki(k->pkey());
    if (!pub) return Fail("Failed to marshal PKIX public key: {}", pub.error().Message());
    return std::make_pair(std::move(*priv), std::move(*pub));
  }

  // The input is tried as DER first and as PEM second. The errors of both attempts are dropped in
  // favour of one message.
  Result<EcdsaPrivateKey> ParsePrivateKey(ByteView data) const override {
    if (auto k = BytesToPrvKey(data)) return k;
    if (auto k = ConvertPrivateKeyFromPEM(data)) return k;
    return Fail("failed to parse private key");
  }

  Result<EcdsaPrivateKey> RestoreKeyFromSeed(ByteView seed, Curve curve) const override {
    // The seed is handed over as the private scalar itself, with no hashing in this method.
    MORVELIN_TRY(k, internal::EcFromPrivateScalar(CurveName(curve), BigInt::FromBytes(seed), {}));
    return EcdsaPrivateKey::FromPkey(k);
  }

  // SHA256 is used whatever the curve, P-521 included.
  Result<Bytes> Sign(ByteView data, const EcdsaPrivateKey& key) const override {
    return SignWithOptions(data, key, SignOptions{false, "SHA256"});
  }

  Result<Bytes> SignWithOptions(ByteView data, const EcdsaPrivateKey& key,
                                const SignOptions& opts) const override {
    MORVELIN_TRY(digest, Digest(data, opts));
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key.pkey(), nullptr);
    size_t len = 0;
    // The first EVP_PKEY_sign call has no output buffer and only reports the largest size the
    // signature may need.
    bool ok = ctx != nullptr && EVP_PKEY_sign_init(ctx) == 1 &&
              EVP_PKEY_sign(ctx, nullptr, &len, digest.data(), digest.size()) == 1;
    Bytes sig(len);
    if (ok) ok = EVP_PKEY_sign(ctx, sig.data(), &len, digest.data(), digest.size()) == 1;
    // Freeing before the check releases the context on success and failure alike, and OpenSSL
    // accepts null here.
    EVP_PKEY_CTX_free(ctx);
    if (!ok) return Fail(internal::SslError("ecdsa: signing failed"));
    // The second call sets len to the real size. DER signatures vary in length: on P-256 the limit
    // is 72 bytes, and many signatures are a byte or two shorter.
    sig.resize(len);
    return sig;
  }

  Result<void> Verify(ByteView data, ByteView sig, const EcdsaPublicKey& key) const override {
    return VerifyWithOptions(data, sig, key, SignOptions{false, "SHA256"});
  }

  Result<void> VerifyWithOptions(ByteView data, ByteView sig, const EcdsaPublicKey& key,
                                 const SignOptions& opts) const override {
    MORVELIN_TRY(digest, Digest(data, opts));
    // Bytes after the DER SEQUENCE are ignored: parse the first SEQUENCE and
    // verify its canonical encoding.
    const unsigned char* p = sig.data();
    ECDSA_SIG* s = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size()));
    if (s == nullptr) {
      ERR_clear_error();
      return Fail("asn1: syntax error: invalid ECDSA signature encoding");
    }
    unsigned char* canon = nullptr;
    // With a null target OpenSSL allocates the buffer itself, which is why canon is released with
    // OPENSSL_free below.
    int clen = i2d_ECDSA_SIG(s, &canon);
    ECDSA_SIG_free(s);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key.pkey(), nullptr);
    // 1 means valid, 0 a signature that does not match, and a negative value an error. Starting at
    // -1 makes a failed setup count as an error.
    int rc = -1;
    if (ctx != nullptr && clen > 0 && EVP_PKEY_verify_init(ctx) == 1)
      rc = EVP_PKEY_verify(ctx, canon, static_cast<size_t>(clen), digest.data(), digest.size());
    EVP_PKEY_CTX_free(ctx);
    OPENSSL_free(canon);
    if (rc == 1) return {};
    std::string fault = internal::LastOpenSslError("");
    // A plain mismatch gets the short message; OpenSSL's text is added only for other errors that
    // left one.
    if (rc == 0 || fault.empty()) return Fail("ECDSA signature verification failed");
    return Fail("ECDSA signature verification failed. Error: {}", fault);
  }
};

}  // namespace

// A key built here is an EC key whose curve_ agrees with the group of pkey_.
Result<EcdsaPublicKey> EcdsaPublicKey::FromPkey(std::shared_ptr<evp_pkey_st> pkey) {
  if (!internal::IsEc(pkey.get())) return Fail("Public key is not in ECDSA format");
  MORVELIN_TRY(c, CurveOf(pkey.get()));
  EcdsaPublicKey k;
  k.curve_ = c;
  k.pkey_ = std::move(pkey);
  return k;
}

Result<EcdsaPrivateKey> EcdsaPrivateKey::FromPkey(std::shared_ptr<evp_pkey_st> pkey) {
  // The pointer is copied here and moved only at the end, so the public and private objects share
  // one OpenSSL key.
  MORVELIN_TRY(pub, EcdsaPublicKey::FromPkey(pkey));
  EcdsaPrivateKey k;
  k.pub_ = std::move(pub);
  k.pkey_ = std::move(pkey);
  return k;
}

BigInt EcdsaPrivateKey::D() const {
  // Starting from null makes OpenSSL allocate the number, which Adopt then takes over. If the
  // private value cannot be read, the result is a default BigInt.
  BIGNUM* b = nullptr;
  if (EVP_PKEY_get_bn_param(pkey_.get(), OSSL_PKEY_PARAM_PRIV_KEY, &b) != 1) return BigInt();
  return BigInt::Adopt(b);
}

Result<RsaPrivateKey> GenerateRSAKeyByAlg(std::string_view alg) {
  const RsaEngine* rsa = SharedCryptoAdapter().Rsa();
  if (alg == "RSA1024") return rsa->GenerateRSA1024Key();
  if (alg == "RSA2048") return rsa->GenerateRSA2048Key();
  if (alg == "RSA3072") return rsa->GenerateRSA3072Key();
  if (alg == "RSA4096") return rsa->GenerateRSA4096Key();
  return Fail("invalid rsa algorithm");
}

// The public key is the base64 of its DER form whatever the flags. The base64 flag affects only
// the private key, whose whole PEM text is then encoded once more.
Result<KeyPairText> GenerateRsaKeyPairWithAlg(std::string_view alg, std::string_view format, bool base64) {
  auto key = GenerateRSAKeyByAlg(alg);
  if (!key) return Fail(Wrapf(key.error(), "can't generate key pair: {}"));
  const RsaEngine* rsa = SharedCryptoAdapter().Rsa();
  // Only the exact text "PKCS8" selects that format; other values, the empty one included, take
  // ConvertPrivateKeyToPEM.
  auto priv = format == "PKCS8" ? rsa->ConvertPrivateKeyToPkcs8PEM(*key) : rsa->ConvertPrivateKeyToPEM(*key);
  if (!priv) return Fail(Wrapf(priv.error(), "failed to generate key pair: {}"));
  auto spki = internal::EncodeSpki(key->pkey());
  if (!spki) return Fail(Wrapf(spki.error(), "failed to generate key pair: {}"));
  KeyPairText out;
  out.PublicKey = Base64Encode(*spki);
  out.PrivateKey = base64 ? Base64Encode(AsBytes(*priv)) : *priv;
  return out;
}

Result<std::pair<Bytes, Bytes>> generateEDKeyPair() {
  EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (k == nullptr) return Fail("Failed to generate ED25519 key pair");
  Pkey key = internal::AdoptPkey(k);
  // The private half is PKCS#8 here, unlike the type-specific form used for EC pairs.
  auto priv = internal::EncodePkcs8(key.get());
  auto pub = internal::EncodeSpki(key.get());
  if (!priv || !pub) return Fail("Failed to generate ED25519 key pair");
  return std::make_pair(std::move(*priv), std::move(*pub));
}

Result<std::pair<Bytes, Bytes>> AuthSigningKeyGen::Generate() const {
  const CryptoAdapter& a = SharedCryptoAdapter();
  // An empty key type means EC256. Names are case-sensitive, and RSA1024 is refused here although
  // GenerateRSAKeyByAlg accepts it.
  if (keyType_.empty() || keyType_ == "EC256") return a.Ecdsa()->GeneratePublicPrivateKeyPair(Curve::P256);
  if (keyType_ == "EC384") return a.Ecdsa()->GeneratePublicPrivateKeyPair(Curve::P384);
  if (keyType_ == "EC521") return a.Ecdsa()->GeneratePublicPrivateKeyPair(Curve::P521);
  if (keyType_ == "Ed25519") return generateEDKeyPair();
  if (keyType_ == "RSA2048") return a.Rsa()->GenerateRSA2048KeyPair();
  if (keyType_ == "RSA3072") return a.Rsa()->GenerateRSA3072KeyPair();
  if (keyType_ == "RSA4096") return a.Rsa()->GenerateRSA4096KeyPair();
  return Fail("unsupported key type {}", keyType_);
}

namespace internal {
// The engine class is local to its anonymous namespace, so this factory hands it out through the
// ECDSAEngine interface, and the caller owns the result.
std::unique_ptr<ECDSAEngine> NewECDSAEngine() { return std::make_unique<EcdsaApiImpl>(); }
}  // namespace internal

}  // namespace morvelin::crypto_ex
