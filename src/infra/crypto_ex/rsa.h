// The RSA engine: whole-key operations (generation, DER/PEM, PKCS#1 v1.5 and
// PSS signatures) and the arithmetic of fragment-split keys (additive split of
// the private exponent, padding pre-steps, one-fragment exponentiation, and
// the checked post-steps that combine partial results).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/bigint.h"
#include "infra/crypto_ex/bytes.h"

struct evp_pkey_st;

namespace morvelin::crypto_ex {

// Hash identifiers of the pre-steps; std::nullopt stands for "none".
enum class Hash {
  MD4,
  MD5,
  SHA1,
  SHA224,
  SHA256,
  SHA384,
  SHA512,
  MD5SHA1,
  RIPEMD160,
  SHA3_224,
  SHA3_256,
  SHA3_384,
  SHA3_512,
  SHA512_224,
  SHA512_256,
};
// Digest size in bytes.
size_t HashSize(Hash h);
Bytes HashData(Hash h, ByteView data);

// Shared, immutable key objects wrapping an OpenSSL key.
class RsaPublicKey {
 public:
  RsaPublicKey() = default;
  const BigInt& N() const { return n_; }
  const BigInt& E() const { return e_; }
  int Size() const { return (n_.BitLen() + 7) / 8; }  // k, bytes
  evp_pkey_st* pkey() const { return pkey_.get(); }
  static Result<RsaPublicKey> FromPkey(std::shared_ptr<evp_pkey_st> pkey);
  // A key from its numbers (tests and callers holding n and e).
  static Result<RsaPublicKey> FromNumbers(const BigInt& n, const BigInt& e);

 private:
  BigInt n_, e_;
  std::shared_ptr<evp_pkey_st> pkey_;
};

class RsaPrivateKey {
 public:
  RsaPrivateKey() = default;
  const BigInt& D() const { return d_; }
  const std::vector<BigInt>& Primes() const { return primes_; }
  const RsaPublicKey& Public() const { return pub_; }
  evp_pkey_st* pkey() const { return pkey_.get(); }
  static Result<RsaPrivateKey> FromPkey(std::shared_ptr<evp_pkey_st> pkey);

 private:
  RsaPublicKey pub_;
  BigInt d_;
  std::vector<BigInt> primes_;
  std::shared_ptr<evp_pkey_st> pkey_;
};

// One additive fragment of a private exponent, with its own copy of n.
class MpcFragment {
 public:
  virtual ~MpcFragment() = default;
  virtual const BigInt& D() const = 0;
  // x^fd mod n, blinded when a random source is given.
  virtual Result<BigInt> Decrypt(RandSource* random, const BigInt& x, int64_t publicExponent) const = 0;
  virtual const BigInt& N() const = 0;
  virtual void SetD(BigInt d) = 0;
};

struct SignOptions {
  bool Hashed = false;
  std::string SignatureMethod;  // "SHA256", "SHA384", "SHA512"
};

class RsaEngine {
 public:
  virtual ~RsaEngine() = default;
  virtual Result<RsaPrivateKey> BytesToPrvKey(ByteView der) const = 0;
  virtual Result<RsaPublicKey> BytesToPubKey(ByteView der) const = 0;
  virtual std::optional<BigInt> CombineFragmentsDecryptRes(const std::vector<BigInt>& partials,
                                                           const BigInt& n) const = 0;
  virtual Result<RsaPrivateKey> ConvertPrivateKeyFromPEM(ByteView pem) const = 0;
  virtual Result<std::string> ConvertPrivateKeyToPEM(const RsaPrivateKey& key) const = 0;
  virtual Result<std::string> ConvertPrivateKeyToPkcs8PEM(const RsaPrivateKey& key) const = 0;
  virtual Result<RsaPublicKey> ConvertPublicKeyFromPEM(ByteView pem) const = 0;
  virtual Result<std::string> ConvertPublicKeyToPEM(const RsaPublicKey& key) const = 0;
  virtual std::unique_ptr<MpcFragment> CreateCustomFragment(const BigInt& fd, const BigInt& n) const = 0;
  // m^e mod n.
  virtual BigInt Encrypt(const RsaPublicKey& key, const BigInt& m) const = 0;
  virtual Result<RsaPrivateKey> GenerateRSA1024Key() const = 0;
  virtual Result<RsaPrivateKey> GenerateRSA128Key() const = 0;
  virtual Result<RsaPrivateKey> GenerateRSA2048Key() const = 0;
  // PKCS#1 RSAPrivateKey DER, PKCS#1 RSAPublicKey DER.
  virtual Result<std::pair<Bytes, Bytes>> GenerateRSA2048KeyPair() const = 0;
  virtual Result<RsaPrivateKey> GenerateRSA3072Key() const = 0;
  virtual Result<std::pair<Bytes, Bytes>> GenerateRSA3072KeyPair() const = 0;
  virtual Result<RsaPrivateKey> GenerateRSA4096Key() const = 0;
  virtual Result<std::pair<Bytes, Bytes>> GenerateRSA4096KeyPair() const = 0;
  virtual Result<Bytes> MpcPostDecryptPKCS1v15(const std::vector<BigInt>& partials,
                                               const RsaPublicKey& key) const = 0;
  // Never fails: a bad padding gives the fallback bytes, in constant time.
  virtual Bytes MpcPostDecryptPKCS1v15SessionKey(const std::vector<std::optional<BigInt>>& partials,
                                                 const RsaPublicKey* key, ByteView fallback) const = 0;
  virtual Result<Bytes> MpcPostSignPKCS1v15(const std::vector<BigInt>& partials, const RsaPublicKey& key,
                                            ByteView em) const = 0;
  virtual Result<Bytes> MpcPostSignSsaPss(const std::vector<BigInt>& partials, const RsaPublicKey& key,
                                          ByteView em) const = 0;
  virtual Result<void> MpcPreDecryptPKCS1v15(const RsaPublicKey* key) const = 0;
  virtual Result<Bytes> MpcPreSignPKCS1v15(const BigInt& n, std::optional<Hash> hash,
                                           ByteView digest) const = 0;
  virtual Result<Bytes> MpcPreSignSsaPss(const BigInt& n, int k, Hash hash, ByteView digest) const = 0;
  virtual Result<RsaPrivateKey> ParsePrivateKey(ByteView data) const = 0;
  virtual Result<Bytes> Sign(ByteView data, const RsaPrivateKey& key) const = 0;
  virtual Result<Bytes> SignPssSsa(ByteView digest, Hash hash, const RsaPrivateKey& key) const = 0;
  virtual Result<Bytes> SignWithOptions(ByteView data, const RsaPrivateKey& key,
                                        const SignOptions& opts) const = 0;
  virtual Result<std::vector<std::unique_ptr<MpcFragment>>> SplitPrvKey(RandSource& random,
                                                                        const RsaPrivateKey& key, int count,
                                                                        const Bytes* external) const = 0;
  virtual Result<void> Verify(ByteView data, ByteView sig, const RsaPublicKey& key) const = 0;
  virtual Result<void> VerifyPssSsa(ByteView digest, ByteView sig, Hash hash,
                                    const RsaPublicKey& key) const = 0;
  virtual Result<void> VerifyWithOptions(ByteView data, ByteView sig, const RsaPublicKey& key,
                                         const SignOptions& opts) const = 0;
};

// "ssh-rsa <base64 of the RFC 4253 blob>", no trailing newline.
Result<std::string> ConvertRawKeyToSshKey(const RsaPublicKey& key);
// EMSA-PSS encoding of k bytes (left-padded with zeros).
Result<Bytes> SignPSSWithSalt(int modBits, int k, Hash hash, ByteView digest, ByteView salt);
// Product of (p - 1) over the primes.
BigInt calcPhi(const std::vector<BigInt>& primes);

}  // namespace morvelin::crypto_ex
