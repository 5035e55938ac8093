/*
 * Pins the key derivation, HMAC and AES key helpers to fixed vectors, output sizes, exact error
 * texts and round trips. Kdf takes its input by reference and may write a salt into it, which
 * decides how the tests below build and reuse their inputs. Error cases compare whole messages, so
 * rewording one in the library breaks a test here.
 */
#include "infra/crypto_ex/kdf.h"

#include <gtest/gtest.h>

#include "infra/crypto_ex/aes_keys.h"

namespace morvelin::crypto_ex {
namespace {

TEST(Argon2id, Rfc9106Vector) {
  auto tag = Argon2id(Bytes(32, 1), Bytes(16, 2), Bytes(8, 3), Bytes(12, 4), 3, 32, 4, 32);
  ASSERT_TRUE(tag.has_value()) << tag.error().Message();
  EXPECT_EQ(HexEncode(*tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Kdf, Pbkdf2) {
  // The initialisers follow the field order of DeriveKeyInput; reordering the struct would
  // silently swap the integer fields.
  DeriveKeyInput in{ToBytes(std::string_view("password")),
                    "pbkdf2",
                    ToBytes(std::string_view("saltsalt")),
                    32,
                    1000,
                    "SHA256",
                    0,
                    0};
  auto out = Kdf(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(HexEncode(*Base64Decode(out->Key)),
            "135f7a66144fcf0fb003ce048f31f024ed5cbff30525d3ba0bfb3199479362a6");
  EXPECT_EQ(out->Salt, "c2FsdHNhbHQ=");
  // Only the hash and the length change; the salt stays as given, because Kdf draws one just for
  // an empty field.
  in.HashFunction = "sha512";
  in.KeyLength = 16;
  EXPECT_EQ(HexEncode(*Base64Decode(Kdf(in)->Key)), "43abf8c7027c6bd9d63e9d81784a0061");
}

TEST(Kdf, GeneratedSaltAndArgon2) {
  DeriveKeyInput in{ToBytes(std::string_view("pw")), "Argon2id", {}, 32, 1, "", 2, 64};
  auto out = Kdf(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  // Base64 turns 32 bytes into 4 * ceil(32 / 3) = 44 characters.
  EXPECT_EQ(out->Salt.size(), 44u);
  EXPECT_EQ(in.Salt.size(), 32u);  // kept in the input
  EXPECT_EQ(Base64Decode(out->Key)->size(), 32u);
  // The same input with the same salt derives the same key.
  EXPECT_EQ(Kdf(in)->Key, out->Key);
}

TEST(Kdf, Checks) {
  // Taking the input by value gives Kdf an object it can modify and lets each case pass a
  // temporary.
  auto err = [](DeriveKeyInput in) { return Kdf(in).error().Message(); };
  Bytes salt7(7, 1), salt8(8, 1);
  EXPECT_EQ(err({{}, "scrypt", salt8, 32, 1, "sha256", 1, 64}), "unknown kdf algorithm scrypt");
  EXPECT_EQ(err({{}, "PBKDF2", salt7, 32, 1, "sha256", 1, 64}), "salt too short");
  EXPECT_EQ(err({{}, "PBKDF2", salt8, 32, 1, "sha1", 1, 64}),
            "hash function must be either sha256 or sha512");
  EXPECT_EQ(err({{}, "PBKDF2", salt8, 32, 0, "sha256", 1, 64}), "number of iterations is required");
  // The hash function is left empty in the Argon2id cases, since only PBKDF2 reads it.
  EXPECT_EQ(err({{}, "ARGON2ID", salt7, 32, 1, "", 1, 64}), "salt too short");
  EXPECT_EQ(err({{}, "ARGON2ID", salt8, 32, 0, "", 1, 64}), "number of iterations is required");
  EXPECT_EQ(err({{}, "ARGON2ID", salt8, 32, 1, "", 0, 64}),
            "number of threads / parallelism must be at least 1");
}

TEST(Hmac, RunHmacAndDerivationData) {
  EXPECT_EQ(runHmac(AsBytes("k"), AsBytes("d"), "sha-256")->size(), 32u);
  EXPECT_EQ(runHmac(AsBytes("k"), AsBytes("d"), "sha-512")->size(), 64u);
  // The names are matched exactly here, unlike in Kdf, which takes both "SHA256" and "sha512".
  EXPECT_EQ(runHmac(AsBytes("k"), AsBytes("d"), "SHA-256").error().Message(),
            "hmac function SHA-256 is not supported");
  EXPECT_EQ(generateDeterministicDerivationData(AsBytes("x"), "AES256GCM", nullptr)->size(), 32u);
}

TEST(AesKeys, GenerateAndValidate) {
  auto siv = generateBase64EncodedAesKey("AES256SIV");
  ASSERT_TRUE(siv.has_value());
  // The SIV key is 64 raw bytes, twice the AES-256 key size, and 64 bytes encode to 88 characters.
  EXPECT_EQ(siv->size(), 88u);
  EXPECT_EQ(generateBase64EncodedAesKey("DES").error().Message(),
            "Failed to generate AES key: Key type DES not supported");

  Bytes raw(32, 0xEE);  // not base64 text
  std::string b64 = Base64Encode(raw);
  EXPECT_TRUE(validateAesCBCKey(raw));
  // The CBC check also takes a key given as base64 text, while the GCM check below looks at the
  // raw length alone.
  EXPECT_TRUE(validateAesCBCKey(AsBytes(b64)));
  EXPECT_TRUE(validateAesGcmKey(raw));
  EXPECT_FALSE(validateAesGcmKey(AsBytes(b64)));  // 44 bytes is no AES key
  EXPECT_TRUE(validateAesSivKey(Bytes(32, 1)));
  // SIV splits its key into two AES keys, so 16 bytes would leave only 8 for each.
  EXPECT_FALSE(validateAesSivKey(Bytes(16, 1)));
}

TEST(AesKeys, RawKeyOperationsAndBase64Check) {
  Bytes key(16, 3), iv(16, 4);
  auto ct = encryptWithAesCbcKey(key, AsBytes("data"), iv, true);
  EXPECT_EQ(AsString(*decryptWithAesCbcKey(key, *ct, iv, true)), "data");
  auto g = encryptWithAesGcmKey(key, AsBytes("data"), AsBytes("aad"));
  EXPECT_EQ(AsString(*decryptWithAesGcmKey(key, *g, AsBytes("aad"))), "data");
  auto s = encryptWithAesSivKey(Bytes(32, 1), AsBytes("data"), {Bytes{1}});
  EXPECT_EQ(AsString(*decryptWithAesSivKey(Bytes(32, 1), *s, {Bytes{1}})), "data");

  EXPECT_FALSE(isBase64({}));
  EXPECT_TRUE(isBase64(AsBytes("QQ==")));
  // Missing padding is refused, and so is empty input.
  EXPECT_FALSE(isBase64(AsBytes("QQ")));
}

}  // namespace
}  // namespace morvelin::crypto_ex
