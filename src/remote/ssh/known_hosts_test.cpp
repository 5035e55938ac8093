// The known_hosts reader on files written by the test, with hashed names
// made by ssh-keygen -H.
#include "remote/ssh/known_hosts.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/testing/skip.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::remote::ssh {
namespace {

using pki_testing::RunCommand;
using pki_testing::TempDir;

// Public key lines made once by ssh-keygen.
struct Keys {
  TempDir dir;
  std::string ed, ed2, rsa, error;
  Keys() {
    auto make = [&](const std::string& name, const std::string& type) {
      auto [out, rc] = RunCommand("ssh-keygen -q -t " + type + " -N '' -C '' -f " + dir.path() + "/" + name);
      if (rc != 0) error = out;
      std::ifstream in(dir.path() + "/" + name + ".pub");
      std::string line;
      std::getline(in, line);
      return line;
    };
    ed = make("ed", "ed25519");
    ed2 = make("ed2", "ed25519");
    rsa = make("rsa", "rsa -b 2048");
  }
};

const Keys& K() {
  static Keys k;
  return k;
}

pki_utils::SshPublicKey Parse(const std::string& line) { return *pki_utils::ParseAuthorizedKey(line); }

class KnownHostsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!K().error.empty()) MORVELIN_SKIP_UNLESS_CI("ssh-keygen: " + K().error);
  }
  std::string Write(const std::string& text) {
    const std::string p = dir_.path() + "/known_hosts" + std::to_string(n_++);
    std::ofstream(p) << text;
    return p;
  }
  TempDir dir_;
  int n_ = 0;
};

TEST_F(KnownHostsTest, AddressForms) {
  EXPECT_EQ(knownHostsAddress("bastion:22"), "bastion");
  EXPECT_EQ(knownHostsAddress("bastion:2222"), "[bastion]:2222");
  EXPECT_EQ(knownHostsAddress("[bastion]:22"), "bastion");
  EXPECT_EQ(knownHostsAddress("[bastion]:2222"), "[bastion]:2222");
  EXPECT_EQ(knownHostsAddress("bastion"), "bastion");
}

TEST_F(KnownHostsTest, HashedNameMatchesItsPortOnly) {
  const std::string file = Write("[bastion]:2222 " + K().ed + "\n");
  auto [out, rc] = RunCommand("ssh-keygen -H -f " + file);
  ASSERT_EQ(rc, 0) << out;
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  ASSERT_TRUE(line.starts_with("|1|")) << line;
  const std::string pattern = line.substr(0, line.find(' '));
  EXPECT_TRUE(knownHostMatches(pattern, knownHostsAddress("bastion:2222")));
  EXPECT_FALSE(knownHostMatches(pattern, knownHostsAddress("bastion:22")));
  EXPECT_FALSE(knownHostMatches("|1|not base64!|AAAA", "bastion"));
  EXPECT_FALSE(knownHostMatches("|2|" + pattern.substr(3), "[bastion]:2222"));
  EXPECT_EQ(knownHostKeyAlgorithms(file, "bastion:2222"), std::vector<std::string>{"ssh-ed25519"});

  auto known = KnownHosts::Load({file});
  ASSERT_TRUE(known) << known.error().Message();
  EXPECT_TRUE(known->Check("BASTION:2222", Parse(K().ed)));
  auto other = known->Check("bastion:22", Parse(K().ed));
  ASSERT_FALSE(other);
  ASSERT_NE(other.error().As<KnownHostsKeyError>(), nullptr);
  EXPECT_TRUE(other.error().As<KnownHostsKeyError>()->Want.empty());
}

TEST_F(KnownHostsTest, AlgorithmsStopAtAParseErrorAndExpandRsa) {
  const std::string file = Write("# comment\n\nbastion " + K().rsa + "\n@cert-authority bastion " + K().ed +
                                 "\nbastion this-is-not-a-key\nbastion " + K().ed + "\n");
  EXPECT_EQ(knownHostKeyAlgorithms(file, "bastion:22"),
            (std::vector<std::string>{"rsa-sha2-512", "rsa-sha2-256", "ssh-rsa"}));
  EXPECT_TRUE(knownHostKeyAlgorithms(dir_.path() + "/missing", "bastion:22").empty());
  // The checker refuses the whole file, naming the line.
  auto known = KnownHosts::Load({file});
  ASSERT_FALSE(known);
  EXPECT_TRUE(known.error().Message().starts_with(file + ":5: ")) << known.error().Message();
}

TEST_F(KnownHostsTest, CheckerTable) {
  const std::string a = Write("other " + K().ed2 + "\n*.corp,!secret.corp " + K().ed + "\n");
  const std::string b = Write("[db]:2200 " + K().ed2 + "\n@revoked bad " + K().ed + "\nbad " + K().ed + "\n");
  auto known = KnownHosts::Load({a, b});
  ASSERT_TRUE(known) << known.error().Message();
  struct Case {
    std::string address, key;
    bool ok;
    std::vector<std::pair<std::string, int>> want;  // file and line of the keys on record
  } cases[] = {
      {"web.corp:22", K().ed, true, {}},
      {"WEB.CORP:22", K().ed, true, {}},
      {"secret.corp:22", K().ed, false, {}},
      {"web.corp:2222", K().ed, false, {}},
      {"db:2200", K().ed2, true, {}},
      {"db:2200", K().ed, false, {{b, 1}}},
      {"web.corp:22", K().ed2, false, {{a, 2}}},
      {"unknown:22", K().ed, false, {}},
  };
  for (const auto& c : cases) {
    auto r = known->Check(c.address, Parse(c.key));
    EXPECT_EQ(r.has_value(), c.ok) << c.address;
    if (c.ok || r) continue;
    const auto* e = r.error().As<KnownHostsKeyError>();
    ASSERT_NE(e, nullptr) << c.address << ": " << r.error().Message();
    std::vector<std::pair<std::string, int>> got;
    for (const auto& k : e->Want) got.emplace_back(k.File, k.Line);
    EXPECT_EQ(got, c.want) << c.address;
  }
  auto revoked = known->Check("bad:22", Parse(K().ed));
  ASSERT_FALSE(revoked);
  EXPECT_EQ(revoked.error().Message(), "known_hosts: the host key is revoked");
  EXPECT_EQ(revoked.error().As<KnownHostsKeyError>(), nullptr);
}

}  // namespace
}  // namespace morvelin::remote::ssh
