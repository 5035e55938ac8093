// The Vault importer: the key/value engines (versions 1 and 2) of the
// namespaces the settings name and every namespace below them; one secret
// per Vault secret (its map as JSON) or one per key, with the newest five
// versions of a version-2 secret and its metadata in the chosen mode.
#pragma once

#include <string>
#include <vector>

#include "core/reflect.h"
#include "importers/importer.h"

namespace morvelin::importer::vault {

class vaultFetcher final : public Fetcher {
 public:
  std::string Address;
  std::string Token;
  std::vector<std::string> Namespaces;
  bool ImportAsJson = false;
  std::string MetadataMode;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Address, R"(json:"url")");
    MV_FIELD(Token, R"(json:"token")");
    MV_FIELD(Namespaces, R"(json:"namespaces")");
    MV_FIELD(ImportAsJson, R"(json:"import_as_json")");
    MV_FIELD(MetadataMode, R"(json:"metadata_mode")");
  }
  ExternalLog* Logger = nullptr;

  Result<void> Fetch(FetcherInput in) override;
  std::string GetFetcherType() override { return "Hashicorp Vault"; }
};

// Registers the importer under "vault".
void Register();

}  // namespace morvelin::importer::vault
