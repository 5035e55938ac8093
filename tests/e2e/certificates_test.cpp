// The certificate commands as a user runs them: the account service names a
// classic-key signer on a gateway (a fake on 127.0.0.1 that issues real SSH
// and X.509 certificates with ssh-keygen and openssl), and the files the
// program writes are read back with those same independent tools.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/urlx.h"
#include "road.h"
#include "ssh_cert_signer.h"

namespace morvelin::e2e {
namespace {

class CertificatesE2E : public MainRoad {
 protected:
  void SetUp() override {
    MainRoad::SetUp();
    ca_ = work_.path();
    ASSERT_TRUE(MakeTestCa(ca_));
    ssh_ = std::make_unique<SshCertSigner>(ca_);
    ASSERT_TRUE(ssh_->ok());

    gw_ = fake::FakeServer::Start();
    ASSERT_TRUE(gw_);
    pki_ = std::make_unique<PkiCertSigner>(ca_);
    InstallClassicKeyIssuers(*platform_, *gw_, *ssh_, *pki_, [this](const fake::RecordedRequest& r) {
      issuerCalls_++;
      lastIssuerQuery_ = r.query;
    });
  }

  // Sets one key of the default profile file (the line replaced, or added).
  void SetProfileKey(const std::string& key, const std::string& value) {
    std::istringstream in(ReadAll(ProfileFile("default")));
    std::string line, text;
    bool set = false;
    while (std::getline(in, line)) {
      if (line.starts_with("  " + key + " = ")) {
        line = "  " + key + " = '" + value + "'";
        set = true;
      }
      text += line + "\n";
    }
    if (!set) text += "  " + key + " = '" + value + "'\n";
    std::ofstream(ProfileFile("default"), std::ios::trunc) << text;
  }

  std::string SshKey(const std::string& dir, const std::string& name = "id_rsa") {
    std::filesystem::create_directories(dir);
    EXPECT_EQ(Tool({"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-N", "", "-f", dir + "/" + name}).exitCode, 0);
    return dir + "/" + name + ".pub";
  }

  std::string RsaKey(const std::string& path) {
    EXPECT_EQ(Tool({"openssl", "genrsa", "-out", path, "2048"}).exitCode, 0);
    return path;
  }

  TempDir work_;
  std::string ca_;
  std::unique_ptr<fake::FakeServer> gw_;
  std::unique_ptr<SshCertSigner> ssh_;
  std::unique_ptr<PkiCertSigner> pki_;
  std::atomic<int> issuerCalls_{0};
  std::map<std::string, std::vector<std::string>> lastIssuerQuery_;
};

TEST_F(CertificatesE2E, SshCertificateBesideTheKeyReadBySshKeygen) {
  const std::string pub = SshKey(home_.path() + "/.ssh");
  auto r = Run({"get-ssh-certificate", "-p", pub, "-c", "/issuer", "-s", "alice,bob"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string cert = home_.path() + "/.ssh/id_rsa-cert.pub";
  EXPECT_EQ(r.out, "SSH certificate file successfully created at: " + cert + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Mode(cert), 0600);
  auto l = Tool({"ssh-keygen", "-L", "-f", cert});
  ASSERT_EQ(l.exitCode, 0) << l.err;
  EXPECT_NE(l.out.find("alice"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("bob"), std::string::npos) << l.out;
  EXPECT_EQ(lastIssuerQuery_["item_name"], std::vector<std::string>{"/issuer"});
}

TEST_F(CertificatesE2E, SshDefaultsComeFromTheProfile) {
  const std::string pub = SshKey(home_.path() + "/keys", "id_ed");
  SetProfileKey("cert_issuer_name", "/issuer");
  SetProfileKey("cert_username", "carol");
  SetProfileKey("public_key_file_path", pub);
  // No flags at all, and "-" as user name: the profile's are used.
  for (const auto& args : std::vector<std::vector<std::string>>{{"get-ssh-certificate"},
                                                                {"get-ssh-certificate", "--cert-username=-"}}) {
    auto r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string cert = home_.path() + "/keys/id_ed-cert.pub";
    EXPECT_EQ(r.out, "SSH certificate file successfully created at: " + cert + "\n");
    auto l = Tool({"ssh-keygen", "-L", "-f", cert});
    EXPECT_NE(l.out.find("carol"), std::string::npos) << l.out;
  }
}

// An issuer given empty is no issuer given: the profile's is sent, so that
// a script's -c "$ISSUER" falls back on the profile. An issuer of other
// blanks names nothing, and neither does a profile's issuer of blanks.
TEST_F(CertificatesE2E, AnEmptyIssuerTakesTheProfilesAndOtherBlanksAreRefused) {
  const std::string pub = SshKey(home_.path() + "/.ssh");
  SetProfileKey("cert_issuer_name", "/issuer");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"get-ssh-certificate", "-c", "", "-p", pub, "-s", "u"},
           {"get-ssh-certificate", "--cert-issuer-name=", "-p", pub, "-s", "u"}}) {
    lastIssuerQuery_.clear();
    auto r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lastIssuerQuery_["item_name"], std::vector<std::string>{"/issuer"});
  }
  const int calls = issuerCalls_.load();
  for (const char* blank : {" ", "\xC2\xA0", "\xE2\x80\x8B", "\xE2\xA0\x80", "\x1B"}) {
    auto r = Run({"get-ssh-certificate", "-c", blank, "-p", pub, "-s", "u"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--cert-issuer-name is empty or blank: it names nothing; nothing was done"),
              std::string::npos)
        << r.err;
  }
  SetProfileKey("cert_issuer_name", "\xE2\x80\x8B ");
  auto r = Run({"get-ssh-certificate", "-c", "", "-p", pub, "-s", "u"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.starts_with("cert-issuer-name is required\n")) << r.err;
  EXPECT_EQ(issuerCalls_.load(), calls);
}

TEST_F(CertificatesE2E, SshKeyTextPrintsTheCertificateAndWritesNothing) {
  const std::string pub = SshKey(work_.path() + "/k");
  const std::string line = ReadAll(pub);
  // The algorithm name and the bare key only: "ssh-rsa " is dropped before
  // the key is sent.
  const std::string twoFields = line.substr(0, line.rfind(' '));
  const std::string out = work_.path() + "/never.pub";
  auto r = Run({"get-ssh-certificate", "--public-key-data", twoFields, "-c", "/issuer", "-s", "u", "-o", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(r.out.starts_with("SSH certificate file successfully created:\nssh-rsa-cert-v01@openssh.com "))
      << r.out;
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(lastIssuerQuery_["client_pub_key"],
            std::vector<std::string>{urlx::Base64StdEncode(twoFields.substr(8))});
}

TEST_F(CertificatesE2E, SshFailuresPrintOnStandardErrorOnly) {
  // A universal-identity token that cannot be used: the profile line goes to
  // standard error, never to standard output.
  auto uid = Run({"get-ssh-certificate", "--uid-token", "u-bad", "-c", "/issuer", "--public-key-data", "x"});
  EXPECT_EQ(uid.exitCode, 1);
  EXPECT_EQ(uid.out, "");
  EXPECT_TRUE(uid.err.starts_with("failed to use profile ")) << uid.err;

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"get-ssh-certificate", "-s", "u", "--public-key-data", "k"}, "cert-issuer-name is required\n"},
      {{"get-ssh-certificate", "-c", "/issuer", "-s", "u"}, "missing public key\n"},
      {{"get-ssh-certificate", "-c", "/issuer", "-p", "/nonexistent/id.pub"},
       "failed to read ssh public key: can't read file from '/nonexistent/id.pub': "},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  EXPECT_EQ(issuerCalls_.load(), 0);
}

TEST_F(CertificatesE2E, PkiCertificateBesideTheKeyVerifiesAgainstTheIssuer) {
  const std::string key = RsaKey(work_.path() + "/client.pem");
  auto r = Run({"get-pki-certificate", "-c", "/pki", "-k", key, "--common-name", "svc", "--max-path-len=-1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string cert = work_.path() + "/client-cert.pem";
  EXPECT_EQ(r.out, "PKI certificate file successfully created at: " + cert);
  EXPECT_EQ(Mode(cert), 0600);
  auto v = Tool({"openssl", "verify", "-CAfile", ca_ + "/ca.crt", cert});
  EXPECT_EQ(v.exitCode, 0) << v.out << v.err;
  auto t = Tool({"openssl", "x509", "-noout", "-subject", "-in", cert});
  EXPECT_NE(t.out.find("CN = svc"), std::string::npos) << t.out;
  // -1 sends no path length at all.
  EXPECT_EQ(lastIssuerQuery_.count("max_path_len"), 0u);
  // The private key never reaches the output.
  EXPECT_EQ(r.out.find("PRIVATE"), std::string::npos);
}

TEST_F(CertificatesE2E, PkiCsrNamesWinOverTheFlags) {
  const std::string key = RsaKey(work_.path() + "/k.pem");
  const std::string csr = work_.path() + "/req.csr";
  ASSERT_EQ(Tool({"openssl", "req", "-new", "-key", key, "-subj", "/CN=from-csr", "-addext",
                  "subjectAltName=DNS:a.example,IP:10.0.0.7", "-out", csr})
                .exitCode,
            0);
  auto r = Run({"get-pki-certificate", "-c", "/pki", "--csr-file-path", csr, "--common-name", "ignored", "--alt-names",
                "ignored.example", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto fields = JsonTexts(r.out);
  EXPECT_TRUE(fields["data"].starts_with("-----BEGIN CERTIFICATE-----")) << r.out;
  // The issuer's certificate follows the issued one.
  EXPECT_NE(fields["data"].find("-----END CERTIFICATE-----\n-----BEGIN CERTIFICATE-----"), std::string::npos);
  EXPECT_EQ(JsonField(pki_->LastBody(), "common_name"), "from-csr");
  EXPECT_EQ(JsonField(pki_->LastBody(), "subject_alt_names"), "a.example");
  EXPECT_EQ(JsonField(pki_->LastBody(), "ip_sans"), "10.0.0.7");
}

TEST_F(CertificatesE2E, PkiFailuresPrintOnStandardErrorOnly) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"get-pki-certificate", "-k", "x"}, "cert-issuer-name is required\n"},
      {{"get-pki-certificate", "-c", "/pki"},
       "either key file path, key data, CSR file path or CSR data must be provided\n"},
      {{"get-pki-certificate", "-c", "/pki", "-k", "/nonexistent/k.pem"}, "can't read provided client key: "},
      {{"get-pki-certificate", "-c", "/pki", "--csr-data-base64", urlx::Base64StdEncode("junk")},
       "failed to extract CSR data: invalid CSR data received: "},
      {{"get-pki-certificate", "-c", "/pki", "--key-data-base64", "eA==", "--extra-extensions", "[1]"},
       "failed to parse extra extensions definitions: "},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
}

TEST_F(CertificatesE2E, KubeExecCredsAreCachedPerKey) {
  const std::string key = RsaKey(work_.path() + "/kube.pem");
  auto first = Run({"get-kube-exec-creds", "-c", "/pki", "-k", key, "--common-name", "kube-user"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(first.out.find(R"("kind": "ExecCredential",)") < first.out.find(R"("apiVersion": )")) << first.out;
  EXPECT_NE(first.out.find(R"("apiVersion": "client.authentication.k8s.io/v1")"), std::string::npos);
  const int calls = issuerCalls_.load();
  EXPECT_EQ(calls, 1);

  // The cache entry: v2-<md5 of the key bytes>, owner-only, in an owner-only folder.
  const std::string dir = home_.path() + "/.morvelin/.tmp_kubectl_exec_creds";
  auto md5 = Tool({"openssl", "md5", "-r", key});
  const std::string entry = dir + "/v2-" + md5.out.substr(0, 32);
  EXPECT_EQ(Mode(dir), 0700);
  EXPECT_EQ(Mode(entry), 0600);

  // The same key as base64 text: the same entry, and no request at all
  // reaches the account service (not even the service-address look-up).
  platform_->ClearRequests();
  const int logins = Logins();
  auto second = Run({"get-kube-exec-creds", "-c", "/pki", "--key-data-base64", urlx::Base64StdEncode(ReadAll(key)),
                     "-a", "v1beta1"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(issuerCalls_.load(), calls);
  EXPECT_EQ(Logins(), logins);
  for (const auto& req : platform_->Account().Server().Requests()) ADD_FAILURE() << req.target;
  EXPECT_TRUE(gw_->Requests().size() == 1u);
  EXPECT_NE(second.out.find(R"("apiVersion": "client.authentication.k8s.io/v1beta1")"), std::string::npos);
  EXPECT_EQ(JsonTexts(first.out).size(), 2u);

  // A corrupt entry is replaced by a fresh certificate.
  std::ofstream(entry) << "{not json";
  auto third = Run({"get-kube-exec-creds", "-c", "/pki", "-k", key});
  ASSERT_EQ(third.exitCode, 0) << third.err;
  EXPECT_EQ(issuerCalls_.load(), calls + 1);
  EXPECT_TRUE(ReadAll(entry).starts_with("{\"clientCertificateData\":\"-----BEGIN CERTIFICATE-----"));
}

TEST_F(CertificatesE2E, KubeExecCredsRefuseKeysThatAreNotRsa) {
  const std::string ec = work_.path() + "/ec.pem";
  ASSERT_EQ(Tool({"openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", ec}).exitCode, 0);
  auto file = Run({"get-kube-exec-creds", "-c", "/pki", "-k", ec});
  EXPECT_EQ(file.exitCode, 1);
  EXPECT_EQ(file.out, "");
  EXPECT_EQ(file.err, "can't read client private key: error reading RSA private key, got ECDSA (ECDSA), want *RSA'\n");
  auto text = Run({"get-kube-exec-creds", "-c", "/pki", "--key-data-base64", urlx::Base64StdEncode(ReadAll(ec))});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_EQ(text.err, "error reading RSA private key, got ECDSA (ECDSA), want *RSA\n");
  EXPECT_EQ(text.err.find("PRIVATE"), std::string::npos);
  auto none = Run({"get-kube-exec-creds", "-c", "/pki"});
  EXPECT_EQ(none.err, "No key file path and no key data are provided\n");
  EXPECT_EQ(issuerCalls_.load(), 0);
}


// The hidden monthly report reads the certificate rows of the log-search
// service that /status names, with the credentials the access summary gives.
TEST_F(CertificatesE2E, CertificatesReportIsReadFromTheLogSearchService) {
  platform_->LogSearch().Route(
      "GET", "/usage",
      fake::Reply::Json(200, R"({"Reports":[)"
                             R"({"time":1773532800,"product":"cert","certificates":{"amount":{"total":5,"actual":3}}},)"
                             R"({"time":1775131200,"product":"cert","certificates":{"amount":{"total":7,"actual":6}}},)"
                             R"({"time":1767225540,"product":"cert","certificates":{"amount":{"total":2}}},)"
                             R"({"time":1775131200,"product":"secrets"}]})"));
  auto r = Run({"get-certificates-report"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"results\": {\n    \"amount\": {\n"
            "      \"2025\": {\n        \"12\": {\n          \"total\": 2\n        }\n      },\n"
            "      \"2026\": {\n        \"3\": {\n          \"total\": 5,\n          \"actual\": 3\n        },\n"
            "        \"4\": {\n          \"total\": 7,\n          \"actual\": 6\n        }\n      }\n    }\n  }\n}\n");
  auto asked = platform_->LogSearch().Requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].query["product"], std::vector<std::string>{"cert"});
  EXPECT_EQ(asked[0].Header("RidirAccessCreds"), std::string(fake::kLogSearchCreds));

  platform_->LogSearch().Route("GET", "/usage", fake::Reply::Json(500, R"({"error":"down"})"));
  auto failed = Run({"get-certificates-report"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_TRUE(failed.err.starts_with("failed to get client certificates monthly report, Error: "
                                     "failed to get certificate usage monthly report: "))
      << failed.err;
  EXPECT_EQ(failed.out, "");
}


// Outside relay context a pfx download without --password asks for one on
// the terminal, without echo, before anything is sent.
TEST_F(CertificatesE2E, PfxPasswordIsAskedOnTheTerminalWithoutEcho) {
  auto [screen, code] =
      RunOnTerminal({"get-certificate-value", "-n", "/no-such-cert", "--format", "pfx"}, home_.path(), "Password:",
                    "typed-pfx-secret\n");
  EXPECT_NE(screen.find("Password:"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("typed-pfx-secret"), std::string::npos) << "the password was echoed: " << screen;
  // The item does not exist: the run goes on after the prompt and fails there.
  EXPECT_EQ(code, 1) << screen;
  EXPECT_NE(screen.find("item not found"), std::string::npos) << screen;
}

// A pfx download without --password asks for it from a pipe too, where an
// answer over 64 KiB is refused before anything is sent; a closed input and
// non-interactive mode name the flag.
TEST_F(CertificatesE2E, PfxPasswordFromAPipeAClosedInputAndNonInteractiveMode) {
  const std::vector<std::string> args = {"get-certificate-value", "-n", "/no-such-cert", "--format", "pfx"};
  struct Case {
    const char* name;
    bool script;  // non-interactive
    std::string input, err;
  };
  const std::vector<Case> cases = {
      // The item does not exist: a run that read the answer fails there.
      {"a piped answer", false, "\npiped-pfx-secret\n", "item not found"},
      {"a closed input", false, "", "Password: \nmissing value for --password flag\n"},
      {"non-interactive", true, "piped-pfx-secret\n", "missing value for --password flag\n"},
      {"an answer over 64 KiB", false, std::string(1 << 20, 'p') + "\n",
       "Password: \nanswer is larger than 65536 bytes\n"},
  };
  for (const auto& c : cases) {
    ProcessOptions o = c.script ? Options() : Piped(c.input);
    o.stdinText = c.input;
    auto r = RunMorvelin(args, o);
    EXPECT_EQ(r.exitCode, 1) << c.name;
    if (c.err == "item not found") {
      EXPECT_TRUE(r.err.starts_with("Password: \nPassword: \n")) << r.err;  // the empty line is asked again
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err) << c.name;
    }
    EXPECT_EQ(r.out, "") << c.name;
  }
}

}  // namespace
}  // namespace morvelin::e2e
