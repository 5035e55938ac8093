// The non-interactive switch and the account service's status. (The
// environments by access-id tag are infra/env's.)
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/duration.h"
#include "core/error.h"

namespace morvelin::config {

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
// registers the implementation; until one is registered the call fails. A
// positive limit asks for one attempt bounded by it; zero for the client's
// ordinary time-outs and retries.
using StatusFetcher = std::function<Result<DuzStatus>(const std::string& url, Duration limit)>;
void SetStatusFetcher(StatusFetcher f);
bool HasStatusFetcher();

// The status of the account service at an address ("empty duz dns" for an
// empty one; a bare "vault." host gets "https://").
Result<DuzStatus> GetMorvelinStatus(const std::string& address, Duration limit = Duration());
// The last status this process read from that address, if any.
std::optional<DuzStatus> RecentMorvelinStatus(const std::string& address);

}  // namespace morvelin::config
