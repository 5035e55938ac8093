// The post-quantum engines of the crypto adapter: ML-DSA signature keys and
// ML-KEM keys used through HPKE base mode.
//
// ML-DSA private keys are stored as PKCS#8 holding only the 32-byte seed
// (context tag 0: 80 20 <seed>); public keys are SubjectPublicKeyInfo DER.
// ML-KEM private keys are the HPKE decapsulation seeds (64 bytes, 32 for the
// X25519 hybrid), public keys the encapsulation keys.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/bytes.h"

namespace morvelin::crypto_ex {

// "ML-DSA-44", "ML-DSA-65" or "ML-DSA-87".
using MlDsaParams = std::string;
// "MLKEM768", "MLKEM1024" or "MLKEM768X25519".
using MlKemSuite = std::string;

// Signs for X.509 certificate and CSR builders, which assemble the DER
// around what it hands out.
class MlDsaSigner {
 public:
  virtual ~MlDsaSigner() = default;
  virtual const MlDsaParams& Params() const = 0;
  // DER AlgorithmIdentifier: the set's OID, no parameters.
  virtual const Bytes& AlgorithmIdentifier() const = 0;
  // SubjectPublicKeyInfo DER of the key.
  virtual const Bytes& Public() const = 0;
  // A hedged pure-mode signature (empty context) over the bytes as given.
  virtual Result<Bytes> Sign(ByteView message) const = 0;
};

class MlDsaEngine {
 public:
  virtual ~MlDsaEngine() = default;
  // Private key (stored form), public key (SubjectPublicKeyInfo DER).
  virtual Result<std::pair<Bytes, Bytes>> GenerateKey(std::string_view params) const = 0;
  // A user-supplied key (PEM "PRIVATE KEY" or DER; seed or "both" form):
  // its parameter set and the key in the stored form.
  virtual Result<std::pair<MlDsaParams, Bytes>> ParsePrivateKey(ByteView key) const = 0;
  virtual Result<Bytes> PublicKey(ByteView privateKey) const = 0;
  virtual Result<Bytes> Sign(ByteView privateKey, ByteView message) const = 0;
  virtual Result<std::unique_ptr<MlDsaSigner>> Signer(ByteView privateKey) const = 0;
  virtual Result<void> Verify(ByteView publicKey, ByteView message, ByteView signature) const = 0;
};

struct MlKemKeyPair {
  Bytes PrivateKey;
  Bytes PublicKey;
};

class MlKemEngine {
 public:
  virtual ~MlKemEngine() = default;
  virtual Result<MlKemKeyPair> GenerateKey(std::string_view suite) const = 0;
  // Input and output of Seal: encapsulated key | AEAD ciphertext | 16-byte tag.
  virtual Result<Bytes> Open(std::string_view suite, ByteView privateKey, ByteView aad, ByteView ciphertext) const = 0;
  virtual Result<Bytes> PublicKey(std::string_view suite, ByteView privateKey) const = 0;
  virtual Result<Bytes> Seal(std::string_view suite, ByteView publicKey, ByteView aad, ByteView plaintext) const = 0;
};

// The info label of every HPKE context of the ML-KEM engine.
inline constexpr std::string_view kMlKemHpkeInfo = "morvelin-classic-key-hpke-v1";

// Associated data from an encryption context: for each key in byte order,
// 4-byte big-endian length | key | 4-byte big-endian length | value.
Bytes EncryptionContextAAD(const std::map<std::string, std::string>& context);

// Engines drawing their randomness from `rand` (the system source when null).
std::unique_ptr<MlDsaEngine> NewMlDsaEngine(std::shared_ptr<RandSource> rand = nullptr);
std::unique_ptr<MlKemEngine> NewMlKemEngine(std::shared_ptr<RandSource> rand = nullptr);

}  // namespace morvelin::crypto_ex
