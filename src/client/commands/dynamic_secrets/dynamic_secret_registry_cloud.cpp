// Registration of the dynamic-secret create and update commands of
// the cloud accounts: AWS, Azure, GCP, AliCloud and Google Workspace.
#include "client/commands/dynamic_secrets/cloud_producers.h"
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/producer_commands.h"

namespace morvelin::commands {

MORVELIN_DS_KIND(awsKind, Aws, Aws)
MORVELIN_DS_KIND(azureKind, Azure, Azure)
MORVELIN_DS_KIND(gcpProducerKind, Gcp, Gcp)
MORVELIN_DS_KIND_WITHOUT_FLAT(aliCloudKind, AliCloud)
MORVELIN_DS_KIND_WITHOUT_FLAT(googleWorkspaceKind, GoogleWorkspace)

void registerDsCloudKind(client::Registry& r, dsKind kind) {
  registerDsKindOf<awsKind, azureKind, gcpProducerKind, aliCloudKind, googleWorkspaceKind>(r, kind);
}

}  // namespace morvelin::commands
