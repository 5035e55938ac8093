// The challenge set-up of the ACME client: the solver choice through
// NewClient (a scripted directory, the platform's target details from a
// scripted account service), the builders' messages as one table, each DNS
// provider writing and removing its TXT record at its fake service (Route 53
// signed and polled on an injected clock, the external-id role assumed at the
// fake STS, Azure DNS and Google Cloud DNS with tokens from their fake token
// endpoints, Cloudflare with its API token), the named providers' settings
// scope, and the pre-check wrapper's waits on an injected sleep.
#include "certificate/acme/challenge.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "certificate/acme/client.h"
#include "core/json.h"
#include "core/scoped_env.h"
#include "core/urlx.h"
#include "fake/cloud/aws_sts.h"
#include "fake/cloud/dns_services.h"
#include "fake/cloud/entra.h"
#include "fake/cloud/google_oauth.h"
#include "fake/fake_server.h"
#include "infra/log/testing.h"
#include "infra/morvelin_api/duz/records.h"
#include "platform/platform_testing.h"
#include "sdk/internal/client_impl_testing.h"

extern char** environ;

namespace morvelin::certificate::acme {
namespace {

using testing::ScopedEnv;

template <class T>
std::string errorOf(const Result<T>& r) {
  return r ? "" : r.error().Message();
}

// The record value of RFC 8555 section 8.4, computed here on its own.
std::string txtValue(const std::string& keyAuth) {
  unsigned char md[32];
  unsigned int n = 0;
  EVP_Digest(keyAuth.data(), keyAuth.size(), md, &n, EVP_sha256(), nullptr);
  return urlx::Base64RawURLEncode(std::string(reinterpret_cast<char*>(md), n));
}

std::vector<std::string> environment() {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) out.emplace_back(*e);
  std::sort(out.begin(), out.end());
  return out;
}

// An injected clock: sleeping moves it on and is recorded.
struct FakeClock {
  std::mutex mu;
  Duration now;
  std::vector<Duration> sleeps;
  FakeClock() {
    platform::dns01::SetClock(platform::dns01::Clock{[this] {
                                                       std::lock_guard l(mu);
                                                       return now;
                                                     },
                                                     [this](Duration d) {
                                                       std::lock_guard l(mu);
                                                       sleeps.push_back(d);
                                                       now = now + d;
                                                     }});
  }
  ~FakeClock() { platform::dns01::SetClock(std::nullopt); }
};

// ---- solver choice through NewClient -----------------------------------------

// An ACME directory (a stored account: nothing is registered) and the
// account service that answers the target details.
class SolverChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    acme_ = fake::FakeServer::Start();
    acme_->Route("GET", "/dir", fake::Reply::Json(200, R"({"newNonce":")" + acme_->BaseUrl() + R"(/nonce","newAccount":")" +
                                                         acme_->BaseUrl() + R"(/acct"})"));
    duz_ = fake::FakeServer::Start();
    duz_->Route("GET", "/target-secret-access-creds", [this](const fake::RecordedRequest& r) {
      const std::string name = r.query.count("target_name") ? r.query.at("target_name")[0] : "";
      if (name == "/dns/refused") return fake::Reply::Json(500, R"({"error":"boom"})");
      duz::TargetSecretAccessCredsReplyObj out;
      if (auto it = targets_.find(name); it != targets_.end()) {
        out.Target = types::Target{.TargetName = name, .TargetType = it->second.first};
        out.TargetDetails = it->second.second;
      }
      return fake::Reply::Json(200, json::Marshal(out).value());
    });
    targets_["/dns/cf"] = {"cloudflare", R"({"cloudflare_target_details":{"api_token":"cf-token"}})"};
    targets_["/dns/ssh"] = {"ssh", R"({})"};
    auto sdk = sdk::internal::testclient::NewStaticClient(sdk::internal::testclient::LiveCreds(), duz_->BaseUrl());
    ASSERT_TRUE(sdk) << sdk.error().Message();
    sdk_ = *sdk;
    auto key = generatePrivateKey();
    ASSERT_TRUE(key);
    keyPem_ = encodePrivateKeyPEM(*key).value();
  }
  Config config(std::optional<ChallengeConfig> ch) {
    return Config{.DirectoryURL = acme_->BaseUrl() + "/dir",
                  .Email = "a@example.com",
                  .AccountKeyPEM = keyPem_,
                  .AccountURL = acme_->BaseUrl() + "/acct/1",
                  .Challenge = std::move(ch)};
  }
  std::unique_ptr<fake::FakeServer> acme_, duz_;
  std::map<std::string, std::pair<std::string, std::string>> targets_;
  std::shared_ptr<sdk::internal::ClientImpl> sdk_;
  std::string keyPem_;
};

TEST_F(SolverChoice, EachChallengeTypeAndEachLookupFailure) {
  auto dns = [](std::string target, std::string zone = "example.com") {
    return ChallengeConfig{.Type = "dns", .DNS = DNSChallengeConfig{.TargetName = std::move(target), .DNSZone = std::move(zone)}};
  };
  struct Case {
    std::string name;
    std::optional<ChallengeConfig> challenge;
    std::string want;  // "" for success
    bool installed;
  } cases[] = {
      {"no challenge", std::nullopt, "", false},
      {"http", ChallengeConfig{.Type = "http"}, "", false},
      {"tls-alpn-01", ChallengeConfig{.Type = "tls-alpn-01"}, "failed to setup challenge solver: unsupported challenge type: tls-alpn-01", false},
      {"dns without its part", ChallengeConfig{.Type = "dns"}, "failed to setup challenge solver: DNS challenge config is required", false},
      {"no target record", dns("/dns/none"),
       "failed to setup challenge solver: failed to get DNS credentials: DNS target /dns/none not found", false},
      {"not a DNS target", dns("/dns/ssh"),
       "failed to setup challenge solver: failed to create DNS provider: unsupported DNS provider target type: ssh", false},
      {"cloudflare without zone", dns("/dns/cf", ""),
       "failed to setup challenge solver: failed to create DNS provider: dns-zone is required when dns-target-creds "
       "points to a Cloudflare target",
       false},
      {"cloudflare", dns("/dns/cf"), "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Config cfg = config(c.challenge);
    auto client = NewClient(sdk_.get(), cfg);
    EXPECT_EQ(errorOf(client), c.want);
    if (!client) continue;
    EXPECT_EQ((*client)->Library().DNS01Provider() != nullptr, c.installed);
    EXPECT_EQ(static_cast<bool>((*client)->Library().DNS01().wrapPreCheck), c.installed);
  }
  // The platform's refusal arrives inside both wrappings, with its cause.
  const Config refused = config(dns("/dns/refused"));
  const std::string got = errorOf(NewClient(sdk_.get(), refused));
  EXPECT_TRUE(got.starts_with("failed to setup challenge solver: failed to get DNS credentials: failed to get DNS "
                              "target details for /dns/refused: "))
      << got;
}

TEST_F(SolverChoice, TheLookupAsksForTheLatestVersionByName) {
  auto got = GetDNSTargetCredentials(sdk_.get(), "/dns/cf");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->second, "cloudflare");
  ASSERT_TRUE(got->first.CloudflareTargetDetails);
  EXPECT_EQ(got->first.CloudflareTargetDetails->ApiToken, "cf-token");
  const auto reqs = duz_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].query.at("target_name"), std::vector<std::string>{"/dns/cf"});
}

// ---- the builders' messages --------------------------------------------------

std::string gcpKeyJSON(const std::string& privatePem, const std::string& tokenURI, const std::string& project) {
  nlohmann::json j{{"type", "service_account"},
                   {"client_email", "dns@proj.iam.gserviceaccount.com"},
                   {"private_key", privatePem},
                   {"token_uri", tokenURI}};
  if (!project.empty()) j["project_id"] = project;
  return j.dump();
}

TEST(DnsProviderBuilders, RefusalsInOrder) {
  ScopedEnv noAwsKey("AWS_ACCESS_KEY_ID", nullptr);
  const std::string page(platform::dns01::kProvidersPage);
  const auto key = platform::testing::NewRsaKeyPair();
  const std::string noProject = gcpKeyJSON(key.privatePem, "https://127.0.0.1:9/token", "");
  using D = types::TargetTypeDetailsInput;
  struct Case {
    std::string name, type;
    D details;
    std::optional<DNSChallengeConfig> dns;
    std::string want;
  } cases[] = {
      {"aws absent", "aws", {}, DNSChallengeConfig{}, "failed to create AWS config: AWS target details are nil"},
      {"aws no key id", "aws", D{.AWSTargetDetails = types::AWSTargetDetails{.AWSSecretAccessKey = "s", .AWSRegion = "us-east-1"}}, DNSChallengeConfig{},
       "failed to create AWS config: AWS access key ID and secret access key are required"},
      {"aws no secret", "aws", D{.AWSTargetDetails = types::AWSTargetDetails{.AWSAccessKeyID = "AKID"}}, DNSChallengeConfig{},
       "failed to create AWS config: AWS access key ID and secret access key are required"},
      {"aws external id missing", "aws",
       D{.AWSTargetDetails = types::AWSTargetDetails{.AWSUseDefaultIdentity = true,
                                                     .DefaultIdentityExternalIdOpt = {.IsEnabled = true, .RoleARN = "arn:aws:iam::1:role/r"}}},
       DNSChallengeConfig{}, "failed to create AWS config: missing external ID"},
      {"azure absent", "azure", {}, DNSChallengeConfig{}, "Azure target details are nil"},
      {"azure no client id", "azure", D{.AzureTargetDetails = types::AzureTargetDetails{.AzureTenantID = "t", .AzureClientSecret = "s"}},
       DNSChallengeConfig{}, "Azure client ID is required"},
      {"azure no secret", "azure", D{.AzureTargetDetails = types::AzureTargetDetails{.AzureClientID = "c", .AzureTenantID = "t"}},
       DNSChallengeConfig{}, "Azure client secret is required"},
      {"azure no tenant", "azure", D{.AzureTargetDetails = types::AzureTargetDetails{.AzureClientID = "c", .AzureClientSecret = "s"}},
       DNSChallengeConfig{}, "Azure tenant ID is required"},
      {"azure cloud identity, no group", "azure", D{.AzureTargetDetails = types::AzureTargetDetails{.ConnectionType = "cloud_identity"}},
       DNSChallengeConfig{}, "Azure resource group is required"},
      {"azure default identity, no group", "azure", D{.AzureTargetDetails = types::AzureTargetDetails{.AzureUseDefaultIdentity = true}},
       std::nullopt, "Azure resource group is required"},
      {"gcp absent", "gcp", {}, DNSChallengeConfig{}, "GCP target details are nil"},
      {"gcp base64 member not base64", "gcp", D{.GcpTargetDetails = types::GcpTargetDetails{.GCPServiceAccountKeyBase64 = "{not base64}"}},
       DNSChallengeConfig{}, "GCP service account key is required"},
      {"gcp no key", "gcp", D{.GcpTargetDetails = types::GcpTargetDetails{}}, DNSChallengeConfig{}, "GCP service account key is required"},
      {"gcp no project", "gcp", D{.GcpTargetDetails = types::GcpTargetDetails{.GCPServiceAccountKey = noProject}}, DNSChallengeConfig{},
       "GCP project ID is required"},
      {"cloudflare absent", "cloudflare", {}, DNSChallengeConfig{.DNSZone = "example.com"}, "cloudflare target details are required"},
      {"cloudflare no token", "cloudflare", D{.CloudflareTargetDetails = types::CloudflareTargetDetails{.AccountID = "a"}},
       DNSChallengeConfig{.DNSZone = "example.com"}, "cloudflare api token is required"},
      {"cloudflare no DNS part", "cloudflare", D{.CloudflareTargetDetails = types::CloudflareTargetDetails{.ApiToken = "t"}}, std::nullopt,
       "dns-zone is required when dns-target-creds points to a Cloudflare target"},
      {"custom absent", "custom-dns", {}, DNSChallengeConfig{}, "custom-dns target details are required"},
      {"custom empty type", "custom-dns", D{.CustomDnsTargetDetails = types::CustomDnsTargetDetails{}}, DNSChallengeConfig{},
       "custom-dns provider_type is required"},
      {"custom spaces only", "custom-dns", D{.CustomDnsTargetDetails = types::CustomDnsTargetDetails{.ProviderType = "   "}},
       DNSChallengeConfig{}, "unsupported custom DNS provider: . See " + page},
      {"custom unknown", "custom-dns", D{.CustomDnsTargetDetails = types::CustomDnsTargetDetails{.ProviderType = "NoSuchDNS"}},
       DNSChallengeConfig{}, "unsupported custom DNS provider: nosuchdns. See " + page},
      {"custom route53 without secret", "custom-dns",
       D{.CustomDnsTargetDetails = types::CustomDnsTargetDetails{.ProviderType = " Route53 ", .Parameters = {{"AWS_ACCESS_KEY_ID", "AKID"}}}},
       DNSChallengeConfig{}, "failed to create AWS config: AWS access key ID and secret access key are required"},
      {"custom supported, not built in", "custom-dns",
       D{.CustomDnsTargetDetails = types::CustomDnsTargetDetails{.ProviderType = "DigitalOcean", .Parameters = {{"DO_AUTH_TOKEN", "secret-cf"}}}},
       DNSChallengeConfig{}, "failed to create custom DNS provider digitalocean: DNS provider digitalocean is not built in"},
      {"another target type", "ssh", {}, DNSChallengeConfig{}, "unsupported DNS provider target type: ssh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = errorOf(CreateDNSProvider(c.type, c.details, c.dns ? &*c.dns : nullptr));
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(got.find("secret-cf"), std::string::npos);
  }
  // A name the providers do not know, asked for directly.
  EXPECT_EQ(errorOf(createNamedDNSProviderFromParams("nosuch", {})), "unsupported custom DNS provider: nosuch. See " + page);
  for (const char* refused : {"manual", "exec", "httpreq", "acme-dns", " MANUAL "}) {
    types::CustomDnsTargetDetails d{.ProviderType = refused, .Parameters = {{"K", "v"}}};
    EXPECT_EQ(errorOf(createCustomDNSProvider(&d, nullptr)),
              "unsupported custom DNS provider: " + platform::dns01::NormalizeProviderName(refused) + ". See " + page);
  }
}

TEST(DnsProviderBuilders, AwsRegionAndKeysPassAsGiven) {
  for (const char* region : {"eu-west-3", ""}) {
    types::AWSTargetDetails d{.AWSAccessKeyID = "AKID", .AWSSecretAccessKey = "s", .AWSSessionToken = "tok", .AWSRegion = region};
    auto cfg = CreateAWSConfigFromTarget(&d);
    ASSERT_TRUE(cfg) << cfg.error().Message();
    EXPECT_EQ(cfg->Region, region);
    EXPECT_EQ(cfg->Credentials.Creds.AccessKeyID, "AKID");
    EXPECT_EQ(cfg->Credentials.Creds.SecretAccessKey, "s");
    EXPECT_EQ(cfg->Credentials.Creds.SessionToken, "tok");
  }
}

TEST(DnsProviderBuilders, GcpKeyFormsAndProject) {
  const std::string json = R"({"type":"service_account"})";
  const std::string b64 = urlx::Base64StdEncode(json);
  struct Case {
    types::GcpTargetDetails d;
    std::optional<std::string> want;
  } cases[] = {
      {{.GCPServiceAccountKey = b64}, json},
      {{.GCPServiceAccountKey = json}, json},
      {{.GCPServiceAccountKey = json, .GCPServiceAccountKeyBase64 = urlx::Base64StdEncode("other")}, json},
      {{.GCPServiceAccountKeyBase64 = b64}, json},
      {{.GCPServiceAccountKeyBase64 = json}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(GetGCPServiceAccountKey(&c.d), c.want) << c.d.GCPServiceAccountKey << c.d.GCPServiceAccountKeyBase64;
  EXPECT_EQ(GetGCPServiceAccountKey(nullptr), std::nullopt);

  const auto key = platform::testing::NewRsaKeyPair();
  const std::string withProject = gcpKeyJSON(key.privatePem, "https://127.0.0.1:9/token", "proj-of-key");
  for (const std::string& form : {withProject, urlx::Base64StdEncode(withProject)}) {
    types::GcpTargetDetails d{.GCPServiceAccountKey = form};
    auto creds = CreateGCPCredentials(&d, {});
    ASSERT_TRUE(creds) << creds.error().Message();
    EXPECT_EQ(creds->Scopes, std::vector<std::string>{"https://www.googleapis.com/auth/cloud-platform"});
    EXPECT_EQ(GetGCPProject(nullptr, *creds).value(), "proj-of-key");
    DNSChallengeConfig part{.GCPProject = "proj-of-part"};
    EXPECT_EQ(GetGCPProject(&part, *creds).value(), "proj-of-part");
  }
  types::GcpTargetDetails broken{.GCPServiceAccountKey = R"({"type":"service_account","private_key":"nope")"};
  const std::string got = errorOf(CreateGCPCredentials(&broken, {}));
  EXPECT_TRUE(got.starts_with("failed to create GCP credentials from key: ")) << got;
}

TEST(DnsProviderBuilders, AzureResourceGroupOfThePartWins) {
  types::AzureTargetDetails d{.AzureResourceGroupName = "rg-target"};
  DNSChallengeConfig part{.ResourceGroup = "rg-part"}, none;
  EXPECT_EQ(GetAzureResourceGroup(&d, &part).value(), "rg-part");
  EXPECT_EQ(GetAzureResourceGroup(&d, &none).value(), "rg-target");
  EXPECT_EQ(GetAzureResourceGroup(&d, nullptr).value(), "rg-target");
  EXPECT_EQ(errorOf(GetAzureResourceGroup(nullptr, &none)), "Azure resource group is required");
}

// ---- each provider at its service --------------------------------------------

constexpr const char* kKeyAuth = "token-1.thumbprint";
const std::string kName = "_acme-challenge.www.example.com.";

TEST(Route53Provider, PresentWaitsForInSyncThenCleansUp) {
  FakeClock clock;
  fake::dns::FakeRoute53 r53(nullptr, {"AKIDTARGET", "target-secret", ""});
  r53.pendingPolls = 2;
  types::TargetTypeDetailsInput d{.AWSTargetDetails = types::AWSTargetDetails{
                                      .AWSAccessKeyID = "AKIDTARGET", .AWSSecretAccessKey = "target-secret", .AWSRegion = "eu-west-1"}};
  DNSChallengeConfig part{.HostedZone = "ZEXAMPLE"};
  auto p = CreateDNSProvider("aws", d, &part);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ((*p)->Timeout(), std::make_pair(Minutes(2), Seconds(10)));

  ASSERT_EQ(errorOf((*p)->Present("www.example.com", "token-1", kKeyAuth)), "");
  EXPECT_EQ(r53.Records(), (std::vector<fake::dns::TxtRecord>{{kName, "\"" + txtValue(kKeyAuth) + "\"", 10}}));
  EXPECT_EQ(r53.Polls(), 3);
  EXPECT_EQ(clock.sleeps, (std::vector<Duration>{Seconds(10), Seconds(10)}));
  ASSERT_EQ(errorOf((*p)->CleanUp("www.example.com", "token-1", kKeyAuth)), "");
  EXPECT_TRUE(r53.Records().empty());
  EXPECT_EQ(r53.ChangedZones(), (std::vector<std::string>{"ZEXAMPLE", "ZEXAMPLE"}));

  // Without a hosted zone id the zone that ends the name is found.
  DNSChallengeConfig noZone;
  r53.zones = {{"com.", "ZCOM"}, {"example.com.", "ZEXAMPLE2"}};
  auto found = CreateDNSProvider("aws", d, &noZone);
  ASSERT_TRUE(found);
  ASSERT_EQ(errorOf((*found)->Present("*.www.example.com", "t", kKeyAuth)), "");
  EXPECT_EQ(r53.ChangedZones().back(), "ZEXAMPLE2");
}

TEST(Route53Provider, TheWaitEndsAtItsLimitAndOddRepliesAreErrors) {
  FakeClock clock;
  fake::dns::FakeRoute53 r53(nullptr, {"AKIDTARGET", "target-secret", ""});
  types::TargetTypeDetailsInput d{.AWSTargetDetails = types::AWSTargetDetails{
                                      .AWSAccessKeyID = "AKIDTARGET", .AWSSecretAccessKey = "target-secret", .AWSRegion = "eu-west-1"}};
  DNSChallengeConfig part{.HostedZone = "ZEXAMPLE"};
  auto p = CreateDNSProvider("aws", d, &part);
  ASSERT_TRUE(p);

  r53.pendingPolls = 1000;
  EXPECT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "route53: time limit exceeded waiting for change C1");
  Duration slept;
  for (auto s : clock.sleeps) slept = slept + s;
  EXPECT_LE(slept, Minutes(2));
  EXPECT_GE(slept, Minutes(2) - Seconds(10));

  r53.statusOverride = "WEIRD";
  EXPECT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "route53: unknown change status \"WEIRD\"");
  r53.pollBodyOverride = "\x01not xml";
  EXPECT_TRUE(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)).starts_with("route53: failed to read the change status: "));

  // Signed with another key pair: refused, and the secret is not told.
  types::TargetTypeDetailsInput other{.AWSTargetDetails = types::AWSTargetDetails{
                                          .AWSAccessKeyID = "AKIDTARGET", .AWSSecretAccessKey = "wrong-secret"}};
  auto wrong = CreateDNSProvider("aws", other, &part);
  ASSERT_TRUE(wrong);
  const std::string got = errorOf((*wrong)->Present("www.example.com", "t", kKeyAuth));
  EXPECT_EQ(got, "route53: failed to change record set: SignatureDoesNotMatch (status 403)");
}

TEST(Route53Provider, BusyAnswersAreRetriedFiveTimesAtMost) {
  FakeClock clock;
  fake::dns::FakeRoute53 r53(nullptr, {"AKIDTARGET", "target-secret", ""});
  types::TargetTypeDetailsInput d{.AWSTargetDetails = types::AWSTargetDetails{.AWSAccessKeyID = "AKIDTARGET", .AWSSecretAccessKey = "target-secret"}};
  DNSChallengeConfig part{.HostedZone = "ZEXAMPLE"};
  auto p = CreateDNSProvider("aws", d, &part);
  ASSERT_TRUE(p);
  for (int i = 0; i < 2; ++i) r53.server->Enqueue({.status = 503});
  ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
  EXPECT_EQ(r53.Records().size(), 1u);
  EXPECT_EQ(r53.server->RequestCount(), 4u);  // two busy, the change, one poll

  r53.server->ClearRequests();
  for (int i = 0; i < 6; ++i) r53.server->Enqueue({.status = 503});
  EXPECT_EQ(errorOf((*p)->CleanUp("www.example.com", "t", kKeyAuth)),
            "route53: failed to change record set: unexpected response 503 Service Unavailable");
  EXPECT_EQ(r53.server->RequestCount(), 6u);
  EXPECT_EQ(r53.Records().size(), 1u);
}

TEST(Route53Provider, GatewayIdentityWithExternalIdAssumesTheRole) {
  FakeClock clock;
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
  ASSERT_EQ(forms.size(), 1u);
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
  EXPECT_EQ(sts.Forms().size(), 1u);
}

TEST(Route53Provider, FromCustomDnsParametersWithoutTouchingTheEnvironment) {
  FakeClock clock;
  ScopedEnv unset("AWS_HOSTED_ZONE_ID", nullptr), ttl("AWS_TTL", "99");
  fake::dns::FakeRoute53 r53(nullptr, {"AKIDPARAM", "param-secret", ""});
  const auto before = environment();
  types::TargetTypeDetailsInput d{.CustomDnsTargetDetails = types::CustomDnsTargetDetails{
                                      .ProviderType = " Route53 ",
                                      .Parameters = {{"AWS_ACCESS_KEY_ID", " AKIDPARAM "},
                                                     {"AWS_SECRET_ACCESS_KEY", "param-secret"},
                                                     {"AWS_REGION", "us-west-2"},
                                                     {"AWS_HOSTED_ZONE_ID", "ZEXAMPLE"},
                                                     {"AWS_TTL", "30"},
                                                     {"AWS_WAIT_FOR_RECORD_SETS_CHANGED", "false"}}}};
  DNSChallengeConfig part{.HostedZone = "ZIGNORED"};
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  log::SetLogger(logger);
  auto p = CreateDNSProvider("custom-dns", d, &part);
  log::InitStdOutputLog("", 0);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(logger->Lines(), std::vector<std::string>{"INFO: Created custom DNS provider: route53"});
  EXPECT_EQ(environment(), before);
  ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
  EXPECT_EQ(r53.Records(), (std::vector<fake::dns::TxtRecord>{{kName, "\"" + txtValue(kKeyAuth) + "\"", 30}}));
  EXPECT_EQ(r53.ChangedZones(), std::vector<std::string>{"ZEXAMPLE"});
  EXPECT_EQ(r53.Polls(), 0);
}

TEST(AzureDnsProvider, ClientSecretAndCloudIdentity) {
  ScopedEnv a("AZURE_CLIENT_ID", nullptr), b("AZURE_TENANT_ID", nullptr), c("AZURE_CLIENT_SECRET", nullptr),
      f("AZURE_FEDERATED_TOKEN_FILE", nullptr);
  fake::FakeEntra entra;
  entra.secrets["app-1"] = "azure-secret";
  {
    fake::dns::FakeAzureDns dns(&entra.pki, "token-of-app-1", "sub-1", "rg-part");
    types::TargetTypeDetailsInput d{.AzureTargetDetails = types::AzureTargetDetails{.AzureClientID = "app-1",
                                                                                    .AzureTenantID = "tenant-1",
                                                                                    .AzureClientSecret = "azure-secret",
                                                                                    .AzureSubscriptionId = "sub-1",
                                                                                    .AzureResourceGroupName = "rg-target"}};
    DNSChallengeConfig part{.ResourceGroup = "rg-part"};
    auto p = CreateDNSProvider("azure", d, &part);
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_EQ((*p)->Timeout(), std::make_pair(Minutes(2), Seconds(10)));
    ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
    EXPECT_EQ(dns.Records(), (std::vector<fake::dns::TxtRecord>{{"_acme-challenge.www.example.com", txtValue(kKeyAuth), 60}}));
    ASSERT_EQ(errorOf((*p)->CleanUp("www.example.com", "t", kKeyAuth)), "");
    EXPECT_TRUE(dns.Records().empty());
    EXPECT_EQ(entra.Requests().at(0).tenant, "tenant-1");
  }
  {
    fake::dns::FakeAzureDns dns(&entra.pki, entra.managedIdentityToken, "sub-2", "rg-target");
    types::TargetTypeDetailsInput d{.AzureTargetDetails = types::AzureTargetDetails{
                                        .AzureSubscriptionId = "sub-2", .AzureResourceGroupName = "rg-target", .ConnectionType = "cloud_identity"}};
    auto p = CreateDNSProvider("azure", d, nullptr);
    ASSERT_TRUE(p) << p.error().Message();
    ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
    EXPECT_EQ(dns.Records().size(), 1u);
    EXPECT_EQ(entra.Requests().back().cloud, "imds");
  }
}

TEST(GcpCloudDnsProvider, KeyAsBase64OrJsonWritesTheChange) {
  const auto key = platform::testing::NewRsaKeyPair();
  fake::FakeGoogleToken google(key.publicPem, "dns@proj.iam.gserviceaccount.com");
  fake::dns::FakeCloudDns dns(&google.pki, google.accessToken, "proj-1");
  const std::string json = gcpKeyJSON(key.privatePem, google.Url(), "proj-1");
  for (const std::string& form : {json, urlx::Base64StdEncode(json)}) {
    types::TargetTypeDetailsInput d{.GcpTargetDetails = types::GcpTargetDetails{.GCPServiceAccountKey = form}};
    auto p = CreateDNSProvider("gcp", d, nullptr);
    ASSERT_TRUE(p) << p.error().Message();
    ASSERT_EQ(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)), "");
    EXPECT_EQ(dns.Records(), (std::vector<fake::dns::TxtRecord>{{kName, "\"" + txtValue(kKeyAuth) + "\"", 60}}));
    ASSERT_EQ(errorOf((*p)->CleanUp("www.example.com", "t", kKeyAuth)), "");
    EXPECT_TRUE(dns.Records().empty());
  }
  // The gateway's own identity: the default credentials' file, with its project.
  const std::string file = ::testing::TempDir() + "/dns-gcp-default.json";
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(json.c_str(), f);
    std::fclose(f);
  }
  {
    ScopedEnv adc("GOOGLE_APPLICATION_CREDENTIALS", file.c_str());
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
  ASSERT_TRUE(p);
  EXPECT_TRUE(errorOf((*p)->Present("www.example.com", "t", kKeyAuth)).starts_with("googlecloud: failed to list managed zones: unexpected response 404"));
}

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
  EXPECT_EQ(cf.Records(), (std::vector<fake::dns::TxtRecord>{{"_acme-challenge.www.example.com", txtValue(kKeyAuth), 120}}));
  ASSERT_EQ(errorOf((*p)->CleanUp("www.example.com", "t", kKeyAuth)), "");
  EXPECT_TRUE(cf.Records().empty());

  types::TargetTypeDetailsInput wrong{.CloudflareTargetDetails = types::CloudflareTargetDetails{.ApiToken = "stolen-token"}};
  auto q = CreateDNSProvider("cloudflare", wrong, &part);
  ASSERT_TRUE(q);
  const std::string got = errorOf((*q)->Present("www.example.com", "t", kKeyAuth));
  EXPECT_EQ(got, "cloudflare: failed to list zones: unexpected response 403 Forbidden");
  EXPECT_EQ(errorOf((*p)->CleanUp("www.example.com", "never-presented", kKeyAuth)),
            "cloudflare: unknown record ID for '_acme-challenge.www.example.com.'");
}

// A custom-dns target naming a built-in provider builds it from its
// parameters (the provider's own variable names); the process environment
// stays as it was and no error shows a secret.
TEST(CustomDnsProviders, CloudflareAzureAndGcloudFromTheirParameters) {
  ScopedEnv e1("CF_DNS_API_TOKEN", nullptr), e2("CLOUDFLARE_DNS_API_TOKEN", nullptr), e3("CLOUDFLARE_TTL", nullptr),
      e4("AZURE_CLIENT_ID", nullptr), e5("AZURE_CLIENT_SECRET", nullptr), e6("AZURE_TENANT_ID", nullptr),
      e7("AZURE_SUBSCRIPTION_ID", nullptr), e8("AZURE_RESOURCE_GROUP", nullptr), e9("AZURE_FEDERATED_TOKEN_FILE", nullptr),
      e10("GCE_PROJECT", nullptr), e11("GCE_SERVICE_ACCOUNT", nullptr), e12("GCE_SERVICE_ACCOUNT_FILE", nullptr),
      e13("GOOGLE_APPLICATION_CREDENTIALS", nullptr);
  const auto before = environment();
  auto custom = [](const char* name, std::map<std::string, std::string> params) {
    types::TargetTypeDetailsInput d{.CustomDnsTargetDetails = types::CustomDnsTargetDetails{.ProviderType = name, .Parameters = std::move(params)}};
    return CreateDNSProvider("custom-dns", d, nullptr);
  };
  const std::string value = txtValue(kKeyAuth), quoted = "\"" + value + "\"";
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
    auto p = custom(" Cloudflare ", {{"CF_DNS_API_TOKEN", "cf-param-token"}, {"CLOUDFLARE_TTL", "300"},
                                     {"CLOUDFLARE_PROPAGATION_TIMEOUT", "60"}});
    log::InitStdOutputLog("", 0);
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_EQ(logger->Lines(), std::vector<std::string>{"INFO: Created custom DNS provider: cloudflare"});
    EXPECT_EQ((*p)->Timeout(), std::make_pair(Seconds(60), Seconds(2)));
    writesAndRemoves(**p, cf, "_acme-challenge.www.example.com", value, 300);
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
    auto p = custom("AzureDNS", params);
    ASSERT_TRUE(p) << p.error().Message();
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
    writesAndRemoves(**p, dns, kName, quoted, 120);
    const std::string file = ::testing::TempDir() + "/dns-gcloud-key.json";
    {
      std::FILE* f = std::fopen(file.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(gcpKeyJSON(key.privatePem, google.Url(), "proj-7").c_str(), f);
      std::fclose(f);
    }
    auto q = custom("gcloud", {{"GCE_SERVICE_ACCOUNT_FILE", file}});
    std::remove(file.c_str());
    ASSERT_TRUE(q) << q.error().Message();
    writesAndRemoves(**q, dns, kName, quoted, 60);
  }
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
    EXPECT_EQ(got.find("az-param-secret"), std::string::npos);
  }
  EXPECT_EQ(environment(), before);
}

TEST(DnsProviders, GarbageRepliesAreErrors) {
  fake::dns::FakeCloudflare cf("cf-token");
  cf.server->Route("GET", "/zones", fake::Reply::Json(200, "[not json"));
  auto p = platform::dns01::NewCloudflare({.AuthToken = "cf-token"});
  ASSERT_TRUE(p);
  EXPECT_EQ(errorOf((*p)->Present("example.com", "t", kKeyAuth)), "cloudflare: failed to list zones: the reply is not a JSON object");
  cf.server->Route("GET", "/zones", fake::Reply::Json(200, R"({"success":true,"result":[{"id":"z","name":"other.org"}]})"));
  EXPECT_EQ(errorOf((*p)->Present("example.com", "t", kKeyAuth)), "cloudflare: no zone found for _acme-challenge.example.com.");

  ScopedEnv a("AZURE_CLIENT_ID", nullptr), b("AZURE_FEDERATED_TOKEN_FILE", nullptr);
  fake::FakeEntra entra;
  entra.secrets["app-1"] = "azure-secret";
  fake::dns::FakeAzureDns dns(&entra.pki, "token-of-app-1", "sub-1", "rg");
  dns.server->Route("GET", "/subscriptions/sub-1/resourceGroups/rg/providers/Microsoft.Network/dnsZones",
                    fake::Reply::Json(200, "<html>"));
  auto az = platform::dns01::NewAzure({.SubscriptionID = "sub-1", .ResourceGroup = "rg", .ClientID = "app-1",
                                       .ClientSecret = "azure-secret", .TenantID = "t"});
  ASSERT_TRUE(az);
  const std::string got = errorOf((*az)->Present("example.com", "t", kKeyAuth));
  EXPECT_EQ(got, "azuredns: failed to list zones: the reply is not a JSON object");
  entra.secrets.clear();
  const std::string refused = errorOf((*az)->Present("example.com", "t", kKeyAuth));
  EXPECT_TRUE(refused.starts_with("azuredns: ")) << refused;
  EXPECT_EQ(refused.find("azure-secret"), std::string::npos) << refused;
}

// ---- the named providers' settings -------------------------------------------

TEST(ProviderEnv, ParametersOverlayTheEnvironmentUnderOneLock) {
  ScopedEnv kept("MV_DNS_KEPT", "from-env"), shadowed("MV_DNS_SHADOWED", "from-env"), empty("MV_DNS_EMPTY", ""),
      absent("MV_DNS_ABSENT", nullptr);
  const auto before = environment();
  const std::map<std::string, std::string> params{{"MV_DNS_SHADOWED", "from-param"}, {"MV_DNS_ABSENT", "new"}, {"MV_DNS_EMPTY", "x"}};
  auto r = withProviderEnv(&params, [](const platform::dns01::Env& env) -> Result<void> {
    EXPECT_EQ(env("MV_DNS_KEPT"), "from-env");
    EXPECT_EQ(env("MV_DNS_SHADOWED"), "from-param");
    EXPECT_EQ(env("MV_DNS_ABSENT"), "new");
    EXPECT_EQ(env("MV_DNS_EMPTY"), "x");
    EXPECT_EQ(env("MV_DNS_NOWHERE"), std::nullopt);
    return Fail("built: no");
  });
  EXPECT_EQ(errorOf(r), "built: no");
  EXPECT_EQ(environment(), before);
  EXPECT_TRUE(withProviderEnv(nullptr, [](const platform::dns01::Env& env) -> Result<void> {
    EXPECT_EQ(env("MV_DNS_EMPTY"), "");
    return {};
  }));

  // Builds from several threads never overlap.
  std::atomic<int> inside{0}, most{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      (void)withProviderEnv(&params, [&](const platform::dns01::Env&) -> Result<void> {
        const int n = ++inside;
        int m = most.load();
        while (n > m && !most.compare_exchange_weak(m, n)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --inside;
        return {};
      });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
}

TEST(ProviderEnv, ParamFromMapTrims) {
  const std::map<std::string, std::string> m{{"K", "  v \t"}};
  EXPECT_EQ(paramFromMap(&m, "K"), "v");
  EXPECT_EQ(paramFromMap(&m, "missing"), "");
  EXPECT_EQ(paramFromMap(nullptr, "K"), "");
}

// ---- the pre-check wrapper ---------------------------------------------------

struct SleepLog {
  std::mutex mu;
  std::vector<Duration> slept;
  SleepFunc fn() {
    return [this](Duration d) {
      std::lock_guard l(mu);
      slept.push_back(d);
    };
  }
};

TEST(PreCheckWrap, WaitBeforeValidation) {
  struct Case {
    std::optional<DNSChallengeConfig> cfg;
    Duration want;
  } cases[] = {
      {std::nullopt, {}},
      {DNSChallengeConfig{}, {}},
      {DNSChallengeConfig{.DNSSkipPrecheck = true}, Seconds(30)},
      {DNSChallengeConfig{.DNSSkipPrecheck = true, .DNSPropagationWait = Seconds(5)}, Seconds(5)},
      {DNSChallengeConfig{.DNSPropagationWait = Minutes(5)}, Minutes(5)},
      {DNSChallengeConfig{.DNSPropagationWait = Duration(-1)}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(dns01PropagationWaitBeforeValidation(c.cfg ? &*c.cfg : nullptr), c.want);
}

TEST(PreCheckWrap, SkipSleepsThirtySecondsOncePerRecordWithoutChecking) {
  SleepLog log;
  DNSChallengeConfig cfg{.DNSSkipPrecheck = true};
  auto wrap = buildDNS01PreCheckWrap(&cfg, log.fn());
  int checks = 0;
  platform::acme::PreCheckFunc check = [&](const std::string&, const std::string&) -> Result<bool> {
    ++checks;
    return false;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(wrap("example.com", "_acme-challenge.example.com.", "v1", check).value(), true);
  EXPECT_EQ(wrap("example.com", "_acme-challenge.example.com.", "v2", check).value(), true);
  EXPECT_EQ(wrap("example.org", "_acme-challenge.example.org.", "v1", check).value(), true);
  EXPECT_EQ(checks, 0);
  EXPECT_EQ(log.slept, (std::vector<Duration>{Seconds(30), Seconds(30), Seconds(30)}));
}

TEST(PreCheckWrap, PropagationWaitOnceThenTheCheckEveryCall) {
  SleepLog log;
  DNSChallengeConfig cfg{.DNSPropagationWait = Minutes(5)};
  auto wrap = buildDNS01PreCheckWrap(&cfg, log.fn());
  std::vector<Result<bool>> answers = {false, true};
  answers.push_back(Fail("lookup failed"));
  size_t calls = 0;
  platform::acme::PreCheckFunc check = [&](const std::string& fqdn, const std::string& value) -> Result<bool> {
    EXPECT_EQ(fqdn, "_acme-challenge.example.com.");
    EXPECT_EQ(value, "v");
    return answers.at(calls++);
  };
  EXPECT_EQ(wrap("example.com", "_acme-challenge.example.com.", "v", check).value(), false);
  EXPECT_EQ(wrap("example.com", "_acme-challenge.example.com.", "v", check).value(), true);
  EXPECT_EQ(errorOf(wrap("example.com", "_acme-challenge.example.com.", "v", check)), "lookup failed");
  EXPECT_EQ(calls, 3u);
  EXPECT_EQ(log.slept, std::vector<Duration>{Minutes(5)});

  // No DNS settings: no wait, the check alone.
  SleepLog none;
  auto plain = buildDNS01PreCheckWrap(nullptr, none.fn());
  calls = 1;
  EXPECT_EQ(plain("example.com", "_acme-challenge.example.com.", "v", check).value(), true);
  EXPECT_TRUE(none.slept.empty());
}

TEST(PreCheckWrap, ConcurrentCallsForOneRecordSleepOnceAndRecordsWaitIndependently) {
  std::mutex mu;
  std::condition_variable cv;
  int sleeping = 0;
  bool release = false;
  std::vector<Duration> slept;
  SleepFunc sleep = [&](Duration d) {
    std::unique_lock l(mu);
    slept.push_back(d);
    ++sleeping;
    cv.notify_all();
    cv.wait_for(l, std::chrono::seconds(10), [&] { return release; });
  };
  DNSChallengeConfig cfg{.DNSSkipPrecheck = true};
  auto wrap = buildDNS01PreCheckWrap(&cfg, sleep);
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      const std::string value = i % 2 == 0 ? "a" : "b";
      EXPECT_EQ(wrap("example.com", "_acme-challenge.example.com.", value, {}).value(), true);
      ++done;
    });
  {
    // Both records are asleep at once; nobody is through before the release.
    std::unique_lock l(mu);
    EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return sleeping == 2; }));
    l.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(done.load(), 0);
    l.lock();
    release = true;
    cv.notify_all();
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(done.load(), 4);
  EXPECT_EQ(slept, (std::vector<Duration>{Seconds(30), Seconds(30)}));
}

TEST(PreCheckWrap, TheTimeoutWarningOncePerWrapper) {
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  log::SetLogger(logger);
  SleepLog sl;
  DNSChallengeConfig cfg{.DNSSkipPrecheck = true, .DNSTimeout = Seconds(20)};
  auto first = buildDNS01PreCheckWrap(&cfg, sl.fn());
  (void)first("a.example.com", "_acme-challenge.a.example.com.", "v", {});
  (void)first("b.example.com", "_acme-challenge.b.example.com.", "v", {});
  auto second = buildDNS01PreCheckWrap(&cfg, sl.fn());
  (void)second("c.example.com", "_acme-challenge.c.example.com.", "v", {});
  DNSChallengeConfig quiet{.DNSSkipPrecheck = true};
  (void)buildDNS01PreCheckWrap(&quiet, sl.fn())("d.example.com", "_acme-challenge.d.example.com.", "v", {});
  log::InitStdOutputLog("", 0);
  EXPECT_EQ(logger->Lines(),
            (std::vector<std::string>{
                "WARN: [ACME] DNS-01 dns_timeout is ignored when dns_skip_precheck is enabled for a.example.com",
                "WARN: [ACME] DNS-01 dns_timeout is ignored when dns_skip_precheck is enabled for c.example.com"}));
}

}  // namespace
}  // namespace morvelin::certificate::acme
