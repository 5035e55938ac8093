#include "infra/crypto_ex/pgp_stream.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "infra/crypto_ex/pgp_testing.h"

namespace morvelin::crypto_ex {
namespace {

namespace fs = std::filesystem;

class MemReader final : public ByteReader {
 public:
  explicit MemReader(Bytes data, size_t step = SIZE_MAX, std::optional<size_t> failAt = {})
      : data_(std::move(data)), step_(step), failAt_(failAt) {}
  Result<size_t> Read(std::span<uint8_t> out) override {
    if (failAt_ && pos_ >= *failAt_) return Fail("input broke");
    size_t n = std::min({out.size(), data_.size() - pos_, step_});
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
    pos_ += n;
    return n;
  }

 private:
  Bytes data_;
  size_t pos_ = 0, step_;
  std::optional<size_t> failAt_;
};
class MemWriter final : public ByteWriter {
 public:
  explicit MemWriter(bool fail = false) : fail_(fail) {}
  Result<void> Write(ByteView d) override {
    if (fail_) return Fail("output broke");
    data.insert(data.end(), d.begin(), d.end());
    return {};
  }
  Bytes data;

 private:
  bool fail_;
};

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i % 7 == 0 ? i / 7 : 'a');
  return b;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}
void WriteFile(const fs::path& p, ByteView data) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Test keys made once with the gpg program in a throwaway home (the shared
// gpg home of the tests: its agent is stopped when it goes, and the next
// program removes it if this one dies first); every message it writes goes
// to files under the same folder.
struct Keys {
  pgptest::GpgTool tool;
  fs::path dir = tool.Dir(), home = dir / "h";
  std::string pub, sec, otherSec, rsaPub, rsaSec, lockedSec;
};
Keys* g_keys = nullptr;

int Gpg(const std::string& args) {
  std::string cmd = "gpg --batch --quiet --no-tty --homedir '" + g_keys->home.string() +
                    "' --pinentry-mode loopback " + args + " >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}
std::string Export(const std::string& what, const std::string& uid, const std::string& pass = "") {
  fs::path out = g_keys->dir / "export.asc";
  fs::remove(out);
  Gpg("--passphrase '" + pass + "' --armor --output '" + out.string() + "' " + what + " '" + uid + "'");
  return ReadFile(out);
}

class PgpStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_keys = new Keys;
    ASSERT_FALSE(g_keys->dir.empty());
    ASSERT_EQ(Gpg("--passphrase '' --quick-gen-key 'Main <main@example.org>' future-default default never"), 0);
    ASSERT_EQ(Gpg("--passphrase '' --quick-gen-key 'Other <other@example.org>' future-default default never"), 0);
    ASSERT_EQ(Gpg("--passphrase '' --quick-gen-key 'Rsa <rsa@example.org>' rsa2048 cert,sign,encr never"), 0);
    ASSERT_EQ(Gpg("--passphrase 'secret words' --quick-gen-key 'Locked <locked@example.org>' future-default "
                  "default never"),
              0);
    g_keys->pub = Export("--export", "main@example.org");
    g_keys->sec = Export("--export-secret-keys", "main@example.org");
    g_keys->otherSec = Export("--export-secret-keys", "other@example.org");
    g_keys->rsaPub = Export("--export", "rsa@example.org");
    g_keys->rsaSec = Export("--export-secret-keys", "rsa@example.org");
    g_keys->lockedSec = Export("--export-secret-keys", "locked@example.org", "secret words");
    ASSERT_NE(g_keys->pub.find("-----BEGIN PGP PUBLIC KEY BLOCK-----"), std::string::npos);
    ASSERT_NE(g_keys->lockedSec.find("-----BEGIN PGP PRIVATE KEY BLOCK-----"), std::string::npos);
  }
  static void TearDownTestSuite() {
    if (g_keys == nullptr) return;
    delete g_keys;
    g_keys = nullptr;
  }

  // Every call runs with TMPDIR in a fresh folder, which must be empty again
  // when the call returns.
  void SetUp() override { tmp_.emplace(g_keys->dir); }
  void TearDown() override {
    EXPECT_TRUE(tmp_->Empty()) << "a key folder was left in " << tmp_->Path();
    tmp_.reset();
  }

  static StreamKeyInfo Key(const std::string& text, const std::string& type = "GPGEd25519") {
    StreamKeyInfo info;
    info.ItemType = "CLASSIC_KEY";
    info.ClassicKeyType = type;
    info.DerivedKey = ToBytes(text);
    return info;
  }
  static Result<Bytes> Encrypt(const std::string& key, const Bytes& plain, size_t step = SIZE_MAX) {
    MemReader in(plain, step);
    MemWriter out;
    MORVELIN_TRY_VOID(EncryptStreamWithPGP(Key(key), in, out));
    return out.data;
  }
  static Result<Bytes> Decrypt(const std::string& key, const Bytes& enc, size_t step = SIZE_MAX) {
    MemReader in(enc, step);
    MemWriter out;
    MORVELIN_TRY_VOID(DecryptStreamWithGPG(Key(key), in, out));
    return out.data;
  }

 private:
  std::optional<pgptest::ScopedTmpdir> tmp_;
};

TEST_F(PgpStreamTest, RoundTripsSeveralMiBAsOneUncompressedBinaryMessage) {
  struct Case {
    std::string pub, sec;
    size_t size, step;
  };
  for (const Case& c : {Case{g_keys->pub, g_keys->sec, 5 * 1024 * 1024 + 123, 4093},
                        Case{g_keys->rsaPub, g_keys->rsaSec, 70000, SIZE_MAX}, Case{g_keys->pub, g_keys->sec, 0, 1}}) {
    SCOPED_TRACE(c.size);
    Bytes plain = Pattern(c.size);
    auto enc = Encrypt(c.pub, plain, c.step);
    ASSERT_TRUE(enc) << enc.error().Message();
    ASSERT_FALSE(enc->empty());
    // Binary packets (no armor), and no compression: the highly repetitive
    // input does not shrink.
    EXPECT_NE((*enc)[0] & 0x80, 0);
    EXPECT_GT(enc->size(), plain.size());
    auto dec = Decrypt(c.sec, *enc, c.step);
    ASSERT_TRUE(dec) << dec.error().Message();
    EXPECT_TRUE(*dec == plain);
  }
}

TEST_F(PgpStreamTest, GpgProgramReadsTheMessageAsUnsignedAndUncompressed) {
  Bytes plain = ToBytes("a message for the gpg program\n");
  auto enc = Encrypt(g_keys->pub, plain);
  ASSERT_TRUE(enc) << enc.error().Message();
  fs::path in = g_keys->dir / "msg.gpg", out = g_keys->dir / "msg.out", packets = g_keys->dir / "msg.packets";
  WriteFile(in, *enc);
  fs::remove(out);
  ASSERT_EQ(Gpg("--passphrase '' --output '" + out.string() + "' --decrypt '" + in.string() + "'"), 0);
  EXPECT_EQ(ReadFile(out), AsString(plain));

  std::string cmd = "gpg --batch --no-tty --homedir '" + g_keys->home.string() +
                    "' --pinentry-mode loopback --passphrase '' --list-packets '" + in.string() + "' >'" +
                    packets.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string listing = ReadFile(packets);
  EXPECT_NE(listing.find(":pubkey enc packet:"), std::string::npos) << listing;
  EXPECT_NE(listing.find(":literal data packet:"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("compressed packet"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("signature packet"), std::string::npos) << listing;
}

TEST_F(PgpStreamTest, DecryptsGpgMessagesWithoutCheckingTheirSignature) {
  Bytes plain = Pattern(300000);
  fs::path in = g_keys->dir / "plain.bin", enc = g_keys->dir / "signed.gpg";
  WriteFile(in, plain);
  fs::remove(enc);
  // Compressed (gpg's default) and signed by a key the reader does not hold.
  ASSERT_EQ(Gpg("--passphrase '' --always-trust --local-user other@example.org --recipient main@example.org "
                "--output '" + enc.string() + "' --sign --encrypt '" + in.string() + "'"),
            0);
  auto dec = Decrypt(g_keys->sec, ToBytes(ReadFile(enc)), 777);
  ASSERT_TRUE(dec) << dec.error().Message();
  EXPECT_TRUE(*dec == plain);
}

TEST_F(PgpStreamTest, BadKeyTextsFailWithTheirMessages) {
  std::string garbled =
      "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nbm90IGEga2V5IGF0IGFsbA==\n=AAAA\n-----END PGP PUBLIC KEY BLOCK-----\n";
  struct Case {
    bool encrypt;
    std::string key, want;
  };
  for (const Case& c : {
           Case{true, "", "gpg: unable to parse public key no armored OpenPGP data found"},
           Case{true, "not a key", "gpg: unable to parse public key no armored OpenPGP data found"},
           Case{true, garbled, "gpg: unable to parse public key no usable OpenPGP key found"},
           Case{false, "", "gpg: unable to parse private key no armored OpenPGP data found"},
           Case{false, garbled, "gpg: unable to parse private key no usable OpenPGP key found"},
           Case{false, g_keys->pub, "gpg: unable to parse private key no private key found"},
       }) {
    SCOPED_TRACE(c.key);
    MemReader in(ToBytes("data"));
    MemWriter out;
    auto r = c.encrypt ? EncryptStreamWithPGP(Key(c.key), in, out) : DecryptStreamWithGPG(Key(c.key), in, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
    EXPECT_TRUE(out.data.empty());
  }
}

TEST_F(PgpStreamTest, RefusesMessagesItCannotOpen) {
  auto enc = Encrypt(g_keys->pub, Pattern(1000));
  ASSERT_TRUE(enc) << enc.error().Message();
  struct Case {
    std::string key;
    Bytes message;
    std::string want;
  };
  for (const Case& c : {
           // Another key's message; no message at all.
           Case{g_keys->otherSec, *enc, "gpg: unable to create decryption stream No secret key"},
           Case{g_keys->sec, ToBytes("plain text, not a message"),
                "gpg: unable to create decryption stream No data"},
       }) {
    auto r = Decrypt(c.key, c.message);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
  }
}

TEST_F(PgpStreamTest, ProtectedKeyFailsWithoutPrompting) {
  std::string lockedPub = Export("--export", "locked@example.org");
  auto enc = Encrypt(lockedPub, Pattern(100));
  ASSERT_TRUE(enc) << enc.error().Message();
  auto r = Decrypt(g_keys->lockedSec, *enc);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "gpg: unable to create decryption stream Operation cancelled");
}

TEST_F(PgpStreamTest, ReaderAndWriterFailuresAreReported) {
  {
    MemReader in(Pattern(100000), 1000, 50000);
    MemWriter out;
    auto r = EncryptStreamWithPGP(Key(g_keys->pub), in, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "gpg: unable to write encrypted file input broke");
  }
  {
    MemReader in(Pattern(100));
    MemWriter out(true);
    auto r = EncryptStreamWithPGP(Key(g_keys->pub), in, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "gpg: unable to write encrypted file output broke");
  }
  auto enc = Encrypt(g_keys->pub, Pattern(100000));
  ASSERT_TRUE(enc) << enc.error().Message();
  {
    MemReader in(*enc);
    MemWriter out(true);
    auto r = DecryptStreamWithGPG(Key(g_keys->sec), in, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "gpg: unable to write decrypted file output broke");
  }
  {
    // A message cut short fails once its body runs out.
    Bytes cut(enc->begin(), enc->end() - 5000);
    auto r = Decrypt(g_keys->sec, cut);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Message().starts_with("gpg: unable to ")) << r.error().Message();
  }
}

// A classic key of a GPG type streams as one OpenPGP message through the
// classic-key stream functions.
TEST_F(PgpStreamTest, ClassicKeyStreamsOfGpgTypesAreOpenPgpMessages) {
  const Bytes plain = ToBytes("through the classic-key stream");
  MemReader in(plain);
  MemWriter enc;
  ASSERT_TRUE(EncryptStreamWithClassicKey(Key(g_keys->rsaPub, "GPGRSA2048"), in, enc));
  ASSERT_FALSE(enc.data.empty());
  EXPECT_NE(enc.data[0], 2);  // not a chunked stream
  MemReader back(enc.data);
  MemWriter out;
  ASSERT_TRUE(DecryptStreamWithClassicKey(Key(g_keys->rsaSec, "GPGRSA2048"), back, out, {}));
  EXPECT_EQ(out.data, plain);
}

}  // namespace
}  // namespace morvelin::crypto_ex
