// The Kubernetes target connectors: the GKE token, the EKS token with its
// TokenReview, and the authenticated client of a native cluster, with their
// live checks.
#pragma once

#include <memory>
#include <string>

#include "core/error.h"
#include "infra/types/target_details_clouds.h"
#include "platform/k8s.h"

namespace morvelin::targets {

using K8sClient = std::shared_ptr<platform::k8s::Client>;

// ---- GKE ----
// The service account's JWT-bearer token, or with the gateway's identity its
// default credentials' (a key file's account, or the instance's token).
Result<std::string> GKEOauth2AccessToken(const types::GKETargetDetails& d);
// GKEValidateParams, then a token; the cluster is not contacted.
Result<void> gkeValidation(types::GKETargetDetails& d);

// ---- EKS ----
// "k8s-aws-v1." and the presigned STS GetCallerIdentity URL for the cluster,
// signed with the record's keys (or the chain), or with `roleARN`'s when given.
Result<std::string> EKSGenerateAccessToken(const types::EKSTargetDetails* d, const std::string& roleARN);
Result<void> eksValidation(const types::EKSTargetDetails& d, const std::string& roleARN);

// ---- clusters ----
struct TokenReviewClient {
  K8sClient Clientset;
  std::string ClientAuthenticationVersion;  // "client.authentication.k8s.io/v1"
};
// One TokenReview of `token` with the server's client-authentication version.
Result<TokenReviewClient> KubernetesCheckTokenReviewAuthentication(const std::string& endpoint,
                                                                   const std::string& caCert,
                                                                   const std::string& token);
Result<platform::k8s::RestConfig> extractK8SRestConf(const std::string& endpoint, const std::string& caCert,
                                                     const std::string& token);
Result<platform::k8s::RestConfig> extractK8SRestConfByClientCertificateAuth(const types::NativeK8sTargetDetails& d);
Result<K8sClient> createK8sClient(const platform::k8s::RestConfig& cfg);

struct NativeK8sClients {
  K8sClient Clientset, Rbac;
  types::NativeK8sTargetDetails Effective;
};
// The clients after a /healthz probe: any answer but 401 counts as
// authenticated, a failure to reach the server does not.
Result<NativeK8sClients> kubernetesAuthentication(const types::NativeK8sTargetDetails& d);
// NativeValidateParams, the gateway's in-cluster identity when asked for,
// then kubernetesAuthentication.
Result<NativeK8sClients> CreateK8sClientFromTarget(const types::NativeK8sTargetDetails& d);
Result<void> nativeValidation(const types::NativeK8sTargetDetails& d);

}  // namespace morvelin::targets
