/*
 * Tests the random engine and, in the last two tests, the password hash and the score calculator.
 * Where exact results matter, the engine gets a source that replays fixed bytes, so the draws are
 * known in advance. Elsewhere it uses the system source, and the tests check lengths, character
 * groups and frequencies. Each test builds its own objects, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/passwords.h"

namespace morvelin::crypto_ex {
namespace {

// A source that replays fixed bytes, to steer the draws.
class FixedSource final : public RandSource {
 public:
  explicit FixedSource(Bytes b) : bytes_(std::move(b)) {}
  // Fails as soon as the bytes run out, even in the middle of a request; bytes handed out by then
  // stay consumed. The position carries over between calls.
  Result<void> Fill(std::span<uint8_t> out) override {
    for (auto& b : out) {
      if (pos_ == bytes_.size()) return Fail("source exhausted");
      b = bytes_[pos_++];
    }
    return {};
  }

 private:
  Bytes bytes_;
  size_t pos_ = 0;
};

bool Has(const std::string& s, std::string_view set) {
  return std::any_of(s.begin(), s.end(), [&](char c) { return set.find(c) != std::string_view::npos; });
}
// These sets serve membership checks only, so the slash that the engine lists twice appears once.
constexpr std::string_view kDigits = "0123456789", kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                           kLower = "abcdefghijklmnopqrstuvwxyz", kSpecials = "~=+%^*/()[]{}!@#$?|";

TEST(Rand, KeysAndNonces) {
  auto r = NewRandEngine();
  EXPECT_EQ(r->GenerateAES128Key()->size(), 16u);
  EXPECT_EQ(r->GenerateAES256SIVKey()->size(), 64u);
  std::string nonce = r->GenerateNonce();
  EXPECT_EQ(nonce.size(), 16u);
  EXPECT_TRUE(r->ValidateNonce(nonce).has_value());
  EXPECT_TRUE(r->ValidateNonce("0123456789ABCDEF").has_value());
  EXPECT_EQ(r->ValidateNonce("0123456789abcde").error().Message(), "Invalid Nonce length");
  EXPECT_EQ(r->ValidateNonce("0123456789abcdeg").error().Message(), "Nonce has non-hex characters");
  EXPECT_EQ(r->GenerateRandomStringURLSafe(3)->size(), 4u);
  EXPECT_EQ(r->GenerateRandId("c-", 20)->size(), 22u);
  auto serial = r->GenerateSerialNumber();
  // The serial is drawn below 2^159, so 159 bits is the upper limit and shorter values are normal.
  EXPECT_LE(serial->BitLen(), 159);
}

TEST(Rand, SourceFailuresAndReplacement) {
  auto r = NewRandEngine(std::make_shared<FixedSource>(Bytes{}));
  // The raw byte call passes the source's message on unchanged, while the serial number puts its
  // own text in front.
  EXPECT_EQ(r->GenerateRandomBytes(4).error().Message(), "source exhausted");
  EXPECT_EQ(r->GenerateSerialNumber().error().Message(),
            "failed to generate serial number. error: source exhausted");
  r->SetRandReader(std::make_shared<FixedSource>(Bytes{1, 2, 3}));
  EXPECT_EQ(*r->GenerateRandomBytes(3), (Bytes{1, 2, 3}));
}

TEST(Rand, RandomStringsRejectBiasedBytes) {
  // Alphabet of 10: bytes 250..255 would favour the first six digits, so they
  // are skipped and the next byte is used.
  auto r =
      NewRandEngine(std::make_shared<FixedSource>(Bytes{255, 250, 13, 249, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The engine requests 3 + 8 = 11 of the 14 bytes. After the two skipped ones, 13, 249 and 7
  // modulo 10 give 3, 9 and 7.
  EXPECT_EQ(*r->GenerateRandomNumericString(3), "397");

  // Over many draws every digit comes up about equally often.
  auto sys = NewRandEngine();
  std::map<char, int> counts;
  std::string drawn = *sys->GenerateRandomString(100000, "0123456789");
  for (char c : drawn) ++counts[c];
  // One digit's count has a standard deviation of about 95, the root of 100000 * 0.1 * 0.9. A
  // margin of 600 is more than six deviations, so a failure by chance is very unlikely.
  for (const auto& [c, n] : counts) EXPECT_NEAR(n, 10000, 600) << c;

  EXPECT_FALSE(sys->GenerateRandomString(5, "").has_value());
  EXPECT_FALSE(sys->GenerateRandomString(5, std::string(256, 'a')).has_value());
}

TEST(Rand, Passwords) {
  auto r = NewRandEngine();
  for (int i = 0; i < 50; ++i) {
    std::string p = *r->GeneratePassword(12);
    EXPECT_EQ(p.size(), 12u);
    EXPECT_TRUE(Has(p, kDigits) && Has(p, kUpper) && Has(p, kLower) && Has(p, kSpecials)) << p;

    std::string q = *r->GeneratePasswordWithSpecials(12, "");
    EXPECT_EQ(q.size(), 12u);
    EXPECT_TRUE(Has(q, kDigits) && Has(q, kUpper) && Has(q, kLower) && !Has(q, kSpecials)) << q;

    std::string s = *r->GeneratePasswordWithPolicy(16, "#");
    EXPECT_EQ(s.size(), 16u);
    EXPECT_TRUE(Has(s, kDigits) && Has(s, kUpper) && Has(s, kLower));
    // Indexes 1 to 14 leave out the first and the last of the 16 characters, where the policy's
    // own special character is never placed.
    EXPECT_TRUE(s.substr(1, 14).find('#') != std::string::npos) << s;
  }
  // Four groups need at least 4 characters. The policy needs 2 * 4 = 8 with specials and 2 * 3 = 6
  // without, so the last call just passes.
  EXPECT_FALSE(r->GeneratePassword(3).has_value());
  EXPECT_FALSE(r->GeneratePasswordWithPolicy(7, "#").has_value());
  EXPECT_TRUE(r->GeneratePasswordWithPolicy(6, "").has_value());
}

// Pins the exact format: the unsalted SHA-1 digest as 40 lower-case hex characters.
TEST(Passwords, BreachHash) {
  std::string h = NewBreachDetectionPasswordHash("password");
  EXPECT_EQ(h, "5baa61e4c9b93f3f0682250b6cf8331b7ee68fd8");
}

// Each row pins the score, the status and exactly one suggestion. The last password is split into
// adjacent literals because a hex escape takes in all hex digits that follow: in one literal, \x89
// would swallow the a1 behind it.
TEST(Passwords, Score) {
  struct Case {
    std::string pw;
    int min;
    int score;
    const char* suggestion;
    const char* status;
  } cases[] = {
      {"Aa1!aaaaa", 8, 41, "LOW_PASSWORD_SCORE_SUGGESTION", "WEAK_PASSWORD"},
      {"Aa1!", 8, 8, "PASSWORD_TOO_SHORT_SUGGESTION", "WEAK_PASSWORD"},
      {"Aa1!aaaa", 8, 40, "INCREASE_PASSWORD_LENGTH_SUGGESTION", "WEAK_PASSWORD"},
      {"Aa1!" + std::string(32, 'a'), 8, 68, "NO_ISSUES_DETECTED_SUGGESTION", "HEALTHY_PASSWORD"},
      {std::string(20, 'a'), 8, 22, "ADD_CHARACTER_VARIETY_SUGGESTION", "WEAK_PASSWORD"},
      {"a", 8, 0, "ZERO_PASSWORD_SCORE_SUGGESTION", "WEAK_PASSWORD"},
      {"", 8, 0, "PASSWORD_TOO_SHORT_SUGGESTION", "WEAK_PASSWORD"},
      // É is an upper-case letter, the blank counts for nothing, \xff is a
      // replacement character and so a symbol.
      {"\xc3\x89"
       "a1 \xff"
       "bcdefgh",
       8, 45, "LOW_PASSWORD_SCORE_SUGGESTION", "WEAK_PASSWORD"},
  };
  PlainTextPasswordScoreCalculator calc;
  for (const auto& c : cases) {
    PasswordScore s = calc.CalculateScoreInfo(c.pw, c.min);
    EXPECT_EQ(s.Score, c.score) << c.pw;
    EXPECT_EQ(s.Suggestions, std::vector<std::string>{c.suggestion}) << c.pw;
    EXPECT_EQ(s.Status, c.status) << c.pw;
  }
}

}  // namespace
}  // namespace morvelin::crypto_ex
