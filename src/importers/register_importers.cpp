#include "importers/active_directory/active_directory.h"
#include "importers/certificate_scanning/certificate_scanning.h"
#include "importers/importer.h"
#include "importers/server_inventory/server_inventory.h"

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
      {"conjur", "Conjur"},
      {"gcp_secret_manager", "GCP Secrets Manager"},
      {"k8s", "Kubernetes"},
      {"keyvault", "Azure Key Vault"},
      {"mock", "mock"},
      {"one_password", "1Password"},
      {"secretsmanager", "AWS Secrets Manager"},
      {"vault", "Hashicorp Vault"},
  };
  for (const auto& [name, type] : kUnavailable) {
    std::string t = type;
    Register(name, [t] { return std::make_unique<UnavailableFetcher>(t); });
  }
  active_directory::Register();
  server_inventory::Register();
  certificate_scanning::Register();
}

}  // namespace morvelin::importer
