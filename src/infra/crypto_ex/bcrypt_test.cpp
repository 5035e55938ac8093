/*
 * Checks the bcrypt implementation against two references: the system's crypt_r, which recomputes
 * each hash from the same key and setting string, and fixed hashes with known passwords. SaltOf
 * and Digest supply repeatable salts and binary keys, so a failing case fails again on the next
 * run. Because crypt_r takes a C string, the direct comparisons use zero-free keys, and a separate
 * test covers keys with a zero byte inside. The remaining tests pin the exact error messages and
 * the length limits of password hashing and of Pbkdf.
 */
#include "infra/crypto_ex/bcrypt.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra/crypto_ex/rsa.h"

namespace morvelin::crypto_ex::bcrypt {
namespace {

// libcrypt's own result for a zero-free key and a full setting string.
std::string SystemCrypt(const std::string& key, const std::string& setting) {
  // The structure must be zeroed before its first use by crypt_r. The result points into it, so
  // the text is copied into a std::string before the structure goes out of scope. A null result
  // becomes an empty string, which cannot equal a 60-character hash.
  crypt_data data{};
  const char* out = crypt_r(key.c_str(), setting.c_str(), &data);
  return out == nullptr ? std::string() : std::string(out);
}

// The arithmetic wraps modulo 256: SaltOf(9) starts with 9 * 31 + 1 = 280, stored as 24. As 31 is
// odd, different seeds give different first bytes, hence different salts.
Salt SaltOf(uint8_t seed) {
  Salt s{};
  for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<uint8_t>(seed * 31 + i * 7 + 1);
  return s;
}

// Returns the 32 raw digest bytes, not hex, so the result may hold zero bytes and must be handled
// by length.
std::string Digest(const std::string& text) {
  auto d = HashData(Hash::SHA256, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  return std::string(d.begin(), d.end());
}

TEST(Bcrypt, MatchesSystemCryptForZeroFreeKeys) {
  // The fixed keys include both length limits, the empty key and 72 bytes.
  std::vector<std::string> keys = {"", "a", "U*U", "correct horse battery staple", std::string(72, 'x')};
  // Digests of texts whose SHA-256 has no zero byte: the input the login
  // cache hashes.
  for (const char* t : {"access-key-1", "hunter2", "another secret"}) {
    std::string d = Digest(t);
    // A digest with a zero byte is left out because SystemCrypt would hash only the part before
    // it.
    if (d.find('\0') == std::string::npos) keys.push_back(d);
  }
  // Five keys are fixed, so more than five proves that at least one digest was kept.
  ASSERT_GT(keys.size(), 5u);
  uint8_t seed = 0;
  for (int cost : {4, 5}) {
    for (const auto& key : keys) {
      // The seed keeps counting across both costs, so no two hashes in this test share a salt.
      auto mine = HashWithSalt(key, cost, SaltOf(seed++), 'b');
      ASSERT_TRUE(mine) << mine.error().Message();
      // The setting is the 7 characters of "$2b$04$" plus 22 characters of salt, 29 in all; the
      // hash proper follows.
      std::string setting = mine->substr(0, 29);
      EXPECT_EQ(*mine, SystemCrypt(key, setting)) << "key of " << key.size() << " bytes, cost " << cost;
    }
  }
}

TEST(Bcrypt, DefaultCostMatchesSystemCrypt) {
  const std::string key = "p-accesskey-value";
  auto mine = HashWithSalt(key, kDefaultCost, SaltOf(9), 'b');
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->substr(0, 7), "$2b$10$");
  // 29 characters of setting and 31 of hash make 60.
  EXPECT_EQ(mine->size(), 60u);
  EXPECT_EQ(*mine, SystemCrypt(key, mine->substr(0, 29)));
}

// Published test vectors of the bcrypt family (cost 5), each also checked
// against libcrypt so that the table itself is known good.
TEST(Bcrypt, PublishedVectors) {
  struct Case {
    const char* hash;
    const char* password;
  } cases[] = {
      {"$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW", "U*U"},
      {"$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK", "U*U*"},
      {"$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a", "U*U*U"},
      {"$2a$05$abcdefghijklmnopqrstuu5s2v8.iXieOjg/.AySBTTZIIVFJeBui",
       "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"},
      {"$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy", ""},
  };
  for (const auto& c : cases) {
    // The whole hash serves as the setting: crypt_r takes version, cost and salt from its front
    // and must reproduce the full string.
    EXPECT_EQ(SystemCrypt(c.password, c.hash), c.hash) << c.password;
    EXPECT_TRUE(CompareHashAndPassword(c.hash, c.password)) << c.password;
  }
}

TEST(Bcrypt, EveryKeyByteCountsIncludingZeroBytes) {
  // The explicit length 5 keeps the bytes after the zero; without it the constructor would stop at
  // "ab".
  std::string withZero = std::string("ab\0cd", 5);
  std::string prefix = "ab";
  // Both hashes use the same salt, cost and version, so a difference between them can only come
  // from the key.
  auto a = HashWithSalt(withZero, 4, SaltOf(1), 'b');
  auto b = HashWithSalt(prefix, 4, SaltOf(1), 'b');
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  // The C-string interface cannot tell the two apart.
  EXPECT_EQ(SystemCrypt(withZero, a->substr(0, 29)), *b);
  EXPECT_TRUE(CompareHashAndPassword(*a, withZero));
  EXPECT_FALSE(CompareHashAndPassword(*a, prefix));
}

TEST(Bcrypt, GenerateAndCompare) {
  const std::string key = Digest("secret");
  auto h = GenerateFromPassword(key, 4);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->substr(0, 7), "$2a$04$");
  EXPECT_TRUE(CompareHashAndPassword(*h, key));
  // One changed letter in the text gives an unrelated digest; the stored hash is well formed, so
  // the mismatch message is expected rather than a format error.
  auto wrong = CompareHashAndPassword(*h, Digest("Secret"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Message(), "crypto/bcrypt: hashedPassword is not the hash of the given password");
  // Two hashes of one key differ by their salts.
  auto h2 = GenerateFromPassword(key, 4);
  ASSERT_TRUE(h2);
  EXPECT_NE(*h, *h2);
}

TEST(Bcrypt, RefusedInput) {
  struct Case {
    std::string hash;
    std::string error;
  } cases[] = {
      {"$2a$04$short", "crypto/bcrypt: hashedSecret too short to be a bcrypted password"},
      {"$3a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
       "crypto/bcrypt: bcrypt algorithm version '3' requested is newer than current version '2'"},
      {"x2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
       "crypto/bcrypt: bcrypt hashes must start with '$', but hashedSecret started with 'x'"},
      {"$2x$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
       "crypto/bcrypt: bcrypt algorithm version '2x' requested is not supported"},
      {"$2a$03$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
       "crypto/bcrypt: cost 3 is outside allowed range (4,31)"},
      {"$2a$05$CCCCCCCCCCCCCCCCCCCC!.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
       "crypto/bcrypt: hashedSecret has an unreadable salt"},
  };
  // Apart from the short one, the hashes are the first published vector for "U*U" with one header
  // field altered. The password would otherwise match, so the refusal has to come from that field.
  for (const auto& c : cases) {
    auto r = CompareHashAndPassword(c.hash, "U*U");
    ASSERT_FALSE(r) << c.hash;
    EXPECT_EQ(r.error().Message(), c.error);
  }
  // 73 bytes is one over the limit; the 72-byte key in the first test shows that the limit itself
  // is accepted.
  auto tooLong = GenerateFromPassword(std::string(73, 'a'), 4);
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().Message(), "bcrypt: password length exceeds 72 bytes");
}

// Its output is checked against keys ssh-keygen encrypts
// (remote/ssh keys_test); here the limits of its input.
TEST(BcryptPbkdf, RefusedInput) {
  const std::vector<uint8_t> salt(16, 7);
  // Each row spoils a single argument and leaves the others valid, so the message identifies the
  // check that fired.
  struct Case {
    std::string password;
    std::vector<uint8_t> salt;
    uint32_t rounds;
    size_t keyLen;
    std::string error;
  } cases[] = {
      {"pw", salt, 0, 48, "bcrypt_pbkdf: number of rounds is too small"},
      {"", salt, 16, 48, "bcrypt_pbkdf: empty password"},
      {"pw", {}, 16, 48, "bcrypt_pbkdf: bad salt length"},
      {"pw", salt, 16, 0, "bcrypt_pbkdf: bad key length"},
      {"pw", salt, 16, 1025, "bcrypt_pbkdf: bad key length"},
  };
  for (const auto& c : cases) {
    auto r = Pbkdf(c.password, c.salt, c.rounds, c.keyLen);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().Message(), c.error);
  }
  // The smallest round count and the largest key length are both accepted, next to the refused 0
  // and 1025 above.
  auto longest = Pbkdf("pw", salt, 1, 1024);
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->size(), 1024u);
}

}  // namespace
}  // namespace morvelin::crypto_ex::bcrypt
