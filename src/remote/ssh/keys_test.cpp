#include "remote/ssh/keys.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <memory>

#include "core/urlx.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/internal/keys.h"
#include "infra/log/testing.h"
#include "infra/pki_utils/ssh_cert_testing.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "core/testing/skip.h"
#include "remote/ssh/keygen_testing.h"

namespace morvelin::remote::ssh {
namespace {

using pki_testing::CertSpec;
using pki_testing::RunCommand;
using pki_testing::TempDir;
using testing::Keygen;
using testing::KeygenPublicLine;
using testing::SshKeygen;

TEST(KeyAlgorithmFromPrivateKey, RsaSizesAndOtherKinds) {
  TempDir dir;
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  log::SetLogger(logger);
  struct Case {
    std::string type, bits, want;
  } cases[] = {
      {"rsa", "1024", "RSA2048"}, {"rsa", "3072", "RSA3072"}, {"rsa", "8192", "RSA4096"},
      {"ed25519", "", "ED25519"}, {"ecdsa", "384", "ECDSA384"},
  };
  for (const auto& c : cases) {
    auto name = KeyAlgorithmFromPrivateKey(SshKeygen(dir, c.type, c.bits), "");
    ASSERT_TRUE(name.has_value()) << name.error().Message();
    EXPECT_EQ(*name, c.want) << c.type << c.bits;
  }
  auto lines = logger->Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "WARN: existing rsa key is 8192 bits, rotating to the strongest size this platform generates (4096); "
            "the rotated key will be weaker than the one it replaces");
  log::SetLogger(nullptr);
}

TEST(AuthorizedKeyFromPrivateKey, OneLineAsSshKeygenPrintsIt) {
  TempDir dir;
  std::string pem = SshKeygen(dir, "ed25519", "");
  auto line = AuthorizedKeyFromPrivateKey(pem, "");
  ASSERT_TRUE(line.has_value()) << line.error().Message();
  auto [pub, rc] = RunCommand("ssh-keygen -y -f " + dir.path() + "/ed25519");
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(*line + "\n", pub);
  EXPECT_EQ(line->find('\n'), std::string::npos);
}

TEST(SignerFromPEM, PassphraseProtectedPem) {
  auto key = pki_testing::NewRsaKey(2048);
  std::shared_ptr<BIO> bio(BIO_new(BIO_s_mem()), BIO_free);
  std::string pass = "s3cret";
  PEM_write_bio_PKCS8PrivateKey(bio.get(), key.pkey.get(), EVP_aes_256_cbc(), nullptr, 0, nullptr, pass.data());
  char* p = nullptr;
  long n = BIO_get_mem_data(bio.get(), &p);
  std::string pem(p, static_cast<size_t>(n));

  auto signer = SignerFromPEM(pem, "s3cret");
  ASSERT_TRUE(signer.has_value()) << signer.error().Message();
  EXPECT_EQ(signer->PublicKey.Type, "ssh-rsa");

  auto wrong = SignerFromPEM(pem, "nope");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().Message(), "x509: decryption password incorrect");

  auto none = SignerFromPEM(pem, "");
  ASSERT_FALSE(none.has_value());
  EXPECT_NE(none.error().Message().find(" (ecdsa fallback also failed: "), std::string::npos)
      << none.error().Message();
}

TEST(SignerFromPEM, OpenSshKeyWithPassphraseNeedsIt) {
  TempDir dir;
  std::string pem = SshKeygen(dir, "ed25519", "", "pw");
  auto none = SignerFromPEM(pem, "");
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().Message().starts_with("ssh: this private key is passphrase protected (ecdsa fallback also failed: "))
      << none.error().Message();
  auto line = AuthorizedKeyFromPrivateKey("junk", "");
  ASSERT_FALSE(line.has_value());
  EXPECT_TRUE(line.error().Message().starts_with("failed to parse private key: ")) << line.error().Message();
}

// The public key line of a signer, as ssh-keygen writes it.
std::string LineOf(const std::string& pem, const std::string& passphrase) {
  auto line = AuthorizedKeyFromPrivateKey(pem, passphrase);
  return line ? *line : "error: " + line.error().Message();
}

// One P-256 key, encrypted with "Rq7-mauve-lantern" as PKCS #8 and in the
// legacy PEM form; each has a wrong passphrase whose decryption passes the
// padding check (these forms check nothing else), found by trying
// "wrong-0", "wrong-1", ... with the openssl command.
constexpr const char* kPkcs8P256 = R"(-----BEGIN ENCRYPTED PRIVATE KEY-----
MIHsMFcGCSqGSIb3DQEFDTBKMCkGCSqGSIb3DQEFDDAcBAjFqeNwZC5vSQICCAAw
DAYIKoZIhvcNAgkFADAdBglghkgBZQMEASoEEB0aJ7TeYhRQKV9YwAAsRc0EgZCl
27g347HE3NiCs91oXoahI/bbLwequ7DgZebhPbAhmAfVBvhxxQt1b9v1VYDbLMxp
5ktUtvfVea642JADR+mneAeqDou9fAlsttxLgelb5F5jn3g0k8OhesBBL2gYCigF
tfu647w4OkaxwTscDUwmYvpNmoCmJ/VM6KvxUJqvLU/sEi4nF+b7R4KhTUJjJwY=
-----END ENCRYPTED PRIVATE KEY-----
)";
constexpr const char* kLegacyP256 = R"(-----BEGIN EC PRIVATE KEY-----
Proc-Type: 4,ENCRYPTED
DEK-Info: AES-256-CBC,4795E7F91F55C17534DFEC17B1B1DF08

Vo22VECBXax8MKrkw/lZ3nL+/Pe/eBOOzITvGqLCQ2wyBiInDfG8xOcv2R3QPGqf
ASGpYfoXfkQiO590B1CaWZmzJaYBnV2f618Asz3wyAz6PMbijYZ6tLw6y3Kt0jdN
OIUWnpOl1+iSMwckoTU7D7lmsl4lDuf6etON7jYYaTw=
-----END EC PRIVATE KEY-----
)";

TEST(SignerFromPEM, WrongPassphrasePassingThePaddingCheck) {
  // ssh-keygen -y of the key in the clear.
  const std::string line =
      "ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBFFrznj7at07GKUIprcMxKAzXrbjxdWpxsXe0sP0"
      "97OlHDXHhHrleT+fN+0S+qbui1h/HAAXiEsST2qPz1Ka17Y=";
  struct Case {
    std::string pem, lucky;
  } cases[] = {{kPkcs8P256, "wrong-106"}, {kLegacyP256, "wrong-335"}};
  for (const auto& c : cases) {
    EXPECT_EQ(LineOf(c.pem, "Rq7-mauve-lantern"), line) << c.lucky;
    for (const std::string& wrong : {c.lucky, std::string("wrong-0")}) {
      auto signer = SignerFromPEM(c.pem, wrong);
      ASSERT_FALSE(signer.has_value()) << wrong;
      EXPECT_EQ(signer.error().Message(), "x509: decryption password incorrect") << wrong;
    }
  }
}

TEST(SignerFromPEM, EncryptedPemFormsOfSshKeygenAndOpenssl) {
  TempDir dir;
  const std::string pass = "Vw4-ochre-tandem";
  struct Case {
    Keygen key;
    std::string reencrypt;  // an openssl command writing the key in the clear with the passphrase, or none
  } cases[] = {
      {Keygen{.type = "rsa", .bits = "2048", .passphrase = pass, .format = "PEM", .name = "rsa-pem"}, ""},
      {Keygen{.type = "ecdsa", .bits = "256", .passphrase = pass, .format = "PEM", .name = "ec-pem"}, ""},
      {Keygen{.type = "rsa", .bits = "2048", .passphrase = pass, .format = "PKCS8", .name = "rsa-pkcs8"}, ""},
      {Keygen{.type = "ecdsa", .bits = "384", .passphrase = pass, .format = "PKCS8", .name = "ec-pkcs8"}, ""},
      {Keygen{.type = "rsa", .bits = "2048", .format = "PEM", .name = "3des"}, "openssl pkey -traditional -des3"},
      {Keygen{.type = "ecdsa", .bits = "521", .format = "PEM", .name = "pbes1"},
       "openssl pkcs8 -topk8 -v1 PBE-SHA1-3DES"},
  };
  for (const auto& c : cases) {
    std::string pem = SshKeygen(dir, c.key);
    if (!c.reencrypt.empty()) {
      auto [out, rc] = RunCommand(c.reencrypt + " -passout pass:" + pass + " -in " + testing::KeygenPath(dir, c.key));
      ASSERT_EQ(rc, 0) << out;
      pem = out;
    }
    ASSERT_NE(pem.find("ENCRYPTED"), std::string::npos) << pem;
    EXPECT_EQ(LineOf(pem, pass), KeygenPublicLine(dir, c.key)) << pem;
    auto wrong = SignerFromPEM(pem, "Vw4-ochre-tandeM");
    ASSERT_FALSE(wrong.has_value()) << pem;
    EXPECT_EQ(wrong.error().Message(), "x509: decryption password incorrect") << pem;
  }
}

TEST(SignerFromPEM, RightPassphraseOverNoKeyIsNotCalledWrong) {
  // A legacy encrypted block whose clear text is DER, but a name, no key.
  std::unique_ptr<X509_NAME, void (*)(X509_NAME*)> name(X509_NAME_new(), X509_NAME_free);
  X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("not a key"), -1,
                             -1, 0);
  std::shared_ptr<BIO> bio(BIO_new(BIO_s_mem()), BIO_free);
  std::string pass = "Vw4-ochre-tandem";
  ASSERT_EQ(PEM_ASN1_write_bio(reinterpret_cast<i2d_of_void*>(i2d_X509_NAME), "RSA PRIVATE KEY", bio.get(), name.get(),
                               EVP_aes_128_cbc(), reinterpret_cast<const unsigned char*>(pass.data()),
                               static_cast<int>(pass.size()), nullptr, nullptr),
            1);
  char* p = nullptr;
  long n = BIO_get_mem_data(bio.get(), &p);
  std::string pem(p, static_cast<size_t>(n));
  ASSERT_NE(pem.find("Proc-Type: 4,ENCRYPTED"), std::string::npos);
  auto signer = SignerFromPEM(pem, pass);
  ASSERT_FALSE(signer.has_value());
  EXPECT_EQ(signer.error().Message(), "ssh: failed to parse RSA PRIVATE KEY");
}

TEST(SignerFromPEM, OpenSshKeysOfEveryTypeWithTheirPassphrase) {
  TempDir dir;
  // The default rounds for one key; fewer for the others, to stay quick.
  for (auto k : {Keygen{.type = "ed25519"}, Keygen{.type = "ecdsa", .bits = "256", .rounds = "4"},
                 Keygen{.type = "ecdsa", .bits = "384", .rounds = "4"},
                 Keygen{.type = "ecdsa", .bits = "521", .rounds = "4"},
                 Keygen{.type = "rsa", .bits = "2048", .rounds = "4"}}) {
    k.passphrase = "correct horse";
    std::string pem = SshKeygen(dir, k);
    ASSERT_NE(pem.find("BEGIN OPENSSH PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(LineOf(pem, "correct horse"), KeygenPublicLine(dir, k)) << k.type << k.bits;

    auto wrong = SignerFromPEM(pem, "correct hors");
    ASSERT_FALSE(wrong.has_value()) << k.type << k.bits;
    EXPECT_EQ(wrong.error().Message(), "x509: decryption password incorrect");
    auto algorithm = KeyAlgorithmFromPrivateKey(pem, "wrong");
    ASSERT_FALSE(algorithm.has_value());
    EXPECT_EQ(algorithm.error().Message(),
              "failed to parse existing private key to detect algorithm: x509: decryption password incorrect");
  }
}

TEST(SignerFromPEM, EveryCipherSshKeygenWrites) {
  TempDir dir;
  for (std::string cipher : {"aes128-ctr", "aes192-ctr", "aes256-ctr", "aes128-cbc", "aes192-cbc", "aes256-cbc",
                             "aes128-gcm@openssh.com", "aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com"}) {
    Keygen k{.type = "ed25519", .passphrase = "pw", .cipher = cipher, .rounds = "2", .name = cipher};
    std::string pem = SshKeygen(dir, k);
    EXPECT_EQ(LineOf(pem, "pw"), KeygenPublicLine(dir, k)) << cipher;
    auto wrong = SignerFromPEM(pem, "pW");
    ASSERT_FALSE(wrong.has_value()) << cipher;
    EXPECT_EQ(wrong.error().Message(), "x509: decryption password incorrect") << cipher;
  }
}

TEST(SignerFromPEM, PassphraseChangedBySshKeygen) {
  TempDir dir;
  Keygen k{.type = "ecdsa", .bits = "256", .passphrase = "old one", .rounds = "4"};
  std::string before = SshKeygen(dir, k);
  std::string line = KeygenPublicLine(dir, k);
  std::string path = testing::KeygenPath(dir, k);

  auto [out, rc] = RunCommand("ssh-keygen -q -p -P 'old one' -N 'new one' -a 3 -f " + path);
  ASSERT_EQ(rc, 0) << out;
  std::string after = testing::ReadFile(path);
  ASSERT_NE(after, before);
  EXPECT_EQ(LineOf(after, "new one"), line);
  auto old = SignerFromPEM(after, "old one");
  ASSERT_FALSE(old.has_value());
  EXPECT_EQ(old.error().Message(), "x509: decryption password incorrect");

  // Protection removed: read with or without a passphrase.
  std::tie(out, rc) = RunCommand("ssh-keygen -q -p -P 'new one' -N '' -f " + path);
  ASSERT_EQ(rc, 0) << out;
  std::string clear = testing::ReadFile(path);
  EXPECT_EQ(LineOf(clear, ""), line);
  EXPECT_EQ(LineOf(clear, "new one"), line);
}

// The key file with one header field replaced by another text of the same length.
std::string WithHeaderField(const std::string& pem, const std::string& from, const std::string& to) {
  auto block = crypto_ex::internal::DecodeFirstPem(crypto_ex::AsBytes(pem));
  EXPECT_TRUE(block.has_value());
  std::string der = crypto_ex::ToString(block->Der);
  auto at = der.find(from);
  EXPECT_NE(at, std::string::npos);
  der.replace(at, from.size(), to);
  return crypto_ex::internal::EncodePem("OPENSSH PRIVATE KEY", crypto_ex::AsBytes(der));
}

TEST(SignerFromPEM, UnknownCipherOrKdfIsNamed) {
  TempDir dir;
  std::string des = SshKeygen(dir, Keygen{.type = "ed25519", .passphrase = "pw", .cipher = "3des-cbc", .rounds = "1"});
  auto cipher = SignerFromPEM(des, "pw");
  ASSERT_FALSE(cipher.has_value());
  EXPECT_EQ(cipher.error().Message(),
            "ssh: unknown cipher \"3des-cbc\", only supports \"aes128-ctr\", \"aes192-ctr\", \"aes256-ctr\", "
            "\"aes128-cbc\", \"aes192-cbc\", \"aes256-cbc\", \"aes128-gcm@openssh.com\", \"aes256-gcm@openssh.com\", "
            "\"chacha20-poly1305@openssh.com\"");

  std::string pem = SshKeygen(dir, Keygen{.type = "ed25519", .passphrase = "pw", .rounds = "1", .name = "k"});
  auto kdf = SignerFromPEM(WithHeaderField(pem, "bcrypt", "scrypt"), "pw");
  ASSERT_FALSE(kdf.has_value());
  EXPECT_EQ(kdf.error().Message(), "ssh: unknown KDF \"scrypt\", only supports \"bcrypt\"");

  // Without a passphrase, every protected key is refused alike.
  auto none = SignerFromPEM(des, "");
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().Message().starts_with("ssh: this private key is passphrase protected (ecdsa fallback"))
      << none.error().Message();
}

TEST(SignerFromPEM, EcdsaFallbackReadsWhatTheReaderRefuses) {
  TempDir dir;
  Keygen k{.type = "ecdsa", .bits = "384", .format = "PEM"};
  std::string sec1 = SshKeygen(dir, k);
  ASSERT_NE(sec1.find("BEGIN EC PRIVATE KEY"), std::string::npos);
  for (std::string label : {"PRIVATE KEY", "ECDSA PRIVATE KEY"}) {
    std::string pem = testing::RelabelPem(sec1, "EC PRIVATE KEY", label);
    ASSERT_FALSE(crypto_ex::internal::ParseSshPrivateKey(crypto_ex::AsBytes(pem)).has_value()) << label;
    auto signer = SignerFromPEM(pem, "");
    ASSERT_TRUE(signer.has_value()) << label << ": " << signer.error().Message();
    EXPECT_EQ(signer->PublicKey.Type, "ecdsa-sha2-nistp384");
    EXPECT_EQ(LineOf(pem, ""), KeygenPublicLine(dir, k)) << label;
    std::vector<uint8_t> data = {'h', 'i'};
    auto sig = Sign(*signer, data);
    ASSERT_TRUE(sig.has_value());
    EXPECT_TRUE(VerifySignature(signer->PublicKey, data, *sig).has_value());
  }

  // Both readers fail: the reader's error, then the fallback's.
  std::string rsa = SshKeygen(dir, Keygen{.type = "rsa", .bits = "2048", .format = "PEM"});
  std::string rsaAsEc = testing::RelabelPem(rsa, "RSA PRIVATE KEY", "EC PRIVATE KEY");
  std::string pkcs8AsEc =
      testing::RelabelPem(pki_testing::NewRsaKey(2048).PrivatePem(true), "PRIVATE KEY", "EC PRIVATE KEY");
  struct Case {
    std::string pem, want;
  } cases[] = {
      {"junk", "ssh: no key found (ecdsa fallback also failed: Unable to decode ECDSA private Key.)"},
      {rsaAsEc, "ssh: failed to parse EC PRIVATE KEY (ecdsa fallback also failed: ssh: no key found)"},
      {pkcs8AsEc, "ssh: failed to parse EC PRIVATE KEY (ecdsa fallback also failed: Unable to parse ECDSA Private Key)"},
  };
  for (const auto& c : cases) {
    auto signer = SignerFromPEM(c.pem, "");
    ASSERT_FALSE(signer.has_value());
    EXPECT_EQ(signer.error().Message(), c.want);
  }
}

TEST(EncodeOpenSshEd25519, ReadBySshKeygenAndByTheReader) {
  TempDir dir;
  auto ed = pki_testing::NewEd25519Key();
  auto signer = SignerFromPEM(ed.PrivatePem(true), "");
  ASSERT_TRUE(signer.has_value()) << signer.error().Message();
  auto pem = crypto_ex::internal::EncodeOpenSshEd25519(signer->Key.get(), signer->PublicKey.Blob);
  ASSERT_TRUE(pem.has_value()) << pem.error().Message();
  std::string path = dir.Write("written", *pem);
  chmod(path.c_str(), 0600);
  auto [pub, rc] = RunCommand("ssh-keygen -y -f " + path);
  ASSERT_EQ(rc, 0) << pub;
  EXPECT_EQ(pub, LineOf(ed.PrivatePem(true), "") + "\n");
  EXPECT_EQ(LineOf(*pem, ""), LineOf(ed.PrivatePem(true), ""));

  auto ec = SignerFromPEM(pki_testing::NewEcKey().PrivatePem(), "");
  ASSERT_TRUE(ec.has_value());
  EXPECT_FALSE(crypto_ex::internal::EncodeOpenSshEd25519(ec->Key.get(), ec->PublicKey.Blob).has_value());
}

TEST(CertificateExpirationValidation, PoolAndTime) {
  auto key = pki_testing::NewEcKey();
  auto good = pki_testing::MakeCert(key, CertSpec{.commonName = "ok", .ca = true});
  auto expired = pki_testing::MakeCert(key, CertSpec{.commonName = "old", .ca = true, .notBeforeOffset = -7200,
                                                     .notAfterOffset = -3600});
  CertPool pool;
  ASSERT_TRUE(pool.AppendCertsFromPEM(good.Pem() + expired.Pem()));
  EXPECT_EQ(pool.certs().size(), 2u);
  EXPECT_TRUE(CertificateExpirationValidation(&pool, good.Pem()).has_value());

  auto old = CertificateExpirationValidation(&pool, expired.Pem());
  ASSERT_FALSE(old.has_value());
  EXPECT_EQ(old.error().Message(), "Error while verifying certificate: x509: certificate has expired");

  auto junk = CertificateExpirationValidation(&pool, "nothing");
  ASSERT_FALSE(junk.has_value());
  EXPECT_EQ(junk.error().Message(), "Error while parsing certificate");
  EXPECT_FALSE(CertPool().AppendCertsFromPEM("nothing"));
}

TEST(RsaKeyAlgorithm, NonRsaKeyIsRefused) {
  auto ed = pki_testing::NewEd25519Key();
  auto signer = SignerFromPEM(ed.PrivatePem(true), "");
  ASSERT_TRUE(signer.has_value()) << signer.error().Message();
  auto name = rsaKeyAlgorithm(signer->PublicKey);
  ASSERT_FALSE(name.has_value());
  EXPECT_EQ(name.error().Message(), "cannot read rsa modulus from key type \"ssh-ed25519\"");
}

std::string Base64Field(const std::string& line) {
  auto a = line.find(' ') + 1;
  return line.substr(a, line.find_first_of(" \n", a) - a);
}

TEST(Certificate, SignedCertificatesReadBySshKeygen) {
  TempDir dir;
  std::string userPem = SshKeygen(dir, "ed25519", "");
  auto userLine = AuthorizedKeyFromPrivateKey(userPem, "");
  ASSERT_TRUE(userLine.has_value());
  auto userKey = pki_utils::ParseAuthorizedKey(*userLine);
  ASSERT_TRUE(userKey.has_value());
  for (auto [type, bits] : {std::pair{"ed25519", ""}, std::pair{"ecdsa", "384"}, std::pair{"rsa", "2048"}}) {
    TempDir caDir;
    auto ca = SignerFromPEM(SshKeygen(caDir, type, bits), "");
    ASSERT_TRUE(ca.has_value()) << ca.error().Message();
    Certificate cert;
    cert.Cert.Key = *userKey;
    cert.Cert.Serial = 7;
    cert.Cert.CertType = pki_utils::kSshUserCert;
    cert.Cert.KeyId = "alice";
    cert.Cert.ValidPrincipals = {"alice"};
    cert.Cert.ValidBefore = ~uint64_t{0};
    cert.Cert.Extensions = {{"permit-pty", ""}};
    ASSERT_TRUE(cert.SignCert(*ca).has_value()) << type;
    EXPECT_EQ(cert.Type().value(), "ssh-ed25519-cert-v01@openssh.com");
    auto line = pki_utils::MarshalAuthorizedCertificate(cert.Cert);
    ASSERT_TRUE(line.has_value());
    auto listing = pki_utils::testing::SshKeygenList(*line);
    if (!listing) MORVELIN_SKIP_UNLESS_CI("ssh-keygen is not installed");
    EXPECT_EQ(listing->status, 0) << type << ": " << listing->output;
    EXPECT_NE(listing->output.find("Key ID: \"alice\""), std::string::npos) << listing->output;
    auto blob = pki_utils::ParseCertificate(cert.Marshal().value());
    ASSERT_TRUE(blob.has_value());
    EXPECT_TRUE(VerifySignature(ca->PublicKey, blob->SignedBytes().value(), *blob->Signature).has_value()) << type;
  }
}

TEST(Certificate, VerifiesCertificatesMadeBySshKeygen) {
  TempDir dir;
  SshKeygen(dir, "ecdsa", "256");
  std::string userPem = SshKeygen(dir, "ed25519", "");
  auto [out, rc] = RunCommand("ssh-keygen -q -s " + dir.path() + "/ecdsa256 -I host1 -n alice -V always:forever " +
                              dir.path() + "/ed25519.pub");
  ASSERT_EQ(rc, 0) << out;
  std::ifstream in(dir.path() + "/ed25519-cert.pub");
  std::string line((std::istreambuf_iterator<char>(in)), {});
  auto blob = urlx::Base64StdDecode(Base64Field(line));
  ASSERT_TRUE(blob.has_value());
  auto cert = pki_utils::ParseCertificate(crypto_ex::AsBytes(*blob));
  ASSERT_TRUE(cert.has_value()) << cert.error().Message();
  auto signedBytes = cert->SignedBytes().value();
  EXPECT_TRUE(VerifySignature(cert->SignatureKey, signedBytes, *cert->Signature).has_value());
  signedBytes[signedBytes.size() / 2] ^= 1;
  auto bad = VerifySignature(cert->SignatureKey, signedBytes, *cert->Signature);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "ssh: signature did not verify");

  // The wrapper checks what the certified key signs.
  Certificate wrapped{*cert, std::nullopt};
  auto user = SignerFromPEM(userPem, "");
  ASSERT_TRUE(user.has_value());
  std::vector<uint8_t> data = {1, 2, 3};
  auto sig = Sign(*user, data);
  ASSERT_TRUE(sig.has_value());
  EXPECT_TRUE(wrapped.Verify(data, *sig).has_value());
  data.push_back(4);
  EXPECT_FALSE(wrapped.Verify(data, *sig).has_value());
}

}  // namespace
}  // namespace morvelin::remote::ssh
