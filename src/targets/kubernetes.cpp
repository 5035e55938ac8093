#include "targets/kubernetes.h"

#include <ctime>
#include <map>

#include "core/gotime.h"
#include "core/json.h"
#include "core/urlx.h"
#include "identity_checks/kube_auth/k8s_auth.h"
#include "platform/aws_config.h"
#include "platform/common.h"
#include "platform/gcp.h"
#include "targets/gcp.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

// EKSValidateParams's checks of the keys, the name and the region.
Result<void> eksFieldChecks(const types::EKSTargetDetails& d) {
  if (!d.EKSUseDefaultIdentity) {
    if (d.EKSAccessID.empty()) return Fail("missing EKS Access Key ID");
    if (d.EKSSecretAccessKey.empty()) return Fail("missing EKS Secret Access Key");
  }
  if (d.EKSClusterName.empty()) return Fail("cluster name cannot be empty");
  if (d.EKSRegion.empty()) return Fail("missing EKS Region");
  return {};
}

Result<std::string> decoded(const std::string& b64, std::string_view what) {
  auto r = urlx::Base64StdDecode(b64);
  if (!r) return Fail("{}{}", what, r.error().Message());
  return r;
}

}  // namespace

// ---- GKE ----

Result<std::string> GKEOauth2AccessToken(const types::GKETargetDetails& d) {
  if (!d.GKEUseDefaultIdentity) return gcp::GCPOauth2AccessToken(d.GKEServiceAccountName, d.GKEServiceAccountKey);
  MORVELIN_TRY(creds, platform::gcp::FindDefaultCredentials());
  if (creds.type == "metadata") {
    MORVELIN_TRY(t, platform::gcp::MetadataAccessToken());
    return t.token;
  }
  if (creds.clientEmail.empty()) return Fail("client_email missing from credentials file");
  if (creds.privateKey.empty()) return Fail("private_key missing from credentials file");
  return gcp::GCPOauth2AccessToken(creds.clientEmail, creds.privateKey);
}

Result<void> gkeValidation(types::GKETargetDetails& d) {
  MORVELIN_TRY_VOID(GKEValidateParams(&d));
  MORVELIN_TRY(token, GKEOauth2AccessToken(d));
  return {};
}

// ---- EKS ----

Result<std::string> EKSGenerateAccessToken(const types::EKSTargetDetails* d, const std::string& roleARN) {
  if (d == nullptr) return Fail("empty eks target");
  if (d->EKSClusterName.empty()) return Fail("cluster name cannot be empty");
  if (d->EKSRegion.empty()) return Fail("missing EKS Region");
  auto cfg = platform::aws::AwsCreateConfig(d->EKSAccessID, d->EKSSecretAccessKey, d->EKSRegion, "");
  if (!cfg) return Fail(platform::aws::AWSBuildError("establish connection to AWS for EKS token generation", cfg.error()));
  if (!roleARN.empty()) {
    // The role's keys, had through the first configuration's STS.
    const platform::aws::Credentials base = cfg->Credentials.Creds;
    platform::aws::CredentialsCache cache(
        [&] { return platform::aws::AssumeRoleCreds(base, cfg->Region, roleARN, "", cfg->Sts()); });
    auto role = cache.Retrieve();
    if (!role) return Fail(platform::aws::AWSBuildError("generate EKS access token", role.error()));
    cfg->Credentials.Creds = role->Plain();
  }
  auto token = platform::aws::EKSToken(*cfg, d->EKSClusterName, std::time(nullptr));
  if (!token) return Fail(platform::aws::AWSBuildError("generate EKS access token", token.error()));
  return token;
}

Result<void> eksValidation(const types::EKSTargetDetails& d, const std::string& roleARN) {
  MORVELIN_TRY_VOID(eksFieldChecks(d));
  if (d.EKSUseDefaultIdentity) {
    MORVELIN_TRY(cfg, platform::aws::AwsCreateConfig("", "", d.EKSRegion, ""));
  } else {
    MORVELIN_TRY(cfg, platform::aws::AwsCreateConfig(d.EKSAccessID, d.EKSSecretAccessKey, d.EKSRegion, ""));
  }
  MORVELIN_TRY_VOID(KubernetesValidateParams(d.EKSClusterEndpoint, d.EKSClusterCACertificate));
  if (roleARN.empty()) return {};
  MORVELIN_TRY(token, EKSGenerateAccessToken(&d, roleARN));
  auto review = KubernetesCheckTokenReviewAuthentication(d.EKSClusterEndpoint, d.EKSClusterCACertificate, token);
  if (!review) return Fail(Wrapf(review.error(), "Failed to authenticate to EKS server with provided user. Error: {}"));
  return {};
}

// ---- clusters ----

Result<platform::k8s::RestConfig> extractK8SRestConf(const std::string& endpoint, const std::string& caCert,
                                                     const std::string& token) {
  MORVELIN_TRY(ca, decoded(caCert, "failed to establish connection to K8s cluster, error: "));
  platform::k8s::RestConfig c;
  c.Host = endpoint;
  c.BearerToken = token;
  c.CAData = std::move(ca);
  return c;
}

Result<platform::k8s::RestConfig> extractK8SRestConfByClientCertificateAuth(const types::NativeK8sTargetDetails& d) {
  MORVELIN_TRY(ca, decoded(d.K8sClusterCACertificate, "failed to decode k8s Cluster CA Certificate, Error: "));
  MORVELIN_TRY(cert, decoded(d.K8sClientCertData, "failed to decode k8s client certificate, Error: "));
  MORVELIN_TRY(key, decoded(d.K8sClientKeyData, "failed to decode k8s client key, Error: "));
  platform::k8s::RestConfig c;
  c.Host = d.K8sClusterEndpoint;
  c.CAData = std::move(ca);
  c.CertData = std::move(cert);
  c.KeyData = std::move(key);
  return c;
}

Result<K8sClient> createK8sClient(const platform::k8s::RestConfig& cfg) {
  auto c = platform::k8s::Client::New(cfg);
  if (!c) return Fail("failed to establish a connection to K8s cluster, error: {}", c.error().Message());
  return c;
}

Result<TokenReviewClient> KubernetesCheckTokenReviewAuthentication(const std::string& endpoint,
                                                                   const std::string& caCert,
                                                                   const std::string& token) {
  MORVELIN_TRY(cfg, extractK8SRestConf(endpoint, caCert, token));
  MORVELIN_TRY(client, createK8sClient(cfg));
  MORVELIN_TRY(version, authentication::k8s_auth::GetClientAuthenticationVersionFromServer(*client));
  http_ex::CallLimit limit(http_ex::CancelContext::Background(), "kubernetes token review",
                           authentication::k8s_auth::ClusterCallLimit());
  auto review = client->CreateTokenReview(limit.Context(), token, {}, "ExecCredential", version);
  if (!review) {
    return Fail("failed to authenticate K8s cluster with TokenReview, error: {}",
                limit.Explain(review.error()).Message());
  }
  return TokenReviewClient{client, version};
}

Result<NativeK8sClients> kubernetesAuthentication(const types::NativeK8sTargetDetails& d) {
  platform::k8s::RestConfig cfg;
  if (d.K8sAuthType == "client_cert") {
    MORVELIN_TRY(c, extractK8SRestConfByClientCertificateAuth(d));
    cfg = std::move(c);
  } else {
    MORVELIN_TRY(c, extractK8SRestConf(d.K8sClusterEndpoint, d.K8sClusterCACertificate, d.K8sBearerToken));
    cfg = std::move(c);
  }
  MORVELIN_TRY(clientset, createK8sClient(cfg));
  MORVELIN_TRY(rbac, createK8sClient(cfg));
  http_ex::CallLimit limit(http_ex::CancelContext::Background(), "kubernetes health check",
                           authentication::k8s_auth::ClusterCallLimit());
  if (auto probe = clientset->Healthz(limit.Context()); !probe) {
    const auto* status = probe.error().As<platform::k8s::StatusError>();
    if (status == nullptr || status->Code == 401)
      return Fail("failed to authenticate to K8s cluster, error: {}", limit.Explain(probe.error()).Message());
  }
  return NativeK8sClients{clientset, rbac, d};
}

Result<NativeK8sClients> CreateK8sClientFromTarget(const types::NativeK8sTargetDetails& d) {
  if (auto ok = NativeValidateParams(&d); !ok) return Fail("failed to validate K8S target: {}", ok.error().Message());
  types::NativeK8sTargetDetails effective = d;
  if (d.K8sUseDefaultIdentity) {
    MORVELIN_TRY(id, authentication::k8s_auth::GetK8sLocalIdentity());
    effective = types::NativeK8sTargetDetails{};
    effective.K8sAuthType = types::NativeK8sAuthType("bearer_token");
    effective.K8sClusterEndpoint = id.Host;
    effective.K8sClusterCACertificate = id.CACert;
    effective.K8sBearerToken = id.Token;
  }
  auto clients = kubernetesAuthentication(effective);
  if (!clients) return Fail("can't authenticate to K8S cluster server: {}", clients.error().Message());
  clients->Effective = std::move(effective);
  return clients;
}

Result<void> nativeValidation(const types::NativeK8sTargetDetails& d) {
  auto c = CreateK8sClientFromTarget(d);
  if (!c) return Fail("can't authenticate to K8S cluster server: {}", c.error().Message());
  return {};
}

}  // namespace morvelin::targets
