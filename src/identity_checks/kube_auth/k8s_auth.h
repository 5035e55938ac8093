// Kubernetes authentication: a workload's service-account JWT checked
// locally and through the cluster's TokenReview API (directly or through a
// Rancher server), the short-lived RS256 token the gateway signs for it, the
// check of that token against an auth method's rules, and the helpers for
// code running in or talking to a cluster.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "infra/jwt/jwt.h"
#include "infra/log/log.h"
#include "infra/types/auth_methods.h"
#include "infra/types/gateway_tokens.h"
#include "platform/k8s.h"

namespace morvelin::authentication::k8s_auth {

struct ClusterConfig {
  std::vector<jwt::Key> PublicKeys;  // RSA or ECDSA; empty: no local signature check
  std::string Host;
  std::string CACert;  // base64 of PEM
  std::string TokenReviewerJWT;
  std::string Issuer;
  bool DisableISSValidation = false;
  bool UseLocalCAJwt = false;
  std::string ConfigName;
  std::string ConfigID;
  std::string ClusterApiType;  // "rancher" for the Rancher proxy
  std::string RancherApiKey;
  std::string RancherClusterId;
  std::string K8sAuthType;  // "client_cert" for a client certificate
  std::string K8sClientCertData, K8sClientKeyData;  // base64
};

struct KubeAuthMethodTokenIssuer {
  std::string AccessId;
  jwt::Key SigningKey;  // RSA private key
  int64_t TokenExpirationInSec = 0;
  std::optional<int64_t> MachineTime;  // Unix seconds; unset: now
};

// "podUID", "podName", "namespace", "serviceAccount".
using K8SClaimID = std::string;

struct ServiceAccount {
  std::string Name, UID, PodName, PodUID, SecretName, Namespace;
  std::vector<std::string> Audience;
  int64_t Expiration = 0, IssuedAt = 0;
};

struct TokenReviewResult {
  std::string Name, Namespace, UID;
};

class TokenReviewer {
 public:
  virtual ~TokenReviewer() = default;
  virtual Result<TokenReviewResult> Review(const http_ex::CancelContext& ctx, const std::string& jwt,
                                           const std::vector<std::string>& audiences) = 0;
};
using TokenReviewFactory = std::function<std::shared_ptr<TokenReviewer>(const ClusterConfig&)>;
// The reviewer that calls the cluster (or its Rancher server).
std::shared_ptr<TokenReviewer> tokenReviewAPIFactory(const ClusterConfig& cfg);

struct K8SAuth {
  std::shared_ptr<ClusterConfig> Cluster;
  std::shared_ptr<KubeAuthMethodTokenIssuer> Issuer;
  std::vector<K8SClaimID> K8SClaims;
  std::shared_ptr<log::LoggerI> Logger;
  TokenReviewFactory trFactory;

  // The signed auth-method token for a workload's service-account JWT.
  Result<std::string> CreateKubeAuthMethodToken(std::string_view jwt) const;
  bool IsTokenReviewFactorySet() const { return static_cast<bool>(trFactory); }
};

Result<ServiceAccount> ParseAndValidateJWT(std::string_view jwt, const ClusterConfig& cfg);
Result<types::KubernetesClaims> GetKubeClaims(const KubeAuthMethodTokenIssuer& issuer, const ServiceAccount& sa,
                                              std::string_view configName, std::string_view configId,
                                              std::string_view k8sId);
// "<access id>-<config id>-<k8s id>[-<pod-name prefix>]", "<access id>--"
// without params.
std::string UniqueID(std::string_view accessId, const types::KubernetesResourceParams* params);
Result<types::KubernetesResourceParams> AuthenticateKubernetesSignature(const types::KubernetesAccessRules* rules,
                                                                        std::string_view token,
                                                                        std::string_view accessId);

struct LocalIdentity {
  std::string Host, CACert, Token;
};
Result<LocalIdentity> GetK8sLocalIdentity();
// Under `ctx`, and never longer than the cluster-call limit (15 s).
Result<std::string> GetClientAuthenticationVersionFromServer(
    platform::k8s::Client& client, const http_ex::CancelContext& ctx = http_ex::CancelContext::Background());

// HTTP client trusting `caCert` (base64 of PEM, or PEM), 15 seconds.
Result<std::shared_ptr<http_ex::HttpClient>> GenerateClient(std::string_view caCert);
Result<std::shared_ptr<platform::k8s::Client>> createK8sClient(const ClusterConfig& cfg);

// K8S_TOKEN_REVIEW_QPS (5) and K8S_TOKEN_REVIEW_BURST (10).
int32_t tokenReviewQPS();
int64_t tokenReviewBurst();
// Whether K8S_SKIP_TLS_VERIFICATION turns the server check off: only a value
// that reads as a true boolean does.
bool ParseSkipTlsVerification(const char* value);

// Tests: read the skip-TLS switch again; forget cached clients.
void ReloadSkipTlsForTesting();
void ClearClientCacheForTesting();
// The limit of each call to a cluster (15 s): API discovery, the token
// reviews, the live checks of Kubernetes targets.
Duration ClusterCallLimit();
// Tests: that limit.
void SetClusterCallLimitForTesting(Duration d);

}  // namespace morvelin::authentication::k8s_auth
