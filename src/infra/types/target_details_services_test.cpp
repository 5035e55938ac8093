// Target details of clouds, services, language-model providers, certificate
// authorities and DNS providers: checks, accessors, the tolerant timeout
// readers and the JSON forms.
#include <gtest/gtest.h>

#include <set>

#include "core/json.h"
#include "infra/types/target_details.h"

namespace morvelin::types {
namespace {

// A failed Marshal is recorded with EXPECT, so the test carries on with an empty string, and a
// comparison against expected JSON then fails as well.
template <class T>
std::string ToJSON(const T& v) {
  auto r = json::Marshal(v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return r ? *r : "";
}

// The value starts value-initialised, so a key missing from the text leaves its field at the
// default. On an error the test is marked failed, and whatever was read so far is returned.
template <class T>
T FromJSON(std::string_view text) {
  T v{};
  auto r = json::Unmarshal(text, v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return v;
}

// The ID is required only while the option is enabled: a fresh option passes without one, and
// switching it on makes the same empty ID an error.
TEST(CloudDetails, ExternalIdOption) {
  AWSGatewayCloudIdentityExternalIdOpt opt;
  EXPECT_TRUE(opt.Validate().has_value());
  opt.IsEnabled = true;
  EXPECT_EQ(opt.Validate().error().Message(), "missing external ID");
  opt.GeneratedExternalId = "ext";
  EXPECT_TRUE(opt.Validate().has_value());
}

// Either sign is enough. The default-identity flag wins even over an explicit "credentials"
// connection type, and "cloud_identity" needs no flag.
TEST(CloudDetails, AzureCloudIdentity) {
  AzureTargetDetails a;
  EXPECT_FALSE(a.IsCloudIdentity());
  a.ConnectionType = "credentials";
  a.AzureUseDefaultIdentity = true;
  EXPECT_TRUE(a.IsCloudIdentity());
  AzureTargetDetails b;
  b.ConnectionType = "cloud_identity";
  EXPECT_TRUE(b.IsCloudIdentity());
}

// Default-constructed records show which keys are written even when empty; a key that is omitted
// when empty must not appear. The comparison is on text, so key order counts too.
TEST(CloudDetails, AlwaysWrittenKeys) {
  EXPECT_EQ(ToJSON(AzureTargetDetails{}), R"({"azure_subscription_id":"","azure_resource_group_name":"",)"
                                          R"("azure_resource_name":"","azure_username":""})");
  EXPECT_EQ(ToJSON(SalesforceTargetDetails{}), R"({"auth_flow":"","tenant_url":"","ca_cert_name":""})");
  EXPECT_EQ(ToJSON(PingTargetDetails{}), R"({"ping_url":"","privileged_user":"","user_password":"",)"
                                         R"("administrative_port":"","authorization_port":""})");
  EXPECT_EQ(ToJSON(SplunkTargetDetails{}), R"({"use_tls":false})");
  EXPECT_EQ(ToJSON(NativeK8sTargetDetails{}), "{}");
  // The braces fill the fields by position, URL first and key second, so reordering the struct's
  // fields would break these two lines. An empty key of the custom model record is left out.
  EXPECT_EQ(ToJSON(GeminiTargetDetails{"https://g", "k"}), R"({"gemini_url":"https://g","api_key":"k"})");
  EXPECT_EQ(ToJSON(CustomLLMTargetDetails{"https://c", ""}), R"({"custom_llm_url":"https://c"})");
}

TEST(CloudDetails, SalesforceBytesAreBase64) {
  SalesforceTargetDetails s;
  s.AuthFlow = "jwt";
  s.AppPrivateKey = {'k', 'e', 'y'};
  const std::string text = ToJSON(s);
  // The bytes of "key" become "a2V5". The unset certificate data leaves no key behind, while the
  // empty certificate name is still written.
  EXPECT_EQ(text, R"({"auth_flow":"jwt","tenant_url":"","app_private_key":"a2V5","ca_cert_name":""})");
  auto back = FromJSON<SalesforceTargetDetails>(R"({"ca_cert_data":"Y2E=","app_private_key":"a2V5"})");
  EXPECT_EQ(std::string(back.CACertData.begin(), back.CACertData.end()), "ca");
  EXPECT_EQ(back.AppPrivateKey, s.AppPrivateKey);
}

// The document has to be exactly what the writer emits: keys in its order, and the always-written
// Azure keys present even as empty strings. Otherwise the final text comparison fails although the
// reading was right.
TEST(CloudDetails, UnionGoldenRoundTrip) {
  constexpr std::string_view doc =
      R"({"aws_target_details":{"aws_access_key_id":"AK","aws_region":"us-east-1","use_gw_cloud_identity":true,)"
      R"("gw_cloud_identity_external_id_opt":{"is_enabled":true,"generated_external_id":"x"}},)"
      R"("azure_target_details":{"azure_client_id":"c","azure_subscription_id":"s","azure_resource_group_name":"",)"
      R"("azure_resource_name":"","azure_username":"","expiration_date":"2024-05-01T14:00:00Z",)"
      R"("connection_type":"cloud_identity"},"native_k8s_target_details":{"use_gw_service_account":true,)"
      R"("k8s_auth_type":"certificate"},"github_target_details":{"github_app_id":12},)"
      R"("atlassian_target_details":{"atlassian_products":["jira","confluence"]},)"
      R"("openai_target_details":{"openai_url":"https://o","auth_mode":"chatgpt_oauth"},)"
      R"("anthropic_target_details":{"use_gw_cloud_identity":true,"wif_identity_token_source":"gcp"},)"
      R"("splunk_target_details":{"use_tls":true,"splunk_payload":{"hec_token_name":"h"}}})";
  auto in = FromJSON<TargetTypeDetailsInput>(doc);
  // ASSERT ends the test here if the Azure part or its date was not read; EXPECT would run on into
  // the dereference below.
  ASSERT_TRUE(in.AzureTargetDetails && in.AzureTargetDetails->ExpirationDate);
  EXPECT_TRUE(in.AzureTargetDetails->IsCloudIdentity());
  EXPECT_EQ(in.AtlassianTargetDetails->AtlassianProducts.size(), 2u);
  EXPECT_EQ(ToJSON(in), doc);
}

TEST(CloudDetails, ScopeRecords) {
  EXPECT_EQ(ToJSON(GcpParams{"p", "project", "", ""}), R"({"gcp_project_id":"p","gcp_scope":"project"})");
  EXPECT_EQ(ToJSON(AwsParams{}), "{}");
  EXPECT_EQ(ToJSON(GithubParams{}), "{}");
}

// ---- certificate authorities ----

TEST(CADetails, GoogleTrustTimeoutReader) {
  // Each row pairs an input document with the resulting nanoseconds and the error text, where an
  // empty error text means that reading must succeed.
  struct Case {
    const char* doc;
    int64_t want;  // after starting from 7ns
    const char* err;
  };
  // A whole number is taken as nanoseconds, so 60000000000 is one minute, and a text is parsed as
  // a duration, so "2m" gives 120000000000. Empty text sets zero, whereas null or a missing key
  // leaves the field alone. A fraction is refused like any other wrong type.
  const Case cases[] = {
      {R"({"timeout":60000000000})", 60'000'000'000, ""},
      {R"({"timeout":"2m"})", 120'000'000'000, ""},
      {R"({"timeout":""})", 0, ""},
      {R"({"timeout":null})", 7, ""},
      {R"({"email":"e"})", 7, ""},
      {R"({"timeout":true})", 7, "invalid google trust timeout type"},
      {R"({"timeout":1.5})", 7, "invalid google trust timeout type"},
      {R"({"timeout":"5 minutes"})", 7,
       R"(invalid google trust timeout duration "5 minutes": time: unknown unit " minutes" in duration "5 minutes")"},
  };
  for (const Case& c : cases) {
    GoogleTrustTargetDetails d;
    // Starting from 7 rather than 0 tells a field that was left alone from one that was set to
    // zero.
    d.Timeout = Duration(7);
    auto r = json::Unmarshal(c.doc, d);
    EXPECT_EQ(r ? "" : r.error().Message(), c.err) << c.doc;
    // Rows that expect an error compare only the message, not the value left in the field.
    if (!*c.err) { EXPECT_EQ(d.Timeout.ns, c.want) << c.doc; }
  }
}

TEST(CADetails, DigiCertTimeoutReader) {
  struct Case {
    const char* doc;
    int64_t want;
    const char* err;
  };
  // Unlike the Google Trust reader, this one treats blank text as empty and passes the parser's
  // message on without a prefix. Blanks are not trimmed from other text, so " 5m" fails. A
  // negative number is taken as it is.
  const Case cases[] = {
      {R"({"timeout":"  "})", 0, ""},
      {R"({"timeout":"90s"})", 90'000'000'000, ""},
      {R"({"timeout":-5})", -5, ""},
      {R"({"timeout":" 5m"})", 7, R"(time: invalid duration " 5m")"},
      {R"({"timeout":{}})", 7, "invalid digicert timeout type"},
  };
  for (const Case& c : cases) {
    DigiCertTargetDetails d;
    d.Timeout = Duration(7);
    auto r = json::Unmarshal(c.doc, d);
    EXPECT_EQ(r ? "" : r.error().Message(), c.err) << c.doc;
    if (!*c.err) { EXPECT_EQ(d.Timeout.ns, c.want) << c.doc; }
  }
}

// Google Trust drops a zero timeout, while Let's Encrypt and ZeroSSL write it as 0. Two minutes
// come out as the number 120000000000, not as "2m", and the nested DNS and e-mail settings appear
// as keys of the outer object.
TEST(CADetails, TimeoutsAreWrittenAsNanoseconds) {
  GoogleTrustTargetDetails g;
  EXPECT_EQ(ToJSON(g),
            R"({"acme_environment":"","challenge_type":"","email":"","eab_key_id":"","eab_hmac_key":""})");
  g.Timeout = Minutes(2);
  g.ACMEDNSPropagationSettings.DNSSkipPrecheck = true;
  EXPECT_EQ(ToJSON(g),
            R"({"acme_environment":"","challenge_type":"","email":"","eab_key_id":"","eab_hmac_key":"",)"
            R"("timeout":120000000000,"dns_skip_precheck":true})");
  LetsEncryptTargetDetails le;
  EXPECT_EQ(ToJSON(le), R"({"acme_environment":"","challenge_type":"","email":"","timeout":0})");
  ZeroSSLTargetDetails z;
  z.EmailValidationDetails.User = "u";
  EXPECT_EQ(ToJSON(z), R"({"api_key":"","timeout":0,"imap_user":"u","imap_password":"","imap_fqdn":""})");
}

// Zero and negative timeouts both fall back to five minutes; a positive one is kept, even when it
// is shorter.
TEST(CADetails, DefaultsAndChallenges) {
  LetsEncryptTargetDetails le;
  EXPECT_EQ(le.GetDefaultTimeout(), Minutes(5));
  le.Timeout = Duration(-1);
  EXPECT_EQ(le.GetDefaultTimeout(), Minutes(5));
  le.Timeout = Seconds(30);
  EXPECT_EQ(le.GetDefaultTimeout(), Seconds(30));
  le.ChallengeType = "dns";
  EXPECT_FALSE(le.IsDNSChallenge());  // no DNS target
  le.DNSTargetName = "/cf";
  EXPECT_TRUE(le.IsDNSChallenge());
  EXPECT_FALSE(le.IsHTTPChallenge());
  DigiCertTargetDetails dc;
  EXPECT_EQ(dc.GetDefaultTimeout(), Minutes(5));
  GoogleTrustTargetDetails gt;
  // The challenge type is matched exactly: upper-case "DNS" does not count, even with a DNS target
  // set.
  gt.ChallengeType = "DNS";
  gt.DNSTargetName = "/cf";
  EXPECT_FALSE(gt.IsDNSChallenge());
}

TEST(CADetails, DirectoryChoice) {
  LetsEncryptTargetDetails le;
  const std::string production = le.GetAcmeDirectoryURL();
  // Only the exact text "staging" selects the staging directory. The empty value and "Staging"
  // both lead to production.
  le.Environment = "staging";
  const std::string staging = le.GetAcmeDirectoryURL();
  EXPECT_NE(production, staging);
  EXPECT_TRUE(production.starts_with("https://") && production.ends_with("/directory"));
  EXPECT_TRUE(staging.starts_with("https://") && staging.ends_with("/directory"));
  le.Environment = "Staging";
  EXPECT_EQ(le.GetAcmeDirectoryURL(), production);

  // Returns the ACME directory URL first and the CertCentral API URL second, both for the same
  // directory type.
  auto digicert = [](const char* type) {
    DigiCertTargetDetails d;
    d.DirectoryType = type;
    return std::pair{d.GetAcmeDirectoryURL(), d.GetCertCentralAPIURL()};
  };
  const auto usProd = digicert("us-production");
  // An empty type acts as "us-production" for both URLs. An unknown type falls back for the
  // directory only and gets no API URL, and neither do the demo types.
  EXPECT_EQ(digicert(""), usProd);
  EXPECT_EQ(digicert("unknown").first, usProd.first);
  EXPECT_EQ(digicert("unknown").second, "");
  EXPECT_EQ(digicert("us-demo").second, "");
  EXPECT_EQ(digicert("eu-demo").second, "");
  EXPECT_TRUE(usProd.second.ends_with("/services/v2"));
  EXPECT_TRUE(digicert("eu-production").second.ends_with("/services/v2"));
  EXPECT_NE(digicert("eu-production").second, usProd.second);
  // The set drops duplicates, so a size of four proves that no two directory types share a URL.
  std::set<std::string> directories;
  for (const char* t : {"us-production", "eu-production", "us-demo", "eu-demo"}) {
    const std::string url = digicert(t).first;
    EXPECT_TRUE(url.starts_with("https://") && url.ends_with("/mpki/api/v1/acme/v2/directory")) << url;
    directories.insert(url);
  }
  EXPECT_EQ(directories.size(), 4u);
}

TEST(CADetails, EmailValidationAndDns) {
  EmailValidationDetails e;
  e.User = "imap@x";
  EXPECT_EQ(e.GetValidatingEmail(), "imap@x");
  // An explicit validation address takes precedence; the mailbox user is used only while that
  // address is empty.
  e.ValidationEmail = "v@x";
  EXPECT_EQ(e.GetValidatingEmail(), "v@x");
  CustomDnsTargetDetails dns;
  dns.ProviderType = "route53";
  // Inserted as B then A but written as A then B, so the output does not depend on the insertion
  // order.
  dns.Parameters = {{"B", "2"}, {"A", "1"}};
  EXPECT_EQ(ToJSON(dns), R"({"provider_type":"route53","parameters":{"A":"1","B":"2"}})");
  EXPECT_EQ(ToJSON(SectigoTargetDetails{}),
            R"({"username":"","password":"","customer_uri":"","org_id":0,)"
            R"("certificate_profile_id":0,"external_requester":"","timeout":0})");
}

}  // namespace
}  // namespace morvelin::types
