#include "infra/pki_utils/ssh_keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::pki_utils {
namespace {

using pki_testing::RunCommand;
using pki_testing::TempDir;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The public line of the key file as OpenSSH's own tool prints it, without
// its comment and line feed.
std::string sshKeygenPublic(const std::string& file) {
  auto [out, status] = RunCommand("ssh-keygen -y -f " + file);
  EXPECT_EQ(status, 0) << out;
  auto first = out.find(' ');
  auto second = out.find_first_of(" \n", first + 1);
  return out.substr(0, second);
}

// Keys made by ssh-keygen now, in its own format and in the PEM forms.
TEST(SshKeys, DerivedPublicKeyAndAlgorithmMatchSshKeygen) {
  TempDir dir;
  struct Case {
    std::string args, wantAlgorithm;
  };
  const std::vector<Case> cases = {
      {"-t ed25519", "ED25519"},
      {"-t rsa -b 2048", "RSA2048"},
      {"-t rsa -b 3072 -m PEM", "RSA3072"},
      {"-t rsa -b 1024", "RSA2048"},
      {"-t rsa -b 4096 -m PKCS8", "RSA4096"},
      {"-t ecdsa -b 256", "ECDSA256"},
      {"-t ecdsa -b 384 -m PEM", "ECDSA384"},
      {"-t ecdsa -b 521 -m PKCS8", "ECDSA521"},
  };
  int n = 0;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.args);
    const std::string file = dir.path() + "/k" + std::to_string(n++);
    auto [out, status] = RunCommand("ssh-keygen -q -N '' -C c@h " + tc.args + " -f " + file);
    ASSERT_EQ(status, 0) << out;
    const std::string pem = readFile(file);

    auto line = AuthorizedKeyFromPrivateKey(pem);
    ASSERT_TRUE(line.has_value()) << line.error().Message();
    EXPECT_EQ(*line, sshKeygenPublic(file));
    EXPECT_EQ(line->find('\n'), std::string::npos);

    auto algorithm = KeyAlgorithmFromPrivateKey(pem);
    ASSERT_TRUE(algorithm.has_value()) << algorithm.error().Message();
    EXPECT_EQ(*algorithm, tc.wantAlgorithm);
  }
}

TEST(SshKeys, Failures) {
  auto line = AuthorizedKeyFromPrivateKey("not a key");
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error().Message(), "failed to parse private key: ssh: no key found");
  auto algorithm = KeyAlgorithmFromPrivateKey("not a key");
  ASSERT_FALSE(algorithm.has_value());
  EXPECT_EQ(algorithm.error().Message(),
            "failed to parse existing private key to detect algorithm: ssh: no key found");
  // A P-224 key has no SSH form.
  auto p224 = pki_testing::NewEcKey("P-224").PrivatePem();
  EXPECT_FALSE(AuthorizedKeyFromPrivateKey(p224).has_value());
}

TEST(SshKeys, RsaAlgorithmBySize) {
  for (auto [bits, want] : std::vector<std::pair<int, std::string>>{
           {1024, "RSA2048"}, {2048, "RSA2048"}, {2049, "RSA3072"}, {3072, "RSA3072"}, {4096, "RSA4096"},
           {8192, "RSA4096"}})
    EXPECT_EQ(RsaKeyAlgorithm(bits), want) << bits;
}

}  // namespace
}  // namespace morvelin::pki_utils
