#include "client/commands/dynamic_secrets/k8s_producers.h"

#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/gcp_service_account_key.h"
#include "client/commands/common/util.h"
#include "core/urlx.h"
#include "gateway/requests/username_template.h"

namespace morvelin::commands {

namespace {

void reflectK8sRemoteAccess(reflect::Fields& f, k8sRemoteAccessFlags& tvx) {
  f.Embed("TvxEnabled", tvx.TvxEnabled);
  f.Embed("TvxEndpoint", tvx.TvxEndpoint);
  f.Embed("TvxK8SAllowPortForwarding", tvx.TvxK8SAllowPortForwarding);
  f.Embed("TvxBastionIssuer", tvx.TvxBastionIssuer);
  f.Embed("TvxWebCategory", tvx.TvxWebCategory);
}

}  // namespace

// ---- native Kubernetes -------------------------------------------------------------

void NativeK8SProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, R"x(cli:"target-name" nonBlank:"true" usage:"Name of an existing target" json:"target-name")x");
  f("ClusterEndpoint", ClusterEndpoint,
    R"x(cli:"e,k8s-cluster-endpoint" hidden:"true" usage:"K8S cluster URL endpoint" json:"k8s-cluster-endpoint")x");
  f("ClusterCACert", ClusterCACert,
    R"x(cli:"c,k8s-cluster-ca-cert" hidden:"true" usage:"K8S cluster CA certificate" json:"k8s-cluster-ca-cert")x");
  f("ClusterToken", ClusterToken,
    R"x(cli:"t,k8s-cluster-token" hidden:"true" usage:"K8S cluster Bearer token" json:"k8s-cluster-token")x");
  f("UseGwServiceAccount", UseGwServiceAccount,
    R"x(cli:"i,use-gw-service-account" hidden:"true" usage:"Use the GW's service account" json:"use-gw-service-account")x");
  f("ServiceAccountType", ServiceAccountType,
    R"x(cli:"k8s-service-account-type" dft:"fixed" usage:"K8S service account type [fixed, dynamic]" json:"k8s-service-account-type")x");
  f("ServiceAccount", ServiceAccount,
    R"x(cli:"s,k8s-service-account" usage:"K8S ServiceAccount to extract token from" json:"k8s-service-account")x");
  f("Namespace", Namespace,
    R"x(cli:"k8s-namespace" dft:"default" usage:"K8S Namespace where the ServiceAccount exists" json:"k8s-namespace")x");
  f("AllowedNamespaces", AllowedNamespaces,
    R"x(cli:"k8s-allowed-namespaces" dft:"*" usage:"Comma-separated list of allowed K8S namespaces for the generated ServiceAccount (relevant only for k8s-service-account-type=dynamic)" json:"k8s-allowed-namespaces")x");
  f("PredefinedRoleName", PredefinedRoleName,
    R"x(cli:"k8s-predefined-role-name" usage:"The pre-existing Role or ClusterRole name to bind the generated ServiceAccount to (relevant only for k8s-service-account-type=dynamic)" json:"k8s-predefined-role-name")x");
  f("PredefinedRoleType", PredefinedRoleType,
    R"x(cli:"k8s-predefined-role-type" usage:"Specifies the type of the pre-existing K8S role [Role, ClusterRole] (relevant only for k8s-service-account-type=dynamic)" json:"k8s-predefined-role-type")x");
  f("RoleBindingYamlDef", RoleBindingYamlDef,
    R"x(cli:"k8s-rolebinding-yaml-def" usage:"Path to yaml file that contains definitions of K8S role and role binding (relevant only for k8s-service-account-type=dynamic)" json:"k8s-rolebinding-yaml-def")x");
  f("RoleBindingYamlData", RoleBindingYamlData,
    R"x(cli:"k8s-rolebinding-yaml-data" usage:"Content of the yaml in a Base64 format (relevant only for k8s-service-account-type=dynamic)" json:"k8s-rolebinding-yaml-data")x");
  f("ClusterName", ClusterName,
    R"x(cli:"k8s-cluster-name" hidden:"true" usage:"K8S cluster name" json:"k8s-cluster-name")x");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"x(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")x");
  f("UserTtl", UserTtl, R"x(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")x");
  MV_EMBED(UsernameTemplate);
  MV_EMBED(GatewayURL);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
  reflectK8sRemoteAccess(f, remoteAccess);
  MV_EMBED(TvxIsolated);
  MV_EMBED(TvxWebProxy);
  MV_EMBED(TvxDashboardURL);
  MV_EMBED(TvxConnectionDelay);
}

void NativeK8SProducerArgs::fillDefaults() {
  if (UserTtl.empty()) UserTtl = "60m";
}

Result<void> validateYamlContent(const std::vector<uint8_t>& yaml) {
  DSProducerDetails only;
  only.NativeK8sProducerDetails.K8sMultiDocYamlTempDefinition = yaml;
  return only.ValidateK8sMultiDocYamlTempDefinition();
}

Result<void> NativeK8SProducerArgs::validateTargetProperties() const {
  if (!TargetName.empty() || UseGwServiceAccount) return {};
  if (ClusterEndpoint.empty()) return Fail("Missing required parameter - cluster endpoint");
  if (ClusterCACert.empty()) return Fail("Missing required parameter - cluster ca cert");
  if (ClusterToken.empty()) return Fail("Missing required parameter - cluster bearer token");
  if (ServiceAccountType == "fixed" && ServiceAccount.empty()) {
    return Fail("missing required parameter - service account");
  }
  return {};
}

Result<void> NativeK8SProducerArgs::verify(bool&, const cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(checkBrowsingSwitches(TvxIsolated.SecureAccessIsolated, TvxWebProxy.SecureAccessWebProxy));
  if (!ServiceAccountType.empty() && ServiceAccountType != "fixed" && ServiceAccountType != "dynamic") {
    return Fail("specified wrong value for ServiceAccountType");
  }
  if (ServiceAccountType == "dynamic") {
    if (AllowedNamespaces.empty()) return Fail("missing required parameter - Allowed Namespaces");
    if (!PredefinedRoleName.empty()) {
      if (PredefinedRoleType == "Role") {
        predefinedRoleType = "k8s_role";
      } else if (PredefinedRoleType == "ClusterRole") {
        predefinedRoleType = "k8s_cluster_role";
      } else {
        return Fail("specified wrong value for PredefinedRoleType");
      }
    } else if (!RoleBindingYamlData.empty()) {
      auto bytes = Base64StdDecodeSkippingLineBreaks(RoleBindingYamlData);
      if (!bytes) return Fail("failed to decode role binding yaml data: {}", bytes.error().Message());
      std::vector<uint8_t> yaml(bytes->begin(), bytes->end());
      MORVELIN_TRY_VOID(validateYamlContent(yaml));
      roleBindingYaml = std::move(yaml);
    } else if (!curl && !RoleBindingYamlDef.empty()) {
      MORVELIN_TRY(content, readSecretValueFromFile(RoleBindingYamlDef, "RoleBinding YAML definition"));
      std::vector<uint8_t> yaml(content.begin(), content.end());
      MORVELIN_TRY_VOID(validateYamlContent(yaml));
      roleBindingYaml = std::move(yaml);
    } else {
      return Fail("either predefined role name or role binding YAML should be specified");
    }
    MORVELIN_TRY_VOID(gateway::requests::ValidateUsernameTemplate(UsernameTemplate.CustomUsernameTemplate));
  } else if (!UsernameTemplate.CustomUsernameTemplate.empty()) {
    return Fail("custom username template is not supported for fixed service account type");
  }
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  if (remoteAccess.Enabled() && remoteAccess.TvxEndpoint.SecureAccessEndpoint.empty()) {
    return Fail("Missing required parameter - Trellant cluster endpoint");
  }
  return validateTargetProperties();
}

DSProducerDetails NativeK8SProducerArgs::build(bool curl, sdk::Client* client) const {
  DSProducerDetails d = newDefinition(ResourceDS.DSName, "k8s", TargetName, Tag.Tags);
  auto& ds = d.DSProducer;
  auto& k = d.NativeK8sProducerDetails;
  k.NativeK8sTargetDetails.K8sClusterCACertificate = ClusterCACert;
  k.NativeK8sTargetDetails.K8sClusterEndpoint = ClusterEndpoint;
  k.NativeK8sTargetDetails.K8sBearerToken = ClusterToken;
  k.NativeK8sTargetDetails.K8sUseDefaultIdentity = UseGwServiceAccount;
  k.NativeK8sTargetDetails.K8sClusterName = ClusterName;
  k.K8sServiceAccount = ServiceAccount;
  k.K8sNamespace = Namespace;
  ds.DynamicMode = ServiceAccountType == "dynamic";
  if (ds.DynamicMode) {
    ds.AllowedNamespaces = AllowedNamespaces;
    k.K8sRoleName = PredefinedRoleName;
    k.K8sRoleType = predefinedRoleType;
    k.K8sMultiDocYamlTempDefinition = roleBindingYaml;
  }
  ds.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  ds.UserTtl = UserTtl;
  ds.UsernameTemplate = UsernameTemplate.CustomUsernameTemplate;
  ds.TrellantInfo = k8sRemoteAccessBlock(remoteAccess, {.dashboardURL = TvxDashboardURL.SecureAccessDashboardURL,
                                                        .isolated = TvxIsolated.SecureAccessIsolated,
                                                        .webProxy = TvxWebProxy.SecureAccessWebProxy,
                                                        .connectionDelay = TvxConnectionDelay.ConnectionDelaySeconds});
  return d;
}

// ---- EKS ---------------------------------------------------------------------------

void EksProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, R"x(cli:"target-name" nonBlank:"true" usage:"Name of an existing target" json:"target-name")x");
  f("ClusterName", ClusterName, R"x(cli:"c,eks-cluster-name" hidden:"true" usage:"EKS cluster name" json:"eks-cluster-name")x");
  f("ClusterEndpoint", ClusterEndpoint,
    R"x(cli:"e,eks-cluster-endpoint" hidden:"true" usage:"EKS cluster URL endpoint" json:"eks-cluster-endpoint")x");
  f("ClusterCACert", ClusterCACert,
    R"x(cli:"r,eks-cluster-ca-cert" hidden:"true" usage:"EKS cluster CA certificate" json:"eks-cluster-ca-cert")x");
  f("AccessKeyId", AccessKeyId,
    R"x(cli:"eks-access-key-id" hidden:"true" usage:"EKS access key ID" json:"eks-access-key-id")x");
  f("SecretAccessKey", SecretAccessKey,
    R"x(cli:"eks-secret-access-key" hidden:"true" usage:"EKS secret access key" json:"eks-secret-access-key")x");
  f("Region", Region, R"x(cli:"eks-region" hidden:"true" dft:"us-east-2" usage:"EKS Region" json:"eks-region")x");
  f("AssumeRole", AssumeRole, R"x(cli:"eks-assume-role" usage:"IAM assume role" json:"eks-assume-role")x");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"x(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")x");
  f("UserTtl", UserTtl, R"x(cli:"user-ttl" dft:"15m" usage:"User TTL" json:"user-ttl")x");
  MV_EMBED(GatewayURL);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
  reflectK8sRemoteAccess(f, remoteAccess);
  MV_EMBED(TvxConnectionDelay);
}

void EksProducerArgs::fillDefaults() {
  if (UserTtl.empty()) UserTtl = "15m";
  if (Region.empty()) Region = "us-east-2";
}

namespace {

// EKS and GKE: remote access needs the cluster endpoint and an issuer.
Result<void> checkClusterRemoteAccess(const k8sRemoteAccessFlags& tvx, std::string_view endpointMsg,
                                      std::string_view issuerMsg) {
  if (!tvx.Enabled()) return {};
  if (tvx.TvxEndpoint.SecureAccessEndpoint.empty()) return Fail("{}", endpointMsg);
  if (tvx.Issuer().empty()) return Fail("{}", issuerMsg);
  return {};
}

}  // namespace

Result<void> EksProducerArgs::validateTargetProperties(bool& showWarning, bool curl) {
  if (!TargetName.empty()) return {};
  if (ClusterName.empty()) return Fail("Missing required parameter - cluster name");
  if (ClusterEndpoint.empty()) return Fail("Missing required parameter - cluster endpoint");
  if (ClusterCACert.empty()) return Fail("Missing required parameter - cluster ca certificate");
  constexpr std::string_view kMissing = "must provide either target name or access id and access key";
  MORVELIN_TRY_VOID(askOrFail(AccessKeyId, "Access Key ID:", false, curl, kMissing));
  if (!SecretAccessKey.empty()) showWarning = true;
  return askOrFail(SecretAccessKey, "Access Secret Key:", true, curl, kMissing);
}

Result<void> EksProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(checkClusterRemoteAccess(remoteAccess,
                                             "Missing required parameter for Trellant - Trellant cluster endpoint",
                                             "Missing required parameter for Trellant - Trellant certificate_issuer"));
  MORVELIN_TRY_VOID(validateTargetProperties(showWarning, curl));
  return checkUserTtl(UserTtl);
}

DSProducerDetails EksProducerArgs::build(bool curl, sdk::Client* client) const {
  DSProducerDetails d = newDefinition(ResourceDS.DSName, "eks", TargetName, Tag.Tags);
  auto& ds = d.DSProducer;
  auto& e = d.EKSProducerDetails;
  e.EKSTargetDetails.EKSAccessID = AccessKeyId;
  e.EKSTargetDetails.EKSSecretAccessKey = SecretAccessKey;
  e.EKSTargetDetails.EKSRegion = Region;
  e.EKSAssumeRole = AssumeRole;
  e.EKSTargetDetails.EKSClusterCACertificate = ClusterCACert;
  e.EKSTargetDetails.EKSClusterEndpoint = ClusterEndpoint;
  e.EKSTargetDetails.EKSClusterName = ClusterName;
  ds.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  ds.UserTtl = UserTtl;
  ds.TrellantInfo = k8sRemoteAccessBlock(
      remoteAccess, {.connectionDelay = TvxConnectionDelay.ConnectionDelaySeconds, .alwaysCli = true});
  return d;
}

// ---- GKE ---------------------------------------------------------------------------

void GkeTargetHidden::Reflect(reflect::Fields& f) {
  f("ServiceAccountEmail", ServiceAccountEmail,
    R"x(cli:"a,gke-account-email" hidden:"true" usage:"GKE service account email" json:"gke-service-account-email")x");
  f("ClusterEndpoint", ClusterEndpoint,
    R"x(cli:"e,gke-cluster-endpoint" hidden:"true" usage:"GKE cluster URL endpoint" json:"gke-cluster-endpoint")x");
  f("ClusterCACert", ClusterCACert,
    R"x(cli:"c,gke-cluster-ca-cert" hidden:"true" usage:"GKE Base-64 encoded cluster certificate" json:"gke-cluster-cert")x");
  f("ServiceAccountKeyFilePath", ServiceAccountKeyFilePath,
    R"x(cli:"gke-account-key-file-path" hidden:"true" usage:"File path to the GKE service account key" json:"-")x");
  f("ServiceAccountKey", ServiceAccountKey,
    R"x(cli:"gke-account-key" hidden:"true" usage:"GKE service account key" json:"gke-account-key")x");
  f("ClusterName", ClusterName,
    R"x(cli:"gke-cluster-name" hidden:"true" usage:"GKE cluster name" json:"gke-cluster-name")x");
}

void GkeProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, R"x(cli:"target-name" nonBlank:"true" usage:"Name of an existing target" json:"target-name")x");
  f.Embed("GkeTargetHidden", Gke);
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"x(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")x");
  f("UserTtl", UserTtl, R"x(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")x");
  MV_EMBED(GatewayURL);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
  reflectK8sRemoteAccess(f, remoteAccess);
  MV_EMBED(TvxConnectionDelay);
}

void GkeProducerArgs::fillDefaults() {
  if (UserTtl.empty()) UserTtl = "60m";
}

Result<void> GkeProducerArgs::ExtractServiceAccountKey(bool curl) {
  if (!Gke.ServiceAccountKey.empty()) return {};
  if (Gke.ServiceAccountKeyFilePath.empty() || curl) return Fail("missing service account key");
  MORVELIN_TRY(content, readSecretValueFromFile(Gke.ServiceAccountKeyFilePath, "Gke service account key"));
  Gke.ServiceAccountKey = Base64StdDecodeSkippingLineBreaks(content) ? content : urlx::Base64StdEncode(content);
  return {};
}

Result<void> GkeProducerArgs::validateTargetProperties() const {
  if (!TargetName.empty()) return {};
  if (Gke.ServiceAccountEmail.empty()) return Fail("Missing required parameter - service account email");
  if (Gke.ClusterEndpoint.empty()) return Fail("Missing required parameter - cluster endpoint");
  if (Gke.ClusterCACert.empty()) return Fail("Missing required parameter - cluster ca cert");
  return {};
}

Result<void> GkeProducerArgs::verify(bool&, const cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  MORVELIN_TRY_VOID(checkClusterRemoteAccess(remoteAccess, "Missing required parameter - Trellant cluster endpoint",
                                             "Missing required parameter - Trellant certficiate_issuer"));
  if (TargetName.empty()) MORVELIN_TRY_VOID(ExtractServiceAccountKey(curl));
  return validateTargetProperties();
}

Result<DSProducerDetails> GkeProducerArgs::build(bool curl, sdk::Client* client) const {
  DSProducerDetails d = newDefinition(ResourceDS.DSName, "gke", TargetName, Tag.Tags);
  auto& ds = d.DSProducer;
  auto& g = d.GKEProducerDetails.GKETargetDetails;
  if (TargetName.empty()) {
    // The key the check accepted: the flag, or the key file as the check
    // turned it into the flag (the file is not read a second time).
    auto key = Base64StdDecodeSkippingLineBreaks(Gke.ServiceAccountKey);
    if (!key) return Fail(Wrapf(key.error(), "error decoding GKE service account RSA private key: {}"));
    g.GKEServiceAccountKey = std::move(*key);
  }
  g.GKEServiceAccountName = Gke.ServiceAccountEmail;
  g.GKEClusterCACertificate = Gke.ClusterCACert;
  g.GKEClusterEndpoint = Gke.ClusterEndpoint;
  g.GKEClusterName = Gke.ClusterName;
  ds.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  ds.UserTtl = UserTtl;
  ds.TrellantInfo = k8sRemoteAccessBlock(
      remoteAccess, {.connectionDelay = TvxConnectionDelay.ConnectionDelaySeconds, .alwaysCli = true});
  return d;
}

}  // namespace morvelin::commands
