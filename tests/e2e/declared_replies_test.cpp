// A command that makes, writes or reads a value judges the reply by what it
// hands over (a certificate, credentials, a secret's value, a fragments
// document) before anything is printed or written: through a gateway, a
// reply that holds none of it fails the command and every file it would
// write stays byte for byte; the whole reply passes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

// Markers no fake makes by chance.
const std::string kKeptSshCert = "KEPT ssh cert Zq8Wd3Lm\n";
const std::string kKeptPkiCert = "KEPT pki cert Yc1Rv9Ks\n";
const std::string kKeptFragments = "KEPT fragments Tb6Nq2Xp\n";
const std::string kSshCertLine = "ssh-rsa-cert-v01@openssh.com c1NoQ2VydC1NYXJrZXItUTd2WjNwTTg= u";
const std::string kPemBody = "UGtpQ2VydC1NYXJrZXItSzR3UjluQjI=";
const std::string kCreds = "tmp-user-Hq2Wd5Xk";

// The replies that hold nothing of what a command hands over.
const std::vector<std::string> kHoldNothing = {"{}", "null", R"(["ok"])", R"([" "])"};

bool FailedCleanly(const ProcessResult& r) { return r.exitCode >= 1 && r.exitCode <= 123; }

class DeclaredReplies : public GatewayConfig {
 protected:
  void SetUp() override {
    GatewayConfig::SetUp();
    dir_ = home_.path() + "/files";
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ + "/id.pub") << "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAAAgQDdeclared u@h\n";
    std::ofstream(dir_ + "/id-cert.pub") << kKeptSshCert;
    // A client key the commands read before the request.
    const std::string made = "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '" + dir_ +
                             "/k.pem' >/dev/null 2>&1";
    ASSERT_EQ(std::system(made.c_str()), 0);
    std::ofstream(dir_ + "/k-cert.pem") << kKeptPkiCert;
  }
  // The gateway answers the relayed command with `response`.
  ProcessResult RelayedOver(const std::vector<std::string>& args, const std::string& response) {
    gw_->SetRelay([reply = ObjectReply(response)](const AnyMap&) { return reply; });
    return Relayed(args);
  }
  // A download that answers yes where it asks whether to replace the file
  // (`answer`), on the gateway's own road or relayed over `response`.
  ProcessResult Download(std::vector<std::string> args, bool relayed, const std::string& response,
                         bool answer) {
    auto opts = answer ? Piped("y\n") : Options();
    if (relayed) {
      gw_->SetRelay([reply = ObjectReply(response)](const AnyMap&) { return reply; });
      std::erase(opts.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
      opts.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
    } else {
      gw_->SetPart("/config/cf", response);
      args.push_back("--gateway-url");
      args.push_back(gw_->BaseUrl());
    }
    return RunMorvelin(args, opts);
  }
  std::string dir_;
};

TEST_F(DeclaredReplies, ACertificateReplyWithoutACertificateLeavesTheFileAsItWas) {
  struct Case {
    std::vector<std::string> args;
    std::string file, kept, good, success;
  };
  const std::vector<Case> cases = {
      {{"get-ssh-certificate", "-c", "/ssh", "--cert-username", "u", "--public-key-file-path",
        dir_ + "/id.pub"},
       dir_ + "/id-cert.pub",
       kKeptSshCert,
       R"({"data":")" + kSshCertLine + R"("})",
       "SSH certificate file successfully created at: "},
      {{"get-pki-certificate", "-c", "/pki", "-k", dir_ + "/k.pem"},
       dir_ + "/k-cert.pem",
       kKeptPkiCert,
       R"(["PKI certificate successfully created: -----BEGIN CERTIFICATE-----",")" + kPemBody +
           R"(","-----END CERTIFICATE-----"])",
       "PKI certificate file successfully created at: "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> bad = kHoldNothing;
    if (c.args[0] == "get-ssh-certificate") bad.push_back(R"({"data":""})");
    if (c.args[0] == "get-pki-certificate") bad.push_back(R"(["Success"])");
    for (const auto& response : bad) {
      SCOPED_TRACE(c.args[0] + " over " + response);
      auto r = RelayedOver(c.args, response);
      EXPECT_TRUE(FailedCleanly(r)) << r.exitCode << " " << r.out;
      EXPECT_NE(r.err.find("the reply holds no certificate"), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("successfully created"), std::string::npos) << r.out;
      EXPECT_EQ(fake::ReadAll(c.file), c.kept);
    }
    SCOPED_TRACE(c.args[0] + " over the whole reply");
    auto ok = RelayedOver(c.args, c.good);
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_NE(ok.out.find(c.success), std::string::npos) << ok.out;
    const std::string written = fake::ReadAll(c.file);
    if (c.args[0] == "get-ssh-certificate") {
      EXPECT_EQ(written, kSshCertLine);
    } else {
      EXPECT_NE(written.find("-----BEGIN CERTIFICATE-----\n" + kPemBody + "\n-----END CERTIFICATE-----"),
                std::string::npos)
          << written;
    }
  }
}

TEST_F(DeclaredReplies, ACredentialsReplyWithoutCredentialsFails) {
  const std::string made = R"({"user":")" + kCreds + R"(","password":"pw-Lk7Rb4Tq"})";
  // The credentials a gateway lists: records with an id; an empty list is
  // a listing of none.
  const std::string listed =
      R"([{"id":")" + kCreds + R"(","access_id":"p-abcdef123456","custom_ttl":60000}])";
  const std::vector<std::pair<std::vector<std::string>, std::string>> commands = {
      {{"get-dynamic-secret-value", "-n", "/ds"}, made},
      {{"dynamic-secret", "get-value", "-n", "/ds"}, made},
      {{"gateway-get-producer-tmp-creds", "-n", "/ds"}, listed},
      {{"dynamic-secret", "tmp-creds", "get", "-n", "/ds"}, listed},
      {{"get-kube-exec-creds", "-c", "/pki", "-k", dir_ + "/k.pem"},
       R"({"kind":"ExecCredential","apiVersion":"client.authentication.k8s.io/v1","status":{"clientKeyData":")" +
           kCreds + R"("}})"},
  };
  for (const auto& [args, good] : commands) {
    for (const auto& response : kHoldNothing) {
      SCOPED_TRACE(args[0] + " " + args[1] + " over " + response);
      auto r = RelayedOver(args, response);
      EXPECT_TRUE(FailedCleanly(r)) << r.exitCode << " " << r.out;
      EXPECT_NE(r.err.find("the reply holds no credentials"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
    SCOPED_TRACE(args[0] + " " + args[1] + " over the whole reply");
    auto ok = RelayedOver(args, good);
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_NE(ok.out.find(kCreds), std::string::npos) << ok.out;
    if (good == listed) {
      auto none = RelayedOver(args, "[]");
      EXPECT_EQ(none.exitCode, 0) << none.err;
    }
  }
}

// A relayed read of a secret's value passes where the reply holds the
// value of the name asked, whatever text it is ("ok", a blank, ""), and
// prints the reply as the relay prints it; a reply without it fails.
TEST_F(DeclaredReplies, ARelayedSecretsValueIsTheValueOfTheNameAsked) {
  struct Case {
    std::vector<std::string> args;
    std::string response;
    int exit;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"get-secret-value", "-n", "/db/pw"}, R"({"/db/pw":"ok"})", 0, "{\n  \"/db/pw\": \"ok\"\n}\n\n"},
      {{"get-secret-value", "-n", "/db/pw"}, R"({"/db/pw":" "})", 0, "{\n  \"/db/pw\": \" \"\n}\n\n"},
      {{"get-secret-value", "-n", "/db/pw"}, R"({"/db/pw":""})", 0, "{\n  \"/db/pw\": \"\"\n}\n\n"},
      {{"get-secret-value", "-n", "/db/pw"}, R"(["ok"])", 0, "ok\n"},
      {{"get-secret-value", "-n", "/db/pw", "--json"},
       R"({"/db/pw":"ok"})",
       0,
       "{\n  \"/db/pw\": \"ok\"\n}\n"},
      {{"get-secret-value", "-n", "/a", "-n", "/b"},
       R"({"/a":"1","/b":""})",
       0,
       "{\n  \"/a\": \"1\",\n  \"/b\": \"\"\n}\n\n"},
      {{"get-secret-value", "-n", "/db/pw"}, "null", 1, ""},
      {{"get-secret-value", "-n", "/db/pw"}, "{}", 1, ""},
      {{"get-secret-value", "-n", "/db/pw"}, R"({"/other":"v"})", 1, ""},
      {{"get-secret-value", "-n", "/db/pw"}, R"({"/db/pw":null})", 1, ""},
      {{"get-secret-value", "-n", "/db/pw", "--json"}, "null", 1, ""},
      {{"get-secret-value", "-n", "/a", "-n", "/b"}, R"({"/a":"1"})", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " over " + c.response);
    auto r = RelayedOver(c.args, c.response);
    if (c.exit == 0) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, c.out);
    } else {
      EXPECT_TRUE(FailedCleanly(r)) << r.exitCode << " " << r.out;
      EXPECT_NE(r.err.find("the reply holds no value"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
}

// The other relayed value reads: no value (null, an empty record) fails;
// a value of any text is printed.
TEST_F(DeclaredReplies, ARelayedValueReadWithoutAValueFails) {
  const std::vector<std::vector<std::string>> commands = {
      {"get-rotated-secret-value", "-n", "/r"}, {"rotated-secret", "get-value", "-n", "/r"},
      {"get-certificate-value", "-n", "/c"},    {"export-classic-key", "-n", "/k"},
      {"get-target-details", "-n", "/t"},       {"target", "get-details", "-n", "/t"},
  };
  for (const auto& args : commands) {
    for (const std::string response : {"null", "{}", "[]"}) {
      SCOPED_TRACE(args[0] + " " + args[1] + " over " + response);
      auto r = RelayedOver(args, response);
      EXPECT_TRUE(FailedCleanly(r)) << r.exitCode << " " << r.out;
      EXPECT_NE(r.err.find("the reply holds no value"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
    for (const std::string value : {"ok", " "}) {
      SCOPED_TRACE(args[0] + " " + args[1] + " over [" + value + "]");
      auto r = RelayedOver(args, "[\"" + value + "\"]");
      EXPECT_EQ(r.exitCode, 0) << r.err;
      // A certificate's value prints as the reply came, as JSON.
      EXPECT_EQ(r.out, args[0] == "get-certificate-value" ? "[\n  \"" + value + "\"\n]\n" : value + "\n");
    }
  }
}

// A fragments document without a fragment writes no file, on the gateway's
// own road and relayed: one there stays as it was, none is made.
TEST_F(DeclaredReplies, AFragmentsDocumentWithoutAFragmentWritesNoFile) {
  const std::string file = dir_ + "/customer_fragments.json";
  const std::vector<std::string> args = {"gateway-download-customer-fragments", "-f", dir_};
  const std::string good = R"({"customer_fragments":[{"id":"cf-1","value":"s3cret-Fr4gW8vT"}]})";
  for (const bool existing : {false, true}) {
    if (existing) std::ofstream(file) << kKeptFragments;
    for (const bool relayed : {false, true}) {
      for (const std::string document :
           {"{}", R"({"customer_fragments":[]})", R"({"customer_fragments":null})"}) {
        SCOPED_TRACE(std::string(relayed ? "relayed, " : "") + (existing ? "over a file, " : "") + document);
        auto r = Download(args, relayed, document, existing);
        EXPECT_TRUE(FailedCleanly(r)) << r.exitCode << " " << r.out;
        EXPECT_NE(r.err.find("the reply holds no customer fragment"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Customer fragments downloaded"), std::string::npos) << r.out;
        if (existing) {
          EXPECT_EQ(fake::ReadAll(file), kKeptFragments);
        } else {
          EXPECT_FALSE(std::filesystem::exists(file));
        }
      }
    }
  }
  for (const bool relayed : {false, true}) {
    SCOPED_TRACE(relayed ? "relayed, the whole document" : "the whole document");
    std::filesystem::remove(file);
    auto ok = Download(args, relayed, good, false);
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_NE(ok.out.find("Customer fragments downloaded"), std::string::npos) << ok.out;
    EXPECT_EQ(Canon(fake::ReadAll(file)), Canon(good));
  }
}

}  // namespace
}  // namespace morvelin::e2e
