// Registration of the dynamic-secret create and update commands of
// the Kubernetes clusters: native, EKS and GKE.
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/k8s_producers.h"
#include "client/commands/dynamic_secrets/producer_commands.h"

namespace morvelin::commands {

// The command types, named as the registry's ledger names them.
struct dynamicSecretCreateK8s : dsProducerCmd<k8sKind, false, false> {};
struct dynamicSecretUpdateK8s : dsProducerCmd<k8sKind, true, false> {};
struct gatewayCreateProducerNativeK8S : dsProducerCmd<k8sKind, false, true> {};
struct gatewayUpdateProducerNativeK8S : dsProducerCmd<k8sKind, true, true> {};
struct dynamicSecretCreateEks : dsProducerCmd<eksKind, false, false> {};
struct dynamicSecretUpdateEks : dsProducerCmd<eksKind, true, false> {};
struct gatewayCreateProducerEks : dsProducerCmd<eksKind, false, true> {};
struct gatewayUpdateProducerEks : dsProducerCmd<eksKind, true, true> {};
struct dynamicSecretCreateGke : dsProducerCmd<gkeKind, false, false> {};
struct dynamicSecretUpdateGke : dsProducerCmd<gkeKind, true, false> {};
struct gatewayCreateProducerGke : dsProducerCmd<gkeKind, false, true> {};
struct gatewayUpdateProducerGke : dsProducerCmd<gkeKind, true, true> {};

void registerDsK8sKind(client::Registry& r, dsKind kind) {
  switch (kind) {
    case dsKind::K8s:
      return registerDsKind<dynamicSecretCreateK8s, dynamicSecretUpdateK8s, gatewayCreateProducerNativeK8S,
                            gatewayUpdateProducerNativeK8S>(r, kind);
    case dsKind::Eks:
      return registerDsKind<dynamicSecretCreateEks, dynamicSecretUpdateEks, gatewayCreateProducerEks,
                            gatewayUpdateProducerEks>(r, kind);
    case dsKind::Gke:
      return registerDsKind<dynamicSecretCreateGke, dynamicSecretUpdateGke, gatewayCreateProducerGke,
                            gatewayUpdateProducerGke>(r, kind);
    default:
      return;
  }
}

}  // namespace morvelin::commands
