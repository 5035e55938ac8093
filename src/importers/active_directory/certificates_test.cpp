#include "importers/active_directory/certificates.h"

#include <gtest/gtest.h>

#include "infra/pki_utils/test_certs_testing.h"
#include "infra/types/text_ops.h"

namespace morvelin::importer::active_directory {
namespace {

namespace pt = pki_testing;

ADFetcher settings() {
  ADFetcher f;
  f.DomainName = "corp.com";
  f.SshPort = "22";
  f.WinrmPort = "5986";
  f.TargetsType = "ssh";
  return f;
}

std::string pemFor(const std::string& cn, bool ca = false, long notAfter = 86400) {
  auto key = pt::NewEcKey();
  return pt::MakeCert(key, {.commonName = cn, .ca = ca, .notAfterOffset = notAfter}).Pem();
}

TEST(DiscoveredCertificates, NameSegments) {
  struct Case {
    const char* cn;
    const char* thumbprint;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{{"*web*", "", "wildcardwebwildcard"},
                                         {"Web Server: Main", "", "Web_Server__Main"},
                                         {"a\\b/c", "", "a_b_c"},
                                         {"", "AB12CD", "AB12CD"},
                                         {"", "", "unknown"}}) {
    discoveredCertificate d{.CommonName = c.cn, .Thumbprint = c.thumbprint};
    EXPECT_EQ(certificateNameSegment(d), c.want) << c.cn;
  }
}

TEST(DiscoveredCertificates, NonServicePaths) {
  for (const char* p : {"C:\\Tools\\OpenSSL\\bin\\cert.pem", "/srv/app/test/cert.pem", "C:\\ProgramData\\chocolatey\\x.pem",
                        "D:\\Demo\\c.cer"}) {
    EXPECT_TRUE(isNonServiceCertPath(p)) << p;
  }
  for (const char* p : {"/srv/app/testing/cert.pem", "/srv/app/latest/cert.pem", "Cert:\\LocalMachine\\My"}) {
    EXPECT_FALSE(isNonServiceCertPath(p)) << p;
  }
}

TEST(DiscoveredCertificates, CommonNamesFromTextLines) {
  EXPECT_EQ(extractCNFromText("Subject: C = US, CN = portal", false), "portal");
  EXPECT_EQ(extractCNFromText("Subject: CN = app\nIssuer: O = Lab\n    CN = Lab Root CA\n", true), "Lab Root CA");
  EXPECT_EQ(extractCNFromText("CN=alpha, O=beta", false), "alpha");
  EXPECT_EQ(extractCNFromText("no names here", false), "");
  EXPECT_EQ(extractCommonNameFromPEM("not a certificate\nCN=from-text"), "from-text");
  EXPECT_TRUE(extractExpirationFromPEM("not PEM").IsZero());
}

TEST(DiscoveredCertificates, InputsAndWhatIsLeftOut) {
  ADFetcher f = settings();
  f.CertificatesPathTemplate = "/{{MIGRATION_NAME}}/{{OU}}/{{COMPUTER_NAME}}/{{COMMON_NAME}}";
  auto d = convertLinuxCertificate("/etc/app/app.crt", pemFor("app01"), true, true, "/etc/app/app.key",
                                   "web1.corp.com", "", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  EXPECT_EQ(d.CommonName, "app01");
  EXPECT_EQ(d.IssuerName, "app01");
  EXPECT_FALSE(d.Expiration.IsZero());
  auto in = createCertificateInput(d, f, "mig1", "corp-ldap");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->Name, "/mig1/web1.corp.com/app01");
  EXPECT_EQ(in->Metadata, "Discovered from /etc/app/app.crt on web1.corp.com");
  EXPECT_EQ(in->Tags, (std::vector<std::string>{"discovered", "corp.com"}));
  EXPECT_EQ(in->PrivateKeyPath, "/etc/app/app.key");
  EXPECT_EQ(in->PrivateKeyPem, d.PrivateKey);
  EXPECT_EQ(in->HostName, "web1.corp.com:22");
  EXPECT_EQ(std::string_view(in->HostType), "ssh");
  EXPECT_EQ(in->ParentTargetName, "corp-ldap");
  ASSERT_TRUE(in->Body);
  EXPECT_TRUE(in->Body->SetCertificate);
  ASSERT_EQ(in->Body->CertificateChain.size(), 1u);
  ASSERT_EQ(in->Body->ExpirationEvents.size(), 1u);
  EXPECT_EQ(in->Body->ExpirationEvents[0].SecondsBefore, 864000);

  // The default template; the settings' own notifications.
  f.CertificatesPathTemplate = "";
  f.CertificatesExpirationEvents = {{.SecondsBefore = 60}, {.SecondsBefore = 3600}};
  in = createCertificateInput(d, f, "mig1", "corp-ldap");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->Name, "/Certificates/app01");
  EXPECT_EQ(in->Body->ExpirationEvents.size(), 2u);

  // Expired, a certificate authority, a test folder: left out.
  EXPECT_FALSE(createCertificateInput(
      convertLinuxCertificate("/etc/app/old.pem", pemFor("old", false, -60), true, false, "", "h", "", ""), f, "m", "t"));
  EXPECT_FALSE(createCertificateInput(
      convertLinuxCertificate("/etc/app/ca.pem", pemFor("Root", true), true, false, "", "h", "", ""), f, "m", "t"));
  EXPECT_FALSE(createCertificateInput(
      convertLinuxCertificate("/srv/test/a.pem", pemFor("a"), true, false, "", "h", "", ""), f, "m", "t"));

  // An expiry that cannot be read imports; a text that is no certificate has an empty chain.
  discoveredCertificate unreadable{.Host = "h", .Path = "/etc/x.pem", .CertificatePEM = "garbage", .Source = "linux_file"};
  in = createCertificateInput(unreadable, f, "m", "t");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->Name, "/Certificates/unknown");
  EXPECT_TRUE(in->Body->CertificateChain.empty());
}

TEST(DiscoveredCertificates, APemHoldingItsKeyIsSplit) {
  auto key = pt::NewEcKey();
  const std::string cert = pt::MakeCert(key, {.commonName = "both"}).Pem();
  const std::string file = cert + key.PrivatePem(true);
  auto d = convertLinuxCertificate("/etc/app/both.pem", file, true, true, "", "web1", "Servers", "");
  EXPECT_EQ(d.CommonName, "both");
  EXPECT_EQ(d.CertificatePEM.find("PRIVATE KEY"), std::string::npos) << d.CertificatePEM;
  EXPECT_NE(d.PrivateKey.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  auto in = createCertificateInput(d, settings(), "m", "t");
  ASSERT_TRUE(in);
  ASSERT_EQ(in->Body->CertificateChain.size(), 1u);
  EXPECT_EQ(in->Body->CertificatePem.find("PRIVATE KEY"), std::string::npos);
  EXPECT_EQ(in->PrivateKeyPem, d.PrivateKey);
  EXPECT_EQ(in->PrivateKeyPath, "/etc/app/both.pem");
}

TEST(DiscoveredCertificates, AWindowsStoreRecord) {
  auto key = pt::NewEcKey();
  const auto cert = pt::MakeCert(key, {.commonName = "shop"});
  const std::string der = cert.Der();
  const std::string pem = types::EncodePem("CERTIFICATE", der);
  std::string body;
  for (const auto& line : types::textops::Split(pem, "\n")) {
    if (!line.starts_with("-----")) body += line;
  }
  windows_utils::WindowsCertificate w;
  w.Thumbprint = "AB12CD";
  w.Subject = "CN=shop, O=Corp";
  w.Issuer = "CN=Corp CA";
  w.NotAfter = "not a date";
  w.PEM = body;
  w.StorePath = "Cert:\\LocalMachine\\My";
  auto d = convertWindowsCertificate("w1.corp.com", "Servers", w);
  EXPECT_EQ(d.CertificatePEM, "-----BEGIN CERTIFICATE-----\n" + body + "\n-----END CERTIFICATE-----");
  EXPECT_EQ(d.CommonName, "shop");
  EXPECT_EQ(d.IssuerName, "Corp CA");
  EXPECT_TRUE(d.Expiration.IsZero());
  EXPECT_EQ(d.Source, "windows_store");
  ADFetcher f = settings();
  f.TargetsType = "windows";
  f.CertificatesPathTemplate = "/AD/{{OU}}/{{COMMON_NAME}}";
  auto in = createCertificateInput(d, f, "m", "t");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->Name, "/AD/Servers/shop");
  EXPECT_EQ(in->HostName, "w1.corp.com:5986");
  EXPECT_EQ(in->PrivateKeyPath, "");
  EXPECT_EQ(in->Body->CertificateChain.size(), 1u);
}

}  // namespace
}  // namespace morvelin::importer::active_directory
