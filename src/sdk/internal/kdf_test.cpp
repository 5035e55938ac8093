// Key derivation on the client, checked against the openssl and argon2
// command-line programs for the same secret and salt.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "core/urlx.h"
#include "sdk/internal/client_impl_testing.h"

namespace morvelin::sdk::internal {
namespace {

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 256> buf{};
  while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  ::pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string hexOfBase64(const std::string& b64) {
  auto raw = urlx::Base64StdDecode(b64);
  EXPECT_TRUE(raw);
  std::string hex;
  for (unsigned char c : raw.value_or(std::string())) hex += fmt::format("{:02x}", c);
  return hex;
}

types::Bytes B(std::string_view s) { return types::Bytes(s.begin(), s.end()); }

class Kdf : public ::testing::Test {
 protected:
  std::shared_ptr<ClientImpl> client() {
    auto c = testclient::NewStaticClient(testclient::LiveCreds(), "http://127.0.0.1:9");
    EXPECT_TRUE(c) << c.error().Message();
    return *c;
  }
};

TEST_F(Kdf, Pbkdf2EqualsOpenssl) {
  for (const std::string hash : {"sha256", "SHA512"}) {
    types::DeriveKeyInput in;
    in.SecretValue = B("correct horse");
    in.KDFAlgorithm = types::KDFAlgName("pbkdf2");
    in.Salt = B("saltsalt");
    in.KeyLength = 48;
    in.IterationCount = 1000;
    in.HashFunction = hash;
    auto out = client()->Kdf(in);
    ASSERT_TRUE(out) << out.error().Message();
    EXPECT_EQ(out->Salt, urlx::Base64StdEncode("saltsalt"));
    std::string want = run("openssl kdf -keylen 48 -kdfopt digest:" + hash +
                           " -kdfopt 'pass:correct horse' -kdfopt salt:saltsalt -kdfopt iter:1000 PBKDF2");
    std::string hex;
    for (char c : want)
      if (c != ':') hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(hexOfBase64(out->Key), hex) << hash;
  }
}

TEST_F(Kdf, Argon2idEqualsTheArgon2Program) {
  types::DeriveKeyInput in;
  in.SecretValue = B("correct horse");
  in.KDFAlgorithm = types::KDFAlgName("Argon2Id");
  in.Salt = B("saltsaltsalt");
  in.KeyLength = 32;
  in.IterationCount = 3;
  in.Parallelism = 2;
  in.MemorySizeInKb = 1024;
  auto out = client()->Kdf(in);
  ASSERT_TRUE(out) << out.error().Message();
  // -m is log2 of the memory in KiB.
  EXPECT_EQ(hexOfBase64(out->Key),
            run("printf '%s' 'correct horse' | argon2 saltsaltsalt -id -t 3 -m 10 -p 2 -l 32 -r"));
}

TEST_F(Kdf, GeneratedSaltAndRefusals) {
  types::DeriveKeyInput in;
  in.SecretValue = B("s");
  in.KDFAlgorithm = types::KDFAlgName("PBKDF2");
  in.KeyLength = 16;
  in.IterationCount = 1;
  in.HashFunction = "sha256";
  auto out = client()->Kdf(in);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(out->Salt.size(), 44u);

  struct Case {
    std::string alg;
    std::string salt;
    int64_t iter;
    std::string hash;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"scrypt", "saltsalt", 1, "sha256", "unknown kdf algorithm scrypt"},
      {"PBKDF2", "7bytes!", 1, "sha256", "salt too short"},
      {"PBKDF2", "saltsalt", 0, "sha256", "number of iterations is required"},
      {"PBKDF2", "saltsalt", 1, "md5", "hash function must be either sha256 or sha512"},
      {"ARGON2ID", "7bytes!", 1, "", "salt too short"},
  };
  for (const auto& c : cases) {
    types::DeriveKeyInput bad = in;
    bad.KDFAlgorithm = types::KDFAlgName(c.alg);
    bad.Salt = B(c.salt);
    bad.IterationCount = c.iter;
    bad.HashFunction = c.hash;
    auto r = client()->Kdf(bad);
    ASSERT_FALSE(r) << c.err;
    EXPECT_EQ(r.error().Message(), c.err);
  }
}

}  // namespace
}  // namespace morvelin::sdk::internal
