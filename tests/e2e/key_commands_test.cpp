// Key commands as a user runs them against the fake platform: derive-key
// checked against the openssl and argon2 programs, and refusals on
// standard error alone.
#include <gtest/gtest.h>

#include <array>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "core/urlx.h"
#include "road.h"
#include "sdk/client.h"

namespace morvelin::e2e {
namespace {

// Runs a command line through the shell and reduces its output to bare lower-case hex digits.
// openssl prints pairs such as "AB:0F"; dropping whatever is not a hex digit leaves "ab0f", the
// form hexOf gives. Words in the output would leave their letters a to f behind, so the commands
// used here must print digits and separators alone. The result is empty if the pipe cannot be
// opened.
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

// Gives the same form as shell() for base64 that a command printed: two digits per byte, so that
// byte 10 becomes "0a" and not "a". The loop variable is unsigned to keep bytes above 127 from
// being formatted as negative numbers. Text that does not decode gives an empty string.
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

  // The argon2 program takes its memory as a power of two in KiB, so -m 10 is the 1024 given to
  // --mem. -r prints the bare hash in hex, without the words of the normal report, which shell()
  // would mix into the digits. printf '%s' adds no newline, which would change the hash.
  auto a = Run({"derive-key", "-n", "/pass", "-a", "ARGON2id", "-l", "32", "-i", "2", "--mem", "1024", "-s", salt});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(hexOf(JsonTexts(a.out)["Key"]),
            shell("printf '%s' 'correct horse' | argon2 saltsaltsalt -id -t 2 -m 10 -p 1 -l 32 -r"));

  // The algorithm and the key length have defaults: pbkdf2 and 32 bytes.
  auto defaults = Run({"derive-key", "-n", "/pass", "-i", "1000", "-s", salt});
  ASSERT_EQ(defaults.exitCode, 0) << defaults.err;
  EXPECT_EQ(JsonTexts(defaults.out)["Key"], out["Key"]);

  // With no salt given the command has to supply one and report it, since the key could not be
  // derived again without it. 44 characters are 11 base64 groups of four, the padded form of 31 to
  // 33 bytes.
  auto generated = Run({"derive-key", "-n", "/pass", "-a", "pbkdf2", "-l", "16", "-i", "1"});
  ASSERT_EQ(generated.exitCode, 0) << generated.err;
  EXPECT_EQ(JsonTexts(generated.out)["Salt"].size(), 44u);
}

TEST_F(KeyCommandsE2E, RefusalsGoToStandardErrorAlone) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // This test creates none of the items named here, and the messages expected are about the
  // arguments, not about a missing item. The first salt is the text "7 bytes", itself seven bytes
  // long and one short of the minimum; -r=true without an interval is reported as the value 0.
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
    // A prefix is compared because the expiration message goes on after "error: " with detail that
    // is left open here.
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
}

// Output of a program run with arguments (no shell).
std::string programOut(const std::string& bin, const std::vector<std::string>& args) {
  auto r = RunProcess(bin, args, {});
  // ASSERT would not compile here, because it returns no value from a function that returns a
  // string. A failure is recorded and the caller goes on with what was printed.
  EXPECT_EQ(r.exitCode, 0) << bin << ": " << r.err;
  return r.out;
}

std::string chomp(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

TEST_F(KeyCommandsE2E, QmxKeysAreCreatedAndUploaded) {
  auto created = Run({"create-qmx-key", "-n", "/qmx/rsa", "-a", "RSA2048", "-s", "0"});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  std::vector<std::string> lines;
  // Each turn keeps the text from start up to the next newline. Text after the last newline is
  // dropped, so the count of six below also says that six lines were properly ended.
  for (size_t start = 0, nl; (nl = created.out.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(created.out.substr(start, nl - start));
  ASSERT_EQ(lines.size(), 6u) << created.out;
  EXPECT_EQ(lines[0], "=====================");
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(lines[1 + i].starts_with("Encryption QMXKey Fragment #" + std::to_string(i) + " created successfully in "))
        << lines[1 + i];
  EXPECT_EQ(lines[5], "A new RSA2048 QMX key named /qmx/rsa was successfully created");

  auto aes = Run({"create-key", "-n", "/qmx/aes", "-a", "AES256GCM"});
  ASSERT_EQ(aes.exitCode, 0) << aes.err;
  EXPECT_TRUE(aes.out.ends_with("A new AES256GCM key named /qmx/aes was successfully created\n")) << aes.out;

  // A key made by openssl, uploaded, then read back as its public parts.
  TempDir dir;
  const std::string keyFile = dir.path() + "/k.pem";
  programOut("/usr/bin/openssl", {"genrsa", "-out", keyFile, "2048"});
  auto up = Run({"upload-rsa", "-n", "/qmx/up", "-a", "RSA2048", "-p", keyFile});
  ASSERT_EQ(up.exitCode, 0) << up.err;
  auto pub = Run({"get-rsa-public", "-n", "/qmx/up", "--json"});
  ASSERT_EQ(pub.exitCode, 0) << pub.err;
  auto out = JsonTexts(pub.out);
  // The same SubjectPublicKeyInfo, under this program's "RSA PUBLIC KEY" label.
  auto body = [](const std::string& pem) {
    // Drops the label line and stops before the last "-----END". Without a newline find gives
    // npos, and npos + 1 wraps to 0, so the text is then kept from its start.
    const size_t start = pem.find('\n') + 1;
    return pem.substr(start, pem.rfind("-----END") - start);
  };
  EXPECT_EQ(body(out["pem"]), body(programOut("/usr/bin/openssl", {"rsa", "-in", keyFile, "-pubout"})));
  ::chmod(keyFile.c_str(), 0600);
  // ssh-keygen refuses a private key file that other users can read, so the mode must be 0600
  // before this call.
  const std::string sshLine = chomp(programOut("/usr/bin/ssh-keygen", {"-y", "-f", keyFile}));
  EXPECT_EQ(chomp(out["ssh"]).substr(0, sshLine.size()), sshLine) << out["ssh"];

  // The same key as RSA4096 is refused with both sizes in bits.
  auto wrong = Run({"upload-rsa", "-n", "/qmx/up2", "-a", "RSA4096", "-p", keyFile});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.out, "");
  EXPECT_NE(wrong.err.find("2048"), std::string::npos) << wrong.err;
  EXPECT_NE(wrong.err.find("4096"), std::string::npos) << wrong.err;
}

TEST_F(KeyCommandsE2E, ExportedSshPublicKeysAreReadBySshKeygen) {
  auto c = SdkClient();
  ASSERT_TRUE(c) << c.error().Message();
  TempDir dir;
  const std::string gateway = platform_->Gateway().BaseUrl();
  for (const std::string type : {"RSA2048", "EC256"}) {
    const std::string name = "/classic/" + type;
    types::CreateClassicKeyInput in;
    in.Name = name;
    in.KeyType = types::ClassicKeyType(type);
    ASSERT_TRUE((*c)->CreateClassicKey(in));

    auto exported = Run({"export-classic-key", "-n", name, "--export-public-key", "--json", "-u", gateway});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    auto out = JsonTexts(exported.out);
    ASSERT_FALSE(out["key"].empty()) << exported.out;
    ASSERT_FALSE(out["ssh"].empty()) << exported.out;
    const std::string pemFile = dir.path() + "/pub.pem";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before ssh-keygen opens it.
    std::ofstream(pemFile) << out["key"];
    const std::string converted =
        chomp(programOut("/usr/bin/ssh-keygen", {"-i", "-m", "PKCS8", "-f", pemFile}));
    EXPECT_EQ(chomp(out["ssh"]).substr(0, converted.size()), converted) << type;

    // The private key's own public line from ssh-keygen is the same key.
    auto full = Run({"export-classic-key", "-n", name, "--json", "-u", gateway});
    ASSERT_EQ(full.exitCode, 0) << full.err;
    const std::string keyFile = dir.path() + "/key.pem";
    std::ofstream(keyFile) << JsonTexts(full.out)["key"];
    ::chmod(keyFile.c_str(), 0600);
    EXPECT_EQ(chomp(programOut("/usr/bin/ssh-keygen", {"-y", "-f", keyFile})), converted) << type;
  }
}

// HMAC with a classic AES key equals openssl's HMAC under the key's value;
// with a QMX key it runs on the key the fragment servers derive.
TEST_F(KeyCommandsE2E, HmacEqualsOpensslWithTheKeyValue) {
  auto c = SdkClient();
  ASSERT_TRUE(c) << c.error().Message();
  types::CreateClassicKeyInput in;
  in.Name = "/classic/aes";
  in.KeyType = types::ClassicKeyType("AES256GCM");
  ASSERT_TRUE((*c)->CreateClassicKey(in));
  types::GetClassicKeyValueInput v;
  v.ItemName = "/classic/aes";
  auto value = (*c)->GetClassicKeyValue(v);
  ASSERT_TRUE(value) << value.error().Message();
  std::string keyHex;
  // openssl reads hexkey as pairs of digits, so the zero of a byte below 16 must not be lost.
  for (unsigned char b : value->Value) keyHex += fmt::format("{:02x}", b);

  for (const auto& [fn, digest] : {std::pair<std::string, std::string>{"sha-256", "SHA256"}, {"sha-512", "SHA512"}}) {
    auto r = Run({"hmac", "-k", "/classic/aes", "-p", "message to sign", "-f", fn});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(hexOf(chomp(r.out)),
              shell("printf '%s' 'message to sign' | openssl mac -digest " + digest + " -macopt hexkey:" + keyHex +
                    " HMAC"))
        << fn;
  }

  auto qmx = Run({"create-qmx-key", "-n", "/qmx/mac", "-a", "AES256GCM"});
  ASSERT_EQ(qmx.exitCode, 0) << qmx.err;
  // The value of this key is not read here, so no outside result is at hand. Two runs must agree,
  // and 32 bytes is the length of a SHA-256 MAC, with no -f given.
  auto a = Run({"hmac", "-k", "/qmx/mac", "-p", "one"});
  auto b = Run({"hmac", "-k", "/qmx/mac", "-p", "one"});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(urlx::Base64StdDecode(chomp(a.out)).value_or("").size(), 32u) << a.out;
}

}  // namespace
}  // namespace morvelin::e2e
