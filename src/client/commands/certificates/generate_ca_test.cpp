// generate-ca and generate-intermediate-ca over a stand-in platform that
// does the certificate work for real with openssl: the root key's
// self-signed certificate from the configuration the command sends, the
// intermediate certificate issued by the root, and leaves issued with the
// key the command uploads. The chain it builds is checked with openssl.
#include "client/commands/certificates/generate_ca.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "cli/context.h"
#include "client/commands/common/classic_key_commands_common.h"
#include "client/test_support.h"
#include "core/json.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::commands {
namespace {

using pki_testing::RunCommand;

class CAPlatform : public client::testing::FakeClient {
 public:
  explicit CAPlatform(const pki_testing::TempDir& dir) : dir_(dir) {}

  std::vector<std::string> log;  // "op name", in call order
  std::map<std::string, types::Item> items;
  std::vector<types::CreateCertIssuerInput> issuers;
  std::vector<types::SignPKICertInput> signs;
  std::vector<types::CreateKeyInput> keys;
  std::vector<types::UploadRSAKeyInput> uploads;
  std::set<std::string> failDelete;
  bool failUpdate = false;
  std::string rootConf;

  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override {
    auto it = items.find(in.Name);
    if (it == items.end()) return Fail("item not found");
    return types::DescribeItemOutput{it->second};
  }
  Result<types::CreateKeyOutput> CreateKey(const types::CreateKeyInput& in) override {
    log.push_back("CreateKey " + in.Name);
    keys.push_back(in);
    const std::string key = path(in.Name, "key");
    if (RunCommand("openssl genrsa -out " + key + " 2048").second != 0) return Fail("genrsa failed");
    types::Item item;
    item.ItemName = in.Name;
    if (in.CertificateTemplateInfo && in.CertificateTemplateInfo->SelfSignedEnabled) {
      rootConf = *urlx::Base64StdDecode(in.CertificateTemplateInfo->CsrCNFBase64);
      const std::string conf = dir_.Write("root.cnf", "[req]\nprompt = no\ndistinguished_name = distinguished_name\n"
                                                      "x509_extensions = v3_req\n" + rootConf + "\n");
      auto made = RunCommand("openssl req -x509 -new -key " + key + " -config " + conf + " -days " +
                             std::to_string(in.CertificateTemplateInfo->TTL) + " -out " + path(in.Name, "pem"));
      if (made.second != 0) return Fail("req failed: {}", made.first);
      item.Certificates = urlx::Base64StdEncode(RunCommand("cat " + path(in.Name, "pem")).first);
    }
    items[in.Name] = item;
    return types::CreateKeyOutput{};
  }
  Result<types::CreateCertificateOutput> CreateCertificate(const types::CreateCertificateInput& in) override {
    log.push_back("CreateCertificate " + in.Name);
    items[in.Name].ItemName = in.Name;
    return types::CreateCertificateOutput{};
  }
  Result<types::CreateCertIssuerOutput> CreateCertIssuer(const types::CreateCertIssuerInput& in) override {
    log.push_back("CreateCertIssuer " + in.Name);
    issuers.push_back(in);
    types::Item item;
    item.ItemName = in.Name;
    item.DisplayId = "disp-7";
    item.ItemGeneralInfo.CertificateIssueInfo = in.IssueInfo;
    signerOf_[in.Name] = in.SignerKeyName;
    items[in.Name] = item;
    return types::CreateCertIssuerOutput{};
  }
  // Issues with the issuer's signer key: a CA certificate with the path
  // length asked for.
  Result<types::SignPKICertOutput> SignPKICert(const types::SignPKICertInput& in) override {
    log.push_back("SignPKICert " + in.IssuerName);
    signs.push_back(in);
    const std::string signer = signerOf_[in.IssuerName];
    const std::string pub = dir_.Write("client.pub", std::string(in.ClientPublicKey.begin(), in.ClientPublicKey.end()));
    const std::string ext = dir_.Write(
        "ca.ext", "[v3]\nbasicConstraints = critical,CA:TRUE" +
                      (in.MaxPathLen ? ",pathlen:" + std::to_string(*in.MaxPathLen) : std::string()) +
                      "\nkeyUsage = critical,keyCertSign,cRLSign,digitalSignature\n");
    const std::string out = dir_.path() + "/issued.pem";
    auto made = RunCommand("openssl x509 -new -force_pubkey " + pub + " -subj '/CN=" + in.CommonName + "' -CA " +
                           path(signer, "pem") + " -CAkey " + path(signer, "key") + " -days 1 -extfile " + ext +
                           " -extensions v3 -out " + out);
    if (made.second != 0) return Fail("x509 failed: {}", made.first);
    types::SignPKICertOutput o;
    o.CertPEM = crypto_ex::ToBytes(RunCommand("cat " + out).first);
    return o;
  }
  Result<types::UploadRSAKeyOutput> UploadRSAKey(const types::UploadRSAKeyInput& in) override {
    log.push_back("UploadRSAKey " + in.Name);
    uploads.push_back(in);
    dir_.Write(file(in.Name, "key"), in.RSAPrivateKey->PEM);
    dir_.Write(file(in.Name, "pem"), std::string(in.CertByte.begin(), in.CertByte.end()));
    items[in.Name].ItemName = in.Name;
    return types::UploadRSAKeyOutput{};
  }
  Result<types::ObtainRSAPubKeyOutput> ObtainRSAPubKey(const types::ObtainRSAPubKeyInput& in) override {
    log.push_back("ObtainRSAPubKey " + in.KeyName);
    types::ObtainRSAPubKeyOutput o;
    o.Result = types::RSAKeyPEM{RunCommand("openssl rsa -in " + path(in.KeyName, "key") + " -pubout 2>/dev/null").first};
    return o;
  }
  // A classic key's value: its certificate, as the gateway stored it.
  Result<types::GetClassicKeyValueOutput> GetClassicKeyValue(const types::GetClassicKeyValueInput& in) override {
    log.push_back("GetClassicKeyValue " + in.ItemName);
    EXPECT_TRUE(in.PublicKeyOnly);
    types::GetClassicKeyValueOutput o;
    o.Certificate = urlx::Base64StdEncode(RunCommand("cat " + path(in.ItemName, "pem")).first);
    return o;
  }
  // What the gateway does with a classic key sent to it: a self-signed root
  // from the template, or the given value (SEC 1 DER) and certificate kept.
  fake::Reply GatewayClassicKey(const fake::RecordedRequest& r) {
    gwCreateClassicKeyInput in;
    if (!json::Unmarshal(r.body, in)) return fake::Reply::Json(400, "{}");
    classicKeys.push_back(in);
    if (in.CertificateTemplateInfo && in.CertificateTemplateInfo->SelfSignedEnabled) {
      types::CreateKeyInput key;
      key.Name = in.Name;
      key.CertificateTemplateInfo = in.CertificateTemplateInfo;
      if (!CreateKey(key)) return fake::Reply::Json(500, "{}");
    } else {
      const std::string der = dir_.Write("value.der", *urlx::Base64StdDecode(in.ValueBase64));
      if (RunCommand("openssl ec -inform DER -in " + der + " -out " + path(in.Name, "key")).second != 0)
        return fake::Reply::Json(400, "{}");
      dir_.Write(file(in.Name, "pem"), in.PemEncodedCertificate);
    }
    return fake::Reply::Json(201, "{}");
  }
  std::vector<gwCreateClassicKeyInput> classicKeys;

  Result<types::UpdateItemOutput> UpdateItem(const types::UpdateItemInput& in) override {
    log.push_back("UpdateItem " + in.Name);
    if (failUpdate) return Fail("update refused");
    return types::UpdateItemOutput{};
  }
  Result<types::DeleteItemOutput> DeleteItem(const types::DeleteItemInput& in) override {
    log.push_back("DeleteItem " + in.Name);
    EXPECT_EQ(in.DeleteInDays, -1);
    EXPECT_TRUE(in.DeleteImmediately);
    if (failDelete.count(in.Name)) return Fail("locked");
    items.erase(in.Name);
    return types::DeleteItemOutput{};
  }

  // A leaf for a fresh key, issued with an uploaded key and its certificate.
  std::string IssueLeaf(const std::string& keyName) {
    const std::string leafKey = dir_.path() + "/leaf.key";
    RunCommand("openssl genrsa -out " + leafKey + " 2048");
    const std::string out = dir_.path() + "/leaf.pem";
    auto made = RunCommand("openssl req -new -key " + leafKey + " -subj /CN=leaf.example | openssl x509 -req -CA " +
                           path(keyName, "pem") + " -CAkey " + path(keyName, "key") + " -days 1 -out " + out);
    EXPECT_EQ(made.second, 0) << made.first;
    return out;
  }

  std::string path(const std::string& name, const std::string& ext) const { return dir_.path() + "/" + file(name, ext); }

 private:
  static std::string file(std::string name, const std::string& ext) {
    for (auto& c : name)
      if (c == '/' || c == ' ') c = '_';
    return name + "." + ext;
  }
  const pki_testing::TempDir& dir_;
  std::map<std::string, std::string> signerOf_;
};

class GenerateCATest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::GetAccountDetailsOutput account;
    account.GeneralSettings.emplace();
    platform.account = account;
  }

  template <class C>
  std::optional<Error> Run(C& cmd, bool curl = false) {
    std::ostringstream text;
    cli::Context fctx("", {}, {}, {}, nullptr, &text);
    if (auto p = cmd.PreRun({}, fctx, curl); !p) return p.error();
    auto r = cmd.Run({}, &platform, curl);
    if (r.error) return *r.error;
    return std::nullopt;
  }

  GenerateCA CA(const std::string& chain, int64_t maxPathLen, const std::string& ttl = "36h") {
    GenerateCA c;
    c.PkiChainName = chain;
    c.AllowedDomains = " example.com, ,example.org";
    c.Alg = "rsa2048";
    c.MaxPathLen = maxPathLen;
    c.MaxTTL = ttl;
    return c;
  }

  pki_testing::TempDir dir;
  CAPlatform platform{dir};
};

TEST_F(GenerateCATest, NamesPathLengthsAndAChainOpensslVerifies) {
  struct Case {
    int64_t maxPathLen;
    std::string forbidden;
    std::string rootCN, intCN, rootConstraints, intConstraints;
    int64_t intPathLen;
  };
  const std::vector<Case> cases = {
      {1, "", "prod Root CA", "prod Intermediate CA", "critical,CA:true,pathlen:0", "critical,CA:false", 0},
      {3, " ", "prodRootCA", "prodIntermediateCA", "critical,CA:true,pathlen:2", "critical,CA:true,pathlen:1", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxPathLen);
    platform.items.clear();
    platform.issuers.clear();
    platform.signs.clear();
    platform.account->GeneralSettings->InvalidCharacters = c.forbidden;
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
    ASSERT_EQ(platform.issuers.size(), 2u);
    const auto& root = *platform.issuers[0].IssueInfo.PKICertIssueDetails;
    const auto& inter = *platform.issuers[1].IssueInfo.PKICertIssueDetails;
    EXPECT_EQ(platform.issuers[0].IssueInfo.MaxTTL, 129600);
    EXPECT_EQ(platform.issuers[1].IssueInfo.MaxTTL, 129600);
    EXPECT_EQ(root.BasicConstraints, c.rootConstraints);
    EXPECT_EQ(root.AllowedDomains, std::vector<std::string>{c.intCN});
    EXPECT_EQ(root.DestinationPath, "/pki/prod/pki/certs/intermediate/cert");
    EXPECT_EQ(root.PkiIssuerType.str(), "root");
    EXPECT_EQ(inter.BasicConstraints, c.intConstraints);
    EXPECT_EQ(inter.DestinationPath, "/pki/prod/certificates");
    EXPECT_EQ(inter.AllowedDomains, (std::vector<std::string>{"example.com", "", "example.org"}));
    EXPECT_TRUE(inter.ServerFlag && inter.ClientFlag && !inter.CodeSigningFlag);
    EXPECT_EQ(platform.signs.back().MaxPathLen, c.intPathLen);
    EXPECT_EQ(platform.signs.back().Ttl, 129600);

    // The chain verifies, with the path lengths in the certificates.
    const std::string rootPem = platform.path(o.RootKeyName, "pem");
    const std::string intPem = platform.path(o.IntermediateKeyName, "pem");
    const std::string leaf = platform.IssueLeaf(o.IntermediateKeyName);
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
  cluster.Id = 5;
  cluster.ClusterUrl = gw->BaseUrl();
  platform.gateways = {cluster};
  auto cmd = CA("pki/prod", 1, "10d");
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
  EXPECT_EQ(root.CertificateTemplateInfo->TTL, 10);
  const auto& inter = platform.classicKeys[1];
  EXPECT_EQ(inter.Name, "/pki/prod/pki/keys/intermediate/key");
  EXPECT_TRUE(inter.PemEncodedCertificate.starts_with("-----BEGIN CERTIFICATE-----")) << inter.PemEncodedCertificate;
  EXPECT_FALSE(inter.CertificateTemplateInfo);
  for (const auto& line : platform.log) EXPECT_FALSE(line.starts_with("UploadRSAKey")) << line;
  EXPECT_EQ(platform.issuers.back().IssueInfo.PKICertIssueDetails->GwClusterID, 5);

  const std::string leaf = platform.IssueLeaf(cmd.out->IntermediateKeyName);
  auto verified = RunCommand("openssl verify -CAfile " + platform.path(cmd.out->RootKeyName, "pem") + " -untrusted " +
                             platform.path(cmd.out->IntermediateKeyName, "pem") + " " + leaf);
  EXPECT_EQ(verified.second, 0) << verified.first;
}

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
    EXPECT_TRUE(err->Message().starts_with(c.err)) << err->Message();
  }
  EXPECT_TRUE(platform.log.empty()) << platform.log.front();

  // An existing item stops the run before it creates anything.
  platform.items["/ca/pki/issuers/intermediate/issuer"] = types::Item{};
  GenerateCA cmd = CA("ca", 1);
  auto err = Run(cmd);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Message(), "item named /ca/pki/issuers/intermediate/issuer already exists");
  EXPECT_TRUE(platform.log.empty());
}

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
  platform.log.clear();
  auto cmd = Intermediate();
  cmd.MaxPathLen = 1;
  auto err = Run(cmd);
  ASSERT_FALSE(err) << err->Message();
  EXPECT_EQ(cmd.out->KeyName, "/teams/web/pki/keys/intermediate/key");
  EXPECT_EQ(cmd.out->IssuerName, "/teams/web/pki/issuers/intermediate/issuer");
  // The parent's destination path names the certificate.
  EXPECT_EQ(cmd.out->CertificateName, "/pki/prod/pki/certs/intermediate/cert/web Intermediate CA");
  EXPECT_EQ(platform.log,
            (std::vector<std::string>{"CreateKey /teams/web/pki/keys/intermediate/key",
                                      "ObtainRSAPubKey /teams/web/pki/keys/intermediate/key",
                                      "SignPKICert /pki/prod/pki/issuers/root/issuer",
                                      "UpdateItem /teams/web/pki/keys/intermediate/key",
                                      "CreateCertIssuer /teams/web/pki/issuers/intermediate/issuer"}));
  const auto& d = *platform.issuers.back().IssueInfo.PKICertIssueDetails;
  EXPECT_EQ(d.AllowedDomains, (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_EQ(d.BasicConstraints, "critical,CA:true,pathlen:0");
  EXPECT_EQ(d.KeyUsage, (std::vector<std::string>{"digitalSignature", "cRLSign", "keyCertSign"}));
  EXPECT_EQ(platform.signs.back().MaxPathLen, 1);
  EXPECT_EQ(platform.issuers.back().IssueInfo.MaxTTL, 172800);
}

// The SCEP profile: checked at the gateway, named with the kind "scep", its
// address from the gateway URL with one "/" before "scep".
TEST_F(GenerateCATest, ScepProfileUnderAParentWithoutDestination) {
  auto gw = fake::FakeServer::Start();
  ASSERT_TRUE(gw);
  gw->Route("GET", "/config/scep", fake::Reply::Json(200, "{}"));
  sdk::GwClusterIdentity cluster;
  cluster.Id = 9;
  cluster.ClusterUrl = gw->BaseUrl();
  cluster.Status = "Running";
  platform.gateways = {cluster};
  auto ca = CA("pki/prod", 1);
  ASSERT_FALSE(Run(ca));
  const std::string parent = ca.out->RootIssuerName;
  platform.items[parent].ItemGeneralInfo.CertificateIssueInfo.PKICertIssueDetails->DestinationPath.clear();

  auto cmd = Intermediate();
  cmd.ParentCAName = parent;
  cmd.EnableScep = true;
  cmd.GatewayUrl = gw->BaseUrl() + "/";
  cmd.DestinationPath = "scep/certs/";
  cmd.ScepPassword = std::string(16, 's');
  auto err = Run(cmd);
  ASSERT_FALSE(err) << err->Message();
  EXPECT_EQ(cmd.out->KeyName, "/teams/web/pki/keys/scep/key");
  EXPECT_EQ(cmd.out->IssuerName, "/teams/web/pki/issuers/scep/issuer");
  EXPECT_EQ(cmd.out->CertificateName, "");
  EXPECT_EQ(cmd.out->IssuerDisplayID, "disp-7");
  EXPECT_EQ(cmd.out->ScepURL, gw->BaseUrl() + "/scep/disp-7");
  size_t asked = 0;
  for (const auto& r : gw->Requests()) asked += r.method == "GET" && r.path == "/config/scep";
  EXPECT_EQ(asked, 1u);

  const auto& sign = platform.signs.back();
  EXPECT_TRUE(sign.ScepSubordinate);
  EXPECT_EQ(sign.ScepSignerKeyName, "/teams/web/pki/keys/scep/key");
  EXPECT_EQ(sign.ScepIssuerName, "/teams/web/pki/issuers/scep/issuer");
  EXPECT_FALSE(sign.MaxPathLen);
  const auto& issuer = platform.issuers.back();
  const auto& d = *issuer.IssueInfo.PKICertIssueDetails;
  EXPECT_TRUE(d.ScepEnabled && d.CreatePrivateCrl);
  EXPECT_EQ(d.ScepChallengeMode, "static");
  EXPECT_EQ(d.DestinationPath, "/scep/certs");
  EXPECT_EQ(d.GwClusterID, 9);
  EXPECT_EQ(d.BasicConstraints, "critical,CA:false");
  ASSERT_TRUE(issuer.Body);
  EXPECT_EQ(issuer.Body->ScepChallengePassword, std::string(16, 's'));
}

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
    platform.items.clear();
    platform.log.clear();
    auto ca = CA("pki/prod", 1);
    ASSERT_FALSE(Run(ca));
    platform.failUpdate = true;
    platform.failDelete = c.undeletable;
    platform.log.clear();
    auto cmd = Intermediate();
    auto err = Run(cmd);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->Message(), c.err);
    EXPECT_EQ(platform.log.back(), "DeleteItem " + key);
    platform.failUpdate = false;
  }
}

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
    auto err = Run(cmd, true);
    ASSERT_TRUE(err) << c.err;
    EXPECT_EQ(err->Message(), c.err);
  }
  EXPECT_TRUE(platform.log.empty());
}

}  // namespace
}  // namespace morvelin::commands
