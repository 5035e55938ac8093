// Subdomain discovery for a domain target of a scan: asks the REST search
// source, the SQL search source and the platform, in that order, queues
// the names found under the domain and reports the certificates the
// platform knows for them.
#pragma once

#include <string>
#include <vector>

#include "certificate/certificate_discovery/engine.h"
#include "certificate/certificate_discovery/sources.h"

namespace morvelin::certificate::discovery {

// What one lookup found.
struct certificateForHost {
  std::string host;
  types::X509Cert cert;
};
struct subdomainsFound {
  std::vector<std::string> names;
  std::vector<certificateForHost> certificates;
};

// The time one domain's lookup may take (60 s); the REST step gets 5/12 of
// it, the SQL step 1/6, the platform the rest.
Duration& DiscoveryBudget();

// The engine's discovery step (see DiscoverSubdomainsFunc).
Result<DomainCoverage> discoverSubdomains(const http_ex::CancelContext& ctx, sdk::AdminClient* client,
                                          const ExcludeFilter* filter, ResultChannel& results, TargetChannel& targets,
                                          const ScanTarget& domain);

Answer<subdomainsFound> lookupSubdomains(const http_ex::CancelContext& ctx, const std::string& domain,
                                         sdk::AdminClient* client);

// The normalised name (trimmed, lower case, one trailing dot dropped) and
// whether it stays: not empty, no "*", not the domain itself, and under the
// domain.
std::pair<std::string, bool> hostName(std::string_view name, std::string_view domain);
std::vector<std::string> filterSubdomains(const std::vector<std::string>& names, std::string_view domain);
std::vector<certificateForHost> filterCertificateHosts(const std::vector<certificateForHost>& certs,
                                                       std::string_view domain);

}  // namespace morvelin::certificate::discovery
