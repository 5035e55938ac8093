// CSRs and revocation lists signed with platform keys: a QMX RSA key whose
// fragments stay on the key-fragment servers, and a classic key whose value
// the caller holds or the platform serves. OpenSSL checks every signature
// with the key's public half.
#include "sdk/internal/cert_items.h"
#include "sdk/internal/classic_key_crypto_testing.h"
#include "sdk/internal/crl_testing.h"
#include "sdk/internal/qmx_rsa_testing.h"

namespace morvelin::sdk::internal {
namespace {

using namespace crltest;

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
