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

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "certificate/acme/client.h"
#include "certificate/acme/challenge_testing.h"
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

namespace morvelin::certificate::acme {
namespace {

using namespace challenge_testing;
using testing::ScopedEnv;

// Drives NewClient against two local servers: acme_ plays the ACME directory and duz_ the account
// service that holds DNS targets. SetUp fills both and makes a fresh account key; each test then
// picks a challenge through config().
class SolverChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    acme_ = fake::FakeServer::Start();
    // The directory body embeds the server's own base URL, so the route can be registered only
    // after Start has given the server an address.
    acme_->Route("GET", "/dir", fake::Reply::Json(200, R"({"newNonce":")" + acme_->BaseUrl() + R"(/nonce","newAccount":")" +
                                                         acme_->BaseUrl() + R"(/acct"})"));
    duz_ = fake::FakeServer::Start();
    // The handler captures this and reads targets_ on each request, so entries put in the map
    // after this call are still served. A name that is not in the map gets a 200 with a default
    // reply object, not an error; the "not found" message in the tests comes from that empty
    // reply.
    duz_->Route("GET", "/target-secret-access-creds", [this](const fake::RecordedRequest& r) {
      const std::string name = r.query.count("target_name") ? r.query.at("target_name")[0] : "";
      // One fixed name answers 500, which keeps a service failure apart from a target that merely
      // does not exist.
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
    // A fatal assertion, because the next line dereferences the result.
    ASSERT_TRUE(sdk) << sdk.error().Message();
    sdk_ = *sdk;
    auto key = generatePrivateKey();
    ASSERT_TRUE(key);
    keyPem_ = encodePrivateKeyPEM(*key).value();
  }
  // Builds a config whose directory and account URLs both point at acme_ and whose key is the one
  // made in SetUp. Passing std::nullopt leaves the challenge unset, which is a valid case of its
  // own.
  Config config(std::optional<ChallengeConfig> ch) {
    return Config{.DirectoryURL = acme_->BaseUrl() + "/dir",
                  .Email = "a@example.com",
                  .AccountKeyPEM = keyPem_,
                  .AccountURL = acme_->BaseUrl() + "/acct/1",
                  .Challenge = std::move(ch)};
  }
  std::unique_ptr<fake::FakeServer> acme_, duz_;
  // Maps a target name to its type (first) and its details as JSON text (second), the two parts
  // the handler copies into its reply.
  std::map<std::string, std::pair<std::string, std::string>> targets_;
  std::shared_ptr<sdk::internal::ClientImpl> sdk_;
  std::string keyPem_;
};

TEST_F(SolverChoice, EachChallengeTypeAndEachLookupFailure) {
  // The zone defaults to a usable value so that a row fails for its target alone; the one row
  // about a missing zone passes an empty string.
  auto dns = [](std::string target, std::string zone = "example.com") {
    return ChallengeConfig{.Type = "dns", .DNS = DNSChallengeConfig{.TargetName = std::move(target), .DNSZone = std::move(zone)}};
  };
  struct Case {
    std::string name;
    std::optional<ChallengeConfig> challenge;
    std::string want;  // "" for success
    // Whether a DNS-01 provider and a pre-check wrapper are expected on the client. It is read
    // only for rows that succeed.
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
    // A refused row has no client to look into, so it ends after the message comparison.
    if (!client) continue;
    // The provider and the pre-check wrapper must appear together: the cloudflare row has both,
    // while the http row and the row without a challenge have neither.
    EXPECT_EQ((*client)->Library().DNS01Provider() != nullptr, c.installed);
    EXPECT_EQ(static_cast<bool>((*client)->Library().DNS01().wrapPreCheck), c.installed);
  }
  // The platform's refusal arrives inside both wrappings, with its cause.
  const Config refused = config(dns("/dns/refused"));
  const std::string got = errorOf(NewClient(sdk_.get(), refused));
  // Only the prefix is compared, since the rest of the text is the cause as reported for the
  // failed request.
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
  // The whole lookup is one request. A second round trip, for instance one to learn the type
  // before the details, would fail here.
  ASSERT_EQ(reqs.size(), 1u);
  // Comparing with a one-element vector also rejects a repeated target_name parameter.
  EXPECT_EQ(reqs[0].query.at("target_name"), std::vector<std::string>{"/dns/cf"});
}

// ---- the builders' messages --------------------------------------------------


TEST(DnsProviderBuilders, RefusalsInOrder) {
  ScopedEnv noAwsKey("AWS_ACCESS_KEY_ID", nullptr);
  const std::string page(platform::dns01::kProvidersPage);
  const auto key = platform::testing::NewRsaKeyPair();
  // The key itself is well formed and only its project is empty, so the "gcp no project" row gets
  // past the key checks and stops at the project check.
  const std::string noProject = gcpKeyJSON(key.privatePem, "https://127.0.0.1:9/token", "");
  using D = types::TargetTypeDetailsInput;
  // Each row gives CreateDNSProvider a target type, its details and an optional DNS part, and
  // expects the exact refusal. Rows mostly leave out one thing, so the message shows which check
  // spoke. The two Azure identity rows carry no client id, secret or tenant and still reach the
  // resource group check, so those modes skip the credential checks. The custom rows show the name
  // being trimmed and lower-cased: " Route53 " reaches the AWS builder, and three spaces give an
  // empty name in the message, unlike a type that was empty from the start.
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
       D{.CustomDnsTargetDetails = types::CustomDnsTargetDetails{.ProviderType = "DigitalOcean", .Parameters = {{"DO_AUTH_TOKEN", "secret-cf-Lq2Xw7Bn4K"}}}},
       DNSChallengeConfig{}, "failed to create custom DNS provider digitalocean: DNS provider digitalocean is not built in"},
      {"another target type", "ssh", {}, DNSChallengeConfig{}, "unsupported DNS provider target type: ssh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A row without a DNS part passes a null pointer, which is a different input from a part whose
    // fields are all empty.
    const std::string got = errorOf(CreateDNSProvider(c.type, c.details, c.dns ? &*c.dns : nullptr));
    EXPECT_EQ(got, c.want);
    // A provider parameter's value must not leak into an error message. The DigitalOcean row
    // supplies this very value; for the other rows the check holds trivially.
    EXPECT_EQ(got.find("secret-cf-Lq2Xw7Bn4K"), std::string::npos);
  }
  // A name the providers do not know, asked for directly.
  EXPECT_EQ(errorOf(createNamedDNSProviderFromParams("nosuch", {})), "unsupported custom DNS provider: nosuch. See " + page);
  // These names get the same message as an unknown provider. Parameters are supplied, so the
  // refusal rests on the name alone, and the padded upper-case entry shows that changing case or
  // adding spaces does not get round it.
  for (const char* refused : {"manual", "exec", "httpreq", "acme-dns", " MANUAL "}) {
    types::CustomDnsTargetDetails d{.ProviderType = refused, .Parameters = {{"K", "v"}}};
    EXPECT_EQ(errorOf(createCustomDNSProvider(&d, nullptr)),
              "unsupported custom DNS provider: " + platform::dns01::NormalizeProviderName(refused) + ". See " + page);
  }
}

TEST(DnsProviderBuilders, AwsRegionAndKeysPassAsGiven) {
  // The empty region must come back empty: the builder fills in no default of its own.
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
  // The plain member takes the key either as raw JSON or as base64, and it wins when both members
  // are set. The base64 member takes base64 only, so raw JSON there counts as no key at all.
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
  // The rows have no names, so a failure prints both key members to tell which row it was.
  for (const auto& c : cases) EXPECT_EQ(GetGCPServiceAccountKey(&c.d), c.want) << c.d.GCPServiceAccountKey << c.d.GCPServiceAccountKeyBase64;
  EXPECT_EQ(GetGCPServiceAccountKey(nullptr), std::nullopt);

  const auto key = platform::testing::NewRsaKeyPair();
  const std::string withProject = gcpKeyJSON(key.privatePem, "https://127.0.0.1:9/token", "proj-of-key");
  // Both forms of the same key must give equal results, so decoding has to happen before the
  // credentials are parsed.
  for (const std::string& form : {withProject, urlx::Base64StdEncode(withProject)}) {
    types::GcpTargetDetails d{.GCPServiceAccountKey = form};
    auto creds = CreateGCPCredentials(&d, {});
    ASSERT_TRUE(creds) << creds.error().Message();
    EXPECT_EQ(creds->Scopes, std::vector<std::string>{"https://www.googleapis.com/auth/cloud-platform"});
    // Without a DNS part the project comes from the key's own JSON; a project named in the part
    // overrides it two lines below.
    EXPECT_EQ(GetGCPProject(nullptr, *creds).value(), "proj-of-key");
    DNSChallengeConfig part{.GCPProject = "proj-of-part"};
    EXPECT_EQ(GetGCPProject(&part, *creds).value(), "proj-of-part");
  }
  // This is valid JSON and so is accepted as a key, but its private key cannot be parsed. The
  // failure therefore comes from building the credentials, with its own prefix, and not from the
  // "key is required" check.
  types::GcpTargetDetails broken{.GCPServiceAccountKey = R"({"type":"service_account","private_key":"nope")"};
  const std::string got = errorOf(CreateGCPCredentials(&broken, {}));
  EXPECT_TRUE(got.starts_with("failed to create GCP credentials from key: ")) << got;
}

TEST(DnsProviderBuilders, AzureResourceGroupOfThePartWins) {
  types::AzureTargetDetails d{.AzureResourceGroupName = "rg-target"};
  // "none" is a part that exists but names no group. It must act like a null part and fall back to
  // the target's group.
  DNSChallengeConfig part{.ResourceGroup = "rg-part"}, none;
  EXPECT_EQ(GetAzureResourceGroup(&d, &part).value(), "rg-part");
  EXPECT_EQ(GetAzureResourceGroup(&d, &none).value(), "rg-target");
  EXPECT_EQ(GetAzureResourceGroup(&d, nullptr).value(), "rg-target");
  // With no target and an empty part there is nothing left to fall back on, which is the only
  // refusal here.
  EXPECT_EQ(errorOf(GetAzureResourceGroup(nullptr, &none)), "Azure resource group is required");
}

// ---- the named providers' settings -------------------------------------------

TEST(ProviderEnv, ParametersOverlayTheEnvironmentUnderOneLock) {
  // Four starting states: set only in the environment, set in both places, set but empty, and
  // unset. The overlay must treat each one correctly.
  ScopedEnv kept("MV_DNS_KEPT", "from-env"), shadowed("MV_DNS_SHADOWED", "from-env"), empty("MV_DNS_EMPTY", ""),
      absent("MV_DNS_ABSENT", nullptr);
  // Taken before the call so that the comparison afterwards can show the process environment
  // unchanged, even though the callback fails.
  const auto before = environment();
  const std::map<std::string, std::string> params{{"MV_DNS_SHADOWED", "from-param"}, {"MV_DNS_ABSENT", "new"}, {"MV_DNS_EMPTY", "x"}};
  auto r = withProviderEnv(&params, [](const platform::dns01::Env& env) -> Result<void> {
    EXPECT_EQ(env("MV_DNS_KEPT"), "from-env");
    EXPECT_EQ(env("MV_DNS_SHADOWED"), "from-param");
    EXPECT_EQ(env("MV_DNS_ABSENT"), "new");
    EXPECT_EQ(env("MV_DNS_EMPTY"), "x");
    // A name found in neither place gives nullopt, while a variable that is set but empty gives an
    // empty string, as the null-parameter call below checks.
    EXPECT_EQ(env("MV_DNS_NOWHERE"), std::nullopt);
    // The failure must reach the caller with its text unaltered, without any wrapping by
    // withProviderEnv.
    return Fail("built: no");
  });
  EXPECT_EQ(errorOf(r), "built: no");
  EXPECT_EQ(environment(), before);
  // Null parameters are allowed: the callback then sees the environment alone.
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
        // Raises most to n without a lock. A failed exchange reloads m with the current value, so
        // the loop ends once most is at least n, whichever thread put it there.
        while (n > m && !most.compare_exchange_weak(m, n)) {
        }
        // Holds the callback open long enough for the other threads to arrive. Without mutual
        // exclusion several would be inside together and most would climb above 1, up to 4.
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
  // Spaces and tabs are cut from both ends. A missing name and a null map both give an empty
  // string, so callers cannot tell absent from blank.
  EXPECT_EQ(paramFromMap(&m, "K"), "v");
  EXPECT_EQ(paramFromMap(&m, "missing"), "");
  EXPECT_EQ(paramFromMap(nullptr, "K"), "");
}

// ---- the pre-check wrapper ---------------------------------------------------

struct SleepLog {
  // Guards slept while the sleep function appends; the tests read the vector directly, once their
  // calls have returned.
  std::mutex mu;
  std::vector<Duration> slept;
  // Returns a sleep that records the duration and comes back at once. It captures this, so the log
  // must outlive any wrapper built with it.
  SleepFunc fn() {
    return [this](Duration d) {
      std::lock_guard l(mu);
      slept.push_back(d);
    };
  }
};

TEST(PreCheckWrap, WaitBeforeValidation) {
  // Skipping the check without a stated wait gives 30 seconds, and a stated wait replaces that
  // default: 5 seconds stays 5 seconds. A wait also applies when the check is not skipped. Zero,
  // negative and null settings all give no wait.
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
  // Answers false on purpose: the wrapper's true can then come only from skipping the check, not
  // from having run it.
  platform::acme::PreCheckFunc check = [&](const std::string&, const std::string&) -> Result<bool> {
    ++checks;
    return false;
  };
  // Three calls for the same record stand for repeated polling; only the first may sleep.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(wrap("example.com", "_acme-challenge.example.com.", "v1", check).value(), true);
  EXPECT_EQ(wrap("example.com", "_acme-challenge.example.com.", "v2", check).value(), true);
  EXPECT_EQ(wrap("example.org", "_acme-challenge.example.org.", "v1", check).value(), true);
  EXPECT_EQ(checks, 0);
  // Five calls, three sleeps: the first v1, then v2 under the same name, then v1 under the other
  // domain. A new value or a new domain counts as a new record, and the two repeats add nothing.
  EXPECT_EQ(log.slept, (std::vector<Duration>{Seconds(30), Seconds(30), Seconds(30)}));
}

TEST(PreCheckWrap, PropagationWaitOnceThenTheCheckEveryCall) {
  SleepLog log;
  DNSChallengeConfig cfg{.DNSPropagationWait = Minutes(5)};
  auto wrap = buildDNS01PreCheckWrap(&cfg, log.fn());
  // The check's replies in order: not yet visible, visible, then a lookup error. Each must come
  // through the wrapper unchanged.
  std::vector<Result<bool>> answers = {false, true};
  answers.push_back(Fail("lookup failed"));
  size_t calls = 0;
  platform::acme::PreCheckFunc check = [&](const std::string& fqdn, const std::string& value) -> Result<bool> {
    EXPECT_EQ(fqdn, "_acme-challenge.example.com.");
    EXPECT_EQ(value, "v");
    // at() throws if the wrapper calls the check more often than there are answers, instead of
    // reading past the end.
    return answers.at(calls++);
  };
  EXPECT_EQ(wrap("example.com", "_acme-challenge.example.com.", "v", check).value(), false);
  EXPECT_EQ(wrap("example.com", "_acme-challenge.example.com.", "v", check).value(), true);
  EXPECT_EQ(errorOf(wrap("example.com", "_acme-challenge.example.com.", "v", check)), "lookup failed");
  EXPECT_EQ(calls, 3u);
  // Neither the false answer nor the later calls start a second wait; the five minutes are spent
  // once, before the first check.
  EXPECT_EQ(log.slept, std::vector<Duration>{Minutes(5)});

  // No DNS settings: no wait, the check alone.
  SleepLog none;
  auto plain = buildDNS01PreCheckWrap(nullptr, none.fn());
  // Rewinds to the second answer, which is true, so that the plain wrapper's result can be
  // recognised as the check's own.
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
  // Stands in for a long sleep: it counts itself, then blocks until the test sets release. Waiting
  // on cv gives up mu, which lets the second record's sleeper in. The ten-second limit makes a
  // broken run end with a failure instead of hanging.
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
      // Threads 0 and 2 share value "a", threads 1 and 3 share "b": two records with two callers
      // each.
      const std::string value = i % 2 == 0 ? "a" : "b";
      // The check is left empty, as skipping means it is not called.
      EXPECT_EQ(wrap("example.com", "_acme-challenge.example.com.", value, {}).value(), true);
      ++done;
    });
  {
    // Both records are asleep at once; nobody is through before the release.
    std::unique_lock l(mu);
    EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return sleeping == 2; }));
    // mu must be free during the pause. Otherwise a wrongly started third sleeper would block
    // before it could record itself, and the test itself would be holding things up.
    l.unlock();
    // Gives the two callers that are not sleeping time to arrive. If they returned without waiting
    // for their record's sleeper, done would no longer be 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(done.load(), 0);
    // release is read by the waiting sleepers under mu, so it is also written under mu; that way
    // no sleeper can miss the change.
    l.lock();
    release = true;
    cv.notify_all();
  }
  // Joining first makes it safe to read slept below without taking the mutex.
  for (auto& t : threads) t.join();
  EXPECT_EQ(done.load(), 4);
  EXPECT_EQ(slept, (std::vector<Duration>{Seconds(30), Seconds(30)}));
}

TEST(PreCheckWrap, TheTimeoutWarningOncePerWrapper) {
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  // Swaps the process-wide logger, so the recorder sees whatever is logged until another logger is
  // installed at the end of the test.
  log::SetLogger(logger);
  SleepLog sl;
  // Both settings are needed for the warning: a timeout has no effect once the check is skipped.
  DNSChallengeConfig cfg{.DNSSkipPrecheck = true, .DNSTimeout = Seconds(20)};
  // One wrapper, two domains: only the first call warns, so the message names a.example.com and
  // b.example.com never appears.
  auto first = buildDNS01PreCheckWrap(&cfg, sl.fn());
  (void)first("a.example.com", "_acme-challenge.a.example.com.", "v", {});
  (void)first("b.example.com", "_acme-challenge.b.example.com.", "v", {});
  // A new wrapper from the same settings warns again, which shows that the "already warned" state
  // belongs to the wrapper and is not shared.
  auto second = buildDNS01PreCheckWrap(&cfg, sl.fn());
  (void)second("c.example.com", "_acme-challenge.c.example.com.", "v", {});
  // Skipping without a timeout leaves nothing to ignore, so d.example.com must add no line.
  DNSChallengeConfig quiet{.DNSSkipPrecheck = true};
  (void)buildDNS01PreCheckWrap(&quiet, sl.fn())("d.example.com", "_acme-challenge.d.example.com.", "v", {});
  // Installs a standard logger before the comparison, so later tests in this process do not write
  // to this test's recorder.
  log::InitStdOutputLog("", 0);
  EXPECT_EQ(logger->Lines(),
            (std::vector<std::string>{
                "WARN: [ACME] DNS-01 dns_timeout is ignored when dns_skip_precheck is enabled for a.example.com",
                "WARN: [ACME] DNS-01 dns_timeout is ignored when dns_skip_precheck is enabled for c.example.com"}));
}

}  // namespace
}  // namespace morvelin::certificate::acme
