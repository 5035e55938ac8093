// generate-csr as a user runs it against the fake platform: requests signed
// remotely with a QMX key's fragments and locally with a classic key's
// value, each checked by `openssl req -verify`.
#include <gtest/gtest.h>

#include <fstream>

#include "road.h"
#include "sdk/client.h"

namespace morvelin::e2e {
namespace {

class CsrE2E : public MainRoad {
 protected:
  // `openssl req` over the request text; its standard output (with the
  // verification line on standard error folded in).
  ProcessResult OpensslReq(const std::string& pem, const std::vector<std::string>& extra) {
    const std::string path = dir_.path() + "/req.pem";
    std::ofstream(path) << pem;
    std::vector<std::string> args{"req", "-in", path, "-noout"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProcess("/usr/bin/openssl", args, {});
  }

  std::string PublicKeyOf(const std::string& pemFile, bool fromRequest) {
    const std::string path = dir_.path() + "/in.pem";
    std::ofstream(path) << pemFile;
    auto r = fromRequest ? RunProcess("/usr/bin/openssl", {"req", "-in", path, "-noout", "-pubkey"}, {})
                         : RunProcess("/usr/bin/openssl", {"pkey", "-in", path, "-pubout"}, {});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }

  // A classic key made by the real client.
  void ClassicKey(const std::string& name, const std::string& type) {
    auto c = SdkClient();
    ASSERT_TRUE(c) << c.error().Message();
    types::CreateClassicKeyInput in;
    in.Name = name;
    in.KeyType = types::ClassicKeyType(type);
    auto out = (*c)->CreateClassicKey(in);
    ASSERT_TRUE(out) << out.error().Message();
  }

  TempDir dir_;
};

constexpr const char* kCsrBegin = "-----BEGIN CERTIFICATE REQUEST-----";

TEST_F(CsrE2E, QmxKeySignsThroughItsFragments) {
  auto created = Run({"create-qmx-key", "-n", "/qmx", "-a", "RSA2048"});
  ASSERT_EQ(created.exitCode, 0) << created.err;

  auto r = Run({"generate-csr", "-n", "/qmx", "-k", "qmx", "-c", "svc.example.com", "--org", "Acme", "--country",
                "IL", "--alt-names", "a.example.com, b.example.com", "--ip-addresses", "10.1.2.3",
                "--email-addresses", "ops@example.com", "--key-usage", "digitalSignature,keyEncipherment",
                "--ext-key-usage", "serverAuth", "--hash-algorithm", "SHA384"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(r.out.starts_with(kCsrBegin)) << r.out;
  EXPECT_EQ(r.out.find("PRIVATE KEY"), std::string::npos);

  auto v = OpensslReq(r.out, {"-verify", "-text"});
  ASSERT_EQ(v.exitCode, 0) << v.err;
  EXPECT_NE(v.err.find("verify OK"), std::string::npos) << v.err;
  for (const char* want : {"CN = svc.example.com", "O = Acme", "C = IL", "DNS:a.example.com, DNS:b.example.com",
                           "IP Address:10.1.2.3", "email:ops@example.com", "Digital Signature, Key Encipherment",
                           "TLS Web Server Authentication", "sha384WithRSAEncryption", "Public-Key: (2048 bit)"}) {
    EXPECT_NE(v.out.find(want), std::string::npos) << want << "\n" << v.out;
  }
}

TEST_F(CsrE2E, GeneratedQmxKeyAndAnExistingOneAreBothUsed) {
  auto first = Run({"generate-csr", "-n", "/gen", "-g", "-k", "QMX", "-a", "RSA2048", "-c", "one"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  auto v1 = OpensslReq(first.out, {"-verify"});
  EXPECT_EQ(v1.exitCode, 0) << v1.err;

  // The key exists now: the creation's "AlreadyExists" is not an error and
  // the existing key signs.
  auto second = Run({"generate-csr", "-n", "/gen", "-g", "-k", "qmx", "-a", "RSA2048", "-c", "two"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  auto v2 = OpensslReq(second.out, {"-verify", "-subject"});
  EXPECT_EQ(v2.exitCode, 0) << v2.err;
  EXPECT_NE(v2.out.find("CN = two"), std::string::npos) << v2.out;
  EXPECT_EQ(PublicKeyOf(first.out, true), PublicKeyOf(second.out, true));
}

TEST_F(CsrE2E, ClassicKeysSignLocallyAndExportTheirKey) {
  ClassicKey("/rsa", "RSA2048");
  ClassicKey("/ec", "EC256");

  auto plain = Run({"generate-csr", "-n", "/ec", "-k", "classic-key", "-c", "ec.example.com"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  auto v = OpensslReq(plain.out, {"-verify", "-text"});
  ASSERT_EQ(v.exitCode, 0) << v.err;
  EXPECT_NE(v.out.find("ecdsa-with-SHA256"), std::string::npos) << v.out;
  EXPECT_EQ(plain.out.find("PRIVATE KEY"), std::string::npos);

  auto exported =
      Run({"generate-csr", "-n", "/rsa", "-k", "classic-key", "-c", "rsa.example.com", "--export-private-key"});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  const size_t key = exported.out.find("-----BEGIN RSA PRIVATE KEY-----");
  ASSERT_NE(key, std::string::npos) << exported.out;
  const std::string csr = exported.out.substr(0, key);
  ASSERT_TRUE(csr.starts_with(kCsrBegin));
  EXPECT_EQ(OpensslReq(csr, {"-verify"}).exitCode, 0);
  EXPECT_EQ(PublicKeyOf(csr, true), PublicKeyOf(exported.out.substr(key), false));

  auto json = Run({"generate-csr", "-n", "/ec", "-k", "classic-key", "-c", "j", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_TRUE(JsonTexts(json.out)["data"].starts_with(kCsrBegin)) << json.out;
}

TEST_F(CsrE2E, RefusalsGoToStandardErrorAlone) {
  ClassicKey("/aes", "AES256GCM");
  ClassicKey("/ec", "EC256");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-g", "-k", "qMx", "-a", "EC256", "-c", "x"}, "qmx keys only support RSA key algorithms"},
      {{"-k", "qmx", "--export-private-key", "-c", "x"}, "exporting the private key is not supported for QMX keys"},
      {{"-k", "classic-key", "-a", "RSA2048", "-c", "x"}, "no need to give algorithm if the key exist"},
      {{"-g", "-k", "classic-key", "-a", "MLDSA65", "-c", "x"}, "unsupported algorithm MLDSA65 for generating CSR"},
      {{"-g", "-k", "classic-key", "-c", "x"}, "you have to give algorithm if you want to generate new key"},
      {{"-g", "-k", "other", "-a", "RSA2048", "-c", "x"}, "invalid key type other"},
      {{"-k", "classic-key", "-c", "  "}, "common name is required"},
      {{"-k", "classic-key", "-c", "x", "--hash-algorithm", "sha1"},
       "unsupported hash algorithm sha1 for generating CSR"},
      {{"-k", "classic-key", "-c", "x", "-n", "/ec", "--ip-addresses", "10.0.0.256"},
       "invalid IP address: 10.0.0.256"},
      {{"-k", "classic-key", "-c", "x", "-n", "/aes"}, "invalid item type CLASSIC_KEY"},
      {{"-k", "classic-key", "-c", "x", "-n", "/missing"}, "cannot get key /missing: "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"generate-csr", "-n", "/k"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.err << " " << r.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_TRUE(r.err.starts_with(c.err)) << c.err << "\n" << r.err;
  }
}

}  // namespace
}  // namespace morvelin::e2e
