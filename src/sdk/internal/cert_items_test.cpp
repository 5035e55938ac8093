// Certificate items against a scripted account service: reading with an
// issuance token, updating with it, and the revocation-list reads.
#include "sdk/internal/cert_items.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "sdk/internal/cert_signing_testing.h"

namespace morvelin::sdk::internal {
namespace {

// Adds nothing to CertSigning; it gives these tests a suite name of their own.
class CertItems : public CertSigning {};

TEST_F(CertItems, ValueWithTokenReadsThePemOfTheChainInfo) {
  types::Item item;
  item.ItemName = "/certs/www";
  types::CertificateChainInfo chain;
  chain.CertificatePem = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  chain.CertificateFormat = "pem";
  item.ItemGeneralInfo->CertificateChainInfo = chain;
  duz_->Route("GET", "/get-certificate", fake::Reply::Json(200, json::Marshal(item).value()));
  auto c = newClient();
  // The fields are filled by position: display id, token, issuer name. The request checks below
  // would catch a swapped order, as each value is expected in a different place, the token in a
  // header and the other two in the query.
  types::GetCertificateWithTokenInput in{"cert-d1", "tok-1", "/pki/issuer"};
  auto out = GetCertificateValueWithToken(*c, in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->CertificatePem, chain.CertificatePem);
  EXPECT_EQ(out->Format, "pem");
  // The token road returns no private key, even on success.
  EXPECT_TRUE(out->PrivateKeyPem.empty());
  auto reqs = sent(*duz_, "GET", "/get-certificate");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(query(reqs[0], "display_id"), "cert-d1");
  EXPECT_EQ(query(reqs[0], "cert_issuer_name"), "/pki/issuer");
  EXPECT_EQ(reqs[0].Header("morvelin-certificate-issuance-token"), "tok-1");
}

TEST_F(CertItems, ValueWithTokenFailureIsWrapped) {
  duz_->Route("GET", "/get-certificate", fake::Reply::Json(403, R"({"error":"Forbidden","message":"no"})"));
  auto c = newClient();
  auto out = GetCertificateValueWithToken(*c, {"d", "t", "i"});
  ASSERT_FALSE(out.has_value());
  // rfind with start position 0 can match only at the beginning, so a result of 0 means that the
  // message starts with the prefix.
  EXPECT_EQ(out.error().Message().rfind("failed to get certificate value with token: ", 0), 0u)
      << out.error().Message();
}

// No private key is set in the input, which is what keeps UpdateCertificateValueWithToken from
// handing over to UpdateCertificateValue.
TEST_F(CertItems, UpdateWithTokenSendsTheInformationWithoutUploadCredentials) {
  duz_->Route("PUT", "/update-certificate-pem", fake::Reply::Json(202, "{}"));
  auto c = newClient();
  types::UpdateCertificateValueInput in;
  in.Name = "/certs/www";
  // Two tags, so that the joining shows: the body must carry "a,b" as one text.
  in.AddTags = {"a", "b"};
  in.ExpectedCertificateFingerprint = "ff-Yc4Wq8Lb2R";
  types::SetCertificateInfo info;
  info.CertificatePem = "PEM";
  info.Token = "tok-1";
  info.CertIssuerName = "/pki/issuer";
  in.Body = info;
  ASSERT_TRUE(UpdateCertificateValueWithToken(*c, in).has_value());
  auto reqs = sent(*duz_, "PUT", "/update-certificate-pem");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(query(reqs[0], "item_name"), "/certs/www");
  EXPECT_EQ(query(reqs[0], "cert_issuer_name"), "/pki/issuer");
  EXPECT_NE(reqs[0].body.find(R"("token":"tok-1")"), std::string::npos) << reqs[0].body;
  EXPECT_NE(reqs[0].body.find(R"("add_tags":"a,b")"), std::string::npos) << reqs[0].body;
  // The fingerprint was set in the input but must not appear, because the token road builds its
  // request without it.
  EXPECT_EQ(reqs[0].body.find("ff-Yc4Wq8Lb2R"), std::string::npos) << reqs[0].body;
  EXPECT_TRUE(sent(*duz_, "GET", "/upload-certificate-creds").empty());
}

// A certificate whose key the customer's gateway protects: the key comes
// back from the gateway; a container format returns the container alone.
TEST_F(CertItems, ValueWithClassicKeyProtectedPrivateKey) {
  auto key = pki_testing::NewEcKey();
  auto cert = pki_testing::MakeCert(key, {.commonName = "www.example.com"});
  types::Item item;
  item.ItemName = "/certs/www";
  item.ItemID = 12;
  // Differs from zero so that the version fallback can be seen in the result.
  item.LastVersion = 3;
  types::CertificateChainInfo chain;
  chain.CertificatePem = cert.Pem();
  chain.CertificateFormat = "pem";
  item.ItemGeneralInfo->CertificateChainInfo = chain;
  duz_->Route("GET", "/item", fake::Reply::Json(200, json::Marshal(item).value()));
  duz::SecretAccessCredsReplyObj access;
  access.ProtectionKeyType = types::ItemType("CLASSIC_KEY");
  access.ProtectionClassicKeyDetails = types::ProtectionClassicKeyDetails{};
  // The gateway address comes from the access reply, so the decrypt call reaches the fake gateway.
  access.ProtectionClassicKeyDetails->GatewayUrl = gw_->BaseUrl();
  duz_->Route("GET", "/certificate-access-creds", fake::Reply::Json(200, json::Marshal(access).value()));
  const std::string keyPem = key.PrivatePem();
  // The PEM has line breaks, which a JSON string cannot hold raw; Marshal escapes them and adds
  // the quotes.
  std::string plain = R"({"plain_values":{"SECRET":)" + json::Marshal(keyPem).value() + "}}";
  gw_->Route("POST", "/api/decrypt-item-with-classic-protection-key", fake::Reply::Json(200, plain));

  auto c = newClient();
  types::GetCertificateValueInput in;
  in.ItemName = "/certs/www";
  auto out = GetCertificateValue(*c, in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->CertificatePem, cert.Pem());
  EXPECT_EQ(out->PrivateKeyPem, keyPem);
  EXPECT_EQ(out->Format, "pem");
  EXPECT_EQ(out->Version, 3);  // no version asked and none in the credentials: the item's last
  EXPECT_TRUE(out->EncodedCertificate.empty());

  // The same item is read again with only the output options changed, so the difference in the
  // result comes from the container format.
  in.DownloadFormat = types::CertificateFormat("pfx");
  in.Password = "pw";
  in.IncludePrivateKey = true;
  out = GetCertificateValue(*c, in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_FALSE(out->EncodedCertificate.empty());
  EXPECT_TRUE(out->CertificatePem.empty());
  EXPECT_TRUE(out->PrivateKeyPem.empty());
}

TEST_F(CertItems, SignedCrlIsReadWithoutCredentials) {
  auto crl = fake::Reply::Json(200, "CRL-PEM");
  // The body is the bare list text and not a JSON document, so the reply's content type is changed
  // to match.
  crl.contentType = "text/plain";
  duz_->Route("GET", "/crl/acc-1/issuer-2", crl);
  // The authentication URL leads to a port where no fake service was set up, so the read passes
  // only if it does not need credentials.
  auto cl = NewClient(NewConfig(duz_->BaseUrl(), {WithAuthURL("http://127.0.0.1:9")}));
  ASSERT_TRUE(cl.has_value());
  auto out = (*cl)->GetSignedCrl("acc-1", "issuer-2", true);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(*out, "CRL-PEM");
  auto reqs = sent(*duz_, "GET", "/crl/acc-1/issuer-2");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(query(reqs[0], "no_crl_build"), "true");
}

// The checks run one after the other: with both fields missing the template is reported, and the
// signer certificate only once a template is set.
TEST_F(CertItems, SignCrlNeedsTemplateAndSigner) {
  auto c = newClient();
  types::SignCrlInput in;
  EXPECT_EQ(SignCrl(*c, in).error().Message(), "crl template is required");
  in.Template = types::X509RevocationListTemplate{};
  EXPECT_EQ(SignCrl(*c, in).error().Message(), "signer cert is required");
}

}  // namespace
}  // namespace morvelin::sdk::internal

namespace morvelin::sdk::internal {
namespace {

// The account service of these tests stores what the client uploads and
// describes the certificate item with its chain; the fake gateway keeps the
// private keys it is handed under classic-key protection.
class CertItemValues : public CertSigning {
 protected:
  // Registers the routes on both fakes after the base set-up. The handlers capture this and read
  // the fixture's fields when a request arrives, so a test may still change protectionKeyType_
  // afterwards.
  void SetUp() override {
    CertSigning::SetUp();
    duz_->Route("GET", "/upload-certificate-creds", [this](const RecordedRequest& r) { return upload(r); });
    duz_->Route("GET", "/certificate-access-creds", [this](const RecordedRequest& r) {
      // The protection type picks the reply: encrypted-value credentials from the shared helper,
      // or details that point the client at the fake gateway.
      if (protectionKeyType_ != "CLASSIC_KEY") return access(r);
      duz::SecretAccessCredsReplyObj out;
      out.ProtectionKeyType = types::ItemType("CLASSIC_KEY");
      out.ProtectionClassicKeyDetails = protecttest::ClassicKeyDetails(gw_->BaseUrl());
      return Reply::Json(200, json::Marshal(out).value());
    });
    // Answers with the same item whatever the query asks for, so id 5 and display id "d5" in a
    // create result prove that they came from this read-back.
    duz_->Route("GET", "/item", [this](const RecordedRequest&) {
      types::Item item;
      item.ItemName = "/certs/www";
      item.ItemID = 5;
      item.DisplayId = "d5";
      item.LastVersion = 1;
      types::CertificateChainInfo chain;
      chain.CertificatePem = cert_.Pem();
      chain.CertificateFormat = "pem";
      item.ItemGeneralInfo->CertificateChainInfo = chain;
      return Reply::Json(200, json::Marshal(item).value());
    });
    // Creation arrives as POST and an update as PUT; one handler records both and answers 201 or
    // 202.
    for (const char* method : {"POST", "PUT"})
      gw_->Route(method, "/api/item-with-classic-protection-key", [this](const RecordedRequest& r) {
        auto body = json::ParseAny(r.body).value();
        // gatewayBodies_ and gatewayKey_ are written under this lock, and the decrypt handler
        // takes it too before it reads the key.
        std::lock_guard lock(mu_);
        gatewayBodies_.push_back(r.body);
        // The gateway keeps the private key it was handed in clear.
        auto m = *body.As<AnyMap>();
        // A request without a plain secret is still recorded but leaves the stored key unchanged.
        auto secret = m.find("secret_with_classic_key_value");
        if (secret != m.end()) {
          auto vals = secret->second.As<AnyMap>()->find("secret_plain_vals");
          if (vals != secret->second.As<AnyMap>()->end()) gatewayKey_ = text(*vals->second.As<AnyMap>(), "SECRET");
        }
        return Reply::Json(r.method == "POST" ? 201 : 202, "{}");
      });
    // Returns the key stored last, so a read after an update shows whether the new key reached the
    // gateway.
    gw_->Route("POST", "/api/decrypt-item-with-classic-protection-key", [this](const RecordedRequest&) {
      std::lock_guard lock(mu_);
      return Reply::Json(200, R"({"plain_values":{"SECRET":)" + json::Marshal(gatewayKey_).value() + "}}");
    });
  }

  types::CreateCertificateInput createInput(const std::string& keyPem) {
    types::CreateCertificateInput in;
    // The surrounding spaces are there to be trimmed; the creation test expects "/certs/www" in
    // the request.
    in.Name = " /certs/www ";
    in.ProtectionKey = "/keys/protect";
    in.Tags = {"web", "prod"};
    in.PrivateKeyPem = keyPem;
    types::SetCertificateInfo info;
    info.CertificatePem = cert_.Pem();
    in.Body = info;
    return in;
  }

  std::string keyOfValue(ClientImpl& c) {
    types::GetCertificateValueInput in;
    in.ItemName = "/certs/www";
    auto out = GetCertificateValue(c, in);
    EXPECT_TRUE(out.has_value()) << out.error().Message();
    // A marker that is not a key, because an empty text is already the valid answer for a
    // certificate without one.
    if (!out) return "<error>";
    EXPECT_EQ(out->CertificatePem, cert_.Pem());
    return out->PrivateKeyPem;
  }

  // Stores a new private key with the certificate's value.
  static bool replaceKey(ClientImpl& c, const std::string& keyPem) {
    // Returns a bool instead of asserting: the ASSERT macros of GoogleTest need a function that
    // returns void, so the calling test does the assert.
    types::UpdateCertificateValueInput up;
    up.Name = "/certs/www";
    up.ProtectionKey = "/keys/protect";
    up.PrivateKeyPem = keyPem;
    up.Body = types::SetCertificateInfo{};
    auto r = UpdateCertificateValue(c, up);
    EXPECT_TRUE(r.has_value()) << r.error().Message();
    return r.has_value();
  }

  // key_ has to be declared before cert_, since members are initialised in declaration order and
  // the certificate is made from this key.
  pki_testing::TestKey key_ = pki_testing::NewEcKey();
  pki_testing::TestCert cert_ = pki_testing::MakeCert(key_, {.commonName = "www.example.com"});
  std::vector<std::string> gatewayBodies_;
  std::string gatewayKey_;
};

TEST_F(CertItemValues, QmxProtectedKeyIsEncryptedOnTheClientAndReadBack) {
  auto c = newClient();
  const std::string keyPem = key_.PrivatePem();
  auto created = CreateCertificate(*c, createInput(keyPem));
  ASSERT_TRUE(created.has_value()) << created.error().Message();
  EXPECT_EQ(created->ItemId, 5);
  EXPECT_EQ(created->DisplayId, "d5");

  auto post = last("POST", "/item");
  ASSERT_NE(post, nullptr);
  auto body = bodyOf(post);
  EXPECT_EQ(text(body, "item_name"), "/certs/www");
  EXPECT_EQ(text(body, "item_type"), "CERTIFICATE");
  EXPECT_EQ(text(body, "tags"), "web,prod");
  // Neither the key nor any of its base64 lines travels in clear.
  EXPECT_EQ(post->body.find("PRIVATE KEY"), std::string::npos);
  // Skips the PEM header line and takes 40 characters of the first base64 line. PEM lines are 64
  // characters long, so the sample holds no line break that JSON would escape, and a leaked key
  // would match.
  EXPECT_EQ(post->body.find(keyPem.substr(keyPem.find('\n') + 1, 40)), std::string::npos);
  EXPECT_NE(post->body.find(R"("certificate_pem")"), std::string::npos);
  // Under this protection the gateway takes no part, neither in creating nor in uploading the key.
  EXPECT_TRUE(gw_->Requests().empty());
  EXPECT_EQ(keyOfValue(*c), keyPem);

  // A new key replaces the stored one, still encrypted.
  auto other = pki_testing::NewEcKey();
  ASSERT_TRUE(replaceKey(*c, other.PrivatePem()));
  auto put = last("PUT", "/item");
  ASSERT_NE(put, nullptr);
  EXPECT_EQ(put->body.find("PRIVATE KEY"), std::string::npos);
  EXPECT_EQ(keyOfValue(*c), other.PrivatePem());
}

// The described chain does not claim a private key, so an empty key is a valid result here and not
// the error for a key that is missing from the reply.
TEST_F(CertItemValues, WithoutAPrivateKeyTheValueHasNone) {
  auto c = newClient();
  ASSERT_TRUE(CreateCertificate(*c, createInput("")).has_value());
  EXPECT_EQ(keyOfValue(*c), "");
}

TEST_F(CertItemValues, ClassicProtectedKeyIsHandedToTheGateway) {
  // Set before the first request, so the upload and access routes both see the classic type.
  protectionKeyType_ = "CLASSIC_KEY";
  auto c = newClient();
  const std::string keyPem = key_.PrivatePem();
  auto created = CreateCertificate(*c, createInput(keyPem));
  ASSERT_TRUE(created.has_value()) << created.error().Message();
  EXPECT_EQ(created->ItemId, 5);
  // The account service itself never sees the key.
  for (const auto& r : duz_->Requests()) EXPECT_EQ(r.body.find("PRIVATE KEY"), std::string::npos) << r.path;
  // One recorded body for the creation. The count becomes 2 after the update, although a read lies
  // between them, because decrypt requests go to another route and are not recorded here.
  ASSERT_EQ(gatewayBodies_.size(), 1u);
  EXPECT_EQ(gatewayKey_, keyPem);
  EXPECT_EQ(keyOfValue(*c), keyPem);

  auto other = pki_testing::NewEcKey();
  ASSERT_TRUE(replaceKey(*c, other.PrivatePem()));
  ASSERT_EQ(gatewayBodies_.size(), 2u);
  EXPECT_EQ(keyOfValue(*c), other.PrivatePem());
}

}  // namespace
}  // namespace morvelin::sdk::internal
