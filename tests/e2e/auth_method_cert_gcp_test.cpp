// The certificate and GCP auth methods through the real binary: the CA
// certificate and the service-account key read here and sent as data, the
// rules sent, and the checks that stop a command before any request.
#include <fstream>

#include "auth_method_road.h"
#include "core/urlx.h"
#include "fake/fake_server.h"

namespace morvelin::e2e {
namespace {

constexpr const char* kServiceAccount =
    R"({"type":"service_account","project_id":"p","private_key_id":"k1","private_key":"-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n","client_email":"sa@p.iam.gserviceaccount.com","client_id":"1"})";

class CertAndGcpAuthMethods : public AuthMethodRoad {
 protected:
  std::string File(const std::string& name, const std::string& content) {
    const std::string path = home_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  AnyMap SentRules(const std::string& member) {
    auto sent = AccessCredsRequests();
    if (sent.empty()) return {};
    return Member(Member(sent.back(), "rules"), member);
  }
  void ExpectNothingSent() {
    EXPECT_TRUE(AccessCredsRequests().empty());
    EXPECT_TRUE(AccountRequests("POST").empty());
    EXPECT_TRUE(AccountRequests("PUT").empty());
  }
};

TEST_F(CertAndGcpAuthMethods, CertSendsTheWholePemTextAndTrimmedCors) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki) << pki.error().Message();
  // Two blocks: every one travels.
  const std::string pem = pki->caCertPem + pki->serverCertPem;
  const std::string path = File("ca.pem", pem);
  auto c = Run({"auth-method", "create", "cert", "-n", "/c", "-u", "cn", "--certificate-file-name", path,
                "--allowed-cors", " a.example , b.example", "--bound-uri-sans", "spiffe://x/y",
                "--require-crl-dp"});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  auto rules = SentRules("cert_access_rules");
  EXPECT_EQ(Text(rules, "certificate"), json::Marshal(Any::Of(pem)).value_or(""));
  EXPECT_EQ(Text(rules, "allowed_cors"), R"(["a.example","b.example"])");
  EXPECT_EQ(Text(rules, "bound_uri_sans"), R"(["spiffe://x/y"])");
  EXPECT_EQ(Text(rules, "require_crl_dp"), "true");
  EXPECT_EQ(Text(rules, "bound_common_names"), "<absent>");

  // Data given as base64, no CORS flag: one empty entry.
  auto flat = Run({"create-auth-method-cert", "-n", "/d", "-u", "cn", "--certificate-data",
                   urlx::Base64StdEncode(pki->caCertPem), "--json"});
  ASSERT_EQ(flat.exitCode, 0) << flat.err;
  EXPECT_TRUE(JsonTexts(flat.out)["access_id"].starts_with("p-")) << flat.out;
  EXPECT_EQ(Text(SentRules("cert_access_rules"), "allowed_cors"), R"([""])");
  auto u = Run({"update-auth-method-cert", "-n", "/d", "-u", "cn", "--certificate-data",
                urlx::Base64StdEncode(pki->caCertPem), "--json"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "{\n  \"access_id\": \"\"\n}\n");

  // Relayed: the certificate travels as data, the path not at all.
  auto [r, relayed] =
      RunRelayed({"auth-method", "create", "cert", "-n", "/r", "-u", "cn", "--certificate-file-name", path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Text(relayed, "certificate-data"), "\"" + urlx::Base64StdEncode(pem) + "\"");
  EXPECT_EQ(json::Marshal(relayed).value_or("").find(path), std::string::npos);
}

TEST_F(CertAndGcpAuthMethods, CertInputChecks) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki) << pki.error().Message();
  const std::string keyFirst = File("key.pem", pki->serverKeyPem + pki->caCertPem);
  const std::string noPem = File("none.txt", "no pem here\n");
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{"-u", "cn"}, "certificate data not provided"},
      {{"-u", "cn", "--certificate-file-name", noPem}, "error reading certificate file"},
      {{"-u", "cn", "--certificate-file-name", keyFirst},
       "error reading certificate file: x509: malformed certificate"},
      {{"-u", "cn", "--certificate-file-name", home_.path() + "/gone"},
       "error reading certificate file: open " + home_.path() + "/gone: no such file or directory"},
      {{"-u", "cn", "--certificate-data", "c2Vl", "--bound-uri-sans", "http://[::1"},
       R"(error parsing url: parse "http://[::1": missing ']' in host)"},
      // Data is checked when the rules are built, before the create.
      {{"-u", "cn", "--certificate-data", "not base64!"},
       "failed to create auth method: failed to decode certificate data not base64!, error: illegal base64 "
       "data at "
       "input byte 3"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"auth-method", "create", "cert", "-n", "/x"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err, c.err + "\n");
  }
  auto u = Run({"update-auth-method-cert", "-n", "/x", "-u", "cn", "--bound-common-names", "a"});
  EXPECT_EQ(u.err, "certificate data not provided\n");
  ExpectNothingSent();
}

TEST_F(CertAndGcpAuthMethods, GcpSendsTheKeyAsCanonicalBase64AndTheLabelsAsAnObject) {
  const std::string key = File("sa.json", kServiceAccount);
  auto c = Run({"auth-method", "create", "gcp", "-n", "/g", "--type", "IAM", "--service-account-creds-file",
                key, "--service-account-creds-data", urlx::Base64StdEncode("{}"), "--bound-labels",
                "env:prod", "--bound-labels", "env:dev", "--bound-labels", "team:a"});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_EQ(json::Marshal(SentRules("gcp_access_rules")).value_or(""),
            R"({"audience":"morvelin.io","bound_labels":{"env":"dev","team":"a"},"bound_projects":null,)"
            R"("bound_regions":null,"bound_service_accounts":null,"bound_zones":null,"service_account":")" +
                urlx::Base64StdEncode(kServiceAccount) + R"(","type":"IAM"})");

  // An update replaces what it names and keeps the rest.
  ASSERT_EQ(
      Run({"auth-method", "update", "gcp", "-n", "/g", "--type", "gce", "--bound-zones", "z1"}).exitCode, 0);
  auto stored = Member(Member(Get("/g"), "access_info"), "gcp_access_rules");
  EXPECT_EQ(Text(stored, "type"), R"("gce")");
  EXPECT_EQ(Text(stored, "bound_zones"), R"(["z1"])");
  EXPECT_EQ(Text(stored, "bound_labels"), R"({"env":"dev","team":"a"})");
  EXPECT_EQ(Text(stored, "service_account"), "\"" + urlx::Base64StdEncode(kServiceAccount) + "\"");

  auto flat = Run({"create-auth-method-gcp", "-n", "/f", "-t", "gce", "--bound-projects", "p1", "--json"});
  ASSERT_EQ(flat.exitCode, 0) << flat.err;
  EXPECT_TRUE(JsonTexts(flat.out)["access_id"].starts_with("p-"));
  auto fu = Run({"update-auth-method-gcp", "-n", "/f", "-t", "gce", "--json"});
  ASSERT_EQ(fu.exitCode, 0) << fu.err;
  EXPECT_EQ(fu.out, "{}\n");
}

TEST_F(CertAndGcpAuthMethods, GcpInputChecks) {
  const std::string notCreds = File("x.json", R"({"type":"nope"})");
  const std::string noType = File("y.json", R"({"client_email":"a"})");
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{"-t", "iam"}, "either service-account-creds or bound-projects are required"},
      {{"-t", "iam", "--bound-projects", "p", "--bound-labels", "a:b"},
       "either service-account-creds-file or service-account-creds-data must be supplied when using bound "
       "labels"},
      {{"-t", "gke", "--bound-projects", "p"}, "invalid GCP auth method type, must be iam or gce"},
      {{"-t", "iam", "--service-account-creds-file", notCreds},
       R"(invalid Service Account credentials data supplied, error: unknown credential type: "nope")"},
      {{"-t", "iam", "--service-account-creds-file", noType},
       "invalid Service Account credentials data supplied, error: missing 'type' field in credentials"},
      {{"-t", "iam", "--service-account-creds-file", home_.path() + "/gone"},
       "can't read creds file from '" + home_.path() + "/gone': open " + home_.path() +
           "/gone: no such file or directory"},
      {{"-t", "iam", "--bound-projects", "p", "--service-account-creds-data",
        urlx::Base64StdEncode(kServiceAccount), "--bound-labels", "a:b:c"},
       "failed to create auth method: bound labels format must be key:value"},
      {{"-t", "iam", "--service-account-creds-data", urlx::Base64StdEncode(R"({"type":"x"})")},
       R"(failed to create auth method: failed to read Service Account credentials, error: invalid Service Account )"
       R"(credentials data supplied, error: unknown credential type: "x")"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"auth-method", "create", "gcp", "-n", "/x"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err, c.err + "\n");
  }
  ExpectNothingSent();
}

}  // namespace
}  // namespace morvelin::e2e
