// The process-wide crypto adapter: one object that hands out every engine
// (AES modes, HKDF, HMAC, random values, RSA, ECDSA, ML-DSA, ML-KEM), so that
// a different engine set could replace the standard one without touching
// callers.
#pragma once

#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "infra/crypto_ex/bigint.h"
#include "infra/crypto_ex/bytes.h"

namespace morvelin::crypto_ex {

class RsaEngine;
class ECDSAEngine;
class MlDsaEngine;
class MlKemEngine;

// One AES key with its mode settings. Made per operation; not shared between
// threads (an implementation may keep cipher state between calls).
class AesHandler {
 public:
  virtual ~AesHandler() = default;
  virtual Result<Bytes> Decrypt(ByteView ciphertext) = 0;
  virtual Result<Bytes> Encrypt(ByteView plaintext) = 0;
};

class AesGcmEngine {
 public:
  virtual ~AesGcmEngine() = default;
  // Output of Encrypt: 12-byte nonce | ciphertext | 16-byte tag.
  virtual std::unique_ptr<AesHandler> NewHandler(ByteView key, ByteView aad) const = 0;
  // One message, as a handler made for it encrypts or decrypts it; an
  // engine may keep the key's cipher state for the calling thread's next
  // message under the same key.
  virtual Result<Bytes> EncryptOne(ByteView key, ByteView aad, ByteView plaintext) const {
    return NewHandler(key, aad)->Encrypt(plaintext);
  }
  virtual Result<Bytes> DecryptOne(ByteView key, ByteView aad, ByteView ciphertext) const {
    return NewHandler(key, aad)->Decrypt(ciphertext);
  }
};

class AesSivEngine {
 public:
  virtual ~AesSivEngine() = default;
  // RFC 5297; output of Encrypt: 16-byte synthetic IV | ciphertext.
  virtual std::unique_ptr<AesHandler> NewHandler(ByteView key, std::vector<Bytes> aad) const = 0;
};

class AesCbcEngine {
 public:
  virtual ~AesCbcEngine() = default;
  // Output of Encrypt: the ciphertext alone; PKCS#7 padding when `pad`.
  virtual std::unique_ptr<AesHandler> NewHandler(ByteView key, ByteView iv, bool pad) const = 0;
};

class HkdfEngine {
 public:
  virtual ~HkdfEngine() = default;
  // HKDF-SHA-256 (RFC 5869).
  virtual Result<Bytes> Derive(ByteView secret, ByteView info, int64_t length, ByteView salt) const = 0;
};

class HmacEngine {
 public:
  virtual ~HmacEngine() = default;
  virtual Result<Bytes> ComputeHmac256(ByteView key, ByteView data) const = 0;
  virtual Result<Bytes> ComputeHmac512(ByteView key, ByteView data) const = 0;
};

// A source of random bytes (Go's io.Reader as crypto/rand uses it): Fill
// either fills the whole buffer or fails.
class RandSource {
 public:
  virtual ~RandSource() = default;
  virtual Result<void> Fill(std::span<uint8_t> out) = 0;
};
// The operating system's cryptographically secure source (thread-safe).
std::shared_ptr<RandSource> SystemRandSource();

class RandEngine {
 public:
  virtual ~RandEngine() = default;
  virtual Result<Bytes> GenerateAES128CBCKey() const = 0;
  virtual Result<Bytes> GenerateAES128Key() const = 0;
  virtual Result<Bytes> GenerateAES128SIVKey() const = 0;
  virtual Result<Bytes> GenerateAES256CBCKey() const = 0;
  virtual Result<Bytes> GenerateAES256Key() const = 0;
  virtual Result<Bytes> GenerateAES256SIVKey() const = 0;
  // 16 lower-case hex characters; a failing source ends the program.
  virtual std::string GenerateNonce() const = 0;
  virtual Result<std::string> GeneratePassword(int length) const = 0;
  virtual Result<std::string> GeneratePasswordWithPolicy(int length, std::string_view specials) const = 0;
  virtual Result<std::string> GeneratePasswordWithSpecials(int length, std::string_view specials) const = 0;
  virtual Result<std::string> GenerateRandId(std::string_view prefix, int length) const = 0;
  virtual Result<std::string> GenerateRandomAlphaNumericString(int length) const = 0;
  virtual Result<Bytes> GenerateRandomBytes(int64_t count) const = 0;
  virtual Result<std::string> GenerateRandomNumericString(int length) const = 0;
  virtual Result<std::string> GenerateRandomString(int length, std::string_view alphabet) const = 0;
  virtual Result<std::string> GenerateRandomStringURLSafe(int count) const = 0;
  // Uniform in [0, 2^159).
  virtual Result<BigInt> GenerateSerialNumber() const = 0;
  virtual void SetRandReader(std::shared_ptr<RandSource> source) = 0;
  virtual Result<void> ValidateNonce(std::string_view nonce) const = 0;
};

// A random engine over `source` (the system source when null).
std::unique_ptr<RandEngine> NewRandEngine(std::shared_ptr<RandSource> source = nullptr);

class CryptoAdapter {
 public:
  virtual ~CryptoAdapter() = default;
  virtual Result<const AesCbcEngine*> AesCbc() const = 0;
  virtual const AesGcmEngine* AesGcm() const = 0;
  virtual Result<const AesSivEngine*> AesSiv() const = 0;
  virtual const ECDSAEngine* Ecdsa() const = 0;
  virtual bool FipsMode() const = 0;
  virtual const HkdfEngine* Hkdf() const = 0;
  virtual const HmacEngine* Hmac() const = 0;
  // The post-quantum engines (pq_engines.h).
  virtual const MlDsaEngine* MlDsa() const = 0;
  virtual const MlKemEngine* MlKem() const = 0;
  virtual RandEngine* Rand() const = 0;
  virtual const RsaEngine* Rsa() const = 0;
  virtual bool ValidateFipsMode() const = 0;
};

// The standard engine set. With fips it fails with "Should not be called":
// this program carries no FIPS engine set.
Result<std::unique_ptr<CryptoAdapter>> NewCryptoAdapter(bool fips);

// The error value of post-quantum operations in an engine set without them;
// compare by identity (Is).
const Error& ErrPostQuantumNotSupportedInFips();

// Start-up choice: reads the build-time FIPS string, else the FIPS
// environment variable; when set, writes "Morvelin Crypto Engine. FIPS mode:
// <value>\n" to `out`; "1" or "true" in any case asks for FIPS mode, which
// fails with "Should not be called" (the program then exits with status 1).
// Installs the adapter that SharedCryptoAdapter() returns.
Result<void> InitSharedCryptoAdapter(std::ostream& out);

// The process-wide adapter. Before InitSharedCryptoAdapter runs (tests,
// tools) it is the standard set.
const CryptoAdapter& SharedCryptoAdapter();

// Fills the crypto library's tables that a run's first random bytes,
// HMAC-SHA-256 and AES cipher would otherwise fill on the thread that needs
// them (about a millisecond each time on a virtual machine). Meant for a
// thread of its own at start-up; safe alongside any other use.
void PrepareCryptoLibrary();

}  // namespace morvelin::crypto_ex
