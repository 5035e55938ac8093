#include "infra/pki_utils/encodings.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/urlx.h"
#include "infra/crypto_ex/pgp_testing.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "core/testing/skip.h"

namespace morvelin::pki_utils {
namespace {

using pki_testing::CertSpec;
using pki_testing::MakeCert;
using pki_testing::NewEcKey;
using pki_testing::NewRsaKey;
using pki_testing::RunCommand;
using pki_testing::TestCert;
using pki_testing::TestKey;

std::string B64(std::string_view s) { return urlx::Base64StdEncode(s); }

types::GetClassicKeyValueOutput Value(std::string_view type, std::string_view bytes) {
  types::GetClassicKeyValueOutput v;
  v.KeyType = types::ClassicKeyType(std::string(type));
  v.Value.assign(bytes.begin(), bytes.end());
  return v;
}

std::string ErrorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

TEST(EncodeClassicKeyValue, KeyTextByType) {
  TestKey ec = NewEcKey();
  std::string sec1 = ec.PrivateDer();
  struct Case {
    std::string type, bytes;
    bool exportPublic;
    std::string want;
  };
  const Case cases[] = {
      {"AES256GCM", "0123456789abcdef0123456789abcdef", false, B64("0123456789abcdef0123456789abcdef")},
      {"AES256GCM", "0123456789abcdef0123456789abcdef", true, ""},
      {"EC256", sec1, false, types::EncodePem("EC PRIVATE KEY", sec1)},
      {"EC256", ec.PublicDer(), true, types::EncodePem("PUBLIC KEY", ec.PublicDer())},
      {"RSA2048", "pkcs1", false, types::EncodePem("RSA PRIVATE KEY", "pkcs1")},
      {"MLDSA65", "seed", false, types::EncodePem("PRIVATE KEY", "seed")},
      {"MLKEM768", "kem", true, B64("kem")},
      {"GPGRSA2048", "-----BEGIN PGP PRIVATE KEY BLOCK-----\n...", false, "-----BEGIN PGP PRIVATE KEY BLOCK-----\n..."},
      {"GPGEd25519", "-----BEGIN PGP PUBLIC KEY BLOCK-----\nx", true, "-----BEGIN PGP PUBLIC KEY BLOCK-----\nx"},
      {"GPGEd25519", "raw", true, types::EncodePem("PGP PUBLIC KEY BLOCK", "raw")},
      {"rsa2048", "lower case is unknown", false, ""},
  };
  for (const auto& c : cases) {
    auto out = EncodeClassicKeyValue(Value(c.type, c.bytes), c.exportPublic);
    ASSERT_TRUE(out) << c.type;
    EXPECT_EQ(out->Key, c.want) << c.type << " public=" << c.exportPublic;
    EXPECT_EQ(out->Certificate, "");
  }
  EXPECT_EQ(types::EncodePem("PUBLIC KEY", "k"), "-----BEGIN PUBLIC KEY-----\naw==\n-----END PUBLIC KEY-----\n");
}

TEST(EncodeClassicKeyValue, CertificateTextByStoredForm) {
  TestKey key = NewEcKey();
  TestCert cert = MakeCert(key, {});
  struct Case {
    std::string stored, format, want;
  };
  const Case cases[] = {
      {B64(cert.Der()), "pem", cert.Pem()},  // base64 DER always gives PEM
      {B64(cert.Pem()), "pem", cert.Pem()},
      {B64(cert.Pem()), "der", B64(cert.Der())},
      {B64(cert.Pem()), "p12", ""},
  };
  for (const auto& c : cases) {
    auto v = Value("EC256", key.PrivateDer());
    v.KeyCertificate.emplace();
    v.Certificate = c.stored;
    v.CertificateFormat = types::CertificateFormat(c.format);
    auto out = EncodeClassicKeyValue(v, false);
    ASSERT_TRUE(out) << out.error().Message();
    EXPECT_EQ(out->Certificate, c.want) << c.format;
  }
  // Without a parsed certificate the stored text is not looked at.
  auto v = Value("EC256", key.PrivateDer());
  v.Certificate = "not base64";
  v.CertificateFormat = types::CertificateFormat("pem");
  EXPECT_EQ(EncodeClassicKeyValue(v, false)->Certificate, "");
  // A stored text that is neither fails the call.
  v.KeyCertificate.emplace();
  auto bad = EncodeClassicKeyValue(v, false);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("couldn't parse certificate as pem format: ")) << bad.error().Message();
}

using pki_testing::TempDir;

// The line must be what OpenSSH's own tool prints for the key, without the
// comment.
TEST(ConvertPublicKeyToSSH, MatchesSshKeygen) {
  TempDir dir;
  struct Case {
    std::string type;
    TestKey key;
    std::string prefix;
  };
  Case cases[] = {{"EC256", NewEcKey("P-256"), "ecdsa-sha2-nistp256 "},
                  {"EC384", NewEcKey("P-384"), "ecdsa-sha2-nistp384 "},
                  {"EC521", NewEcKey("P-521"), "ecdsa-sha2-nistp521 "},
                  {"RSA2048", NewRsaKey(2048), "ssh-rsa "}};
  for (const auto& c : cases) {
    auto line = ConvertPublicKeyToSSH(c.key.PublicPem(), c.type);
    ASSERT_TRUE(line) << c.type << ": " << line.error().Message();
    EXPECT_TRUE(line->starts_with(c.prefix)) << *line;
    EXPECT_EQ(line->find('\n'), std::string::npos);
    std::string file = dir.Write(c.type + ".pem", c.key.PublicPem());
    auto [out, status] = RunCommand("ssh-keygen -i -m PKCS8 -f " + file);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(*line + "\n", out) << c.type;
  }
}

TEST(ConvertPublicKeyToSSH, TypesWithoutSshForm) {
  auto p224 = ConvertPublicKeyToSSH(NewEcKey("P-224").PublicPem(), "EC224");
  ASSERT_FALSE(p224);
  EXPECT_EQ(p224.error().Message(),
            "failed to create SSH key: ssh: only P-256, P-384 and P-521 EC keys are supported");
  for (const char* type : {"MLDSA44", "AES128GCM", "MLKEM768", "unknown"}) {
    auto line = ConvertPublicKeyToSSH("anything", type);
    ASSERT_TRUE(line) << type;
    EXPECT_EQ(*line, "") << type;
  }
  EXPECT_FALSE(ConvertPublicKeyToSSH("not a key", "RSA2048"));
  auto ed = ConvertRawKeyToSshKey(pki_testing::NewEd25519Key().pkey.get());
  ASSERT_TRUE(ed);
  EXPECT_TRUE(ed->starts_with("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI")) << *ed;
}

// OpenPGP keys made by gpg itself: an ECDSA primary key gives the line gpg
// exports for it; an EdDSA primary key has no SSH form here.
TEST(ConvertPublicKeyToSSH, ArmoredOpenPgpKeys) {
  TempDir home;
  crypto_ex::pgptest::AgentGuard agent(home.path());
  std::string env = "GNUPGHOME=" + home.path() + " ";
  std::filesystem::permissions(home.path(), std::filesystem::perms::owner_all);
  auto gen = RunCommand(env + "gpg --batch --passphrase '' --quick-gen-key 'E <e@x>' nistp256 auth never");
  auto gen2 = RunCommand(env + "gpg --batch --passphrase '' --quick-gen-key 'D <d@x>' ed25519 sign never");
  if (gen.second != 0 || gen2.second != 0) MORVELIN_SKIP_UNLESS_CI("gpg cannot make keys here: " + gen.first);
  auto ecArmor = RunCommand(env + "gpg --armor --export e@x").first;
  auto want = RunCommand(env + "gpg --export-ssh-key e@x").first;
  auto edArmor = RunCommand(env + "gpg --armor --export d@x").first;

  auto line = ConvertPublicKeyToSSH(ecArmor, "GPG");
  ASSERT_TRUE(line) << line.error().Message();
  EXPECT_EQ(want.substr(0, want.rfind(' ')), *line);

  auto ed = ConvertPublicKeyToSSH(edArmor, "GPGEd25519");
  ASSERT_FALSE(ed);
  EXPECT_EQ(ed.error().Message(), "failed to create SSH key: ssh: unsupported key type *eddsa.PublicKey");

  EXPECT_FALSE(ConvertPublicKeyToSSH("no armor at all", "GPG"));
}

TEST(HashRsaPublicKey, IsSha256OfSubjectPublicKeyInfo) {
  for (const TestKey& key : {NewEcKey(), NewRsaKey(1024)}) {
    auto got = hashRsaPublicKey(key.pkey.get());
    ASSERT_TRUE(got);
    std::string spki = key.PublicDer();
    std::vector<uint8_t> want(32);
    SHA256(reinterpret_cast<const unsigned char*>(spki.data()), spki.size(), want.data());
    EXPECT_EQ(*got, want);
  }
}

TEST(GetPEMFromSigner, WritesTypeSpecificBlocks) {
  TestKey ec = NewEcKey();
  TestKey rsa = NewRsaKey(1024);
  auto ecPem = getPEMFromSigner(KeySigner(ec.pkey));
  ASSERT_TRUE(ecPem);
  EXPECT_EQ(*ecPem, types::EncodePem("EC PRIVATE KEY", ec.PrivateDer()));
  auto rsaPem = getPEMFromSigner(KeySigner(rsa.pkey));
  ASSERT_TRUE(rsaPem);
  EXPECT_EQ(*rsaPem, types::EncodePem("RSA PRIVATE KEY", rsa.PrivateDer()));
  auto ed = getPEMFromSigner(KeySigner(pki_testing::NewEd25519Key().pkey));
  ASSERT_FALSE(ed);
  EXPECT_EQ(ed.error().Message(), "unsupported key type: ed25519.PrivateKey");
}

TEST(VerifyPemKeyPair, Cases) {
  TestKey rsa = NewRsaKey(1024), rsa2 = NewRsaKey(1024), ec = NewEcKey(), ec2 = NewEcKey();
  struct Case {
    std::string priv, pub, want;
  };
  const Case cases[] = {
      {rsa.PrivatePem(), rsa.PublicPem(), ""},
      {ec.PrivatePem(), ec.PublicPem(), ""},
      {rsa.PrivatePem(), rsa2.PublicPem(), "rsa public key is not derived from the provided private key"},
      {rsa.PrivatePem(), ec.PublicPem(), "failed to verify. unsupported algorithm"},
      {ec.PrivatePem(), ec2.PublicPem(), "ec public key is not derived from the provided private key"},
      {ec.PrivatePem(), "junk", "failed to parse ec public key"},
      {pki_testing::NewEd25519Key().PrivatePem(), ec.PublicPem(), "failed to parse ec private key"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(VerifyPemKeyPair(c.priv, c.pub)), c.want);
}

TEST(ExtractPrivateKeyBytes, Cases) {
  TestKey ec = NewEcKey();
  auto got = ExtractPrivateKeyBytes(B64(ec.PrivatePem()));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, ec.PrivatePem());
  auto pub = ExtractPrivateKeyBytes(B64(ec.PublicPem()));
  ASSERT_FALSE(pub);
  EXPECT_EQ(pub.error().Message(), "failed to extract private key. unsupported alg");
  auto text = ExtractPrivateKeyBytes("not base64!");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().Message(), "failed to decode pem");
}

TEST(PemDer, Conversions) {
  TestCert cert = MakeCert(NewEcKey(), {});
  EXPECT_EQ(*DerToPem(cert.Der()), cert.Pem());
  EXPECT_EQ(*PemToDer(B64(cert.Pem())), B64(cert.Der()));
  EXPECT_EQ(*PemToDer(""), "");
  auto key = PemToDer(B64(NewEcKey().PrivatePem()));
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().Message(), "failed to decode PEM block containing certificate");
  auto notB64 = PemToDer("%%%");
  ASSERT_FALSE(notB64);
  EXPECT_TRUE(notB64.error().Message().starts_with("failed to decode base64 string: ")) << notB64.error().Message();
}

// A three-level hierarchy made fresh for each test.
struct Hierarchy {
  TestKey rootKey = NewEcKey(), interKey = NewEcKey(), leafKey = NewEcKey();
  TestCert root = MakeCert(rootKey, {.commonName = "root", .ca = true, .serial = 1});
  TestCert inter = MakeCert(interKey, {.commonName = "inter", .ca = true, .serial = 2}, &rootKey, &root);
  TestCert leaf = MakeCert(leafKey, {.commonName = "leaf", .serial = 3}, &interKey, &inter);
};

TEST(ValidateCertificateChain, AcceptsChainsThatVerify) {
  Hierarchy h;
  EXPECT_EQ(ErrorOf(ValidateCertificateChain(h.leaf.Pem() + h.inter.Pem() + h.root.Pem(), true)), "");
  // Other PEM blocks among the certificates are skipped.
  EXPECT_EQ(ErrorOf(ValidateCertificateChain(h.leaf.Pem() + h.leafKey.PrivatePem() + h.inter.Pem(), true)), "");
  // One certificate: raw DER, base64 DER, PEM.
  EXPECT_EQ(ErrorOf(ValidateCertificateChain(h.root.Der(), true)), "");
  EXPECT_EQ(ErrorOf(ValidateCertificateChain(B64(h.leaf.Der()), true)), "");
  EXPECT_EQ(ErrorOf(ValidateCertificateChain(h.root.Pem(), true)), "");
}

// Every certificate of the chain must be within its validity period, the
// intermediates and the root as much as the first one.
TEST(ValidateCertificateChain, RejectsAnIntermediateOrRootOutsideItsValidity) {
  Hierarchy h;
  TestCert oldInter = MakeCert(h.interKey, {.commonName = "inter", .ca = true, .notBeforeOffset = -7200,
                                            .notAfterOffset = -3600, .serial = 4},
                               &h.rootKey, &h.root);
  EXPECT_EQ(ErrorOf(ValidateCertificateChain(h.leaf.Pem() + oldInter.Pem() + h.root.Pem(), true)),
            "x509: certificate has expired or is not yet valid");
  TestCert futureInter = MakeCert(h.interKey, {.commonName = "inter", .ca = true, .notBeforeOffset = 3600,
                                               .notAfterOffset = 7200, .serial = 5},
                                  &h.rootKey, &h.root);
  EXPECT_EQ(ErrorOf(ValidateCertificateChain(h.leaf.Pem() + futureInter.Pem() + h.root.Pem(), true)),
            "x509: certificate has expired or is not yet valid");
  TestCert oldRoot = MakeCert(h.rootKey, {.commonName = "root", .ca = true, .notBeforeOffset = -7200,
                                          .notAfterOffset = -3600, .serial = 1});
  EXPECT_EQ(ErrorOf(ValidateCertificateChain(h.leaf.Pem() + h.inter.Pem() + oldRoot.Pem(), true)),
            "x509: certificate has expired or is not yet valid");
}

TEST(ValidateCertificateChain, RejectsExpiredFirstCertificate) {
  Hierarchy h;
  TestCert expired = MakeCert(h.leafKey, {.commonName = "leaf", .notBeforeOffset = -7200, .notAfterOffset = -60},
                              &h.interKey, &h.inter);
  TestCert future = MakeCert(h.leafKey, {.commonName = "leaf", .notBeforeOffset = 3600, .notAfterOffset = 7200},
                             &h.interKey, &h.inter);
  EXPECT_EQ(ErrorOf(ValidateCertificateChain(expired.Pem() + h.inter.Pem() + h.root.Pem(), true)),
            "certificate has expired");
  EXPECT_EQ(ErrorOf(ValidateCertificateChain(future.Pem() + h.inter.Pem() + h.root.Pem(), true)),
            "certificate has expired");
  TestCert selfExpired = MakeCert(h.rootKey, {.ca = true, .notBeforeOffset = -7200, .notAfterOffset = -60});
  EXPECT_EQ(ErrorOf(ValidateCertificateChain(selfExpired.Pem(), true)), "certificate has expired");
}

// A chain whose links do not verify is refused: the check is about trust in
// the given root, not only about the first certificate's dates.
TEST(ValidateCertificateChain, RejectsChainsThatDoNotVerify) {
  Hierarchy h;
  Hierarchy other;
  // The leaf does not chain to the last certificate.
  EXPECT_EQ(ErrorOf(ValidateCertificateChain(h.leaf.Pem() + h.inter.Pem() + other.root.Pem(), true)),
            "x509: certificate signed by unknown authority");
  // The leaf names the intermediate as issuer but was signed by another key.
  TestCert forged = MakeCert(h.leafKey, {.commonName = "leaf"}, &other.interKey, &h.inter);
  EXPECT_EQ(ErrorOf(ValidateCertificateChain(forged.Pem() + h.inter.Pem() + h.root.Pem(), true)),
            "x509: certificate signed by unknown authority");
  // An intermediate that is not a CA may not sign.
  TestCert notCa = MakeCert(h.interKey, {.commonName = "inter", .ca = false, .serial = 5}, &h.rootKey, &h.root);
  EXPECT_EQ(ErrorOf(ValidateCertificateChain(h.leaf.Pem() + notCa.Pem() + h.root.Pem(), true)),
            "x509: certificate is not authorized to sign other certificates");
}

TEST(ValidateCertificateChain, InputErrors) {
  EXPECT_EQ(ErrorOf(ValidateCertificateChain(NewEcKey().PrivatePem(), true)), "no certificates found");
  std::string msg = ErrorOf(ValidateCertificateChain(B64("not a certificate"), true));
  EXPECT_TRUE(msg.starts_with("invalid certificate, failed to decode base64 string: ")) << msg;
  msg = ErrorOf(ValidateCertificateChain("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", true));
  EXPECT_TRUE(msg.starts_with("failed to parse certificate: ")) << msg;
}

TEST(GetNotAfterAndSerialFromCertificate, ReadsEveryStoredForm) {
  TestKey key = NewEcKey();
  TestCert cert = MakeCert(key, {.notAfterOffset = 86400, .serial = 1234567});
  const ASN1_TIME* na = X509_get0_notAfter(cert.x509.get());
  struct tm tm {};
  ASN1_TIME_to_tm(na, &tm);
  int64_t wantUnix = timegm(&tm);
  for (const std::string& text : {cert.Pem(), B64(cert.Pem()), B64(B64(cert.Pem())), B64(cert.Der())}) {
    auto got = GetNotAfterAndSerialFromCertificate(text);
    ASSERT_TRUE(got) << got.error().Message();
    ASSERT_TRUE(got->NotAfter.has_value());
    EXPECT_EQ(got->NotAfter->UnixSeconds(), wantUnix);
    EXPECT_EQ(got->SerialNumber, "1234567");
  }
  auto empty = GetNotAfterAndSerialFromCertificate("");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->NotAfter.has_value());
  EXPECT_EQ(empty->SerialNumber, "");
  auto bad = GetNotAfterAndSerialFromCertificate(B64("junk"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with(
      "failed to parse certificate for not after and serial number with error: "));
}

TEST(DecodeBase64, Layers) {
  std::string pem = types::EncodePem("CERTIFICATE", "x");
  EXPECT_EQ(decodeBase64("not base64!"), "not base64!");
  EXPECT_EQ(decodeBase64(B64(pem)), pem);
  EXPECT_EQ(decodeBase64(B64(B64("inner"))), "inner");
  EXPECT_EQ(decodeBase64(B64("a!")), "a!");
}

TEST(GetCertByFormat, Errors) {
  auto der = getCertByFormat(B64("no pem"), "der");
  ASSERT_FALSE(der);
  EXPECT_EQ(der.error().Message(),
            "couldn't parse certificate as der format: failed to decode PEM block containing certificate");
  EXPECT_EQ(*getCertByFormat("anything", "pfx"), "");
}

}  // namespace
}  // namespace morvelin::pki_utils
