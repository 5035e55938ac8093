// The stand-in platform of the generate-ca tests, which does the certificate
// work for real with openssl, and their fixture (included by
// generate_ca_test.cpp and generate_intermediate_ca_test.cpp only).
#pragma once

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

namespace morvelin::commands::testing {

using pki_testing::RunCommand;

// Each write call appends to log before it does its work, so a refused or failed call still shows
// there. Keys and certificates live as files in the temporary directory under names built by
// file(), while items holds just what DescribeItem returns. A key must therefore be created or
// uploaded before a call that signs with it or reads its public half.
class CAPlatform : public client::testing::FakeClient {
 public:
  explicit CAPlatform(const pki_testing::TempDir& dir) : dir_(dir) {}

  std::vector<std::string> log;  // "op name", in call order
  std::map<std::string, types::Item> items;
  std::vector<types::CreateCertIssuerInput> issuers;
  std::vector<types::SignPKICertInput> signs;
  std::vector<types::CreateKeyInput> keys;
  std::vector<types::UploadRSAKeyInput> uploads;
  // Names that DeleteItem refuses; their items stay in the map.
  std::set<std::string> failDelete;
  bool failUpdate = false;
  // The decoded template of the latest self-signed key, without the [req] header that CreateKey
  // puts before it.
  std::string rootConf;

  // Leaves no entry in log, so tests that compare the whole log do not see lookups.
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override {
    auto it = items.find(in.Name);
    if (it == items.end()) return Fail("item not found");
    return types::DescribeItemOutput{it->second};
  }
  // Makes a real 2048-bit RSA key whatever algorithm was asked for. Just a self-signed template
  // also yields a certificate; otherwise no pem file exists for the name until something else
  // writes one.
  Result<types::CreateKeyOutput> CreateKey(const types::CreateKeyInput& in) override {
    log.push_back("CreateKey " + in.Name);
    keys.push_back(in);
    const std::string key = path(in.Name, "key");
    if (RunCommand("openssl genrsa -out " + key + " 2048").second != 0) return Fail("genrsa failed");
    types::Item item;
    item.ItemName = in.Name;
    if (in.CertificateTemplateInfo && in.CertificateTemplateInfo->SelfSignedEnabled) {
      rootConf = *urlx::Base64StdDecode(in.CertificateTemplateInfo->CsrCNFBase64);
      // The header points at the sections distinguished_name and v3_req, so the template text has
      // to define both or openssl refuses the request.
      const std::string conf = dir_.Write("root.cnf", "[req]\nprompt = no\ndistinguished_name = distinguished_name\n"
                                                      "x509_extensions = v3_req\n" + rootConf + "\n");
      // The template's TTL goes to -days, so it counts days here.
      auto made = RunCommand("openssl req -x509 -new -key " + key + " -config " + conf + " -days " +
                             std::to_string(in.CertificateTemplateInfo->TTL) + " -out " + path(in.Name, "pem"));
      if (made.second != 0) return Fail("req failed: {}", made.first);
      // The item carries base64 of the PEM text, not of the DER bytes.
      item.Certificates = urlx::Base64StdEncode(RunCommand("cat " + path(in.Name, "pem")).first);
    }
    items[in.Name] = item;
    return types::CreateKeyOutput{};
  }
  Result<types::CreateCertificateOutput> CreateCertificate(const types::CreateCertificateInput& in) override {
    log.push_back("CreateCertificate " + in.Name);
    // The subscript creates the item on first use and keeps what an existing one already holds.
    items[in.Name].ItemName = in.Name;
    return types::CreateCertificateOutput{};
  }
  Result<types::CreateCertIssuerOutput> CreateCertIssuer(const types::CreateCertIssuerInput& in) override {
    log.push_back("CreateCertIssuer " + in.Name);
    issuers.push_back(in);
    types::Item item;
    item.ItemName = in.Name;
    // One fixed ID for every issuer; the SCEP test expects it at the end of the profile's address.
    item.DisplayId = "disp-7";
    item.ItemGeneralInfo->CertificateIssueInfo = in.IssueInfo;
    // A signing request names the issuer alone, so this entry is what leads SignPKICert to the key
    // and certificate files.
    signerOf_[in.Name] = in.SignerKeyName;
    items[in.Name] = item;
    return types::CreateCertIssuerOutput{};
  }
  // Issues with the issuer's signer key: a CA certificate with the path
  // length asked for.
  Result<types::SignPKICertOutput> SignPKICert(const types::SignPKICertInput& in) override {
    log.push_back("SignPKICert " + in.IssuerName);
    signs.push_back(in);
    // An issuer that was never created gives an empty signer name, whose files do not exist, so
    // openssl fails and the call returns an error.
    const std::string signer = signerOf_[in.IssuerName];
    const std::string pub = dir_.Write("client.pub", std::string(in.ClientPublicKey.begin(), in.ClientPublicKey.end()));
    // A MaxPathLen of 1 gives "critical,CA:TRUE,pathlen:1"; an unset one leaves pathlen out, which
    // means no limit.
    const std::string ext = dir_.Write(
        "ca.ext", "[v3]\nbasicConstraints = critical,CA:TRUE" +
                      (in.MaxPathLen ? ",pathlen:" + std::to_string(*in.MaxPathLen) : std::string()) +
                      "\nkeyUsage = critical,keyCertSign,cRLSign,digitalSignature\n");
    const std::string out = dir_.path() + "/issued.pem";
    // With -force_pubkey the certificate carries the client's public key, so neither a signing
    // request nor the client's private key is needed. The output file is reused by each call and
    // read back at once.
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
    // Written under the same names that path() gives, so an uploaded key can sign just like a
    // created one. Write takes the bare file name, hence file() here and path() in the openssl
    // commands.
    dir_.Write(file(in.Name, "key"), in.RSAPrivateKey->PEM);
    dir_.Write(file(in.Name, "pem"), std::string(in.CertByte.begin(), in.CertByte.end()));
    items[in.Name].ItemName = in.Name;
    return types::UploadRSAKeyOutput{};
  }
  Result<types::ObtainRSAPubKeyOutput> ObtainRSAPubKey(const types::ObtainRSAPubKeyInput& in) override {
    log.push_back("ObtainRSAPubKey " + in.KeyName);
    types::ObtainRSAPubKeyOutput o;
    // The redirect drops what openssl says on stderr, leaving the PEM alone.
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
    // Replies 400 to a body or key value that cannot be read, 500 when the root cannot be made,
    // and 201 otherwise. The request is kept in classicKeys before the work starts, so refused
    // ones count too once their body parses.
    gwCreateClassicKeyInput in;
    if (!json::Unmarshal(r.body, in)) return fake::Reply::Json(400, "{}");
    classicKeys.push_back(in);
    if (in.CertificateTemplateInfo && in.CertificateTemplateInfo->SelfSignedEnabled) {
      // Going through CreateKey also adds to log, keys and items; the other branch touches none of
      // the three.
      types::CreateKeyInput key;
      key.Name = in.Name;
      key.CertificateTemplateInfo = in.CertificateTemplateInfo;
      if (!CreateKey(key)) return fake::Reply::Json(500, "{}");
    } else {
      const std::string der = dir_.Write("value.der", *urlx::Base64StdDecode(in.ValueBase64));
      // Converts the DER value to PEM under the usual key name, so later commands can sign with
      // it.
      if (RunCommand("openssl ec -inform DER -in " + der + " -out " + path(in.Name, "key")).second != 0)
        return fake::Reply::Json(400, "{}");
      dir_.Write(file(in.Name, "pem"), in.PemEncodedCertificate);
    }
    return fake::Reply::Json(201, "{}");
  }
  std::vector<gwCreateClassicKeyInput> classicKeys;

  Result<types::UpdateItemOutput> UpdateItem(const types::UpdateItemInput& in) override {
    log.push_back("UpdateItem " + in.Name);
    // Refused after logging, so a test can see that the attempt was made. A successful update
    // changes no item.
    if (failUpdate) return Fail("update refused");
    return types::UpdateItemOutput{};
  }
  Result<types::DeleteItemOutput> DeleteItem(const types::DeleteItemInput& in) override {
    // Deleting an unknown name succeeds, and the key files stay on disk in either case.
    log.push_back("DeleteItem " + in.Name);
    EXPECT_EQ(in.DeleteInDays, -1);
    EXPECT_TRUE(in.DeleteImmediately);
    if (failDelete.count(in.Name)) return Fail("locked");
    items.erase(in.Name);
    return types::DeleteItemOutput{};
  }

  // A leaf for a fresh key, issued with an uploaded key and its certificate.
  std::string IssueLeaf(const std::string& keyName) {
    // Both file names are fixed, so a second call overwrites the first leaf. The signing request
    // goes through the pipe and never reaches the disk.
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
  // Turns "/a/b c" with "key" into "_a_b_c.key", which keeps every file directly in the directory
  // and lets paths stand unquoted in shell commands. Names that differ only in "/", " " and "_"
  // share a file.
  static std::string file(std::string name, const std::string& ext) {
    for (auto& c : name)
      if (c == '/' || c == ' ') c = '_';
    return name + "." + ext;
  }
  // Held by reference, so the directory must outlive the platform.
  const pki_testing::TempDir& dir_;
  // Issuer name to the name of its signer key.
  std::map<std::string, std::string> signerOf_;
};

class GenerateCATest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Engages GeneralSettings with default values, so the account has settings to read.
    sdk::GetAccountDetailsOutput account;
    account.GeneralSettings.emplace();
    platform.account = account;
  }

  template <class C>
  std::optional<Error> Run(C& cmd, bool curl = false) {
    // Runs PreRun and then Run, and returns the first error or nullopt, so ASSERT_FALSE(Run(cmd))
    // asserts success. PostRun and Output are not called, and text printed to the context is
    // dropped.
    std::ostringstream text;
    cli::Context fctx("", {}, {}, {}, nullptr, &text);
    if (auto p = cmd.PreRun({}, fctx, curl); !p) return p.error();
    auto r = cmd.Run({}, &platform, curl);
    if (r.error) return *r.error;
    return std::nullopt;
  }

  // A valid command for tests to alter. The stray space and the blank entry in AllowedDomains are
  // there to exercise the parsing of the list.
  GenerateCA CA(const std::string& chain, int64_t maxPathLen, const std::string& ttl = "36h") {
    GenerateCA c;
    c.PkiChainName = chain;
    c.AllowedDomains = " example.com, ,example.org";
    c.Alg = "rsa2048";
    c.MaxPathLen = maxPathLen;
    c.MaxTTL = ttl;
    return c;
  }

  // Must stay above platform: members are built in this order and destroyed in reverse, and
  // platform refers to dir.
  pki_testing::TempDir dir;
  CAPlatform platform{dir};
};

}  // namespace morvelin::commands::testing
