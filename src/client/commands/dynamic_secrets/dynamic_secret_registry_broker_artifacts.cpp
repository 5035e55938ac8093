// Registration of the dynamic-secret create and update commands of
// the RabbitMQ broker and the Artifactory and Docker Hub registries.
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/producer_commands.h"
#include "client/commands/dynamic_secrets/saas_producers.h"

namespace morvelin::commands {

MORVELIN_DS_KIND(rabbitMQKind, RabbitMq, RabbitMQ)
MORVELIN_DS_KIND(artifactoryKind, Artifactory, Artifactory)
MORVELIN_DS_KIND(dockerhubKind, Dockerhub, Dockerhub)

void registerDsBrokerArtifactKind(client::Registry& r, dsKind kind) {
  registerDsKindOf<rabbitMQKind, artifactoryKind, dockerhubKind>(r, kind);
}

}  // namespace morvelin::commands
