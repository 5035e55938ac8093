/*
 * Turns a client's challenge settings into a DNS-01 provider installed on the ACME client. The
 * configured target name is resolved through the platform client into credential details and a
 * type string, the type picks one builder, and that builder checks its part of the details before
 * it fills a provider configuration. The finished provider is installed together with an option
 * that wraps the propagation check, so waiting and skipping happen when a record is checked and
 * not during the build. Custom-dns targets take their settings through a lookup that puts the
 * target's parameters before the process environment, under one process-wide mutex. Failures come
 * back as Result errors that gain context on the way up.
 */
#include "certificate/acme/challenge.h"

#include <ctime>
#include <mutex>
#include <thread>

#include "certificate/acme/client.h"
#include "core/urlx.h"
#include "infra/log/log.h"
#include "platform/common.h"
#include "platform/gcp.h"
#include "sdk/client.h"

namespace morvelin::certificate::acme {

namespace {

// The one lock of every provider build that reads its settings through the
// environment.
std::mutex& providerEnvMutex() {
  // A function-local static is constructed on first use, and the language makes that construction
  // thread-safe, so concurrent first callers get the same mutex.
  static std::mutex mu;
  return mu;
}

}  // namespace

// ---- solver choice ----

Result<void> Client::setupChallengeSolver() {
  // No challenge section is a success that installs nothing, and "http" below ends the same way;
  // only "dns" changes the ACME client here.
  if (!config.Challenge) return {};
  const ChallengeConfig& ch = *config.Challenge;
  // A missing DNS part travels on as a null pointer, so setupDNSChallenge reports it and the
  // choice of type stays a plain comparison. The comparison is exact: "DNS" in capitals ends in
  // the unsupported-type error.
  if (ch.Type == "dns") return setupDNSChallenge(ch.DNS ? &*ch.DNS : nullptr);
  if (ch.Type == "http") return {};
  return Fail("unsupported challenge type: {}", ch.Type);
}

// Works in the order credentials, provider, installation. The ACME client is touched last, so a
// failed lookup or build leaves it as it was.
Result<void> Client::setupDNSChallenge(const DNSChallengeConfig* dnsConfig) {
  if (dnsConfig == nullptr) return Fail("DNS challenge config is required");
  auto target = GetDNSTargetCredentials(sdkClient, dnsConfig->TargetName);
  if (!target) return Fail(Wrapf(target.error(), "failed to get DNS credentials: {}"));
  // The lookup returns the details first and the type second, while the factory wants the type
  // first; hence `second` before `first`.
  auto provider = CreateDNSProvider(target->second, target->first, dnsConfig);
  if (!provider) return Fail(Wrapf(provider.error(), "failed to create DNS provider: {}"));
  // The same DNS part feeds both the provider and its pre-check option. The option keeps its own
  // copy, so `dnsConfig` need not outlive this call for its sake.
  if (auto r = acmeClient->SetDNS01Provider(*provider, dns01ProviderOptions(dnsConfig)); !r)
    return Fail(Wrapf(r.error(), "failed to set DNS provider: {}"));
  return {};
}

Result<std::pair<types::TargetTypeDetailsInput, std::string>> GetDNSTargetCredentials(sdk::Client* client,
                                                                                        const std::string& targetName) {
  if (client == nullptr) return Fail("failed to get DNS target details for {}: no platform client", targetName);
  types::GetTargetDetailsInput in;
  in.Name = targetName;
  auto out = client->GetTargetDetails(in);
  // Wrapf puts the wrapped error into the last placeholder; the explicit arguments fill the ones
  // before it.
  if (!out) return Fail(Wrapf(out.error(), "failed to get DNS target details for {}: {}", targetName));
  if (!out->Target) return Fail("DNS target {} not found", targetName);
  // A target without a value yields empty details and no error here. The gap shows up in the
  // builder: an "aws" target then fails with "failed to create AWS config: AWS target details are
  // nil".
  return std::pair{out->Value.value_or(types::TargetTypeDetailsInput{}), std::string(out->Target->TargetType)};
}

// ---- providers by target type ----

namespace {
// Gives a view into the optional, null when it is empty. The pointer owns nothing and is valid
// only while the details object lives, which covers the builder call it is passed to.
template <class T>
const T* ptr(const std::optional<T>& o) {
  return o ? &*o : nullptr;
}
}  // namespace

// Only the details member that belongs to the type is read, so other members that happen to be
// filled have no effect. An absent member reaches the builder as null, and each builder answers
// that with its own error.
Result<DNSProvider> CreateDNSProvider(const std::string& targetType, const types::TargetTypeDetailsInput& details,
                                      const DNSChallengeConfig* dnsConfig) {
  if (targetType == "aws") return createAWCloudDNSProvider(ptr(details.AWSTargetDetails), dnsConfig);
  if (targetType == "gcp") return createGCPCloudDNSProvider(ptr(details.GcpTargetDetails), dnsConfig);
  if (targetType == "azure") return createAzureDNSProvider(ptr(details.AzureTargetDetails), dnsConfig);
  if (targetType == "cloudflare") return createCloudflareDNSProvider(ptr(details.CloudflareTargetDetails), dnsConfig);
  if (targetType == "custom-dns") return createCustomDNSProvider(ptr(details.CustomDnsTargetDetails), dnsConfig);
  return Fail("unsupported DNS provider target type: {}", targetType);
}

Result<DNSProvider> createAWCloudDNSProvider(const types::AWSTargetDetails* d, const DNSChallengeConfig* dnsConfig) {
  auto cfg = CreateAWSConfigFromTarget(d);
  if (!cfg) return Fail(Wrapf(cfg.error(), "failed to create AWS config: {}"));
  platform::dns01::Route53Config rc;
  rc.Client = std::move(*cfg);
  // With no zone id the provider looks for the hosted zone that matches the record's name.
  rc.HostedZoneID = dnsConfig ? dnsConfig->HostedZone : "";
  // Counts retries after the first attempt, so a service that stays busy sees six requests before
  // the error is returned.
  rc.MaxRetries = 5;
  rc.TTL = 10;
  rc.PropagationTimeout = Minutes(2);
  rc.PollingInterval = Seconds(10);
  // Presenting a record then includes polling until Route 53 reports the change in sync, at the 10
  // s interval and within the 2 min limit set above.
  rc.WaitForRecordSetsChanged = true;
  auto p = platform::dns01::NewRoute53(std::move(rc));
  if (!p) return Fail(Wrapf(p.error(), "failed to create Route53 DNS provider: {}"));
  log::Infof("Created AWS Route53 DNS provider for hosted zone: {}", dnsConfig ? dnsConfig->HostedZone : "");
  return DNSProvider(std::move(*p));
}

Result<platform::aws::Config> CreateAWSConfigFromTarget(const types::AWSTargetDetails* d) {
  if (d == nullptr) return Fail("AWS target details are nil");
  const std::string& region = d->AWSRegion;
  // The default-identity flag is looked at before the keys, so keys stored in the same target are
  // ignored while it is set.
  if (d->AWSUseDefaultIdentity) {
    const auto& opt = d->DefaultIdentityExternalIdOpt;
    // The option's own error is returned without a prefix, before any configuration is loaded.
    MORVELIN_TRY_VOID(opt.Validate());
    // With the option the customer's role is assumed with the generated id;
    // without it the gateway's own credentials sign the requests.
    auto cfg = opt.IsEnabled ? platform::aws::AwsCreateConfigByByExternalID(opt.GeneratedExternalId, opt.RoleARN, region)
                             : platform::aws::AwsCreateConfig("", "", region, "");
    if (!cfg) return Fail(Wrapf(cfg.error(), "failed to load AWS config: {}"));
    return cfg;
  }
  // Both halves of the key pair are needed. The session token is optional: it is passed on as it
  // stands, empty for a key pair that has none.
  if (d->AWSAccessKeyID.empty() || d->AWSSecretAccessKey.empty())
    return Fail("AWS access key ID and secret access key are required");
  auto cfg = platform::aws::AwsCreateConfig(d->AWSAccessKeyID, d->AWSSecretAccessKey, region, d->AWSSessionToken);
  if (!cfg) return Fail(Wrapf(cfg.error(), "failed to load AWS config: {}"));
  return cfg;
}

Result<void> ValidateAzureTarget(const types::AzureTargetDetails* d) {
  if (d == nullptr) return Fail("Azure target details are nil");
  // A cloud identity has no client secret to check, so it passes before the three fields are
  // looked at.
  if (d->IsCloudIdentity()) return {};
  if (d->AzureClientID.empty()) return Fail("Azure client ID is required");
  if (d->AzureClientSecret.empty()) return Fail("Azure client secret is required");
  if (d->AzureTenantID.empty()) return Fail("Azure tenant ID is required");
  return {};
}

Result<std::string> GetAzureResourceGroup(const types::AzureTargetDetails* d, const DNSChallengeConfig* dnsConfig) {
  // A resource group in the DNS part wins: "rg-part" there beats "rg-target" in the target. Either
  // pointer may be null, which counts as having no group.
  if (dnsConfig != nullptr && !dnsConfig->ResourceGroup.empty()) return dnsConfig->ResourceGroup;
  if (d != nullptr && !d->AzureResourceGroupName.empty()) return d->AzureResourceGroupName;
  return Fail("Azure resource group is required");
}

Result<DNSProvider> createAzureDNSProvider(const types::AzureTargetDetails* d, const DNSChallengeConfig* dnsConfig) {
  // Must come first: a null target ends here, and the code below dereferences `d` without another
  // check.
  MORVELIN_TRY_VOID(ValidateAzureTarget(d));
  MORVELIN_TRY(group, GetAzureResourceGroup(d, dnsConfig));
  platform::dns01::AzureConfig c;
  c.SubscriptionID = d->AzureSubscriptionId;
  c.ResourceGroup = group;
  c.PrivateZone = false;
  c.TTL = 60;
  c.PropagationTimeout = Minutes(2);
  c.PollingInterval = Seconds(10);
  // For a cloud identity the three fields stay empty even if the target carries values for them,
  // so leftover client credentials do not reach the provider.
  if (!d->IsCloudIdentity()) {
    c.ClientID = d->AzureClientID;
    c.ClientSecret = d->AzureClientSecret;
    c.TenantID = d->AzureTenantID;
  }
  auto p = platform::dns01::NewAzure(std::move(c));
  if (!p) return Fail(Wrapf(p.error(), "failed to create Azure DNS provider: {}"));
  log::Infof("Created Azure DNS provider for resource group: {}", group);
  return DNSProvider(std::move(*p));
}

std::optional<std::string> GetGCPServiceAccountKey(const types::GcpTargetDetails* d) {
  if (d == nullptr) return std::nullopt;
  if (!d->GCPServiceAccountKey.empty()) {
    // Base64 is tried first. The JSON text of a key contains braces and quotes, which lie outside
    // the base64 alphabet, so its decoding fails and the text is used unchanged.
    if (auto b = urlx::Base64StdDecode(d->GCPServiceAccountKey)) return *b;
    return d->GCPServiceAccountKey;
  }
  if (!d->GCPServiceAccountKeyBase64.empty()) {
    // There is no fallback to the raw text here: a value that does not decode leaves the caller
    // without a key. This member is reached only when the plain one is empty.
    if (auto b = urlx::Base64StdDecode(d->GCPServiceAccountKeyBase64)) return *b;
  }
  return std::nullopt;
}

Result<GCPCredentials> CreateGCPCredentials(const types::GcpTargetDetails* d, std::vector<std::string> scopes) {
  if (d == nullptr) return Fail("GCP target details are nil");
  if (scopes.empty()) scopes = {platform::gcp::kCloudPlatformScope};
  std::string scope;
  // Joins the scopes with single spaces, the form OAuth expects: {"a", "b"} becomes "a b".
  for (const auto& s : scopes) scope += (scope.empty() ? "" : " ") + s;
  GCPCredentials out;
  out.Scopes = scopes;
  if (d->GCPUseDefaultIdentity) {
    auto creds = platform::gcp::FindDefaultCredentials();
    if (!creds) return Fail(Wrapf(creds.error(), "failed to get default GCP credentials: {}"));
    // The project must be read before the credentials are moved into the token source on the next
    // line; afterwards their content is unspecified. The key path below keeps the same order.
    out.ProjectID = creds->projectId;
    out.TokenSource = platform::gcp::TokenSource(std::move(*creds), scope);
    log::Infof("Using GCP default credentials");
    return out;
  }
  auto key = GetGCPServiceAccountKey(d);
  if (!key) return Fail("GCP service account key is required");
  auto creds = platform::gcp::CredentialsFromJSON(*key);
  if (!creds) return Fail(Wrapf(creds.error(), "failed to create GCP credentials from key: {}"));
  out.ProjectID = creds->projectId;
  out.TokenSource = platform::gcp::TokenSource(std::move(*creds), scope);
  log::Infof("Using GCP service account authentication");
  return out;
}

Result<std::string> GetGCPProject(const DNSChallengeConfig* dnsConfig, const GCPCredentials& creds) {
  // A project in the DNS part is taken even when the credentials name another one; it fails only
  // if both are empty.
  if (dnsConfig != nullptr && !dnsConfig->GCPProject.empty()) return dnsConfig->GCPProject;
  if (!creds.ProjectID.empty()) return creds.ProjectID;
  return Fail("GCP project ID is required");
}

Result<DNSProvider> createGCPCloudDNSProvider(const types::GcpTargetDetails* d, const DNSChallengeConfig* dnsConfig) {
  // The empty list asks for the default scope. Errors of this step and the next are returned as
  // they are, without a prefix.
  MORVELIN_TRY(creds, CreateGCPCredentials(d, {}));
  MORVELIN_TRY(project, GetGCPProject(dnsConfig, creds));
  platform::dns01::GCPConfig c;
  c.Project = project;
  c.TTL = 60;
  c.PropagationTimeout = Minutes(2);
  c.PollingInterval = Seconds(10);
  c.Token = creds.TokenSource;
  auto p = platform::dns01::NewGCP(std::move(c));
  if (!p) return Fail(Wrapf(p.error(), "failed to create GCP Cloud DNS provider: {}"));
  log::Infof("Created GCP Cloud DNS provider for project: {}", project);
  return DNSProvider(std::move(*p));
}

Result<DNSProvider> createCloudflareDNSProvider(const types::CloudflareTargetDetails* d,
                                                const DNSChallengeConfig* dnsConfig) {
  if (d == nullptr) return Fail("cloudflare target details are required");
  if (d->ApiToken.empty()) return Fail("cloudflare api token is required");
  // The zone is a requirement of this builder and appears in its log line. It is not copied into
  // the provider's configuration; the provider finds the zone from the record's name.
  if (dnsConfig == nullptr || dnsConfig->DNSZone.empty())
    return Fail("dns-zone is required when dns-target-creds points to a Cloudflare target");
  // Starting from the library's defaults leaves the TTL and the timeouts to it, unlike the AWS,
  // Azure and GCP builders, which set their own.
  platform::dns01::CloudflareConfig c = platform::dns01::NewCloudflareDefaultConfig();
  c.AuthToken = d->ApiToken;
  auto p = platform::dns01::NewCloudflare(std::move(c));
  if (!p) return Fail(Wrapf(p.error(), "failed to create Cloudflare DNS provider: {}"));
  log::Infof("Created Cloudflare DNS provider for zone: {}", dnsConfig->DNSZone);
  return DNSProvider(std::move(*p));
}

// ---- custom-dns ----

Result<DNSProvider> createCustomDNSProvider(const types::CustomDnsTargetDetails* d, const DNSChallengeConfig* dnsConfig) {
  if (d == nullptr) return Fail("custom-dns target details are required");
  if (d->ProviderType.empty()) return Fail("custom-dns provider_type is required");
  // Done before anything is compared: " Route53 " becomes "route53" and "AzureDNS" becomes
  // "azuredns". The branch below, the log line and the errors all use this form.
  const std::string name = platform::dns01::NormalizeProviderName(d->ProviderType);
  if (!platform::dns01::IsSupportedDNSProvider(name))
    return Fail("unsupported custom DNS provider: {}. See {}", name, platform::dns01::kProvidersPage);
  // Route 53 has its own path because its credentials go into an AWS configuration; the other
  // providers read all their settings by name.
  auto p = name == "route53" ? newRoute53DNSProviderFromParams(d->Parameters, dnsConfig)
                             : createNamedDNSProviderFromParams(name, d->Parameters);
  // Returned unchanged because both helpers have already added their context.
  if (!p) return p;
  log::Infof("Created custom DNS provider: {}", name);
  return p;
}

Result<void> withProviderEnv(const std::map<std::string, std::string>* params,
                             const std::function<Result<void>(const platform::dns01::Env&)>& fn) {
  // Held until `fn` returns. The mutex is not recursive, so `fn` must not call withProviderEnv
  // again.
  std::lock_guard lock(providerEnvMutex());
  const platform::dns01::Env base = platform::dns01::ProcessEnv();
  // The base lookup is copied but the map is held by pointer, so the overlay may be used only
  // while the caller's map exists.
  platform::dns01::Env overlay = [params, base](std::string_view name) -> std::optional<std::string> {
    if (params != nullptr) {
      // A parameter that is present but empty still hides the process variable, because the lookup
      // ends at the first match and does not test the value.
      if (auto it = params->find(std::string(name)); it != params->end()) return it->second;
    }
    return base(name);
  };
  return fn(overlay);
}

Result<DNSProvider> createNamedDNSProviderFromParams(const std::string& name,
                                                     const std::map<std::string, std::string>& params) {
  // The callback can return only success or an error, so the provider leaves it through this
  // variable. It stays null on failure, and then the error branch returns first.
  DNSProvider provider;
  auto r = withProviderEnv(&params, [&](const platform::dns01::Env& env) -> Result<void> {
    MORVELIN_TRY(p, platform::dns01::NewDNSChallengeProviderByName(name, env));
    provider = std::move(p);
    return {};
  });
  if (!r) {
    // The unknown-name case is recognised by the text of the error. If that wording changes, the
    // general message below is returned instead.
    if (r.error().Message().find("unrecognized DNS provider") != std::string::npos)
      return Fail("unsupported custom DNS provider: {}. See {}", name, platform::dns01::kProvidersPage);
    return Fail(Wrapf(r.error(), "failed to create custom DNS provider {}: {}", name));
  }
  return provider;
}

std::string paramFromMap(const std::map<std::string, std::string>* params, const std::string& key) {
  if (params == nullptr) return "";
  auto it = params->find(key);
  // A missing key, an empty value and a blank value all look the same to the caller.
  return it == params->end() ? "" : platform::TrimSpace(it->second);
}

// The unnamed DNS part is not used here: the hosted zone comes from AWS_HOSTED_ZONE_ID, read
// through the overlay. The credentials come from the map alone, so a key pair that exists only in
// the process environment ends in the "required" error.
Result<DNSProvider> newRoute53DNSProviderFromParams(const std::map<std::string, std::string>& params,
                                                    const DNSChallengeConfig*) {
  types::AWSTargetDetails d;
  d.AWSAccessKeyID = paramFromMap(&params, "AWS_ACCESS_KEY_ID");
  d.AWSSecretAccessKey = paramFromMap(&params, "AWS_SECRET_ACCESS_KEY");
  d.AWSSessionToken = paramFromMap(&params, "AWS_SESSION_TOKEN");
  d.AWSRegion = paramFromMap(&params, "AWS_REGION");
  auto cfg = CreateAWSConfigFromTarget(&d);
  if (!cfg) return Fail(Wrapf(cfg.error(), "failed to create AWS config: {}"));
  DNSProvider provider;
  auto r = withProviderEnv(&params, [&](const platform::dns01::Env& env) -> Result<void> {
    platform::dns01::Route53Config rc = platform::dns01::NewRoute53DefaultConfig(env);
    // Set after the defaults are read, so the credentials checked above are the ones that sign.
    rc.Client = *cfg;
    MORVELIN_TRY(p, platform::dns01::NewRoute53(std::move(rc)));
    provider = std::move(p);
    return {};
  });
  if (!r) return Fail(Wrapf(r.error(), "failed to create Route53 DNS provider: {}"));
  return provider;
}

// ---- the pre-check ----

Duration dns01PropagationWaitBeforeValidation(const DNSChallengeConfig* dnsConfig) {
  if (dnsConfig == nullptr) return {};
  // An explicit wait wins over the skip default: 5 s with the check skipped gives 5 s, not 30.
  // Zero and negative values count as unset.
  if (dnsConfig->DNSPropagationWait.ns > 0) return dnsConfig->DNSPropagationWait;
  if (dnsConfig->DNSSkipPrecheck) return Seconds(30);
  return {};
}

platform::acme::WrapPreCheckFunc buildDNS01PreCheckWrap(const DNSChallengeConfig* dnsConfig, SleepFunc sleep) {
  // Shared by pointer because a std::function must be copyable, while a mutex and a once_flag are
  // not. All copies of the returned function therefore share one record of waits and one warning.
  struct State {
    std::optional<DNSChallengeConfig> cfg;
    SleepFunc sleep;
    std::mutex mu;
    // The value is part of the key because example.com and *.example.com use the same record name
    // with different values, and each value needs its own wait. Entries stay for the life of the
    // wrapper.
    std::map<std::pair<std::string, std::string>, std::shared_ptr<std::once_flag>> waits;
    std::once_flag warned;
  };
  auto st = std::make_shared<State>();
  if (dnsConfig != nullptr) st->cfg = *dnsConfig;
  st->sleep = std::move(sleep);
  return [st](const std::string& domain, const std::string& fqdn, const std::string& value,
              const platform::acme::PreCheckFunc& check) -> Result<bool> {
    std::shared_ptr<std::once_flag> once;
    {
      // The lock covers only the map lookup. Sleeping under it would hold up the checks of all
      // other records.
      std::lock_guard lock(st->mu);
      auto& slot = st->waits[{fqdn, value}];
      if (!slot) slot = std::make_shared<std::once_flag>();
      once = slot;
    }
    const DNSChallengeConfig* cfg = st->cfg ? &*st->cfg : nullptr;
    // If the sleep throws, the flag stays unset and the next call for the pair waits again. A zero
    // wait uses up the flag as well.
    std::call_once(*once, [&] {
      const Duration wait = dns01PropagationWaitBeforeValidation(cfg);
      if (wait.ns > 0 && st->sleep) st->sleep(wait);
    });
    // Skipping reports the record as propagated without calling `check`, so an empty `check` is an
    // error only on the path below.
    if (cfg != nullptr && cfg->DNSSkipPrecheck) {
      if (cfg->DNSTimeout.ns > 0) {
        // Logged once per wrapper, naming the domain that got here first.
        std::call_once(st->warned, [&] {
          log::Warnf("[ACME] DNS-01 dns_timeout is ignored when dns_skip_precheck is enabled for {}", domain);
        });
      }
      return true;
    }
    if (!check) return Fail("no DNS propagation check");
    return check(fqdn, value);
  };
}

std::vector<platform::acme::ChallengeOption> dns01ProviderOptions(const DNSChallengeConfig* dnsConfig) {
  // Each call builds a new wrapper, so waits are remembered per installed provider and not across
  // the process.
  return {platform::acme::WrapPreCheck(buildDNS01PreCheckWrap(dnsConfig, [](Duration d) {
    if (d.ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(d.ns));
  }))};
}

}  // namespace morvelin::certificate::acme
