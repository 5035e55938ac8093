#include "infra/morvelin_api/auth/keys.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/testing/scratch_dir.h"
#include "infra/morvelin_api/auth/test_keys.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "core/testing/skip.h"

namespace morvelin::auth {
namespace {

// A key in OpenSSH's own format, written by ssh-keygen.
std::optional<std::string> OpenSshKey(const std::string& type) {
  if (std::system("command -v ssh-keygen >/dev/null 2>&1") != 0) return std::nullopt;
  auto dir = std::filesystem::temp_directory_path() / ("mv-ssh-" + std::to_string(::getpid()) + type);
  std::filesystem::create_directories(dir);
  auto path = dir / "id";
  std::string cmd = "ssh-keygen -q -t " + type + " -N '' -f " + path.string() + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return std::nullopt;
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::filesystem::remove_all(dir);
  return ss.str();
}

std::string Capture(const std::string& cmd) { return pki_testing::RunCommand(cmd).first; }

// A private key made by the openssl program, as PEM.
std::string Openssl(const std::string& args) { return Capture("(openssl " + args + " 2>/dev/null)"); }

TEST(PrivateKey, SignsWithRsaAndEcdsaKeysThatVerify) {
  for (auto* gen : {&testkeys::NewRsa, &testkeys::NewEc}) {
    testkeys::KeyPair kp = (*gen)();
    auto key = PrivateKey::Parse(kp.privatePem);
    ASSERT_TRUE(key) << key.error().Message();
    auto sig = key->SignSHA256("hello");
    ASSERT_TRUE(sig);
    EXPECT_TRUE(testkeys::Verify(kp.publicPem, "hello", *sig));
    EXPECT_FALSE(testkeys::Verify(kp.publicPem, "other", *sig));
  }
}

TEST(PrivateKey, ReadsOpenSshKeys) {
  for (std::string type : {"ecdsa", "rsa"}) {
    auto text = OpenSshKey(type);
    if (!text) MORVELIN_SKIP_UNLESS_CI("ssh-keygen is not installed");
    ASSERT_NE(text->find("BEGIN OPENSSH PRIVATE KEY"), std::string::npos);
    auto key = PrivateKey::Parse(*text);
    ASSERT_TRUE(key) << type;
    EXPECT_TRUE(type == "rsa" ? key->IsRSA() : key->IsECDSA());
    auto sig = SignCertChallenge("challenge", *text);
    ASSERT_TRUE(sig);
    EXPECT_TRUE(testkeys::Verify(testkeys::PublicPem(key->pkey()), "challenge", *sig));
  }
}

TEST(SignCertChallenge, RefusesWhatItCannotUse) {
  EXPECT_EQ(SignCertChallenge("c", "not a key").error().Message(), "failed to parse private key");
  // Another algorithm: an error, never an empty signature.
  auto ed = SignCertChallenge("c", testkeys::NewEd25519().privatePem);
  ASSERT_FALSE(ed);
  EXPECT_EQ(ed.error().Message(), "unsupported private key type for the certificate challenge: ED25519");
  const test_env::ScratchDir paramsDir("mv-dsa");
  const std::filesystem::path params = paramsDir.File("params.pem");
  Capture("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out " + params.string());
  auto dsa = SignCertChallenge("c", Openssl("genpkey -paramfile " + params.string()));
  std::filesystem::remove(params);
  ASSERT_FALSE(dsa);
  EXPECT_EQ(dsa.error().Message(), "unsupported private key type for the certificate challenge: DSA");
  if (auto sshEd = OpenSshKey("ed25519")) {
    EXPECT_EQ(SignCertChallenge("c", *sshEd).error().Message(),
              "unsupported private key type for the certificate challenge: ED25519");
  }
}

// Signatures checked by the openssl program, over the challenge bytes.
TEST(SignCertChallenge, SignaturesVerifyWithOpenssl) {
  auto dir = std::filesystem::path(test_env::MakeScratchFolder("mv-chal"));
  std::filesystem::create_directories(dir);
  const std::string rsaPkcs8 = Openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048");
  std::ofstream(dir / "rsa8.pem") << rsaPkcs8;
  const std::string rsaPkcs1 = Openssl("pkey -traditional -in " + (dir / "rsa8.pem").string());
  std::string oddLabel = rsaPkcs8;
  for (const char* edge : {"BEGIN", "END"}) {
    auto p = oddLabel.find(std::string(edge) + " PRIVATE KEY");
    oddLabel.replace(p, std::string(edge).size() + 12, std::string(edge) + " CLIENT PRIVATE KEY");
  }
  struct Case {
    const char* name;
    std::string key;
    std::string challenge;
  } cases[] = {
      {"RSA PKCS#8", rsaPkcs8, "challenge-1"},
      {"RSA PKCS#1", rsaPkcs1, std::string("\x00\x01" "binary\xff", 9)},
      {"RSA under another PEM label", oddLabel, "challenge-2"},
      {"EC SEC 1 P-256", Openssl("ecparam -name prime256v1 -genkey -noout"), "challenge-3"},
      {"EC PKCS#8 P-384", Openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384"), "challenge-4"},
      {"RSA OpenSSH", OpenSshKey("rsa").value_or(""), "challenge-5"},
      {"EC OpenSSH", OpenSshKey("ecdsa").value_or(""), "challenge-6"},
      {"empty challenge", rsaPkcs8, ""},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.key.empty()) << c.name;
    auto sig = SignCertChallenge(c.challenge, c.key);
    ASSERT_TRUE(sig) << c.name << ": " << sig.error().Message();
    auto key = PrivateKey::Parse(c.key);
    ASSERT_TRUE(key) << c.name;
    std::ofstream(dir / "pub.pem") << testkeys::PublicPem(key->pkey());
    std::ofstream(dir / "data", std::ios::binary) << c.challenge;
    std::ofstream(dir / "sig", std::ios::binary) << *sig;
    std::string cmd = "openssl dgst -sha256 -verify " + (dir / "pub.pem").string() + " -signature " +
                      (dir / "sig").string() + " " + (dir / "data").string() + " 2>&1";
    EXPECT_EQ(Capture(cmd), "Verified OK\n") << c.name;
    std::ofstream(dir / "data", std::ios::binary) << c.challenge << "x";
    EXPECT_NE(Capture(cmd), "Verified OK\n") << c.name;
  }
  // ECDSA signatures differ from call to call; RSA PKCS#1 v1.5 ones do not.
  const std::string ec = cases[3].key;
  EXPECT_NE(*SignCertChallenge("c", ec), *SignCertChallenge("c", ec));
  EXPECT_EQ(*SignCertChallenge("c", rsaPkcs8), *SignCertChallenge("c", rsaPkcs8));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace morvelin::auth
