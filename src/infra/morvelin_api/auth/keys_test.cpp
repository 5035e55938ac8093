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

#include "infra/morvelin_api/auth/test_keys.h"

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
    if (!text) GTEST_SKIP() << "ssh-keygen is not installed";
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
  EXPECT_EQ(ed.error().Message(), "unsupported private key type for the certificate challenge");
}

}  // namespace
}  // namespace morvelin::auth
