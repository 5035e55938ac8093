#include "importers/active_directory/active_directory.h"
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

void RegisterImporters() {
  active_directory::Register();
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
