// The DNS providers of the ACME challenge: each writing and removing its TXT
// record at its fake service (Route 53 signed and polled on an injected
// clock, the external-id role assumed at the fake STS, Azure DNS and Google
// Cloud DNS with tokens from their fake token endpoints, Cloudflare with its
// API token), and their replies that are errors.
#include "certificate/acme/challenge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include <nlohmann/json.hpp>

#include "certificate/acme/challenge_testing.h"
#include "core/json.h"
#include "core/scoped_env.h"
#include "core/testing/scratch_dir.h"
#include "core/urlx.h"
#include "fake/cloud/aws_sts.h"
#include "fake/cloud/dns_services.h"
#include "fake/cloud/entra.h"
#include "fake/cloud/google_oauth.h"
#include "fake/fake_server.h"
#include "infra/log/testing.h"
#include "platform/platform_testing.h"

namespace morvelin::certificate::acme {
namespace {

using namespace challenge_testing;
using testing::ScopedEnv;

// ---- each provider at its service --------------------------------------------

TEST(Route53Provider, PresentWaitsForInSyncThenCleansUp) {
  // Follows one record through its life at Route 53: written, waited for, removed. The clock
  // records the sleeps the provider asks for, so the test can check the polling rhythm without
  // spending the time.
  FakeClock clock;
  fake::dns::FakeRoute53 r53(nullptr, {"AKIDTARGET", "target-secret", ""});
  // The first two status polls answer that the change is still pending.
  r53.pendingPolls = 2;
  types::TargetTypeDetailsInput d{.AWSTargetDetails = types::AWSTargetDetails{
                                      .AWSAccessKeyID = "AKIDTARGET", .AWSSecretAccessKey = "target-secret", .AWSRegion = "eu-west-1"}};
  DNSChallengeConfig part{.HostedZone = "ZEXAMPLE"};
  auto p = CreateDNSProvider("aws", d, &part);
  ASSERT_TRUE(p) << p.error().Message();
  // The pair is the propagation timeout followed by the polling interval, both as
  // createAWCloudDNSProvider sets them.
  EXPECT_EQ((*p)->Timeout(), std::make_pair(Minutes(2), Seconds(10)));

  ASSERT_EQ(errorOf((*p)->Present("www.example.com", "token-1", kKeyAuth)), "");
  // Route 53 takes TXT values inside double quotes, so the stored value is the computed one with
  // quotes around it. The TTL of 10 comes from the builder.
  EXPECT_EQ(r53.Records(), (std::vector<fake::dns::TxtRecord>{{kName, "\"" + txtValue(kKeyAuth) + "\"", 10}}));
  // Two pending answers and one in sync make three polls.
  EXPECT_EQ(r53.Polls(), 3);
  // Three polls have two gaps, hence two sleeps of one polling interval each, with nothing slept
  // before the first poll or after the last.
  EXPECT_EQ(clock.sleeps, (std::vector<Duration>{Seconds(10), Seconds(10)}));
  ASSERT_EQ(errorOf((*p)->CleanUp("www.example.com", "token-1", kKeyAuth)), "");
  EXPECT_TRUE(r53.Records().empty());
  // Writing and removing each send one change, both to the zone id from the DNS part.
  EXPECT_EQ(r53.ChangedZones(), (std::vector<std::string>{"ZEXAMPLE", "ZEXAMPLE"}));

  // Without a hosted zone id the zone that ends the name is found.
  DNSChallengeConfig noZone;
  // Both zones are suffixes of the record's name. The longer one has to win, or the record would
  // be written to "com.", which does not hold it.
  r53.zones = {{"com.", "ZCOM"}, {"example.com.", "ZEXAMPLE2"}};
  auto found = CreateDNSProvider("aws", d, &noZone);
  ASSERT_TRUE(found);
  // A wildcard domain is used here, so the zone search is also shown to work for a name that
  // starts with "*.".
  ASSERT_EQ(errorOf((*found)->Present("*.www.example.com", "t", kKeyAuth)), "");
  EXPECT_EQ(r53.ChangedZones().back(), "ZEXAMPLE2");
}

// Covers how the wait for a change can end other than in success: at the time limit, on a status
// the provider does not know and on a reply it cannot read. A request signed with the wrong key
// comes last.
TEST(Route53Provider, TheWaitEndsAtItsLimitAndOddRepliesAreErrors) {
  FakeClock clock;
  fake::dns::FakeRoute53 r53(nullptr, {"AKIDTARGET", "target-secret", ""});
  types::TargetTypeDetailsInput d{.AWSTargetDetails = types::AWSTargetDetails{
                                      .AWSAccessKeyID = "AKIDTARGET", .AWSSecretAccessKey = "target-secret", .AWSRegion = "eu-west-1"}};
  DNSChallengeConfig part{.HostedZone = "ZEXAMPLE"};
  auto p = CreateDNSProvider("aws", d, &part);
  ASSERT_TRUE(p);

  // Far more pending answers than 2 minutes of polling every 10 s can use up, so only the time
  // limit can end the wait.
  r53.pendingPolls = 1000;
  EXPECT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "route53: time limit exceeded waiting for change C1");
  Duration slept;
  for (auto s : clock.sleeps) slept = slept + s;
  // The sleeps must add up to between 110 and 120 s: the provider neither runs past its limit nor
  // gives up more than one interval early.
  EXPECT_LE(slept, Minutes(2));
  EXPECT_GE(slept, Minutes(2) - Seconds(10));

  // An unknown status is an error in its own right and is not treated as pending, which would end
  // in the time-limit message instead.
  r53.statusOverride = "WEIRD";
  EXPECT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "route53: unknown change status \"WEIRD\"");
  r53.pollBodyOverride = "\x01not xml";
  // Only the beginning is compared; what follows describes why the reply could not be read.
  EXPECT_TRUE(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)).starts_with("route53: failed to read the change status: "));

  // Signed with another key pair: refused, and the secret is not told.
  types::TargetTypeDetailsInput other{.AWSTargetDetails = types::AWSTargetDetails{
                                          .AWSAccessKeyID = "AKIDTARGET", .AWSSecretAccessKey = "wrong-secret"}};
  auto wrong = CreateDNSProvider("aws", other, &part);
  // Building succeeds with a wrong secret. The pair is judged only when the service checks the
  // signature of the first request.
  ASSERT_TRUE(wrong);
  const std::string got = errorOf((*wrong)->Present("www.example.com", "t", kKeyAuth));
  // Comparing the whole message also proves that nothing else, the secret included, was added to
  // it.
  EXPECT_EQ(got, "route53: failed to change record set: SignatureDoesNotMatch (status 403)");
}

// Checks both sides of the retry limit: a service that recovers in time costs only extra requests,
// and one that stays busy ends in an error after a fixed number of them.
TEST(Route53Provider, BusyAnswersAreRetriedFiveTimesAtMost) {
  FakeClock clock;
  fake::dns::FakeRoute53 r53(nullptr, {"AKIDTARGET", "target-secret", ""});
  types::TargetTypeDetailsInput d{.AWSTargetDetails = types::AWSTargetDetails{.AWSAccessKeyID = "AKIDTARGET", .AWSSecretAccessKey = "target-secret"}};
  DNSChallengeConfig part{.HostedZone = "ZEXAMPLE"};
  auto p = CreateDNSProvider("aws", d, &part);
  ASSERT_TRUE(p);
  // Queued replies are served before the fake's normal handling, one per request, so the first two
  // attempts fail and the third gets through.
  for (int i = 0; i < 2; ++i) r53.server->Enqueue({.status = 503});
  ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
  EXPECT_EQ(r53.Records().size(), 1u);
  EXPECT_EQ(r53.server->RequestCount(), 4u);  // two busy, the change, one poll

  // Starts the count again, so that the number below covers CleanUp alone.
  r53.server->ClearRequests();
  // Six replies match one attempt and the five retries that createAWCloudDNSProvider allows. A
  // seventh attempt would reach the fake's normal handling and succeed, so the error also shows
  // that there was none.
  for (int i = 0; i < 6; ++i) r53.server->Enqueue({.status = 503});
  EXPECT_EQ(errorOf((*p)->CleanUp("www.example.com", "t", kKeyAuth)),
            "route53: failed to change record set: unexpected response 503 Service Unavailable");
  EXPECT_EQ(r53.server->RequestCount(), 6u);
  // No removal got through, so the record written above is still there.
  EXPECT_EQ(r53.Records().size(), 1u);
}

// Covers the two ways CreateAWSConfigFromTarget can use the gateway's identity: with the
// external-id option, where a role is assumed, and without it, where the gateway's keys are used
// directly.
TEST(Route53Provider, GatewayIdentityWithExternalIdAssumesTheRole) {
  FakeClock clock;
  // The gateway's identity comes from these variables. The session token is unset so that one from
  // the surrounding environment cannot be mixed in, and the metadata service is disabled so that
  // it is not asked for credentials.
  ScopedEnv key("AWS_ACCESS_KEY_ID", "AKIDGATEWAY"), secret("AWS_SECRET_ACCESS_KEY", "gateway-secret"),
      token("AWS_SESSION_TOKEN", nullptr), imds("AWS_EC2_METADATA_DISABLED", "true");
  fake::aws::FakeAwsSts sts;
  fake::dns::FakeRoute53 r53(&sts.pki, sts.role);  // only the role's credentials are accepted
  types::TargetTypeDetailsInput d{.AWSTargetDetails = types::AWSTargetDetails{
                                      .AWSRegion = "us-east-1",
                                      .AWSUseDefaultIdentity = true,
                                      .DefaultIdentityExternalIdOpt = {.IsEnabled = true,
                                                                       .GeneratedExternalId = "ext-123",
                                                                       .RoleARN = "arn:aws:iam::444455556666:role/dns"}}};
  DNSChallengeConfig part{.HostedZone = "ZEXAMPLE"};
  auto p = CreateDNSProvider("aws", d, &part);
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
  EXPECT_EQ(r53.Records().size(), 1u);
  const auto forms = sts.Forms();
  // One record was written with one token request. The checks below show that this request carried
  // the role and the generated id from the target.
  ASSERT_EQ(forms.size(), 1u);
  // Returns the first value of a form field, or an empty string when the field is missing, so a
  // missing field fails the comparison and does not throw.
  auto one = [&](const char* k) { return forms[0].count(k) ? forms[0].at(k)[0] : ""; };
  EXPECT_EQ(one("Action"), "AssumeRole");
  EXPECT_EQ(one("RoleArn"), "arn:aws:iam::444455556666:role/dns");
  EXPECT_EQ(one("ExternalId"), "ext-123");

  // Without the option the gateway's own keys sign.
  fake::dns::FakeRoute53 own(&sts.pki, sts.gateway);
  types::TargetTypeDetailsInput plain{.AWSTargetDetails = types::AWSTargetDetails{.AWSRegion = "us-east-1", .AWSUseDefaultIdentity = true}};
  auto q = CreateDNSProvider("aws", plain, &part);
  ASSERT_TRUE(q) << q.error().Message();
  ASSERT_EQ(errorOf((*q)->Present("www.example.com", "t", kKeyAuth)), "");
  // Still the single request from the first half: the second provider wrote its record without
  // assuming a role.
  EXPECT_EQ(sts.Forms().size(), 1u);
}

// Takes the custom-dns path for Route 53, where the settings arrive under their variable names. It
// shows which source wins for each setting and that the process environment is the same
// afterwards.
TEST(Route53Provider, FromCustomDnsParametersWithoutTouchingTheEnvironment) {
  FakeClock clock;
  // The process has a TTL of 99 to compete with the parameter's 30, and no hosted zone, so the
  // zone used below can only come from the parameters.
  ScopedEnv unset("AWS_HOSTED_ZONE_ID", nullptr), ttl("AWS_TTL", "99");
  fake::dns::FakeRoute53 r53(nullptr, {"AKIDPARAM", "param-secret", ""});
  // Compared again once the provider is built, to show that no parameter was written into the
  // process environment.
  const auto before = environment();
  // The provider name and the access key carry spaces on purpose. The name is normalised before
  // the lookup and paramFromMap trims the key; untrimmed, the key would not match the one the fake
  // accepts.
  types::TargetTypeDetailsInput d{.CustomDnsTargetDetails = types::CustomDnsTargetDetails{
                                      .ProviderType = " Route53 ",
                                      .Parameters = {{"AWS_ACCESS_KEY_ID", " AKIDPARAM "},
                                                     {"AWS_SECRET_ACCESS_KEY", "param-secret"},
                                                     {"AWS_REGION", "us-west-2"},
                                                     {"AWS_HOSTED_ZONE_ID", "ZEXAMPLE"},
                                                     {"AWS_TTL", "30"},
                                                     {"AWS_WAIT_FOR_RECORD_SETS_CHANGED", "false"}}}};
  // The DNS part's zone is not read on this path, and the changed zone checked below shows it.
  DNSChallengeConfig part{.HostedZone = "ZIGNORED"};
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  log::SetLogger(logger);
  auto p = CreateDNSProvider("custom-dns", d, &part);
  // The standard logger goes back in before the first assertion, because a failing ASSERT leaves
  // the test at once and would otherwise leave the recorder installed for the tests that follow.
  log::InitStdOutputLog("", 0);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(logger->Lines(), std::vector<std::string>{"INFO: Created custom DNS provider: route53"});
  EXPECT_EQ(environment(), before);
  ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
  // The TTL is the parameter's 30 and not the process's 99: the overlay looks in the map first.
  EXPECT_EQ(r53.Records(), (std::vector<fake::dns::TxtRecord>{{kName, "\"" + txtValue(kKeyAuth) + "\"", 30}}));
  EXPECT_EQ(r53.ChangedZones(), std::vector<std::string>{"ZEXAMPLE"});
  // AWS_WAIT_FOR_RECORD_SETS_CHANGED is "false", so Present returns without asking for the
  // change's status.
  EXPECT_EQ(r53.Polls(), 0);
}

// A record TTL past its bound takes the bound, and the log says so, naming
// the variable.
TEST(Route53Provider, ATtlPastItsBoundTakesTheBound) {
  FakeClock clock;
  fake::dns::FakeRoute53 r53(nullptr, {"AKIDPARAM", "param-secret", ""});
  types::TargetTypeDetailsInput d{.CustomDnsTargetDetails = types::CustomDnsTargetDetails{
                                      .ProviderType = "route53",
                                      .Parameters = {{"AWS_ACCESS_KEY_ID", "AKIDPARAM"},
                                                     {"AWS_SECRET_ACCESS_KEY", "param-secret"},
                                                     {"AWS_REGION", "us-west-2"},
                                                     {"AWS_HOSTED_ZONE_ID", "ZEXAMPLE"},
                                                     {"AWS_TTL", "5000000"},
                                                     {"AWS_WAIT_FOR_RECORD_SETS_CHANGED", "false"}}}};
  DNSChallengeConfig part;
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  log::SetLogger(logger);
  auto p = CreateDNSProvider("custom-dns", d, &part);
  log::InitStdOutputLog("", 0);
  ASSERT_TRUE(p) << p.error().Message();
  // The order follows the code path: the settings are read, and the warning given, inside
  // newRoute53DNSProviderFromParams, and createCustomDNSProvider logs its line after that has
  // returned.
  EXPECT_EQ(logger->Lines(), (std::vector<std::string>{"WARN: AWS_TTL=5000000 is above its bound of 1000000; 1000000 is taken",
                                                       "INFO: Created custom DNS provider: route53"}));
  ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
  // The record carries the bound itself, so the warning describes what was really sent.
  EXPECT_EQ(r53.Records(), (std::vector<fake::dns::TxtRecord>{{kName, "\"" + txtValue(kKeyAuth) + "\"", 1000000}}));
}

// Runs the two Azure identities one after the other, a client secret and a cloud identity. Each
// DNS fake is given the token of one identity, so a record written there shows which identity was
// used.
TEST(AzureDnsProvider, ClientSecretAndCloudIdentity) {
  // These variables could supply an identity from the surrounding environment, so they are unset
  // for the whole test.
  ScopedEnv a("AZURE_CLIENT_ID", nullptr), b("AZURE_TENANT_ID", nullptr), c("AZURE_CLIENT_SECRET", nullptr),
      f("AZURE_FEDERATED_TOKEN_FILE", nullptr);
  fake::FakeEntra entra;
  // Registers the application with its secret at the fake token endpoint. The DNS fake below is
  // set up with the token that belongs to this application.
  entra.secrets["app-1"] = "azure-secret";
  {
    fake::dns::FakeAzureDns dns(&entra.pki, "token-of-app-1", "sub-1", "rg-part");
    types::TargetTypeDetailsInput d{.AzureTargetDetails = types::AzureTargetDetails{.AzureClientID = "app-1",
                                                                                    .AzureTenantID = "tenant-1",
                                                                                    .AzureClientSecret = "azure-secret",
                                                                                    .AzureSubscriptionId = "sub-1",
                                                                                    .AzureResourceGroupName = "rg-target"}};
    // The target names "rg-target" and the DNS part "rg-part". The fake is set up for the second,
    // so the write also tests the precedence in GetAzureResourceGroup.
    DNSChallengeConfig part{.ResourceGroup = "rg-part"};
    auto p = CreateDNSProvider("azure", d, &part);
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_EQ((*p)->Timeout(), std::make_pair(Minutes(2), Seconds(10)));
    ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
    // Azure stores the value without the quotes that Route 53 and Cloud DNS need. The TTL of 60 is
    // the builder's.
    EXPECT_EQ(dns.Records(), (std::vector<fake::dns::TxtRecord>{{"_acme-challenge.www.example.com", txtValue(kKeyAuth), 60}}));
    ASSERT_EQ(errorOf((*p)->CleanUp("www.example.com", "t", kKeyAuth)), "");
    EXPECT_TRUE(dns.Records().empty());
    // The token was requested from the tenant named in the target.
    EXPECT_EQ(entra.Requests().at(0).tenant, "tenant-1");
  }
  {
    fake::dns::FakeAzureDns dns(&entra.pki, entra.managedIdentityToken, "sub-2", "rg-target");
    types::TargetTypeDetailsInput d{.AzureTargetDetails = types::AzureTargetDetails{
                                        .AzureSubscriptionId = "sub-2", .AzureResourceGroupName = "rg-target", .ConnectionType = "cloud_identity"}};
    // With no DNS part the resource group has to come from the target. This target also has no
    // client id, secret or tenant, which ValidateAzureTarget accepts for a cloud identity.
    auto p = CreateDNSProvider("azure", d, nullptr);
    ASSERT_TRUE(p) << p.error().Message();
    ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
    EXPECT_EQ(dns.Records().size(), 1u);
    // The last token request went to the instance metadata endpoint and not to a tenant.
    EXPECT_EQ(entra.Requests().back().cloud, "imds");
  }
}

// Exercises each source of Google credentials that CreateGCPCredentials knows: the key as plain
// JSON, the same key as base64, and the default credentials. At the end the project from the DNS
// part is set against the key's.
TEST(GcpCloudDnsProvider, KeyAsBase64OrJsonWritesTheChange) {
  // The private half goes into the key JSON and the public half to the fake token endpoint. The
  // JSON also carries the fake's address, which is how the token request gets there.
  const auto key = platform::testing::NewRsaKeyPair();
  fake::FakeGoogleToken google(key.publicPem, "dns@proj.iam.gserviceaccount.com");
  fake::dns::FakeCloudDns dns(&google.pki, google.accessToken, "proj-1");
  const std::string json = gcpKeyJSON(key.privatePem, google.Url(), "proj-1");
  // The plain form fails to decode as base64 and is used as it is; the encoded form decodes to the
  // same JSON. Both must therefore behave alike.
  for (const std::string& form : {json, urlx::Base64StdEncode(json)}) {
    types::TargetTypeDetailsInput d{.GcpTargetDetails = types::GcpTargetDetails{.GCPServiceAccountKey = form}};
    auto p = CreateDNSProvider("gcp", d, nullptr);
    ASSERT_TRUE(p) << p.error().Message();
    ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
    EXPECT_EQ(dns.Records(), (std::vector<fake::dns::TxtRecord>{{kName, "\"" + txtValue(kKeyAuth) + "\"", 60}}));
    // Removing the record in each round leaves the fake empty, so the next round can again expect
    // exactly one record.
    ASSERT_EQ(errorOf((*p)->CleanUp("www.example.com", "t", kKeyAuth)), "");
    EXPECT_TRUE(dns.Records().empty());
  }
  // The gateway's own identity: the default credentials' file, with its project.
  const test_env::ScratchDir scratch("mv-dns-gcp");
  const std::string file = scratch.File("default.json");
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(json.c_str(), f);
    // Closed before the provider is built, so the whole text is on disk when the credentials are
    // read.
    std::fclose(f);
  }
  {
    // Google's default credentials are looked up through this variable. The inner block limits it
    // to this one provider, so the last case below does not see it.
    ScopedEnv adc("GOOGLE_APPLICATION_CREDENTIALS", file.c_str());
    // The target holds no key at all: the credentials and the project both come from the file.
    types::TargetTypeDetailsInput own{.GcpTargetDetails = types::GcpTargetDetails{.GCPUseDefaultIdentity = true}};
    auto p = CreateDNSProvider("gcp", own, nullptr);
    ASSERT_TRUE(p) << p.error().Message();
    ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
    EXPECT_EQ(dns.Records().size(), 1u);
  }
  std::remove(file.c_str());

  // The DNS part's project wins: the fake knows only proj-1.
  types::TargetTypeDetailsInput d{.GcpTargetDetails = types::GcpTargetDetails{.GCPServiceAccountKey = json}};
  DNSChallengeConfig part{.GCPProject = "proj-2"};
  auto p = CreateDNSProvider("gcp", d, &part);
  // An unknown project does not stop the build; the first request to the service brings it to
  // light.
  ASSERT_TRUE(p);
  EXPECT_TRUE(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)).starts_with("googlecloud: failed to list managed zones: unexpected response 404"));
}

// Covers the Cloudflare target from build to removal, then a token the service refuses and the
// removal of a record that was not presented.
TEST(CloudflareProvider, TokenAuthenticatesTheRecordAndItsRemoval) {
  fake::dns::FakeCloudflare cf("cf-token");
  DNSChallengeConfig part{.DNSZone = "example.com"};
  types::TargetTypeDetailsInput d{.CloudflareTargetDetails = types::CloudflareTargetDetails{.ApiToken = "cf-token"}};
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  log::SetLogger(logger);
  auto p = CreateDNSProvider("cloudflare", d, &part);
  log::InitStdOutputLog("", 0);
  ASSERT_TRUE(p) << p.error().Message();
  // The zone is logged (not passed on); the token never.
  EXPECT_EQ(logger->Lines(), std::vector<std::string>{"INFO: Created Cloudflare DNS provider for zone: example.com"});
  ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
  // The builder sets no TTL for Cloudflare, so 120 is the default of the provider's own
  // configuration.
  EXPECT_EQ(cf.Records(), (std::vector<fake::dns::TxtRecord>{{"_acme-challenge.www.example.com", txtValue(kKeyAuth), 120}}));
  ASSERT_EQ(errorOf((*p)->CleanUp("www.example.com", "t", kKeyAuth)), "");
  EXPECT_TRUE(cf.Records().empty());

  types::TargetTypeDetailsInput wrong{.CloudflareTargetDetails = types::CloudflareTargetDetails{.ApiToken = "stolen-token"}};
  auto q = CreateDNSProvider("cloudflare", wrong, &part);
  // The builder checks only that a token is there. Whether it is valid shows at the first request,
  // which lists the zones.
  ASSERT_TRUE(q);
  const std::string got = errorOf((*q)->Present("www.example.com", "t", kKeyAuth));
  EXPECT_EQ(got, "cloudflare: failed to list zones: unexpected response 403 Forbidden");
  // Removal needs the record id that Present stored under the challenge token. Nothing was
  // presented under this one, so the provider reports an error and has no id to delete.
  EXPECT_EQ(errorOf((*p)->CleanUp("www.example.com", "never-presented", kKeyAuth)),
            "cloudflare: unknown record ID for '_acme-challenge.www.example.com.'");
}

// A custom-dns target naming a built-in provider builds it from its
// parameters (the provider's own variable names); the process environment
// stays as it was and no error shows a secret.
TEST(CustomDnsProviders, CloudflareAzureAndGcloudFromTheirParameters) {
  // The overlay falls back to the process environment for names the parameters lack. A variable
  // left set here could supply a credential that a case below expects to be missing.
  ScopedEnv e1("CF_DNS_API_TOKEN", nullptr), e2("CLOUDFLARE_DNS_API_TOKEN", nullptr), e3("CLOUDFLARE_TTL", nullptr),
      e4("AZURE_CLIENT_ID", nullptr), e5("AZURE_CLIENT_SECRET", nullptr), e6("AZURE_TENANT_ID", nullptr),
      e7("AZURE_SUBSCRIPTION_ID", nullptr), e8("AZURE_RESOURCE_GROUP", nullptr), e9("AZURE_FEDERATED_TOKEN_FILE", nullptr),
      e10("GCE_PROJECT", nullptr), e11("GCE_SERVICE_ACCOUNT", nullptr), e12("GCE_SERVICE_ACCOUNT_FILE", nullptr),
      e13("GOOGLE_APPLICATION_CREDENTIALS", nullptr);
  const auto before = environment();
  // Builds through the same factory as a real target, with no DNS part, so each setting has to
  // come from the parameters or from the provider's defaults.
  auto custom = [](const char* name, std::map<std::string, std::string> params) {
    types::TargetTypeDetailsInput d{.CustomDnsTargetDetails = types::CustomDnsTargetDetails{.ProviderType = name, .Parameters = std::move(params)}};
    return CreateDNSProvider("custom-dns", d, nullptr);
  };
  const std::string value = txtValue(kKeyAuth), quoted = "\"" + value + "\"";
  // Checks one full round at the given fake and leaves it without records, so the next provider
  // can use the same fake. A failing ASSERT in here ends only this helper and not the test that
  // called it.
  auto writesAndRemoves = [](platform::dns01::Provider& p, fake::dns::DnsFakeBase& at, const std::string& name,
                             const std::string& value, int ttl) {
    ASSERT_EQ(errorOf(p.Present("www.example.com", "t", kKeyAuth)), "");
    EXPECT_EQ(at.Records(), (std::vector<fake::dns::TxtRecord>{{name, value, ttl}}));
    ASSERT_EQ(errorOf(p.CleanUp("www.example.com", "t", kKeyAuth)), "");
    EXPECT_TRUE(at.Records().empty());
  };
  {
    fake::dns::FakeCloudflare cf("cf-param-token");
    auto logger = std::make_shared<log::testing::RecordingLogger>();
    log::SetLogger(logger);
    // The name has spaces and a capital letter; the log line below shows the normalised form.
    auto p = custom(" Cloudflare ", {{"CF_DNS_API_TOKEN", "cf-param-token"}, {"CLOUDFLARE_TTL", "300"},
                                     {"CLOUDFLARE_PROPAGATION_TIMEOUT", "60"}});
    log::InitStdOutputLog("", 0);
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_EQ(logger->Lines(), std::vector<std::string>{"INFO: Created custom DNS provider: cloudflare"});
    // The timeout of 60 is read as seconds. No parameter sets the polling interval, so 2 s is the
    // provider's default.
    EXPECT_EQ((*p)->Timeout(), std::make_pair(Seconds(60), Seconds(2)));
    writesAndRemoves(**p, cf, "_acme-challenge.www.example.com", value, 300);
    // The token is accepted under a second variable name too. Without a TTL parameter the record
    // gets the default of 120.
    auto other = custom("cloudflare", {{"CLOUDFLARE_DNS_API_TOKEN", "cf-param-token"}});
    ASSERT_TRUE(other) << other.error().Message();
    writesAndRemoves(**other, cf, "_acme-challenge.www.example.com", value, 120);
  }
  {
    fake::FakeEntra entra;
    entra.secrets["app-9"] = "az-param-secret";
    fake::dns::FakeAzureDns dns(&entra.pki, "token-of-app-9", "sub-9", "rg-9");
    const std::map<std::string, std::string> params{{"AZURE_SUBSCRIPTION_ID", "sub-9"}, {"AZURE_RESOURCE_GROUP", "rg-9"},
                                                    {"AZURE_CLIENT_ID", "app-9"}, {"AZURE_CLIENT_SECRET", "az-param-secret"},
                                                    {"AZURE_TENANT_ID", "tenant-9"}, {"AZURE_TTL", "90"}};
    // Mixed case is accepted in the name: it is normalised to "azuredns" before the provider is
    // looked up.
    auto p = custom("AzureDNS", params);
    ASSERT_TRUE(p) << p.error().Message();
    // The TTL of 90 comes from AZURE_TTL, in place of the 60 that the builder for Azure targets
    // would set.
    writesAndRemoves(**p, dns, "_acme-challenge.www.example.com", value, 90);
    EXPECT_EQ(entra.Requests().at(0).tenant, "tenant-9");
  }
  {
    const auto key = platform::testing::NewRsaKeyPair();
    fake::FakeGoogleToken google(key.publicPem, "dns@proj.iam.gserviceaccount.com");
    fake::dns::FakeCloudDns dns(&google.pki, google.accessToken, "proj-7");
    // The named project wins over the key's.
    auto p = custom("gcloud", {{"GCE_SERVICE_ACCOUNT", gcpKeyJSON(key.privatePem, google.Url(), "proj-1")},
                               {"GCE_PROJECT", "proj-7"}, {"GCE_TTL", "120"}});
    ASSERT_TRUE(p) << p.error().Message();
    // The fake serves proj-7 while the key names proj-1, so this round works only if GCE_PROJECT
    // wins.
    writesAndRemoves(**p, dns, kName, quoted, 120);
    const test_env::ScratchDir scratch("mv-dns-gcloud");
    const std::string file = scratch.File("key.json");
    {
      std::FILE* f = std::fopen(file.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(gcpKeyJSON(key.privatePem, google.Url(), "proj-7").c_str(), f);
      std::fclose(f);
    }
    // No project is given here, so it has to be read from the key file, which this time names
    // proj-7.
    auto q = custom("gcloud", {{"GCE_SERVICE_ACCOUNT_FILE", file}});
    // The file is deleted as soon as the provider is built, yet the round below works: the key is
    // read during the build and not again later.
    std::remove(file.c_str());
    ASSERT_TRUE(q) << q.error().Message();
    writesAndRemoves(**q, dns, kName, quoted, 60);
  }
  // Each row is a set of parameters that is incomplete or not supported, with the full message
  // expected. The part up to the provider's name is added by createNamedDNSProviderFromParams, and
  // the rest is the provider's own.
  struct Refusal {
    const char* name;
    std::map<std::string, std::string> params;
    std::string want;
  } refusals[] = {
      {"cloudflare", {{"CLOUDFLARE_TTL", "300"}},
       "failed to create custom DNS provider cloudflare: cloudflare: some credentials information are missing"},
      {"azuredns", {{"AZURE_SUBSCRIPTION_ID", "s"}, {"AZURE_RESOURCE_GROUP", "g"}, {"AZURE_CLIENT_ID", "app"}, {"AZURE_CLIENT_SECRET", "az-param-secret"}},
       "failed to create custom DNS provider azuredns: azuredns: AZURE_CLIENT_ID, AZURE_CLIENT_SECRET and AZURE_TENANT_ID "
       "are given together or not at all"},
      {"azuredns", {{"AZURE_SUBSCRIPTION_ID", "s"}, {"AZURE_RESOURCE_GROUP", "g"}, {"AZURE_PRIVATE_ZONE", "true"}},
       "failed to create custom DNS provider azuredns: azuredns: private zones are not built in"},
      {"azuredns", {{"AZURE_RESOURCE_GROUP", "g"}}, "failed to create custom DNS provider azuredns: azuredns: subscription ID missing"},
      {"gcloud", {{"GCE_SERVICE_ACCOUNT", "{\"type\":\"service_account\"}"}},
       "failed to create custom DNS provider gcloud: googlecloud: project name missing"},
      {"gcloud", {{"GCE_SERVICE_ACCOUNT_FILE", "/nonexistent/key.json"}},
       "failed to create custom DNS provider gcloud: googlecloud: unable to read the service account file: open "
       "/nonexistent/key.json: no such file or directory"},
  };
  for (const auto& r : refusals) {
    const std::string got = errorOf(custom(r.name, r.params));
    EXPECT_EQ(got, r.want);
    // One row passes this secret without a tenant, so its error is the one that could repeat it.
    EXPECT_EQ(got.find("az-param-secret"), std::string::npos);
  }
  // Taken after the successful builds and the refused ones, so neither kind changed the
  // environment.
  EXPECT_EQ(environment(), before);
}

// The older form of Cloudflare's credentials: the account's global key with
// its e-mail address, sent in the two headers the service documents for it.
TEST(CustomDnsProviders, CloudflareTakesTheGlobalKeyWithTheAccountsEmail) {
  // The token variables are cleared as well: a token found there would win over the key and hide
  // what this test looks at.
  ScopedEnv e1("CF_DNS_API_TOKEN", nullptr), e2("CLOUDFLARE_DNS_API_TOKEN", nullptr), e3("CF_API_EMAIL", nullptr),
      e4("CLOUDFLARE_EMAIL", nullptr), e5("CF_API_KEY", nullptr), e6("CLOUDFLARE_API_KEY", nullptr);
  fake::dns::FakeCloudflare cf("cf-token");
  // From here the fake also knows an account address and its global key, besides the token it was
  // built with.
  cf.email = "dns-admin@example.com";
  cf.globalKey = "cf-global-key";
  auto custom = [](std::map<std::string, std::string> params) {
    types::TargetTypeDetailsInput d{
        .CustomDnsTargetDetails = types::CustomDnsTargetDetails{.ProviderType = "cloudflare", .Parameters = std::move(params)}};
    return CreateDNSProvider("custom-dns", d, nullptr);
  };
  // The same pair under both spellings of the variable names.
  const std::map<std::string, std::string> forms[] = {
      {{"CF_API_EMAIL", "dns-admin@example.com"}, {"CF_API_KEY", "cf-global-key"}},
      {{"CLOUDFLARE_EMAIL", "dns-admin@example.com"}, {"CLOUDFLARE_API_KEY", "cf-global-key"}},
  };
  for (const auto& params : forms) {
    // The fake and its request log are shared by both rounds, so each round looks only at what was
    // added after this count.
    const size_t before = cf.server->Requests().size();
    auto p = custom(params);
    ASSERT_TRUE(p) << p.error().Message();
    ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
    EXPECT_EQ(cf.Records(), (std::vector<fake::dns::TxtRecord>{{"_acme-challenge.www.example.com", txtValue(kKeyAuth), 120}}));
    ASSERT_EQ(errorOf((*p)->CleanUp("www.example.com", "t", kKeyAuth)), "");
    EXPECT_TRUE(cf.Records().empty());
    const auto reqs = cf.server->Requests();
    // Three requests also mean that the removal did not list the zones again.
    ASSERT_EQ(reqs.size(), before + 3);  // the zones, the record, its removal
    for (size_t i = before; i < reqs.size(); ++i) {
      EXPECT_EQ(reqs[i].Header("X-Auth-Email"), "dns-admin@example.com");
      EXPECT_EQ(reqs[i].Header("X-Auth-Key"), "cf-global-key");
      // The two ways to authenticate are not mixed: with the global key no bearer header is sent.
      EXPECT_FALSE(reqs[i].HasHeader("Authorization"));
    }
  }
  // A token wins over a key given beside it.
  auto both = custom({{"CF_DNS_API_TOKEN", "cf-token"}, {"CF_API_EMAIL", "dns-admin@example.com"}, {"CF_API_KEY", "other"}});
  ASSERT_TRUE(both) << both.error().Message();
  ASSERT_EQ(errorOf((*both)->Present("www.example.com", "t", kKeyAuth)), "");
  // The key given beside the token has a value the fake does not know, so the write could not have
  // worked with it.
  EXPECT_EQ(cf.server->Requests().back().Header("Authorization"), "Bearer cf-token");
  EXPECT_FALSE(cf.server->Requests().back().HasHeader("X-Auth-Key"));
  // A key without its e-mail address (or the other way round) is no credential.
  for (const auto& half : {std::map<std::string, std::string>{{"CF_API_KEY", "cf-global-key"}},
                           std::map<std::string, std::string>{{"CF_API_EMAIL", "dns-admin@example.com"}}}) {
    // Half a pair is refused during the build, with the same message as no credentials at all.
    EXPECT_EQ(errorOf(custom(half)),
              "failed to create custom DNS provider cloudflare: cloudflare: some credentials information are missing");
  }
  auto wrong = custom({{"CF_API_EMAIL", "dns-admin@example.com"}, {"CF_API_KEY", "stolen-key"}});
  // A complete pair with a wrong key passes the build, which checks only that both values are
  // there. The service refuses it at the first request.
  ASSERT_TRUE(wrong) << wrong.error().Message();
  const std::string err = errorOf((*wrong)->Present("www.example.com", "t", kKeyAuth));
  EXPECT_EQ(err, "cloudflare: failed to list zones: unexpected response 403 Forbidden");
}

// Zone listings are read page after page to the last one, where the zone
// is; a server that hands back a page token it already gave ends the
// listing with an error instead of a loop.
size_t requestsTo(fake::FakeServer& server, const std::string& path) {
  // Counts the GET requests for exactly this path. The query is kept apart from the path, so all
  // pages of one listing are counted together.
  size_t n = 0;
  for (const auto& r : server.Requests()) n += r.method == "GET" && r.path == path;
  return n;
}

// Runs the same two situations for each provider: a listing with the wanted zone on its last page,
// and a server that keeps handing back the same next page. Without the second check such a server
// would keep the provider asking for ever.
TEST(DnsProviders, ZoneListingsAreReadToTheirLastPage) {
  // The end of the message is the same for all four providers; only the part before it names the
  // provider and its step.
  const std::string repeated = ": the server handed back a page token it already gave";
  {
    FakeClock clock;
    fake::dns::FakeRoute53 r53(nullptr, {"AKIDTARGET", "target-secret", ""});
    // The matching zone is the last of five. A provider that read only the first page would not
    // find it.
    r53.zones = {{"a.test.", "ZA"}, {"b.test.", "ZB"}, {"c.test.", "ZC"}, {"d.test.", "ZD"}, {"example.com.", "ZEXAMPLE"}};
    types::TargetTypeDetailsInput d{.AWSTargetDetails = types::AWSTargetDetails{
                                        .AWSAccessKeyID = "AKIDTARGET", .AWSSecretAccessKey = "target-secret", .AWSRegion = "eu-west-1"}};
    DNSChallengeConfig noZone;
    auto p = CreateDNSProvider("aws", d, &noZone);
    ASSERT_TRUE(p) << p.error().Message();
    ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
    EXPECT_EQ(r53.ChangedZones(), std::vector<std::string>{"ZEXAMPLE"});
    // Five zones took three listing requests, so the provider went on to the last page.
    EXPECT_EQ(requestsTo(*r53.server, "/2013-04-01/hostedzone"), 3u);
    // From now on each listing request gets this fixed reply, which is marked as truncated. The
    // first one hands back ZB as the next marker and the second one ZB again, which is the
    // repetition the provider must notice.
    r53.server->Route("GET", "/2013-04-01/hostedzone",
                      fake::aws::XmlReply(200, "<ListHostedZonesResponse><HostedZones></HostedZones><IsTruncated>true"
                                               "</IsTruncated><NextMarker>ZB</NextMarker></ListHostedZonesResponse>"));
    EXPECT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "route53: list hosted zones" + repeated);
  }
  {
    ScopedEnv f("AZURE_FEDERATED_TOKEN_FILE", nullptr);
    fake::FakeEntra entra;
    entra.secrets["app-1"] = "azure-secret";
    fake::dns::FakeAzureDns dns(&entra.pki, "token-of-app-1", "sub-1", "rg-1");
    // The same arrangement for Azure, with the matching zone in last place.
    dns.zones = {"a.test", "b.test", "c.test", "d.test", "example.com"};
    types::TargetTypeDetailsInput d{.AzureTargetDetails = types::AzureTargetDetails{.AzureClientID = "app-1",
                                                                                    .AzureTenantID = "tenant-1",
                                                                                    .AzureClientSecret = "azure-secret",
                                                                                    .AzureSubscriptionId = "sub-1",
                                                                                    .AzureResourceGroupName = "rg-1"}};
    auto p = CreateDNSProvider("azure", d, nullptr);
    ASSERT_TRUE(p) << p.error().Message();
    ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
    EXPECT_EQ(dns.Records(), (std::vector<fake::dns::TxtRecord>{{"_acme-challenge.www.example.com", txtValue(kKeyAuth), 60}}));
    const std::string list = "/subscriptions/sub-1/resourceGroups/rg-1/providers/Microsoft.Network/dnsZones";
    EXPECT_EQ(requestsTo(*dns.server, list), 3u);
    // Azure gives the next page as a complete address and not as a token. This one points back to
    // the same listing, so the second reply repeats it.
    const std::string again = dns.server->BaseUrl() + list + "?api-version=2018-05-01&$skipToken=2";
    dns.server->Route("GET", list, fake::Reply::Json(200, nlohmann::json{{"value", nlohmann::json::array()}, {"nextLink", again}}.dump()));
    EXPECT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "azuredns: failed to list zones" + repeated);
    // The bearer token goes to the management endpoint only.
    dns.server->Route("GET", list, fake::Reply::Json(200, nlohmann::json{{"value", nlohmann::json::array()},
                                                                         {"nextLink", "https://elsewhere.example" + list}}.dump()));
    // Only the host differs, the path being the listing's own, so the refusal rests on the
    // address. The message is not the one for a repeated page, which shows that the link was
    // refused for where it points.
    EXPECT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)),
              "azuredns: failed to list zones: the next page is at another address");
  }
  {
    const auto key = platform::testing::NewRsaKeyPair();
    fake::FakeGoogleToken google(key.publicPem, "dns@proj.iam.gserviceaccount.com");
    fake::dns::FakeCloudDns dns(&google.pki, google.accessToken, "proj-1");
    // For Cloud DNS each zone has a DNS name and a separate managed-zone name; the record's name
    // is matched against the first.
    dns.zones = {{"a.test.", "za"}, {"b.test.", "zb"}, {"c.test.", "zc"}, {"d.test.", "zd"}, {"example.com.", "example-zone"}};
    types::TargetTypeDetailsInput d{.GcpTargetDetails = types::GcpTargetDetails{
                                        .GCPServiceAccountKey = gcpKeyJSON(key.privatePem, google.Url(), "proj-1")}};
    auto p = CreateDNSProvider("gcp", d, nullptr);
    ASSERT_TRUE(p) << p.error().Message();
    ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
    EXPECT_EQ(dns.Records(), (std::vector<fake::dns::TxtRecord>{{kName, "\"" + txtValue(kKeyAuth) + "\"", 60}}));
    EXPECT_EQ(requestsTo(*dns.server, "/dns/v1/projects/proj-1/managedZones"), 3u);
    // The token "from-2" comes with each reply, so it is already known when the second one
    // arrives.
    dns.server->Route("GET", "/dns/v1/projects/proj-1/managedZones",
                      fake::Reply::Json(200, R"({"managedZones":[],"nextPageToken":"from-2"})"));
    EXPECT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "googlecloud: failed to list managed zones" + repeated);
  }
  {
    // Built directly with NewCloudflare and not through the target factory, which would ask for a
    // zone in the DNS part.
    fake::dns::FakeCloudflare cf("cf-token");
    cf.zones = {{"a.test", "z-a"}, {"b.test", "z-b"}, {"c.test", "z-c"}, {"d.test", "z-d"}, {"example.com", "zone-1"}};
    auto p = platform::dns01::NewCloudflare({.AuthToken = "cf-token"});
    ASSERT_TRUE(p);
    ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
    EXPECT_EQ(cf.Records().size(), 1u);
    std::vector<std::string> pages;
    for (const auto& r : cf.server->Requests())
      if (r.path == "/zones") pages.push_back(r.query.at("page").at(0));
    // Cloudflare numbers its pages, so the numbers requested show directly that each page was read
    // once and in order.
    EXPECT_EQ(pages, (std::vector<std::string>{"1", "2", "3"}));
    // The reply says page 1 of 3 whichever page was requested. The provider must take this as a
    // repeated page and not count on towards page 3.
    cf.server->Route("GET", "/zones", fake::Reply::Json(200, R"({"success":true,"result":[],"result_info":{"page":1,"total_pages":3}})"));
    EXPECT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "cloudflare: failed to list zones" + repeated);
  }
}

// The service answers with status 200 here, so the errors must come from reading the body and not
// from the status.
TEST(DnsProviders, GarbageRepliesAreErrors) {
  fake::dns::FakeCloudflare cf("cf-token");
  cf.server->Route("GET", "/zones", fake::Reply::Json(200, "[not json"));
  auto p = platform::dns01::NewCloudflare({.AuthToken = "cf-token"});
  ASSERT_TRUE(p);
  EXPECT_EQ(errorOf((*p)->Present("example.com", "t", kKeyAuth)), "cloudflare: failed to list zones: the reply is not a JSON object");
  // A well-formed listing with a zone that does not end the record's name. The provider must say
  // that no zone was found and not fall back on the one it was given.
  cf.server->Route("GET", "/zones", fake::Reply::Json(200, R"({"success":true,"result":[{"id":"z","name":"other.org"}]})"));
  EXPECT_EQ(errorOf((*p)->Present("example.com", "t", kKeyAuth)), "cloudflare: no zone found for _acme-challenge.example.com.");

  // With these two unset, the identity can only be the one given in the configuration below.
  ScopedEnv a("AZURE_CLIENT_ID", nullptr), b("AZURE_FEDERATED_TOKEN_FILE", nullptr);
  fake::FakeEntra entra;
  entra.secrets["app-1"] = "azure-secret";
  fake::dns::FakeAzureDns dns(&entra.pki, "token-of-app-1", "sub-1", "rg");
  // A page of HTML in place of the listing, as a proxy in between might send. The token request
  // before it still works.
  dns.server->Route("GET", "/subscriptions/sub-1/resourceGroups/rg/providers/Microsoft.Network/dnsZones",
                    fake::Reply::Json(200, "<html>"));
  auto az = platform::dns01::NewAzure({.SubscriptionID = "sub-1", .ResourceGroup = "rg", .ClientID = "app-1",
                                       .ClientSecret = "azure-secret", .TenantID = "t"});
  ASSERT_TRUE(az);
  const std::string got = errorOf((*az)->Present("example.com", "t", kKeyAuth));
  EXPECT_EQ(got, "azuredns: failed to list zones: the reply is not a JSON object");
  // The application's secret is no longer registered at the token endpoint. The check below asks
  // only for the provider's prefix and that the secret does not appear in the text.
  entra.secrets.clear();
  const std::string refused = errorOf((*az)->Present("example.com", "t", kKeyAuth));
  EXPECT_TRUE(refused.starts_with("azuredns: ")) << refused;
  EXPECT_EQ(refused.find("azure-secret"), std::string::npos) << refused;
}

// ---- the named providers' settings -------------------------------------------

}  // namespace
}  // namespace morvelin::certificate::acme
