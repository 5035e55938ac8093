#include "tokenization/vaultless_tokenization.h"

#include <gtest/gtest.h>

#include <regex>

#include "infra/crypto_ex/ff3_1.h"

namespace morvelin::tokenization {
namespace {

using crypto_ex::Bytes;

const Bytes kKey(32, 0x2B);
const Bytes kTweak = {1, 2, 3, 4, 5, 6, 7};

VaultlessTokenizerInfo Builtin(const char* type) { return {type, "Internal", {}, {}}; }
VaultlessTokenizerInfo Custom(std::string pattern, std::string alphabet = "0123456789", std::string enc = "",
                              std::string dec = "") {
  return {"Custom", "Internal", {alphabet, pattern, enc, dec}, {}};
}

bool Matches(const std::string& s, const char* re) { return std::regex_match(s, std::regex(re)); }

TEST(Tokenize, BuiltinTemplatesKeepTheShape) {
  struct Case {
    const char* type;
    const char* value;
    const char* shape;
  } cases[] = {
      {"SSN", "123-45-6789", R"(\d{3}-\d{2}-\d{4})"},
      {"SSN", "SSN 123 45 6789", R"(SSN \d{3} \d{2} \d{4})"},
      {"CreditCard", "4111-1111-1111-1111", R"(\d{4}-\d{4}-\d{4}-\d{4})"},
      {"CreditCard", "4111111111111111", R"(\d{16})"},
      {"USPhoneNumber", "212-555-0100", R"(\d{3}-\d{3}-\d{4})"},
  };
  for (const auto& c : cases) {
    auto token = Encrypt(c.value, Builtin(c.type), kKey, kTweak);
    ASSERT_TRUE(token.has_value()) << c.value << ": " << token.error().Message();
    EXPECT_TRUE(Matches(*token, c.shape)) << *token;
    EXPECT_NE(*token, c.value);
    EXPECT_EQ(*Decrypt(*token, Builtin(c.type), kKey, kTweak), c.value);
  }
}

// The digits of a token are FF3-1 of the captured digits taken together, so
// tokens follow the published FF3-1 vectors that the cipher is checked on.
TEST(Tokenize, TokenDigitsAreFf31OfTheCapturedDigits) {
  auto ff31 = [](const std::string& digits, bool encrypt) {
    auto mapper = crypto_ex::NewAlphabetMapper("0123456789").value();
    auto cipher = crypto_ex::NewCipher(kKey, kTweak, 10).value();
    Bytes numerals = mapper.ConvertToIndexes(digits).value();
    Bytes out = encrypt ? cipher.EncryptWithTweak(numerals, kTweak).value()
                        : cipher.DecryptWithTweak(numerals, kTweak).value();
    return mapper.ConvertToString(out).value();
  };
  const std::string expect = ff31("123456789", true);
  EXPECT_EQ(*Encrypt("SSN:123-45-6789", Builtin("SSN"), kKey, kTweak),
            "SSN:" + expect.substr(0, 3) + "-" + expect.substr(3, 2) + "-" + expect.substr(5));
  EXPECT_EQ(*Decrypt("555 01 2345", Builtin("SSN"), kKey, kTweak), [&] {
    std::string v = ff31("555012345", false);
    return v.substr(0, 3) + " " + v.substr(3, 2) + " " + v.substr(5);
  }());
}

TEST(Tokenize, ValidatorsRunOnlyWhenTokenizing) {
  struct Case {
    const char* type;
    const char* value;
    const char* err;
  } cases[] = {
      {"SSN", "123-00-6789", "no number group can contain all zeroes"},
      {"SSN", "12-345-6789", "pattern does not match value"},
      {"CreditCard", "4111-1111-1111-1112", "the credit card number is not luhn complient"},
      {"CreditCard", "99999999999999999999",
       "strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
      {"USPhoneNumber", "199-555-0100", "first group must be > 200"},
      {"USPhoneNumber", "212-155-0100", "second group initial must be >= 2"},
      {"USPhoneNumber", "212-511-0100", "second group suffix must not be 11"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Encrypt(c.value, Builtin(c.type), kKey, kTweak).error().Message(), c.err);

  // A token need not pass the validator to be detokenized.
  std::string token = *Encrypt("4111111111111111", Builtin("CreditCard"), kKey, kTweak);
  token.back() = token.back() == '9' ? '0' : static_cast<char>(token.back() + 1);
  EXPECT_TRUE(Decrypt(token, Builtin("CreditCard"), kKey, kTweak).has_value());
  EXPECT_EQ(Encrypt("x", Builtin("IBAN"), kKey, kTweak).error().Message(), "unsupported template type IBAN");
}

TEST(Tokenize, CustomTemplates) {
  EXPECT_EQ(Encrypt("12a456", Custom(R"((\d+))"), kKey, kTweak).error().Message(),
            "the value does not match the pattern string");
  EXPECT_EQ(Encrypt("12345", Custom(R"((\d+))"), kKey, kTweak).error().Message(),
            "failed encrypt input too short");
  EXPECT_EQ(Encrypt("123456", Custom(R"(((\d+))"), kKey, kTweak).error().Message(),
            "the provided pattern is not a valid regular expression");

  // An output template: a fixed prefix and the tokenized group.
  auto info = Custom(R"(ID-(\d{8}))", "0123456789", "tok_${1}", "ID-$1");
  auto token = Encrypt("ID-12345678", info, kKey, kTweak);
  ASSERT_TRUE(token.has_value()) << token.error().Message();
  EXPECT_TRUE(Matches(*token, R"(tok_\d{8})")) << *token;
  // The plain token keeps the prefix; the decoding template rebuilds it.
  auto plain = Custom(R"(ID-(\d{8}))", "0123456789", "", "x$$-$1");
  std::string raw = *Encrypt("ID-12345678", plain, kKey, kTweak);
  EXPECT_EQ(*Decrypt(raw, plain, kKey, kTweak), "x$-12345678");

  // Named groups and a group that took no part.
  auto named = Custom(R"((?P<a>\d{3})-(?P<b>\d{3})(x)?)", "0123456789", "${b}|${a}|$3|$9");
  auto t = Encrypt("123-456", named, kKey, kTweak);
  ASSERT_TRUE(t.has_value()) << t.error().Message();
  EXPECT_TRUE(Matches(*t, R"(\d{3}\|\d{3}\|\|)")) << *t;
}

TEST(Tokenize, Email) {
  VaultlessTokenizerInfo info{"Email", "Internal", {}, {2, "example.org", 0}};
  auto token = Encrypt("jo@corp.io", info, kKey, kTweak);
  ASSERT_TRUE(token.has_value()) << token.error().Message();
  EXPECT_EQ(token->substr(0, 2), "jo");
  EXPECT_TRUE(token->ends_with("@example.org")) << *token;
  std::string other = token->substr(0, token->find('@')) + "@elsewhere.net";
  EXPECT_EQ(*Decrypt(other, info, kKey, kTweak), "jo@corp.io");

  VaultlessTokenizerInfo random{"Email", "Internal", {}, {0, "", 8}};
  auto r = Encrypt("a@b.co", random, kKey, kTweak);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  std::string domain = r->substr(r->find('@') + 1);
  EXPECT_TRUE(Matches(domain, R"([A-Za-z0-9]{4}\.[A-Za-z0-9]{3})")) << domain;
  EXPECT_EQ(*Decrypt(*r, random, kKey, kTweak), "a@b.co");

  EXPECT_EQ(Decrypt("no-at-sign", info, kKey, kTweak).error().Message(),
            "bad email format given to tokenizer");
  EXPECT_EQ(Encrypt("a-rather-long-name@example.com", random, kKey, kTweak).error().Message(),
            "failed encrypt maximum input length is 30");
}

TEST(Tokenize, SettingsValidation) {
  EXPECT_TRUE(ValidateVaultlessTokenizerInfo(Builtin("SSN")).has_value());
  VaultlessTokenizerInfo bad = Builtin("SSN");
  bad.TweakType = "Random";
  EXPECT_EQ(ValidateVaultlessTokenizerInfo(bad).error().Message(), "unsupported tweak type Random");
  EXPECT_EQ(ValidateVaultlessTokenizerInfo(Builtin("Email")).error().Message(),
            "unsupported template type Email");
  EXPECT_EQ(ValidateVaultlessTokenizerInfo(Custom("(\\d+)", "0")).error().Message(),
            "the provided alphabet is too small");
  EXPECT_EQ(ValidateVaultlessTokenizerInfo(Custom("(\\d+)", std::string(64001, 'a'))).error().Message(),
            "the provided alphabet is too large");
  EXPECT_EQ(ValidateVaultlessTokenizerInfo(Custom("")).error().Message(),
            "the provided pattern is not a valid regular expression");
  EXPECT_EQ(ValidateVaultlessTokenizerInfo(Custom("(a")).error().Message(),
            "the provided pattern is not a valid regular expression");
}

}  // namespace
}  // namespace morvelin::tokenization
