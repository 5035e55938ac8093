// generate-ca over a stand-in platform that does the certificate work for
// real with openssl: the root key's self-signed certificate from the
// configuration the command sends and leaves issued with the key the command
// uploads. The chain it builds is checked with openssl. The intermediate CA
// tests are in generate_intermediate_ca_test.cpp.
#include "client/commands/certificates/generate_ca_test_support.h"

#include <gtest/gtest.h>

namespace morvelin::commands {
namespace {

using pki_testing::RunCommand;
using testing::CAPlatform;
using testing::GenerateCATest;

// Runs the command twice on one platform, then compares what was sent with the expected names and
// limits and lets openssl judge the resulting certificates.
TEST_F(GenerateCATest, NamesPathLengthsAndAChainOpensslVerifies) {
  // rootConstraints and intConstraints are what each issuer writes into the certificates it signs,
  // not what its own certificate holds. intPathLen is the limit in the intermediate's own
  // certificate.
  struct Case {
    int64_t maxPathLen;
    std::string forbidden;
    std::string rootCN, intCN, rootConstraints, intConstraints;
    int64_t intPathLen;
  };
  // In the second case 3 goes down by one per level: root certificate 3, intermediate 2,
  // certificates signed by the intermediate 1. In the first case nothing is left after the
  // intermediate's 0, hence CA:false. Forbidding the space also removes the one after the leaf
  // name, giving "prodRootCA".
  const std::vector<Case> cases = {
      {1, "", "prod Root CA", "prod Intermediate CA", "critical,CA:true,pathlen:0", "critical,CA:false", 0},
      {3, " ", "prodRootCA", "prodIntermediateCA", "critical,CA:true,pathlen:2", "critical,CA:true,pathlen:1", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxPathLen);
    // Both cases use the same item names, so leftovers would make the second one fail as already
    // existing. The issuers are counted and indexed from zero below, so they must start empty too.
    // The keys are not cleared, which is why they are read with back().
    platform.items.clear();
    platform.issuers.clear();
    platform.signs.clear();
    platform.account->GeneralSettings->InvalidCharacters = c.forbidden;
    // Neither the missing leading slash nor the extra trailing one may show in the names expected
    // below.
    auto cmd = CA("pki/prod/", c.maxPathLen);
    auto err = Run(cmd);
    ASSERT_FALSE(err) << err->Message();
    const auto& o = *cmd.out;
    EXPECT_EQ(o.RootKeyName, "/pki/prod/pki/keys/root/key");
    EXPECT_EQ(o.RootCertificateName, "/pki/prod/pki/certs/root/cert/" + c.rootCN);
    EXPECT_EQ(o.RootIssuerName, "/pki/prod/pki/issuers/root/issuer");
    EXPECT_EQ(o.IntermediateKeyName, "/pki/prod/pki/keys/intermediate/key");
    EXPECT_EQ(o.IntermediateIssuerName, "/pki/prod/pki/issuers/intermediate/issuer");
    EXPECT_EQ(o.IntermediateCertificateName, "/pki/prod/pki/certs/intermediate/cert/" + c.intCN);

    // The root's configuration, byte for byte.
    EXPECT_EQ(platform.rootConf, "[distinguished_name]\n\t\t\tcommonName\t\t\t\t= " + c.rootCN +
                                     "\t\n\t\t\t[ v3_req ]\n\t\t\tbasicConstraints        = critical, CA:TRUE, "
                                     "pathlen:" +
                                     std::to_string(c.maxPathLen) +
                                     "\n\t\t\tkeyUsage                = critical, cRLSign, digitalSignature, "
                                     "keyCertSign");
    // A 36-hour TTL: a root of 2 days, issuers of 129600 seconds.
    EXPECT_EQ(platform.keys.back().CertificateTemplateInfo->TTL, 2);
    // An ASSERT, because the next lines index both entries. Index 0 is the root, as issuers are
    // created from the top down.
    ASSERT_EQ(platform.issuers.size(), 2u);
    const auto& root = *platform.issuers[0].IssueInfo.PKICertIssueDetails;
    const auto& inter = *platform.issuers[1].IssueInfo.PKICertIssueDetails;
    EXPECT_EQ(platform.issuers[0].IssueInfo.MaxTTL, 129600);
    EXPECT_EQ(platform.issuers[1].IssueInfo.MaxTTL, 129600);
    EXPECT_EQ(root.BasicConstraints, c.rootConstraints);
    // The comparison is with a one-element list, so the root issuer may allow the intermediate's
    // common name and nothing else.
    EXPECT_EQ(root.AllowedDomains, std::vector<std::string>{c.intCN});
    EXPECT_EQ(root.DestinationPath, "/pki/prod/pki/certs/intermediate/cert");
    EXPECT_EQ(root.PkiIssuerType.str(), "root");
    EXPECT_EQ(inter.BasicConstraints, c.intConstraints);
    EXPECT_EQ(inter.DestinationPath, "/pki/prod/certificates");
    // The empty middle entry is expected: blank parts of the domain list are passed on, not
    // dropped.
    EXPECT_EQ(inter.AllowedDomains, (std::vector<std::string>{"example.com", "", "example.org"}));
    EXPECT_TRUE(inter.ServerFlag && inter.ClientFlag && !inter.CodeSigningFlag);
    EXPECT_EQ(platform.signs.back().MaxPathLen, c.intPathLen);
    EXPECT_EQ(platform.signs.back().Ttl, 129600);

    // The chain verifies, with the path lengths in the certificates.
    const std::string rootPem = platform.path(o.RootKeyName, "pem");
    const std::string intPem = platform.path(o.IntermediateKeyName, "pem");
    const std::string leaf = platform.IssueLeaf(o.IntermediateKeyName);
    // Only the root is given as trusted. The intermediate is passed as untrusted, so openssl has
    // to prove it through the root's signature. RunCommand returns the output first and the exit
    // status second.
    auto verified = RunCommand("openssl verify -CAfile " + rootPem + " -untrusted " + intPem + " " + leaf);
    EXPECT_EQ(verified.second, 0) << verified.first;
    EXPECT_NE(RunCommand("openssl x509 -noout -text -in " + rootPem).first.find(
                  "CA:TRUE, pathlen:" + std::to_string(c.maxPathLen)),
              std::string::npos);
    EXPECT_NE(RunCommand("openssl x509 -noout -text -in " + intPem).first.find(
                  "CA:TRUE, pathlen:" + std::to_string(c.intPathLen)),
              std::string::npos);
  }
}

// Classic keys are made through the gateway: the root from the template,
// the intermediate from the key pair made here (EC), and the chain verifies.
TEST_F(GenerateCATest, ClassicKeysThroughTheGateway) {
  auto gw = fake::FakeServer::Start();
  ASSERT_TRUE(gw);
  gw->Route("POST", "/config/classic_key",
            [this](const fake::RecordedRequest& r) { return platform.GatewayClassicKey(r); });
  sdk::GwClusterIdentity cluster;
  // The cluster's URL equals the command's GatewayUrl, which ties the two together; the id 5 must
  // then turn up in the intermediate issuer.
  cluster.Id = 5;
  cluster.ClusterUrl = gw->BaseUrl();
  platform.gateways = {cluster};
  auto cmd = CA("pki/prod", 1, "10d");
  // The mixed case here and the lower case of the algorithm are deliberate input: the request must
  // still carry EC256.
  cmd.KeyType = "Classic-Key";
  cmd.Alg = "ec256";
  cmd.GatewayUrl = gw->BaseUrl();
  auto err = Run(cmd);
  ASSERT_FALSE(err) << err->Message();
  ASSERT_EQ(platform.classicKeys.size(), 2u);
  const auto& root = platform.classicKeys[0];
  EXPECT_EQ(root.Name, "/pki/prod/pki/keys/root/key");
  EXPECT_EQ(root.KeyType, "EC256");
  EXPECT_EQ(root.CertificateFormat, "pem");
  // 10d is already a whole number of days, so it stays 10 and gains no extra day.
  EXPECT_EQ(root.CertificateTemplateInfo->TTL, 10);
  const auto& inter = platform.classicKeys[1];
  EXPECT_EQ(inter.Name, "/pki/prod/pki/keys/intermediate/key");
  // The intermediate's certificate is signed by the root before the key is stored, so it arrives
  // as finished PEM without a template. The root is the opposite case, sent with a template from
  // which its certificate is made.
  EXPECT_TRUE(inter.PemEncodedCertificate.starts_with("-----BEGIN CERTIFICATE-----")) << inter.PemEncodedCertificate;
  EXPECT_FALSE(inter.CertificateTemplateInfo);
  // An EC key must not take the RSA upload route used for the other key type.
  for (const auto& line : platform.log) EXPECT_FALSE(line.starts_with("UploadRSAKey")) << line;
  EXPECT_EQ(platform.issuers.back().IssueInfo.PKICertIssueDetails->GwClusterID, 5);

  const std::string leaf = platform.IssueLeaf(cmd.out->IntermediateKeyName);
  auto verified = RunCommand("openssl verify -CAfile " + platform.path(cmd.out->RootKeyName, "pem") + " -untrusted " +
                             platform.path(cmd.out->IntermediateKeyName, "pem") + " " + leaf);
  EXPECT_EQ(verified.second, 0) << verified.first;
}

// Each row breaks one input and leaves the rest valid, so the message shows which check refused
// it. An empty extended key usage is accepted, as the later rows get past it.
TEST_F(GenerateCATest, RefusalsBeforeAnythingIsCreated) {
  struct Case {
    std::string chain, keyType, alg, eku, ttl;
    int64_t maxPathLen;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"/", "qmx", "RSA2048", "", "1h", 1, "must provide a folder name"},
      {"ca", "hsm", "RSA2048", "", "1h", 1, "invalid key type hsm"},
      {"ca", "qmx", "EC256", "", "1h", 1, "invalid algorithm type EC256"},
      {"ca", "classic-key", "ec999", "", "1h", 1, "invalid algorithm type EC999"},
      {"ca", "qmx", "RSA2048", "serverauth,emailprotection", "1h", 1, "unsupported extended key usage emailprotection"},
      {"ca", "qmx", "RSA2048", "", "1 day", 1, "can't parse ttl duration: "},
      {"ca", "qmx", "RSA2048", "", "1h", 0, "max path len must be >= 1"},
      // Past the checks, refused before any item exists.
      {"ca", "qmx", "rsa1024", "", "1h", 1, "invalid algorithm RSA1024"},
      {"ca", "classic-key", "EC224", "", "1h", 1, "invalid algorithm EC224"},
  };
  for (const auto& c : cases) {
    GenerateCA cmd = CA(c.chain, c.maxPathLen, c.ttl);
    cmd.KeyType = c.keyType;
    cmd.Alg = c.alg;
    cmd.ExtendedKeyUsage = c.eku;
    auto err = Run(cmd);
    ASSERT_TRUE(err) << c.err;
    // Only the start is compared, because the ttl message goes on with details of the parse
    // failure.
    EXPECT_TRUE(err->Message().starts_with(c.err)) << err->Message();
  }
  // One check covers all rows, since the log is not cleared between them. The front() call is
  // evaluated only when the expectation fails, so it is not reached on an empty log.
  EXPECT_TRUE(platform.log.empty()) << platform.log.front();

  // An existing item stops the run before it creates anything.
  platform.items["/ca/pki/issuers/intermediate/issuer"] = types::Item{};
  // Just the intermediate issuer is taken and the root's names are free. An empty log at the end
  // therefore shows that the names of both levels are checked before the root key is made.
  GenerateCA cmd = CA("ca", 1);
  auto err = Run(cmd);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Message(), "item named /ca/pki/issuers/intermediate/issuer already exists");
  EXPECT_TRUE(platform.log.empty());
}

}  // namespace
}  // namespace morvelin::commands
