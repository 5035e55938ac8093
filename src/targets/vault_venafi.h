// The Vault and Venafi target connectors: the Vault token checked in every
// namespace asked for, and the Venafi connector (cloud service or Trust
// Protection Platform) built and authenticated.
#pragma once

#include <memory>
#include <string>

#include "core/error.h"
#include "infra/types/target_details_ca.h"
#include "infra/types/target_details_clouds.h"

namespace morvelin::http_ex {
class HttpClient;
}
namespace morvelin::vault {
class Client;
}

namespace morvelin::targets {

Result<std::shared_ptr<vault::Client>> NewVaultClient(const std::string& url, const std::string& token,
                                                      const std::string& namespaces);
// With no namespaces the token's own self-lookup; else one per namespace.
Result<void> CheckConnectivity(vault::Client& client, const std::string& url, const std::string& token,
                               const std::string& namespaces);
// Each namespace of the list ("*": every one the token reaches below its own
// namespace; none: the root) in order; the first failure names its namespace.
Result<void> CheckConnectivityWithNamespace(vault::Client& client, const std::string& namespaces);
Result<void> VaultValidateTarget(const std::string& url, const std::string& token, const std::string& namespaces);

// A Venafi connector: where it goes and what it authenticates with.
struct VenafiConnector {
  bool TPP = false;
  std::string BaseURL, Zone, Credential, ClientID;
  std::shared_ptr<http_ex::HttpClient> Http;
};
// VenafiValidateParams (which completes the record), the connector's HTTP
// client, then its authentication: "failed to get VenafiApi client: %w".
Result<VenafiConnector> VenafiClient(types::VenafiTargetDetails& d);

}  // namespace morvelin::targets
