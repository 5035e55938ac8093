// The ECDSA engine (P-256, P-384, P-521) and the signing-key generators built
// on it and on the RSA engine.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/rsa.h"

struct evp_pkey_st;

namespace morvelin::crypto_ex {

enum class Curve { P256, P384, P521 };

class EcdsaPublicKey {
 public:
  Curve curve() const { return curve_; }
  evp_pkey_st* pkey() const { return pkey_.get(); }
  static Result<EcdsaPublicKey> FromPkey(std::shared_ptr<evp_pkey_st> pkey);

 private:
  Curve curve_ = Curve::P256;
  std::shared_ptr<evp_pkey_st> pkey_;
};

class EcdsaPrivateKey {
 public:
  Curve curve() const { return pub_.curve(); }
  const EcdsaPublicKey& Public() const { return pub_; }
  BigInt D() const;
  evp_pkey_st* pkey() const { return pkey_.get(); }
  static Result<EcdsaPrivateKey> FromPkey(std::shared_ptr<evp_pkey_st> pkey);

 private:
  EcdsaPublicKey pub_;
  std::shared_ptr<evp_pkey_st> pkey_;
};

class ECDSAEngine {
 public:
  virtual ~ECDSAEngine() = default;
  virtual Result<EcdsaPrivateKey> BytesToPrvKey(ByteView der) const = 0;
  virtual Result<EcdsaPublicKey> BytesToPubKey(ByteView der) const = 0;
  virtual Result<EcdsaPrivateKey> ConvertPrivateKeyFromPEM(ByteView pem) const = 0;
  virtual Result<std::string> ConvertPrivateKeyToPEM(const EcdsaPrivateKey& key) const = 0;
  virtual Result<EcdsaPublicKey> ConvertPublicKeyFromPEM(ByteView pem) const = 0;
  virtual Result<std::string> ConvertPublicKeyToPEM(const EcdsaPublicKey& key) const = 0;
  virtual Result<EcdsaPrivateKey> GenerateECDSAKey(Curve curve) const = 0;
  // SEC 1 ECPrivateKey DER, SubjectPublicKeyInfo DER.
  virtual Result<std::pair<Bytes, Bytes>> GeneratePublicPrivateKeyPair(Curve curve) const = 0;
  virtual Result<EcdsaPrivateKey> ParsePrivateKey(ByteView data) const = 0;
  // The seed is the scalar as it is (big-endian), without reduction.
  virtual Result<EcdsaPrivateKey> RestoreKeyFromSeed(ByteView seed, Curve curve) const = 0;
  virtual Result<Bytes> Sign(ByteView data, const EcdsaPrivateKey& key) const = 0;
  // DER ECDSA-Sig-Value; a fresh random per signature.
  virtual Result<Bytes> SignWithOptions(ByteView data, const EcdsaPrivateKey& key,
                                        const SignOptions& opts) const = 0;
  virtual Result<void> Verify(ByteView data, ByteView sig, const EcdsaPublicKey& key) const = 0;
  virtual Result<void> VerifyWithOptions(ByteView data, ByteView sig, const EcdsaPublicKey& key,
                                         const SignOptions& opts) const = 0;
};

// Key generation by RSA algorithm name ("RSA1024" ... "RSA4096").
Result<RsaPrivateKey> GenerateRSAKeyByAlg(std::string_view alg);

struct KeyPairText {
  std::string PublicKey;   // standard base64 of the SubjectPublicKeyInfo DER
  std::string PrivateKey;  // PEM ("PKCS8": "PRIVATE KEY", else "RSA PRIVATE KEY"), base64 of it when asked
};
Result<KeyPairText> GenerateRsaKeyPairWithAlg(std::string_view alg, std::string_view format, bool base64);

// Ed25519: PKCS#8 private DER, SubjectPublicKeyInfo public DER.
Result<std::pair<Bytes, Bytes>> generateEDKeyPair();

// Signing keys by classic-key type: "", "EC256", "EC384", "EC521", "Ed25519",
// "RSA2048", "RSA3072", "RSA4096".
class AuthSigningKeyGen {
 public:
  explicit AuthSigningKeyGen(std::string keyType) : keyType_(std::move(keyType)) {}
  // Private key DER, public key DER.
  Result<std::pair<Bytes, Bytes>> Generate() const;

 private:
  std::string keyType_;
};

}  // namespace morvelin::crypto_ex
