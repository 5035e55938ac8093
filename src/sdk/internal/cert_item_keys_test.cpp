// CSRs and revocation lists signed with platform keys: a QMX RSA key whose
// fragments stay on the key-fragment servers, and a classic key whose value
// the caller holds or the platform serves. OpenSSL checks every signature
// with the key's public half.
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "infra/pki_utils/pki_testing.h"
#include "sdk/internal/cert_items.h"
#include "sdk/internal/classic_key_crypto_testing.h"
#include "sdk/internal/qmx_rsa_testing.h"

namespace morvelin::sdk::internal {
namespace {

using ReqPtr = std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)>;
using CrlPtr = std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)>;

ReqPtr parseReq(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  return ReqPtr(PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr), X509_REQ_free);
}

CrlPtr parseCrl(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  return CrlPtr(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr), X509_CRL_free);
}

std::string commonName(X509_NAME* name) {
  char buf[256] = {0};
  X509_NAME_get_text_by_NID(name, NID_commonName, buf, sizeof buf);
  return buf;
}

// A CA certificate for `subject`'s key. The certificate's own signature is
// made by another key: only its names and key identifiers matter to a CRL.
types::X509Certificate caFor(EVP_PKEY* subject) {
  auto other = pki_utils::testing::GenRsa();
  types::X509Certificate cert;
  cert.Raw = cktest::MakeCert(subject, other.get(), nullptr, "Platform Key CA",
                              {{NID_basic_constraints, "critical,CA:TRUE"},
                               {NID_key_usage, "critical,keyCertSign,cRLSign"},
                               {NID_subject_key_identifier, "hash"}});
  return cert;
}

types::SignCrlInput crlInput(EVP_PKEY* signerKey) {
  types::SignCrlInput in;
  types::X509RevocationListTemplate t;
  t.Number = types::BigInt{"7"};
  t.ThisUpdate = Time::Unix(1704164645);
  t.NextUpdate = Time::Unix(1704164645 + 86400);
  types::X509RevocationListEntry revoked;
  revoked.SerialNumber = types::BigInt{"4097"};
  revoked.RevocationTime = Time::Unix(1704000000);
  t.RevokedCertificateEntries = {revoked};
  in.Template = t;
  in.SignerCert = caFor(signerKey);
  return in;
}

void expectCrlSignedBy(const std::string& pem, EVP_PKEY* key, const std::string& label) {
  EXPECT_EQ(pki_utils::testing::PemBlockType(pem), "X509 CRL") << label;
  CrlPtr crl = parseCrl(pem);
  ASSERT_TRUE(crl) << label;
  EXPECT_EQ(X509_CRL_verify(crl.get(), key), 1) << label;
  EXPECT_EQ(commonName(X509_CRL_get_issuer(crl.get())), "Platform Key CA") << label;
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl.get());
  ASSERT_EQ(sk_X509_REVOKED_num(revoked), 1) << label;
  EXPECT_EQ(ASN1_INTEGER_get(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, 0))), 4097) << label;
}

class CertItemKeys : public qmxrsatest::QmxRsaPlatform {
 protected:
  // A QMX RSA key created through the client; returns its public half.
  std::shared_ptr<EVP_PKEY> createQmxKey(ClientImpl& c, const std::string& name) {
    types::CreateKeyInput create;
    create.Name = name;
    create.Alg = "RSA2048";
    create.SplitLevel = 3;
    auto created = c.CreateKey(create);
    EXPECT_TRUE(created.has_value()) << created.error().Message();
    return opensslKey(item(name)->PublicValue);
  }
};

TEST_F(CertItemKeys, QmxKeySignsCsrAndCrlWithoutTheKeyLeavingTheFragmentServers) {
  auto c = newClient();
  auto pub = createQmxKey(*c, "/keys/ca");
  ASSERT_NE(pub, nullptr);

  types::CreateCsrInfo info;
  info.KeyName = "/keys/ca";
  info.IsQmxKey = true;
  info.CommonName = "www.example.com";
  info.DNSNames = {"www.example.com"};
  auto csr = CreateCsr(*c, info);
  ASSERT_TRUE(csr.has_value()) << csr.error().Message();
  ReqPtr req = parseReq(*csr);
  ASSERT_TRUE(req);
  EXPECT_EQ(X509_REQ_verify(req.get(), pub.get()), 1);
  EXPECT_EQ(commonName(X509_REQ_get_subject_name(req.get())), "www.example.com");
  EXPECT_EQ(csr->find("PRIVATE KEY"), std::string::npos);

  auto in = crlInput(pub.get());
  in.IsQmxKey = true;
  in.SigningKeyName = "/keys/ca";
  auto crl = SignCrl(*c, in);
  ASSERT_TRUE(crl.has_value()) << crl.error().Message();
  expectCrlSignedBy(*crl, pub.get(), "qmx");

  // Both signatures were made by the fragment servers.
  size_t decrypts = 0;
  for (auto& k : kfms_)
    for (auto& r : k->Server().Requests()) decrypts += r.path == "/rsa-fragment-decrypt";
  EXPECT_GE(decrypts, 2u);
}

TEST_F(CertItemKeys, QmxKeyThatIsNotDescribedSignsNothing) {
  auto c = newClient();
  types::CreateCsrInfo info;
  info.KeyName = "/keys/missing";
  info.IsQmxKey = true;
  info.CommonName = "x";
  EXPECT_FALSE(CreateCsr(*c, info).has_value());
  auto in = crlInput(pki_utils::testing::GenRsa().get());
  in.IsQmxKey = true;
  in.SigningKeyName = "/keys/missing";
  EXPECT_FALSE(SignCrl(*c, in).has_value());
}

TEST_F(CertItemKeys, ClassicKeyValueGivenByTheCallerSignsCsrAndCrl) {
  auto c = newClient();
  for (const char* type : {"RSA2048", "EC256"}) {
    const auto& m = cktest::KeyOf(type);
    auto pub = cktest::PublicPkey(m);
    ASSERT_TRUE(pub) << type;

    types::CreateCsrInfo info;
    info.KeyName = "/keys/classic";
    info.KeyType = types::ClassicKeyType(type);
    info.KeyValue = m.priv;
    info.CommonName = "classic.example";
    auto csr = CreateCsr(*c, info);
    ASSERT_TRUE(csr.has_value()) << type << ": " << csr.error().Message();
    ReqPtr req = parseReq(*csr);
    ASSERT_TRUE(req) << type;
    EXPECT_EQ(X509_REQ_verify(req.get(), pub.get()), 1) << type;

    auto in = crlInput(pub.get());
    in.SigningKeyName = "/keys/classic";
    in.KeyType = types::ClassicKeyType(type);
    in.KeyValue = m.priv;
    auto crl = SignCrl(*c, in);
    ASSERT_TRUE(crl.has_value()) << type << ": " << crl.error().Message();
    expectCrlSignedBy(*crl, pub.get(), type);
  }
  // The value was the caller's: nothing was fetched.
  EXPECT_TRUE(requestsTo("GET", "/item").empty());
}

TEST_F(CertItemKeys, ClassicKeyThatCannotBeFetchedIsNamedInTheError) {
  auto c = newClient();
  types::CreateCsrInfo info;
  info.KeyName = "/keys/absent";
  info.CommonName = "x";
  auto csr = CreateCsr(*c, info);
  ASSERT_FALSE(csr.has_value());
  EXPECT_EQ(csr.error().Message().rfind("failed to get classic key value: ", 0), 0u) << csr.error().Message();

  auto in = crlInput(pki_utils::testing::GenRsa().get());
  in.SigningKeyName = "/keys/absent";
  auto crl = SignCrl(*c, in);
  ASSERT_FALSE(crl.has_value());
  EXPECT_EQ(crl.error().Message().rfind("failed to get classic key value: ", 0), 0u) << crl.error().Message();
}

}  // namespace
}  // namespace morvelin::sdk::internal
