// The reads of a value through the real binary against the fake platform:
// a reply whose encrypted value is absent, null or empty fails the read
// (the encryption of an empty value is no such reply: it reads as ""), as
// does a certificate's private key missing where the item holds one; a key
// file named that holds nothing is refused.
#include <cstdlib>
#include <fstream>

#include "core/json.h"
#include "core/testing/account_home.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

class ValueReads : public MainRoad {
 protected:
  void SetUp() override {
    const std::string seed = home_.path() + "/seed.json";
    std::ofstream(seed) << R"([{"kind": "item", "name": "/r", "item_type": "ROTATED_SECRET"}])";
    Start({.kfmCount = 3, .seedFile = seed});
  }
  // A self-signed certificate and its key, as PEM files in the test's HOME.
  void WriteCertificate() {
    cert_ = home_.path() + "/c.pem";
    key_ = home_.path() + "/k.pem";
    const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout '" + key_ +
                            "' -out '" + cert_ + "' -subj /CN=value-reads -days 2 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string cert_, key_;
};

// The replies that hold no value, beside what else they carry: absent and
// null; for a value that is never empty (a rotated secret's, a
// certificate's key), an empty text too. A static secret's empty text is
// its empty value.
std::vector<std::pair<std::string, std::string>> NoValue(const std::string& others, bool emptyIsNone = true) {
  std::vector<std::pair<std::string, std::string>> out = {
      {"absent", "{" + others + "}"}, {"null", R"({"secret_enc_val":null,)" + others + "}"}};
  if (emptyIsNone) out.emplace_back("empty", R"({"secret_enc_val":"",)" + others + "}");
  return out;
}

TEST_F(ValueReads, AReplyWithoutTheValueFailsTheRead) {
  Put("/s", "kept value");
  Put("/t", "other value");
  struct Case {
    std::vector<std::string> args;
    std::string route;
    std::string name;
  };
  const std::vector<Case> cases = {
      {{"get-secret-value", "-n", "/s"}, "/secret-access-creds", "/s"},
      {{"get-secret-value", "-n", "/s", "--json"}, "/secret-access-creds", "/s"},
      // Both names' replies hold none: the error names one of them.
      {{"get-secret-value", "-n", "/s", "-n", "/t"}, "/secret-access-creds", "/"},
      {{"derive-key", "-n", "/s", "-a", "pbkdf2", "-i", "1000", "-s", "AAAAAAAAAAA="}, "/secret-access-creds", "/s"},
      {{"derive-key", "-n", "/s", "-a", "pbkdf2", "-i", "1000", "-s", "AAAAAAAAAAA=", "--json"},
       "/secret-access-creds",
       "/s"},
  };
  for (const auto& c : cases) {
    for (const auto& [label, body] :
         NoValue(R"("secret_version":1,"secret_name":")" + c.name + "\"", false)) {
      SCOPED_TRACE(c.args[0] + " " + c.args.back() + ", value " + label);
      platform_->Account().Server().Route("GET", c.route, fake::Reply::Json(200, body));
      auto r = Run(c.args);
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_NE(r.err.find("the reply holds no value for " + c.name), std::string::npos) << r.err;
      // Nothing derived from the empty text, no empty value.
      EXPECT_EQ(r.out.find("\"Key\""), std::string::npos) << r.out;
      EXPECT_TRUE(r.out.empty() || r.out.find("other value") != std::string::npos) << r.out;
    }
  }
}

// A JSON text with its members in one order, to compare.
std::string Canon(const std::string& text) {
  auto any = json::ParseAny(text);
  return any ? json::Marshal(*any).value_or("?") : "not JSON: " + text;
}

// A value left empty on purpose (a run in relay context may set one) is a
// value: read alone, beside another, or as JSON, it reads as "". A reply
// without the encrypted value still holds none.
TEST_F(ValueReads, AnEmptyValueSetOnPurposeReadsAsEmpty) {
  // A run in relay context, as a gateway runs it for a caller of a token.
  const auto root = platform_->Uid().NewRoot(60, "2099-01-01 00:00:00 UTC");
  auto made = Run({"create-secret", "-n", "/e", "-v", "", "--uid-token", root.token, "--no-creds-cleanup"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  Put("/f", "kept value");

  auto one = Run({"get-secret-value", "-n", "/e"});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.out, "\n");
  EXPECT_EQ(one.err, "");

  auto two = Run({"get-secret-value", "-n", "/e", "-n", "/f"});
  EXPECT_EQ(two.exitCode, 0) << two.err;
  EXPECT_EQ(Canon(two.out), R"({"/e":"","/f":"kept value"})") << two.out;

  auto asJson = Run({"get-secret-value", "-n", "/e", "--json"});
  EXPECT_EQ(asJson.exitCode, 0) << asJson.err;
  EXPECT_EQ(Canon(asJson.out), R"({"/e":""})") << asJson.out;

  auto bothJson = Run({"get-secret-value", "-n", "/e", "-n", "/f", "--json"});
  EXPECT_EQ(bothJson.exitCode, 0) << bothJson.err;
  EXPECT_EQ(Canon(bothJson.out), R"({"/e":"","/f":"kept value"})") << bothJson.out;

  // A value changed to "" reads as "", beside the version it replaced.
  auto changed =
      Run({"update-secret-val", "-n", "/f", "-v", "", "--uid-token", root.token, "--no-creds-cleanup"});
  ASSERT_EQ(changed.exitCode, 0) << changed.err;
  auto emptied = Run({"get-secret-value", "-n", "/f"});
  EXPECT_EQ(emptied.exitCode, 0) << emptied.err;
  EXPECT_EQ(emptied.out, "\n");
  auto versions = Run({"get-secret-value", "-n", "/f", "--version=-2"});
  EXPECT_EQ(versions.exitCode, 0) << versions.err;
  EXPECT_EQ(Canon(versions.out), R"({"1":"kept value","2":""})") << versions.out;

  // No key is derived from the empty text; the refusal says why.
  auto derived = Run({"derive-key", "-n", "/e", "-a", "pbkdf2", "-i", "1000", "-s", "AAAAAAAAAAA="});
  EXPECT_EQ(derived.exitCode, 1) << derived.out;
  EXPECT_EQ(derived.out, "");
  EXPECT_NE(derived.err.find("the value of /e is empty: a key derived from it would be anyone's who sees the salt"),
            std::string::npos)
      << derived.err;

  platform_->Account().Server().Route(
      "GET", "/secret-access-creds", fake::Reply::Json(200, R"({"secret_version":1,"secret_name":"/e"})"));
  auto none = Run({"get-secret-value", "-n", "/e"});
  EXPECT_EQ(none.exitCode, 1) << none.out;
  EXPECT_NE(none.err.find("the reply holds no value for /e"), std::string::npos) << none.err;
  EXPECT_EQ(none.out, "");
}

// An empty value stored as an empty encrypted text (as other clients of the
// platform store one) reads as "": alone, beside another, as JSON and among
// versions. A reply whose encrypted text is absent or null still holds none.
TEST_F(ValueReads, AnEmptyEncryptedTextReadsAsEmpty) {
  PutEncryptedText("/z", "");
  Put("/f", "kept value");
  auto one = Run({"get-secret-value", "-n", "/z"});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.out, "\n");
  EXPECT_EQ(one.err, "");

  auto two = Run({"get-secret-value", "-n", "/z", "-n", "/f"});
  EXPECT_EQ(two.exitCode, 0) << two.err;
  EXPECT_EQ(Canon(two.out), R"({"/f":"kept value","/z":""})") << two.out;

  auto asJson = Run({"get-secret-value", "-n", "/z", "--json"});
  EXPECT_EQ(asJson.exitCode, 0) << asJson.err;
  EXPECT_EQ(Canon(asJson.out), R"({"/z":""})") << asJson.out;

  Put("/z", "second value");
  auto versions = Run({"get-secret-value", "-n", "/z", "--version=-2"});
  EXPECT_EQ(versions.exitCode, 0) << versions.err;
  EXPECT_EQ(Canon(versions.out), R"({"1":"","2":"second value"})") << versions.out;

  for (const auto& [label, body] : NoValue(R"("secret_version":1,"secret_name":"/z")", false)) {
    SCOPED_TRACE(label);
    platform_->Account().Server().Route("GET", "/secret-access-creds", fake::Reply::Json(200, body));
    for (const bool json : {false, true}) {
      std::vector<std::string> args = {"get-secret-value", "-n", "/z"};
      if (json) args.push_back("--json");
      auto r = Run(args);
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_NE(r.err.find("the reply holds no value for /z"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST_F(ValueReads, ARotatedSecretsReplyWithoutTheValueFailsTheRead) {
  for (const auto& [label, body] : NoValue(R"("secret_version":1,"secret_name":"/r")")) {
    SCOPED_TRACE(label);
    platform_->Account().Server().Route("GET", "/rotated-secret-access-creds", fake::Reply::Json(200, body));
    auto r = Run({"get-rotated-secret-value", "-n", "/r"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find("the reply holds no value for /r"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(ValueReads, ACertificatesPrivateKeyMissingFromTheReplyFailsTheRead) {
  WriteCertificate();
  auto made = Run({"create-certificate", "-n", "/c", "-c", cert_, "-p", key_});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // The control: the key comes back as the file holds it.
  auto whole = Run({"get-certificate-value", "-n", "/c", "--json"});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_EQ(JsonTexts(whole.out)["private_key_pem"], fake::ReadAll(key_));
  for (const auto& [label, body] : NoValue(R"("secret_version":1,"secret_name":"/c")")) {
    SCOPED_TRACE(label);
    platform_->Account().Server().Route("GET", "/certificate-access-creds", fake::Reply::Json(200, body));
    auto r = Run({"get-certificate-value", "-n", "/c"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find("the reply holds no value for /c"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("BEGIN CERTIFICATE"), std::string::npos) << r.out;
  }
}

// A certificate made without a key reads as one without a key.
TEST_F(ValueReads, ACertificateWithoutAPrivateKeyReadsWithoutOne) {
  WriteCertificate();
  ASSERT_EQ(Run({"create-certificate", "-n", "/nokey", "-c", cert_}).exitCode, 0);
  auto r = Run({"get-certificate-value", "-n", "/nokey", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(JsonTexts(r.out)["certificate_pem"], fake::ReadAll(cert_));
  EXPECT_EQ(JsonTexts(r.out).count("private_key_pem"), 0u) << r.out;
}

// On the platform's road too, the certificate and its key are written
// only where both came: a certificate without a key leaves both files as
// they were; one with its key writes both.
TEST_F(ValueReads, ACertificateAndItsKeyFilesAreWrittenOnlyWhereBothCame) {
  // The pair's write keeps its record in the account's home.
  MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
  WriteCertificate();
  ASSERT_EQ(Run({"create-certificate", "-n", "/nokey", "-c", cert_}).exitCode, 0);
  ASSERT_EQ(Run({"create-certificate", "-n", "/c", "-c", cert_, "-p", key_}).exitCode, 0);
  const std::string certOut = home_.path() + "/out-cert.pem", keyOut = home_.path() + "/out-key.pem";
  const std::string keptCert = "KEPT cert Hb4Wq9Lz\n", keptKey = "KEPT key Hb4Wq9Lz\n";
  std::ofstream(certOut) << keptCert;
  std::ofstream(keyOut) << keptKey;
  auto r = Run({"get-certificate-value", "-n", "/nokey", "--certificate-file-output", certOut,
                "--private-key-file-output", keyOut});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.err.find("the reply holds no private key"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(fake::ReadAll(certOut), keptCert);
  EXPECT_EQ(fake::ReadAll(keyOut), keptKey);

  auto ok = Run({"get-certificate-value", "-n", "/c", "--certificate-file-output", certOut,
                 "--private-key-file-output", keyOut});
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out, "certificates written to " + certOut + "\nprivate key written to " + keyOut + "\n");
  EXPECT_EQ(fake::ReadAll(certOut), fake::ReadAll(cert_));
  EXPECT_EQ(fake::ReadAll(keyOut), fake::ReadAll(key_));
}

TEST_F(ValueReads, AnEmptyKeyFileIsRefusedBeforeAnyRequest) {
  WriteCertificate();
  for (const std::string content : {"", " \n\r\n"}) {
    SCOPED_TRACE(content.size());
    const std::string empty = home_.path() + "/empty.pem";
    std::ofstream(empty, std::ios::trunc) << content;
    const size_t before = platform_->Account().Server().Requests().size();
    auto r = Run({"create-certificate", "-n", "/c", "-c", cert_, "-p", empty});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find("the private key file \"" + empty + "\" is empty"), std::string::npos) << r.err;
    EXPECT_EQ(platform_->Account().Server().Requests().size(), before);
  }
  EXPECT_EQ(Run({"describe-item", "-n", "/c"}).exitCode, 1);
}

}  // namespace
}  // namespace morvelin::e2e
