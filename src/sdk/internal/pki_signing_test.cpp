// PKI certificate signing against a scripted account service, a key-fragment
// server holding the issuer's whole private exponent as its one fragment, and
// real OpenSSL keys: the platform side computes the message over the
// certificate it fixed, the client assembles and stores the certificate.
#include "sdk/internal/pki_signing.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "core/json.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/csr_conf_utils/csr_template.h"
#include "infra/pki_utils/cert_builder.h"
#include "infra/pki_utils/csr.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "sdk/internal/cert_renewal.h"
#include "sdk/internal/cert_signing_testing.h"

namespace morvelin::sdk::internal {
namespace {

using pki_testing::TestKey;

crypto_ex::BigInt bnParam(EVP_PKEY* k, const char* name) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(k, name, &bn);
  Bytes b(static_cast<size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, b.data());
  BN_free(bn);
  return crypto_ex::BigInt::FromBytes(b);
}

Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

class PKISigning : public CertSigning {
 public:
  void SetUp() override {
    CertSigning::SetUp();
    params_ = {};
    issuerItem_ = {};
    withParams_ = true;
    messageOverride_.clear();
    signerType_ = "RSA2048";
    requestKey_.reset();
    certItem_.reset();
    issuerKey_ = pki_testing::NewRsaKey(2048);
    issuerCert_ = pki_testing::MakeCert(issuerKey_, {.commonName = "Issuing CA", .ca = true});
    clientKey_ = pki_testing::NewEcKey();
    n_ = bnParam(issuerKey_.pkey.get(), OSSL_PKEY_PARAM_RSA_N);
    d_ = bnParam(issuerKey_.pkey.get(), OSSL_PKEY_PARAM_RSA_D);
    kfm_ = fake::FakeServer::Start();
    kfm_->Route("GET", "/rsa-fragment-decrypt", [this](const fake::RecordedRequest& r) {
      auto x = crypto_ex::BigInt::FromBytes(crypto_ex::Base64Decode(query(r, "cipher")).value());
      return fake::Reply::Json(200, R"({"decrypt_res":")" + crypto_ex::Base64Encode(x.ModExp(d_, n_).ToBytes()) +
                                        R"("})");
    });
    duz_->Route("GET", "/pki-cert-issuer-access-creds", [this](const fake::RecordedRequest& r) {
      // The platform certifies the key the request names.
      const auto pem = crypto_ex::Base64Decode(query(r, "client_pub_key")).value();
      BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
      EVP_PKEY* k = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
      BIO_free(bio);
      if (k != nullptr) requestKey_ = std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free);
      return fake::Reply::Json(200, replyJson());
    });
    duz_->Route("GET", "/item", [this](const fake::RecordedRequest& r) {
      if (certItem_ && (query(r, "item_name") == certItem_->ItemName || query(r, "item_id") == "99"))
        return fake::Reply::Json(200, json::Marshal(*certItem_).value());
      return fake::Reply::Json(200, json::Marshal(issuerItem_).value());
    });
    duz_->Route("PUT", "/update-certificate-pem", fake::Reply::Json(202, "{}"));
    issuerItem_.ItemName = "/pki/issuer";
    issuerItem_.ItemGeneralInfo->CertificateIssueInfo.PKICertIssueDetails = types::PKICertificateIssueDetails{};
    issuerItem_.ItemGeneralInfo->CertificateIssueInfo.PKICertIssueDetails->DestinationPath = "/certs";

    params_.SerialNumber = {0x01, 0xab};
    params_.Subject.CommonName = "*.example.com";
    params_.Subject.Organization = {"Example"};
    params_.DNSNames = {"*.example.com"};
    params_.IPAddresses = {"10.0.0.1"};
    params_.URIs = {"spiffe://example.com/a"};
    params_.NotBefore = 1700000000;
    params_.NotAfter = 1800000000;
    params_.SubjectKeyId = {1, 2, 3, 4};
    params_.ExtKeyUsage = {1, 2};
    params_.CrlDistributionPoints = {"http://crl.example.com/a.crl"};
  }

  // The platform's side: the TBS of the certificate the parameters describe,
  // encoded for a PKCS#1 v1.5 SHA-256 signature.
  std::string messageFor(const duz::PKICertIssuerParams& p) {
    pki_utils::CertificateTemplate t;
    t.SerialNumber = Bytes(p.SerialNumber.begin(), p.SerialNumber.end());
    t.Subject.CommonName = p.Subject.CommonName;
    t.Subject.Organization = p.Subject.Organization;
    t.NotBefore = Time::Unix(p.NotBefore);
    t.NotAfter = Time::Unix(p.NotAfter);
    t.SubjectKeyId = Bytes(p.SubjectKeyId.begin(), p.SubjectKeyId.end());
    t.DNSNames = p.DNSNames;
    // An address the client refuses never reaches a signature: it is left out.
    for (auto& ip : p.IPAddresses)
      if (auto b = pki_utils::ParseIP(ip)) t.IPAddresses.push_back(*b);
    t.URIs = p.URIs;
    t.ExtKeyUsage = p.ExtKeyUsage;
    t.CRLDistributionPoints = p.CrlDistributionPoints;
    const std::string issuerDer = issuerCert_.Der();
    auto parent = pki_utils::ParentFromDER(crypto_ex::AsBytes(issuerDer)).value();
    t.AuthorityKeyId = parent.SubjectKeyId;
    auto issuerPub = pki_utils::ShareKey(issuerKey_.pkey.get());
    auto clientPub = pki_utils::ShareKey(requestKey_ ? requestKey_.get() : clientKey_.pkey.get());
    Bytes dummy(256, 1);
    auto der = pki_utils::CreateCertificateBySignature(dummy, t, parent, clientPub, issuerPub, false).value();
    const unsigned char* q = der.data();
    X509* x = d2i_X509(nullptr, &q, static_cast<long>(der.size()));
    unsigned char* tbs = nullptr;
    const int len = i2d_re_X509_tbs(x, &tbs);
    Bytes tbsBytes(tbs, tbs + len);
    OPENSSL_free(tbs);
    X509_free(x);
    auto digest = crypto_ex::HashData(crypto_ex::Hash::SHA256, tbsBytes);
    auto em = crypto_ex::SharedCryptoAdapter().Rsa()->MpcPreSignPKCS1v15(n_, crypto_ex::Hash::SHA256, digest).value();
    return crypto_ex::Base64Encode(em);
  }

  std::string replyJson() {
    duz::CertIssuerAccessCredsReplyObj r;
    r.ItemName = "/pki/issuer";
    r.ItemId = 7;
    r.CertReadingToken = "tok-1";
    r.CertDisplayID = "cert-d1";
    r.CertItemID = 99;
    r.ParentCert = crypto_ex::Base64Encode(crypto_ex::AsBytes(issuerCert_.Pem() + issuerCert_.Pem()));
    r.CertParams.SignerPubKeyBase64 = crypto_ex::Base64Encode(crypto_ex::AsBytes(issuerKey_.PublicDer()));
    r.CertParams.SignerCertificate = crypto_ex::Base64Encode(crypto_ex::AsBytes(issuerCert_.Der()));
    if (withParams_) r.CertParams.PKICertIssuerParams = params_;
    r.KeyFragmentsSigningCreds.Credentials = "sign-cred";
    r.KeyFragmentsSigningCreds.Expiry = 4102444800;
    r.KeyFragmentsSigningCreds.KFMsHostsDNSMap = {{"1", kfm_->BaseUrl()}};
    r.KeyFragmentsSigningCreds.RestrictedCipher = messageOverride_.empty() ? messageFor(params_) : messageOverride_;
    r.SignerKeyItemType = types::ItemType(signerType_);
    if (signerType_ == "CLASSIC_KEY") {
      r.SignerClassicKeyDetails = types::ProtectionClassicKeyDetails{};
      r.SignerClassicKeyDetails->GatewayUrl = gw_->BaseUrl();
    }
    return json::Marshal(r).value();
  }

  types::SignPKICertInput request() {
    types::SignPKICertInput in;
    in.IssuerName = "/pki/issuer";
    in.CommonName = "*.example.com";
    in.AltNames = {"*.example.com"};
    in.ClientPublicKey = toBytes(clientKey_.PublicPem());
    in.Ttl = 3600;
    return in;
  }

  TestKey issuerKey_, clientKey_;
  pki_testing::TestCert issuerCert_;
  crypto_ex::BigInt n_, d_;
  std::unique_ptr<fake::FakeServer> kfm_;
  duz::PKICertIssuerParams params_;
  types::Item issuerItem_;
  bool withParams_ = true;
  std::string messageOverride_;
  std::string signerType_ = "RSA2048";
  std::shared_ptr<EVP_PKEY> requestKey_;
  std::optional<types::Item> certItem_;
};

TEST_F(PKISigning, QmxRoadAssemblesVerifiesAndStoresTheCertificate) {
  auto c = newClient();
  auto out = c->SignPKICert(request());
  ASSERT_TRUE(out.has_value()) << out.error().Message();

  // The leaf first, then the whole issuer chain of the reply.
  const std::string pem = text(out->CertPEM);
  const std::string chain = issuerCert_.Pem() + issuerCert_.Pem();
  ASSERT_GT(pem.size(), chain.size());
  EXPECT_EQ(pem.substr(pem.size() - chain.size()), chain);
  EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
  // The parent holds only the first issuer certificate, base64 of its DER.
  EXPECT_EQ(text(out->ParentPEM), crypto_ex::Base64Encode(crypto_ex::AsBytes(issuerCert_.Der())));
  EXPECT_EQ(out->CertItemID, 99);
  EXPECT_EQ(out->ReadingToken, "tok-1");
  EXPECT_EQ(out->CertDisplayID, "cert-d1");
  EXPECT_FALSE(out->IsPublicCa);
  EXPECT_TRUE(out->PrivateKey.empty());

  // OpenSSL accepts the certificate as signed by the issuer, with the
  // platform's names.
  ASSERT_TRUE(out->Cert.has_value());
  const Bytes& der = out->Cert->Raw;
  const unsigned char* q = der.data();
  std::unique_ptr<X509, decltype(&X509_free)> x(d2i_X509(nullptr, &q, static_cast<long>(der.size())), X509_free);
  ASSERT_TRUE(x);
  EXPECT_EQ(X509_verify(x.get(), issuerKey_.pkey.get()), 1);
  EXPECT_EQ(X509_check_host(x.get(), "www.example.com", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_ip_asc(x.get(), "10.0.0.1", 0), 1);
  EXPECT_EQ(X509_cmp(x.get(), x.get()), 0);

  // Stored under the issuer's folder, "*" written "~", with the token.
  auto stored = sent(*duz_, "PUT", "/update-certificate-pem");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(query(stored[0], "item_name"), "/certs/~.example.com");
  EXPECT_EQ(query(stored[0], "cert_issuer_name"), "/pki/issuer");
  auto body = json::ParseAny(stored[0].body).value();
  const std::string bodyText = stored[0].body;
  EXPECT_NE(bodyText.find(R"("token":"tok-1")"), std::string::npos) << bodyText;
  EXPECT_NE(bodyText.find(R"("set_certificate":true)"), std::string::npos) << bodyText;

  // The request to the account service: the PEM public key in base64, never
  // the private key.
  auto creds = sent(*duz_, "GET", "/pki-cert-issuer-access-creds");
  ASSERT_EQ(creds.size(), 1u);
  EXPECT_EQ(query(creds[0], "common_name"), "*.example.com");
  const auto sentKey = crypto_ex::Base64Decode(query(creds[0], "client_pub_key"));
  ASSERT_TRUE(sentKey.has_value());
  EXPECT_EQ(std::string(sentKey->begin(), sentKey->end()), clientKey_.PublicPem());
}

// A CSR whose key is held in fragments: the platform prepared the encoded
// digest of the request's TBS, the fragment servers raise it to the key, and
// the client assembles a request that verifies under the key. A server that
// no longer holds the active fragment makes the client ask the platform for
// a new credential, with the request's own parameters, and try again.
TEST_F(PKISigning, CsrFromAccessCredsIsSignedByTheFragmentsAndRenewsItsCredential) {
  types::CreateCsrInfo info;
  info.CommonName = "csr.example";
  info.DNSNames = {"csr.example"};
  const std::string pubB64 = crypto_ex::Base64Encode(crypto_ex::AsBytes(issuerKey_.PublicDer()));
  auto pub = pki_utils::ParseRSAPublicKeyBase64(pubB64).value();
  auto tmpl = csr_conf_utils::GetCertificateRequestTemplate(info).value();
  auto tbs = pki_utils::buildCSRRequestTBS(&tmpl, pki_utils::KeyOf(pub)).value();
  auto em = crypto_ex::SharedCryptoAdapter()
                .Rsa()
                ->MpcPreSignPKCS1v15(n_, crypto_ex::Hash::SHA256, crypto_ex::HashData(crypto_ex::Hash::SHA256, tbs.TBS))
                .value();

  duz::CSRAccessCredsReplyObj reply;
  reply.KeyItemType = types::ItemType("RSA2048");
  reply.SignerPubKeyBase64 = pubB64;
  reply.CSRInfo = info;
  reply.RequestParams.ItemName = "/keys/split";
  reply.RequestParams.CommonName = "csr.example";
  reply.KeySigningCreds.Credentials = "op-old";
  reply.KeySigningCreds.Expiry = 4102444800;
  reply.KeySigningCreds.KFMsHostsDNSMap = {{"1", kfm_->BaseUrl()}};
  reply.KeySigningCreds.RestrictedCipher = crypto_ex::Base64Encode(em);

  kfm_->Route("GET", "/rsa-fragment-decrypt", [this](const fake::RecordedRequest& r) {
    if (r.Header("morvelinkfm-operationcreds") != "op-new")
      return fake::Reply::Json(400, R"({"error":"InvalidActiveFragment","message":"fragment was rotated"})");
    auto x = crypto_ex::BigInt::FromBytes(crypto_ex::Base64Decode(query(r, "cipher")).value());
    return fake::Reply::Json(200, R"({"decrypt_res":")" + crypto_ex::Base64Encode(x.ModExp(d_, n_).ToBytes()) +
                                      R"("})");
  });
  duz::CSRAccessCredsReplyObj renewed = reply;
  renewed.KeySigningCreds.Credentials = "op-new";
  duz_->Route("GET", "/csr-access-creds", fake::Reply::Json(200, json::Marshal(renewed).value()));

  auto c = newClient();
  auto pem = CompleteCSRFromAccessCreds(*c, reply);
  ASSERT_TRUE(pem.has_value()) << pem.error().Message();
  auto csr = pki_utils::ExtractCSRDataFromPem(crypto_ex::AsBytes(*pem));  // checks the signature
  ASSERT_TRUE(csr.has_value()) << csr.error().Message();
  EXPECT_EQ(csr->CommonName, "csr.example");
  const auto asked = sent(*duz_, "GET", "/csr-access-creds");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(query(asked[0], "item_name"), "/keys/split");
  EXPECT_EQ(query(asked[0], "common_name"), "csr.example");

  // A public key that is not the signer's makes no request at all.
  duz_->ClearRequests();
  reply.SignerPubKeyBase64 = "@@";
  auto refused = CompleteCSRFromAccessCreds(*c, reply);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().Message().find("failed to parse signer public key"), std::string::npos)
      << refused.error().Message();
  EXPECT_TRUE(sent(*duz_, "GET", "/csr-access-creds").empty());
}

TEST_F(PKISigning, SubordinateOrFolderlessIssuerStoresNothingAndNeverReturnsAPrivateKey) {
  auto c = newClient();
  auto in = request();
  in.SubordinateCA = true;
  in.ClientPrivateKey = toBytes(clientKey_.PrivatePem());
  auto out = c->SignPKICert(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_TRUE(out->PrivateKey.empty());
  EXPECT_TRUE(sent(*duz_, "PUT", "/update-certificate-pem").empty());

  issuerItem_.ItemGeneralInfo->CertificateIssueInfo.PKICertIssueDetails->DestinationPath.clear();
  ASSERT_TRUE(c->SignPKICert(request()).has_value());
  EXPECT_TRUE(sent(*duz_, "PUT", "/update-certificate-pem").empty());
}

TEST_F(PKISigning, EmptyCommonNameStoresUnderTheHexSerial) {
  params_.Subject.CommonName.clear();
  auto c = newClient();
  auto in = request();
  in.CommonName.clear();
  ASSERT_TRUE(c->SignPKICert(in).has_value());
  auto stored = sent(*duz_, "PUT", "/update-certificate-pem");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(query(stored[0], "item_name"), "/certs/01ab");
}

TEST_F(PKISigning, RefusalsBeforeAndAfterTheCredentials) {
  struct Case {
    std::string name;
    std::function<void(PKISigning&, types::SignPKICertInput&)> setup;
    std::string want;  // the error text starts with it
    bool sendsNothing;
  };
  const std::vector<Case> cases = {
      {"foreign private key",
       [](PKISigning&, types::SignPKICertInput& in) {
         in.ClientPrivateKey = toBytes(pki_testing::NewEcKey().PrivatePem());
       },
       "public and private keys do not match. not a key pair", true},
      {"ed25519 public key",
       [](PKISigning&, types::SignPKICertInput& in) {
         in.ClientPublicKey = toBytes(pki_testing::NewEd25519Key().PublicPem());
       },
       "failed to convert public key to PEM", true},
      {"public CA without CSR",
       [](PKISigning& t, types::SignPKICertInput&) {
         t.params_.CAMode = types::CAMode("public");
         t.params_.GatewayURL = "http://127.0.0.1:9";
         t.params_.AssociatedTargetName = "ca-target";
       },
       "CSR is required when using PKI Certificate Issuer with Public CA target attached", false},
      {"no pki parameters", [](PKISigning& t, types::SignPKICertInput&) { t.withParams_ = false; },
       "missing pki cert issuer params", false},
      {"unparsable IP", [](PKISigning& t, types::SignPKICertInput&) { t.params_.IPAddresses = {"10.0.0.999"}; },
       "failed to parse uri: 10.0.0.999, error: <nil>", false},
      {"unparsable URI",
       [](PKISigning& t, types::SignPKICertInput&) {
         t.params_.URIs = {"http://a.example/%zz"};
         t.messageOverride_ = crypto_ex::Base64Encode(Bytes(256, 1));
       },
       "failed to parse uri: http://a.example/%zz", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TearDown();
    SetUp();
    auto in = request();
    tc.setup(*this, in);
    auto c = newClient();
    auto out = c->SignPKICert(in);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().Message().rfind(tc.want, 0), 0u) << out.error().Message();
    EXPECT_EQ(sent(*duz_, "GET", "/pki-cert-issuer-access-creds").empty(), tc.sendsNothing);
    EXPECT_TRUE(sent(*duz_, "PUT", "/update-certificate-pem").empty());
  }
}

TEST_F(PKISigning, PublicCAModeWithoutGatewayTakesTheQmxRoad) {
  params_.CAMode = types::CAMode("public");
  params_.AssociatedTargetName = "ca-target";
  auto c = newClient();
  auto out = c->SignPKICert(request());
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_FALSE(out->IsPublicCa);
  EXPECT_EQ(sent(*duz_, "PUT", "/update-certificate-pem").size(), 1u);
}

// The key-fragment servers sign whatever message the platform hands out; a
// certificate whose fields do not match that message would carry a signature
// that no verifier accepts, and must be neither stored nor returned.
TEST_F(PKISigning, CertificateThatDoesNotVerifyWithTheIssuerKeyIsRefused) {
  auto other = params_;
  other.SerialNumber = {0x02};
  messageOverride_ = messageFor(other);
  auto c = newClient();
  auto out = c->SignPKICert(request());
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Message(), "the signed pki certificate does not verify with the issuer key");
  EXPECT_TRUE(sent(*duz_, "PUT", "/update-certificate-pem").empty());
}

TEST_F(PKISigning, PublicCARoadKeepsTheTokenOnlyWhileIssuanceIsPending) {
  struct Case {
    std::string name;
    std::string gatewayReply;
    bool certNow;
  };
  const std::string leafPem = issuerCert_.Pem();
  const std::vector<Case> cases = {
      {"issued at once",
       R"({"cert":")" + crypto_ex::Base64Encode(crypto_ex::AsBytes(leafPem)) + R"(","parent_cert":")" +
           crypto_ex::Base64Encode(crypto_ex::AsBytes(leafPem)) + R"("})",
       true},
      {"challenge pending",
       R"({"cert_display_id":"cert-d1","challenge_info":{"token":"ch-1","key_auth":"ka","file_path":"/p",)"
       R"("file_content":"fc","instructions":"put it there"}})",
       false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TearDown();
    SetUp();
    params_.CAMode = types::CAMode("public");
    params_.GatewayURL = gw_->BaseUrl();
    params_.AssociatedTargetName = "ca-target";
    gw_->Route("POST", "/api/get-pki-certificate-public-ca", fake::Reply::Json(200, tc.gatewayReply));
    auto in = request();
    in.CSRBase64 = "Q1NS";
    auto out = newClient()->SignPKICert(in);
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    EXPECT_TRUE(out->IsPublicCa);
    EXPECT_EQ(out->CertItemID, 99);
    if (tc.certNow) {
      EXPECT_TRUE(out->ReadingToken.empty());
      EXPECT_TRUE(out->CertDisplayID.empty());
      EXPECT_EQ(text(out->CertPEM), leafPem + leafPem);
      EXPECT_FALSE(out->HTTPChallengeInfo.has_value());
    } else {
      EXPECT_EQ(out->ReadingToken, "tok-1");
      EXPECT_EQ(out->CertDisplayID, "cert-d1");
      EXPECT_FALSE(out->Cert.has_value());
      ASSERT_TRUE(out->HTTPChallengeInfo.has_value());
      EXPECT_EQ(out->HTTPChallengeInfo->Token, "ch-1");
    }
    auto posted = sent(*gw_, "POST", "/api/get-pki-certificate-public-ca");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_NE(posted[0].body.find(R"("csr_base64":"Q1NS")"), std::string::npos) << posted[0].body;
    // Nothing is stored by the client on this road.
    EXPECT_TRUE(sent(*duz_, "PUT", "/update-certificate-pem").empty());
  }
}

TEST_F(PKISigning, ClassicKeyRoadTakesTheGatewaysItemId) {
  signerType_ = "CLASSIC_KEY";
  const std::string pem = issuerCert_.Pem();
  gw_->Route("POST", "/api/sign-pki-cert-with-classic-key",
             fake::Reply::Json(200, R"({"cert_bytes":")" + crypto_ex::Base64Encode(crypto_ex::AsBytes(pem)) +
                                        R"(","CertItemID":555})"));
  auto out = newClient()->SignPKICert(request());
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->CertItemID, 555);
  EXPECT_EQ(out->ReadingToken, "tok-1");
  EXPECT_EQ(out->CertDisplayID, "cert-d1");
  EXPECT_FALSE(out->IsPublicCa);
  EXPECT_EQ(text(out->CertPEM), pem);
  EXPECT_EQ(sent(*gw_, "POST", "/api/sign-pki-cert-with-classic-key").size(), 1u);
  EXPECT_TRUE(sent(*duz_, "PUT", "/update-certificate-pem").empty());
}

// Renewal of an issued EC certificate whose item keeps its private key at
// the gateway (classic-key protection), in the issuer's storage folder.
class PKIRenewal : public PKISigning {
 public:
  void SetUp() override {
    PKISigning::SetUp();
    types::Item cert;
    cert.ItemName = "/certs/www";
    cert.ItemType = types::ItemType("CERTIFICATE");
    cert.ClientPermissions = {"read", "update"};
    types::CertificateChainInfo chain;
    chain.Status = types::CertificateStatus("expired");
    chain.CertificateIssuerName = "/pki/issuer";
    chain.CertificatePem = issuerCert_.Pem();
    types::CertificateInfo leaf;
    leaf.Subject.CommonName = "www.example.com";
    leaf.Subject.Organization = {"Example"};
    leaf.PublicKeyAlgorithmName = "ECDSA";
    leaf.KeySize = 256;
    leaf.DNSNames = {"www.example.com"};
    leaf.ExtKeyUsage = {1};
    leaf.SerialNumber = "1234";
    chain.CertificateChain = {leaf};
    cert.ItemGeneralInfo->CertificateChainInfo = chain;
    certItem_ = cert;
    issuerItem_.CertificateIssueInfo = issuerItem_.ItemGeneralInfo->CertificateIssueInfo;

    duz::DerivationCredsReplyObj upload;
    upload.ProtectionKeyType = types::ItemType("CLASSIC_KEY");
    upload.ProtectionClassicKeyDetails = types::ProtectionClassicKeyDetails{};
    upload.ProtectionClassicKeyDetails->GatewayUrl = gw_->BaseUrl();
    duz_->Route("GET", "/upload-certificate-creds", fake::Reply::Json(200, json::Marshal(upload).value()));
    gw_->Route("PUT", "/api/item-with-classic-protection-key", fake::Reply::Json(202, R"({"summery":""})"));
  }

  // Access credentials sending the reader to the gateway for the value.
  std::string gatewayAccess(const std::string& name) {
    duz::SecretAccessCredsReplyObj access;
    access.SecretName = name;
    access.ProtectionKeyType = types::ItemType("CLASSIC_KEY");
    access.ProtectionClassicKeyDetails = types::ProtectionClassicKeyDetails{};
    access.ProtectionClassicKeyDetails->GatewayUrl = gw_->BaseUrl();
    return json::Marshal(access).value();
  }

  // The new certificate of a renewal, parsed.
  static std::unique_ptr<X509, decltype(&X509_free)> newCert(const types::SignPKICertOutput& out) {
    const unsigned char* q = out.Cert->Raw.data();
    return {d2i_X509(nullptr, &q, static_cast<long>(out.Cert->Raw.size())), X509_free};
  }
  static bool certifies(X509* x, const std::string& keyPem) {
    BIO* bio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    const bool ok = key != nullptr && X509_check_private_key(x, key) == 1;
    EVP_PKEY_free(key);
    return ok;
  }
};

// Renewal with a generated key: the old certificate's names in a CSR of a
// new EC key, signed through the issuer, the key stored with the new item
// (classic-key protection at the gateway) and handed back.
TEST_F(PKIRenewal, RenewalWithAGeneratedKeyReturnsAndStoresTheNewKey) {
  auto c = newClient();
  types::RenewCertificateInput in;
  in.ItemName = "/certs/www";
  in.GenerateKey = true;
  auto out = c->RenewPKICert(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  ASSERT_EQ(out->PrivateKey.rfind("-----BEGIN EC PRIVATE KEY-----", 0), 0u) << out->PrivateKey;

  // The new certificate certifies the new key, not the old one.
  ASSERT_TRUE(out->Cert.has_value());
  auto x = newCert(*out);
  ASSERT_TRUE(x);
  EXPECT_TRUE(certifies(x.get(), out->PrivateKey));

  auto creds = sent(*duz_, "GET", "/pki-cert-issuer-access-creds");
  ASSERT_EQ(creds.size(), 1u);
  EXPECT_EQ(query(creds[0], "common_name"), "www.example.com");
  EXPECT_EQ(query(creds[0], "item_name"), "/pki/issuer");

  // The last write to the gateway stores only the key, under the new item.
  auto writes = sent(*gw_, "PUT", "/api/item-with-classic-protection-key");
  ASSERT_FALSE(writes.empty());
  const std::string& last = writes.back().body;
  EXPECT_NE(last.find(R"("set_only_private_key":true)"), std::string::npos) << last;
  EXPECT_NE(last.find("EC PRIVATE KEY"), std::string::npos) << last;
}

// Renewal with the certificate's own key: the key read back from the item
// signs the CSR, the new certificate certifies it, and it is stored with the
// new item; nothing is handed back.
TEST_F(PKIRenewal, RenewalWithTheSameKeyKeepsIt) {
  const std::string oldKey = clientKey_.PrivatePem();
  duz_->Route("GET", "/certificate-access-creds", fake::Reply::Json(200, gatewayAccess("")));
  gw_->Route("POST", "/api/decrypt-item-with-classic-protection-key",
             fake::Reply::Json(200, R"({"plain_values":{"SECRET":)" + json::Marshal(oldKey).value() + "}}"));

  auto c = newClient();
  types::RenewCertificateInput in;
  in.ItemName = "/certs/www";
  auto out = c->RenewPKICert(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_TRUE(out->PrivateKey.empty());
  ASSERT_TRUE(out->Cert.has_value());
  auto x = newCert(*out);
  ASSERT_TRUE(x);
  EXPECT_TRUE(certifies(x.get(), oldKey));

  // The same key, written as SEC 1, goes with the new certificate item.
  auto writes = sent(*gw_, "PUT", "/api/item-with-classic-protection-key");
  ASSERT_FALSE(writes.empty());
  EXPECT_NE(writes.back().body.find(R"("set_only_private_key":true)"), std::string::npos) << writes.back().body;
  auto body = json::ParseAny(writes.back().body).value();
  auto vals = body.As<AnyMap>()->at("secret_with_classic_key_value").As<AnyMap>()->at("secret_plain_vals");
  const std::string stored = *vals.As<AnyMap>()->at("SECRET").As<std::string>();
  EXPECT_EQ(stored.rfind("-----BEGIN EC PRIVATE KEY-----", 0), 0u) << stored;
  EXPECT_TRUE(certifies(x.get(), stored));
}

// Renewal with a named classic key: its value (served by the gateway) signs
// the CSR; the key stays where it is, so nothing is stored or handed back.
TEST_F(PKIRenewal, RenewalWithANamedClassicKeyStoresNoKey) {
  auto classic = pki_testing::NewEcKey();
  types::Item key;
  key.ItemName = "/keys/ck";
  key.ItemID = 42;
  key.DisplayId = "dk42";
  key.ItemType = types::ItemType("CLASSIC_KEY");
  key.LastVersion = 2;
  key.IsEnabled = true;
  key.ItemState = types::ItemState("Enabled");
  key.ItemGeneralInfo->ClassicKeyInfo->KeyType = types::ClassicKeyType("EC256");
  duz_->Route("GET", "/item", [this, key](const fake::RecordedRequest& r) {
    if (query(r, "item_name") == key.ItemName || query(r, "display_id") == key.DisplayId) return fake::Reply::Json(200, json::Marshal(key).value());
    if (query(r, "item_name") == certItem_->ItemName || query(r, "item_id") == "99")
      return fake::Reply::Json(200, json::Marshal(*certItem_).value());
    return fake::Reply::Json(200, json::Marshal(issuerItem_).value());
  });
  duz_->Route("GET", "/classic-key-access-creds", fake::Reply::Json(200, gatewayAccess(key.ItemName)));
  const std::string der = classic.PrivateDer();
  gw_->Route("POST", "/api/decrypt-item-with-classic-protection-key",
             fake::Reply::Json(200, R"({"plain_values":{"SECRET":")" +
                                        crypto_ex::Base64Encode(crypto_ex::AsBytes(der)) + R"("}})"));

  auto c = newClient();
  types::RenewCertificateInput in;
  in.ItemName = "/certs/www";
  in.KeyName = "/keys/ck";
  auto out = c->RenewPKICert(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_TRUE(out->PrivateKey.empty());
  ASSERT_TRUE(out->Cert.has_value());
  auto x = newCert(*out);
  ASSERT_TRUE(x);
  EXPECT_TRUE(certifies(x.get(), classic.PrivatePem()));
  EXPECT_FALSE(certifies(x.get(), clientKey_.PrivatePem()));
  EXPECT_TRUE(sent(*gw_, "PUT", "/api/item-with-classic-protection-key").empty());
  // The key, found by its display id, is read at its last version.
  auto asked = sent(*duz_, "GET", "/classic-key-access-creds");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(query(asked[0], "item_name"), "/keys/ck");
  EXPECT_EQ(query(asked[0], "item_version"), "2");
}

TEST_F(PKISigning, RenewalRefusesAnotherIssuerBeforeAnyValidation) {
  types::Item cert;
  cert.ItemName = "/certs/www";
  types::CertificateChainInfo chain;
  chain.CertificateIssuerName = "/pki/issuer";
  cert.ItemGeneralInfo->CertificateChainInfo = chain;
  certItem_ = cert;
  auto c = newClient();
  types::RenewCertificateInput in;
  in.ItemName = "/certs/www";
  in.CertIssuerName = "/pki/other";
  auto out = c->RenewPKICert(in);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Message(), "certificate issued by a different PKI issuer");
  EXPECT_TRUE(sent(*duz_, "GET", "/pki-cert-issuer-access-creds").empty());
}

TEST(PKILeafIPErrors, BothBuildersNameTheIP) {
  EXPECT_EQ(invalidPKILeafIPErrScep("1.2.3").Message(), "failed to parse ip: 1.2.3");
  EXPECT_EQ(invalidPKILeafIPErrLegacy("1.2.3").Message(), "failed to parse uri: 1.2.3, error: <nil>");
}

}  // namespace
}  // namespace morvelin::sdk::internal
