// Revocation lists and token-carried certificate values through the client
// interface against the fake platform: a CRL signed by a QMX RSA key whose
// fragments stay on the platform's key-fragment servers, or by a key value
// the caller holds; a certificate value sent with its issuance token.
#include <gtest/gtest.h>

#include "sdk/internal/crl_testing.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::sdk::internal {
namespace {

using namespace crltest;

class CertItemClient : public ::testing::Test {
 protected:
  void SetUp() override {
    p_ = std::make_unique<platformtest::PlatformClient>("[]", 3);
    ASSERT_TRUE(p_->client);
  }
  // The interface, as callers hold it.
  Client& client() { return *p_->client; }

  std::unique_ptr<platformtest::PlatformClient> p_;
};

std::shared_ptr<EVP_PKEY> publicKeyOf(const std::string& publicValueB64) {
  auto der = crypto_ex::Base64Decode(publicValueB64);
  if (!der) return nullptr;
  const unsigned char* p = der->data();
  return std::shared_ptr<EVP_PKEY>(d2i_PUBKEY(nullptr, &p, static_cast<long>(der->size())), EVP_PKEY_free);
}

TEST_F(CertItemClient, SignCrlWithAQmxKeyOfThePlatform) {
  types::CreateKeyInput create;
  create.Name = "/keys/ca";
  create.Alg = "RSA2048";
  create.SplitLevel = 3;
  auto created = client().CreateKey(create);
  ASSERT_TRUE(created) << created.error().Message();
  DescribeItemInput describe;
  describe.Name = "/keys/ca";
  auto described = client().DescribeItem(describe);
  ASSERT_TRUE(described && described->Item) << (described ? "no item" : described.error().Message());
  auto pub = publicKeyOf(described->Item->PublicValue);
  ASSERT_NE(pub, nullptr);

  auto in = crlInput(pub.get());
  in.IsQmxKey = true;
  in.SigningKeyName = "/keys/ca";
  auto crl = client().SignCrl(in);
  ASSERT_TRUE(crl) << crl.error().Message();
  expectCrlSignedBy(*crl, pub.get(), "qmx");
  EXPECT_FALSE(p_->Received("GET", "/rsa-decrypt-creds").empty());
}

TEST_F(CertItemClient, SignCrlWithTheCallersKeyValueAsksThePlatformNothing) {
  const auto& m = cktest::KeyOf("EC256");
  auto pub = cktest::PublicPkey(m);
  ASSERT_TRUE(pub);
  auto in = crlInput(pub.get());
  in.SigningKeyName = "/keys/classic";
  in.KeyType = types::ClassicKeyType("EC256");
  in.KeyValue = m.priv;
  p_->platform->Account().Server().ClearRequests();
  auto crl = client().SignCrl(in);
  ASSERT_TRUE(crl) << crl.error().Message();
  expectCrlSignedBy(*crl, pub.get(), "EC256");
  EXPECT_EQ(p_->platform->Account().Server().RequestCount(), 0u);
}

TEST_F(CertItemClient, SignCrlRefusesAnInputWithoutTemplateOrSigner) {
  types::SignCrlInput in;
  auto r = client().SignCrl(in);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "crl template is required");
  in = crlInput(cktest::PublicPkey(cktest::KeyOf("EC256")).get());
  in.SignerCert.reset();
  r = client().SignCrl(in);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "signer cert is required");
}

TEST_F(CertItemClient, UpdateCertificateValueWithTokenSendsTheTokenNotUploadCredentials) {
  types::UpdateCertificateValueInput in;
  in.Name = "/certs/www";
  types::SetCertificateInfo info;
  info.CertificatePem = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  info.Token = "issuance-token-1";
  info.CertIssuerName = "/pki/issuer";
  in.Body = info;
  auto r = client().UpdateCertificateValueWithToken(in);
  ASSERT_TRUE(r) << r.error().Message();
  auto sent = p_->Received("PUT", "/update-certificate-pem");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query.at("item_name"), std::vector<std::string>{"/certs/www"});
  EXPECT_EQ(sent[0].query.at("cert_issuer_name"), std::vector<std::string>{"/pki/issuer"});
  EXPECT_NE(sent[0].body.find(R"("token":"issuance-token-1")"), std::string::npos) << sent[0].body;
  EXPECT_TRUE(p_->Received("GET", "/upload-certificate-creds").empty());
}

}  // namespace
}  // namespace morvelin::sdk::internal
