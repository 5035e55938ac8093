// DNS-01 challenge providers: the TXT record of a challenge (RFC 8555
// section 8.4) written into and removed from a DNS service, each provider
// only as wide as the issuance needs: Route 53, Azure DNS, Google Cloud DNS
// and Cloudflare. Also the names of the DNS providers that custom-dns targets
// may name, and the build of a provider by its name with its settings read
// from an environment lookup (never from the process environment directly).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/duration.h"
#include "core/error.h"
#include "platform/aws_config.h"

namespace morvelin::platform::dns01 {

// ---- provider names ----------------------------------------------------------

// The address of the public list of the supported DNS providers.
inline constexpr std::string_view kProvidersPage = "https://docs.morvelin.io/targets/custom-dns-providers";
// White space trimmed, lower case.
std::string NormalizeProviderName(std::string_view name);
// Whether the normalised code is a DNS provider that targets may name:
// listed among the supported ones and not among the refused ones ("exec",
// "manual", "httpreq", "acme-dns").
bool IsSupportedDNSProvider(std::string_view normalized);

// ---- the challenge record ----------------------------------------------------

struct ChallengeInfo {
  std::string FQDN;   // "_acme-challenge.<domain>." (a leading "*." dropped)
  std::string Value;  // base64url, unpadded, of SHA-256 of the key authorisation
};
ChallengeInfo GetChallengeInfo(std::string_view domain, std::string_view keyAuth);

class Provider {
 public:
  virtual ~Provider() = default;
  virtual Result<void> Present(const std::string& domain, const std::string& token, const std::string& keyAuth) = 0;
  virtual Result<void> CleanUp(const std::string& domain, const std::string& token, const std::string& keyAuth) = 0;
  // The propagation time-out and the polling interval.
  virtual std::pair<Duration, Duration> Timeout() const = 0;
};

// ---- settings shared by the providers ----------------------------------------

// Where the DNS services are, without a trailing "/".
struct ServiceEndpoints {
  std::string route53;          // "https://route53.amazonaws.com"
  std::string azureManagement;  // "https://management.azure.com"
  std::string gcpDns;           // "https://dns.googleapis.com"
  std::string cloudflareApi;    // "https://api.cloudflare.com/client/v4"
};
ServiceEndpoints GetServiceEndpoints();
// Empty members keep their defaults; std::nullopt restores every default.
void SetServiceEndpoints(std::optional<ServiceEndpoints> e);

// The time of the providers' waits (the Route 53 change polling, the pause
// between retries).
struct Clock {
  std::function<Duration()> now;  // monotonic
  std::function<void(Duration)> sleep;
};
Clock GetClock();
// std::nullopt restores the system's clock.
void SetClock(std::optional<Clock> c);

// A lookup of settings by environment-variable name.
using Env = std::function<std::optional<std::string>(std::string_view name)>;
// The process environment, read only.
Env ProcessEnv();

// ---- Route 53 ----------------------------------------------------------------

struct Route53Config {
  std::string HostedZoneID;  // empty: the public zone that ends the record's name
  int MaxRetries = 5;
  int TTL = 10;
  Duration PropagationTimeout = Minutes(2);
  Duration PollingInterval = Seconds(4);
  bool WaitForRecordSetsChanged = true;
  // The credentials that sign the requests.
  std::optional<aws::Config> Client;
};
// The defaults, then AWS_HOSTED_ZONE_ID, AWS_MAX_RETRIES, AWS_TTL,
// AWS_PROPAGATION_TIMEOUT and AWS_POLLING_INTERVAL (seconds) and
// AWS_WAIT_FOR_RECORD_SETS_CHANGED from the lookup.
Route53Config NewRoute53DefaultConfig(const Env& env);
// "route53: the configuration has no AWS client" without Client.
Result<std::unique_ptr<Provider>> NewRoute53(Route53Config config);

// ---- Azure DNS ---------------------------------------------------------------

struct AzureConfig {
  std::string SubscriptionID, ResourceGroup;
  bool PrivateZone = false;
  // The three set: that application's secret; none set: the host's own
  // identity.
  std::string ClientID, ClientSecret, TenantID;
  int TTL = 60;
  Duration PropagationTimeout = Minutes(2);
  Duration PollingInterval = Seconds(2);
};
// "azuredns: subscription ID missing", "azuredns: resource group missing",
// "azuredns: private zones are not built in".
Result<std::unique_ptr<Provider>> NewAzure(AzureConfig config);

// ---- Google Cloud DNS --------------------------------------------------------

struct GCPConfig {
  std::string Project;
  int TTL = 60;
  Duration PropagationTimeout = Seconds(180);
  Duration PollingInterval = Seconds(5);
  // The bearer token of each request (the authorised HTTP client).
  std::function<Result<std::string>()> Token;
};
// "googlecloud: project name missing", "googlecloud: unable to create Google
// Cloud DNS service: client is nil".
Result<std::unique_ptr<Provider>> NewGCP(GCPConfig config);

// ---- Cloudflare --------------------------------------------------------------

struct CloudflareConfig {
  // An API token (sent as a bearer token), or else the account's global API
  // key with the account's e-mail address (sent as X-Auth-Key and
  // X-Auth-Email).
  std::string AuthToken;
  std::string AuthEmail, AuthKey;
  int TTL = 120;
  Duration PropagationTimeout = Minutes(2);
  Duration PollingInterval = Seconds(2);
};
CloudflareConfig NewCloudflareDefaultConfig();
// "cloudflare: some credentials information are missing" without a token
// and without both the e-mail and the key.
Result<std::unique_ptr<Provider>> NewCloudflare(CloudflareConfig config);

// ---- by name -----------------------------------------------------------------

// A provider by its normalised name, its settings read from `env`:
//   cloudflare: CF_DNS_API_TOKEN (or CLOUDFLARE_DNS_API_TOKEN), else the
//     global key CF_API_KEY (or CLOUDFLARE_API_KEY) with CF_API_EMAIL (or
//     CLOUDFLARE_EMAIL), CLOUDFLARE_TTL, CLOUDFLARE_PROPAGATION_TIMEOUT,
//     CLOUDFLARE_POLLING_INTERVAL;
//   azuredns: AZURE_SUBSCRIPTION_ID, AZURE_RESOURCE_GROUP, AZURE_CLIENT_ID,
//     AZURE_CLIENT_SECRET and AZURE_TENANT_ID (all three, or none for the
//     host's identity), AZURE_PRIVATE_ZONE, AZURE_TTL,
//     AZURE_PROPAGATION_TIMEOUT, AZURE_POLLING_INTERVAL;
//   gcloud: GCE_PROJECT (else the credentials' project), the service
//     account's JSON in GCE_SERVICE_ACCOUNT or the file GCE_SERVICE_ACCOUNT_FILE
//     (else the default credentials), GCE_TTL, GCE_PROPAGATION_TIMEOUT,
//     GCE_POLLING_INTERVAL;
// times in seconds. A name outside the table: "unrecognized DNS provider:
// %s"; another name of the table: "DNS provider %s is not built in".
Result<std::unique_ptr<Provider>> NewDNSChallengeProviderByName(std::string_view name, const Env& env);

}  // namespace morvelin::platform::dns01
