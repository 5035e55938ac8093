#include "infra/crypto_ex/pgp_keys.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "infra/crypto_ex/pgp_testing.h"

namespace morvelin::crypto_ex {
namespace {

namespace fs = std::filesystem;
using pgptest::ColonField;

// Keys made by gpg and by generateGPGKeyByAlg, once for the suite; gpg knows
// them all, for the checks below.
struct Keys {
  pgptest::GpgTool gpg;
  std::string lockedSec, lockedPub, otherSec;  // made by gpg
  std::string ed, rsa;                         // made by generateGPGKeyByAlg
};
Keys* g_tool = nullptr;

std::pair<std::string, int> Gpg(const std::string& args) { return g_tool->gpg.Run(args); }
std::string AsFile(std::string_view text) { return g_tool->gpg.AsFile(text); }
std::string ShowKey(std::string_view armored) { return g_tool->gpg.ShowKey(armored); }
std::string Text(const Bytes& b) { return ToString(b); }

class PgpKeysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_tool = new Keys;
    ASSERT_TRUE(g_tool->gpg.MakeKey("Locked <locked@example.org>", "secret words", g_tool->lockedSec));
    ASSERT_TRUE(g_tool->gpg.MakeKey("Other <other@example.org>", "", g_tool->otherSec));
    g_tool->lockedPub = Gpg("--armor --export locked@example.org").first;
    auto ed = generateGPGKeyByAlg("Ed25519");
    auto rsa = generateGPGKeyByAlg("RSA1024");
    ASSERT_TRUE(ed) << ed.error().Message();
    ASSERT_TRUE(rsa) << rsa.error().Message();
    g_tool->ed = *ed;
    g_tool->rsa = *rsa;
    ASSERT_EQ(Gpg("--import " + AsFile(g_tool->ed)).second, 0);
    ASSERT_EQ(Gpg("--import " + AsFile(g_tool->rsa)).second, 0);
  }
  static void TearDownTestSuite() {
    delete g_tool;
    g_tool = nullptr;
  }

  // Every call runs with TMPDIR in a fresh folder, which must be empty again
  // when the call returns: no key folder is left behind.
  void SetUp() override { tmp_.emplace(g_tool->gpg.Dir()); }
  void TearDown() override {
    EXPECT_TRUE(tmp_->Empty()) << "a key folder was left in " << tmp_->Path();
    tmp_.reset();
  }

  static ByteView K(const std::string& s) { return AsBytes(s); }

 private:
  std::optional<pgptest::ScopedTmpdir> tmp_;
};

TEST_F(PgpKeysTest, GeneratedKeysAreUnprotectedArmoredPrivateKeysOfTheAskedKind) {
  struct Case {
    const std::string* key;
    std::string primaryAlgo, primaryBits, primaryCurve, subAlgo, subCurve;
  };
  // gpg's algorithm numbers: 1 RSA, 22 EdDSA, 18 ECDH.
  for (const Case& c : {Case{&g_tool->rsa, "1", "1024", "", "1", ""},
                        Case{&g_tool->ed, "22", "255", "ed25519", "18", "cv25519"}}) {
    SCOPED_TRACE(c.primaryAlgo);
    EXPECT_EQ(c.key->rfind("-----BEGIN PGP PRIVATE KEY BLOCK-----\n", 0), 0u);
    std::string shown = ShowKey(*c.key);
    EXPECT_EQ(ColonField(shown, "sec", 3), c.primaryAlgo);
    EXPECT_EQ(ColonField(shown, "sec", 2), c.primaryBits);
    EXPECT_EQ(ColonField(shown, "sec", 16), c.primaryCurve);
    EXPECT_EQ(ColonField(shown, "sec", 11).find('e'), std::string::npos);
    EXPECT_EQ(ColonField(shown, "ssb", 3), c.subAlgo);
    EXPECT_EQ(ColonField(shown, "ssb", 16), c.subCurve);
    EXPECT_EQ(ColonField(shown, "ssb", 11), "e");
    EXPECT_EQ(ColonField(shown, "uid", 9), "< >");
    auto locked = pgpIsLocked(K(*c.key));
    ASSERT_TRUE(locked) << locked.error().Message();
    EXPECT_FALSE(*locked);
  }
}

// A test program that ended without its destructors (a sanitizer's report
// stops it so) left a gpg agent running: the next gpg home made stops it
// and removes the old home.
TEST(GpgToolHomes, AnAgentLeftByAProgramThatDiedIsStoppedByTheNextHome) {
  // In a folder of this test's own: the homes other test programs make at
  // the same time clean /tmp, and would otherwise race this one for the
  // orphan.
  std::string base = "/tmp/mv-gpg-base-XXXXXX";
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    auto* t = new pgptest::GpgTool(base);  // never destroyed: the child ends with _exit
    std::string key;
    const bool made = static_cast<bool>(t->MakeKey("Left <left@example.org>", "", key));
    const std::string line = t->Dir().string() + " " + std::to_string(made ? pgptest::AgentPid(t->Dir() / "h") : 0);
    (void)!::write(fds[1], line.data(), line.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string line;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) line.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  const auto space = line.find(' ');
  ASSERT_NE(space, std::string::npos) << line;
  const std::filesystem::path left = line.substr(0, space);
  const pid_t agent = static_cast<pid_t>(std::stol(line.substr(space + 1)));
  ASSERT_GT(agent, 0) << "the child's gpg started no agent";
  ASSERT_TRUE(pgptest::Running(agent));
  const int held = local_server::HoldProcess(agent);
  ASSERT_GE(held, 0) << "the agent ended before it was held";

  {
    pgptest::GpgTool next(base);
    EXPECT_TRUE(local_server::Ended(held));
    EXPECT_FALSE(std::filesystem::exists(left));
    local_server::Signal(held, SIGKILL);
  }
  ::close(held);
  EXPECT_TRUE(std::filesystem::is_empty(base)) << "the orphan was removed, not set aside";
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
}

TEST_F(PgpKeysTest, GenerationRefusesOtherAlgorithmNames) {
  for (std::string_view alg : {"", "RSA512", "rsa2048", "Ed448", "GPGRSA2048", "RSA2048 "}) {
    auto k = generateGPGKeyByAlg(alg);
    ASSERT_FALSE(k) << alg;
    EXPECT_EQ(k.error().Message(), "invalid GPG algorithm");
  }
}

TEST_F(PgpKeysTest, PublicKeyIsArmoredWithoutHeadersAndHoldsNoPrivatePart) {
  for (const std::string* key : {&g_tool->ed, &g_tool->lockedSec, &g_tool->lockedPub}) {
    auto pub = extractPublicKeyGPG(K(*key));
    ASSERT_TRUE(pub) << pub.error().Message();
    EXPECT_EQ(pub->rfind("-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n", 0), 0u) << *pub;
    std::string shown = ShowKey(*pub);
    EXPECT_EQ(ColonField(shown, "pub", 4), ColonField(ShowKey(*key), key == &g_tool->lockedPub ? "pub" : "sec", 4));
    EXPECT_EQ(shown.find("\nsec:"), std::string::npos);
    // Nothing of the operations before stays in the key home.
    size_t pubs = 0;
    for (size_t at = 0; (at = shown.find("pub:", at)) != std::string::npos; ++at) ++pubs;
    EXPECT_EQ(pubs, 1u) << shown;
  }
  auto bad = extractPublicKeyGPG(AsBytes("not a key"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "failed to create key object from armored GPG key no armored OpenPGP data found");
}

TEST_F(PgpKeysTest, ValidationWantsAPrivateKeyOfTheTypesAlgorithm) {
  struct Case {
    std::string material, type;
    bool ok;
  };
  const Case cases[] = {
      {g_tool->ed, "GPGEd25519", true},       {g_tool->ed, "GPG", true},
      {g_tool->rsa, "GPGRSA1024", true},      {g_tool->rsa, "GPG", true},
      {g_tool->lockedSec, "GPGEd25519", true},  // gpg's default key: Ed25519, protected
      {g_tool->rsa, "GPGRSA2048", false},     {g_tool->ed, "GPGRSA1024", false},
      {g_tool->rsa, "GPGEd25519", false},     {g_tool->lockedPub, "GPG", false},
      {"-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nAAAA\n-----END PGP PRIVATE KEY BLOCK-----\n", "GPG", false},
      {"plain words", "GPG", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.material.substr(0, 40));
    auto r = validateGPGKey(K(c.material), c.type);
    EXPECT_EQ(r.has_value(), c.ok) << (r ? "" : r.error().Message());
  }
}

TEST_F(PgpKeysTest, EveryOperationTellsKeyTextThatIsNoKey) {
  const std::string aesKey = "0123456789abcdef0123456789abcdef";
  using Op = std::function<std::optional<Error>(ByteView)>;
  auto err = [](const auto& r) { return r ? std::nullopt : std::optional<Error>(r.error()); };
  const std::vector<std::pair<std::string, Op>> ops = {
      {"public key", [&](ByteView k) { return err(extractPublicKeyGPG(k)); }},
      {"encrypt", [&](ByteView k) { return err(pgpEncrypt(k, AsBytes("x"))); }},
      {"decrypt", [&](ByteView k) { return err(pgpDecrypt(k, "m", std::nullopt)); }},
      {"sign", [&](ByteView k) { return err(pgpEncryptAndSign(k, AsBytes("x"), std::nullopt)); }},
      {"verify", [&](ByteView k) { return err(pgpDecryptAndVerify(k, "m", std::nullopt)); }},
      {"clear-sign", [&](ByteView k) { return err(pgpSignClearText(k, AsBytes("x"), std::nullopt)); }},
      {"clear-verify",
       [&](ByteView k) { return err(pgpVerifyClearText(k, "-----BEGIN PGP SIGNED MESSAGE-----\n")); }},
      {"is-locked", [&](ByteView k) { return err(pgpIsLocked(k)); }},
  };
  for (const auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    auto e = op(AsBytes(aesKey));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Message(), "failed to create key object from armored GPG key no armored OpenPGP data found");
    EXPECT_NE(e->As<PgpKeyUnreadable>(), nullptr);
  }
  // Operations that need the private key refuse a public key alone.
  auto pubOnly = pgpIsLocked(K(g_tool->lockedPub));
  ASSERT_FALSE(pubOnly);
  EXPECT_EQ(pubOnly.error().Message(), "failed to create key object from armored GPG key no private key found");
}

TEST_F(PgpKeysTest, EncryptedMessageDecryptsWithGpgAndHere) {
  for (const std::string* key : {&g_tool->ed, &g_tool->rsa}) {
    auto enc = pgpEncrypt(K(*key), AsBytes("attack at dawn\n"));
    ASSERT_TRUE(enc) << enc.error().Message();
    EXPECT_EQ(enc->rfind("-----BEGIN PGP MESSAGE-----\n", 0), 0u);
    EXPECT_EQ(Gpg("--decrypt " + AsFile(*enc)), std::make_pair(std::string("attack at dawn\n"), 0));
    auto dec = pgpDecrypt(K(*key), *enc, std::nullopt);
    ASSERT_TRUE(dec) << dec.error().Message();
    EXPECT_EQ(Text(*dec), "attack at dawn\n");
  }
  // A message gpg wrote, armored by gpg and by pgpArmorMessage.
  std::string bin = Gpg("--trust-model always --recipient locked@example.org --output - --encrypt " +
                        AsFile("from gpg"))
                        .first;
  ASSERT_FALSE(bin.empty());
  std::string armored = pgpArmorMessage(AsBytes(bin));
  EXPECT_EQ(Gpg("--output - --dearmor " + AsFile(armored)).first, bin);
  auto dec = pgpDecrypt(K(g_tool->lockedSec), armored, "secret words");
  ASSERT_TRUE(dec) << dec.error().Message();
  EXPECT_EQ(Text(*dec), "from gpg");
}

TEST_F(PgpKeysTest, ProtectedKeyNeedsItsPassPhrase) {
  auto enc = pgpEncrypt(K(g_tool->lockedSec), AsBytes("locked away"));
  ASSERT_TRUE(enc) << enc.error().Message();
  auto locked = pgpIsLocked(K(g_tool->lockedSec));
  ASSERT_TRUE(locked) << locked.error().Message();
  EXPECT_TRUE(*locked);

  auto right = pgpDecrypt(K(g_tool->lockedSec), *enc, "secret words");
  ASSERT_TRUE(right) << right.error().Message();
  EXPECT_EQ(Text(*right), "locked away");
  auto wrong = pgpDecrypt(K(g_tool->lockedSec), *enc, "guess");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Message(), "Bad passphrase");
  auto none = pgpDecrypt(K(g_tool->lockedSec), *enc, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "the private key is protected by a pass phrase and none was given");
  auto sign = pgpSignClearText(K(g_tool->lockedSec), AsBytes("x"), "guess");
  ASSERT_FALSE(sign);
  EXPECT_EQ(sign.error().Message(), "Bad passphrase");
  // A key unlocked by one operation is not unlocked for the next.
  ASSERT_TRUE(pgpSignClearText(K(g_tool->lockedSec), AsBytes("x"), "secret words"));
  auto after = pgpSignClearText(K(g_tool->lockedSec), AsBytes("x"), std::nullopt);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().Message(), "the private key is protected by a pass phrase and none was given");
}

TEST_F(PgpKeysTest, SignedMessageVerifiesOnlyWithItsKeyAndItsSignature) {
  auto signedMsg = pgpEncryptAndSign(K(g_tool->ed), AsBytes("signed and sealed"), std::nullopt);
  ASSERT_TRUE(signedMsg) << signedMsg.error().Message();
  EXPECT_EQ(signedMsg->rfind("-----BEGIN PGP MESSAGE-----\n", 0), 0u);
  auto ok = pgpDecryptAndVerify(K(g_tool->ed), *signedMsg, std::nullopt);
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(Text(*ok), "signed and sealed");
  // gpg agrees: a good signature.
  EXPECT_NE(Gpg("--status-fd 1 --decrypt --output /dev/null " + AsFile(*signedMsg)).first.find("[GNUPG:] GOODSIG"),
            std::string::npos);

  auto other = pgpDecryptAndVerify(K(g_tool->otherSec), *signedMsg, std::nullopt);
  EXPECT_FALSE(other);
  auto unsignedMsg = pgpEncrypt(K(g_tool->ed), AsBytes("no signature"));
  ASSERT_TRUE(unsignedMsg);
  auto noSig = pgpDecryptAndVerify(K(g_tool->ed), *unsignedMsg, std::nullopt);
  ASSERT_FALSE(noSig);
  EXPECT_EQ(noSig.error().Message(), "signature verification failed: the message is not signed");
  // Signed by one key, encrypted to another: decrypts, but the signature is
  // not one of the key's.
  std::string foreign = Gpg("--armor --trust-model always --local-user other@example.org --recipient " +
                            ColonField(ShowKey(g_tool->ed), "fpr", 9) + " --output - --sign --encrypt " +
                            AsFile("from other"))
                            .first;
  ASSERT_FALSE(foreign.empty());
  auto foreignSig = pgpDecryptAndVerify(K(g_tool->ed), foreign, std::nullopt);
  ASSERT_FALSE(foreignSig);
  EXPECT_EQ(foreignSig.error().Message(), "signature verification failed: No public key");
}

// A key made by a machine whose clock runs ahead of this one's (or read here
// just after this clock was set back) serves every operation at once, as a
// key made here does.
TEST_F(PgpKeysTest, AKeyDatedAheadOfThisMachinesClockServesEveryOperation) {
  pgptest::GpgTool ahead;
  std::string key;
  ASSERT_TRUE(ahead.MakeKey("Ahead <ahead@example.org>", "", key, static_cast<long long>(std::time(nullptr)) + 3600));
  // The key is an hour ahead of the clock that gpg reads here: invalid to it.
  ASSERT_EQ(ColonField(ahead.ShowKey(key), "sec", 1), "i");

  auto pub = extractPublicKeyGPG(K(key));
  EXPECT_TRUE(pub) << pub.error().Message();
  auto valid = validateGPGKey(K(key), "GPGEd25519");
  EXPECT_TRUE(valid) << valid.error().Message();
  auto locked = pgpIsLocked(K(key));
  ASSERT_TRUE(locked) << locked.error().Message();
  EXPECT_FALSE(*locked);

  auto enc = pgpEncrypt(K(key), AsBytes("from the future"));
  ASSERT_TRUE(enc) << enc.error().Message();
  auto dec = pgpDecrypt(K(key), *enc, std::nullopt);
  ASSERT_TRUE(dec) << dec.error().Message();
  EXPECT_EQ(Text(*dec), "from the future");

  auto sealed = pgpEncryptAndSign(K(key), AsBytes("signed ahead"), std::nullopt);
  ASSERT_TRUE(sealed) << sealed.error().Message();
  auto opened = pgpDecryptAndVerify(K(key), *sealed, std::nullopt);
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_EQ(Text(*opened), "signed ahead");

  auto clear = pgpSignClearText(K(key), AsBytes("a line\n"), std::nullopt);
  ASSERT_TRUE(clear) << clear.error().Message();
  auto verified = pgpVerifyClearText(K(key), *clear);
  EXPECT_TRUE(verified) << verified.error().Message();
  std::string tampered = *clear;
  tampered.replace(tampered.find("a line"), 6, "a lime");
  auto bad = pgpVerifyClearText(K(key), tampered);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "signature verification failed: Bad signature");
}

TEST_F(PgpKeysTest, ClearTextSignatureVerifiesWithGpgAndRefusesTampering) {
  struct Case {
    const std::string* key;
    std::optional<std::string> pass;
  };
  for (const Case& c : {Case{&g_tool->ed, std::nullopt}, Case{&g_tool->lockedSec, "secret words"}}) {
    auto signedText = pgpSignClearText(K(*c.key), AsBytes("line one\nline two\n"), c.pass);
    ASSERT_TRUE(signedText) << signedText.error().Message();
    EXPECT_EQ(signedText->rfind("-----BEGIN PGP SIGNED MESSAGE-----\n", 0), 0u);
    EXPECT_NE(signedText->find("\nline one\nline two\n"), std::string::npos);
    EXPECT_EQ(Gpg("--verify " + AsFile(*signedText)).second, 0);
    auto ok = pgpVerifyClearText(K(*c.key), *signedText);
    EXPECT_TRUE(ok) << ok.error().Message();

    std::string tampered = *signedText;
    tampered.replace(tampered.find("line one"), 8, "line 0ne");
    auto bad = pgpVerifyClearText(K(*c.key), tampered);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().Message(), "signature verification failed: Bad signature");
    auto other = pgpVerifyClearText(K(g_tool->otherSec), *signedText);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().Message(), "signature verification failed: No public key");
  }
  auto notSigned = pgpVerifyClearText(K(g_tool->ed), "just text");
  ASSERT_FALSE(notSigned);
  EXPECT_EQ(notSigned.error().Message(), "signature verification failed: no clear-text signed message found");
}

}  // namespace
}  // namespace morvelin::crypto_ex
