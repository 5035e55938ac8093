// Registration of the dynamic-secret create and update commands of
// the Kubernetes clusters: native, EKS and GKE.
#include "client/commands/dynamic_secrets/dynamic_secret_kind_registration.h"
#include "client/commands/dynamic_secrets/k8s_producers.h"
#include "client/commands/dynamic_secrets/producer_commands.h"

namespace morvelin::commands {

MORVELIN_DS_KIND(k8sKind, K8s, NativeK8S)
MORVELIN_DS_KIND(eksKind, Eks, Eks)
MORVELIN_DS_KIND(gkeKind, Gke, Gke)

void registerDsK8sKind(client::Registry& r, dsKind kind) {
  registerDsKindOf<k8sKind, eksKind, gkeKind>(r, kind);
}

}  // namespace morvelin::commands
