#include "importers/certificate_scanning/certificate_scanning.h"
#include "importers/cloud/gcp_secret_manager.h"
#include "importers/cloud/keyvault.h"
#include "importers/cloud/secretsmanager.h"
#include "importers/conjur/conjur.h"
#include "importers/importer.h"
#include "importers/k8s/k8s.h"
#include "importers/onepassword/onepassword.h"
#include "importers/server_inventory/server_inventory.h"
#include "importers/vault/vault.h"

namespace morvelin::importer {
namespace {

// An importer whose source this build does not read: it keeps its registry
// name and display name, and a run of it fails with a message naming it.
class UnavailableFetcher final : public Fetcher {
 public:
  explicit UnavailableFetcher(std::string type) : type_(std::move(type)) {}
  Result<void> Fetch(FetcherInput) override {
    return Fail("the {} importer is not available in this build", type_);
  }
  std::string GetFetcherType() override { return type_; }

 private:
  std::string type_;
};

}  // namespace

void RegisterImporters() {
  static constexpr std::pair<const char*, const char*> kUnavailable[] = {
      {"active_directory", "Active Directory"},
  };
  for (const auto& [name, type] : kUnavailable) {
    std::string t = type;
    Register(name, [t] { return std::make_unique<UnavailableFetcher>(t); });
  }
  server_inventory::Register();
  certificate_scanning::Register();
  onepassword::Register();
  k8s::Register();
  vault::Register();
  cloud::RegisterSecretsManager();
  cloud::RegisterKeyVault();
  cloud::RegisterGcpSecretManager();
  conjur::Register();
}

}  // namespace morvelin::importer
