/*
 * Runs the classic-key operations against a fetcher that returns a preset key value or error and
 * records what it was asked, so a test can check both the outcome and the request. Results are
 * held against OpenSSL called directly, or against a round trip through the opposite operation.
 * Refusals are mostly pinned by their exact text, which also fixes the order of the checks: an
 * input with several faults must report the first one. An empty request record shows that a
 * refusal came before the fetch.
 */
#include "sdk/internal/classic_key_crypto.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include "infra/crypto_ex/rsa.h"
#include "sdk/internal/classic_key_crypto_testing.h"
#include "sdk/internal/classic_key_material.h"

namespace morvelin::sdk::internal {
namespace {

using cktest::Action;
using cktest::FakeFetcher;
using cktest::KeyOf;
using cktest::Msg;
using cktest::ValueOf;
using crypto_ex::Bytes;
using types::ClassicKeyActionsInput;

// ---- encryption ----

TEST(ClassicKeyEncrypt, GcmIsRandomisedAndBoundToItsAad) {
  FakeFetcher f(ValueOf("AES256GCM"));
  auto in = Action("/k/gcm", 1, "attack at dawn");
  in.GcmAad = crypto_ex::ToBytes("ctx");
  auto a = encryptWithClassicKey(f, in);
  auto b = encryptWithClassicKey(f, in);
  ASSERT_TRUE(a && b);
  // The nonce takes 12 bytes, the text 14 and the tag 16, so 42 in all.
  EXPECT_EQ(a->size(), 12u + 14u + 16u);
  // Equal ciphertexts here would mean a repeated nonce, which breaks GCM's secrecy and its
  // authentication.
  EXPECT_NE(*a, *b);
  for (const Bytes& ct : {*a, *b}) {
    auto d = in;
    d.InputData = ct;
    EXPECT_EQ(crypto_ex::ToString(decryptWithClassicKey(f, d).value()), "attack at dawn");
    // The additional data is not carried in the ciphertext, so the caller must supply the same
    // bytes again; other bytes make the tag fail.
    d.GcmAad = crypto_ex::ToBytes("other");
    EXPECT_FALSE(decryptWithClassicKey(f, d));
  }
}

// Empty data is data: it is sealed and opened like any other (only absent
// data is refused).
TEST(ClassicKeyEncrypt, EmptyDataRoundTrips) {
  for (const char* type : {"AES256GCM", "AES128SIV"}) {
    FakeFetcher f(ValueOf(type));
    // An empty string as the third argument sets InputData to a present but empty value. Leaving
    // the argument out leaves the data absent, which ChecksBeforeTheFetch expects to be refused.
    auto in = Action("/k", 1, "");
    auto ct = encryptWithClassicKey(f, in);
    ASSERT_TRUE(ct) << type << ": " << ct.error().Message();
    // Even with no plaintext the output holds the nonce and tag for GCM, or the synthetic IV for
    // SIV.
    EXPECT_FALSE(ct->empty()) << type;
    auto d = in;
    d.InputData = *ct;
    auto pt = decryptWithClassicKey(f, d);
    ASSERT_TRUE(pt) << type << ": " << pt.error().Message();
    EXPECT_TRUE(pt->empty()) << type;
  }
}

// SIV derives its IV from the key, the additional data and the plaintext, so equal inputs must
// give equal output, unlike GCM.
TEST(ClassicKeyEncrypt, SivIsDeterministicOverItsAadVector) {
  FakeFetcher f(ValueOf("AES128SIV"));
  auto in = Action("/k/siv", 2, "same data");
  in.SivAad = {crypto_ex::ToBytes("a"), crypto_ex::ToBytes("b")};
  auto a = encryptWithClassicKey(f, in);
  auto b = encryptWithClassicKey(f, in);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // The 9 bytes of data follow a 16-byte synthetic IV, 25 in all.
  EXPECT_EQ(a->size(), 9u + 16u);
  auto d = in;
  d.InputData = *a;
  EXPECT_EQ(crypto_ex::ToString(decryptWithClassicKey(f, d).value()), "same data");
  // Each element of the vector is authenticated in its place, so the same two values in the other
  // order must not open the data.
  std::swap(d.SivAad[0], d.SivAad[1]);
  EXPECT_FALSE(decryptWithClassicKey(f, d));
}

TEST(ClassicKeyEncrypt, CbcMatchesPlainAesCbcWithoutTheIv) {
  const auto& key = KeyOf("AES256CBC");
  FakeFetcher f(ValueOf("AES256CBC"));
  // The IV is one AES block, 16 bytes. It travels in CbcAad as the text "iv" followed by its
  // Base64 form.
  Bytes iv(16, 0x5a);
  std::string data(32, 'x');
  struct Case {
    std::vector<std::string> ctx;
    bool pad;
    // The data is 32 bytes, exactly two blocks. Padding then adds a whole third block, giving 48,
    // while "paddedfalse" keeps the length at 32.
    size_t len;
  } cases[] = {{{"iv" + crypto_ex::Base64Encode(iv)}, true, 48},
               {{"iv" + crypto_ex::Base64Encode(iv), "paddedfalse"}, false, 32}};
  for (const auto& c : cases) {
    auto in = Action("/k/cbc", 1, data);
    for (const auto& e : c.ctx) in.CbcAad.push_back(crypto_ex::ToBytes(e));
    auto ct = encryptWithClassicKey(f, in);
    ASSERT_TRUE(ct) << ct.error().Message();
    ASSERT_EQ(ct->size(), c.len);
    // The same bytes as AES-256-CBC with that IV.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.priv.data(), iv.data()), 1);
    EVP_CIPHER_CTX_set_padding(ctx.get(), c.pad ? 1 : 0);
    // 64 bytes leave room for the longest case, 48, before the resize to what OpenSSL wrote.
    Bytes want(64);
    int n1 = 0, n2 = 0;
    EVP_EncryptUpdate(ctx.get(), want.data(), &n1, reinterpret_cast<const unsigned char*>(data.data()), 32);
    // The final call writes the padding block behind the n1 bytes already there; with padding off
    // it writes nothing and n2 is 0.
    EVP_EncryptFinal_ex(ctx.get(), want.data() + n1, &n2);
    want.resize(static_cast<size_t>(n1 + n2));
    EXPECT_EQ(*ct, want);
    // The copy keeps CbcAad, which decryption needs because the ciphertext holds neither the IV
    // nor the padding choice.
    auto d = in;
    d.InputData = *ct;
    EXPECT_EQ(crypto_ex::ToString(decryptWithClassicKey(f, d).value()), data);
  }
  // The first two entries are valid, so the third alone causes the refusal.
  auto three = Action("/k/cbc", 1, data);
  three.CbcAad = {crypto_ex::ToBytes("iv" + crypto_ex::Base64Encode(iv)), crypto_ex::ToBytes("paddedfalse"),
                  crypto_ex::ToBytes("x")};
  EXPECT_EQ(Msg(encryptWithClassicKey(f, three)), "only iv and padding is supported in context");
}

TEST(ClassicKeyEncrypt, CiphertextsTheModesCannotOpenAreRefused) {
  Bytes iv(16, 1);
  struct Case {
    std::string type;
    Bytes ct;
    std::vector<std::string> ctx;
  } cases[] = {
      {"AES256GCM", Bytes(5, 1), {}},                                                      // shorter than a nonce
      {"AES256GCM", Bytes(40, 1), {}},                                                     // tag does not match
      {"AES128SIV", Bytes(8, 1), {}},                                                      // shorter than the IV
      {"AES256CBC", Bytes(20, 1), {"iv" + crypto_ex::Base64Encode(iv), "paddedfalse"}},  // not whole blocks
  };
  for (const auto& c : cases) {
    FakeFetcher f(ValueOf(c.type));
    // No data argument is given because the raw ciphertext bytes are assigned next.
    auto in = Action("/k", 1);
    in.InputData = c.ct;
    for (const auto& e : c.ctx) in.CbcAad.push_back(crypto_ex::ToBytes(e));
    // The 40-byte GCM case is long enough to split into a 12-byte nonce, 12 bytes of ciphertext
    // and a 16-byte tag, so it reaches the tag check, while the 5-byte one cannot even supply a
    // nonce.
    EXPECT_FALSE(decryptWithClassicKey(f, in)) << c.type << " " << c.ct.size();
  }

  // Padding wrong: a block that ends in a zero byte, encrypted without
  // padding, can never pass as padded.
  FakeFetcher f(ValueOf("AES256CBC"));
  // Fifteen letters and the zero make one whole block, which encryption without padding requires.
  // In PKCS#7 the last byte gives the padding length, 1 to 16, so 0 is invalid.
  auto raw = Action("/k", 1, std::string(15, 'x') + std::string(1, '\0'));
  raw.CbcAad = {crypto_ex::ToBytes("iv" + crypto_ex::Base64Encode(iv)), crypto_ex::ToBytes("paddedfalse")};
  auto ct = encryptWithClassicKey(f, raw);
  ASSERT_TRUE(ct) << ct.error().Message();
  auto padded = Action("/k", 1);
  padded.InputData = *ct;
  // The same IV but no "paddedfalse", so decryption expects padding and must reject the block.
  padded.CbcAad = {crypto_ex::ToBytes("iv" + crypto_ex::Base64Encode(iv))};
  EXPECT_FALSE(decryptWithClassicKey(f, padded));
}

TEST(ClassicKeyEncrypt, ChecksBeforeTheFetch) {
  FakeFetcher f(ValueOf("AES256GCM"));
  // Version and data are filled in, so the missing key reference is the only fault in this case.
  ClassicKeyActionsInput none;
  none.Version = 1;
  none.InputData = crypto_ex::ToBytes("x");
  struct Case {
    ClassicKeyActionsInput in;
    std::string enc, dec;
  } cases[] = {
      {none, "key-name or display-id or item-id must be supplied",
       "key-name or display-id or item-id must be supplied"},
      {Action("/k", 0, "x"), "Version must be specified in order to perform this operation on classic key /k",
       "Version must be specified in order to perform this operation on classic key /k"},
      {Action("/k", 1), "Cannot perform encrypt operation with key /k - no input data is specified",
       "Cannot perform decrypt operation with key /k - no input data is specified"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Msg(encryptWithClassicKey(f, c.in)), c.enc);
    EXPECT_EQ(Msg(decryptWithClassicKey(f, c.in)), c.dec);
  }
  // None of the six refused calls may reach the fetcher.
  EXPECT_TRUE(f.asked.empty());
}

TEST(ClassicKeyEncrypt, FetchInputAndFetchErrors) {
  FakeFetcher f(ValueOf("AES256GCM"));
  auto in = Action("/k", 3, "x");
  in.ItemId = 9;
  in.TdeInstanceID = "tde-1";
  // The action's own encryption mark is set on purpose: the request checked below must carry the
  // TDE id but not this mark.
  in.IsEncryptionOperation = true;
  ASSERT_TRUE(encryptWithClassicKey(f, in));
  ASSERT_EQ(f.asked.size(), 1u);
  EXPECT_EQ(f.asked[0].ItemName, "/k");
  EXPECT_EQ(f.asked[0].ItemId, 9);
  EXPECT_EQ(f.asked[0].Version, 3);
  EXPECT_EQ(f.asked[0].TdeInstanceID, "tde-1");
  EXPECT_FALSE(f.asked[0].IsEncryptionOperation);
  EXPECT_FALSE(f.asked[0].IsSignOperation);
  // From here the fetcher fails, and its message must come through with nothing added before or
  // after.
  f.err = Error("failed to get item /k");
  EXPECT_EQ(Msg(decryptWithClassicKey(f, in)), "failed to get item /k");
}

TEST(ClassicKeyEncrypt, KeyTypesThatDoNotEncrypt) {
  auto in = Action("/k", 1, "x");
  in.ItemId = 5;  // the name still names the key
  for (std::string type : {"RSA2048", "EC256", "GPG"}) {
    types::GetClassicKeyValueOutput v;
    v.KeyType = types::ClassicKeyType(type);
    // One byte is no usable key of these types. The expected message is about the type, so the
    // type must be judged before the bytes are parsed.
    v.Value = {1};
    EXPECT_EQ(Msg(encryptWithClassicKeyValue(v, "/k", in)),
              "Specified key /k has type " + type + " and cannot be used for encrypt operation");
    EXPECT_EQ(Msg(decryptWithClassicKeyValue(v, "/k", in)),
              "Specified key /k has type " + type + " and cannot be used for decrypt operation");
  }
}

// Makes a fresh key of the given type, with its value decoded from Base64 to raw bytes. A gtest
// ASSERT cannot be used in a function that returns a value, so a failed generation is recorded by
// EXPECT and the key comes back with an empty Value.
types::GetClassicKeyValueOutput GeneratedKey(const std::string& type) {
  types::GetClassicKeyValueOutput v;
  v.KeyType = types::ClassicKeyType(type);
  auto gen = generateKeyBase64ByType(v.KeyType);
  EXPECT_TRUE(gen) << gen.error().Message();
  if (gen) v.Value = crypto_ex::Base64Decode(gen->ValueBase64).value();
  return v;
}

// ML-KEM keys encrypt through HPKE: the encapsulated key, then the sealed
// data with its tag, bound to the GCM additional data.
TEST(ClassicKeyEncrypt, MlKemKeysEncryptThroughHpke) {
  // Each size is the length of the encapsulated key. The hybrid suite adds a 32-byte X25519 public
  // key to the ML-KEM-768 part: 1088 + 32 = 1120.
  const std::vector<std::pair<std::string, size_t>> suites = {
      {"MLKEM768", 1088}, {"MLKEM1024", 1568}, {"MLKEM768X25519", 1120}};
  for (const auto& [type, encSize] : suites) {
    SCOPED_TRACE(type);
    const auto key = GeneratedKey(type);
    auto in = Action("/k", 1, "secret text");
    in.GcmAad = crypto_ex::ToBytes(crypto_ex::AsBytes("ctx"));
    auto ct = encryptWithClassicKeyValue(key, "/k", in);
    ASSERT_TRUE(ct) << ct.error().Message();
    // The text is 11 bytes and the tag 16, so MLKEM768 gives 1088 + 11 + 16 = 1115.
    EXPECT_EQ(ct->size(), encSize + 11 + 16);
    auto back = Action("/k", 1, "");
    back.InputData = *ct;
    back.GcmAad = in.GcmAad;
    auto plain = decryptWithClassicKeyValue(key, "/k", back);
    ASSERT_TRUE(plain) << plain.error().Message();
    EXPECT_EQ(crypto_ex::AsString(*plain), "secret text");

    back.GcmAad = crypto_ex::ToBytes(crypto_ex::AsBytes("other"));
    EXPECT_EQ(Msg(decryptWithClassicKeyValue(key, "/k", back)), "HPKE decryption failed");
    // One byte less than the encapsulated key. Such input is refused for its length and must not
    // be reported as a failed decryption.
    back.InputData = Bytes(encSize - 1, 0);
    EXPECT_EQ(Msg(decryptWithClassicKeyValue(key, "/k", back)), "ciphertext too short");
  }
}

TEST(ClassicKeyEncrypt, PostQuantumKeysRefusedAsProtectionKeys) {
  const auto v = GeneratedKey("MLKEM768");
  // "x" is no valid ciphertext, yet the refusal concerns the key type, so RejectPostQuantum is
  // applied before any attempt to open the data.
  auto in = Action("/k", 1, "x");
  in.RejectPostQuantum = true;
  auto refused = decryptWithClassicKeyValue(v, "/k", in);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "MLKEM768 keys cannot be used as a protection key");
  // The error also has a type of its own that holds the key type, so a caller can recognise it
  // without comparing message text.
  ASSERT_NE(refused.error().As<types::PostQuantumProtectionKeyError>(), nullptr);
  EXPECT_EQ(refused.error().As<types::PostQuantumProtectionKeyError>()->KeyType, "MLKEM768");
}

// ---- signatures ----

TEST(ClassicKeySign, RsaPkcs1v15ByMethodAndPreHashed) {
  const auto& m = KeyOf("RSA2048");
  auto pub = cktest::PublicPkey(m);
  FakeFetcher f(ValueOf("RSA2048"));
  struct Case {
    std::string method;
    const EVP_MD* md;
  } cases[] = {{"SHA256", EVP_sha256()}, {"SHA384", EVP_sha384()}, {"SHA512", EVP_sha512()}};
  for (const auto& c : cases) {
    auto in = Action("/rsa", 0, "signed text");
    in.SigningMethod = c.method;
    auto sig = signDataWithClassicKey(f, in);
    ASSERT_TRUE(sig) << sig.error().Message();
    // PKCS#1 v1.5 signs an identifier of the hash together with the digest, so verifying with c.md
    // also shows that SigningMethod chose the right hash.
    EXPECT_TRUE(cktest::OpenSslVerify(pub.get(), c.md, in.Input(), *sig, RSA_PKCS1_PADDING)) << c.method;
    in.Signature = *sig;
    EXPECT_TRUE(verifyDataWithClassicKey(f, in)) << c.method;
  }
  // A digest signed as it is gives the signature of the data.
  auto in = Action("/rsa", 0, "signed text");
  in.SigningMethod = "SHA256";
  // PKCS#1 v1.5 signatures have no random part, so the two can be compared byte for byte. Hashing
  // the digest a second time would give another signature.
  auto whole = signDataWithClassicKey(f, in).value();
  in.InputData = crypto_ex::HashData(crypto_ex::Hash::SHA256, in.Input());
  in.Hashed = true;
  EXPECT_EQ(signDataWithClassicKey(f, in).value(), whole);
  in.Signature = whole;
  // A single flipped bit is enough to make verification fail.
  in.Signature[10] ^= 1;
  EXPECT_FALSE(verifyDataWithClassicKey(f, in));
  // Version 0 asks for the latest version, marked as a signature.
  EXPECT_EQ(f.asked.back().Version, 0);
  EXPECT_TRUE(f.asked.back().IsSignOperation);
}

TEST(ClassicKeySign, EcdsaDefaultsToTheCurvesHash) {
  const auto& m = KeyOf("EC384");
  auto pub = cktest::PublicPkey(m);
  FakeFetcher f(ValueOf("EC384"));
  // SigningMethod stays empty, so both signing and verification must take SHA384 from the EC384
  // key type.
  auto in = Action("/ec", 0, "signed text");
  auto sig = signDataWithClassicKey(f, in);
  ASSERT_TRUE(sig) << sig.error().Message();
  EXPECT_TRUE(cktest::OpenSslVerify(pub.get(), EVP_sha384(), in.Input(), *sig));
  in.Signature = *sig;
  EXPECT_TRUE(verifyDataWithClassicKey(f, in));
  in.InputData = crypto_ex::ToBytes("other text");
  EXPECT_EQ(Msg(verifyDataWithClassicKey(f, in)), "ECDSA signature verification failed");
  // Not a DER sequence: the decoding error, not a failed verification.
  in.Signature = crypto_ex::ToBytes("not a signature");
  auto bad = verifyDataWithClassicKey(f, in);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Message(), "ECDSA signature verification failed");
}

TEST(ClassicKeySign, RefusalsByMethodAndType) {
  struct Case {
    std::string type, method;
    bool verify;
    std::string err;
  } cases[] = {
      {"RSA2048", "", false, "wrong sign option "},
      {"RSA2048", "MD5", true, "wrong sign option MD5"},
      {"EC224", "", false, "unsupported key type EC224"},
      {"EC256", "SHA1", false, "wrong sign option SHA1"},
      {"AES256GCM", "SHA256", false, "wrong key type AES256GCM "},
      {"GPGRSA2048", "SHA256", false, "wrong key type GPGRSA2048 "},
      {"AES256GCM", "SHA256", true, "key /k cannot be used for verify data operation"},
  };
  for (const auto& c : cases) {
    types::GetClassicKeyValueOutput v;
    v.KeyType = types::ClassicKeyType(c.type);
    // RSA2048 and EC256 need real key material, since their cases must fail on the signing method.
    // The other types are refused by name, so three arbitrary bytes do. EC224 fails because only
    // EC256, EC384 and EC521 have a default hash.
    v.Value = c.type == "RSA2048" || c.type == "EC256" ? KeyOf(c.type).priv : Bytes{1, 2, 3};
    FakeFetcher f(v);
    auto in = Action("/k", 1, "data");
    in.SigningMethod = c.method;
    // A placeholder that is not empty, so the verify cases are not refused for want of a
    // signature.
    in.Signature = {1};
    // The wording depends on the direction: AES256GCM is a wrong key type when signing, but a key
    // that cannot be used when verifying.
    std::string got = c.verify ? Msg(verifyDataWithClassicKey(f, in)) : Msg(signDataWithClassicKey(f, in));
    EXPECT_EQ(got, c.err) << c.type << " " << c.method;
  }
}

TEST(ClassicKeySign, MaterialAndPostQuantumChecks) {
  auto in = Action("/k", 1, "data");
  in.SigningMethod = "SHA256";
  // A null key and a key with an empty Value must give the same message, and the null pointer must
  // not be read to build it.
  EXPECT_EQ(Msg(signDataWithClassicKeyMaterial(nullptr, in)), "key /k material shouldn't be empty");
  types::GetClassicKeyValueOutput empty;
  empty.KeyType = types::ClassicKeyType("RSA2048");
  EXPECT_EQ(Msg(signDataWithClassicKeyMaterial(&empty, in)), "key /k material shouldn't be empty");

  types::GetClassicKeyValueOutput pq = GeneratedKey("MLDSA65");
  // Without this flag the same key type signs and verifies, as MlDsaSignsAndVerifies shows. The
  // message names the refused operation, so it differs between signing and verifying.
  in.RejectPostQuantum = true;
  EXPECT_EQ(Msg(signDataWithClassicKeyMaterial(&pq, in)), "MLDSA65 keys cannot be used with sign-ecdsa");
  FakeFetcher f(pq);
  in.Signature = {1};
  EXPECT_EQ(Msg(verifyDataWithClassicKey(f, in)), "MLDSA65 keys cannot be used with verify-ecdsa");
}

// Pure ML-DSA over the data itself; pre-hashed input is refused.
TEST(ClassicKeySign, MlDsaSignsAndVerifies) {
  for (const char* type : {"MLDSA44", "MLDSA65", "MLDSA87"}) {
    SCOPED_TRACE(type);
    const auto key = GeneratedKey(type);
    // No SigningMethod is set, because ML-DSA takes the data itself and has no hash to choose.
    auto in = Action("/k", 1, "signed data");
    auto sig = signDataWithClassicKeyMaterial(&key, in);
    ASSERT_TRUE(sig) << sig.error().Message();
    FakeFetcher f(key);
    in.Signature = *sig;
    EXPECT_EQ(Msg(verifyDataWithClassicKey(f, in)), "<ok>");
    auto other = Action("/k", 1, "other data");
    other.Signature = *sig;
    EXPECT_EQ(Msg(verifyDataWithClassicKey(f, other)), "ML-DSA signature verification failed");
    // Data and signature are still the valid pair from above, so the flag alone causes both
    // refusals.
    in.Hashed = true;
    EXPECT_EQ(Msg(signDataWithClassicKeyMaterial(&key, in)),
              std::string("pre-hashed signing is not supported for ") + type + " keys");
    EXPECT_EQ(Msg(verifyDataWithClassicKey(f, in)),
              std::string("pre-hashed signing is not supported for ") + type + " keys");
  }
}

TEST(ClassicKeySign, VerifyNeedsReferenceAndData) {
  FakeFetcher f(ValueOf("EC256"));
  ClassicKeyActionsInput none;
  // Only the key reference is missing. Verification does not demand a version, so leaving it unset
  // adds no second fault.
  none.InputData = {1};
  EXPECT_EQ(Msg(verifyDataWithClassicKey(f, none)), "key-name or display-id or item-id must be supplied");
  auto in = Action("", 0);
  // With no name, the message must use the item id 42 and not the display id.
  in.ItemId = 42;
  in.DisplayId = "d-1";
  EXPECT_EQ(Msg(verifyDataWithClassicKey(f, in)), "Cannot perform verify with key 42 - no input data is specified");
  EXPECT_TRUE(f.asked.empty());
}

// ---- RSASSA-PSS ----

TEST(ClassicKeyPss, SignsWithMaxSaltAndVerifiesAnySalt) {
  const auto& m = KeyOf("RSA2048");
  auto pub = cktest::PublicPkey(m);
  auto prv = cktest::PrivatePkey(m);
  FakeFetcher f(ValueOf("RSA2048"));
  auto in = Action("/rsa", 1, "pss data");
  auto sig = signRsaSsaPssWithClassicKey(f, types::kHashSHA384, in);
  ASSERT_TRUE(sig) << sig.error().Message();
  EXPECT_TRUE(cktest::OpenSslVerify(pub.get(), EVP_sha384(), in.Input(), *sig, RSA_PKCS1_PSS_PADDING));
  // Largest salt: 256 - 48 - 2 bytes; OpenSSL checks it when told the length.
  {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // This context belongs to ctx and is released with it, so it must not be freed separately.
    EVP_PKEY_CTX* pctx = nullptr;
    ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha384(), nullptr, pub.get()), 1);
    // The padding mode has to be set before the salt length, which OpenSSL accepts only for PSS.
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
    // The key is 2048 bits, so the encoded message has 256 bytes; less the 48-byte SHA-384 digest
    // and 2 fixed bytes, 206 are left for the salt. A signature with any other salt length would
    // fail this check.
    EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 256 - 48 - 2);
    EXPECT_EQ(EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), in.Input().data(), in.Input().size()), 1);
  }
  // A signature with a 20-byte salt made elsewhere verifies.
  in.Signature = cktest::OpenSslSign(prv.get(), EVP_sha256(), in.Input(), RSA_PKCS1_PSS_PADDING, 20);
  EXPECT_TRUE(verifyRsaSsaPssWithClassicKey(f, types::kHashSHA256, in));
  // Pre-hashed input is the digest itself.
  auto hashed = in;
  // The signature stays as it was; only the input changes from the text to its SHA-256 digest, so
  // hashing it again would break the match.
  hashed.InputData = crypto_ex::HashData(crypto_ex::Hash::SHA256, in.Input());
  hashed.Hashed = true;
  EXPECT_TRUE(verifyRsaSsaPssWithClassicKey(f, types::kHashSHA256, hashed));
  in.Signature[0] ^= 0x80;
  EXPECT_FALSE(verifyRsaSsaPssWithClassicKey(f, types::kHashSHA256, in));
  // Verification marks its fetch as a signature use too, not only signing.
  EXPECT_TRUE(f.asked.back().IsSignOperation);
}

TEST(ClassicKeyPss, Refusals) {
  // The key is of a type PSS cannot use, but each case in the table must fail on its input before
  // the type is ever seen.
  FakeFetcher ec(ValueOf("EC256"));
  struct Case {
    types::CryptoHash hash;
    ClassicKeyActionsInput in;
    bool verify;
    std::string err;
  } cases[] = {
      {types::CryptoHash{0}, Action("/k", 1, "x"), false, "must specify a hash function"},
      {types::kHashSHA256, Action("/k", 0, "x"), false,
       "Version must be specified in order to perform this operation on classic key /k"},
      {types::kHashSHA256, Action("/k", 1), true, "Cannot perform verify with key /k - no input data is specified"},
      {types::CryptoHash{3}, Action("/k", 1, "x"), false, "unsupported hash function 3"},
  };
  for (const auto& c : cases) {
    std::string got = c.verify ? Msg(verifyRsaSsaPssWithClassicKey(ec, c.hash, c.in))
                               : Msg(signRsaSsaPssWithClassicKey(ec, c.hash, c.in));
    EXPECT_EQ(got, c.err);
  }
  auto noData = signRsaSsaPssWithClassicKey(ec, types::kHashSHA256, Action("/k", 1));
  ASSERT_FALSE(noData);
  // Only the key's name is required in this message, not its full wording.
  EXPECT_NE(noData.error().Message().find("/k"), std::string::npos);
  // Must stand before the next call, whose input passes the checks: that one does fetch the key
  // and is then refused for its type.
  EXPECT_TRUE(ec.asked.empty());
  EXPECT_EQ(Msg(signRsaSsaPssWithClassicKey(ec, types::kHashSHA256, Action("/k", 1, "x"))), "invalid key type EC256");
}

// ---- PKCS#1 v1.5 decryption ----

TEST(ClassicKeyPkcs1, DecryptsWhatTheRsaPublicKeyEncrypted) {
  auto pub = cktest::PublicPkey(KeyOf("RSA2048"));
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(pub.get(), nullptr),
                                                                  EVP_PKEY_CTX_free);
  ASSERT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
  EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
  std::string secret = "session key bytes";
  size_t len = 0;
  // With a null output OpenSSL only reports the room needed, 256 bytes for this key. The second
  // call encrypts into a buffer of that size.
  EVP_PKEY_encrypt(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
  Bytes ct(len);
  ASSERT_EQ(EVP_PKEY_encrypt(ctx.get(), ct.data(), &len, reinterpret_cast<const unsigned char*>(secret.data()),
                             secret.size()),
            1);
  FakeFetcher f(ValueOf("RSA2048"));
  auto in = Action("/rsa", 2, "");
  in.InputData = ct;
  EXPECT_EQ(crypto_ex::ToString(decryptPKCS1v15WithClassicKey(f, in).value()), secret);
  // With no TDE instance id the fetch carries the encryption mark. Once the id is set below, it
  // replaces the mark and the two are not sent together.
  EXPECT_TRUE(f.asked.back().IsEncryptionOperation);
  in.TdeInstanceID = "tde-7";
  ASSERT_TRUE(decryptPKCS1v15WithClassicKey(f, in));
  EXPECT_EQ(f.asked.back().TdeInstanceID, "tde-7");
  EXPECT_FALSE(f.asked.back().IsEncryptionOperation);

  (*in.InputData)[5] ^= 1;
  auto bad = decryptPKCS1v15WithClassicKey(f, in);
  ASSERT_FALSE(bad);
  // Searching backwards from position 0 can only match at the very start, so this checks the
  // prefix and leaves the rest of the message open.
  EXPECT_EQ(bad.error().Message().rfind("failed to decrypt: ", 0), 0u) << bad.error().Message();

  FakeFetcher ec(ValueOf("EC256"));
  // The ciphertext is still the altered one, but the key type is refused before it is used.
  EXPECT_EQ(Msg(decryptPKCS1v15WithClassicKey(ec, in)),
            "Specified key /rsa has type EC256 and cannot be used for decrypt PKCS1v15 operation");
  // Version 0 is refused here, unlike in the signing tests, where it means the latest version.
  EXPECT_EQ(Msg(decryptPKCS1v15WithClassicKey(ec, Action("/rsa", 0, "x"))),
            "Version must be specified in order to perform this operation on classic key /rsa");
}

}  // namespace
}  // namespace morvelin::sdk::internal
