// Certificate renewal: the checks before anything is signed, the key type of
// the old certificate, and the key PEM written for the client.
#include "sdk/internal/cert_renewal.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include "infra/morvelin_api/common/api_error.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::sdk::internal {
namespace {

types::Item renewableCert() {
  types::Item it;
  it.ItemName = "/certs/www";
  it.ItemType = types::ItemType("CERTIFICATE");
  it.ClientPermissions = {"read", "update"};
  types::CertificateChainInfo chain;
  chain.Status = types::CertificateStatus("issued");
  chain.CertificateIssuerName = "/pki/issuer";
  chain.CertificatePem = "pem";
  types::CertificateInfo leaf;
  leaf.Subject.CommonName = "www.example.com";
  chain.CertificateChain = {leaf};
  it.ItemGeneralInfo->CertificateChainInfo = chain;
  return it;
}

types::Item issuerItem() {
  types::Item it;
  it.ItemName = "/pki/issuer";
  it.ItemType = types::ItemType("PKI_CERT_ISSUER");
  it.ClientPermissions = {"update", "read"};
  it.ItemGeneralInfo->CertificateIssueInfo.PKICertIssueDetails = types::PKICertificateIssueDetails{};
  it.ItemGeneralInfo->CertificateIssueInfo.PKICertIssueDetails->DestinationPath = "/certs";
  return it;
}

TEST(CertRenewal, ValidationRefusesInOrderWithStatusCodes) {
  struct Case {
    std::string name;
    std::function<void(types::Item&, std::optional<types::Item>&)> change;
    uint32_t code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"not a certificate", [](types::Item& c, auto&) { c.ItemType = types::ItemType("STATIC_SECRET"); }, 400,
       "item is not a certificate"},
      {"no chain info", [](types::Item& c, auto&) { c.ItemGeneralInfo->CertificateChainInfo.reset(); }, 400,
       "certificate does not have chain info"},
      {"revoked", [](types::Item& c, auto&) { c.ItemGeneralInfo->CertificateChainInfo->Status = types::CertificateStatus("revoked"); },
       400, "can't renew certificate as the item state is revoked. supported states are: issued, expired"},
      {"no issuer",
       [](types::Item& c, auto&) { c.ItemGeneralInfo->CertificateChainInfo->CertificateIssuerName.clear(); }, 400,
       "can't renew certificate as the item must be issued by a pki cert issuer"},
      {"blank common name",
       [](types::Item& c, auto&) { c.ItemGeneralInfo->CertificateChainInfo->CertificateChain[0].Subject.CommonName = " \t"; },
       400, "can't renew certificate as the common name is empty"},
      {"read only", [](types::Item& c, auto&) { c.ClientPermissions = {"read"}; }, 403,
       "user does not have read and update permissions on the certificate item"},
      {"issuer of another type", [](types::Item&, auto& i) { i = issuerItem(); i->ItemType = types::ItemType("SSH_CERT_ISSUER"); },
       400, "invalid PKI certificate issuer item"},
      {"issuer without storage folder",
       [](types::Item&, auto& i) {
         i = issuerItem();
         i->ItemGeneralInfo->CertificateIssueInfo.PKICertIssueDetails->DestinationPath.clear();
       },
       400, "PKI Issuer storage folder not set"},
      {"storage folder with a trailing slash",
       [](types::Item&, auto& i) {
         i = issuerItem();
         i->ItemGeneralInfo->CertificateIssueInfo.PKICertIssueDetails->DestinationPath = "/certs/";
       },
       400, "certificate should reside in the PKI issuer's storage folder location"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    types::Item cert = renewableCert();
    std::optional<types::Item> issuer;
    tc.change(cert, issuer);
    auto r = validationForRenewal(cert, issuer ? &*issuer : nullptr);
    ASSERT_FALSE(r.has_value());
    // The message is both the description and the cause of the service error.
    EXPECT_EQ(r.error().Message(), "Desc: " + tc.message + ", Error: " + tc.message);
    const auto* api = r.error().As<common::ApiError>();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->ErrorCode, tc.code);
  }
  EXPECT_TRUE(validationForRenewal(renewableCert(), nullptr).has_value());
  auto issuer = issuerItem();
  EXPECT_TRUE(validationForRenewal(renewableCert(), &issuer).has_value());
}

TEST(CertRenewal, KeyTypeOfTheOldCertificate) {
  struct Case {
    std::string alg, sigAlg;
    int64_t size;
    std::string want;
  };
  for (const auto& tc : std::vector<Case>{{"ECDSA", "", 384, "EC384"},
                                          {"RSA", "", 1024, "RSA1024"},
                                          {"", "ECDSA-SHA256", 0, "EC256"},
                                          {"", "SHA256-RSA", 0, "RSA2048"}}) {
    types::CertificateInfo leaf;
    leaf.PublicKeyAlgorithmName = tc.alg;
    leaf.SignatureAlgorithmName = tc.sigAlg;
    leaf.KeySize = tc.size;
    EXPECT_EQ(getClassicKeyType(leaf), tc.want);
  }
  EXPECT_EQ(extKeyUsagesToCSRString({2, 7, 1, 3}), "clientauth,serverauth,codesigning");
  EXPECT_EQ(extKeyUsagesToCSRString({}), "");
}

TEST(CertRenewal, PrivateKeyPemFromAnyAcceptedEncoding) {
  auto ec = pki_testing::NewEcKey();
  auto rsa = pki_testing::NewRsaKey(2048);
  struct Case {
    std::string name;
    std::string der;
    std::string type;
    std::string block;
  };
  const std::vector<Case> cases = {
      {"EC SEC 1", ec.PrivateDer(), "EC256", "EC PRIVATE KEY"},
      {"EC PKCS#8", ec.PrivateDer(true), "EC256", "EC PRIVATE KEY"},
      {"RSA PKCS#1", rsa.PrivateDer(), "RSA2048", "RSA PRIVATE KEY"},
      {"RSA PKCS#8", rsa.PrivateDer(true), "RSA2048", "RSA PRIVATE KEY"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto pem = ConvertPrivateKeyBytesToEncodedPEM(crypto_ex::AsBytes(tc.der), tc.type);
    ASSERT_TRUE(pem.has_value()) << pem.error().Message();
    EXPECT_EQ(pem->rfind("-----BEGIN " + tc.block + "-----\n", 0), 0u);
    // The same key comes back.
    BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
    EVP_PKEY* back = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(back, nullptr);
    auto& orig = tc.type == "EC256" ? ec : rsa;
    EXPECT_EQ(EVP_PKEY_eq(back, orig.pkey.get()), 1);
    EVP_PKEY_free(back);
  }
  auto bad = ConvertPrivateKeyBytesToEncodedPEM(crypto_ex::AsBytes(ec.PrivateDer()), "Ed25519");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "private key type is not sopported: Ed25519");
  // An RSA key presented as EC is refused rather than mislabelled.
  EXPECT_FALSE(ConvertPrivateKeyBytesToEncodedPEM(crypto_ex::AsBytes(rsa.PrivateDer(true)), "EC256").has_value());
}

}  // namespace
}  // namespace morvelin::sdk::internal
