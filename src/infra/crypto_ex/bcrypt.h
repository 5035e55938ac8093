// bcrypt password hashes ("$2a$<cost>$<salt><hash>") over arbitrary bytes.
//
// The system's crypt(3) reads its key as a C string and stops at the first
// zero byte, which silently weakens hashes of binary input (a SHA-256 digest
// holds a zero byte in about one case in eight). This eksblowfish takes the
// key as bytes, so every byte counts.
//
//   MORVELIN_TRY(hash, bcrypt::GenerateFromPassword(digestBytes, bcrypt::kDefaultCost));
//   bool same = bcrypt::CompareHashAndPassword(hash, digestBytes).has_value();
//   MORVELIN_TRY(keyIv, bcrypt::Pbkdf(passphrase, salt, rounds, 32 + 16));
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::crypto_ex::bcrypt {

inline constexpr int kMinCost = 4;
inline constexpr int kMaxCost = 31;
inline constexpr int kDefaultCost = 10;
// Longest accepted key; the hash sees the key followed by one zero byte.
inline constexpr size_t kMaxPasswordLength = 72;

using Salt = std::array<uint8_t, 16>;

// A hash with a fresh random salt, version "2a".
Result<std::string> GenerateFromPassword(std::string_view password, int cost);

// The hash of the key with the given salt; `minor` is the version letter
// ('a', 'b' or 'y': the same computation for keys of up to 72 bytes).
Result<std::string> HashWithSalt(std::string_view password, int cost, const Salt& salt, char minor = 'a');

// Succeeds when the hash was made from the password; otherwise
// "crypto/bcrypt: hashedPassword is not the hash of the given password", or
// the reason the hash cannot be read.
Result<void> CompareHashAndPassword(std::string_view hashed, std::string_view password);

// The key-derivation function of passphrase-protected OpenSSH private keys:
// `keyLen` bytes (1 to 1024) from the passphrase and the salt (both
// non-empty) in `rounds` (at least 1) rounds of the Blowfish hash over
// SHA-512 digests, PBKDF2-like but with the output bytes interleaved.
Result<std::vector<uint8_t>> Pbkdf(std::string_view password, std::span<const uint8_t> salt, uint32_t rounds,
                                   size_t keyLen);

// The bcrypt form of base64 ("./A-Za-z0-9", no padding).
std::string Base64Encode(const uint8_t* data, size_t n);
// The salt of its 22-character text, or "crypto/bcrypt: invalid salt".
Result<Salt> SaltFromText(std::string_view text);

}  // namespace morvelin::crypto_ex::bcrypt
