// Registration of the dynamic-secret create and update commands of
// the cloud accounts: AWS, Azure, GCP, AliCloud and Google Workspace.
#include "client/commands/dynamic_secrets/cloud_producers.h"
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/producer_commands.h"

namespace morvelin::commands {

// The command types, named as the registry's ledger names them.
struct dynamicSecretCreateAws : dsProducerCmd<awsKind, false, false> {};
struct dynamicSecretUpdateAws : dsProducerCmd<awsKind, true, false> {};
struct gatewayCreateProducerAws : dsProducerCmd<awsKind, false, true> {};
struct gatewayUpdateProducerAws : dsProducerCmd<awsKind, true, true> {};
struct dynamicSecretCreateAzure : dsProducerCmd<azureKind, false, false> {};
struct dynamicSecretUpdateAzure : dsProducerCmd<azureKind, true, false> {};
struct gatewayCreateProducerAzure : dsProducerCmd<azureKind, false, true> {};
struct gatewayUpdateProducerAzure : dsProducerCmd<azureKind, true, true> {};
struct dynamicSecretCreateGcp : dsProducerCmd<gcpProducerKind, false, false> {};
struct dynamicSecretUpdateGcp : dsProducerCmd<gcpProducerKind, true, false> {};
struct gatewayCreateProducerGcp : dsProducerCmd<gcpProducerKind, false, true> {};
struct gatewayUpdateProducerGcp : dsProducerCmd<gcpProducerKind, true, true> {};
struct dynamicSecretCreateAliCloud : dsProducerCmd<aliCloudKind, false, false> {};
struct dynamicSecretUpdateAliCloud : dsProducerCmd<aliCloudKind, true, false> {};
struct dynamicSecretCreateGoogleWorkspace : dsProducerCmd<googleWorkspaceKind, false, false> {};
struct dynamicSecretUpdateGoogleWorkspace : dsProducerCmd<googleWorkspaceKind, true, false> {};

void registerDsCloudKind(client::Registry& r, dsKind kind) {
  switch (kind) {
    case dsKind::Aws:
      return registerDsKind<dynamicSecretCreateAws, dynamicSecretUpdateAws, gatewayCreateProducerAws,
                            gatewayUpdateProducerAws>(r, kind);
    case dsKind::Azure:
      return registerDsKind<dynamicSecretCreateAzure, dynamicSecretUpdateAzure, gatewayCreateProducerAzure,
                            gatewayUpdateProducerAzure>(r, kind);
    case dsKind::Gcp:
      return registerDsKind<dynamicSecretCreateGcp, dynamicSecretUpdateGcp, gatewayCreateProducerGcp,
                            gatewayUpdateProducerGcp>(r, kind);
    case dsKind::AliCloud:
      return registerDsKind<dynamicSecretCreateAliCloud, dynamicSecretUpdateAliCloud, void, void>(r, kind);
    case dsKind::GoogleWorkspace:
      return registerDsKind<dynamicSecretCreateGoogleWorkspace, dynamicSecretUpdateGoogleWorkspace, void,
                            void>(r, kind);
    default:
      return;
  }
}

}  // namespace morvelin::commands
