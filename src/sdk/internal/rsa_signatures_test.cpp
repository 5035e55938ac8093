// The four RSA signature operations choose their road by the described key:
// a QMX RSA key signs with its fragments, a classic RSA key through the
// classic-key operations (its value from the customer's gateway here), and
// any other key is refused. Signatures are checked with OpenSSL.
#include "sdk/internal/qmx_rsa_testing.h"

namespace morvelin::sdk::internal {
namespace {

using fake::FakeServer;
using fake::RecordedRequest;
using fake::Reply;

std::string errorOf(const auto& r) { return r.has_value() ? "" : r.error().Message(); }

class RsaSignatures : public qmxrsatest::QmxRsaPlatform {
 protected:
  void SetUp() override {
    QmxRsaPlatform::SetUp();
    gw_ = FakeServer::Start();
    key_.reset(EVP_RSA_gen(2048), EVP_PKEY_free);
    unsigned char* der = nullptr;
    int len = i2d_PrivateKey(key_.get(), &der);
    const std::string material = crypto_ex::Base64Encode(crypto_ex::ByteView(der, static_cast<size_t>(len)));
    OPENSSL_free(der);
    gw_->Route("POST", "/api/decrypt-item-with-classic-protection-key",
               Reply::Json(200, R"({"plain_values":{"SECRET":")" + material + R"("}})"));
    duz_->Route("GET", "/classic-key-access-creds", [this](const RecordedRequest&) {
      duz::SecretAccessCredsReplyObj out;
      out.ProtectionKeyType = "CLASSIC_KEY";
      types::ProtectionClassicKeyDetails d;
      d.ClassicKeyItemId = 9;
      d.GatewayUrl = gw_->BaseUrl();
      out.ProtectionClassicKeyDetails = d;
      return Reply::Json(200, json::Marshal(out).value());
    });
    addItem(classicKey("/keys/classic-rsa", "RSA2048"));
    addItem(classicKey("/keys/classic-ec", "EC256"));
    types::Item aes;
    aes.ItemName = "/keys/aes";
    aes.ItemType = "AES256GCM";
    addItem(aes);
  }

  static types::Item classicKey(const std::string& name, const std::string& keyType) {
    types::Item item;
    item.ItemName = name;
    item.ItemID = 9;
    item.ItemType = "CLASSIC_KEY";
    item.LastVersion = 2;
    item.IsEnabled = true;
    item.ItemGeneralInfo->ClassicKeyInfo->KeyType = keyType;
    item.ItemState = "Enabled";
    return item;
  }

  static types::SignAsymmetricInput sign(const std::string& key, const std::string& hashFunc,
                                         types::CryptoHash h, const Bytes& digest) {
    types::SignAsymmetricInput in;
    in.KeySelectionInput.KeyName = key;
    in.HashFunc = hashFunc;
    in.Hash = h;
    in.Hashed = digest;
    return in;
  }

  std::unique_ptr<FakeServer> gw_;
  std::shared_ptr<EVP_PKEY> key_;
};

TEST_F(RsaSignatures, ClassicRSAKeySignsThroughTheClassicKeyOperations) {
  const Bytes d384 = crypto_ex::HashData(crypto_ex::Hash::SHA384, crypto_ex::AsBytes("classic"));
  const Bytes d256 = sha256("classic");
  // The hash function's name becomes the signing method: "sha-384" and
  // "SHA384" both sign with SHA-384.
  for (const std::string hashFunc : {"sha-384", "SHA384"}) {
    SCOPED_TRACE(hashFunc);
    auto c = newClient();
    auto sig = c->SignPKCS1v15(sign("/keys/classic-rsa", hashFunc, types::kHashSHA384, d384));
    ASSERT_TRUE(sig.has_value()) << sig.error().Message();
    EXPECT_TRUE(opensslVerify(key_.get(), d384, sig->Result, false, EVP_sha384()));
    types::VerifyAsymmetricInput v;
    v.KeySelectionInput.KeyName = "/keys/classic-rsa";
    v.HashFunc = hashFunc;
    v.Hash = types::kHashSHA384;
    v.Hashed = d384;
    v.Signature = sig->Result;
    EXPECT_EQ(errorOf(c->VerifyPKCS1v15(v)), "");
  }
  auto c = newClient();
  auto pss = c->SignRsaSsaPss(sign("/keys/classic-rsa", "sha-256", types::kHashSHA256, d256));
  ASSERT_TRUE(pss.has_value()) << pss.error().Message();
  EXPECT_TRUE(opensslVerify(key_.get(), d256, pss->Result, true));
  types::VerifyAsymmetricInput v;
  v.KeySelectionInput.KeyName = "/keys/classic-rsa";
  v.Hash = types::kHashSHA256;
  v.Hashed = d256;
  v.Signature = pss->Result;
  EXPECT_EQ(errorOf(c->VerifyRsaSsaPss(v)), "");
  // No fragment exchange for a classic key.
  EXPECT_TRUE(requestsTo("GET", "/rsa-decrypt-creds").empty());
}

TEST_F(RsaSignatures, OtherKeysAreRefused) {
  auto c = newClient();
  const Bytes digest = sha256("x");
  struct Case {
    std::string name;
    std::string key;
    std::string want;
  };
  std::vector<Case> cases = {
      {"AES key", "/keys/aes", "/keys/aes is not an rsa key"},
      {"classic EC key", "/keys/classic-ec", "/keys/classic-ec is not an rsa key"},
  };
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(errorOf(c->SignRsaSsaPss(sign(tc.key, "sha-256", types::kHashSHA256, digest))), tc.want);
    EXPECT_EQ(errorOf(c->SignPKCS1v15(sign(tc.key, "sha-256", types::kHashSHA256, digest))), tc.want);
    types::VerifyAsymmetricInput v;
    v.KeySelectionInput.KeyName = tc.key;
    v.Hash = types::kHashSHA256;
    v.Hashed = digest;
    EXPECT_EQ(errorOf(c->VerifyPKCS1v15(v)), tc.want);
    EXPECT_EQ(errorOf(c->VerifyRsaSsaPss(v)), tc.want);
  }
  // Refused after the description alone.
  EXPECT_TRUE(requestsTo("GET", "/rsa-decrypt-creds").empty());
  EXPECT_TRUE(requestsTo("GET", "/classic-key-access-creds").empty());
  // The public-key read refuses them too.
  EXPECT_EQ(errorOf(c->ObtainRSAPubKey({.KeyName = "/keys/aes"})), "invalid asymmetric key");
}

}  // namespace
}  // namespace morvelin::sdk::internal
