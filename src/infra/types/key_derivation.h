// Password-based key derivation: PBKDF2 (HMAC-SHA-256/512) and Argon2id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// "PBKDF2" or "ARGON2ID".
struct KDFAlgName : TextType {
  using TextType::TextType;
  // Whether the upper-cased name is one of the two.
  bool Validate() const;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::KDFAlgName)

namespace morvelin::types {

struct DeriveKeyInput {
  std::vector<uint8_t> SecretValue;
  KDFAlgName KDFAlgorithm;
  std::vector<uint8_t> Salt;
  int64_t KeyLength = 0;
  int64_t IterationCount = 0;
  std::string HashFunction;  // "sha256" or "sha512", any case (PBKDF2)
  int64_t Parallelism = 0;
  int64_t MemorySizeInKb = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SecretValue, "");
    MV_FIELD(KDFAlgorithm, "");
    MV_FIELD(Salt, "");
    MV_FIELD(KeyLength, "");
    MV_FIELD(IterationCount, "");
    MV_FIELD(HashFunction, "");
    MV_FIELD(Parallelism, "");
    MV_FIELD(MemorySizeInKb, "");
  }
};

struct DeriveKeyOutput {
  std::string Key;   // base64
  std::string Salt;  // base64
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Key, "");
    MV_FIELD(Salt, "");
  }
};

// A key-derivation function: check the input, then derive.
class KDFAlg {
 public:
  virtual ~KDFAlg() = default;
  virtual Result<std::vector<uint8_t>> Key(const DeriveKeyInput& in) const = 0;
  virtual Result<void> ValidateInput(const DeriveKeyInput& in) const = 0;
};

class PBKDF2Hasher final : public KDFAlg {
 public:
  Result<std::vector<uint8_t>> Key(const DeriveKeyInput& in) const override;
  Result<void> ValidateInput(const DeriveKeyInput& in) const override;
};

class Argon2IDHasher final : public KDFAlg {
 public:
  Result<std::vector<uint8_t>> Key(const DeriveKeyInput& in) const override;
  Result<void> ValidateInput(const DeriveKeyInput& in) const override;
};

// The implementation of an (upper-case) name, or "unknown kdf algorithm %s".
Result<std::unique_ptr<KDFAlg>> Impl(const KDFAlgName& name);

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in key_derivation.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_KEY_DERIVATION_RECORDS(X) \
  X(morvelin::types::DeriveKeyInput)             \
  X(morvelin::types::DeriveKeyOutput)
MORVELIN_TYPES_KEY_DERIVATION_RECORDS(MORVELIN_REFLECT_EXTERN)
