#include "infra/pki_utils/ssh_cert.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/testing/scratch_dir.h"
#include "core/urlx.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/pki_utils/ssh_cert_testing.h"
#include "core/testing/skip.h"

namespace morvelin::pki_utils {
namespace {

using testing::NewEd25519Blob;
using testing::PutSshString;

const crypto_ex::RsaEngine& Rsa() { return *crypto_ex::SharedCryptoAdapter().Rsa(); }

std::string B64(const SshBytes& b) {
  return urlx::Base64StdEncode(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

const crypto_ex::RsaPrivateKey& CaKey() {
  static const auto k = Rsa().GenerateRSA2048Key().value();
  return k;
}

SshPublicKey CaSshKey() {
  const std::string line = crypto_ex::ConvertRawKeyToSshKey(CaKey().Public()).value();
  return ParseAuthorizedKey(line).value();
}

TEST(SshPublicKeys, ParseAndWriteAuthorizedKeyLines) {
  const std::string rsaLine = crypto_ex::ConvertRawKeyToSshKey(CaKey().Public()).value();
  auto rsa = ParseAuthorizedKey(rsaLine + " user@host\n");
  ASSERT_TRUE(rsa.has_value()) << rsa.error().Message();
  EXPECT_EQ(rsa->Type, "ssh-rsa");
  EXPECT_EQ(MarshalAuthorizedKey(*rsa), rsaLine + "\n");
  auto numbers = RsaNumbers(*rsa);
  ASSERT_TRUE(numbers.has_value());
  EXPECT_EQ(numbers->N, CaKey().Public().N().ToBytes());
  EXPECT_EQ(numbers->E, CaKey().Public().E().ToBytes());

  const SshBytes ed = NewEd25519Blob();
  auto parsed = ParseBase64PublicSSHKey(B64(ed));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->Type, "ssh-ed25519");
  EXPECT_EQ(parsed->Blob, ed);
  EXPECT_EQ(RsaNumbers(*parsed).error().Message(), "ssh: not an RSA key: ssh-ed25519");
}

TEST(SshPublicKeys, ReadsTheKeyFilesOfSshKeygen) {
  if (system("command -v ssh-keygen >/dev/null 2>&1") != 0) MORVELIN_SKIP_UNLESS_CI("ssh-keygen is not installed");
  const test_env::ScratchDir dir("mv-sshkeys");
  for (const std::string type : {"ecdsa", "ed25519", "rsa"}) {
    const std::string path = dir.File(type);
    ASSERT_EQ(system(("ssh-keygen -q -t " + type + " -N '' -C 'me@host' -f " + path).c_str()), 0);
    std::ifstream in(path + ".pub");
    std::string line;
    std::getline(in, line);
    auto key = ParseAuthorizedKey(line);
    ASSERT_TRUE(key.has_value()) << type << ": " << key.error().Message();
    // The line without its comment.
    EXPECT_EQ(MarshalAuthorizedKey(*key), line.substr(0, line.rfind(' ')) + "\n");
    std::remove(path.c_str());
    std::remove((path + ".pub").c_str());
  }
}

TEST(SshPublicKeys, RefusedBlobs) {
  SshBytes unknown;
  PutSshString(unknown, "ssh-foo");
  PutSshString(unknown, "x");
  SshBytes junk = NewEd25519Blob();
  junk.push_back(0);
  SshBytes shortEd;
  PutSshString(shortEd, "ssh-ed25519");
  PutSshString(shortEd, "abc");
  SshBytes wrongCurve;
  PutSshString(wrongCurve, "ecdsa-sha2-nistp256");
  PutSshString(wrongCurve, "nistp384");
  PutSshString(wrongCurve, "\x04");
  SshBytes truncated = NewEd25519Blob();
  truncated.resize(truncated.size() - 1);
  struct Case {
    std::string b64;
    std::string message;
  } cases[] = {
      {B64(unknown), "ssh: unknown key algorithm: ssh-foo"},
      {B64(junk), "ssh: trailing junk in public key"},
      {B64(shortEd), "ssh: invalid size 3 for Ed25519 public key"},
      {B64(wrongCurve), "ssh: curve type mismatch"},
      {B64(truncated), "ssh: short read"},
      {"", "ssh: short read"},
      {"not base64!", "illegal base64 data at input byte 3"},
  };
  for (const auto& c : cases) {
    auto r = ParseBase64PublicSSHKey(c.b64);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error().Message(), c.message);
  }
  EXPECT_EQ(ParseAuthorizedKey("ssh-rsa").error().Message(), "ssh: no key found");
  EXPECT_EQ(ParseAuthorizedKey("ssh-rsa " + B64(NewEd25519Blob())).error().Message(), "ssh: no key found");
}

SshCertificate SampleCert() {
  SshCertificate c;
  c.Nonce = SshBytes(32, 0x11);
  c.Key = ParsePublicKey(NewEd25519Blob()).value();
  c.Serial = 0x0102030405060708ULL;
  c.CertType = kSshUserCert;
  c.KeyId = "issuer-key-id";
  c.ValidPrincipals = {"ubuntu", "admin"};
  c.ValidAfter = 1700000000;
  c.ValidBefore = 4102444800;
  c.CriticalOptions = {{"force-command", "ls -l"}};
  c.Extensions = {{"permit-pty", ""}, {"permit-X11-forwarding", ""}};
  c.SignatureKey = CaSshKey();
  return c;
}

SshCertificate Signed(SshCertificate c) {
  const SshBytes tbs = c.SignedBytes().value();
  c.Signature = SshSignature{"rsa-sha2-256", Rsa().SignWithOptions(tbs, CaKey(), {false, "SHA256"}).value()};
  return c;
}

TEST(SshCertificates, LineRoundTripsAndSignatureCoversSignedBytes) {
  const SshCertificate cert = Signed(SampleCert());
  auto line = MarshalAuthorizedCertificate(cert);
  ASSERT_TRUE(line.has_value()) << line.error().Message();
  ASSERT_TRUE(line->starts_with("ssh-ed25519-cert-v01@openssh.com "));
  ASSERT_TRUE(line->ends_with("\n"));

  const std::string b64 = line->substr(line->find(' ') + 1, line->size() - line->find(' ') - 2);
  const std::string wire = urlx::Base64StdDecode(b64).value();
  auto parsed =
      ParseCertificate(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(wire.data()), wire.size()));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Message();
  EXPECT_EQ(parsed->Nonce, cert.Nonce);
  EXPECT_EQ(parsed->Key.Blob, cert.Key.Blob);
  EXPECT_EQ(parsed->Serial, cert.Serial);
  EXPECT_EQ(parsed->CertType, kSshUserCert);
  EXPECT_EQ(parsed->KeyId, "issuer-key-id");
  EXPECT_EQ(parsed->ValidPrincipals, cert.ValidPrincipals);
  EXPECT_EQ(parsed->ValidAfter, cert.ValidAfter);
  EXPECT_EQ(parsed->ValidBefore, cert.ValidBefore);
  EXPECT_EQ(parsed->CriticalOptions, cert.CriticalOptions);
  EXPECT_EQ(parsed->Extensions, cert.Extensions);
  EXPECT_EQ(parsed->SignatureKey.Blob, cert.SignatureKey.Blob);
  ASSERT_TRUE(parsed->Signature.has_value());
  EXPECT_EQ(parsed->Signature->Format, "rsa-sha2-256");
  // The signed part is the wire form up to the signature field.
  const SshBytes tbs = parsed->SignedBytes().value();
  EXPECT_TRUE(std::equal(tbs.begin(), tbs.end(), reinterpret_cast<const uint8_t*>(wire.data())));
  EXPECT_TRUE(
      Rsa().VerifyWithOptions(tbs, parsed->Signature->Blob, CaKey().Public(), {false, "SHA256"}).has_value());

  EXPECT_EQ(SampleCert().Marshal().error().Message(), "ssh: certificate has no signature");
}

TEST(SshCertificates, AcceptedBySshKeygen) {
  for (bool host : {false, true}) {
    SshCertificate c = SampleCert();
    if (host) {
      c.CertType = kSshHostCert;
      c.CriticalOptions.clear();
      c.Extensions.clear();
      c.Key = CaSshKey();  // an RSA key certified too
    }
    const std::string line = MarshalAuthorizedCertificate(Signed(c)).value();
    auto listing = testing::SshKeygenList(line);
    if (!listing) MORVELIN_SKIP_UNLESS_CI("ssh-keygen is not installed");
    ASSERT_EQ(listing->status, 0) << listing->output;
    const std::string& out = listing->output;
    if (host) {
      EXPECT_NE(out.find("Type: ssh-rsa-cert-v01@openssh.com host certificate"), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find("Type: ssh-ed25519-cert-v01@openssh.com user certificate"), std::string::npos)
          << out;
      EXPECT_NE(out.find("force-command ls -l"), std::string::npos) << out;
      EXPECT_NE(out.find("permit-X11-forwarding"), std::string::npos) << out;
      EXPECT_NE(out.find("permit-pty"), std::string::npos) << out;
      EXPECT_NE(out.find("ubuntu"), std::string::npos) << out;
    }
    EXPECT_NE(out.find("using rsa-sha2-256"), std::string::npos) << out;
    EXPECT_NE(out.find("Key ID: \"issuer-key-id\""), std::string::npos) << out;
    EXPECT_NE(out.find("Serial: 72623859790382856"), std::string::npos) << out;
  }

  // A certificate whose bytes differ from what was signed is refused.
  SshCertificate tampered = Signed(SampleCert());
  tampered.KeyId = "other-id";
  auto listing = testing::SshKeygenList(MarshalAuthorizedCertificate(tampered).value());
  if (!listing) MORVELIN_SKIP_UNLESS_CI("ssh-keygen is not installed");
  EXPECT_NE(listing->status, 0) << listing->output;
}

}  // namespace
}  // namespace morvelin::pki_utils
