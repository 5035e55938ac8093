/*
 * Checks how an Atlassian record is normalised, which records validation accepts, and which
 * addresses the dial guard lets through. Validation goes through the shared target-type entry
 * point under the name "atlassian", so the tests cover the route to the check as well as the check
 * itself. Expected messages are compared in full, which also fixes which rule wins when a record
 * breaks two.
 */
#include "targets/atlassian.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/urlx.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

// A table row whose expected text is empty is therefore a record or address that must pass.
std::string messageOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

using Record = types::AtlassianTargetDetails;

TEST(Atlassian, NormalisationInfersTheDeploymentAndItsDefaults) {
  Record cloud;
  // The surrounding spaces must not hide the atlassian.net host, from which the cloud deployment
  // is inferred. Auth type and products are left out to show their defaults.
  cloud.AtlassianURL = " https://acme.atlassian.net ";
  auto c = NormalizeAtlassianDetails(cloud);
  EXPECT_EQ(c.AtlassianDeploymentType, "cloud");
  EXPECT_EQ(c.AtlassianAuthType, "user_api_token");
  EXPECT_EQ(c.AtlassianProducts, (std::vector<std::string>{"jira", "confluence"}));
  EXPECT_EQ(cloud.AtlassianURL, " https://acme.atlassian.net ");  // the input stays

  Record dc;
  // No deployment type is given, and a host outside atlassian.net makes it data_center. The
  // general address and token then move into the Jira fields.
  dc.AtlassianURL = "https://jira.acme.example";
  dc.AtlassianToken = "T";
  dc.AtlassianAuthType = " PAT ";
  // The requested product is overruled: only a Jira address exists after normalisation, so the
  // result is jira alone.
  dc.AtlassianProducts = {"confluence"};
  auto d = NormalizeAtlassianDetails(dc);
  EXPECT_EQ(d.AtlassianDeploymentType, "data_center");
  EXPECT_EQ(d.AtlassianAuthType, "pat");
  EXPECT_EQ(d.AtlassianJiraURL, "https://jira.acme.example");
  EXPECT_EQ(d.AtlassianJiraToken, "T");
  EXPECT_EQ(d.AtlassianProducts, std::vector<std::string>{"jira"});

  Record oauth;
  // The auth type outweighs the host here: the same address gave data_center above, but with oauth
  // it gives cloud.
  oauth.AtlassianAuthType = "oauth";
  oauth.AtlassianURL = "https://jira.acme.example";
  EXPECT_EQ(NormalizeAtlassianDetails(oauth).AtlassianDeploymentType, "cloud");
  // Names are trimmed and lowercased, blank ones are dropped, and the order stays.
  EXPECT_EQ(NormalizeAtlassianProducts({" JIRA ", "", "Confluence"}), (std::vector<std::string>{"jira", "confluence"}));
}

TEST(Atlassian, TheRulesOfCloudAndDataCenter) {
  // The common end of the three site address errors; each row puts its own address in front.
  const std::string siteError =
      "must be https://<site>.atlassian.net";
  // Leaves deployment and auth type unset, so the row that uses it unchanged also relies on the
  // inferred values.
  auto cloud = [] {
    Record r;
    r.AtlassianURL = "https://acme.atlassian.net";
    r.AtlassianEmail = "u@example.com";
    r.AtlassianToken = "T";
    return r;
  };
  // Names its deployment outright and has only Jira, which is enough: Confluence is optional as
  // long as one product is complete.
  auto dc = [] {
    Record r;
    r.AtlassianDeploymentType = "data_center";
    r.AtlassianJiraURL = "https://jira.acme.example";
    r.AtlassianJiraToken = "T";
    return r;
  };
  // A generated CA certificate in the stored form, base64 over PEM. The two failing CA rows break
  // one layer each: "%%" is not base64, while an encoded "x" decodes but holds no PEM.
  auto ca = urlx::Base64StdEncode(
      pki_testing::MakeCert(pki_testing::NewEcKey(), {.ca = true}).Pem());
  struct Case {
    const char* name;
    // A function rather than a record, so a row's changes are made on a new copy and cannot leak
    // into another row.
    std::function<Record()> make;
    std::string err;
  } cases[] = {
      {"cloud user token", cloud, ""},
      {"cloud port 443 and /", [&] { auto r = cloud(); r.AtlassianURL = "https://acme.atlassian.net:443/"; return r; }, ""},
      {"cloud port 8443", [&] { auto r = cloud(); r.AtlassianURL = "https://acme.atlassian.net:8443"; return r; },
       "atlassian cloud site url \"https://acme.atlassian.net:8443\" " + siteError},
      {"cloud /wiki", [&] { auto r = cloud(); r.AtlassianURL = "https://acme.atlassian.net/wiki"; return r; },
       "atlassian cloud site url \"https://acme.atlassian.net/wiki\" " + siteError},
      {"cloud http", [&] { auto r = cloud(); r.AtlassianURL = "http://acme.atlassian.net"; return r; },
       "atlassian cloud site url \"http://acme.atlassian.net\" " + siteError},
      {"cloud without email", [&] { auto r = cloud(); r.AtlassianEmail = " "; return r; },
       "atlassian target email must be set for an Atlassian Cloud site (a Cloud API token is paired with the account "
       "email)"},
      {"cloud pat", [&] { auto r = cloud(); r.AtlassianDeploymentType = "cloud"; r.AtlassianAuthType = "pat"; return r; },
       "atlassian auth type pat is for data center; on cloud use oauth, service_account_token or user_api_token"},
      {"cloud oauth without secret", [&] { auto r = cloud(); r.AtlassianAuthType = "oauth"; r.AtlassianClientID = "c"; return r; },
       "atlassian oauth needs a client id and a client secret"},
      {"unknown product", [&] { auto r = cloud(); r.AtlassianProducts = {"Bitbucket"}; return r; },
       "invalid atlassian product \"bitbucket\": use jira or confluence"},
      {"unknown deployment", [&] { auto r = cloud(); r.AtlassianDeploymentType = "server"; return r; },
       "invalid atlassian deployment type \"server\": use cloud or data_center"},
      {"dc https", dc, ""},
      {"dc http localhost", [&] { auto r = dc(); r.AtlassianJiraURL = "http://LocalHost:8080"; return r; }, ""},
      {"dc http [::1]", [&] { auto r = dc(); r.AtlassianJiraURL = "http://[::1]:8080/jira"; return r; }, ""},
      {"dc http elsewhere", [&] { auto r = dc(); r.AtlassianJiraURL = "http://jira.acme.example/jira"; return r; },
       "atlassian url \"http://jira.acme.example/jira\" uses plaintext http, which would send the token in cleartext; "
       "use https"},
      {"dc ftp", [&] { auto r = dc(); r.AtlassianJiraURL = "ftp://jira.acme.example"; return r; },
       "atlassian url \"ftp://jira.acme.example\" must use https (got scheme \"ftp\")"},
      {"dc user info before scheme", [&] { auto r = dc(); r.AtlassianJiraURL = "http://u@jira.acme.example"; return r; },
       "invalid atlassian jira url: credentials in the URL are not allowed; put the token in the token field"},
      {"dc query before scheme", [&] { auto r = dc(); r.AtlassianJiraURL = "http://jira.acme.example/?a=1"; return r; },
       "invalid atlassian jira url \"http://jira.acme.example/\": query and fragment are not allowed"},
      {"dc confluence without token", [&] { auto r = dc(); r.AtlassianConfluenceURL = "https://wiki.acme.example"; return r; },
       "atlassian confluence token must be non-empty"},
      {"dc no address", [] { Record r; r.AtlassianDeploymentType = "data_center"; return r; },
       "atlassian data center target needs a jira url and token, a confluence url and token, or both"},
      {"dc user token", [&] { auto r = dc(); r.AtlassianAuthType = "user_api_token"; return r; },
       "atlassian auth type \"user_api_token\" is not supported on data center; use pat"},
      {"dc ca", [&] { auto r = dc(); r.AtlassianCACertificate = ca; return r; }, ""},
      {"dc ca not base64", [&] { auto r = dc(); r.AtlassianCACertificate = "%%"; return r; },
       "invalid atlassian ca certificate: expected a base64-encoded PEM certificate"},
      {"dc ca without pem", [&] { auto r = dc(); r.AtlassianCACertificate = urlx::Base64StdEncode("x"); return r; },
       "invalid atlassian ca certificate: no PEM certificate found"},
  };
  for (const auto& c : cases) {
    // New for each row, so nothing stays behind from the record before.
    Details d;
    d.AtlassianTargetDetails = c.make();
    EXPECT_EQ(messageOf(ValidateTargetRequiredParams("atlassian", &d)), c.err) << c.name;
  }
  // Called directly because the loop above always passes a record.
  EXPECT_EQ(messageOf(AtlassianTargetValidateParams(nullptr)), "invalid atlassian target");
  // The first argument is the label that turns up in the message, here "atlassian site url";
  // spaces alone count as empty.
  auto blank = parseAtlassianURL("site", "  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Message(), "atlassian site url must be non-empty");
}

TEST(Atlassian, TheDialGuardLetsOnlyPublicAddressesThrough) {
  struct Case {
    const char* address;
    std::string err;
  } cases[] = {
      {"104.192.141.1:443", ""},
      {"[2606:4700::1]:443", ""},
      {"127.0.0.1:443", "atlassian: connections to 127.0.0.1 are not allowed from this gateway"},
      {"10.0.0.5:443", "atlassian: connections to 10.0.0.5 are not allowed from this gateway"},
      {"100.64.1.1:443", "atlassian: connections to 100.64.1.1 are not allowed from this gateway"},
      {"192.168.1.10:443", "atlassian: connections to 192.168.1.10 are not allowed from this gateway"},
      {"169.254.169.254:80", "atlassian: connections to 169.254.169.254 are not allowed from this gateway"},
      {"[::1]:443", "atlassian: connections to ::1 are not allowed from this gateway"},
      {"[fd00::1]:443", "atlassian: connections to fd00::1 are not allowed from this gateway"},
      {"0.0.0.0:443", "atlassian: connections to 0.0.0.0 are not allowed from this gateway"},
      {"acme.atlassian.net:443", "atlassian: connections to acme.atlassian.net are not allowed from this gateway"},
      {"no-port", "atlassian: invalid address \"no-port\""},
  };
  for (const auto& c : cases) EXPECT_EQ(messageOf(atlassianDialControl(c.address)), c.err) << c.address;
}

}  // namespace
}  // namespace morvelin::targets
