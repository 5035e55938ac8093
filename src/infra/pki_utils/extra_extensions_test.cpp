/*
 * Pins down the exact error texts and edge cases of OID parsing, allowed-list validation, glob
 * matching, JSON parsing and conversion to and from extension lists, plus the length limits of
 * ValidatePlaintext. Table-driven tests pair an input with its full message, so rewording an error
 * breaks them. The cases build their own data and share no state, so they can run in any order.
 */
#include "infra/pki_utils/extra_extensions.h"

#include <gtest/gtest.h>

#include "infra/crypto_ex/bytes.h"
#include "infra/pki_utils/key_usage.h"
#include "infra/pki_utils/scep_challenge.h"

namespace morvelin::pki_utils {
namespace {

TEST(ParseOID, Syntax) {
  EXPECT_EQ(*ParseOID("1"), (Oid{1}));
  // Leading zeros are accepted and vanish in the numeric form, which Validate relies on to
  // recognise known OIDs.
  EXPECT_EQ(*ParseOID("2.5.29.017"), (Oid{2, 5, 29, 17}));
  // The largest arc that fits; the table below holds the next number, 2147483648, which passes the
  // pattern but fails the range check.
  EXPECT_EQ(*ParseOID("1.2.2147483647"), (Oid{1, 2, 2147483647}));
  struct Bad {
    std::string text, message;
  } bad[] = {
      {"0.9.2342.19200300.100.1.1", "0.9.2342.19200300.100.1.1 is not a valid oid"},
      {"10.5", "10.5 is not a valid oid"},
      {"1.2.", "1.2. is not a valid oid"},
      {"", " is not a valid oid"},
      {"1..2", "1..2 is not a valid oid"},
      {"1.2.2147483648", "failed to parse OID: 1.2.2147483648"},
  };
  for (const auto& b : bad) {
    auto r = ParseOID(b.text);
    // Must be an ASSERT, because error() is read on the next line and needs a failed result.
    ASSERT_FALSE(r) << b.text;
    EXPECT_EQ(r.error().Message(), b.message);
  }
}

TEST(Validate, AllowedList) {
  const AllowedExtraExtensions allowed{
      {"1.2.3.4", {"ab*", "xyz"}},
      {"2.5.29.17", {"*"}},
      {"1.5", {}},
      {"1.6", {"*"}},
      {"1.7", {""}},
  };
  for (const std::string v : {"ab", "abc", "xyz"}) {
    EXPECT_TRUE(Validate(allowed, {{"1.2.3.4", v}})) << v;
  }
  struct Bad {
    ExtraExtensions requested;
    std::string message;
  } bad[] = {
      {{{"1.2.3.4", "xy"}}, "invalid value for oid 1.2.3.4"},
      {{{"1.2.3.04", "ab"}}, "1.2.3.04 is not in allowed extensions list"},
      {{{"2.5.29.17", "x"}}, "2.5.29.17 invalid: uses a known oid"},
      {{{"2.5.29.017", "x"}}, "2.5.29.017 invalid: uses a known oid"},
      {{{"1.5", ""}}, "invalid value for oid 1.5"},
      {{{"1.7", "a"}}, "invalid value for oid 1.7"},
      {{{"3", "a"}}, "3 is not a valid oid"},
  };
  for (const auto& b : bad) {
    auto r = Validate(allowed, b.requested);
    ASSERT_FALSE(r) << b.message;
    EXPECT_EQ(r.error().Message(), b.message);
  }
  // A star also matches no characters, so an empty value passes under "*".
  EXPECT_TRUE(Validate(allowed, {{"1.6", ""}}));
  EXPECT_TRUE(Validate(allowed, {{"1.7", ""}}));
}

TEST(GlobMatch, StarOnly) {
  // The first star takes "b" and the second "d".
  EXPECT_TRUE(GlobMatch("a*c*e", "abcde"));
  EXPECT_TRUE(GlobMatch("*", ""));
  // '?' is an ordinary character here: it matches itself and, in the next check, not "b".
  EXPECT_TRUE(GlobMatch("a?c", "a?c"));
  EXPECT_FALSE(GlobMatch("a?c", "abc"));
  // The star takes "b" while looking for "c", the value runs out, and the unmatched "c" left in
  // the pattern makes the result false.
  EXPECT_FALSE(GlobMatch("a*c", "ab"));
  EXPECT_TRUE(GlobMatch("**x", "yx"));
}

TEST(ParseExtraExtensions, JsonForms) {
  auto ext = ParseExtraExtensions(R"({"1.2.3.4":"v","1.3.6.1.4.1.99":"w"})");
  ASSERT_TRUE(ext) << ext.error().Message();
  EXPECT_EQ(ext->at("1.3.6.1.4.1.99"), "w");
  auto allowed = ParseAllowedExtraExtensions(R"({"1.2.3.4":["a*","b"]})");
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->at("1.2.3.4"), (std::vector<std::string>{"a*", "b"}));
  // Well-formed JSON can still fail, on the syntax of a key.
  EXPECT_EQ(ParseExtraExtensions(R"({"9.1":"v"})").error().Message(), "9.1 is not a valid oid");
  EXPECT_FALSE(ParseAllowedExtraExtensions("{"));
}

TEST(MarshalIA5StringExtension, AsciiOnly) {
  auto ext = MarshalIA5StringExtension("1.2.3.4", "a\x01\x7f", false);
  ASSERT_TRUE(ext);
  // Tag 16, length 03, then the three bytes. 7f is the highest byte allowed, and control
  // characters such as 01 pass.
  EXPECT_EQ(crypto_ex::HexEncode(ext->Value), "1603" "61017f");
  EXPECT_EQ(MarshalIA5StringExtension("1.2.3.4", "caf\xc3\xa9", false).error().Message(),
            "failed to parse value for OID: 1.2.3.4");
  // The OID is parsed before the value is looked at, so its message is the one reported.
  EXPECT_EQ(MarshalIA5StringExtension("7", "x", false).error().Message(), "7 is not a valid oid");
}

TEST(ToExtensionList, EveryEntryNotCritical) {
  auto list = ToExtensionList({{"1.2.3", "a"}, {"1.2.4", "b"}});
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  for (const auto& e : *list) EXPECT_FALSE(e.Critical);
  EXPECT_TRUE(ToExtensionList({})->empty());
  // One bad entry fails the whole conversion; no partial list is returned.
  EXPECT_EQ(ToExtensionList({{"1.2", "\xff"}}).error().Message(), "failed to parse value for OID: 1.2");
}

// Mixes extensions to keep with ones to drop: ku and san have known OIDs, integer is not a string,
// truncated announces five bytes but has one, and badUtf8 holds an invalid byte. Dropped entries
// must not turn the call into a failure.
TEST(CopyExtraExtensions, KeepsCharacterStringsOfUnknownOids) {
  auto ku = MarshalKeyUsage(1, true);
  // Written with "0099" and expected back as "99", since the copied key is made from the parsed
  // numbers.
  auto custom = MarshalIA5StringExtension("1.3.6.1.4.1.0099.1", "hello", true);
  const Extension san{{2, 5, 29, 17}, false, Bytes{0x30, 0x03, 0x82, 0x01, 'a'}};
  const Extension integer{{1, 2, 3, 9}, false, Bytes{0x02, 0x01, 0x05}};
  const Extension utf8{{1, 2, 3, 10}, false, Bytes{0x0c, 0x02, 0xc3, 0xa9, 0x00}};  // trailing byte ignored
  const Extension bmp{{1, 2, 3, 11}, false, Bytes{0x1e, 0x02, 0x00, 'z'}};
  const Extension truncated{{1, 2, 3, 12}, false, Bytes{0x16, 0x05, 'a'}};
  const Extension badUtf8{{1, 2, 3, 13}, false, Bytes{0x0c, 0x01, 0xff}};
  auto got = CopyExtraExtensions({*ku, san, *custom, integer, utf8, bmp, truncated, badUtf8});
  ASSERT_TRUE(got);
  const ExtraExtensions want{{"1.3.6.1.4.1.99.1", "hello"}, {"1.2.3.10", "\xc3\xa9"}, {"1.2.3.11", "z"}};
  EXPECT_EQ(*got, want);
  EXPECT_TRUE(CopyExtraExtensions({})->empty());
}

// The minimum counts characters and the maximum counts bytes. forty has 40 characters in 120 bytes
// and passes; fifty has 150 bytes and exceeds 128 although it has only 50 characters.
TEST(ValidatePlaintext, CharactersAndBytes) {
  const std::string threeByte = "\xe2\x82\xac";  // one character, three bytes
  std::string forty, fifty;
  for (int i = 0; i < 40; ++i) forty += threeByte;
  for (int i = 0; i < 50; ++i) fifty += threeByte;
  EXPECT_EQ(ValidatePlaintext(std::string(15, 'a')).error().Message(), "scep challenge must be at least 16 characters");
  EXPECT_TRUE(ValidatePlaintext(std::string(16, 'a')));
  EXPECT_TRUE(ValidatePlaintext(std::string(128, 'a')));
  EXPECT_EQ(ValidatePlaintext(std::string(129, 'a')).error().Message(),
            "scep challenge must be at most 128 UTF-8 bytes");
  EXPECT_TRUE(ValidatePlaintext(forty));
  EXPECT_EQ(ValidatePlaintext(fifty).error().Message(), "scep challenge must be at most 128 UTF-8 bytes");
  // Five characters of three bytes: 15 bytes but only 5 characters.
  EXPECT_FALSE(ValidatePlaintext(threeByte + threeByte + threeByte + threeByte + threeByte));
  // Undecodable bytes count one character each.
  EXPECT_TRUE(ValidatePlaintext(std::string(16, '\xff')));
}

}  // namespace
}  // namespace morvelin::pki_utils
