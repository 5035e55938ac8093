// Registration of the dynamic-secret create and update commands of
// the RabbitMQ broker and the Artifactory and Docker Hub registries.
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/producer_commands.h"
#include "client/commands/dynamic_secrets/saas_producers.h"

namespace morvelin::commands {

// The command types, named as the registry's ledger names them.
struct dynamicSecretCreateRabbitMq : dsProducerCmd<rabbitMQKind, false, false> {};
struct dynamicSecretUpdateRabbitMq : dsProducerCmd<rabbitMQKind, true, false> {};
struct gatewayCreateProducerRabbitMQ : dsProducerCmd<rabbitMQKind, false, true> {};
struct gatewayUpdateProducerRabbitMQ : dsProducerCmd<rabbitMQKind, true, true> {};
struct dynamicSecretCreateArtifactory : dsProducerCmd<artifactoryKind, false, false> {};
struct dynamicSecretUpdateArtifactory : dsProducerCmd<artifactoryKind, true, false> {};
struct gatewayCreateProducerArtifactory : dsProducerCmd<artifactoryKind, false, true> {};
struct gatewayUpdateProducerArtifactory : dsProducerCmd<artifactoryKind, true, true> {};
struct dynamicSecretCreateDockerhub : dsProducerCmd<dockerhubKind, false, false> {};
struct dynamicSecretUpdateDockerhub : dsProducerCmd<dockerhubKind, true, false> {};
struct gatewayCreateProducerDockerhub : dsProducerCmd<dockerhubKind, false, true> {};
struct gatewayUpdateProducerDockerhub : dsProducerCmd<dockerhubKind, true, true> {};

void registerDsBrokerArtifactKind(client::Registry& r, dsKind kind) {
  switch (kind) {
    case dsKind::RabbitMQ:
      return registerDsKind<dynamicSecretCreateRabbitMq, dynamicSecretUpdateRabbitMq,
                            gatewayCreateProducerRabbitMQ, gatewayUpdateProducerRabbitMQ>(r, kind);
    case dsKind::Artifactory:
      return registerDsKind<dynamicSecretCreateArtifactory, dynamicSecretUpdateArtifactory,
                            gatewayCreateProducerArtifactory, gatewayUpdateProducerArtifactory>(r, kind);
    case dsKind::Dockerhub:
      return registerDsKind<dynamicSecretCreateDockerhub, dynamicSecretUpdateDockerhub,
                            gatewayCreateProducerDockerhub, gatewayUpdateProducerDockerhub>(r, kind);
    default:
      return;
  }
}

}  // namespace morvelin::commands
