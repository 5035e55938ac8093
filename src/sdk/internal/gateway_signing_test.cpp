#include "sdk/internal/gateway_signing.h"

#include "infra/morvelin_api/common/api_error.h"
#include "sdk/internal/cert_signing_testing.h"

namespace morvelin::sdk::internal {
namespace {

std::string B64(std::string_view s) { return crypto_ex::Base64Encode(crypto_ex::AsBytes(s)); }
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A certificate of the test authority and the authority's own: PEM and DER.
struct TestCert {
  std::string pem, der;
};
struct TestCerts {
  TestCert leaf, parent;
};
TestCerts NewCerts() {
  auto pki = fake::TestPki::Create().value();
  auto der = [](const std::string& pem) {
    std::string_view rest;
    return types::DecodePem(pem, &rest).value().Bytes;
  };
  return {{pki.serverCertPem, der(pki.serverCertPem)}, {pki.caCertPem, der(pki.caCertPem)}};
}

class GatewaySigning : public CertSigning {
 protected:
  types::ProtectionClassicKeyDetails signer() {
    types::ProtectionClassicKeyDetails d;
    d.ClassicKeyItemId = 9;
    d.GatewayUrl = gw_->BaseUrl();
    return d;
  }
  std::string signerJSON() {
    return R"({"classic_key_item_id":9,"gateway_url":")" + gw_->BaseUrl() + R"("})";
  }
};

TEST_F(GatewaySigning, SSHCertificateWithClassicKey) {
  gw_->Route("POST", std::string(kSignSSHCertWithClassicKeyPath),
             Reply::Json(200, R"({"cert_bytes":")" + B64("ssh-rsa-cert-v01@openssh.com AAAA\n") + R"("})"));
  auto c = newClient();
  auto cert = GatewaySignSSHCertificateWithClassicKey(*c, "/ssh/issuer", {"ubuntu", "admin"},
                                                      crypto_ex::AsBytes("pubkey"), 300, 77, signer());
  ASSERT_TRUE(cert.has_value()) << cert.error().Message();
  EXPECT_EQ(Text(*cert), "ssh-rsa-cert-v01@openssh.com AAAA\n");
  auto reqs = sent(*gw_, "POST", std::string(kSignSSHCertWithClassicKeyPath));
  ASSERT_EQ(reqs.size(), 1u);
  // No on-behalf identity and no credentials expiry travel on this road.
  EXPECT_EQ(reqs[0].body,
            R"({"item_name":"/ssh/issuer","client_pub_key":"cHVia2V5","username":["ubuntu","admin"],)"
            R"("ttl":300,"item_id":77,"protection_classic_key_details":)" +
                signerJSON() + "}");
  EXPECT_TRUE(reqs[0].Header("Authorization").starts_with("Bearer "));
  EXPECT_TRUE(reqs[0].rawQuery.empty());
}

TEST_F(GatewaySigning, SSHCertificateReplyFailures) {
  auto c = newClient();
  struct Case {
    Reply reply;
    std::string message;
  } cases[] = {
      {Reply::Json(200, "not json"), "unable to decode response"},
      {Reply::Json(200, R"({"cert_bytes":"%%%"})"), "unable to decode cert bytes"},
  };
  for (const auto& tc : cases) {
    gw_->Route("POST", std::string(kSignSSHCertWithClassicKeyPath), tc.reply);
    auto cert =
        GatewaySignSSHCertificateWithClassicKey(*c, "/i", {"u"}, crypto_ex::AsBytes("k"), 1, 1, signer());
    ASSERT_FALSE(cert.has_value());
    EXPECT_EQ(cert.error().Message(), tc.message);
  }
}

TEST_F(GatewaySigning, SendFailureIsAnApiErrorOfCodeZeroNamingThePath) {
  gw_->Route("POST", std::string(kSignSSHCertWithClassicKeyPath),
             Reply::Json(400, R"({"error":"BadRequest","message":"no such key"})"));
  auto c = newClient();
  auto cert =
      GatewaySignSSHCertificateWithClassicKey(*c, "/i", {"u"}, crypto_ex::AsBytes("k"), 1, 1, signer());
  ASSERT_FALSE(cert.has_value());
  const auto* api = As<common::ApiError>(cert.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->ErrorCode, common::ErrCodeSendFailed);
  EXPECT_TRUE(cert.error().Message().starts_with(
      "Desc: Failed to send request to /api/sign-ssh-cert-with-classic-key, Error: "))
      << cert.error().Message();
  EXPECT_NE(cert.error().Message().find("no such key"), std::string::npos) << cert.error().Message();
}

TEST_F(GatewaySigning, PKICertificateWithClassicKey) {
  const auto [leaf, parent] = NewCerts();
  gatewayPKIRequest req;
  req.issuerName = "/pki/issuer";
  req.commonName = "leaf.example";
  req.altNames = {"a.example", "b.example"};
  req.ttl = 3600;
  req.ipAddrs = {"10.0.0.1"};
  req.publicKey = crypto_ex::ToBytes(std::string_view("pub"));
  req.extKeyUsage = "serverauth";
  req.issuerItemId = 31;
  req.signerKey = signer();
  auto c = newClient();

  struct Case {
    std::string what, reply, pem, parent;
  } cases[] = {
      {"both parent forms: the PEM form is appended",
       R"({"cert_bytes":")" + B64(leaf.pem) + R"(","parent_cert_bytes":")" + B64(parent.der) +
           R"(","parent_cert_pem":")" + B64(parent.pem) + R"(","CertItemID":42})",
       leaf.pem + parent.pem, B64(parent.der)},
      {"only the DER parent",
       R"({"cert_bytes":")" + B64(leaf.pem) + R"(","parent_cert_bytes":")" + B64(parent.der) +
           R"(","CertItemID":42})",
       leaf.pem + types::EncodePem("CERTIFICATE", parent.der), B64(parent.der)},
      {"only the PEM parent",
       R"({"cert_bytes":")" + B64(leaf.pem) + R"(","parent_cert_pem":")" + B64(parent.pem) +
           R"(","CertItemID":42})",
       leaf.pem + parent.pem, ""},
      {"no parent", R"({"cert_bytes":")" + B64(leaf.pem) + R"(","CertItemID":42})", leaf.pem, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    gw_->ClearRequests();
    gw_->Route("POST", std::string(kSignPKICertWithClassicKeyPath), Reply::Json(200, tc.reply));
    auto out = GatewaySignPKICertificateWithClassicKey(*c, req);
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    EXPECT_EQ(Text(out->cert.Raw()), leaf.der);
    EXPECT_EQ(Text(out->pem), tc.pem);
    EXPECT_EQ(out->parentCert, tc.parent);
    EXPECT_EQ(out->certItemId, 42);
    auto reqs = sent(*gw_, "POST", std::string(kSignPKICertWithClassicKeyPath));
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body,
              R"({"item_name":"/pki/issuer","client_pub_key":"cHVi","client_prv_key":"",)"
              R"("common_name":"leaf.example","subject_alt_names":"a.example,b.example","uri_sans":"",)"
              R"("ip_sans":"10.0.0.1","ttl":3600,"ext_key_usage":"serverauth","item_id":31,)"
              R"("signer_classic_key_details":)" +
                  signerJSON() + "}");
  }

  struct Failure {
    std::string reply, message;
  } failures[] = {
      {R"({"cert_bytes":"%%%"})", "unable to decode cert pem"},
      {R"({"cert_bytes":")" + B64("no block here") + R"("})", "unable to decode cert bytes"},
      {R"({"cert_bytes":")" + B64(types::EncodePem("CERTIFICATE", "junk")) + R"("})",
       "unable to decode cert bytes"},
      {R"({"cert_bytes":")" + B64(leaf.pem) + R"(","parent_cert_pem":"%%%"})",
       "failed to decode parent certificate: illegal base64 data at input byte 0"},
      {"[1]", "unable to decode response"},
  };
  for (const auto& f : failures) {
    gw_->Route("POST", std::string(kSignPKICertWithClassicKeyPath), Reply::Json(200, f.reply));
    auto out = GatewaySignPKICertificateWithClassicKey(*c, req);
    ASSERT_FALSE(out.has_value()) << f.message;
    EXPECT_EQ(out.error().Message(), f.message);
  }
}

class PublicCA : public GatewaySigning {
 protected:
  duz::CertIssuerAccessCredsReplyObj creds() {
    duz::CertIssuerAccessCredsReplyObj r;
    r.ItemId = 31;
    r.ItemName = "/pki/issuer";
    r.CertDisplayID = "cd1";
    r.CertReadingToken = "tok";
    r.CertParams.PKICertIssuerParams.emplace();
    r.CertParams.PKICertIssuerParams->GatewayURL = gw_->BaseUrl();
    r.CertParams.PKICertIssuerParams->AssociatedTargetName = "/targets/public-ca";
    return r;
  }
  Result<publicCAResult> run(const Reply& reply, crypto_ex::ByteView privateKey = {}) {
    gw_->ClearRequests();
    gw_->Route("POST", std::string(kPKICertPublicCAPath), reply);
    auto c = newClient();
    return gatewaySignPKICertificateWithPublicCA(*c, "Q1NS", 3600, "01", privateKey, creds());
  }
};

TEST_F(PublicCA, EmptyAcceptedReplyGivesNothingAndTheBodyLeavesOutAnAbsentKey) {
  auto out = run(Reply{.status = 202});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_FALSE(out->cert.has_value());
  EXPECT_FALSE(out->challenge.has_value());
  auto reqs = sent(*gw_, "POST", std::string(kPKICertPublicCAPath));
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body,
            R"({"item_id":31,"cert_issuer_item_name":"/pki/issuer",)"
            R"("public_ca_target_name":"/targets/public-ca","cert_display_id":"cd1","token":"tok",)"
            R"("csr_base64":"Q1NS","ttl":3600,"serial_number":"01"})");

  ASSERT_TRUE(run(Reply{.status = 202}, crypto_ex::AsBytes("key")).has_value());
  reqs = sent(*gw_, "POST", std::string(kPKICertPublicCAPath));
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_NE(reqs[0].body.find(R"("private_key_base64":"a2V5")"), std::string::npos) << reqs[0].body;
}

TEST_F(PublicCA, CertificateOrChallenge) {
  const auto [leaf, parent] = NewCerts();
  auto withCert = run(
      Reply::Json(200, R"({"cert":")" + B64(leaf.pem) + R"(","parent_cert":")" + B64(parent.pem) + R"("})"));
  ASSERT_TRUE(withCert.has_value()) << withCert.error().Message();
  ASSERT_TRUE(withCert->cert.has_value());
  EXPECT_EQ(Text(withCert->cert->Raw()), leaf.der);
  EXPECT_EQ(Text(withCert->pem), leaf.pem + parent.pem);
  EXPECT_EQ(Text(withCert->parentCert), parent.pem);
  EXPECT_FALSE(withCert->challenge.has_value());

  auto challenge = run(Reply::Json(
      200,
      R"({"cert":"","cert_display_id":"cd1","challenge_info":{"token":"t1","key_auth":"t1.ka",)"
      R"("file_path":"/.well-known/acme-challenge/t1","file_content":"t1.ka","instructions":"publish it"}})"));
  ASSERT_TRUE(challenge.has_value()) << challenge.error().Message();
  EXPECT_FALSE(challenge->cert.has_value());
  ASSERT_TRUE(challenge->challenge.has_value());
  EXPECT_EQ(challenge->challenge->Token, "t1");
  EXPECT_EQ(challenge->challenge->KeyAuth, "t1.ka");
  EXPECT_EQ(challenge->challenge->FilePath, "/.well-known/acme-challenge/t1");
  EXPECT_EQ(challenge->challenge->FileContent, "t1.ka");
  EXPECT_EQ(challenge->challenge->Instructions, "publish it");

  struct Failure {
    std::string reply, message;
  } failures[] = {
      {"{}", "invalid gateway response: both certificate and display ID are empty"},
      {R"({"cert_display_id":"cd1"})",
       "HTTP-01 challenge initiated but no challenge info returned from gateway"},
      {R"({"cert":")" + B64("no block") + R"("})", "unable to decode PEM"},
      {R"({"cert":"%%%"})", "unable to decode cert pem"},
      {R"({"cert":")" + B64(leaf.pem) + R"(","parent_cert":"%%%"})",
       "failed to decode parent certificate: illegal base64 data at input byte 0"},
      {R"({"cert_display_id":"cd1","challenge_info":{"token":5}})",
       "failed to unmarshal challenge info: json: cannot unmarshal number into Go struct field "
       "HTTPChallengeInfo.token of type string"},
  };
  for (const auto& f : failures) {
    auto out = run(Reply::Json(200, f.reply));
    ASSERT_FALSE(out.has_value()) << f.message;
    EXPECT_EQ(out.error().Message(), f.message);
  }
}

TEST_F(PublicCA, SentOnce) {
  auto out = run(Reply::Json(500, R"({"error":"Internal","message":"acme down"})"));
  ASSERT_FALSE(out.has_value());
  EXPECT_TRUE(out.error().Message().starts_with(
      "Desc: Failed to send request to /api/get-pki-certificate-public-ca, Error: "))
      << out.error().Message();
  EXPECT_EQ(sent(*gw_, "POST", std::string(kPKICertPublicCAPath)).size(), 1u);
}

class ChallengeValidation : public GatewaySigning {
 protected:
  void SetUp() override {
    GatewaySigning::SetUp();
    duz_->Route("GET", "/item", [this](const RecordedRequest& r) {
      const std::string name = query(r, "item_name");
      if (name == "/certs/c1" || query(r, "display_id") == "cd1")
        return Reply::Json(200, R"({"item_name":"/certs/c1","item_general_info":{"certificate_chain_info":)"
                                R"({"certificate_issuer_name":"/pki/issuer"}}})");
      if (name == "/pki/issuer")
        return Reply::Json(200, R"({"item_name":"/pki/issuer","item_general_info":{"cert_issue_details":)" +
                                    issuerDetails_ + "}}");
      return Reply::Json(404, R"({"error":"ItemNotFound","message":"item not found"})");
    });
    gw_->Route(
        "POST", std::string(kValidateCertificateChallengePath),
        Reply::Json(200, R"({"cert":"Y2VydA==","status":"valid","cert_display_id":"cd1","cert_item_id":9})"));
  }
  std::string issuerDetails_;
};

TEST_F(ChallengeValidation, LooksUpTheIssuerGatewayAndSendsOnce) {
  issuerDetails_ = R"({"pki_cert_issuer_details":{"gw_cluster_url":")" + gw_->BaseUrl() + R"("}})";
  auto c = newClient();
  struct Case {
    std::string name, displayId, body;
  } cases[] = {
      {"/certs/c1", "cd1", R"({"cert_display_id":"cd1","timeout":120})"},
      {"/certs/c1", "", R"({"name":"/certs/c1","timeout":120})"},
      {"", "cd1", R"({"cert_display_id":"cd1","timeout":120})"},
  };
  for (const auto& tc : cases) {
    gw_->ClearRequests();
    duz_->ClearRequests();
    auto out = ValidateCertificateChallenge(*c, tc.name, tc.displayId, 120);
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    EXPECT_EQ(out->Status, "valid");
    EXPECT_EQ(out->CertBytes, "Y2VydA==");
    EXPECT_EQ(out->CertItemID, 9);
    auto reqs = sent(*gw_, "POST", std::string(kValidateCertificateChallengePath));
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, tc.body);
    auto lookups = sent(*duz_, "GET", "/item");
    ASSERT_EQ(lookups.size(), 2u);
    // A name, when given, finds the certificate.
    EXPECT_EQ(query(lookups[0], "item_name"), tc.name);
    EXPECT_EQ(query(lookups[1], "item_name"), "/pki/issuer");
  }
}

TEST_F(ChallengeValidation, Failures) {
  auto c = newClient();
  struct Case {
    std::string details, name, message;
  } cases[] = {
      {"{}", "", "either name or cert_display_id must be provided"},
      {"{}", "/certs/missing", "failed to get certificate: "},
      {"{}", "/certs/c1", "missing PKI gateway URL: PKICertIssueDetails is nil for issuer /pki/issuer"},
      {R"({"pki_cert_issuer_details":{}})", "/certs/c1",
       "missing PKI gateway URL: GWClusterURL is empty for issuer /pki/issuer"},
  };
  for (const auto& tc : cases) {
    issuerDetails_ = tc.details;
    auto out = ValidateCertificateChallenge(*c, tc.name, "", 60);
    ASSERT_FALSE(out.has_value()) << tc.message;
    EXPECT_TRUE(out.error().Message().starts_with(tc.message)) << out.error().Message();
  }
  EXPECT_TRUE(sent(*gw_, "POST", std::string(kValidateCertificateChallengePath)).empty());

  issuerDetails_ = R"({"pki_cert_issuer_details":{"gw_cluster_url":")" + gw_->BaseUrl() + R"("}})";
  gw_->Route("POST", std::string(kValidateCertificateChallengePath),
             Reply::Json(500, R"({"error":"Internal","message":"acme down"})"));
  auto out = ValidateCertificateChallenge(*c, "/certs/c1", "", 60);
  ASSERT_FALSE(out.has_value());
  ASSERT_NE(As<common::ApiError>(out.error()), nullptr);
  EXPECT_TRUE(out.error().Message().starts_with("Desc: failed to validate certificate challenge, Error: "))
      << out.error().Message();
  EXPECT_EQ(sent(*gw_, "POST", std::string(kValidateCertificateChallengePath)).size(), 1u);
}

}  // namespace
}  // namespace morvelin::sdk::internal
