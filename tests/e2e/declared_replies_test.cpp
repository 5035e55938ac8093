// A command that makes, writes or reads a value judges the reply by what it
// hands over (a certificate, credentials, a secret's value, a fragments
// document) before anything is printed or written: through a gateway, a
// reply that holds none of it fails the command and every file it would
// write stays byte for byte; the whole reply passes.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/testing/account_home.h"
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
    if (c.args[0] == "get-pki-certificate") {
      bad.push_back(R"(["Success"])");
      // A pending certificate's display id stands in only where no text
      // of a certificate came beside it.
      bad.push_back(R"({"data":"ok","cert_display_id":"dsp-Qm4Zt8"})");
    }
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

// The other relayed value reads: no value (null, an empty record or list),
// or printed lines that are a lone status word or blank, fail with the
// words of what the row declares.
TEST_F(DeclaredReplies, ARelayedValueReadWithoutAValueFails) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> commands = {
      {{"get-rotated-secret-value", "-n", "/r"}, "value"}, {{"rotated-secret", "get-value", "-n", "/r"}, "value"},
      {{"get-certificate-value", "-n", "/c"}, "certificate"}, {{"export-classic-key", "-n", "/k"}, "key"},
      {{"get-target-details", "-n", "/t"}, "target"},      {{"target", "get-details", "-n", "/t"}, "target"},
  };
  for (const auto& [args, noun] : commands) {
    for (const std::string response : {"null", "{}", "[]", R"(["ok"])", R"([" "])"}) {
      SCOPED_TRACE(args[0] + " " + args[1] + " over " + response);
      auto r = RelayedOver(args, response);
      EXPECT_TRUE(FailedCleanly(r)) << r.exitCode << " " << r.out;
      EXPECT_NE(r.err.find("the reply holds no " + noun), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
}

// The replies a gateway may send that hold nothing a command prints or
// writes: none, empty, a lone status word or blank, a status record, a
// status message.
const std::vector<std::string> kStatusReplies = {
    "{}", "[]", "null", R"(["ok"])", R"([" "])", R"({"ok":true})", R"({"status":"success","code":200})",
    R"(["Operation failed"])"};

const std::string kKeptOutput = "KEPT output Rw5Hn8Jd\n";
const std::string kPlaintext = "plain words Vq3Lm7Tz";
const std::string kCiphertext = "Y2lwaGVyLU54N1FrMlc=";
// A UID token of the platform's form: "u-" and 60 characters of base64.
const std::string kUidToken = "u-dWlkLXRva2VuLUh3NFhiOFpx" + std::string(36, 'A');
// An access key: the base64 of 32 bytes.
const std::string kAccessKey = "YWNjZXNzLWtleS1Kcjd2TDJxTTlZYzRUazhXbjZQcw==";
const std::string kCertPem = "-----BEGIN CERTIFICATE-----\nQ2VydC1Ncms0UnE5WHc=\n-----END CERTIFICATE-----\n";
const std::string kKeyPem = "-----BEGIN PRIVATE KEY-----\nS2V5LU1yazJMbThWcA==\n-----END PRIVATE KEY-----\n";

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Every command that prints or writes a member of its reply, relayed: over
// a reply without that member, with it of another type or not of its form,
// the command fails with the check's words and an existing output file
// stays byte for byte; over the whole reply it prints or writes the value.
TEST_F(DeclaredReplies, AReplyWithoutTheMemberACommandPrintsFailsAndLeavesItsFile) {
  struct Case {
    std::vector<std::string> args;
    std::string noun;
    std::vector<std::string> bad;  // beside the status replies: another type, another form
    std::string good;
    std::string shown;  // what the good reply prints, or writes into `file`
    std::string file;   // the output file; "" where the command prints
    bool printsWhole = false;  // a command that hands over a secret prints what came beside its failure
    bool statusReplies = true;  // the status replies fail with this noun (its member is the first declared)
  };
  const std::string out = dir_ + "/out";
  const std::string creds = R"({"user":")" + kCreds + R"(","password":"pw-Lk7Rb4Tq"})";
  const std::vector<Case> cases = {
      {{"decrypt", "-k", "/k", "-c", "AAAA", "-o", out}, "plaintext", {R"({"result":null})", R"({"result":5})"},
       R"({"result":")" + kPlaintext + R"("})", kPlaintext, out},
      {{"decrypt", "-k", "/k", "-c", "AAAA"}, "plaintext", {R"({"result":null})", R"({"result":["x"]})"},
       R"({"result":")" + kPlaintext + R"("})", kPlaintext + "\n"},
      {{"encrypt", "-k", "/k", "-p", "pw", "-o", out}, "ciphertext",
       {R"({"result":null})", R"({"result":7})", R"({"result":"not base64!"})", R"({"result":""})"},
       R"({"result":")" + kCiphertext + R"("})", kCiphertext, out},
      {{"encrypt", "-k", "/k", "-p", "pw"}, "ciphertext", {R"({"result":null})", R"({"result":{"a":"b"}})"},
       R"({"result":")" + kCiphertext + R"("})", kCiphertext + "\n"},
      {{"get-dynamic-secret-value", "-n", "/ds"}, "credentials", {R"({"user":5,"ttl":60})", R"({"result":"ok"})"},
       creds, kCreds},
      {{"dynamic-secret", "get-value", "-n", "/ds"}, "credentials", {R"({"user":true})"}, creds, kCreds},
      {{"get-rotated-secret-value", "-n", "/r"}, "value", {R"({"result":"ok"})", R"({"value":7})"},
       R"({"value":{"username":"u","password":"rot-pw-Xk3Tb9"}})", "rot-pw-Xk3Tb9"},
      {{"rotated-secret", "get-value", "-n", "/r"}, "value", {R"({"result":"ok"})", R"({"value":{"ok":true}})"},
       R"({"value":{"username":"u","password":"rot-pw-Xk3Tb9"}})", "rot-pw-Xk3Tb9"},
      {{"export-classic-key", "-n", "/k"}, "key", {R"({"result":"ok"})", R"({"key":1})"},
       R"({"key":)" + Quoted(kKeyPem) + "}", "S2V5LU1yazJMbThWcA=="},
      {{"get-target-details", "-n", "/t"}, "target", {R"({"result":"ok"})", R"({"value":{"db_pwd":"x"}})"},
       R"({"value":{"db_pwd":"tgt-pw-Rq4Lz8"},"target":{"target_name":"/t"}})", "tgt-pw-Rq4Lz8"},
      {{"target", "get-details", "-n", "/t"}, "target", {R"({"result":"ok"})", R"({"value":{}})"},
       R"({"value":{"db_pwd":"tgt-pw-Rq4Lz8"},"target":{"target_name":"/t"}})", "tgt-pw-Rq4Lz8"},
      {{"esm", "get", "-n", "/e", "-s", "sid-1"}, "value", {R"({"value":null})"}, R"({"value":"esm-val-Qz3Wk8"})",
       "esm-val-Qz3Wk8"},
      {{"qjn", "get", "-n", "/q", "-s", "sid-1"}, "value", {R"({"value":null})", R"({"name":"s1","id":"sid-1"})"},
       R"({"value":"qjn-val-Hm4Rt8"})", "qjn-val-Hm4Rt8"},
      // The printers of one member: a plaintext, a signature, public keys, a CSR, a token.
      {{"decrypt-gpg", "-k", "/k", "-c", "AAAA"}, "plaintext", {R"({"result":null})", R"({"result":5})"},
       R"({"result":")" + kPlaintext + R"("})", kPlaintext},
      {{"decrypt-pkcs1", "-k", "/k", "-c", "AAAA"}, "plaintext", {R"({"result":")" + kPlaintext + R"("})"},
       R"({"plaintext":")" + kPlaintext + R"("})", kPlaintext},
      {{"sign-pkcs1", "-k", "/k", "-m", "msg"}, "signature", {R"({"result":"ok"})", R"({"result":3})"},
       R"({"result":"c2lnbmVkLVF6OHdMMg=="})", "c2lnbmVkLVF6OHdMMg=="},
      {{"sign-ecdsa", "-k", "/k", "-m", "bXNn"}, "signature", {R"({"result":"Success"})", R"({"result":[]})"},
       R"({"result":"c2lnbmVkLVF6OHdMMg=="})", "c2lnbmVkLVF6OHdMMg=="},
      {{"get-rsa-public", "-n", "/k"}, "public key", {R"({"raw":"ok","ssh":"ok","pem":"ok"})", R"({"raw":1})"},
       R"({"raw":"UHViLVJ2NVRxMg==","ssh":"ssh-rsa UHViLVJ2NVRxMg==","pem":"-----BEGIN RSA PUBLIC KEY-----\nUHViLVJ2NVRxMg==\n-----END RSA PUBLIC KEY-----"})",
       "UHViLVJ2NVRxMg=="},
      {{"generate-csr", "-n", "/k", "-k", "classic-key", "-c", "cn"}, "CSR",
       {R"({"data":"ok"})", R"({"data":)" + Quoted(kCertPem) + "}"},
       R"({"data":"-----BEGIN CERTIFICATE REQUEST-----\nQ3NyLVdtNFI=\n-----END CERTIFICATE REQUEST-----\n"})",
       "Q3NyLVdtNFI="},
      {{"tokenize", "-n", "/t", "-p", "pw"}, "token", {R"({"result":null})", R"({"result":9})"},
       R"({"result":"tok-Vq3Lm7Tz"})", "tok-Vq3Lm7Tz"},
      {{"detokenize", "-n", "/t", "-c", "tok"}, "plaintext", {R"({"result":null})"},
       R"({"result":")" + kPlaintext + R"("})", kPlaintext},
      // A batch's results; an empty list, the results of an empty batch, is
      // left out: the check cannot tell it from a batch of one entry.
      {{"decrypt-batch", "--batch-data", R"([{"item_id":1,"version":1,"data":"AAAA"}])"}, "batch results",
       {R"([{"data":""}])", R"([{"error":" "}])", R"([{"data":"ok"}])", R"([{"data":"cGxhaW4="},{}])"},
       R"([{"data":"cGxhaW4tVnEzTG0="},{"error":"failed encrypt data for item 2 version 1: no key"}])",
       "cGxhaW4tVnEzTG0="},
      {{"encrypt-batch", "--batch-data", R"([{"item_id":1,"version":1,"data":"AAAA"}])"}, "batch results",
       {R"({"data":"cGxhaW4="})"}, R"([{"data":"Y2lwaGVyLVdtNA=="}])", "Y2lwaGVyLVdtNA=="},
      // A token and an access key of the platform's length alone.
      {{"uid-generate-token", "-n", "/uid"}, "token",
       {R"({"token":"u-AA=="})", R"(["Token: u-AA=="])", R"({"token":12})"}, R"({"token":")" + kUidToken + R"("})",
       kUidToken, "", true},
      // An OIDC application's client id and its secret, the one handed over
      // once: a reply without either fails, the other printed beside it.
      {{"create-oidc-app", "-n", "/app", "-p", R"([{"assignment_type":"AUTH_METHOD","access_id":"p-abcdef123456"}])"},
       "client id", {R"({"client_secret":"oidc-sec-Wq4Zr8"})", R"({"client_id":7,"client_secret":"oidc-sec-Wq4Zr8"})"},
       R"({"name":"/app","client_id":"oidc-id-Tm5Kx2","client_secret":"oidc-sec-Wq4Zr8"})", "oidc-id-Tm5Kx2", "", true},
      {{"create-oidc-app", "-n", "/app", "-p", R"([{"assignment_type":"AUTH_METHOD","access_id":"p-abcdef123456"}])"},
       "client secret", {R"({"client_id":"oidc-id-Tm5Kx2"})", R"({"client_id":"oidc-id-Tm5Kx2","client_secret":""})"},
       R"({"name":"/app","client_id":"oidc-id-Tm5Kx2","client_secret":"oidc-sec-Wq4Zr8"})", "oidc-sec-Wq4Zr8", "", true,
       false},
      {{"reset-access-key", "-n", "/am"}, "access key", {R"({"access_key":"AAAA"})", R"({"access_key":"a2V5IQ=="})", R"({"access_key":32})"},
       R"({"access_key":")" + kAccessKey + R"("})", kAccessKey, "", true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> bad = c.statusReplies ? kStatusReplies : std::vector<std::string>{};
    if (c.args[0].ends_with("-batch")) std::erase(bad, std::string("[]"));
    bad.insert(bad.end(), c.bad.begin(), c.bad.end());
    for (const auto& response : bad) {
      SCOPED_TRACE(::testing::PrintToString(c.args) + " over " + response);
      if (!c.file.empty()) std::ofstream(c.file, std::ios::trunc) << kKeptOutput;
      auto r = RelayedOver(c.args, response);
      EXPECT_TRUE(FailedCleanly(r)) << r.exitCode << " " << r.out;
      EXPECT_NE(r.err.find("the reply holds no " + c.noun), std::string::npos) << r.err;
      if (!c.printsWhole) {
        EXPECT_EQ(r.out, "");
      }
      EXPECT_EQ(r.out.find("written"), std::string::npos) << r.out;
      if (!c.file.empty()) {
        EXPECT_EQ(fake::ReadAll(c.file), kKeptOutput);
      }
    }
    SCOPED_TRACE(::testing::PrintToString(c.args) + " over the whole reply " + c.good);
    if (!c.file.empty()) std::ofstream(c.file, std::ios::trunc) << kKeptOutput;
    auto ok = RelayedOver(c.args, c.good);
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    if (c.file.empty()) {
      EXPECT_NE(ok.out.find(c.shown), std::string::npos) << ok.out;
    } else {
      EXPECT_EQ(ok.out, "output written to " + c.file + "\n");
      EXPECT_EQ(fake::ReadAll(c.file), c.shown);
    }
  }
}

// A renewal prints what its reply holds, each of its form: an issued
// certificate (and its key, where one was asked for), a pending request's
// display id and issuance token, or, where the reply holds none of them
// (a public CA's renewal), its status alone. A member printed that is not
// of its form fails the run with the check's words.
TEST_F(DeclaredReplies, ARenewalPrintsWhatItsReplyHoldsEachOfItsForm) {
  const std::vector<std::string> renew = {"renew-certificate", "-n", "/c"};
  const std::vector<std::string> withKey = {"renew-certificate", "-n", "/c", "--generate-key"};
  const std::string pending = "Successfully requested PKI certificate creation\n"
                              "Certificate with display ID dsp-Jm4Wq8 is pending validation\n"
                              "Use with issuance token rt-Xb7Kd2 to monitor certificate status\n";
  struct Case {
    std::vector<std::string> args;
    std::string reply;
    std::string out;   // exit 0: the whole standard output
    std::string noun;  // else the failure's: "the reply holds no <noun>"
  };
  const std::vector<Case> cases = {
      {renew, R"({"cert":)" + Quoted(kCertPem) + "}", "PKI certificate successfully created: " + kCertPem, ""},
      {withKey, R"({"cert":)" + Quoted(kCertPem) + R"(,"private_key":)" + Quoted(kKeyPem) + "}",
       "PKI certificate successfully created: " + kCertPem + "PKI certificate private key: " + kKeyPem, ""},
      {renew, R"({"reading_token":"rt-Xb7Kd2","cert_display_id":"dsp-Jm4Wq8"})", pending, ""},
      {renew, R"(["Successfully requested PKI public CA certificate renewal"])",
       "Successfully requested PKI public CA certificate renewal \n", ""},
      {renew, R"({"cert":"ok"})", "", "certificate"},
      {renew, R"({"cert":"-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n"})", "", "certificate"},
      {renew, R"(["PKI certificate successfully created: Success"])", "", "certificate"},
      {withKey, R"({"cert":)" + Quoted(kCertPem) + "}", "", "private key"},
      {renew, R"({"cert":)" + Quoted(kCertPem) + R"(,"private_key":" "})", "", "private key"},
      {renew, R"({"reading_token":"ok","cert_display_id":"dsp-Jm4Wq8"})", "", "issuance token"},
      {renew, R"({"reading_token":"rt-Xb7Kd2","cert_display_id":"pending"})", "", "display id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " over " + c.reply);
    auto r = RelayedOver(c.args, c.reply);
    if (c.noun.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, c.out);
    } else {
      EXPECT_TRUE(FailedCleanly(r)) << r.exitCode << " " << r.out;
      EXPECT_NE(r.err.find("the reply holds no " + c.noun), std::string::npos) << r.err;
    }
  }
}

// The classic-key decryption has no command-line node (a gateway runs it
// for its callers): with a gateway in effect it is not found here, prints
// nothing and sends the gateway nothing, whatever the gateway would answer.
TEST_F(DeclaredReplies, TheClassicKeyDecryptionIsNotFoundHereAndSendsNothing) {
  const size_t sent = gw_->Requests().size();
  for (const std::string response : {"{}", "[]", R"({"result":null})", R"(["ok"])", R"({"result":"plain"})"}) {
    SCOPED_TRACE("decrypt-with-classic-key over " + response);
    auto r = RelayedOver({"decrypt-with-classic-key", "-d", "dk-1", "-c", "AAAA"}, response);
    EXPECT_TRUE(FailedCleanly(r)) << r.exitCode << " " << r.out;
    EXPECT_NE(r.err.find("command decrypt-with-classic-key not found"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(gw_->Requests().size(), sent);
}

class CertificateFiles : public DeclaredReplies {
 protected:
  void SetUp() override {
    DeclaredReplies::SetUp();
    // The pair's write keeps its record in the account's home.
    MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
    cert_ = dir_ + "/c.pem";
    key_ = dir_ + "/k.pem";
    std::ofstream(cert_, std::ios::trunc) << kKeptPkiCert;
    std::ofstream(key_, std::ios::trunc) << kKeptOutput;
  }
  std::vector<std::string> Args() const {
    return {"get-certificate-value", "-n", "/c", "--certificate-file-output", cert_, "--private-key-file-output",
            key_};
  }
  void ExpectBothKept() const {
    EXPECT_EQ(fake::ReadAll(cert_), kKeptPkiCert);
    EXPECT_EQ(fake::ReadAll(key_), kKeptOutput);
  }
  std::string Whole() const {
    return R"({"certificate_pem":)" + Quoted(kCertPem) + R"(,"private_key_pem":)" + Quoted(kKeyPem) + "}";
  }
  std::string cert_, key_;
};

// Both files are written only where the reply holds the certificate and
// the key; anything less leaves both as they were.
TEST_F(CertificateFiles, AReplyWithoutTheCertificateOrTheKeyLeavesBothFiles) {
  std::vector<std::pair<std::string, std::string>> bad;
  for (const auto& response : kStatusReplies) bad.emplace_back(response, "certificate");
  bad.insert(bad.end(), {{R"({"certificate_pem":""})", "certificate"},
                         {R"({"status":"ok"})", "certificate"},
                         {R"({"private_key_pem":"x"})", "certificate"},
                         {R"({"certificate_pem":5,"private_key_pem":)" + Quoted(kKeyPem) + "}", "certificate"},
                         {R"({"certificate_pem":"ok","private_key_pem":)" + Quoted(kKeyPem) + "}", "certificate"},
                         {R"({"certificate_pem":)" + Quoted(kCertPem) + "}", "private key"},
                         {R"({"certificate_pem":)" + Quoted(kCertPem) + R"(,"private_key_pem":"x"})", "private key"}});
  for (const auto& [response, noun] : bad) {
    SCOPED_TRACE(response);
    auto r = RelayedOver(Args(), response);
    EXPECT_TRUE(FailedCleanly(r)) << r.exitCode << " " << r.out;
    EXPECT_NE(r.err.find("the reply holds no " + noun), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    ExpectBothKept();
  }
  auto ok = RelayedOver(Args(), Whole());
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out, "certificates written to " + cert_ + "\nprivate key written to " + key_ + "\n");
  EXPECT_EQ(fake::ReadAll(cert_), kCertPem);
  EXPECT_EQ(fake::ReadAll(key_), kKeyPem);
}

// Two outputs that name one file, by the same path cleaned or by the same
// file, are refused before anything is asked.
TEST_F(CertificateFiles, OneFileForBothOutputsIsRefusedBeforeTheRequest) {
  ASSERT_EQ(::link(cert_.c_str(), (dir_ + "/hard.pem").c_str()), 0);
  ASSERT_EQ(::symlink(cert_.c_str(), (dir_ + "/soft.pem").c_str()), 0);
  const std::vector<std::string> others = {cert_, dir_ + "/./c.pem", dir_ + "/sub/../c.pem", dir_ + "//c.pem",
                                           dir_ + "/hard.pem", dir_ + "/soft.pem"};
  std::atomic<int> asked{0};
  gw_->SetRelay([&asked, reply = ObjectReply(Whole())](const AnyMap&) {
    ++asked;
    return reply;
  });
  for (const auto& other : others) {
    SCOPED_TRACE(other);
    auto r = Relayed({"get-certificate-value", "-n", "/c", "--certificate-file-output", cert_,
                      "--private-key-file-output", other});
    EXPECT_TRUE(FailedCleanly(r)) << r.exitCode << " " << r.out;
    EXPECT_NE(r.err.find("name one file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(fake::ReadAll(cert_), kKeptPkiCert);
  }
  EXPECT_EQ(asked.load(), 0);
}

// The certificate and its key are written as one: a terminating signal at
// either rename ends the program once both are new; a kill before the
// first leaves both old; a key that cannot be written leaves the
// certificate as it was.
TEST_F(CertificateFiles, TheCertificateAndItsKeyAreWrittenAsOne) {
  struct Case {
    std::string renamedTo;
    int signal;
    bool bothNew;
  };
  const std::vector<Case> cases = {
      {"c.pem", SIGTERM, true},
      {"k.pem", SIGTERM, true},
      {"c.pem", SIGINT, true},
      {"k.pem", SIGHUP, true},
      {"c.pem", SIGKILL, false},
  };
  gw_->SetRelay([reply = ObjectReply(Whole())](const AnyMap&) { return reply; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.renamedTo + " " + std::to_string(c.signal));
    std::ofstream(cert_, std::ios::trunc) << kKeptPkiCert;
    std::ofstream(key_, std::ios::trunc) << kKeptOutput;
    auto opts = Options();
    std::erase(opts.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
    opts.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
    opts.env["LD_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(MORVELIN_E2E_KILL_AT_RENAME_SHIM);
    opts.env["MORVELIN_TEST_KILL_AT_RENAME_TO"] = c.renamedTo;
    opts.env["MORVELIN_TEST_KILL_AT_RENAME_SIGNAL"] = std::to_string(c.signal);
    auto r = RunMorvelin(Args(), opts);
    EXPECT_EQ(r.exitCode, 128 + c.signal) << r.err;
    if (c.bothNew) {
      EXPECT_EQ(fake::ReadAll(cert_), kCertPem);
      EXPECT_EQ(fake::ReadAll(key_), kKeyPem);
    } else {
      ExpectBothKept();
    }
  }
  // A key whose file cannot be made: nothing is written.
  std::ofstream(cert_, std::ios::trunc) << kKeptPkiCert;
  auto r = Relayed({"get-certificate-value", "-n", "/c", "--certificate-file-output", cert_,
                    "--private-key-file-output", dir_ + "/no-such-folder/k.pem"});
  EXPECT_TRUE(FailedCleanly(r)) << r.exitCode << " " << r.out;
  EXPECT_NE(r.err.find("failed to write file"), std::string::npos) << r.err;
  EXPECT_EQ(fake::ReadAll(cert_), kKeptPkiCert);
}

// A run killed between the two renames leaves a new certificate beside the
// old key, and one killed before the first leaves both old, each with the
// record of its write: the next run, whatever it runs (here one that writes
// nothing, its reply refused), first finishes the pair, both new, and says
// so; a pair whose key the user changed meanwhile is left as it is, and the
// run says why. A run after that has nothing to finish.
TEST_F(CertificateFiles, TheNextRunFinishesAPairAKillLeftUnmatched) {
  const std::string folder = std::filesystem::canonical(dir_).string();
  const std::string which = "the write of " + folder + "/c.pem and " + folder + "/k.pem that a run cut short ";
  const std::string kUsersKey = "USER's key Lq4Vm7Tc\n";
  struct Case {
    std::string killedAt;
    bool keyChanged;
    std::string cert, key, said;
  };
  const std::vector<Case> cases = {
      {"k.pem", false, kCertPem, kKeyPem, which + "was finished: both hold what that run wrote\n"},
      {"c.pem", false, kCertPem, kKeyPem, which + "was finished: both hold what that run wrote\n"},
      {"c.pem", true, kKeptPkiCert, kUsersKey,
       which + "cannot be finished: " + folder + "/k.pem was changed since; no file was changed; what that run " +
           "wrote for " + folder + "/c.pem is left in " + folder + "/.c.pem.morvelin-tmp-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.killedAt + (c.keyChanged ? ", the key changed" : ""));
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      if (e.path().filename().string().find(".morvelin-tmp-") != std::string::npos) std::filesystem::remove(e);
    }
    std::ofstream(cert_, std::ios::trunc) << kKeptPkiCert;
    std::ofstream(key_, std::ios::trunc) << kKeptOutput;
    gw_->SetRelay([reply = ObjectReply(Whole())](const AnyMap&) { return reply; });
    auto opts = Options();
    std::erase(opts.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
    opts.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
    opts.env["LD_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(MORVELIN_E2E_KILL_AT_RENAME_SHIM);
    opts.env["MORVELIN_TEST_KILL_AT_RENAME_TO"] = c.killedAt;
    auto killed = RunMorvelin(Args(), opts);
    ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.err;
    EXPECT_EQ(fake::ReadAll(cert_), c.killedAt == "k.pem" ? kCertPem : kKeptPkiCert);
    EXPECT_EQ(fake::ReadAll(key_), kKeptOutput);
    if (c.keyChanged) {
      std::ofstream(key_ + ".new") << kUsersKey;
      std::filesystem::rename(key_ + ".new", key_);
    }
    auto next = RelayedOver(Args(), "{}");
    EXPECT_TRUE(FailedCleanly(next)) << next.exitCode << " " << next.out;
    EXPECT_NE(next.err.find(c.said), std::string::npos) << next.err;
    EXPECT_NE(next.err.find("the reply holds no certificate"), std::string::npos) << next.err;
    EXPECT_EQ(fake::ReadAll(cert_), c.cert);
    EXPECT_EQ(fake::ReadAll(key_), c.key);
    auto again = RelayedOver(Args(), "{}");
    EXPECT_EQ(again.err.find("cut short"), std::string::npos) << again.err;
    EXPECT_EQ(fake::ReadAll(cert_), c.cert);
    EXPECT_EQ(fake::ReadAll(key_), c.key);
  }
}

// Where the account's folder cannot hold the record (something that is no
// folder stands where its folder goes), both files are still written, and
// the run warns that a kill between the renames would leave them unmatched.
TEST_F(CertificateFiles, APairThatCannotBeRecordedIsWrittenWithAWarning) {
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  const std::string account = std::string(pw->pw_dir) + "/.morvelin";
  std::filesystem::create_directories(account);
  const std::string records = account + "/unfinished-writes";
  std::ofstream(records) << kKeptFragments;
  auto r = RelayedOver(Args(), Whole());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "certificates written to " + cert_ + "\nprivate key written to " + key_ + "\n");
  EXPECT_NE(r.err.find("warning: the write cannot be recorded: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("; a kill between the renames would leave " + cert_ + " and " + key_ + " unmatched\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(fake::ReadAll(cert_), kCertPem);
  EXPECT_EQ(fake::ReadAll(key_), kKeyPem);
  EXPECT_EQ(fake::ReadAll(records), kKeptFragments);
  std::filesystem::remove(records);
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
