// The shared HTTP clients of the service requests, and small clients with one
// time-out for everything.
//
//   DefaultHTTPClient():     55 s for a whole exchange, 30 s for the reply headers
//   LongRunningHTTPClient(): 600 s for both
// Both: 55 s connect, 10 s TLS handshake, 90 s idle connections, redirects
// not followed, proxies from the environment, the trust of
// GetHttpTransportTlsConf when first used, and MORVELIN_MAX_CONN requests in
// flight per host (default 5000, clamped to 50..8000 with a warning).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/duration.h"
#include "core/error.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::common {

std::shared_ptr<http_ex::HttpClient> DefaultHTTPClient();
std::shared_ptr<http_ex::HttpClient> LongRunningHTTPClient();
// Every time-out is `timeout` (5 s when zero or negative); 16 requests in
// flight per host.
std::shared_ptr<http_ex::HttpClient> NewBoundedHTTPClient(Duration timeout);
// Gives both shared clients the trust of GetHttpTransportTlsConf now (after
// a trusted-certificate file was set at start-up).
void RefreshDefaultHTTPClientsTLS();

// The per-host limit from MORVELIN_MAX_CONN, warning about bad values.
int PerHostConnLimitFromEnv();

// "account/access/cluster"; an empty part is an ApiError of code 8
// ("AccountID should be specified to create cluster id", ...).
Result<std::string> CreateClusterId(std::string_view accountId, std::string_view accessId,
                                    std::string_view clusterName);

}  // namespace morvelin::common
