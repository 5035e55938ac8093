#include "sdk/internal/cert_download.h"

#include <gtest/gtest.h>

#include "core/urlx.h"
#include "infra/encoding_ex/certificate/pkcs12/pkcs12.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::sdk::internal {
namespace {

using pki_testing::MakeCert;
using pki_testing::NewEcKey;
using pki_testing::TestCert;
using pki_testing::TestKey;

std::string ErrorOf(const auto& r) { return r ? "" : r.error().Message(); }

struct Item {
  TestKey caKey = NewEcKey(), leafKey = NewEcKey();
  TestCert ca = MakeCert(caKey, {.commonName = "ca", .ca = true, .serial = 1});
  TestCert leaf = MakeCert(leafKey, {.commonName = "leaf", .serial = 2}, &caKey, &ca);
  std::string ChainPem() const { return leaf.Pem() + ca.Pem(); }
};

TEST(ResolveCertificatePem, WholeChainOrLeaf) {
  Item item;
  types::CertificateChainInfo chain;
  chain.CertificatePem = item.ChainPem();
  EXPECT_EQ(*resolveCertificatePem(chain, false), item.ChainPem());
  const std::string unavailable =
      "certificate was not issued with split certificate chain enabled, leaf-only download is unavailable";
  EXPECT_EQ(ErrorOf(resolveCertificatePem(chain, true)), unavailable);
  chain.SplitCertificateChain = true;
  EXPECT_EQ(ErrorOf(resolveCertificatePem(chain, true)), unavailable);  // split, but no leaf kept
  chain.LeafCertificatePem = item.leaf.Pem();
  EXPECT_EQ(*resolveCertificatePem(chain, true), item.leaf.Pem());
}

TEST(BuildEncodedCertificate, FormatsAndChecks) {
  Item item;
  struct Case {
    std::string pem, key, format, password;
    bool include;
    std::string want;  // error, or "" for success
  };
  std::string chain = item.ChainPem(), key = item.leafKey.PrivatePem();
  const Case cases[] = {
      {chain, key, "", "", true, ""},
      {chain, key, "pem", "ignored", true, ""},
      {chain, key, "PFX", "pw", false, "unsupported download format: PFX"},
      {chain, key, "p12", "pw", false, "unsupported download format: p12"},
      {chain, key, "jks", "", false, "password is required for jks format"},
      {chain + item.leafKey.PrivatePem(), key, "pfx", "pw", false, "failed to parse certificate: x509: malformed certificate"},
      {"no pem", key, "pfx", "pw", false, "failed to parse certificate: no certificates found in PEM data"},
      {chain, "", "pfx", "pw", true, "certificate has no private key to include"},
      {chain, "junk", "jks", "pw", true, "failed to parse private key: failed to decode private key PEM"},
      {chain, item.caKey.PrivatePem(), "pfx", "pw", true, "failed to encode certificate as pfx: "},
  };
  for (const auto& c : cases) {
    auto got = buildEncodedCertificate(c.pem, c.key, c.format, c.password, c.include);
    if (c.want.empty()) {
      ASSERT_TRUE(got) << c.format << ": " << got.error().Message();
      EXPECT_EQ(*got, "") << c.format;
    } else {
      EXPECT_TRUE(!got && got.error().Message().starts_with(c.want)) << c.format << " -> " << ErrorOf(got);
    }
  }
}

TEST(BuildEncodedCertificate, ContainersHoldWhatWasAskedFor) {
  Item item;
  // pfx without the include flag: certificates only, even with a key at hand.
  auto certsOnly = buildEncodedCertificate(item.ChainPem(), item.leafKey.PrivatePem(), "pfx", "pw", false);
  ASSERT_TRUE(certsOnly) << certsOnly.error().Message();
  auto der = urlx::Base64StdDecode(*certsOnly);
  ASSERT_TRUE(der);
  EXPECT_EQ(ErrorOf(encoding_ex::certificate::pkcs12::DecodeChain(*der, "pw")), "pkcs12: private key missing");

  // With the flag: the key and the chain, leaf first.
  auto withKey = buildEncodedCertificate(item.ChainPem(), item.leafKey.PrivatePem(), "pfx", "pw", true);
  ASSERT_TRUE(withKey) << withKey.error().Message();
  auto decoded = encoding_ex::certificate::pkcs12::DecodeChain(*urlx::Base64StdDecode(*withKey), "pw");
  ASSERT_TRUE(decoded) << decoded.error().Message();
  EXPECT_EQ(decoded->Leaf.Raw(), types::X509Cert::ParseDER(item.leaf.Der())->Raw());
  ASSERT_EQ(decoded->CaCerts.size(), 1u);

  // jks: a keystore (magic FEEDFEED) in standard base64.
  auto jks = buildEncodedCertificate(item.leaf.Pem(), item.leafKey.PrivatePem(), "jks", "changeit", true);
  ASSERT_TRUE(jks) << jks.error().Message();
  EXPECT_EQ(urlx::Base64StdDecode(*jks)->substr(0, 4), std::string("\xfe\xed\xfe\xed", 4));
}

}  // namespace
}  // namespace morvelin::sdk::internal
