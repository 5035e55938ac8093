/*
 * Checks the FF3-1 cipher and the alphabet mapper against published samples, by round trips, and
 * at the edges of their input rules. The rounds are tested apart from the tweak split: the Crypt
 * helper passes ready-made halves, while the Ff31 tests go through the seven-byte tweak. Expected
 * failures are matched by exact message text, so rewording an error in the cipher or the mapper
 * breaks tests here.
 */
#include "infra/crypto_ex/ff3_1.h"

#include <gtest/gtest.h>

namespace morvelin::crypto_ex {
namespace {

// Dereferences the decoded result directly, so it takes only valid hex.
Bytes Hex(std::string_view h) { return *HexDecode(h); }

std::string Crypt(std::string_view keyHex, std::string_view alphabet, std::string_view text, bool encrypt,
                  const std::array<uint8_t, 4>& tl, const std::array<uint8_t, 4>& tr) {
  auto m = NewAlphabetMapper(alphabet);
  // Seven zero bytes satisfy NewCipher's length check; the tweak that counts arrives as tl and tr.
  auto c = NewCipher(Hex(keyHex), Bytes(7), static_cast<int>(m->Radix()));
  auto out = c->CryptWithHalves(*m->ConvertToIndexes(text), tl, tr, encrypt);
  EXPECT_TRUE(out.has_value()) << out.error().Message();
  return *m->ConvertToString(*out);
}

// NIST's FF3 samples. FF3-1 keeps FF3's rounds and changes only how the
// tweak's halves are formed, so the rounds are checked with the halves given.
TEST(Ff3, NistSamplesThroughTheRounds) {
  // The lengths cover even and odd splits: 18 digits into 9 and 9, 29 into 15 and 14. The
  // ciphertext starting with 0 shows that leading zeros survive, because each half is written back
  // with a fixed count of numerals.
  struct Case {
    const char* tweak;
    const char* alphabet;
    const char* pt;
    const char* ct;
  } cases[] = {
      {"D8E7920AFA330A73", "0123456789", "890121234567890000", "750918814058654607"},
      {"9A768A92F60E12D8", "0123456789", "890121234567890000", "018989839189395384"},
      {"D8E7920AFA330A73", "0123456789", "89012123456789000000789000000", "48598367162252569629397416226"},
      {"0000000000000000", "0123456789", "89012123456789000000789000000", "34695224821734535122613701434"},
      {"9A768A92F60E12D8", "0123456789abcdefghijklmnop", "0123456789abcdefghi", "g2pk40i992fn20cjakb"},
  };
  for (const auto& c : cases) {
    Bytes t = Hex(c.tweak);
    // FF3's 64-bit tweak is simply cut in the middle: D8E7920AFA330A73 gives D8E7920A and
    // FA330A73.
    std::array<uint8_t, 4> tl = {t[0], t[1], t[2], t[3]}, tr = {t[4], t[5], t[6], t[7]};
    EXPECT_EQ(Crypt("EF4359D8D580AA4F7F036D6F04FC6A94", c.alphabet, c.pt, true, tl, tr), c.ct) << c.pt;
    EXPECT_EQ(Crypt("EF4359D8D580AA4F7F036D6F04FC6A94", c.alphabet, c.ct, false, tl, tr), c.pt) << c.ct;
  }
}

TEST(Ff31, PublishedFiftySixBitTweakVectors) {
  struct Case {
    const char* key;
    const char* tweak;
    const char* pt;
    const char* ct;
  } cases[] = {
      {"EF4359D8D580AA4F7F036D6F04FC6A94", "D8E7920AFA330A", "890121234567890000", "477064185124354662"},
      {"2DE79D232DF5585D68CE47882AE256D6", "CBD09280979564", "3992520240", "8901801106"},
  };
  auto m = NewAlphabetMapper("0123456789");
  for (const auto& c : cases) {
    auto cipher = NewCipher(Hex(c.key), Hex(c.tweak), 10);
    auto enc = cipher->EncryptWithTweak(*m->ConvertToIndexes(c.pt), Hex(c.tweak));
    ASSERT_TRUE(enc.has_value()) << enc.error().Message();
    EXPECT_EQ(*m->ConvertToString(*enc), c.ct);
    EXPECT_EQ(*m->ConvertToString(*cipher->DecryptWithTweak(*enc, Hex(c.tweak))), c.pt);
  }
}

TEST(Ff31, ZeroTweakMatchesTheFf3SampleWithAZeroTweak) {
  // A 56-bit zero tweak splits into the same halves as FF3's 64-bit zero
  // tweak, so the sample applies to FF3-1 as it is.
  auto m = NewAlphabetMapper("0123456789");
  auto c = NewCipher(Hex("EF4359D8D580AA4F7F036D6F04FC6A94"), Bytes(7), 10);
  auto out = c->EncryptWithTweak(*m->ConvertToIndexes("89012123456789000000789000000"), Bytes(7));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*m->ConvertToString(*out), "34695224821734535122613701434");
}

TEST(Ff31, TweakHalvesFollowTheStandard) {
  // TL = T[0..27] || 0000 and TR = T[32..55] || T[28..31] || 0000: the 56-bit
  // tweak 0102030A405060 behaves as FF3's 01020300 | 405060A0.
  auto m = NewAlphabetMapper("0123456789");
  auto c = NewCipher(Hex("2DE79D232DF5585D68CE47882AE256D6"), Bytes(7), 10);
  Bytes in = *m->ConvertToIndexes("3992520240");
  // The fourth tweak byte, 0A, is the one that gets split: its high nibble 0 ends TL, and its low
  // nibble A becomes the A0 that ends TR.
  auto viaTweak = c->EncryptWithTweak(in, Hex("0102030A405060"));
  auto viaHalves = c->CryptWithHalves(in, {1, 2, 3, 0}, {0x40, 0x50, 0x60, 0xA0}, true);
  ASSERT_TRUE(viaTweak.has_value());
  EXPECT_EQ(*viaTweak, *viaHalves);
}

TEST(Ff31, RoundTripsAndTweaksMatter) {
  for (std::string alphabet :
       {std::string("0123456789"), std::string("0123456789abcdefghijklmnopqrstuvwxyz")}) {
    auto m = NewAlphabetMapper(alphabet);
    // A 24-byte key takes the AES-192 path, and the 13 numerals below give halves of 7 and 6.
    auto c = NewCipher(Hex("EF4359D8D580AA4F7F036D6F04FC6A94EF4359D8D580AA4F"), Hex("D8E7920AFA330A"),
                       static_cast<int>(m->Radix()));
    Bytes in = *m->ConvertToIndexes("1234567890123");
    auto enc = c->EncryptWithTweak(in, Hex("D8E7920AFA330A"));
    // The only nonzero byte lands in TR, which the even rounds use, so a different ciphertext
    // shows that the tweak reaches the rounds.
    auto other = c->EncryptWithTweak(in, Hex("00000000000001"));
    ASSERT_TRUE(enc.has_value());
    EXPECT_EQ(enc->size(), in.size());
    EXPECT_NE(*enc, in);
    EXPECT_NE(*enc, *other);
    EXPECT_EQ(*c->DecryptWithTweak(*enc, Hex("D8E7920AFA330A")), in);
  }
}

TEST(Ff31, LengthLimitsByRadix) {
  // The minimum is the least n with radix^n of at least 1000000; the maximum is twice the numerals
  // that fit 96 bits. Radix 65 sits just past a boundary: 64 would fit 16 numerals per half, 65
  // only 15, hence 30.
  struct Case {
    int radix;
    size_t minLen, maxLen;
  } cases[] = {{10, 6, 56}, {36, 4, 36}, {62, 4, 32}, {65, 4, 30}};
  for (const auto& c : cases) {
    auto cipher = NewCipher(Bytes(16, 1), Bytes(7), c.radix);
    ASSERT_TRUE(cipher.has_value());
    // The numeral 1 is valid in each radix listed, so only the length decides the outcome.
    EXPECT_TRUE(cipher->EncryptWithTweak(Bytes(c.minLen, 1), Bytes(7)).has_value()) << c.radix;
    EXPECT_TRUE(cipher->EncryptWithTweak(Bytes(c.maxLen, 1), Bytes(7)).has_value()) << c.radix;
    EXPECT_EQ(cipher->EncryptWithTweak(Bytes(c.minLen - 1, 1), Bytes(7)).error().Message(),
              "input too short");
    EXPECT_EQ(cipher->EncryptWithTweak(Bytes(c.maxLen + 1, 1), Bytes(7)).error().Message(),
              "maximum input length is " + std::to_string(c.maxLen));
  }
}

TEST(Ff31, ConstructionAndInputErrors) {
  EXPECT_EQ(NewCipher(Bytes(15), Bytes(7), 10).error().Message(), "key length must be 128, 192, or 256 bits");
  EXPECT_EQ(NewCipher(Bytes(16), Bytes(7), 1).error().Message(), "radix must be between 2 and 65536");
  EXPECT_EQ(NewCipher(Bytes(16), Bytes(6), 10).error().Message(), "tweak must be 7 bytes");
  EXPECT_EQ(NewCipher(Bytes(16), Bytes(8), 10).error().Message(), "tweak must be 7 bytes");
  auto c = NewCipher(Bytes(16), Bytes(7), 10);
  // 10 is the smallest value outside radix 10. It stands last, at index 5, and six numerals are
  // enough to pass the length check that runs first.
  EXPECT_EQ(c->EncryptWithTweak(Bytes{1, 2, 3, 4, 5, 10}, Bytes(7)).error().Message(),
            "input data outside of radix [10]. (val=10, index=5)");
  // The numerals are valid here, because Crypt looks at the tweak length last.
  EXPECT_EQ(c->EncryptWithTweak(Bytes(6, 1), Bytes(8)).error().Message(), "tweak must be 56 bits");
}

TEST(AlphabetMapper, RadixAndWidth) {
  auto dup = NewAlphabetMapper("01234567890123");
  EXPECT_EQ(dup->Radix(), 10u);
  EXPECT_EQ(NewAlphabetMapper("aaaa").error().Message(),
            "alphabets too short. alphabets must contain between 2 and 65536 unique characters");

  std::string wide;
  // Builds 300 distinct characters as two-byte UTF-8, for example 0x100 as C4 80, so the radix
  // passes 256 and numerals become two bytes wide.
  for (char32_t r = 0x100; r < 0x100 + 300; ++r)
    wide += std::string(1, static_cast<char>(0xC0 | (r >> 6))) +
            std::string(1, static_cast<char>(0x80 | (r & 0x3F)));
  auto m = NewAlphabetMapper(wide);
  ASSERT_EQ(m->Radix(), 300u);
  // Four bytes of text are two characters, with indices 0 and 1, each written as two big-endian
  // bytes.
  auto idx = m->ConvertToIndexes(wide.substr(0, 4));
  EXPECT_EQ(*idx, (Bytes{0, 0, 0, 1}));
  EXPECT_EQ(m->ConvertToString(Bytes{0, 1, 2}).error().Message(),
            "input must be an even number of bytes for a wide radix");
  EXPECT_EQ(*m->ConvertToString(*idx), wide.substr(0, 4));

  // Wide radix through the cipher too.
  auto c = NewCipher(Bytes(16, 7), Bytes(7), 300);
  // Eight characters become eight two-byte numerals, within the limits of 3 and 22 for radix 300.
  Bytes in = *m->ConvertToIndexes(wide.substr(0, 16));
  auto enc = c->EncryptWithTweak(in, Bytes(7));
  ASSERT_TRUE(enc.has_value());
  EXPECT_EQ(*c->DecryptWithTweak(*enc, Bytes(7)), in);
}

TEST(AlphabetMapper, Errors) {
  auto m = NewAlphabetMapper("0123456789");
  EXPECT_EQ(m->ConvertToIndexes("12a4").error().Message(),
            "character [a] is not part of the alphabets [0123456789]");
  // The 2 is the position of the offending byte, whose value is 10.
  EXPECT_EQ(m->ConvertToString(Bytes{1, 2, 10}).error().Message(),
            "index [2] is out of the range of the alphabets (10)");
}

}  // namespace
}  // namespace morvelin::crypto_ex
