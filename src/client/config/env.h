// The platform's environments by access-id tag, the non-interactive switch
// and the account service's status.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace morvelin::config {

// One row of the environment table.
struct DNSMap {
  std::string DUZ;   // account-service URL
  std::string Auth;  // authentication-service URL
};

// (account-service URL, authentication-service URL) of an environment tag
// ("m", "e", "s", "l"); "environment character is not supported" otherwise.
// GW_DOCKER_HOST_IP_FOR_TEST replaces the first "127.0.0.1" in both URLs.
Result<std::pair<std::string, std::string>> GetEnvFromTag(std::string_view tag);

// Whether an environment tag also offers a public API host.
bool IsPublicAPITag(std::string_view tag);

// Strict boolean reading: "1", "t", "T", "TRUE", "true", "True" / the false
// forms; anything else is not a boolean.
std::optional<bool> ParseStrictBool(std::string_view s);

// MORVELIN_CLI_NON_INTERACTIVE holds a strict boolean true.
bool IsCliNonInteractive();

// The first "--non-interactive" (or "--non-interactive=<true>") argument sets
// MORVELIN_CLI_NON_INTERACTIVE=true; "--non-interactive=<false or junk>" ends
// the scan without effect.
void ApplyNonInteractiveFlag(const std::vector<std::string>& args);

// The fields of the account service's status reply that this program reads.
struct DuzStatus {
  std::string AuthDNS;                // "auth_dns"
  std::string CertAuthDNS;            // "cert_auth_dns"
  std::string ArtifactsBucketType;    // "artifacts_bucket_type"
  std::string CLIArtifactBucketName;  // "cli_artifact_bucket_name"
};

// GET "/status" of the account service at a URL. The account-service client
// registers the implementation; until one is registered the call fails.
using StatusFetcher = std::function<Result<DuzStatus>(const std::string& url)>;
void SetStatusFetcher(StatusFetcher f);
bool HasStatusFetcher();

// The status of the account service at an address ("empty duz dns" for an
// empty one; a bare "vault." host gets "https://").
Result<DuzStatus> GetMorvelinStatus(const std::string& address);

}  // namespace morvelin::config
