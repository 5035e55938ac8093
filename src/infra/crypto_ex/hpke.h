// HPKE (RFC 9180) in base mode: the key schedule, one-shot contexts and the
// KEMs of the post-quantum suites (ML-KEM-768, ML-KEM-1024, X-Wing). The KEM
// interface is open so that tests can check the schedule with DHKEM.
#pragma once

#include <cstdint>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/bytes.h"

namespace morvelin::crypto_ex::hpke {

enum class Kdf : uint16_t { HkdfSha256 = 0x0001, HkdfSha384 = 0x0002 };
enum class Aead : uint16_t { Aes128Gcm = 0x0001, Aes256Gcm = 0x0002 };

size_t HashSize(Kdf kdf);

// HKDF with the KDF's hash (OpenSSL); an empty salt means Nh zero bytes.
Bytes Extract(Kdf kdf, ByteView salt, ByteView ikm);
Result<Bytes> Expand(Kdf kdf, ByteView prk, ByteView info, size_t length);
// RFC 9180 section 4: "HPKE-v1" | suite id | label | ...
Bytes LabeledExtract(Kdf kdf, ByteView suiteId, ByteView salt, std::string_view label, ByteView ikm);
Result<Bytes> LabeledExpand(Kdf kdf, ByteView suiteId, ByteView prk, std::string_view label, ByteView info,
                            size_t length);

struct Encapsulation {
  Bytes sharedSecret;
  Bytes enc;
};

class Kem {
 public:
  virtual ~Kem() = default;
  virtual uint16_t Id() const = 0;
  virtual size_t EncSize() const = 0;
  virtual size_t PublicKeySize() const = 0;
  virtual size_t PrivateKeySize() const = 0;
  // Bytes of randomness one encapsulation consumes.
  virtual size_t EncapRandomSize() const = 0;
  virtual Result<Bytes> PublicKey(ByteView privateKey) const = 0;
  // Length and the KEM's own checks of an encapsulation key.
  virtual bool CheckPublicKey(ByteView publicKey) const = 0;
  virtual Result<Encapsulation> Encap(ByteView publicKey, ByteView randomness) const = 0;
  virtual Result<Bytes> Decap(ByteView enc, ByteView privateKey) const = 0;
};

// The post-quantum KEMs: private keys are the 64-byte d | z seed (ML-KEM) or
// the 32-byte X-Wing seed; public keys the encapsulation keys.
const Kem& MlKem768();
const Kem& MlKem1024();
const Kem& XWing();

struct Suite {
  const Kem* kem;
  Kdf kdf;
  Aead aead;
};

// A base-mode context after the key schedule.
class Context {
 public:
  Result<Bytes> Seal(ByteView aad, ByteView plaintext);
  Result<Bytes> Open(ByteView aad, ByteView ciphertext);
  Result<Bytes> Export(ByteView exporterContext, size_t length) const;
  Context() = default;
  Context(Context&&) = default;
  Context& operator=(Context&&) = default;
  const Bytes& Key() const { return key_; }
  const Bytes& BaseNonce() const { return baseNonce_; }
  const Bytes& ExporterSecret() const { return exporterSecret_; }
  ~Context();

 private:
  friend Result<Context> KeyScheduleBase(const Suite& suite, ByteView sharedSecret, ByteView info);
  Bytes Nonce() const;
  Suite suite_{};
  Bytes key_, baseNonce_, exporterSecret_;
  uint64_t seq_ = 0;
};

Result<Context> KeyScheduleBase(const Suite& suite, ByteView sharedSecret, ByteView info);

struct Sender {
  Bytes enc;
  Context ctx;
};
// SetupBaseS with the given encapsulation randomness (EncapRandomSize bytes).
Result<Sender> SetupBaseSender(const Suite& suite, ByteView publicKey, ByteView info, ByteView randomness);
Result<Context> SetupBaseRecipient(const Suite& suite, ByteView enc, ByteView privateKey, ByteView info);

}  // namespace morvelin::crypto_ex::hpke
