// The challenge set-up of an ACME client: the solver choice, the DNS-01
// provider built from the platform target that holds the DNS service's
// credentials (an AWS, Azure, GCP, Cloudflare or custom-dns target), the
// cloud targets' credentials for those providers, and the wrapper of the
// propagation pre-check that gives each record one wait before its first
// check and can skip the check.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "infra/types/target_details.h"
#include "platform/acme.h"
#include "platform/aws_config.h"
#include "platform/dns01.h"

namespace morvelin::sdk {
class Client;
}

namespace morvelin::certificate::acme {

struct DNSChallengeConfig {
  std::string TargetName;  // the platform target with the DNS service's credentials
  std::string TargetType;  // carried; the platform's answer decides
  std::string HostedZone;  // Route 53 hosted zone id
  std::string DNSZone;     // required for Cloudflare
  std::string ResourceGroup;  // wins over the Azure target's
  std::string GCPProject;     // wins over the credentials' project
  std::vector<std::string> DNSResolvers;  // carried
  bool DNSSkipPrecheck = false;
  Duration DNSPropagationWait;  // once per record, before its first check
  Duration DNSTimeout;          // carried; named in a warning when the check is skipped
};

struct ChallengeConfig {
  std::string Type;  // "dns" or "http"
  std::optional<DNSChallengeConfig> DNS;
};

// "failed to get DNS target details for %s: %w", "DNS target %s not found".
Result<std::pair<types::TargetTypeDetailsInput, std::string>> GetDNSTargetCredentials(sdk::Client* client,
                                                                                        const std::string& targetName);

using DNSProvider = std::shared_ptr<platform::dns01::Provider>;

// "unsupported DNS provider target type: %s"; the builders' errors as they are.
Result<DNSProvider> CreateDNSProvider(const std::string& targetType, const types::TargetTypeDetailsInput& details,
                                      const DNSChallengeConfig* dnsConfig);
Result<DNSProvider> createAWCloudDNSProvider(const types::AWSTargetDetails* d, const DNSChallengeConfig* dnsConfig);
Result<DNSProvider> createAzureDNSProvider(const types::AzureTargetDetails* d, const DNSChallengeConfig* dnsConfig);
Result<DNSProvider> createGCPCloudDNSProvider(const types::GcpTargetDetails* d, const DNSChallengeConfig* dnsConfig);
Result<DNSProvider> createCloudflareDNSProvider(const types::CloudflareTargetDetails* d,
                                                const DNSChallengeConfig* dnsConfig);
Result<DNSProvider> createCustomDNSProvider(const types::CustomDnsTargetDetails* d, const DNSChallengeConfig* dnsConfig);

// "AWS target details are nil", "AWS access key ID and secret access key are
// required", "missing external ID", "failed to load AWS config: %w". On the
// gateway's identity with the external-id option enabled, the option's role
// is assumed with the generated id.
Result<platform::aws::Config> CreateAWSConfigFromTarget(const types::AWSTargetDetails* d);

// In order: "Azure target details are nil"; a cloud identity is valid; "Azure
// client ID is required", "Azure client secret is required", "Azure tenant ID
// is required".
Result<void> ValidateAzureTarget(const types::AzureTargetDetails* d);
// The DNS part's, else the target's; "Azure resource group is required".
Result<std::string> GetAzureResourceGroup(const types::AzureTargetDetails* d, const DNSChallengeConfig* dnsConfig);

// Google credentials: the project they name and the source of their tokens.
struct GCPCredentials {
  std::string ProjectID;
  std::vector<std::string> Scopes;
  std::function<Result<std::string>()> TokenSource;
};
// "GCP target details are nil", "failed to get default GCP credentials: %w",
// "GCP service account key is required", "failed to create GCP credentials
// from key: %w". No scope means the cloud-platform scope.
Result<GCPCredentials> CreateGCPCredentials(const types::GcpTargetDetails* d, std::vector<std::string> scopes);
// The key as base64 of its JSON or as the JSON itself; the base64 member
// only as base64; none when neither gives bytes.
std::optional<std::string> GetGCPServiceAccountKey(const types::GcpTargetDetails* d);
// The DNS part's, else the credentials'; "GCP project ID is required".
Result<std::string> GetGCPProject(const DNSChallengeConfig* dnsConfig, const GCPCredentials& creds);

// The wait before a record's first check: the propagation wait when above
// 0, else 30 s when the check is skipped, else 0.
Duration dns01PropagationWaitBeforeValidation(const DNSChallengeConfig* dnsConfig);
using SleepFunc = std::function<void(Duration)>;
// Each (name, value) pair sleeps its wait once, concurrent calls for that
// pair waiting for the end of that sleep; then the check is skipped or run.
platform::acme::WrapPreCheckFunc buildDNS01PreCheckWrap(const DNSChallengeConfig* dnsConfig, SleepFunc sleep);
// The one option the provider is installed with: the wrapper on the
// process's sleep.
std::vector<platform::acme::ChallengeOption> dns01ProviderOptions(const DNSChallengeConfig* dnsConfig);

// Runs `fn` under the one process-wide lock of the named providers' builds,
// handing it the parameters laid over the process environment. The process
// environment itself is never written.
Result<void> withProviderEnv(const std::map<std::string, std::string>* params,
                             const std::function<Result<void>(const platform::dns01::Env&)>& fn);
// "unsupported custom DNS provider: %s. See %s" for a name the providers do
// not know, else "failed to create custom DNS provider %s: %w".
Result<DNSProvider> createNamedDNSProviderFromParams(const std::string& name,
                                                     const std::map<std::string, std::string>& params);
// "failed to create AWS config: %w", "failed to create Route53 DNS provider: %w".
Result<DNSProvider> newRoute53DNSProviderFromParams(const std::map<std::string, std::string>& params,
                                                    const DNSChallengeConfig* dnsConfig);
// Trimmed; empty without the map or the key.
std::string paramFromMap(const std::map<std::string, std::string>* params, const std::string& key);

}  // namespace morvelin::certificate::acme
