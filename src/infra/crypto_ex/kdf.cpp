/*
 * Derives keys from secrets with PBKDF2 or Argon2id, and computes the keyed or plain hashes used
 * as derivation data. Kdf picks the algorithm by name, fills in a missing salt, and passes the
 * input to a wrapper that checks its parameters before calling the library. The derived key and
 * the salt used come back together in Base64, so the same derivation can be repeated later.
 */
#include "infra/crypto_ex/kdf.h"

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/derivation.h"

namespace morvelin::crypto_ex {

// Names must match exactly, hyphen and lower case included; the PBKDF2 path below spells them
// without the hyphen.
Result<Bytes> runHmac(ByteView key, ByteView data, std::string_view hashFunction) {
  const HmacEngine* h = SharedCryptoAdapter().Hmac();
  if (hashFunction == "sha-256") return h->ComputeHmac256(key, data);
  if (hashFunction == "sha-512") return h->ComputeHmac512(key, data);
  return Fail("hmac function {} is not supported", hashFunction);
}

// With a fragment the result is an HMAC whose key size follows itemType. Without one it is the
// plain 32-byte SHA-256 of data, and itemType plays no part.
Result<Bytes> generateDeterministicDerivationData(ByteView data, std::string_view itemType,
                                                  const CustomerFragment* cf) {
  if (cf != nullptr) {
    auto dd = cf->HmacWithStaticVal(KeySizeOfType(itemType), 8, data);
    if (!dd) return Fail("failed to create derivation data. Error: {}", dd.error().Message());
    return dd;
  }
  Bytes d(SHA256_DIGEST_LENGTH);
  SHA256(data.data(), data.size(), d.data());
  return d;
}

// Memory is in KiB: 4 lanes with 16 KiB asked for run with max(16, 8 * 4) = 32.
Result<Bytes> Argon2id(ByteView password, ByteView salt, ByteView secret, ByteView ad, uint32_t timeCost,
                       uint32_t memoryKiB, uint32_t lanes, size_t keyLen) {
  Bytes out(keyLen);
  // argon2_context takes non-const pointers, so the read-only inputs are copied.
  Bytes pw(password.begin(), password.end()), sl(salt.begin(), salt.end());
  Bytes sec(secret.begin(), secret.end()), a(ad.begin(), ad.end());
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<uint32_t>(keyLen);
  ctx.pwd = pw.data();
  ctx.pwdlen = static_cast<uint32_t>(pw.size());
  ctx.salt = sl.data();
  ctx.saltlen = static_cast<uint32_t>(sl.size());
  // A null pointer with length 0 tells the library that there is no secret; ad below works the
  // same way.
  ctx.secret = sec.empty() ? nullptr : sec.data();
  ctx.secretlen = static_cast<uint32_t>(sec.size());
  ctx.ad = a.empty() ? nullptr : a.data();
  ctx.adlen = static_cast<uint32_t>(a.size());
  ctx.t_cost = timeCost;
  // Below eight blocks per lane the memory is raised to that minimum.
  ctx.m_cost = std::max(memoryKiB, 8 * lanes);
  ctx.lanes = lanes;
  // Lanes change the result, threads only how the work is spread.
  ctx.threads = lanes;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  // The library validates the context itself, so a too short output or salt comes back as an error
  // code.
  int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) return Fail("argon2: {}", argon2_error_message(rc));
  return out;
}

namespace {

Result<Bytes> Pbkdf2(const DeriveKeyInput& in) {
  std::string h = in.HashFunction;
  // Case is folded, so "SHA256" is accepted, but "sha-256" is not.
  std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::tolower(c); });
  if (h != "sha256" && h != "sha512") return Fail("hash function must be either sha256 or sha512");
  if (in.Salt.size() < 8) return Fail("salt too short");
  if (in.IterationCount <= 0) return Fail("number of iterations is required");
  // OpenSSL takes the iteration count as an int, hence the upper bound.
  if (in.KeyLength < 0 || in.IterationCount > INT32_MAX) return Fail("invalid key length or iteration count");
  Bytes out(static_cast<size_t>(in.KeyLength));
  if (PKCS5_PBKDF2_HMAC(
          reinterpret_cast<const char*>(in.SecretValue.data()), static_cast<int>(in.SecretValue.size()),
          in.Salt.data(), static_cast<int>(in.Salt.size()), static_cast<int>(in.IterationCount),
          h == "sha256" ? EVP_sha256() : EVP_sha512(), static_cast<int>(out.size()), out.data()) != 1)
    return Fail(Wrapf(Error("pbkdf2 failed"), "error derieving key: {}"));
  return out;
}

Result<Bytes> Argon2(const DeriveKeyInput& in) {
  if (in.Salt.size() < 8) return Fail("salt too short");
  if (in.IterationCount < 1) return Fail("number of iterations is required");
  if (in.Parallelism < 1) return Fail("number of threads / parallelism must be at least 1");
  // A negative KeyLength becomes 0, which the library refuses as too short an output.
  auto key = Argon2id(in.SecretValue, in.Salt, {}, {}, static_cast<uint32_t>(in.IterationCount),
                      static_cast<uint32_t>(in.MemorySizeInKb), static_cast<uint8_t>(in.Parallelism),
                      static_cast<size_t>(std::max<int64_t>(in.KeyLength, 0)));
  if (!key) return Fail(Wrapf(key.error(), "error derieving key: {}"));
  return key;
}

}  // namespace

// The input is not const because a generated salt is written back into it.
Result<DeriveKeyOutput> Kdf(DeriveKeyInput& in) {
  std::string alg = in.KDFAlgorithm;
  std::transform(alg.begin(), alg.end(), alg.begin(), [](unsigned char c) { return std::toupper(c); });
  // Checked before the salt step, so an unknown algorithm leaves the input untouched.
  if (alg != "ARGON2ID" && alg != "PBKDF2") return Fail("unknown kdf algorithm {}", in.KDFAlgorithm);
  // Only an empty salt is replaced; one of 1 to 7 bytes goes on and fails with "salt too short".
  if (in.Salt.empty()) {
    auto salt = SharedCryptoAdapter().Rand()->GenerateRandomBytes(32);
    if (!salt) return Fail(Wrapf(salt.error(), "error generating salt: {}"));
    in.Salt = std::move(*salt);
  }
  MORVELIN_TRY(key, alg == "PBKDF2" ? Pbkdf2(in) : Argon2(in));
  return DeriveKeyOutput{Base64Encode(key), Base64Encode(in.Salt)};
}

}  // namespace morvelin::crypto_ex
