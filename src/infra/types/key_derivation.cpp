#include "infra/types/key_derivation.h"

#include <argon2.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace morvelin::types {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

constexpr size_t kMinSalt = 8;

// The counts the derivation functions take are 32-bit; larger values cannot
// be derived and are refused rather than truncated.
Result<void> CheckCounts(const DeriveKeyInput& in) {
  constexpr int64_t kMax = std::numeric_limits<uint32_t>::max();
  if (in.KeyLength <= 0 || in.KeyLength > std::numeric_limits<int32_t>::max()) {
    return Fail("invalid key length {}", in.KeyLength);
  }
  if (in.IterationCount > kMax) return Fail("number of iterations is too large");
  if (in.MemorySizeInKb < 0 || in.MemorySizeInKb > kMax)
    return Fail("invalid memory size {}", in.MemorySizeInKb);
  return {};
}

}  // namespace

bool KDFAlgName::Validate() const {
  std::string up(*this);
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return up == "ARGON2ID" || up == "PBKDF2";
}

Result<std::unique_ptr<KDFAlg>> Impl(const KDFAlgName& name) {
  if (name == "PBKDF2") return std::unique_ptr<KDFAlg>(new PBKDF2Hasher());
  if (name == "ARGON2ID") return std::unique_ptr<KDFAlg>(new Argon2IDHasher());
  return Fail("unknown kdf algorithm {}", name.str());
}

Result<void> PBKDF2Hasher::ValidateInput(const DeriveKeyInput& in) const {
  std::string h = Lower(in.HashFunction);
  if (h != "sha256" && h != "sha512") return Fail("hash function must be either sha256 or sha512");
  if (in.Salt.size() < kMinSalt) return Fail("salt too short");
  if (in.IterationCount < 1) return Fail("number of iterations is required");
  return {};
}

Result<std::vector<uint8_t>> PBKDF2Hasher::Key(const DeriveKeyInput& in) const {
  MORVELIN_TRY_VOID(CheckCounts(in));
  const EVP_MD* md = Lower(in.HashFunction) == "sha512" ? EVP_sha512() : EVP_sha256();
  std::vector<uint8_t> out(static_cast<size_t>(in.KeyLength));
  if (PKCS5_PBKDF2_HMAC(
          reinterpret_cast<const char*>(in.SecretValue.data()), static_cast<int>(in.SecretValue.size()),
          in.Salt.data(), static_cast<int>(in.Salt.size()),
          static_cast<int>(std::min<int64_t>(in.IterationCount, std::numeric_limits<int>::max())), md,
          static_cast<int>(out.size()), out.data()) != 1) {
    return Fail("pbkdf2: derivation failed");
  }
  return out;
}

Result<void> Argon2IDHasher::ValidateInput(const DeriveKeyInput& in) const {
  if (in.Salt.size() < kMinSalt) return Fail("salt too short");
  if (in.IterationCount < 1) return Fail("number of iterations is required");
  if (in.Parallelism < 1) return Fail("number of threads / parallelism must be at least 1");
  return {};
}

Result<std::vector<uint8_t>> Argon2IDHasher::Key(const DeriveKeyInput& in) const {
  MORVELIN_TRY_VOID(CheckCounts(in));
  // The lane count is an 8-bit quantity; more than 255 lanes cannot be
  // honoured, so such an input is refused instead of silently wrapping.
  if (in.Parallelism > 255) return Fail("number of threads / parallelism must be at most 255");
  std::vector<uint8_t> out(static_cast<size_t>(in.KeyLength));
  int rc =
      argon2id_hash_raw(static_cast<uint32_t>(in.IterationCount), static_cast<uint32_t>(in.MemorySizeInKb),
                        static_cast<uint32_t>(in.Parallelism), in.SecretValue.data(), in.SecretValue.size(),
                        in.Salt.data(), in.Salt.size(), out.data(), out.size());
  if (rc != ARGON2_OK) return Fail("argon2id: {}", argon2_error_message(rc));
  return out;
}

}  // namespace morvelin::types

MORVELIN_TYPES_KEY_DERIVATION_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
