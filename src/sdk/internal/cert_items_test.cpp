// Certificate items against a scripted account service: reading with an
// issuance token, updating with it, and the revocation-list reads.
#include "sdk/internal/cert_items.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "sdk/internal/cert_signing_testing.h"

namespace morvelin::sdk::internal {
namespace {

class CertItems : public CertSigning {};

TEST_F(CertItems, ValueWithTokenReadsThePemOfTheChainInfo) {
  types::Item item;
  item.ItemName = "/certs/www";
  types::CertificateChainInfo chain;
  chain.CertificatePem = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  chain.CertificateFormat = "pem";
  item.ItemGeneralInfo.CertificateChainInfo = chain;
  duz_->Route("GET", "/get-certificate", fake::Reply::Json(200, json::Marshal(item).value()));
  auto c = newClient();
  types::GetCertificateWithTokenInput in{"cert-d1", "tok-1", "/pki/issuer"};
  auto out = GetCertificateValueWithToken(*c, in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->CertificatePem, chain.CertificatePem);
  EXPECT_EQ(out->Format, "pem");
  EXPECT_TRUE(out->PrivateKeyPem.empty());
  auto reqs = sent(*duz_, "GET", "/get-certificate");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(query(reqs[0], "display_id"), "cert-d1");
  EXPECT_EQ(query(reqs[0], "cert_issuer_name"), "/pki/issuer");
  EXPECT_EQ(reqs[0].Header("morvelin-certificate-issuance-token"), "tok-1");
}

TEST_F(CertItems, ValueWithTokenFailureIsWrapped) {
  duz_->Route("GET", "/get-certificate", fake::Reply::Json(403, R"({"error":"Forbidden","message":"no"})"));
  auto c = newClient();
  auto out = GetCertificateValueWithToken(*c, {"d", "t", "i"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Message().rfind("failed to get certificate value with token: ", 0), 0u)
      << out.error().Message();
}

TEST_F(CertItems, UpdateWithTokenSendsTheInformationWithoutUploadCredentials) {
  duz_->Route("PUT", "/update-certificate-pem", fake::Reply::Json(202, "{}"));
  auto c = newClient();
  types::UpdateCertificateValueInput in;
  in.Name = "/certs/www";
  in.AddTags = {"a", "b"};
  in.ExpectedCertificateFingerprint = "ff";
  types::SetCertificateInfo info;
  info.CertificatePem = "PEM";
  info.Token = "tok-1";
  info.CertIssuerName = "/pki/issuer";
  in.Body = info;
  ASSERT_TRUE(UpdateCertificateValueWithToken(*c, in).has_value());
  auto reqs = sent(*duz_, "PUT", "/update-certificate-pem");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(query(reqs[0], "item_name"), "/certs/www");
  EXPECT_EQ(query(reqs[0], "cert_issuer_name"), "/pki/issuer");
  EXPECT_NE(reqs[0].body.find(R"("token":"tok-1")"), std::string::npos) << reqs[0].body;
  EXPECT_NE(reqs[0].body.find(R"("add_tags":"a,b")"), std::string::npos) << reqs[0].body;
  EXPECT_EQ(reqs[0].body.find("ff"), std::string::npos) << reqs[0].body;
  EXPECT_TRUE(sent(*duz_, "GET", "/upload-certificate-creds").empty());
}

// A certificate whose key the customer's gateway protects: the key comes
// back from the gateway; a container format returns the container alone.
TEST_F(CertItems, ValueWithClassicKeyProtectedPrivateKey) {
  auto key = pki_testing::NewEcKey();
  auto cert = pki_testing::MakeCert(key, {.commonName = "www.example.com"});
  types::Item item;
  item.ItemName = "/certs/www";
  item.ItemID = 12;
  item.LastVersion = 3;
  types::CertificateChainInfo chain;
  chain.CertificatePem = cert.Pem();
  chain.CertificateFormat = "pem";
  item.ItemGeneralInfo.CertificateChainInfo = chain;
  duz_->Route("GET", "/item", fake::Reply::Json(200, json::Marshal(item).value()));
  duz::SecretAccessCredsReplyObj access;
  access.ProtectionKeyType = types::ItemType("CLASSIC_KEY");
  access.ProtectionClassicKeyDetails = types::ProtectionClassicKeyDetails{};
  access.ProtectionClassicKeyDetails->GatewayUrl = gw_->BaseUrl();
  duz_->Route("GET", "/certificate-access-creds", fake::Reply::Json(200, json::Marshal(access).value()));
  const std::string keyPem = key.PrivatePem();
  std::string plain = R"({"plain_values":{"SECRET":)" + json::Marshal(keyPem).value() + "}}";
  gw_->Route("POST", "/api/decrypt-item-with-classic-protection-key", fake::Reply::Json(200, plain));

  auto c = newClient();
  types::GetCertificateValueInput in;
  in.ItemName = "/certs/www";
  auto out = GetCertificateValue(*c, in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->CertificatePem, cert.Pem());
  EXPECT_EQ(out->PrivateKeyPem, keyPem);
  EXPECT_EQ(out->Format, "pem");
  EXPECT_EQ(out->Version, 3);  // no version asked and none in the credentials: the item's last
  EXPECT_TRUE(out->EncodedCertificate.empty());

  in.DownloadFormat = types::CertificateFormat("pfx");
  in.Password = "pw";
  in.IncludePrivateKey = true;
  out = GetCertificateValue(*c, in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_FALSE(out->EncodedCertificate.empty());
  EXPECT_TRUE(out->CertificatePem.empty());
  EXPECT_TRUE(out->PrivateKeyPem.empty());
}

TEST_F(CertItems, SignedCrlIsReadWithoutCredentials) {
  auto crl = fake::Reply::Json(200, "CRL-PEM");
  crl.contentType = "text/plain";
  duz_->Route("GET", "/crl/acc-1/issuer-2", crl);
  auto cl = NewClient(NewConfig(duz_->BaseUrl(), {WithAuthURL("http://127.0.0.1:9")}));
  ASSERT_TRUE(cl.has_value());
  auto out = (*cl)->GetSignedCrl("acc-1", "issuer-2", true);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(*out, "CRL-PEM");
  auto reqs = sent(*duz_, "GET", "/crl/acc-1/issuer-2");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(query(reqs[0], "no_crl_build"), "true");
}

TEST_F(CertItems, SignCrlNeedsTemplateAndSigner) {
  auto c = newClient();
  types::SignCrlInput in;
  EXPECT_EQ(SignCrl(*c, in).error().Message(), "crl template is required");
  in.Template = types::X509RevocationListTemplate{};
  EXPECT_EQ(SignCrl(*c, in).error().Message(), "signer cert is required");
}

}  // namespace
}  // namespace morvelin::sdk::internal
