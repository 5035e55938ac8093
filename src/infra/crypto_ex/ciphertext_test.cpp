/*
 * Pins the ciphertext format from both sides: which inputs the reader refuses and with what
 * message, and the exact bytes the writer produces. Header builds reader input by hand, which
 * allows headers the writer would refuse. The last test runs the full path from fixed key
 * fragments through key derivation and encryption to the finished ciphertext, so a change in any
 * of those steps shows up as different bytes.
 */
#include "infra/crypto_ex/ciphertext.h"

#include <gtest/gtest.h>

#include "infra/crypto_ex/derivation.h"

namespace morvelin::crypto_ex {
namespace {

std::string B64(const Bytes& b) { return Base64Encode(b); }

// Writes version 1 and key version 1, then s and n unchecked, then s * n + encrypted filler bytes.
// Header(8, 1, 0) is therefore 15 bytes long and ends right after its entry.
Bytes Header(uint8_t s, uint8_t n, size_t encrypted) {
  Bytes b = {1, 0, 0, 0, 1, s, n};
  b.resize(b.size() + static_cast<size_t>(s) * n + encrypted, 0xAB);
  return b;
}

TEST(Ciphertext, ReaderErrorsByLength) {
  struct Case {
    Bytes in;
    const char* err;
  } cases[] = {
      {{}, "not enough bytes to parse cipher version"},
      {{1}, "not enough bytes to parse key version"},
      {{1, 0, 0, 0}, "not enough bytes to parse key version"},
      {{1, 0, 0, 0, 1}, "invalid derivations data in cipher"},
      {{1, 0, 0, 0, 1, 8}, "invalid derivations data in cipher"},
      {Header(8, 1, 0), "invalid derivations data in cipher"},    // no encrypted byte after an entry
      {Header(0, 1, 5), "invalid derivations data in cipher"},    // empty entries
      {Header(32, 8, 10), "invalid derivations data in cipher"},  // 263-byte header wraps
  };
  // The first five inputs stop at successive points of the 7-byte header; the built ones have a
  // complete header whose entry layout is bad.
  for (const auto& c : cases) {
    auto r = NewCiphertextFromBytes(c.in);
    ASSERT_FALSE(r.has_value()) << HexEncode(c.in);
    EXPECT_EQ(r.error().Message(), c.err) << HexEncode(c.in);
  }
}

TEST(Ciphertext, ReaderFields) {
  // Version 7 shows that the reader does not insist on 1, and FF FF FF FE must come back as the
  // signed key version -2.
  Bytes in = {7, 0xFF, 0xFF, 0xFF, 0xFE, 8, 1, 1, 2, 3, 4, 5, 6, 7, 8, 0x99};
  auto c = NewCiphertextFromBytes(in);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->Version, 7);
  EXPECT_EQ(c->KeyVersion, -2);
  ASSERT_EQ(c->DerivationsData.size(), 1u);
  EXPECT_EQ(c->DerivationsData[0], (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(c->EncryptedData, Bytes{0x99});
  EXPECT_EQ(c->Bytes(), in);

  // With a count of 0 the entry size 5 has no effect, and a bare 7-byte header is a valid, empty
  // ciphertext.
  auto none = NewCiphertextFromBytes(Bytes{1, 0, 0, 0, 1, 5, 0});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->DerivationsData.empty());
  EXPECT_TRUE(none->EncryptedData.empty());

  // Seven entries of 32 bytes end at offset 231, and the one byte after them is the minimum the
  // reader asks for.
  auto seven = NewCiphertextFromBytes(Header(32, 7, 1));
  ASSERT_TRUE(seven.has_value());
  EXPECT_EQ(seven->DerivationsData.size(), 7u);
}

TEST(Ciphertext, WriterGoldenBytes) {
  std::string dd = B64(Bytes(8, 0));
  auto c = NewCiphertext("AES256GCM", 1, {dd, dd}, Bytes{0xC0, 0xFF, 0xEE});
  ASSERT_TRUE(c.has_value());
  // Version 01, key version 00000001, entry size 08, count 01, eight zero bytes, then the data.
  // Two equal strings went in, and for this key type they become a single entry.
  EXPECT_EQ(HexEncode(c->Bytes()), "010000000108010000000000000000c0ffee");
  EXPECT_EQ(c->DerivationsData, std::vector<Bytes>{Bytes(8, 0)});
  // The header alone is the same bytes without the encrypted data.
  auto header = CiphertextV1Header("AES256GCM", 1, {dd, dd}, 3);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(HexEncode(*header), "010000000108010000000000000000");

  auto chunk = NewCipherStreamtext("AES256GCM", 1, {dd, dd}, Bytes{0xC0, 0xFF, 0xEE});
  ASSERT_TRUE(chunk.has_value());
  // 4 prefix bytes and the 18 of the ciphertext above give 22, seen as 00000016 in the next check.
  EXPECT_EQ(chunk->CipherSize, 22u);
  EXPECT_EQ(HexEncode(chunk->Cipher.Bytes()), "00000016010000000108010000000000000000c0ffee");
  auto back = NewCiphertextFromStreamBytes(chunk->Cipher.Bytes());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Cipher.EncryptedData, (Bytes{0xC0, 0xFF, 0xEE}));
}

TEST(Ciphertext, WriterRefusesWhatNoReaderCanParse) {
  // Seven entries end the header at 7 + 224 = 231 and pass; eight would need 263, beyond the 8-bit
  // offsets.
  std::vector<std::string> seven(7, B64(Bytes(32, 1))), eight(8, B64(Bytes(32, 1)));
  EXPECT_TRUE(NewCiphertext("AES256SIV", 1, seven, Bytes{1}).has_value());
  auto big = NewCiphertext("AES256SIV", 1, eight, Bytes{1});
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().Message(),
            "derivation data of 8 entries of 32 bytes do not fit in a ciphertext header");
  EXPECT_FALSE(NewCipherStreamtext("AES256SIV", 1, eight, Bytes{1}).has_value());
  // An entry needs at least one encrypted byte after it to be readable.
  EXPECT_EQ(NewCiphertext("AES256SIV", 1, seven, {}).error().Message(), "no encrypted data to write");
  // An entry of 256 bytes would be written with size 0.
  std::string huge = B64(Bytes(256, 1));
  EXPECT_FALSE(NewCiphertext("AES256GCM", 1, {huge, huge}, Bytes{1}).has_value());
  // Combination errors come back unchanged.
  EXPECT_EQ(NewCiphertext("AES256GCM", 1, {huge}, Bytes{1}).error().Message(), "invalid derivations data");
}

TEST(Ciphertext, ChunkReader) {
  EXPECT_EQ(NewCiphertextFromStreamBytes(Bytes{0, 0, 0}).error().Message(),
            "not enough bytes to parse cipher version");
  Bytes inner = Header(8, 1, 100);  // 115 bytes
  Bytes chunk = {0, 0, 0, 100};
  // Takes the first 112 bytes of inner, which makes 116 with the prefix; the resize then pads the
  // chunk to 120.
  chunk.insert(chunk.end(), inner.begin(), inner.begin() + 116 - 4 + 0);
  chunk.resize(120, 0xAB);
  auto c = NewCiphertextFromStreamBytes(chunk);
  ASSERT_TRUE(c.has_value());
  // The prefix says 100 although 116 bytes follow it. The size comes back as written, while the
  // parsed data runs to the end of the input: 116 minus a 15-byte header leaves 101.
  EXPECT_EQ(c->CipherSize, 100u);
  EXPECT_EQ(c->Cipher.Bytes().size(), 120u);
  EXPECT_EQ(c->Cipher.EncryptedData.size(), 116u - 15u);
}

// Fixed fragments in, exact ciphertext out. Reference bytes come from an
// independent HKDF and AES-SIV implementation.
TEST(Ciphertext, GoldenFromFixedFragments) {
  Bytes f1(64);
  for (int i = 0; i < 64; ++i) f1[i] = static_cast<uint8_t>(i);
  // Each answer pairs a 64-byte key fragment with 32 bytes of derivation data, both in base64.
  std::vector<DerivedFragmentResult> answers = {{B64(f1), B64(Bytes(32, 1))},
                                                {B64(Bytes(64, 0xA5)), B64(Bytes(32, 2))}};
  // The record in hex: entry size 0x20 = 32, count 2, then the two entries in the order of the
  // answers.
  std::string record = "2002";
  for (int i = 0; i < 32; ++i) record += "01";
  for (int i = 0; i < 32; ++i) record += "02";

  auto key = extractDerivedKeyAndDerivationsData("AES256SIV", 64, answers, nullptr, "");
  ASSERT_TRUE(key.has_value()) << key.error().Message();
  EXPECT_EQ(
      HexEncode(key->Key),
      "cbe1f3cd58fb467b2830e99fff5c06ac0452560c1e6d1b0d77a0f817fc1be2bb0fb318d5ad854474663550bd16cc6c6537f872"
      "234957bec4b695aad906bb2e68");
  auto h = cryptoHandlerByKeyType("AES256SIV", key->Key, {});
  auto ct = NewCiphertext("AES256SIV", 7, key->DerivationsData, *(*h)->Encrypt(AsBytes("hello")));
  // The encrypted part is 21 bytes, 16 of synthetic IV and 5 for "hello". AES-SIV gives the same
  // output for the same key and input, which is what makes a fixed expectation possible.
  EXPECT_EQ(HexEncode(ct->Bytes()), "0100000007" + record + "edb379ea3c3874a77840dc1d5ede9632b8e01d56eb");

  // The same with a customer fragment joining the combination.
  Bytes v(64);
  for (int i = 0; i < 64; ++i) v[i] = static_cast<uint8_t>(64 + i);
  auto cf = InitRegular(B64(v), v);
  auto keyCf = extractDerivedKeyAndDerivationsData("AES256SIV", 64, answers, cf.get(), "");
  auto hCf = cryptoHandlerByKeyType("AES256SIV", keyCf->Key, {});
  auto ctCf = NewCiphertext("AES256SIV", 7, keyCf->DerivationsData, *(*hCf)->Encrypt(AsBytes("hello")));
  // The header matches the one without the customer fragment: that fragment changes the key and so
  // the encrypted bytes, but adds no entry to the record.
  EXPECT_EQ(HexEncode(ctCf->Bytes()), "0100000007" + record + "9e7ea36a877892d84defb197be9099b23206b74312");

  // And the reader gets the same key back from the stored header.
  auto parsed = NewCiphertextFromBytes(ctCf->Bytes());
  // Decrypts with the handler made above, so this depends on the parser cutting the encrypted data
  // at the right offset, 7 + 64 = 71.
  EXPECT_EQ(AsString(*(*hCf)->Decrypt(parsed->EncryptedData)), "hello");
}

}  // namespace
}  // namespace morvelin::crypto_ex
