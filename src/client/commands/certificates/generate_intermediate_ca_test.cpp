// generate-intermediate-ca over the stand-in platform of the generate-ca
// tests: the intermediate certificate issued by the root, its rollback and
// its checks.
#include "client/commands/certificates/generate_ca_test_support.h"

#include <gtest/gtest.h>

namespace morvelin::commands {
namespace {

using pki_testing::RunCommand;
using testing::CAPlatform;
using testing::GenerateCATest;

// A valid command that each test then changes. Its parent is the root issuer that CA("pki/prod")
// creates, so a test that needs the parent has to run that command first. The trailing slash,
// blank domain and upper-case algorithm are input to be normalized.
GenerateIntermediateCA Intermediate() {
  GenerateIntermediateCA c;
  c.BaseName = "teams/web/";
  c.ParentCAName = "/pki/prod/pki/issuers/root/issuer";
  c.AllowedDomains = "a.example, ,b.example";
  c.Alg = "RSA2048";
  c.MaxTTL = "2d";
  return c;
}

TEST_F(GenerateCATest, IntermediateUnderAParent) {
  auto ca = CA("pki/prod", 2);
  ASSERT_FALSE(Run(ca));
  // Drops the calls that built the root, so the comparison below covers the intermediate alone.
  platform.log.clear();
  auto cmd = Intermediate();
  cmd.MaxPathLen = 1;
  auto err = Run(cmd);
  ASSERT_FALSE(err) << err->Message();
  // The base name "teams/web/" gains a leading slash and loses its trailing one before the fixed
  // part is added.
  EXPECT_EQ(cmd.out->KeyName, "/teams/web/pki/keys/intermediate/key");
  EXPECT_EQ(cmd.out->IssuerName, "/teams/web/pki/issuers/intermediate/issuer");
  // The parent's destination path names the certificate.
  EXPECT_EQ(cmd.out->CertificateName, "/pki/prod/pki/certs/intermediate/cert/web Intermediate CA");
  // The order matters: the key has to exist before its public half is read, that half goes into
  // the signing request, and the signed certificate is attached to the key before an issuer is
  // made from it.
  EXPECT_EQ(platform.log,
            (std::vector<std::string>{"CreateKey /teams/web/pki/keys/intermediate/key",
                                      "ObtainRSAPubKey /teams/web/pki/keys/intermediate/key",
                                      "SignPKICert /pki/prod/pki/issuers/root/issuer",
                                      "UpdateItem /teams/web/pki/keys/intermediate/key",
                                      "CreateCertIssuer /teams/web/pki/issuers/intermediate/issuer"}));
  const auto& d = *platform.issuers.back().IssueInfo.PKICertIssueDetails;
  EXPECT_EQ(d.AllowedDomains, (std::vector<std::string>{"a.example", "b.example"}));
  // One less than the intermediate's own limit: its certificate is signed with a path length of 1,
  // so what it issues gets 0.
  EXPECT_EQ(d.BasicConstraints, "critical,CA:true,pathlen:0");
  EXPECT_EQ(d.KeyUsage, (std::vector<std::string>{"digitalSignature", "cRLSign", "keyCertSign"}));
  EXPECT_EQ(platform.signs.back().MaxPathLen, 1);
  // Two days in seconds: 2 * 86400 = 172800.
  EXPECT_EQ(platform.issuers.back().IssueInfo.MaxTTL, 172800);
}

// The SCEP profile: checked at the gateway, named with the kind "scep", its
// address from the gateway URL with one "/" before "scep".
TEST_F(GenerateCATest, ScepProfileUnderAParentWithoutDestination) {
  auto gw = fake::FakeServer::Start();
  ASSERT_TRUE(gw);
  gw->Route("GET", "/config/scep", fake::Reply::Json(200, "{}"));
  // The running cluster has the fake server's address, so the command can match its gateway URL to
  // it; the ID 9 is looked for in the issuer below.
  sdk::GwClusterIdentity cluster;
  cluster.Id = 9;
  cluster.ClusterUrl = gw->BaseUrl();
  cluster.Status = "Running";
  platform.gateways = {cluster};
  auto ca = CA("pki/prod", 1);
  ASSERT_FALSE(Run(ca));
  const std::string parent = ca.out->RootIssuerName;
  // Without a destination path on the parent there is nothing to name the certificate after, so
  // CertificateName is expected to be empty.
  platform.items[parent].ItemGeneralInfo->CertificateIssueInfo.PKICertIssueDetails->DestinationPath.clear();

  auto cmd = Intermediate();
  cmd.ParentCAName = parent;
  cmd.EnableScep = true;
  cmd.GatewayUrl = gw->BaseUrl() + "/";
  cmd.DestinationPath = "scep/certs/";
  // Exactly the shortest length that the check in IntermediateChecks lets through.
  cmd.ScepPassword = std::string(16, 's');
  auto err = Run(cmd);
  ASSERT_FALSE(err) << err->Message();
  EXPECT_EQ(cmd.out->KeyName, "/teams/web/pki/keys/scep/key");
  EXPECT_EQ(cmd.out->IssuerName, "/teams/web/pki/issuers/scep/issuer");
  EXPECT_EQ(cmd.out->CertificateName, "");
  EXPECT_EQ(cmd.out->IssuerDisplayID, "disp-7");
  EXPECT_EQ(cmd.out->ScepURL, gw->BaseUrl() + "/scep/disp-7");
  size_t asked = 0;
  // Each comparison adds 0 or 1, so the sum is the number of times the gateway was asked.
  for (const auto& r : gw->Requests()) asked += r.method == "GET" && r.path == "/config/scep";
  EXPECT_EQ(asked, 1u);

  const auto& sign = platform.signs.back();
  EXPECT_TRUE(sign.ScepSubordinate);
  EXPECT_EQ(sign.ScepSignerKeyName, "/teams/web/pki/keys/scep/key");
  EXPECT_EQ(sign.ScepIssuerName, "/teams/web/pki/issuers/scep/issuer");
  // No path length is sent for a SCEP profile, and the issuer's own constraint below is
  // "CA:false": it may issue leaves but no further CAs.
  EXPECT_FALSE(sign.MaxPathLen);
  const auto& issuer = platform.issuers.back();
  const auto& d = *issuer.IssueInfo.PKICertIssueDetails;
  EXPECT_TRUE(d.ScepEnabled && d.CreatePrivateCrl);
  EXPECT_EQ(d.ScepChallengeMode, "static");
  // Given as "scep/certs/", so the slash moves from the end to the front.
  EXPECT_EQ(d.DestinationPath, "/scep/certs");
  EXPECT_EQ(d.GwClusterID, 9);
  EXPECT_EQ(d.BasicConstraints, "critical,CA:false");
  ASSERT_TRUE(issuer.Body);
  EXPECT_EQ(issuer.Body->ScepChallengePassword, std::string(16, 's'));
}

// The refused update comes after the key was created, so the key must be deleted again. In the
// second case the deletion is refused as well, and the error has to name the key that was left
// behind.
TEST_F(GenerateCATest, IntermediateRollback) {
  struct Case {
    std::set<std::string> undeletable;
    std::string err;
  };
  const std::string key = "/teams/web/pki/keys/intermediate/key";
  const std::vector<Case> cases = {
      {{}, "failed to attach intermediate CA certificate: update refused"},
      {{key}, "failed to attach intermediate CA certificate: update refused. rollback failed to delete: " + key},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty platform and builds its own root.
    platform.items.clear();
    platform.log.clear();
    auto ca = CA("pki/prod", 1);
    ASSERT_FALSE(Run(ca));
    // Set once the root stands, so that only the intermediate's run meets the refusal, and cleared
    // at the end of the loop for the next case's root.
    platform.failUpdate = true;
    platform.failDelete = c.undeletable;
    platform.log.clear();
    auto cmd = Intermediate();
    auto err = Run(cmd);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->Message(), c.err);
    // Holds for both cases, since DeleteItem logs before it refuses. It also shows that no issuer
    // was created after the failure.
    EXPECT_EQ(platform.log.back(), "DeleteItem " + key);
    platform.failUpdate = false;
  }
}

// Each case spoils one valid command and expects the exact message. The SCEP cases add one setting
// at a time, so each gets past the earlier checks and stops at the next; their messages depend on
// the order of the checks.
TEST_F(GenerateCATest, IntermediateChecks) {
  struct Case {
    std::function<void(GenerateIntermediateCA&)> set;
    std::string err;
  };
  const std::vector<Case> cases = {
      {[](auto& c) { c.BaseName = "/"; }, "must provide a name"},
      {[](auto& c) { c.ParentCAName = " "; }, "parent-ca-name is required"},
      {[](auto& c) { c.AllowedDomains = ""; }, "allowed-domains is required"},
      {[](auto& c) { c.Alg = "rsa3072"; }, "invalid algorithm type RSA3072"},
      {[](auto& c) { c.MaxPathLen = -1; }, "max-path-len must be greater than or equal to 0"},
      {[](auto& c) {
         // Gateway, destination and password are missing here too, so this also shows that the
         // path length is checked before them.
         c.EnableScep = true;
         c.MaxPathLen = 1;
       },
       "max-path-len must be 0 when enable-scep is set"},
      {[](auto& c) { c.MaxTTL = ""; }, "ttl is required"},
      {[](auto& c) { c.MaxTTL = "0"; }, "ttl must be greater than 0"},
      {[](auto& c) {
         c.EnableScep = true;
         c.GatewayUrl = "http://gw";
       },
       "destination-path is required when enable-scep is set"},
      {[](auto& c) {
         c.EnableScep = true;
         c.GatewayUrl = "http://gw";
         c.DestinationPath = "/scep/certs";
       },
       "scep challenge password is required"},
      {[](auto& c) {
         c.EnableScep = true;
         c.GatewayUrl = "http://gw";
         c.DestinationPath = "/scep/certs";
         c.ScepPassword = "short";
       },
       "scep challenge must be at least 16 characters"},
  };
  for (const auto& c : cases) {
    auto cmd = Intermediate();
    c.set(cmd);
    // Runs in curl mode, so the checks have to hold there as well.
    auto err = Run(cmd, true);
    ASSERT_TRUE(err) << c.err;
    EXPECT_EQ(err->Message(), c.err);
  }
  // No case got as far as a logged platform call.
  EXPECT_TRUE(platform.log.empty());
}

}  // namespace
}  // namespace morvelin::commands
