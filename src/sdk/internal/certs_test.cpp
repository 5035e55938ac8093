#include <gtest/gtest.h>

#include "sdk/internal/management_forward_testing.h"

namespace morvelin::sdk::internal {
namespace {

using forwardtest::AsJson;

class Certs : public forwardtest::ForwardTest {};

TEST_F(Certs, EachOperationForwardsOneRequest) {
  Run({
      {"certificates to renew", "GetCertificatesToRenew",
       [](AdminClient& c) { return AsJson(c.GetPKICertificatesToRenew({.GatewayClusterId = 12})); }, "GET",
       "/get-certificates-to-renew", "gateway_id=12", std::nullopt, R"({"body":{"item_ids":[5,9]}})",
       {R"("item_ids":[5,9])"}},
  });
}

// The certificate and issuer operations that only forward to the account
// service: the request each sends and the reply each hands back.
TEST_F(Certs, CertificateAndIssuerOperationsForwardOneRequest) {
  Run({
      {"trigger provisioning", "TriggerCertificateProvisioning",
       [](AdminClient& c) { return AsJson(c.TriggerCertificateProvisioning("/certs/www", "as-1")); }, "GET",
       "/trigger-certificate-provisioning", "assoc_id=as-1&item_name=%2Fcerts%2Fwww", std::nullopt, "{}", {}},
      {"schedule provisioning without association", "ScheduleCertificateProvisioning",
       [](AdminClient& c) { return AsJson(c.ScheduleCertificateProvisioning("/certs/www", "")); }, "POST",
       "/trigger-certificate-provisioning", "item_name=%2Fcerts%2Fwww",
       R"({"CertificateItemName":"/certs/www","AssociationID":""})", "{}", {}},
      {"renewal through a gateway", "TriggerCertificateRenewal",
       [](AdminClient& c) { return AsJson(c.TriggerCertificateRenewal(12, "/certs/www", true, "/pki/issuer")); },
       "POST", "/renew-certificate-via-gw", "", std::nullopt, "{}", {}},
      {"revoke", "RevokeCertificate",
       [](AdminClient& c) {
         types::RevokeCertificateRequest r;
         r.ItemName = "/certs/www";
         r.SerialNumber = "0a:1b";
         return AsJson(c.RevokeCertificate(r));
       },
       "POST", "/revoke-certificate", "", std::nullopt, "{}", {}},
      {"unsigned CRL", "GetUnsignedCrl", [](AdminClient& c) { return AsJson(c.GetUnsignedCrl("iss-1")); }, "GET",
       "/crl-generation", "cert_issuer_id=iss-1", std::nullopt, R"({"cert_issuer_item_id":4,"signer_key_item_id":9})",
       {R"("cert_issuer_item_id":4)", R"("signer_key_item_id":9)"}},
      {"save signed CRL", "SaveSignedCrl",
       [](AdminClient& c) { return AsJson(c.SaveSignedCrl({.CertIssuerId = "iss-1", .CrlPem = "CRL"})); }, "POST",
       "/crl-generation", "cert_issuer_id=iss-1", std::nullopt, "{}", {}},
      {"save OCSP response", "SaveOcspResponse",
       [](AdminClient& c) {
         return AsJson(c.SaveOcspResponse(duz::SaveOcspResponseRequest{"iss-1", "k1", "RESP"}));
       },
       "POST", "/save-ocsp-response", "cert_issuer_id=iss-1",
       R"({"issuer_id":"iss-1","req_key":"k1","response_der_base64":"RESP"})", "{}", {}},
      {"OCSP response, valid only", "GetOcspResponse",
       [](AdminClient& c) { return AsJson(c.GetOcspResponse("acc-1", "iss-1", "k1", true)); }, "GET",
       "/get-ocsp-response", "account_id=acc-1&cert_issuer_id=iss-1&req_key=k1&valid_only=true", std::nullopt,
       R"({"response_der_base64":"RESP"})", {R"("response_der_base64":"RESP")"}},
      {"save issuer certificate", "SaveIssuerCertificate",
       [](AdminClient& c) { return AsJson(c.SaveIssuerCertificate(duz::SaveIssuerCertificateRequest{"iss-1", "DER"})); },
       "POST", "/save-issuer-certificate", "cert_issuer_id=iss-1", R"({"issuer_id":"iss-1","cert_der_base64":"DER"})",
       "{}", {}},
      {"issuer certificate", "GetIssuerCertificate",
       [](AdminClient& c) { return AsJson(c.GetIssuerCertificate("acc-1", "iss-1", false)); }, "GET",
       "/get-issuer-certificate", "account_id=acc-1&cert_issuer_id=iss-1", std::nullopt,
       R"({"cert_der_base64":"DER"})", {R"("cert_der_base64":"DER")"}},
  });
}

// Every forward takes the caller's credentials first: without them nothing
// is sent.
TEST_F(Certs, WithoutCredentialsNothingIsSent) {
  auto c = forwardtest::ClientWithoutCredentials(duz_->BaseUrl());
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->TriggerCertificateProvisioning("/certs/www", "").has_value());
  EXPECT_FALSE(c->RevokeCertificate({}).has_value());
  EXPECT_FALSE(c->GetIssuerCertificate("a", "i", true).has_value());
  EXPECT_TRUE(duz_->Server().Requests().empty());
}

}  // namespace
}  // namespace morvelin::sdk::internal
