// The Azure Key Vault importer: the current value of every secret of one
// vault, named "vault/name", through one client-credentials token. The
// tenant, client id and secret go to the token request alone; the process
// environment is never written.
#pragma once

#include <string>

#include "core/reflect.h"
#include "importers/importer.h"

namespace morvelin::importer::cloud {

class keyVaultFetcher final : public Fetcher {
 public:
  std::string VaultName;
  std::string TenantID;
  std::string ClientID;
  std::string ClientSecret;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(VaultName, R"(json:"name")");
    MV_FIELD(TenantID, R"(json:"tenant")");
    MV_FIELD(ClientID, R"(json:"client")");
    MV_FIELD(ClientSecret, R"(json:"secret")");
  }
  // Not a setting: the vault's address instead of "https://<name>.<suffix>"
  // (tests reach a vault on 127.0.0.1 through it).
  std::string VaultURL;

  Result<void> Fetch(FetcherInput in) override;
  std::string GetFetcherType() override { return "Azure Key Vault"; }
};

// Registers "keyvault".
void RegisterKeyVault();

}  // namespace morvelin::importer::cloud
