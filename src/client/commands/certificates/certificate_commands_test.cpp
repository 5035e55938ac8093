// The certificate commands over a stand-in platform: the path rule of
// certificate files, relayed replies, the Kubernetes credential cache,
// certificate items checked locally, certificate values written as files
// that openssl and keytool open, renewal with provisioning, revocation,
// provisioning to several targets and the challenge commands.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/commands/certificates/certificate_challenges.h"
#include "client/commands/certificates/certificate_items.h"
#include "client/commands/certificates/certificate_renewal.h"
#include "core/scoped_env.h"
#include "client/commands/certificates/get_certificate_value.h"
#include "client/commands/certificates/get_kube_exec_creds.h"
#include "client/commands/certificates/get_pki_certificate.h"
#include "client/commands/common/get_ssh_certificate.h"
#include "client/commands/common/items_read_test_support.h"
#include "client/commands/common/proactive_cache_test_support.h"
#include "client/config/paths.h"
#include "core/json.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "sdk/internal/cert_download.h"

namespace morvelin::commands {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int Mode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// The text members of a JSON object.
std::map<std::string, std::string> JsonTexts(const std::string& text) {
  std::map<std::string, std::string> out;
  auto any = json::ParseAny(text);
  if (!any || any->As<AnyMap>() == nullptr) return out;
  for (const auto& [k, v] : *any->As<AnyMap>())
    if (const auto* s = v.As<std::string>()) out[k] = *s;
  return out;
}

int Sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// A folder of throw-away keys and certificates made with the openssl tool.
class Material {
 public:
  Material() {
    char tmpl[] = "/tmp/mv-cert-test-XXXXXX";
    dir = ::mkdtemp(tmpl);
    Sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/a.key -subj /CN=a -days 2 -out " + dir +
       "/a.pem");
    Sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/b.key -subj /CN=b -days 2 -out " + dir +
       "/b.pem");
  }
  ~Material() { std::filesystem::remove_all(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

const Material& M() {
  static const Material m;
  return m;
}

// ---- pure rules ----

TEST(CertFilePath, BesideTheInputFile) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/u/.ssh/id_rsa.pub", "/home/u/.ssh/id_rsa-cert.pub"},
      {"id_ed25519.pub", "id_ed25519-cert.pub"},
      {"./keys/client.pem", "./keys/client-cert.pem"},
      {"/k/key", "/k/key-cert"},
      {"/k.d/key", "/k.d/key-cert"},
      {"a.pub.pub", "a-cert.pub.pub"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(getCertFileFullPath(in), want) << in;
}

TEST(PemDashes, MissingDashesRestored) {
  EXPECT_EQ(FixDashesAtSingleLine("---BEGIN CERTIFICATE-----"), "-----BEGIN CERTIFICATE-----");
  EXPECT_EQ(FixDashesAtSingleLine("-----BEGIN CERTIFICATE-----"), "-----BEGIN CERTIFICATE-----");
  EXPECT_EQ(FixDashesAtSingleLine("---END CERTIFICATE-----"), "-----END CERTIFICATE-----");
  EXPECT_EQ(FixDashesAfterNewline("a\n---BEGIN X-----\nb\n---END X-----"), "a\n-----BEGIN X-----\nb\n-----END X-----");
  EXPECT_TRUE(derParentFound(""));
  EXPECT_TRUE(derParentFound("TUlJ"));
  EXPECT_FALSE(derParentFound("TUl"));
}

client::CurlOutput Reply(const std::string& json) {
  client::CurlOutput r;
  r.Status = "success";
  r.Response = json::ParseAny(json).value();
  return r;
}

TEST(RelayedReplies, SshCertificate) {
  auto arr = parseGetSSHCertificateCurlOut(Reply(R"(["line", "rsa-sha2-256-cert-v01@openssh.com AAA", "x"])"));
  ASSERT_TRUE(arr) << arr.error().Message();
  EXPECT_EQ(arr->Data, "rsa-sha2-256-cert-v01@openssh.com AAA");
  auto obj = parseGetSSHCertificateCurlOut(Reply(R"({"data":"ssh-rsa-cert x","path":"/p"})"));
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->Path, "/p");
  auto one = parseGetSSHCertificateCurlOut(Reply(R"(["ssh-rsa-cert x"])"));
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().Message(), "[ssh-rsa-cert x]");
  EXPECT_FALSE(parseGetSSHCertificateCurlOut(Reply(R"(["a", 3])")));
}

TEST(RelayedReplies, PkiCertificate) {
  const std::string parent = urlx::Base64StdEncode("DER");
  auto two = parseGetPkiCertificateCurlOut(
      Reply(R"(["PKI certificate successfully created: -----BEGIN CERTIFICATE-----", ")" + parent + "\"]"));
  ASSERT_TRUE(two) << two.error().Message();
  EXPECT_EQ(two->Data, "-----BEGIN CERTIFICATE-----");
  EXPECT_EQ(two->ParentCert, parent);

  auto lines = parseGetPkiCertificateCurlOut(
      Reply(R"(["PKI certificate successfully created: A", "---END C-----", "Parent certificate: P", "Q"])"));
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->Data, "A\n-----END C-----");
  EXPECT_EQ(lines->ParentCert, "P\nQ");

  auto pending = parseGetPkiCertificateCurlOut(Reply(R"(["Certificate with display ID abc-1 is pending"])"));
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->CertDisplayID, "abc-1");
  auto requested = parseGetPkiCertificateCurlOut(Reply(
      R"(["Successfully requested PKI certificate creation", "Certificate with display ID d-9 is pending validation"])"));
  ASSERT_TRUE(requested);
  EXPECT_EQ(requested->CertDisplayID, "d-9");

  for (const char* bad : {"[]", "[1]", R"(["Successfully requested PKI certificate creation"])",
                          R"(["Parent certificate: P"])", "7"})
    EXPECT_FALSE(parseGetPkiCertificateCurlOut(Reply(bad))) << bad;
}

TEST(RelayedReplies, Renewal) {
  auto pub = parseRenewCertificateCurlOut(Reply(R"(["Successfully requested PKI public CA certificate renewal "])"));
  ASSERT_TRUE(pub);
  EXPECT_EQ(json::Marshal(*pub).value(), "{}");
  auto pending = parseRenewCertificateCurlOut(Reply(
      R"(["Successfully requested PKI certificate creation", "Certificate with display ID d-7 is pending validation"])"));
  ASSERT_TRUE(pending) << pending.error().Message();
  EXPECT_EQ(pending->CertDisplayID, "d-7");
  auto cert = parseRenewCertificateCurlOut(
      Reply(R"(["PKI certificate successfully created: C", "---END C-----", "Parent certificate: P"])"));
  ASSERT_TRUE(cert);
  EXPECT_EQ(cert->Cert, "C\n-----END C-----");
  EXPECT_EQ(cert->ParentCert, "P");
  EXPECT_FALSE(parseRenewCertificateCurlOut(Reply(R"(["Successfully requested PKI certificate creation", "x"])")));
}

// ---- the Kubernetes credential cache ----

std::string CertExpiringIn(long seconds) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* x = X509_new();
  X509_set_version(x, 2);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), seconds);
  X509_set_pubkey(x, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("k"), -1, -1, 0);
  X509_set_issuer_name(x, X509_get_subject_name(x));
  X509_sign(x, key, EVP_sha256());
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  std::string pem(data, n);
  BIO_free(b);
  X509_free(x);
  EVP_PKEY_free(key);
  return pem;
}

TEST(KubeCache, KeyIsMd5OfTheKeyBytes) {
  EXPECT_EQ(calcKubeCtlExecCertCacheKey("abc"), "v2-900150983cd24fb0d6963f7d28e17f72");
}

TEST(KubeCache, CertificateExpiringWithinTenSecondsIsRenewed) {
  struct Case {
    long expiresIn;
    bool used;
  };
  for (const auto& c : std::vector<Case>{{3600, true}, {60, true}, {5, false}, {-5, false}, {-11, false}}) {
    const std::string key = "key-" + std::to_string(c.expiresIn);
    saveCachedKubeCtlExecCert(key, clientData{CertExpiringIn(c.expiresIn), key, ""});
    auto got = loadCachedKubeCtlExecCert(key);
    EXPECT_EQ(static_cast<bool>(got), c.used) << c.expiresIn;
    if (!c.used) {
      EXPECT_EQ(got.error().Message(), "certificate is expired");
    }
  }
  const std::string file = config::GetTmpKubeCtlExecCredsPath(calcKubeCtlExecCertCacheKey("key-60"));
  EXPECT_EQ(Mode(file), 0600);
  std::ofstream(file) << "{";
  EXPECT_TRUE(loadCachedKubeCtlExecCert("key-60").error().Message().starts_with(
      "failed to unmarshal temp kubectl creds from cache: "));
  EXPECT_TRUE(loadCachedKubeCtlExecCert("none").error().Message().starts_with(
      "failed to read temp kubectl creds from cache: "));
}

// ---- commands over a stand-in platform ----

class CertPlatform : public client::testing::FakeClient {
 public:
  CertPlatform() {
    account = sdk::GetAccountDetailsOutput{};
    account->GeneralSettings.emplace();
    creds.creds.DUZAccessCredentials = "duz-creds";
    creds.creds.AuthAccessCredentials = "auth-creds";
  }
  types::SignPKICertOutput pki;
  std::optional<types::SignPKICertInput> pkiIn;
  std::optional<types::CreateCertificateInput> created;
  std::optional<types::UpdateCertificateValueInput> updated;
  types::GetCertificateValueOutput value;
  std::optional<types::GetCertificateValueInput> valueIn;
  bool buildContainer = true;
  types::Item item;
  types::SignPKICertOutput renewed;
  std::vector<std::pair<std::string, std::string>> scheduled;
  std::optional<types::RevokeCertificateRequest> revoked;
  std::optional<types::ValidateCertificateChallengeInput> validated;
  std::optional<types::CreateTargetItemAssocInput> associated;
  std::vector<std::string> deletedAssocs;

  Result<std::optional<duz::ListAccountCustomFieldOutput>> ListAccountCustomFields(const std::string&,
                                                                                    const std::string&) override {
    return std::optional<duz::ListAccountCustomFieldOutput>(duz::ListAccountCustomFieldOutput{});
  }
  std::optional<types::SignSSHCertInput> sshIn;
  Result<types::SignSSHCertOutput> SignSSHCert(const types::SignSSHCertInput& in) override {
    sshIn = in;
    const std::string cert = "ssh-rsa-cert-v01@openssh.com AAAA\n";
    return types::SignSSHCertOutput{types::Bytes(cert.begin(), cert.end())};
  }
  Result<types::SignPKICertOutput> SignPKICert(const types::SignPKICertInput& in) override {
    pkiIn = in;
    return pki;
  }
  Result<types::CreateCertificateOutput> CreateCertificate(const types::CreateCertificateInput& in) override {
    created = in;
    return types::CreateCertificateOutput{};
  }
  Result<void> UpdateCertificateValue(const types::UpdateCertificateValueInput& in) override {
    updated = in;
    return {};
  }
  // The platform's own packing of the stored PEM into the download format.
  Result<types::GetCertificateValueOutput> GetCertificateValue(const types::GetCertificateValueInput& in) override {
    valueIn = in;
    auto out = value;
    if (buildContainer && (in.DownloadFormat.str() == "pfx" || in.DownloadFormat.str() == "jks")) {
      MORVELIN_TRY(enc, sdk::internal::buildEncodedCertificate(value.CertificatePem, value.PrivateKeyPem,
                                                               in.DownloadFormat.str(), in.Password,
                                                               in.IncludePrivateKey));
      out.EncodedCertificate = enc;
      out.CertificatePem.clear();
      out.PrivateKeyPem.clear();
    }
    return out;
  }
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput&) override {
    describeCalls++;
    return types::DescribeItemOutput{item};
  }
  Result<types::CreateTargetItemAssocOutput> CreateTargetItemAssoc(const types::CreateTargetItemAssocInput& in) override {
    associated = in;
    return types::CreateTargetItemAssocOutput{"as-new"};
  }
  Result<types::DeleteTargetItemAssocOutput> DeleteTargetItemAssoc(const types::DeleteTargetItemAssocInput& in) override {
    deletedAssocs.push_back(in.AssociationID);
    return types::DeleteTargetItemAssocOutput{};
  }
  int renewCalls = 0;
  Result<types::SignPKICertOutput> RenewPKICert(const types::RenewCertificateInput&) override {
    renewCalls++;
    return renewed;
  }
  std::vector<std::string> renewalTriggers;  // "id name generate-key issuer"
  Result<void> TriggerCertificateRenewal(int64_t id, const std::string& name, bool generateKey,
                                         const std::string& issuer) override {
    renewalTriggers.push_back(std::to_string(id) + " " + name + " " + (generateKey ? "true" : "false") + " " +
                              issuer);
    return {};
  }
  Result<void> ScheduleCertificateProvisioning(const std::string& name, const std::string& assoc) override {
    scheduled.emplace_back(name, assoc);
    return {};
  }
  Result<void> RevokeCertificate(const types::RevokeCertificateRequest& r) override {
    revoked = r;
    return {};
  }
  Result<types::ValidateCertificateChallengeOutput> ValidateCertificateChallenge(
      const types::ValidateCertificateChallengeInput& in) override {
    validated = in;
    return types::ValidateCertificateChallengeOutput{"", "issued", "d-1", 5};
  }
};

class CertCommand : public testing::ItemCommandTest<CertPlatform, RegisterCertificateCommands> {
 protected:
  void Relayed() {
    client::RunnerHooks h;
    h.isCurlContext = [] { return true; };
    client::SetRunnerHooks(h);
  }
  std::string Tmp(const std::string& name) { return M().dir + "/" + name; }
};

TEST_F(CertCommand, SshKeyTextSentAsTheRuleSays) {
  struct Case {
    std::string given, sent;
  };
  const std::vector<Case> cases = {
      {"ssh-rsa AAAAB3Nza", "AAAAB3Nza"},                          // name and bare key: the name dropped
      {"ssh-rsa AAAAB3Nza me@host", "ssh-rsa AAAAB3Nza me@host"},  // a full line unchanged
      {"ssh-ed25519 AAAAC3Nz", "ssh-ed25519 AAAAC3Nz"},            // other algorithms unchanged
  };
  for (const auto& c : cases) {
    auto r = Run({"get-ssh-certificate", "-c", "/ssh", "-s", "u", "--public-key-data", c.given, "--ttl", "60"});
    ASSERT_FALSE(r.err) << r.err->Message();
    EXPECT_EQ(r.out, "SSH certificate file successfully created:\nssh-rsa-cert-v01@openssh.com AAAA\n");
    EXPECT_EQ(std::string(platform->sshIn->ClientPublicKey.begin(), platform->sshIn->ClientPublicKey.end()), c.sent);
    EXPECT_EQ(platform->sshIn->Ttl, 60);
    EXPECT_EQ(platform->sshIn->LegacySigningAlgName, std::optional<bool>(false));
  }
  Relayed();
  auto relayed = Run({"get-ssh-certificate", "-c", "/ssh", "-p", "/k.pub"});
  ASSERT_TRUE(relayed.err);
  EXPECT_EQ(relayed.err->Message(), "Files are not availiable in curl context");
}

TEST_F(CertCommand, PendingPublicCaTextsAndFollowUpLine) {
  platform->pki.CertDisplayID = "d-42";
  platform->pki.ReadingToken = "tok";
  const std::string csr = Tmp("pending.csr");
  Sh("openssl req -new -key " + M().path("a.key") + " -subj /CN=site -out " + csr);
  auto r = Run({"get-pki-certificate", "-c", "/public", "--csr-file-path", csr});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out,
            "Successfully requested PKI certificate creation\n"
            "Certificate with display ID d-42 is pending validation\n"
            "\nUse with issuance token tok to monitor certificate status\n"
            "\nOnce issued, retrieve the certificate with:\n"
            "  morvelin get-certificate-value --display-id d-42 --issuance-token tok --cert-issuer-name '/public' "
            "--certificate-file-output <output-file>\n");
  ASSERT_TRUE(platform->pkiIn);
  EXPECT_EQ(platform->pkiIn->CommonName, "site");
  EXPECT_FALSE(platform->pkiIn->MaxPathLen.has_value());
}

TEST_F(CertCommand, PkiKeyTextPrintsAndWritesTheChosenFile) {
  platform->pki.CertPEM = types::Bytes{'C', 'E', 'R', 'T'};
  const std::string out = Tmp("chosen.pem");
  auto r = Run({"get-pki-certificate", "-c", "/pki", "--key-data-base64",
                urlx::Base64StdEncode(ReadAll(M().path("a.key"))), "-o", out, "--max-path-len", "0"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "CERT");
  EXPECT_EQ(ReadAll(out), "CERT");
  EXPECT_EQ(Mode(out), 0600);
  EXPECT_EQ(platform->pkiIn->MaxPathLen, std::optional<int64_t>(0));
  // The private key travels with its public key.
  EXPECT_FALSE(platform->pkiIn->ClientPrivateKey.empty());
}

TEST_F(CertCommand, PkiRelayedRunRefusesFiles) {
  Relayed();
  auto r = Run({"get-pki-certificate", "-c", "/pki", "-k", "/x"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "Files are not availiable in curl context");
  auto e = Run({"get-pki-certificate", "-c", "/pki", "--key-data-base64", "eA==", "--extra-extensions-file-path", "/x"});
  ASSERT_TRUE(e.err);
  EXPECT_EQ(e.err->Message(), "files not allowed in curl context");
}

// ---- certificate items ----

TEST_F(CertCommand, CertificateItemFormatRules) {
  // A crt file holding PEM: read as PEM and sent as text.
  const std::string crt = Tmp("a.crt");
  std::filesystem::copy_file(M().path("a.pem"), crt, std::filesystem::copy_options::overwrite_existing);
  auto r = Run({"create-certificate", "-n", "c1", "-c", crt});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "A new certificate named c1 was successfully created\n");
  ASSERT_TRUE(platform->created);
  EXPECT_EQ(platform->created->Body->CertificateFormat.str(), "pem");
  EXPECT_EQ(platform->created->Body->CertificatePem, ReadAll(M().path("a.pem")));
  EXPECT_EQ(platform->created->Body->CertificateChain.size(), 1u);

  // Upper-case extension accepted; DER sent as base64.
  const std::string der = Tmp("a.CER");
  Sh("openssl x509 -in " + M().path("a.pem") + " -outform DER -out " + der);
  auto d = Run({"create-certificate", "-n", "c2", "-c", der});
  ASSERT_FALSE(d.err) << d.err->Message();
  EXPECT_EQ(platform->created->Body->CertificateFormat.str(), "cer");
  EXPECT_EQ(platform->created->Body->CertificatePem, urlx::Base64StdEncode(ReadAll(der)));

  const std::string noExt = Tmp("certificate");
  std::filesystem::copy_file(M().path("a.pem"), noExt, std::filesystem::copy_options::overwrite_existing);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"create-certificate", "-n", "x", "-c", noExt}, R"(format "" is not valid)"},
      {{"create-certificate", "-n", "x", "-c", M().path("a.pem"), "-p", M().path("a.key")},
       "--certificate and --private-key files should have the same format"},
      {{"create-certificate", "-n", "x", "--certificate-data", "eA==", "--format", "PEM"}, R"(invalid format: "PEM")"},
      {{"create-certificate", "-n", "x"}, "must provide either --certificate or --certificate-data"},
      {{"create-certificate", "-n", "x", "--certificate-data", "!!"}, "error decoding certificate data: "},
  };
  for (const auto& c : cases) {
    auto f = Run(c.args);
    ASSERT_TRUE(f.err) << c.err;
    EXPECT_TRUE(f.err->Message().starts_with(c.err)) << f.err->Message();
  }
}

TEST_F(CertCommand, KeyOfAnotherCertificateAndBlankLineAfterPemRefused) {
  platform->created.reset();
  auto other = Run({"create-certificate", "-n", "x", "--certificate-data", urlx::Base64StdEncode(ReadAll(M().path("a.pem"))),
                    "--key-data", urlx::Base64StdEncode(ReadAll(M().path("b.key")))});
  EXPECT_TRUE(other.err);
  auto blank = Run({"create-certificate", "-n", "x", "--certificate-data",
                    urlx::Base64StdEncode(ReadAll(M().path("a.pem")) + "\n")});
  EXPECT_TRUE(blank.err);
  EXPECT_FALSE(platform->created);
  auto ok = Run({"create-certificate", "-n", "x", "--certificate-data", urlx::Base64StdEncode(ReadAll(M().path("a.pem"))),
                 "--key-data", urlx::Base64StdEncode(ReadAll(M().path("a.key")))});
  ASSERT_FALSE(ok.err) << ok.err->Message();
  EXPECT_EQ(platform->created->PrivateKeyPem, ReadAll(M().path("a.key")));
}

TEST_F(CertCommand, Pkcs12WithPassphraseWarnsAndRelayedRunCannotPrompt) {
  const std::string p12 = Tmp("bundle.p12");
  ASSERT_EQ(Sh("openssl pkcs12 -export -in " + M().path("a.pem") + " -inkey " + M().path("a.key") +
               " -passout pass:s3cret -out " + p12),
            0);
  auto r = Run({"update-certificate-value", "-n", "c", "-c", p12, "--passphrase", "s3cret", "--keep-prev-version",
                "true"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out,
            "[Warning] Using credentials on the command line interface can be insecure\n"
            "Certificate named c was successfully updated\n");
  ASSERT_TRUE(platform->updated);
  EXPECT_EQ(platform->updated->Body->CertificatePem, urlx::Base64StdEncode(ReadAll(p12)));
  EXPECT_EQ(platform->updated->CreateNewVersion, std::optional<bool>(true));
  EXPECT_TRUE(platform->updated->Body->SetOnlyPrivateKey);

  Relayed();
  auto relayed = Run({"create-certificate", "-n", "c", "--certificate-data", urlx::Base64StdEncode(ReadAll(p12)),
                      "--format", "p12"});
  ASSERT_TRUE(relayed.err);
  EXPECT_EQ(relayed.err->Message(), "missing passphrase");
}

// ---- certificate values ----

class CertValue : public CertCommand {
 protected:
  void SetUp() override {
    CertCommand::SetUp();
    platform->value.CertificatePem = ReadAll(M().path("a.pem"));
    platform->value.PrivateKeyPem = ReadAll(M().path("a.key"));
    platform->value.Format = "pem";
  }
};

// On a gateway with the proactive cache a PEM read by name is kept under
// the name and answers the next read while the platform is unreachable; a
// caller denied the path is never answered from it.
TEST_F(CertValue, GatewayProactiveCacheKeepsPemValuesByNameForCallersItAllows) {
  testing::ProactiveGatewayCache gateway("/hidden/*");
  auto first = Run({"get-certificate-value", "-n", "c"});
  ASSERT_FALSE(first.err) << first.err->Message();
  EXPECT_TRUE(gateway.Holds("/c"));
  platform->valueIn.reset();
  gateway.online->store(false);
  auto second = Run({"get-certificate-value", "-n", "c"});
  ASSERT_FALSE(second.err) << second.err->Message();
  EXPECT_EQ(second.out, first.out);
  EXPECT_FALSE(platform->valueIn) << "served from the gateway's cache";

  for (int i = 0; i < 2; ++i) {
    platform->valueIn.reset();
    ASSERT_FALSE(Run({"get-certificate-value", "-n", "/hidden/c"}).err);
    EXPECT_TRUE(platform->valueIn) << "a denied path is read from the platform";
  }
}

TEST_F(CertValue, PfxAndJksWrittenAsBinaryFilesTheToolsOpen) {
  const std::string pfx = Tmp("out.pfx");
  auto r = Run({"get-certificate-value", "-n", "c", "--format", "pfx", "--password", "pw123456",
                "--include-private-key", "--certificate-file-output", pfx});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "certificates written to " + pfx + "\n");
  EXPECT_EQ(Mode(pfx), 0600);
  EXPECT_EQ(platform->valueIn->ItemName, "/c");
  EXPECT_EQ(Sh("openssl pkcs12 -info -in " + pfx + " -passin pass:pw123456 -nodes"), 0);

  const std::string jks = Tmp("out.jks");
  auto j = Run({"get-certificate-value", "-n", "/c", "--format", "jks", "--password", "pw123456",
                "--certificate-file-output", jks});
  ASSERT_FALSE(j.err) << j.err->Message();
  EXPECT_EQ(Mode(jks), 0600);
  EXPECT_EQ(Sh("keytool -list -keystore " + jks + " -storepass pw123456"), 0);
}

TEST_F(CertValue, StoredCrtWrittenAsDerAndPemAsText) {
  const std::string der = Tmp("stored.der");
  Sh("openssl x509 -in " + M().path("a.pem") + " -outform DER -out " + der);
  platform->value.CertificatePem = urlx::Base64StdEncode(ReadAll(der));
  platform->value.PrivateKeyPem = "";
  platform->value.Format = "crt";
  const std::string out = Tmp("got.crt");
  auto r = Run({"get-certificate-value", "-n", "c", "--certificate-file-output", out});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(ReadAll(out), ReadAll(der));
  EXPECT_EQ(Sh("openssl x509 -inform DER -noout -in " + out), 0);

  platform->value.CertificatePem = "PEM";
  platform->value.PrivateKeyPem = "KEY";
  platform->value.Format = "pem";
  auto j = Run({"get-certificate-value", "-n", "c"});
  ASSERT_FALSE(j.err) << j.err->Message();
  EXPECT_EQ(j.out, "{\n  \"certificate_pem\": \"PEM\",\n  \"private_key_pem\": \"KEY\"\n}\n");
}

TEST_F(CertValue, RefusedCombinations) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"get-certificate-value", "-n", "c", "--password", "p"}, "password is only allowed when format is pfx or jks"},
      {{"get-certificate-value", "-n", "c", "--include-private-key"},
       "include-private-key is only allowed when format is pfx or jks"},
      {{"get-certificate-value", "-n", "c", "--format", "der"}, "format must be one of pem, pfx, jks"},
      {{"get-certificate-value"}, "either certificate name or display ID must be provided"},
      {{"get-certificate-value", "-d", "d-1", "--issuance-token", "t"},
       "parent cert issuer name is required when using display ID and issuance token"},
      {{"get-certificate-value", "-d", "d-1", "--issuance-token", "t", "-c", "/i", "--leaf-only"},
       "format and leaf-only are not supported when using issuance-token"},
      {{"get-certificate-value", "-n", "c", "--ignore-cache", "maybe"},
       "Invalid parameter value - ignore-cache should be true or false"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    ASSERT_TRUE(r.err) << c.err;
    EXPECT_EQ(r.err->Message(), c.err);
    EXPECT_EQ(r.out, "");
  }
  Relayed();
  auto pw = Run({"get-certificate-value", "-n", "c", "--format", "pfx"});
  ASSERT_TRUE(pw.err);
  EXPECT_EQ(pw.err->Message(), "missing required parameter - password is required for pfx format");
}

// ---- renewal, revocation, provisioning ----

class Provisioning : public CertCommand {
 protected:
  void SetUp() override {
    CertCommand::SetUp();
    gw_ = fake::FakeServer::Start();
    ASSERT_TRUE(gw_);
    platform->gateways = {types::GwClusterIdentity{}};
    platform->gateways[0].Id = 3;
    platform->gateways[0].ClusterUrl = gw_->BaseUrl();
    platform->item.ItemName = "/cert";
    platform->item.ItemID = 11;
  }
  void Associate(const std::string& target, std::map<std::string, std::string> attrs) {
    types::ItemTargetAssociation a;
    a.AssociationID = "as-" + target;
    a.TargetName = target;
    a.Attributes = std::move(attrs);
    platform->item.ItemTargetsAssoc.push_back(a);
  }
  std::unique_ptr<fake::FakeServer> gw_;
};

const std::map<std::string, std::string> kAtGw3 = {{"provisioning_gw_id", "3"}, {"certificate_path", "/etc/c.pem"}};

TEST_F(Provisioning, AllTargetsTriedBeforeTheAggregateError) {
  gw_->Route("POST", "/api/item/certificate/provision", [](const fake::RecordedRequest& r) {
    if (r.body.find("as-t2") != std::string::npos) return fake::Reply::Json(500, R"({"error":"disk full"})");
    return fake::Reply::Json(200, R"({"provisioned_at":"2026-01-02T03:04:05Z"})");
  });
  Associate("t1", kAtGw3);
  Associate("t2", kAtGw3);
  Associate("t3", kAtGw3);
  auto r = Run({"provision-certificate", "-n", "cert"});
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(r.err->Message().starts_with(
      "failed to provision certificate to 1 of 3 targets. provisioned: [t1, t3]; failed: t2: "))
      << r.err->Message();
  EXPECT_EQ(gw_->Requests().size(), 3u);
  EXPECT_EQ(gw_->Requests()[0].body, R"({"item_name":"/cert","association_id":"as-t1"})");
}

TEST_F(Provisioning, TargetNameMatchesWithoutLeadingSlash) {
  gw_->Route("POST", "/api/item/certificate/provision", fake::Reply::Json(200, R"({"target_name":"web"})"));
  Associate("web", kAtGw3);
  Associate("db", {{"certificate_path", "/x"}});
  auto r = Run({"provision-certificate", "-n", "/cert", "-t", "/web"});
  ASSERT_FALSE(r.err) << r.err->Message();
  auto none = Run({"provision-certificate", "-n", "/cert", "-t", "mail"});
  ASSERT_TRUE(none.err);
  EXPECT_EQ(none.err->Message(), "certificate item is not associated to target 'mail'; its targets are: web, db");
  auto noId = Run({"provision-certificate", "-n", "/cert", "-t", "db"});
  ASSERT_TRUE(noId.err);
  EXPECT_TRUE(noId.err->Message().starts_with("invalid gw id: : ")) << noId.err->Message();
}

TEST_F(Provisioning, ImmediateProvisioningFailuresAreWarnedAfterRenewal) {
  gw_->Route("POST", "/api/item/certificate/provision", fake::Reply::Json(500, R"({"error":"unreachable"})"));
  platform->renewed.CertPEM = types::Bytes{'N', 'E', 'W'};
  Associate("web", kAtGw3);
  auto r = Run({"renew-certificate", "-n", "cert"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_TRUE(r.out.starts_with("PKI certificate successfully created: NEW"
                                "Warning: provisioning was not scheduled for web: "))
      << r.out;
  EXPECT_TRUE(r.out.ends_with(". Run provision-certificate to provision it now\n")) << r.out;
}

// A public gateway running a caller's renewal leaves the renewal of a
// certificate issued through a gateway cluster to the platform; other
// certificates, and a gateway that is not public, renew here.
TEST_F(Provisioning, PublicGatewayHandsClusterIssuedRenewalsToThePlatform) {
  platform->renewed.CertPEM = types::Bytes{'N', 'E', 'W'};
  types::CertificateChainInfo chain;
  chain.CertificateIssuerName = "/issuers/web";
  platform->item.ItemGeneralInfo.CertificateChainInfo = chain;
  types::PKICertificateIssueDetails details;
  details.GwClusterID = 3;
  platform->item.CertificateIssueInfo.PKICertIssueDetails = details;
  Relayed();
  {
    morvelin::testing::ScopedEnv env("MORVELIN_PUBLIC", "");
    auto r = Run({"renew-certificate", "-n", "/cert", "--generate-key", "--token", "t-caller"});
    ASSERT_FALSE(r.err) << r.err->Message();
    EXPECT_EQ(platform->renewalTriggers, std::vector<std::string>{"0 /cert true /issuers/web"});
    EXPECT_EQ(platform->renewCalls, 0);

    platform->item.CertificateIssueInfo.PKICertIssueDetails->GwClusterID = 0;
    auto local = Run({"renew-certificate", "-n", "/cert", "--token", "t-caller"});
    ASSERT_FALSE(local.err) << local.err->Message();
    EXPECT_EQ(platform->renewCalls, 1);
  }
  platform->item.CertificateIssueInfo.PKICertIssueDetails->GwClusterID = 3;
  auto notPublic = Run({"renew-certificate", "-n", "/cert", "--token", "t-caller"});
  ASSERT_FALSE(notPublic.err) << notPublic.err->Message();
  EXPECT_EQ(platform->renewalTriggers.size(), 1u);
  EXPECT_EQ(platform->renewCalls, 2);
}

TEST_F(Provisioning, SingleScheduledAssociationCarriesNoId) {
  platform->renewed.CertPEM = types::Bytes{'N'};
  Associate("web", {{"provisioning_schedule_days", "mon"}, {"certificate_path", "/x"}});
  auto r = Run({"renew-certificate", "-i", "11"});
  ASSERT_FALSE(r.err) << r.err->Message();
  ASSERT_EQ(platform->scheduled.size(), 1u);
  EXPECT_EQ(platform->scheduled[0].second, "");
  EXPECT_TRUE(gw_->Requests().empty());
}

TEST_F(Provisioning, NewAssociationIsProvisionedOrRemoved) {
  std::map<std::string, std::string> attrs = {{"provisioning_gw_url", gw_->BaseUrl()},
                                              {"certificate_name", "site"}};
  gw_->Route("POST", "/api/item/certificate/provision", fake::Reply::Json(200, R"({"SuccessMessage":"deployed"})"));
  auto ok = associateCetificateProvisioning(platform.get(), "/cert", "web", attrs);
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(ok->associationId, "as-new");
  EXPECT_EQ(ok->message, "deployed");
  EXPECT_EQ(platform->associated->Attributes.at("provisioning_gw_id"), "3");

  gw_->Route("POST", "/api/item/certificate/provision", fake::Reply::Json(500, R"({"error":"no route"})"));
  auto failed = associateCetificateProvisioning(platform.get(), "/cert", "web", attrs);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("failed to provision certificate to target: "));
  EXPECT_EQ(platform->deletedAssocs, std::vector<std::string>{"as-new"});

  // A schedule: associated, nothing sent now.
  attrs["provisioning_schedule_time"] = "03:00";
  const size_t sent = gw_->Requests().size();
  EXPECT_EQ(associateCetificateProvisioning(platform.get(), "/cert", "web", attrs)->message, "");
  EXPECT_EQ(gw_->Requests().size(), sent);
  EXPECT_EQ(associateCetificateProvisioning(platform.get(), "/cert", "web", {{"certificate_path", "/x"}})
                .error()
                .Message(),
            "missing provisioning gw url");
}

TEST_F(Provisioning, GatewayIdFromUrl) {
  platform->gateways[0].ClusterUrl = "https://gw.example:8000";
  platform->gateways[0].Status = "Running";
  EXPECT_EQ(gwIdFromUrl(platform.get(), "  https://gw.example:8000/ ", false).value(), 3);
  EXPECT_EQ(gwIdFromUrl(platform.get(), "https://gw.example:8000//", false).error().Message(),
            "failed to locate a gateway with the given url");
  EXPECT_EQ(gwIdFromUrl(platform.get(), " / ", false).error().Message(), "gateway url is empty");
  platform->gateways[0].Status = "Stopped";
  EXPECT_EQ(gwIdFromUrl(platform.get(), "https://gw.example:8000", true).error().Message(),
            "no running gateway found with url https://gw.example:8000");
  platform->gateways[0].ClusterUrl = "";
  EXPECT_EQ(gwIdFromUrl(platform.get(), "http://localhost:8080", false, "http://localhost:8080").value(), 3);
}

TEST_F(CertCommand, RevokeRules) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"revoke-certificate"}, "certificate name, item id or certificate serial number are required"},
      {{"revoke-certificate", "-n", "c", "-s", "10"},
       "only one of certificate name, item id or certificate serial number are required"},
      {{"revoke-certificate", "-n", "c"}, "must provide version"},
      {{"revoke-certificate", "-I", "4"}, "must provide version"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    ASSERT_TRUE(r.err) << c.err;
    EXPECT_EQ(r.err->Message(), c.err);
  }
  EXPECT_TRUE(Run({"revoke-certificate", "-s", std::string(42, 'f')}).err);  // 21 bytes
  EXPECT_FALSE(platform->revoked);
  auto ok = Run({"revoke-certificate", "-s", "0a:1b"});
  ASSERT_FALSE(ok.err) << ok.err->Message();
  EXPECT_EQ(platform->revoked->SerialNumber, "0a:1b");
}

// ---- challenges ----

TEST_F(CertCommand, ValidateChallengeFlags) {
  EXPECT_EQ(Run({"validate-certificate-challenge"}).err->Message(), "either --name or --cert-display-id is required");
  EXPECT_EQ(Run({"validate-certificate-challenge", "-n", "a", "-d", "b"}).err->Message(),
            "only one of --name or --cert-display-id should be provided, not both");
  EXPECT_EQ(Run({"validate-certificate-challenge", "-d", "b", "--timeout=-5"}).err->Message(),
            "timeout must be at least 1 second");
  auto r = Run({"validate-certificate-challenge", "-d", "b", "--timeout", "0"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(platform->validated->Timeout, 120);
  EXPECT_EQ(r.out, "\n✓ Certificate validated and issued successfully!\n\n");
  auto text = parseValidateCertificateChallengeCurlOut(Reply(R"(["done"])"));
  EXPECT_EQ(text->Status, "issued");
}

class Challenge : public CertCommand {
 protected:
  void SetUp() override {
    CertCommand::SetUp();
    gw_ = fake::FakeServer::Start();
    ASSERT_TRUE(gw_);
    ::setenv("MORVELIN_GATEWAY_URL", gw_->BaseUrl().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("MORVELIN_GATEWAY_URL");
    CertCommand::TearDown();
  }
  std::unique_ptr<fake::FakeServer> gw_;
};

TEST_F(Challenge, ThroughTheGatewayAsAProxyRequest) {
  gw_->Route("POST", "/", fake::Reply::Json(200, R"({"status":"success","response":{"challenge":"Q0g="}})"));
  auto r = Run({"get-cert-challenge", "--access-id", "p-1", "--cert-data", "Y2VydA=="});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "Challenge: Q0g=\n");
  ASSERT_EQ(gw_->Requests().size(), 1u);
  auto sent = JsonTexts(gw_->Requests()[0].body);
  EXPECT_EQ(sent["proxy"], "1");
  EXPECT_EQ(sent["cmd"], "get-cert-challenge");
  EXPECT_EQ(sent["access-id"], "p-1");
  EXPECT_EQ(sent["cert-data"], "Y2VydA==");
  EXPECT_EQ(clientsBuilt, 0);

  gw_->Route("POST", "/", fake::Reply::Json(200, R"({"status":"success","response":{"challenge":""}})"));
  EXPECT_EQ(Run({"get-cert-challenge", "--access-id", "p-1", "--cert-data", "Y2VydA=="}).err->Message(),
            "gateway returned empty challenge");
}

TEST_F(Challenge, FlagsAndFilesCheckedFirst) {
  const std::string empty = Tmp("empty.pem");
  std::ofstream(empty).close();
  EXPECT_EQ(Run({"get-cert-challenge", "--cert-data", "x"}).err->Message(), "access-id is required");
  EXPECT_EQ(Run({"get-cert-challenge", "--access-id", "p"}).err->Message(),
            "either cert-data or cert-file-name must be provided");
  EXPECT_EQ(Run({"get-cert-challenge", "--access-id", "p", "--cert-file-name", empty}).err->Message(),
            "failed to read certificate");
  EXPECT_TRUE(gw_->Requests().empty());
}

}  // namespace
}  // namespace morvelin::commands
