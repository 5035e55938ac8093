#include "targets/ca_params.h"

#include <gtest/gtest.h>

#include "core/scoped_env.h"
#include "core/urlx.h"
#include "fake/globalsign_gcc.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

using testing::ScopedEnv;

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

types::EmailValidationDetails mailbox() { return {.User = "u", .Password = "p", .FQDN = "imap.example.com", .Port = "993"}; }

TEST(CATargetChecks, ZeroSSLAndGoDaddyCheckTheAccountTheMailboxAndTheWait) {
  types::ZeroSSLTargetDetails z{.APIKey = "k", .Timeout = Minutes(5), .EmailValidationDetails = mailbox()};
  EXPECT_EQ(errorOf(zerossl::ValidateParams(&z)), "");
  struct Case {
    void (*edit)(types::ZeroSSLTargetDetails&);
    std::string want;
  } cases[] = {
      {[](auto& d) { d.APIKey.clear(); }, "missing APIKey"},
      {[](auto& d) { d.EmailValidationDetails.User.clear(); }, "missing IMAP username"},
      {[](auto& d) { d.EmailValidationDetails.Password.clear(); }, "missing IMAP password"},
      {[](auto& d) { d.EmailValidationDetails.FQDN.clear(); }, "missing IMAP address"},
      {[](auto& d) { d.EmailValidationDetails.Port.clear(); }, "missing IMAP port"},
      {[](auto& d) { d.Timeout = Hours(2); }, "requested timeout is too long (2h0m0s), must be within 1 hour"},
      {[](auto& d) { d.Timeout = Duration(0); }, "requested timeout is too long (0s), must be within 1 hour"},
      {[](auto& d) { d.Timeout = Hours(1); }, ""},
  };
  for (const auto& c : cases) {
    auto d = z;
    c.edit(d);
    EXPECT_EQ(errorOf(zerossl::ValidateParams(&d)), c.want);
  }
  EXPECT_EQ(errorOf(zerossl::ValidateParams(nullptr)), "empty zerossl target");

  types::GodaddyTargetDetails g{.Key = "k", .Secret = "s", .Timeout = Minutes(5), .EmailValidationDetails = mailbox()};
  EXPECT_EQ(errorOf(godaddy::ValidateParams(&g)), "");
  g.Secret.clear();
  EXPECT_EQ(errorOf(godaddy::ValidateParams(&g)), "missing Secret");
  g.Key.clear();
  EXPECT_EQ(errorOf(godaddy::ValidateParams(&g)), "missing Key");
}

TEST(CATargetChecks, SectigoAndGlobalSignCheckTheirFieldsInOrder) {
  types::SectigoTargetDetails s{.Username = "u", .Password = "p", .CustomerUri = "c", .OrgId = 1,
                                .CertificateProfileID = 2, .ExternalRequester = "a@x,b@x", .Timeout = Minutes(5)};
  EXPECT_EQ(errorOf(ValidateTargetRequiredParams("sectigo", nullptr)), "invalid sectigo target");
  types::TargetTypeDetailsInput in;
  in.SectigoTargetDetails = s;
  EXPECT_EQ(errorOf(ValidateTargetRequiredParams("sectigo", &in)), "");
  in.SectigoTargetDetails->CertificateProfileID = 0;
  EXPECT_EQ(errorOf(ValidateTargetRequiredParams("sectigo", &in)), "missing Sectigo CertificateProfileID");
  in.SectigoTargetDetails->OrgId = 0;
  EXPECT_EQ(errorOf(ValidateTargetRequiredParams("sectigo", &in)), "missing Sectigo OrgId");

  fake::GccService service;
  ASSERT_EQ(service.Start(), "");
  ScopedEnv url("MORVELIN_GLOBALSIGN_GCC_URL", service.BaseUrl().c_str());
  ScopedEnv trust("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", service.CaCertPath().c_str());
  types::GlobalSignGCCTargetDetails g{.Username = fake::GccService::kUser, .Password = fake::GccService::kPassword,
                                      .ProfileID = "i", .ContactFirstName = "f", .ContactLastName = "l",
                                      .ContactPhone = "1", .ContactEmail = "e@x", .Timeout = Minutes(5)};
  EXPECT_EQ(errorOf(gcc::ValidateParams(&g)), "");
  g.ContactPhone.clear();
  EXPECT_EQ(errorOf(gcc::ValidateParams(&g)), "missing contact phone");
  g.ProfileID.clear();
  EXPECT_EQ(errorOf(gcc::ValidateParams(&g)), "missing profile ID");
}

TEST(CATargetChecks, GlobalSignListsTheAccountsOrders) {
  fake::GccService service;
  ASSERT_EQ(service.Start(), "");
  ScopedEnv url("MORVELIN_GLOBALSIGN_GCC_URL", (service.BaseUrl() + "/").c_str());
  ScopedEnv trust("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", service.CaCertPath().c_str());
  types::GlobalSignGCCTargetDetails g{.Username = fake::GccService::kUser, .Password = "a<b&c",
                                      .ProfileID = "i", .ContactFirstName = "f", .ContactLastName = "l",
                                      .ContactPhone = "1", .ContactEmail = "e@x", .Timeout = Minutes(5)};
  types::TargetTypeDetailsInput in;
  in.GlobalSignGCCTargetDetails = g;
  EXPECT_EQ(errorOf(ValidateTargetRequiredParams("globalsign", &in)),
            "failed to connect to GlobalSign: error(s) occurred: error 1:Error Code: -4001. Error Field: AuthToken. "
            "Error Message: Login failederror 2:Error Message: Access denied");
  auto sent = service.Server().Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/kb/ws/v1/GASService");
  EXPECT_EQ(sent[0].Header("SOAPAction"), "/GetCertificateOrders");
  EXPECT_EQ(sent[0].Header("Content-Type"), "text/xml");
  // The password is escaped inside the envelope, which names the service.
  EXPECT_NE(sent[0].body.find("<Password>a&lt;b&amp;c</Password>"), std::string::npos) << sent[0].body;
  EXPECT_NE(sent[0].body.find("xmlns:ns=\"" + service.BaseUrl() + "/kb/ws/v1/GASService\""), std::string::npos)
      << sent[0].body;

  struct Case {
    fake::Reply reply;
    std::string want;  // after "failed to connect to GlobalSign: "
  } cases[] = {
      {fake::GccService::Soap(500, "<soap:Fault><faultstring>down</faultstring></soap:Fault>"),
       "\"500 Internal Server Error\": \"<?xml version=\\\"1.0\\\" encoding=\\\"UTF-8\\\"?><soap:Envelope "
       "xmlns:soap=\\\"http://schemas.xmlsoap.org/soap/envelope/\\\"><soap:Body><soap:Fault><faultstring>down"
       "</faultstring></soap:Fault></soap:Body></soap:Envelope>\""},
      // A failure code without errors passes.
      {fake::GccService::Soap(200, "<GetCertificateOrdersResponse><Response><QueryResponseHeader><SuccessCode>1"
                                   "</SuccessCode></QueryResponseHeader></Response></GetCertificateOrdersResponse>"),
       ""},
      {fake::GccService::Soap(200, "<Other/>"), "the reply holds no GetCertificateOrders response header"},
      {fake::Reply::Json(200, "{}"), "not well-formed (invalid token) at line 1"},
  };
  for (auto& c : cases) {
    service.Server().Enqueue(c.reply);
    const std::string got = errorOf(gcc::ValidateParams(&g));
    if (c.want.empty()) {
      EXPECT_EQ(got, "");
    } else {
      EXPECT_EQ(got, "failed to connect to GlobalSign: " + c.want);
    }
  }
  // Nothing listens: a transport error, wrapped the same way.
  ScopedEnv gone("MORVELIN_GLOBALSIGN_GCC_URL", "https://127.0.0.1:1");
  EXPECT_TRUE(errorOf(gcc::ValidateParams(&g)).starts_with("failed to connect to GlobalSign: ")) << errorOf(gcc::ValidateParams(&g));
}

TEST(CATargetChecks, AtlasReadsItsMutualTlsPairFromBase64Pem) {
  const auto key = pki_testing::NewEcKey();
  const auto cert = pki_testing::MakeCert(key, {});
  types::GlobalSignAtlasTargetDetails a{.APIKey = "k", .APISecret = "s",
                                        .MutualTLSCert = urlx::Base64StdEncode(cert.Pem()),
                                        .MutualTLSKey = urlx::Base64StdEncode(key.PrivatePem()), .Timeout = Minutes(5)};
  EXPECT_EQ(errorOf(atlas::ValidateParams(&a)), "");
  struct Case {
    void (*edit)(types::GlobalSignAtlasTargetDetails&);
    std::string wantPrefix;
  } cases[] = {
      {[](auto& d) { d.MutualTLSCert = "%%%"; }, "failed to base64 decode mtls certificate: "},
      {[](auto& d) { d.MutualTLSCert = urlx::Base64StdEncode("not pem"); }, "error reading mtls certificate"},
      {[](auto& d) { d.MutualTLSCert = urlx::Base64StdEncode("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"); },
       "invalid mtls certificate: "},
      {[](auto& d) { d.MutualTLSKey.clear(); }, "missing mTLS Key"},
      {[](auto& d) { d.MutualTLSKey = "%%%"; }, "failed to base64 decode mtls key: "},
      {[](auto& d) { d.MutualTLSKey = urlx::Base64StdEncode("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"); },
       "invalid mtls key: "},
      {[](auto& d) { d.APISecret.clear(); }, "missing API Secret"},
  };
  for (const auto& c : cases) {
    auto d = a;
    c.edit(d);
    const std::string got = errorOf(atlas::ValidateParams(&d));
    EXPECT_TRUE(got.starts_with(c.wantPrefix) && !got.empty()) << got << " / " << c.wantPrefix;
  }
}

TEST(CATargetChecks, CustomDnsNormalisesTheProviderAndRefusesTheUnsafeOnes) {
  EXPECT_EQ(customdns::NormalizeProviderName(" Route53 "), "route53");
  types::CustomDnsTargetDetails d{.ProviderType = " Route53 ", .Parameters = {{"AWS_REGION", "us-east-1"}}};
  EXPECT_EQ(errorOf(customdns::ValidateTargetParams(&d)), "");
  struct Case {
    std::string provider;
    std::map<std::string, std::string> params;
    std::string want;
  } cases[] = {
      {"  ", {{"K", "V"}}, "missing required parameter - provider type"},
      {"exec", {{"K", "V"}}, "unsupported custom DNS provider: exec. See https://docs.morvelin.io/targets/custom-dns-providers"},
      {"Manual", {{"K", "V"}}, "unsupported custom DNS provider: manual. See https://docs.morvelin.io/targets/custom-dns-providers"},
      {"nosuch", {{"K", "V"}}, "unsupported custom DNS provider: nosuch. See https://docs.morvelin.io/targets/custom-dns-providers"},
      {"infoblox", {}, "missing required parameter - dns parameters"},
      {"infoblox", {{" ", "V"}}, "dns parameter key cannot be empty"},
      {"infoblox", {{" INFOBLOX_HOST ", " "}}, "dns parameter INFOBLOX_HOST cannot be empty"},
      {"zonomi", {{"K", "V"}}, ""},
      {"active24", {{"K", "V"}}, ""},
  };
  for (const auto& c : cases) {
    types::CustomDnsTargetDetails e{.ProviderType = c.provider, .Parameters = c.params};
    EXPECT_EQ(errorOf(customdns::ValidateTargetParams(&e)), c.want) << c.provider;
  }
}

}  // namespace
}  // namespace morvelin::targets
