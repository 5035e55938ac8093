#include "client/commands/targets/target_params.h"

#include "client/commands/common/azure_cloud.h"
#include "client/commands/common/state.h"
#include "client/commands/common/util.h"
#include "client/common/prompts.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"
#include "infra/types/target_types.h"
#include "infra/utils/validators.h"
#include "remote/ssh/keys.h"
#include "targets/validate_params.h"

namespace morvelin::commands {

std::string keepOrGenerateExternalId(bool generate, const std::string& existing) {
  if (!generate || !existing.empty()) return existing;
  return NewUUIDv4();
}

Result<std::string> readSecret(std::string_view label, bool curl) {
  if (curl) return Fail(Error(""));
  return clicommon::GetSecretFromUser(std::string(label) + ":");
}

// ---- aws -----------------------------------------------------------------------

Result<void> AwsTargetParams::preRun(bool& warn, bool curl) {
  // The gateway's cloud identity needs no keys.
  if (AWSUseDefaultIdentity) return {};
  if (curl) {
    if (AWSAccessKeyID.empty()) return Fail("AWSAccessKeyID must not be empty");
    if (AWSSecretAccessKey.empty()) return Fail("AWSSecretAccessKey must not be empty");
    return {};
  }
  if (AWSAccessKeyID.empty()) {
    auto id = clicommon::PromptBasic("Access Key ID:", true);
    if (!id) return Fail(id.error());
    AWSAccessKeyID = *id;
  }
  if (!AWSSecretAccessKey.empty()) {
    warn = true;
    return {};
  }
  auto secret = clicommon::PromptPassword("Access Secret Key:");
  if (!secret) return Fail(secret.error());
  AWSSecretAccessKey = *secret;
  return {};
}

Result<void> AwsTargetParams::resolveStored(sdk::Client& client, const std::string& name, bool creating) {
  std::string existing;
  if (!creating) {
    auto stored = client.GetTargetDetails({.Name = name});
    if (!stored) return Fail(Wrapf(stored.error(), "failed to obtain the target: {}"));
    if (!stored->Value || !stored->Value->AWSTargetDetails) return Fail("target does not contain AWS data");
    existing = stored->Value->AWSTargetDetails->DefaultIdentityExternalIdOpt.GeneratedExternalId;
  }
  ExternalIdOpt.awsGeneratedExternalId = keepOrGenerateExternalId(ExternalIdOpt.AWSEnableExternalId, existing);
  return {};
}

Result<void> AwsTargetParams::buildTargetDetails(TargetDetails& out) {
  types::AWSTargetDetails aws;
  aws.AWSAccessKeyID = AWSAccessKeyID;
  aws.AWSSecretAccessKey = AWSSecretAccessKey;
  aws.AWSSessionToken = AWSSessionToken;
  aws.AWSRegion = AWSRegion;
  aws.AWSUseDefaultIdentity = AWSUseDefaultIdentity;
  aws.DefaultIdentityExternalIdOpt.IsEnabled = ExternalIdOpt.AWSEnableExternalId;
  aws.DefaultIdentityExternalIdOpt.RoleARN = ExternalIdOpt.AWSRoleARN;
  aws.DefaultIdentityExternalIdOpt.GeneratedExternalId = ExternalIdOpt.awsGeneratedExternalId;
  TargetDetails d;
  d.AWSTargetDetails = std::move(aws);
  auto checked = targets::ValidateTargetRequiredParams("aws", &d);
  out = std::move(d);
  return checked;
}

// ---- dockerhub -----------------------------------------------------------------

Result<void> DockerhubTargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  d.DockerhubTargetDetails.emplace();
  d.DockerhubTargetDetails->UserName = DockerhubUsername;
  d.DockerhubTargetDetails->Password = DockerhubPassword;
  auto checked = targets::ValidateTargetRequiredParams("dockerhub", &d);
  out = std::move(d);
  return checked;
}

// ---- gcp -----------------------------------------------------------------------

Result<void> GcpTargetParams::preRun(bool&, bool curl) {
  if (GCPUseDefaultIdentity) return {};
  return Key.ExtractNonRotatorGcpServiceAccountKey(curl);
}

Result<void> GcpTargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  d.GcpTargetDetails.emplace();
  d.GcpTargetDetails->GCPServiceAccountKey = Key.ServiceAccountKey;
  d.GcpTargetDetails->GCPUseDefaultIdentity = GCPUseDefaultIdentity;
  auto checked = targets::ValidateTargetRequiredParams("gcp", &d);
  out = std::move(d);
  return checked;
}

// ---- splunk --------------------------------------------------------------------

Result<void> SplunkTargetParams::preRun(bool& warn, bool curl) {
  if (!curl && (!Password.empty() || !Token.empty())) warn = true;
  return {};
}

Result<void> SplunkTargetParams::buildTargetDetails(TargetDetails& out) {
  if (!Token.empty() && !Password.empty()) {
    return Fail(
        "please provide either username/password or token for splunk target (password cannot be used together with "
        "token)");
  }
  TargetDetails d;
  auto& s = d.SplunkTargetDetails.emplace();
  s.SplunkURL = SplunkURL;
  s.UseTLS = UseTLS;
  s.AuthMode = Token.empty() ? "username" : "token";
  s.Audience = Audience;
  s.TokenOwner = TokenOwner;
  s.Username = Username;
  s.Password = Password;
  s.Token = Token;
  auto checked = targets::ValidateTargetRequiredParams("splunk", &d);
  out = std::move(d);
  return checked;
}

// ---- windows -------------------------------------------------------------------

namespace {

Result<void> vaidateConnectionType(WindowsTargetParams& p) {
  auto t = types::ConvertConnectionStringToType(p.ConnectionType);
  if (!t) return Fail("invalid connection type: {}", t.error().Message());
  p.connectionType = *t;
  if (p.connectionType.IsParentTarget()) {
    if (p.ParentTargetName.empty()) return Fail("missing parent target name");
    if (!p.Username.empty() || !p.Password.empty()) {
      return Fail("username and password are not supported for parent-target connection");
    }
    return {};
  }
  if (p.connectionType.IsCloudId()) return Fail("cloud-identity connection type is not supported for windows target");
  if (!p.ParentTargetName.empty()) return Fail("parent-target name is only supported for parent-target connection");
  return {};
}

Result<void> validateWindowsTargetBasicParams(const WindowsTargetParams& p) {
  if (p.Hostname.empty()) return Fail("hostname must not be empty");
  if (!strconv::ParseInt(p.Port, 10, 64)) return Fail("invalid port, must be integer");
  return {};
}

Result<void> validateWindowsTargetCredsParams(const WindowsTargetParams& p) {
  if (p.Username.empty()) return Fail("username must not be empty");
  if (p.Password.empty()) return Fail("password must not be empty");
  return {};
}

Result<void> validateWindowsTargetParam(WindowsTargetParams& p) {
  MORVELIN_TRY_VOID(validateWindowsTargetBasicParams(p));
  if (!p.connectionType.IsParentTarget()) MORVELIN_TRY_VOID(validateWindowsTargetCredsParams(p));
  auto tls = strconv::ParseBool(p.UseTLS);
  if (!tls) return Fail("invalid parameter value - use-tls should be true or false");
  p.useTLSBoolean = *tls;
  if (!p.certificate.empty()) MORVELIN_TRY_VOID(remote::ssh::ValidatePEMCertificate(p.certificate));
  return {};
}

}  // namespace

Result<void> WindowsTargetParams::preRun(bool& warn, bool curl) {
  if (Username == kDummyValue) Username.clear();
  if (Password == kDummyValue) Password.clear();
  MORVELIN_TRY_VOID(vaidateConnectionType(*this));
  if (!connectionType.IsParentTarget()) {
    if (!Password.empty()) {
      warn = true;
    } else {
      auto secret = readSecret("User Password", curl);
      if (!secret) return Fail("password must not be empty, Error: {}", secret.error().Message());
      Password = *secret;
    }
  }
  if (!Certificate.empty()) {
    auto pem = urlx::Base64StdDecode(Certificate);
    if (!pem) return Fail("SSL certificate is not encoded in base64");
    certificate = *pem;
  }
  if (Port.empty()) Port = "5986";
  if (UseTLS.empty()) UseTLS = "true";
  return validateWindowsTargetParam(*this);
}

types::WindowsTargetDetails WindowsTargetParams::GetWindowsTargetDetails() const {
  types::WindowsTargetDetails w;
  w.Hostname = Hostname;
  w.Username = Username;
  w.DomainName = DomainName;
  w.Password = Password;
  w.Port = Port;
  w.UseTLS = useTLSBoolean;
  w.Certificate = certificate;
  w.ConnectionType = connectionType;
  return w;
}

Result<void> WindowsTargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  d.WindowsTargetDetails = GetWindowsTargetDetails();
  auto checked = targets::ValidateTargetRequiredParams("windows", &d);
  out = std::move(d);
  return checked;
}

// ---- ldap ----------------------------------------------------------------------

Result<void> LdapTargetParams::preRun(const std::string& serverType) {
  if (!serverType.empty() && serverType != "OpenLDAP" && serverType != "ActiveDirectory") {
    return Fail("{} is invalid LDAP Server Type. Supported types: OpenLDAP, ActiveDirectory", serverType);
  }
  if (!LdapCACert.empty()) {
    auto pem = urlx::Base64StdDecode(LdapCACert);
    if (!pem) return Fail(Wrapf(pem.error(), "failed to decode ldap CA certificate, {}"));
    ldapCaCertDecoded = *pem;
    LdapCACert.clear();
  }
  if (!TokenExpiration.empty()) {
    auto n = strconv::ParseInt(TokenExpiration, 0, 64);
    if (!n) return Fail("failed to parse token expiration. Error: {}", n.error().Message());
    if (*n < 0) return Fail("Negative values aren't allowed.");
  }
  return {};
}

types::LdapTargetDetails LdapTargetParams::details(const std::string& serverType) const {
  types::LdapTargetDetails d;
  d.Url = LdapUrl;
  d.BindDn = BindDn;
  d.BindPass = BindDnPassword;
  d.TokenExpirationInSec = TokenExpiration;
  d.Certificate = ldapCaCertDecoded;
  d.ImplementationType = serverType;
  d.Username = Username;
  return d;
}

// ---- ssh -----------------------------------------------------------------------

Result<void> SshTargetParams::preRun(bool& warn, bool curl) {
  if (!PrivateKeyFilePath.empty()) {
    MORVELIN_TRY(key, fsutil::ReadNamedFile(PrivateKeyFilePath, utils::kKeyFileMaxSize));
    PrivateKey = std::move(key);
  }
  if (HostPort.empty()) HostPort = "22";
  if (curl) {
    if (PrivateKey.empty() && SshPassword.empty()) return Fail("Missing required parameter - private-key/ssh-password");
    return {};
  }
  if (!PrivateKey.empty() || !SshPassword.empty()) {
    warn = true;
    return {};
  }
  auto answer = clicommon::PromptPasswordFor("ssh-password", "SSH Password:");
  if (!answer) return Fail(answer.error());
  SshPassword = *answer;
  return {};
}

Result<void> SshTargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  auto& ssh = d.SSHTargetDetails.emplace();
  ssh.AdminName = SshUser;
  ssh.AdminPwd = SshPassword;
  ssh.HostName = HostName;
  ssh.HostPort = HostPort;
  ssh.SshPrivateKey = PrivateKey;
  ssh.SshPrivateKeyPassword = PrivateKeyPassword;
  auto checked = targets::ValidateTargetRequiredParams("ssh", &d);
  out = std::move(d);
  return checked;
}

// ---- hashi-vault ---------------------------------------------------------------

Result<void> HashiVaultTargetArgs::preRun(bool& warn, bool curl) {
  if (VaultURL.empty()) return Fail("missing required parameter - hashi-url");
  if (!VaultToken.empty()) {
    warn = true;
    return {};
  }
  if (curl) return Fail("missing required parameter - vault-token");
  // A token is a secret: asked without echo, again while the answer is empty.
  auto token = clicommon::GetSecretFromUser("Vault Root Token:");
  if (!token) return Fail(token.error());
  VaultToken = *token;
  return {};
}

Result<void> HashiVaultTargetArgs::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  auto& v = d.HashiVaultTargetDetails.emplace();
  v.VaultURL = VaultURL;
  v.VaultToken = VaultToken;
  for (const auto& ns : Namespaces) v.VaultNamespaces += (v.VaultNamespaces.empty() ? "" : ",") + ns;
  auto checked = targets::ValidateTargetRequiredParams("hashi_vault", &d);
  out = std::move(d);
  return checked;
}

// ---- k8s -----------------------------------------------------------------------

Result<void> NativeK8STargetParams::preRun(bool&, bool curl) {
  if (K8sAuthType.empty() || K8sAuthType == "token") {
    k8sDefinedAuthType = types::NativeK8sAuthType("bearer_token");
    return {};
  }
  if (K8sAuthType != "certificate") return Fail("invalid k8s auth type: {}", K8sAuthType);
  k8sDefinedAuthType = types::NativeK8sAuthType("client_cert");
  if (K8sClientCertificate.empty()) {
    if (curl || K8sClientCertificateFile.empty()) return Fail("K8s client certificate is required");
    MORVELIN_TRY(cert, readSecretValueFromFile(K8sClientCertificateFile, "K8s client certificate"));
    K8sClientCertificate = urlx::Base64StdEncode(cert);
  }
  if (K8sClientKey.empty()) {
    if (curl || K8sClientKeyFile.empty()) return Fail("K8s client key is required");
    MORVELIN_TRY(key, readSecretValueFromFile(K8sClientKeyFile, "K8s client key"));
    K8sClientKey = urlx::Base64StdEncode(key);
  }
  return {};
}

Result<void> NativeK8STargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  auto& k = d.NativeK8sTargetDetails.emplace();
  k.K8sClusterEndpoint = ClusterEndpoint;
  k.K8sClusterCACertificate = ClusterCACert;
  k.K8sBearerToken = ClusterBearerToken;
  k.K8sUseDefaultIdentity = UseDefaultIdentity;
  k.K8sAuthType = k8sDefinedAuthType;
  k.K8sClientCertData = K8sClientCertificate;
  k.K8sClientKeyData = K8sClientKey;
  k.K8sClusterName = ClusterName;
  auto checked = targets::ValidateTargetRequiredParams("k8s", &d);
  out = std::move(d);
  return checked;
}

}  // namespace morvelin::commands

namespace morvelin::commands {

// ---- azure ---------------------------------------------------------------------

namespace {

Result<void> vaidateConnectionType(AzureTargetParams& p) {
  if (p.AzureUseDefaultIdentity) p.ConnectionType = "cloud-identity";
  auto t = types::ConvertConnectionStringToType(p.ConnectionType);
  if (!t) return Fail("invalid connection type: {}", t.error().Message());
  p.connectionType = *t;
  if (p.connectionType.IsParentTarget()) return Fail("parent target connection is not supported yet for azure target");
  return {};
}

Result<void> validateAzureTargetBasicParams(const AzureTargetParams& p) {
  if (p.AzureClientID.empty()) return Fail("azure client id must not be empty");
  if (p.AzureTenantID.empty()) return Fail("azure tenant id must not be empty");
  return {};
}

}  // namespace

Result<void> AzureTargetParams::preRun(bool& warn, bool curl) {
  MORVELIN_TRY(cloud, parseAzureCloudCLIValue(Cloud.AzureCloud));
  Cloud.AzureCloud = cloud;
  MORVELIN_TRY_VOID(vaidateConnectionType(*this));
  if (connectionType.IsCloudId()) return {};
  MORVELIN_TRY_VOID(validateAzureTargetBasicParams(*this));
  if (!AzureClientSecret.empty()) {
    warn = true;
    return {};
  }
  auto secret = readSecret("Client secret", curl);
  if (!secret) return Fail("azure client secret must not be empty: {}", secret.error().Message());
  AzureClientSecret = *secret;
  return {};
}

Result<void> AzureTargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  auto& a = d.AzureTargetDetails.emplace();
  a.AzureClientID = AzureClientID;
  a.AzureTenantID = AzureTenantID;
  a.AzureClientSecret = AzureClientSecret;
  a.AzureCloud = Cloud.AzureCloud;
  a.ConnectionType = connectionType;
  a.AzureSubscriptionId = AzureSubscriptionID;
  a.AzureResourceGroupName = AzureResourceGroupName;
  a.AzureResourceName = AzureResourceName;
  auto checked = targets::ValidateTargetRequiredParams("azure", &d);
  out = std::move(d);
  return checked;
}

// ---- eks -----------------------------------------------------------------------

namespace {

// The keys of an EKS target: asked on the console outside relay context,
// else required with the caller's messages.
Result<void> eksKeys(EKSTargetParams& p, bool& warn, bool curl, std::string_view idMissing,
                     std::string_view keyMissing) {
  if (curl) {
    if (p.AccessId.empty()) return Fail(Error(std::string(idMissing)));
    if (p.AccessKey.empty()) return Fail(Error(std::string(keyMissing)));
    return {};
  }
  if (p.AccessId.empty()) {
    auto id = clicommon::PromptBasic("EKS Access Key ID:", true);
    if (!id) return Fail(id.error());
    p.AccessId = *id;
  }
  if (!p.AccessKey.empty()) {
    warn = true;
    return {};
  }
  auto secret = clicommon::PromptPassword("EKS Access Secret Key:");
  if (!secret) return Fail(secret.error());
  p.AccessKey = *secret;
  return {};
}

}  // namespace

Result<void> EKSTargetParams::preRun(bool& warn, bool curl) {
  if (Region.empty()) Region = "us-east-2";
  if (UseDefaultIdentity) return {};
  return eksKeys(*this, warn, curl, "eks-access-key-id must not be empty", "eks-secret-access-key must not be empty");
}

Result<void> EKSFlatUpdateParams::preRun(bool& warn, bool curl) {
  if (P.Region.empty()) P.Region = "us-east-2";
  if (P.UseDefaultIdentity) return {};
  return eksKeys(P, warn, curl, "AccessId must not be empty", "AccessKey must not be empty");
}

Result<void> EKSTargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  auto& e = d.EKSTargetDetails.emplace();
  e.EKSAccessID = AccessId;
  e.EKSSecretAccessKey = AccessKey;
  e.EKSRegion = Region;
  e.EKSClusterName = ClusterName;
  e.EKSClusterEndpoint = ClusterEndpoint;
  e.EKSClusterCACertificate = ClusterCACert;
  e.EKSUseDefaultIdentity = UseDefaultIdentity;
  auto checked = targets::ValidateTargetRequiredParams("eks", &d);
  out = std::move(d);
  return checked;
}

// ---- gke -----------------------------------------------------------------------

Result<void> GkeTarget::preRun(bool useDefaultIdentity, bool curl) {
  if (curl && !ServiceAccountKeyFilePath.empty()) return Fail("Files are not availiable in curl context");
  if (!ServiceAccountKeyFilePath.empty() && !useDefaultIdentity) {
    auto key = fsutil::ReadNamedFile(ServiceAccountKeyFilePath, utils::kKeyFileMaxSize);
    if (!key) {
      return Fail("failed to read from GKE service account RSA private key file {}, error: {}",
                  ServiceAccountKeyFilePath, key.error().Message());
    }
    ServiceAccountKey = std::move(*key);
  }
  if (!useDefaultIdentity && ServiceAccountKey.empty()) return Fail("gke-account-key must not be empty");
  return {};
}

Result<void> GkeTarget::buildTargetDetails(bool useDefaultIdentity, TargetDetails& out) {
  TargetDetails d;
  auto& g = d.GKETargetDetails.emplace();
  g.GKEServiceAccountName = ServiceAccountEmail;
  g.GKEServiceAccountKey = ServiceAccountKey;
  g.GKEClusterCACertificate = ClusterCACert;
  g.GKEClusterEndpoint = ClusterEndpoint;
  g.GKEClusterName = ClusterName;
  g.GKEUseDefaultIdentity = useDefaultIdentity;
  auto checked = targets::ValidateTargetRequiredParams("gke", &d);
  out = std::move(d);
  return checked;
}

}  // namespace morvelin::commands

namespace morvelin::commands {

// ---- alicloud ------------------------------------------------------------------

Result<void> AliCloudTargetParams::preRun(bool& warn, bool curl) {
  if (UseGatewayCloudIdentity) return {};
  if (curl) {
    if (AccessKeyID.empty()) return Fail("access key id is required for alicloud target");
    if (AccessKey.empty()) return Fail("access key is required for alicloud target");
    return {};
  }
  if (AccessKeyID.empty()) {
    auto id = clicommon::PromptBasic("Access Key ID:", true);
    if (!id) return Fail(id.error());
    AccessKeyID = *id;
  }
  if (!AccessKey.empty()) {
    warn = true;
    return {};
  }
  auto secret = clicommon::PromptPassword("Access Key Secret:");
  if (!secret) return Fail(secret.error());
  AccessKey = *secret;
  return {};
}

Result<void> AliCloudTargetParams::resolveStored(sdk::Client& client, const std::string& name, bool creating) {
  std::string existing;
  if (!creating) {
    auto stored = client.GetTargetDetails({.Name = name});
    if (!stored) return Fail(Wrapf(stored.error(), "failed to obtain the target: {}"));
    if (!stored->Value || !stored->Value->AliCloudTargetDetails) return Fail("target does not contain AliCloud data");
    existing = stored->Value->AliCloudTargetDetails->DefaultIdentityExternalIdOpt.GeneratedExternalId;
  }
  generatedExternalId = keepOrGenerateExternalId(EnableExternalId, existing);
  return {};
}

Result<void> AliCloudTargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  auto& a = d.AliCloudTargetDetails.emplace();
  a.AccessKeyID = AccessKeyID;
  a.AccessKey = AccessKey;
  a.SessionToken = SessionToken;
  a.Region = Region;
  a.UseGatewayCloudIdentity = UseGatewayCloudIdentity;
  a.DefaultIdentityExternalIdOpt.IsEnabled = EnableExternalId;
  a.DefaultIdentityExternalIdOpt.GeneratedExternalId = generatedExternalId;
  a.DefaultIdentityExternalIdOpt.RoleARN = RoleARN;
  auto checked = targets::ValidateTargetRequiredParams("alicloud", &d);
  out = std::move(d);
  return checked;
}

}  // namespace morvelin::commands
