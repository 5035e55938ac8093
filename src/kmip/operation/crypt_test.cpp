// Encrypt and Decrypt against the fake platform, which does the classic-key
// cryptography for real, through the real SDK client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kmip/operation/testing/platform_fixture.h"
#include "kmip/protocol/kmip20.h"

namespace morvelin::kmip::operation {
namespace {

using testing::Batch;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using KmipCrypt = testing::KmipPlatformTest;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// One builder for the 1.x and 2.0 payloads of both directions, which share these field names. The
// default pair is AES with GCM; nullopt leaves the parameters out altogether, which 1.x refuses
// and 2.0 fills in.
template <class T>
std::shared_ptr<T> Crypt(std::string uid, Bytes data, Bytes aad = {}, std::optional<std::pair<uint32_t, uint32_t>> params =
                                                                          std::pair<uint32_t, uint32_t>{3, 9}) {
  auto r = std::make_shared<T>();
  r->UniqueIdentifier = std::move(uid);
  r->Data = std::move(data);
  r->AdditionalData = std::move(aad);
  if (params) {
    CryptoParams p;
    p.CryptographicAlgorithm = params->first;
    p.BlockCipherMode = params->second;
    r->CryptoParams = p;
  }
  return r;
}

TEST_F(KmipCrypt, RoundTripWithAdditionalData) {
  // State "2" is active, the one state in which a key that has a State may encrypt.
  const std::string id = Key("/kmip/srv/data/k", "AES256GCM", Bytes(32, 4), {{"State", {"2"}}});
  auto enc = Run<EncryptResponse>(&dispatcher::Encrypt,
                                  Batch(31, Crypt<kmip::EncryptRequest>(id, B("attack at dawn"), B("hdr"))));
  ASSERT_TRUE(enc) << enc.error().Message();
  EXPECT_EQ((*enc)->UniqueIdentifier, id);
  EXPECT_NE((*enc)->Data, B("attack at dawn"));
  // Nothing is returned beside Data, and the Decrypt that follows gets by with Data and the
  // additional data alone.
  EXPECT_TRUE((*enc)->AuthTag.empty());
  EXPECT_TRUE((*enc)->IVCounterNonce.empty());

  auto dec = Run<DecryptResponse>(&dispatcher::Decrypt, Batch(32, Crypt<kmip::DecryptRequest>(id, (*enc)->Data, B("hdr"))));
  ASSERT_TRUE(dec) << dec.error().Message();
  EXPECT_EQ((*dec)->Data, B("attack at dawn"));

  // The ciphertext is the same and only the additional data differs. GCM authenticates that too,
  // so decryption must fail rather than give the plaintext.
  auto wrongAad = d_.Decrypt(ctx_, Batch(32, Crypt<kmip::DecryptRequest>(id, (*enc)->Data, B("other"))));
  ASSERT_FALSE(wrongAad);
  EXPECT_THAT(wrongAad.error().Message(), StartsWith("decrypt error: "));
  EXPECT_THAT(wrongAad.error().Message(), ::testing::EndsWith(": cryptographic failure"));

  // 2.0 without parameters is AES-GCM.
  auto v2 = Run<EncryptResponse>(&dispatcher::Encrypt,
                                 Batch(31, Crypt<kmip20::EncryptRequest>(id, B("x"), {}, std::nullopt)));
  ASSERT_TRUE(v2) << v2.error().Message();
  // The decryption that failed leaves two lines, start and id, with no "complete" line before the
  // next request begins.
  EXPECT_THAT(lines_, ElementsAre("KMIP: encrypt", "KMIP: encrypt " + id, "KMIP: encrypt complete " + id,
                                  "KMIP: decrypt", "KMIP: decrypt " + id, "KMIP: decrypt complete " + id,
                                  "KMIP: decrypt", "KMIP: decrypt " + id, "KMIP: encrypt", "KMIP: encrypt " + id,
                                  "KMIP: encrypt complete " + id));
}

TEST_F(KmipCrypt, RequestErrorsComeBeforeAnyLookup) {
  // The key exists, so the cases that use its id can fail only because of the request itself.
  const std::string id = Key("/kmip/srv/data/k", "AES256GCM", Bytes(32, 4));
  struct Case {
    const char* what;
    std::shared_ptr<Payload> payload;
    std::string want;
  } cases[] = {
      {"1.x without parameters", Crypt<kmip::EncryptRequest>(id, B("x"), {}, std::nullopt),
       "invalid encrypt request: algorithm '0': unsupported cryptographic algorithm"},
      {"CBC", Crypt<kmip::EncryptRequest>(id, B("x"), {}, std::pair<uint32_t, uint32_t>{3, 1}),
       "invalid encrypt request: bad cryptographic parameters"},
      {"RSA", Crypt<kmip::EncryptRequest>(id, B("x"), {}, std::pair<uint32_t, uint32_t>{4, 9}),
       "invalid encrypt request: algorithm 'RSA': unsupported cryptographic algorithm"},
      {"no data", Crypt<kmip::EncryptRequest>("nowhere", {}), "invalid encrypt request: missing data"},
      {"no id", Crypt<kmip::EncryptRequest>("", B("x")), "invalid encrypt request: missing unique identifier"},
      {"another record", std::make_shared<GetRequest>(),
       "invalid encrypt request: encrypt has type '*kmip.GetRequest': invalid request payload"},
  };
  for (const auto& c : cases) {
    auto r = d_.Encrypt(ctx_, Batch(31, c.payload));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().Message(), c.want) << c.what;
  }
  // The counter is the real point of the test: no case got as far as asking the platform for the
  // item, not even the one with the id "nowhere".
  EXPECT_EQ(platform_->describes.load(), 0);
}

TEST_F(KmipCrypt, UsingAKeyIsNotReadingIt) {
  const std::string name = "/kmip/srv/data/k";
  const std::string id = Key(name, "AES256GCM", Bytes(32, 4));
  // Reading the key is refused, yet both operations below succeed, since they ask for ENCRYPT and
  // DECRYPT and never for GET. The key has no State, so that check doesn't hold it back either.
  auth_->refused = {{name, "GET"}};
  auto enc = Run<EncryptResponse>(&dispatcher::Encrypt, Batch(31, Crypt<kmip::EncryptRequest>(id, B("p"))));
  ASSERT_TRUE(enc) << enc.error().Message();
  ASSERT_TRUE(d_.Decrypt(ctx_, Batch(32, Crypt<kmip::DecryptRequest>(id, (*enc)->Data))));
  EXPECT_EQ(auth_->Asks()[0].operation, "ENCRYPT");
  EXPECT_EQ(auth_->Asks()[1].operation, "DECRYPT");

  // Replaces the whole set, so GET is allowed again while using the key is not; the ciphertext
  // made earlier is reused to reach the decrypt refusal.
  auth_->refused = {{name, "ENCRYPT"}, {name, "DECRYPT"}};
  auto e = d_.Encrypt(ctx_, Batch(31, Crypt<kmip::EncryptRequest>(id, B("p"))));
  ASSERT_FALSE(e);
  EXPECT_THAT(e.error().Message(), StartsWith("authorization failed: "));
  auto d = d_.Decrypt(ctx_, Batch(32, Crypt<kmip::DecryptRequest>(id, (*enc)->Data)));
  ASSERT_FALSE(d);
  EXPECT_THAT(d.error().Message(), StartsWith("authorization failed: "));
}

TEST_F(KmipCrypt, ARevokedKeyDecryptsButNoLongerEncrypts) {
  const std::string id = Key("/kmip/srv/data/k", "AES256GCM", Bytes(32, 4), {{"State", {"2"}}});
  // Made while the key is active, because after the revocation there is no way to get a ciphertext
  // from it.
  auto enc = Run<EncryptResponse>(&dispatcher::Encrypt, Batch(31, Crypt<kmip::EncryptRequest>(id, B("p"))));
  ASSERT_TRUE(enc) << enc.error().Message();
  auto revoke = std::make_shared<kmip::RevokeRequest>();
  revoke->UniqueIdentifier = id;
  revoke->RevocationReason.RevocationReasonCode = 2;
  ASSERT_TRUE(d_.Revoke(ctx_, Batch(19, revoke)));
  // Revoke has moved State away from "2", which is enough to stop encryption.
  auto refused = d_.Encrypt(ctx_, Batch(31, Crypt<kmip::EncryptRequest>(id, B("p"))));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "cannot encrypt with an object which isn't in active state");
  // The new state isn't "1" either, so data encrypted before the revocation can still be read.
  auto dec = Run<DecryptResponse>(&dispatcher::Decrypt, Batch(32, Crypt<kmip::DecryptRequest>(id, (*enc)->Data)));
  ASSERT_TRUE(dec) << dec.error().Message();
  EXPECT_EQ((*dec)->Data, B("p"));

  // Same key bytes as the first key, but never activated. The error text shows that the state
  // check stopped the request, not a failed decryption on the platform.
  const std::string pre = Key("/kmip/srv/data/pre", "AES256GCM", Bytes(32, 4), {{"State", {"1"}}});
  auto preDec = d_.Decrypt(ctx_, Batch(32, Crypt<kmip::DecryptRequest>(pre, (*enc)->Data)));
  ASSERT_FALSE(preDec);
  EXPECT_EQ(preDec.error().Message(), "cannot decrypt with an object which is in pre-active state");
}

}  // namespace
}  // namespace morvelin::kmip::operation
