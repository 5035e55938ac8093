// HMAC with a key the caller holds, deterministic derivation data for HMAC
// keys, and password-based key derivation (PBKDF2, Argon2id).
#pragma once

#include <string>

#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/customer_fragment.h"

namespace morvelin::crypto_ex {

// hashFunction: "sha-256" or "sha-512", exactly.
Result<Bytes> runHmac(ByteView key, ByteView data, std::string_view hashFunction);

// SHA-256 of the data, or the customer fragment's 8-byte static-value HMAC
// sized by the item type.
Result<Bytes> generateDeterministicDerivationData(ByteView data, std::string_view itemType,
                                                  const CustomerFragment* cf);

struct DeriveKeyInput {
  Bytes SecretValue;
  std::string KDFAlgorithm;
  Bytes Salt;  // may be empty: 32 random bytes are drawn and stored here
  int64_t KeyLength = 0;
  int64_t IterationCount = 0;
  std::string HashFunction;  // PBKDF2 only
  int64_t Parallelism = 0;   // Argon2id only
  int64_t MemorySizeInKb = 0;
};
struct DeriveKeyOutput {
  std::string Key;   // standard base64
  std::string Salt;  // standard base64
};
Result<DeriveKeyOutput> Kdf(DeriveKeyInput& in);

// Argon2id (RFC 9106, version 0x13) with optional secret and associated data.
Result<Bytes> Argon2id(ByteView password, ByteView salt, ByteView secret, ByteView ad, uint32_t timeCost,
                       uint32_t memoryKiB, uint32_t lanes, size_t keyLen);

}  // namespace morvelin::crypto_ex
