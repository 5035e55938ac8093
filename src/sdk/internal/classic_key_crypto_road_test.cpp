// The classic-key operations through the client's public members, with the
// key value read from a fake account service (the value stored encrypted
// under a QMX key of the key-fragment fakes) by the client's own retrieval.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include "sdk/internal/classic_key_crypto.h"
#include "sdk/internal/classic_key_crypto_testing.h"
#include "sdk/internal/secret_write_testing.h"

namespace morvelin::sdk::internal {
namespace {

using cktest::KeyOf;
using crypto_ex::Base64Encode;
using types::ClassicKeyActionsInput;

// Fixture whose two routes answer from item_ and encValue_. The handlers read both under mu_, so a
// change made while the client is in use must take the same lock, as store() does. A test that
// needs the service's key value calls store() first; until then encValue_ is empty.
class ClassicKeyRoad : public SecretWrite {
 protected:
  void SetUp() override {
    SecretWrite::SetUp();
    item_.ItemName = "/ck/road";
    item_.ItemID = 42;
    item_.DisplayId = "dk42";
    item_.ItemType = types::ItemType("CLASSIC_KEY");
    item_.LastVersion = 2;
    item_.ItemState = types::ItemState("Enabled");
    // item_ is marshalled anew for each request, so a key type set by store() after SetUp still
    // reaches the client.
    duz_->Route("GET", "/item", [this](const RecordedRequest&) {
      std::lock_guard lock(mu_);
      return Reply::Json(200, json::Marshal(item_).value());
    });
    duz_->Route("GET", "/classic-key-access-creds", [this](const RecordedRequest&) {
      std::lock_guard lock(mu_);
      duz::SecretAccessCredsReplyObj out;
      out.SecretName = item_.ItemName;
      out.ProtectionKeyType = types::ItemType("AES256GCM");
      out.ProtectionKeyDerivationCreds = creds();
      out.SecretEncVal = encValue_;
      return Reply::Json(200, json::Marshal(out).value());
    });
    client_ = newClient();
  }

  // Encrypts the Base64 text of the private key under the same creds() that the access-creds route
  // hands out, so the client can undo it on retrieval. mu_ is taken only once encryptSecret has
  // returned.
  void store(const std::string& type) {
    auto v = client_->encryptSecret(creds(), Base64Encode(KeyOf(type).priv), item_.ItemName);
    ASSERT_TRUE(v) << v.error().Message();
    std::lock_guard lock(mu_);
    item_.ItemGeneralInfo->ClassicKeyInfo->KeyType = types::ClassicKeyType(type);
    encValue_ = *v;
  }

  // The default version equals item_.LastVersion, so encryption, which refuses a version below 1,
  // accepts it.
  ClassicKeyActionsInput action(const std::string& data, int32_t version = 2) {
    return cktest::Action(item_.ItemName, version, data);
  }

  std::shared_ptr<ClientImpl> client_;
  types::Item item_;
  std::string encValue_;
};

TEST_F(ClassicKeyRoad, EncryptThenDecryptWithTheStoredAesKey) {
  store("AES256GCM");
  Client& c = *client_;
  auto in = action("plain text");
  in.GcmAad = crypto_ex::ToBytes("aad");
  auto ct = c.EncryptWithClassicKey(in);
  ASSERT_TRUE(ct) << ct.error().Message();
  // A 12-byte nonce, the 10 bytes of "plain text" and a 16-byte tag: 38 bytes.
  EXPECT_EQ(ct->Result.size(), 12u + 10u + 16u);
  auto d = in;
  d.InputData = ct->Result;
  auto pt = c.DecryptWithClassicKey(d);
  ASSERT_TRUE(pt) << pt.error().Message();
  EXPECT_EQ(crypto_ex::ToString(pt->Result), "plain text");
  // The value the client read is the stored key: plain AES-GCM opens it.
  types::GetClassicKeyValueOutput v;
  v.KeyType = types::ClassicKeyType("AES256GCM");
  v.Value = KeyOf("AES256GCM").priv;
  // With the name cleared the item id alone must satisfy the key reference check, which applies
  // even when the key value is passed in.
  d.ItemName.clear();
  d.ItemId = 42;
  EXPECT_EQ(crypto_ex::ToString(c.DecryptWithClassicKeyValue(d, v)->Result), "plain text");
}

TEST_F(ClassicKeyRoad, SignAndVerifyWithTheStoredRsaKey) {
  store("RSA2048");
  Client& c = *client_;
  // Version 0 is allowed for signing and means the latest version, here 2.
  auto in = action("document", 0);
  in.SigningMethod = "SHA256";
  auto sig = c.SignDataWithClassicKey(in);
  ASSERT_TRUE(sig) << sig.error().Message();
  auto pub = cktest::PublicPkey(KeyOf("RSA2048"));
  EXPECT_TRUE(cktest::OpenSslVerify(pub.get(), EVP_sha256(), in.Input(), sig->Result, RSA_PKCS1_PADDING));
  in.Signature = sig->Result;
  auto ok = c.VerifyDataWithClassicKey(in);
  ASSERT_TRUE(ok) << ok.error().Message();
  // A verified signature gives an empty result; a bad one would come back as an error, so the text
  // must not be read as the verdict.
  EXPECT_TRUE(ok->Result.empty());
  // The signature's use reached the service with the credentials request.
  const auto* req = last("GET", "/classic-key-access-creds");
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(query(*req, "item_name"), "/ck/road");

  auto jwt = c.SignJWTWithClassicKey(action("", 2));
  ASSERT_TRUE(jwt) << jwt.error().Message();
  auto v = action(crypto_ex::ToString(jwt->Result), 2);
  // Verification hands back the token it was given, so the result must equal the signed JWT.
  EXPECT_EQ(c.VerifyJWTWithClassicKey(v)->Result, jwt->Result);
}

TEST_F(ClassicKeyRoad, ValueMembersNameTheKeyFirst) {
  Client& c = *client_;
  types::GetClassicKeyValueOutput rsa;
  rsa.KeyType = types::ClassicKeyType("RSA2048");
  rsa.Value = KeyOf("RSA2048").priv;
  ClassicKeyActionsInput in;
  in.ItemId = 42;
  in.DisplayId = "dk42";
  in.InputData = crypto_ex::ToBytes("x");
  // The item id wins over the display id in the message: 42, not dk42.
  EXPECT_EQ(c.EncryptWithClassicKeyValue(in, rsa).error().Message(),
            "Specified key 42 has type RSA2048 and cannot be used for encrypt operation");
  in.ItemId = 0;
  in.DisplayId.clear();
  // The same unsuitable RSA key now gives the reference error, so the reference is checked before
  // the key type.
  EXPECT_EQ(c.EncryptWithClassicKeyValue(in, rsa).error().Message(),
            "key-name or display-id or item-id must be supplied");
  // The two spaces are expected: the key name between them is empty because the input names no
  // key.
  EXPECT_EQ(c.SignDataWithClassicKeyMaterial(in, nullptr).error().Message(), "key  material shouldn't be empty");
  // Nothing was asked of the service.
  EXPECT_EQ(last("GET", "/item"), nullptr);
}

TEST_F(ClassicKeyRoad, CallersFetcherIsUsedInsteadOfTheService) {
  cktest::FakeFetcher f(cktest::ValueOf("AES128SIV"));
  Client& c = *client_;
  auto in = action("data");
  auto ct = c.EncryptWithClassicKeyAndFetcher(in, f);
  ASSERT_TRUE(ct) << ct.error().Message();
  in.InputData = ct->Result;
  EXPECT_EQ(crypto_ex::ToString(c.DecryptWithClassicKeyAndFetcher(in, f)->Result), "data");
  // One request for each operation: the caller's fetcher is asked again for the decryption.
  EXPECT_EQ(f.asked.size(), 2u);
  EXPECT_EQ(last("GET", "/item"), nullptr);
}

}  // namespace
}  // namespace morvelin::sdk::internal
