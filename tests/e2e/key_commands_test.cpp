// Key commands as a user runs them against the fake platform: derive-key
// checked against the openssl and argon2 programs, and refusals on
// standard error alone.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "core/urlx.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

std::string shell(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 256> buf{};
  while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  ::pclose(p);
  std::string hex;
  for (char c : out)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
  return hex;
}

std::string hexOf(const std::string& b64) {
  std::string hex;
  for (unsigned char c : urlx::Base64StdDecode(b64).value_or(std::string())) hex += fmt::format("{:02x}", c);
  return hex;
}

class KeyCommandsE2E : public MainRoad {};

TEST_F(KeyCommandsE2E, DeriveKeyEqualsIndependentPrograms) {
  Put("/pass", "correct horse");
  const std::string salt = urlx::Base64StdEncode("saltsaltsalt");
  auto p = Run({"derive-key", "-n", "/pass", "-a", "pbkdf2", "-l", "32", "-i", "1000", "-s", salt});
  ASSERT_EQ(p.exitCode, 0) << p.err;
  auto out = JsonTexts(p.out);
  EXPECT_EQ(out["Salt"], salt);
  EXPECT_EQ(hexOf(out["Key"]), shell("openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt 'pass:correct horse' "
                                     "-kdfopt salt:saltsaltsalt -kdfopt iter:1000 PBKDF2"));

  auto a = Run({"derive-key", "-n", "/pass", "-a", "ARGON2id", "-l", "32", "-i", "2", "--mem", "1024", "-s", salt});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(hexOf(JsonTexts(a.out)["Key"]),
            shell("printf '%s' 'correct horse' | argon2 saltsaltsalt -id -t 2 -m 10 -p 1 -l 32 -r"));

  auto generated = Run({"derive-key", "-n", "/pass", "-a", "pbkdf2", "-l", "16", "-i", "1"});
  ASSERT_EQ(generated.exitCode, 0) << generated.err;
  EXPECT_EQ(JsonTexts(generated.out)["Salt"].size(), 44u);
}

TEST_F(KeyCommandsE2E, RefusalsGoToStandardErrorAlone) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"derive-key", "-n", "/x", "-a", "pbkdf2", "-l", "32", "-i", "1", "-s", urlx::Base64StdEncode("7 bytes")},
       "salt length must be at least 8 byte\n"},
      {{"create-qmx-key", "-n", "/k", "-a", "aes256gcm"},
       "invalid algorithm aes256gcm; valid options are: [AES128GCM AES256GCM AES128SIV AES256SIV AES128CBC "
       "AES256CBC RSA1024 RSA2048 RSA3072 RSA4096]\n"},
      {{"create-qmx-key", "-n", "/k", "-a", "AES256GCM", "-e", "106752"},
       "failed to parse expiration events. error: "},
      {{"upload-rsa", "-n", "/k", "-a", "RSA2048"}, "missing RSA key: use rsa-key-file-path or rsa-key-data\n"},
      {{"update-rotation-settings", "-n", "/k", "-r=true"},
       "bad rotation-interval value '0': must be in scope of 7-365\n"},
      {{"hmac", "-p", "abc"}, "key-name or display-id or item-id must be supplied\n"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.out, "") << r.err;
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
}

}  // namespace
}  // namespace morvelin::e2e
