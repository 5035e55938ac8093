/*
 * Checks the record formats, IV parsing, derivation data, key assembly and handler choice against
 * fixed values and error texts. Most messages are compared in full, so rewording one in the code
 * breaks a test. For base64 failures only the prefix is compared, because the rest comes from the
 * decoder.
 */
#include "infra/crypto_ex/derivation.h"

#include <gtest/gtest.h>

namespace morvelin::crypto_ex {
namespace {

std::string B64(const Bytes& b) { return Base64Encode(b); }

TEST(Derivation, CombineProbabilistic) {
  std::string zeros = B64(Bytes(8, 0));
  auto c = combineDerivationsData("AES256GCM", "", {zeros, zeros});
  ASSERT_TRUE(c.has_value());
  // 08 is the entry size, 01 the count, and the eight zero bytes of the entry follow.
  EXPECT_EQ(HexEncode(c->Record), "08010000000000000000");
  EXPECT_EQ(c->Entries.size(), 1u);
  EXPECT_EQ(combineDerivationsData("AES256GCM", "", {zeros, B64(Bytes(8, 1))}).error().Message(),
            "invalid derivations data");
  // One entry is too few, since both combiners ask for at least two.
  EXPECT_EQ(combineDerivationsData("AES256CBC", "Hmac", {zeros}).error().Message(),
            "invalid derivations data");
  // The two strings are equal, so they pass the comparison and it is the decoder that fails.
  EXPECT_EQ(combineDerivationsData("AES256GCM", "", {"%%", "%%"})
                .error()
                .Message()
                .rfind("failed to decode derivation data. Error: ", 0),
            0u);
}

TEST(Derivation, CombineDeterministic) {
  auto c = combineDerivationsData("AES256SIV", "", {B64(Bytes(32, 1)), B64(Bytes(32, 2)), B64(Bytes(32, 3))});
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->Record.size(), 2u + 96);
  // 0x20 is the entry size 32 and 0x03 the number of entries, which accounts for the 2 + 96 bytes.
  EXPECT_EQ(c->Record[0], 0x20);
  EXPECT_EQ(c->Record[1], 0x03);
  // The wording "derivation data" marks a size mismatch, while "derivations data" marks too few or
  // unequal entries.
  EXPECT_EQ(combineDerivationsData("AES128SIV", "", {B64(Bytes(32, 1)), B64(Bytes(31, 2))}).error().Message(),
            "invalid derivation data");
  // "Hmac" combines every server's entry whatever the key type.
  auto h = combineDerivationsData("AES256GCM", "Hmac", {B64(Bytes(8, 1)), B64(Bytes(8, 2))});
  // The entries differ, so the probabilistic combiner would have refused them. A count of 2 shows
  // that the mode picked the other one.
  EXPECT_EQ(h->Record[1], 2);
}

TEST(Derivation, IvAndPadding) {
  std::string iv0 = "iv" + B64(Bytes(16, 0));
  auto r = getIvAndPadFromAad({iv0, "paddedfalse"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Iv, Bytes(16, 0));
  EXPECT_FALSE(r->Padded);
  // Only the exact text "paddedfalse" turns padding off; other text leaves the default of true.
  EXPECT_TRUE(getIvAndPadFromAad({iv0, "paddedno"})->Padded);

  // The cases follow the order of the checks in getIvAndPadFromAad: empty context, more than two
  // elements, no iv element, wrong IV length.
  struct Case {
    EncryptionContext ctx;
    std::string err;
  } cases[] = {
      {{}, "iv not supplied"},
      {{iv0, "a", "b"}, "only iv and padding is supported in context"},
      {{"paddedfalse"}, "must supply iv in the format iv=<base64encoded value>"},
      {{"iv" + B64(Bytes(12, 0))}, "iv must have length of 16"},
  };
  for (const auto& c : cases) EXPECT_EQ(getIvAndPadFromAad(c.ctx).error().Message(), c.err);
  // The "=" after "iv" becomes the first character of the base64 text, which the decoder refuses.
  EXPECT_EQ(getIvAndPadFromAad({"iv=" + B64(Bytes(16, 0))}).error().Message().rfind("error decoding iv: ", 0),
            0u);
}

TEST(Derivation, NewDerivationData) {
  // These bytes are random, so only their number can be checked.
  EXPECT_EQ(generateDerivationData("AES256GCM", AsBytes("x"), nullptr, {})->size(), 8u);
  auto sha = generateDerivationData("AES128SIV", AsBytes("hello"), nullptr, {});
  // This is the plain SHA-256 of "hello", as no customer fragment is given.
  EXPECT_EQ(HexEncode(*sha), "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
  Bytes v(64);
  // Bytes 0x40 to 0x7F make the static half (0x40-0x5F) differ from the ephemeral half
  // (0x60-0x7F), so mixing up the halves would change the result.
  for (int i = 0; i < 64; ++i) v[i] = static_cast<uint8_t>(64 + i);
  auto cf = InitRegular(B64(v), v);
  // Reference value from an independent HKDF over the expanded static table.
  EXPECT_EQ(HexEncode(*generateDerivationData("AES256SIV", AsBytes("hello"), cf.get(), {})),
            "8bfa3aaa9fd8a770");
  // For CBC the IV itself is the derivation data, and the plaintext is not looked at.
  EXPECT_EQ(*generateDerivationData("AES128CBC", {}, nullptr, {"iv" + B64(Bytes(16, 7))}), Bytes(16, 7));
  EXPECT_EQ(generateDerivationData("AES128CBC", {}, nullptr, {}).error().Message(), "iv not supplied");
}

TEST(Derivation, CustomerFragmentTables) {
  Bytes v(64, 0);
  auto cf = InitRegular(B64(v), v);
  // The expansion of 32 zero bytes starts with SHA-256 of 40 zero bytes.
  Bytes table = ExpandFragmentHalf(Bytes(32, 0));
  ASSERT_EQ(table.size(), 512u);
  EXPECT_EQ(HexEncode(ByteView(table).first(32)),
            "2c34ce1df23b838c5abf2a7f6437cca3d3067ed509ff25f11df6b11b582b51eb");
  // 512 is the full table and the largest size allowed, so 513 is the first to fail.
  EXPECT_EQ(cf->GetEphemeralVal(512)->size(), 512u);
  EXPECT_EQ(cf->GetEphemeralVal(513).error().Message(),
            "the customer fragment ephemeral length does not match the size required. want 513, got: 512");
}

TEST(Derivation, KeyFromFragmentsErrors) {
  std::string dd = B64(Bytes(8, 0));
  // The fragments XOR to 32 bytes of 0x03, which is the secret given to the HKDF.
  std::vector<DerivedFragmentResult> ok = {{B64(Bytes(32, 1)), dd}, {B64(Bytes(32, 2)), dd}};
  auto key = extractDerivedKeyAndDerivationsData("AES256GCM", 32, ok, nullptr, "");
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->Key.size(), 32u);
  EXPECT_EQ(key->DerivationsData, (std::vector<std::string>{dd, dd}));

  // A single server already fails while the derivation data is combined, before the XOR.
  std::vector<DerivedFragmentResult> single = {{B64(Bytes(32, 1)), dd}};
  EXPECT_EQ(extractDerivedKeyAndDerivationsData("AES256GCM", 32, single, nullptr, "").error().Message(),
            "failed to combine derivation data . Error: invalid derivations data");
  // Equal derivation data gets past the combining step, so the 31-byte fragment is caught by the
  // XOR.
  std::vector<DerivedFragmentResult> shortOne = {{B64(Bytes(32, 1)), dd}, {B64(Bytes(31, 2)), dd}};
  EXPECT_EQ(extractDerivedKeyAndDerivationsData("AES256GCM", 32, shortOne, nullptr, "").error().Message(),
            "failed to xor fragments. Error: Invalid operation, the fragments are not in the same size");
  std::vector<DerivedFragmentResult> bad = {{"!!", dd}, {B64(Bytes(32, 2)), dd}};
  EXPECT_EQ(extractDerivedKeyAndDerivationsData("AES256GCM", 32, bad, nullptr, "")
                .error()
                .Message()
                .rfind("failed to decoding a derived fragment result. Error: ", 0),
            0u);
  // A key type outside the size table gets an empty customer fragment.
  Bytes v(64, 1);
  auto cf = InitRegular(B64(v), v);
  // The type has size 0, so a 0-byte fragment meets two of 32 bytes.
  EXPECT_EQ(extractDerivedKeyAndDerivationsData("UNKNOWN", 32, ok, cf.get(), "").error().Message(),
            "failed to xor fragments. Error: Invalid operation, the fragments are not in the same size");
  // HKDF can produce at most 255 hash blocks, 255 * 32 = 8160 bytes for SHA-256, so 8161 is the
  // first length refused.
  EXPECT_EQ(extractDerivedKeyAndDerivationsData("AES256GCM", 8161, ok, nullptr, "").error().Message(),
            "failed to create final derived key . Error: derivation process failed");
}

TEST(Derivation, XorAndHandlers) {
  EXPECT_EQ(*XorFragments({Bytes{0x0F, 0x0F}, Bytes{0xF0, 0xF0}}), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(*XorFragments({Bytes{1, 2, 3}}), (Bytes{1, 2, 3}));
  // 19 bytes cover two 8-byte rounds and a 3-byte tail, and the call writes over its own operand.
  Bytes a(19, 0x55), b(19, 0xAA);
  EXPECT_EQ(fastXORBytes(a, a, b), 19u);
  EXPECT_EQ(a, Bytes(19, 0xFF));
  EXPECT_EQ(KeySizeOfType("RSA3072"), 384);
  EXPECT_EQ(KeySizeOfType("nope"), 0);

  // This type is in the size table but has no AES handler.
  EXPECT_EQ(cryptoHandlerByKeyType("HMACSHA256", Bytes(32), {}).error().Message(), "unsupported key type");
  // GCM binds the whole context as associated data.
  auto enc = cryptoHandlerByKeyType("AES256GCM", Bytes(32, 1), {"a1", "b2"});
  // "a1" and "b2" join to the same bytes as "a1b2", so this handler can decrypt; "a1" alone fails
  // the tag check.
  auto dec = cryptoHandlerByKeyType("AES256GCM", Bytes(32, 1), {"a1b2"});
  auto other = cryptoHandlerByKeyType("AES256GCM", Bytes(32, 1), {"a1"});
  Bytes ct = *(*enc)->Encrypt(AsBytes("v"));
  EXPECT_TRUE((*dec)->Decrypt(ct).has_value());
  EXPECT_FALSE((*other)->Decrypt(ct).has_value());
}

}  // namespace
}  // namespace morvelin::crypto_ex
