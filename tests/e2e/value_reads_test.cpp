// The reads of a value through the real binary against the fake platform:
// a reply whose encrypted value is absent, null or empty fails the read, as
// does a certificate's private key missing where the item holds one; a key
// file named that holds nothing is refused.
#include <cstdlib>
#include <fstream>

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

// The three replies that hold no value, beside what else they carry.
std::vector<std::pair<std::string, std::string>> NoValue(const std::string& others) {
  return {{"absent", "{" + others + "}"},
          {"null", R"({"secret_enc_val":null,)" + others + "}"},
          {"empty", R"({"secret_enc_val":"",)" + others + "}"}};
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
    for (const auto& [label, body] : NoValue(R"("secret_version":1,"secret_name":")" + c.name + "\"")) {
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
