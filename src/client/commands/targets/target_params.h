// The parameter types of the target kinds: one record of connection flags
// per kind, embedded unchanged by every command that creates or updates a
// target of that kind. Each offers
//   static constexpr targetKind kKind;             its row of target_kinds.h
//   void Reflect(reflect::Fields&);                its flags
//   Result<void> preRun(bool& warn, bool curl);    prompts and checks before any client
//   Result<void> buildTargetDetails(Details&);     the details, checked by the type's row
// and, where the kind reads the stored target first (the AWS external id),
//   Result<void> resolveStored(sdk::Client&, const std::string& name, bool creating);
#pragma once

#include <string>
#include <vector>

#include "client/commands/common/gcp_service_account_key.h"
#include "client/commands/targets/target_kinds.h"
#include "client/param_blocks.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/target_details.h"
#include "sdk/client.h"

namespace morvelin::commands {

using TargetDetails = types::TargetTypeDetailsInput;

// The external id to send: the stored one when there is one, a new random
// version-4 UUID when `generate` is on and none is stored, else empty.
std::string keepOrGenerateExternalId(bool generate, const std::string& existing);

// The secret prompt of the parameter types: asks without echo under
// "<label>:", again while the answer is empty. In relay context it asks
// nothing and fails with an empty message, so the caller's wrapping text
// ends with its separator.
Result<std::string> readSecret(std::string_view label, bool curl);

// The placeholder that stands for "no value" in a credential flag.
inline constexpr std::string_view kDummyValue = "dummy_value";

struct AWSDefaultIdentityExternalIdOpt {
  bool AWSEnableExternalId = false;
  std::string AWSRoleARN;
  // Settled by resolveStored; never a flag.
  std::string awsGeneratedExternalId;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AWSEnableExternalId", AWSEnableExternalId,
      R"(cli:"generate-external-id" dft:"false" usage:"A unique auto-generated value used in your AWS account when configuring your AWS IAM role to securely delegate access to Morvelin. Relevant only when using GW cloud ID" json:"generate-external-id")");
    f("AWSRoleARN", AWSRoleARN,
      R"(cli:"role-arn" usage:"AWS IAM role identifier that Gateway will assume in your AWS account, relevant only when using external ID" json:"role-arn")");
  }
};

struct AwsTargetParams {
  static constexpr targetKind kKind = targetKind::Aws;
  std::string AWSAccessKeyID;
  std::string AWSSecretAccessKey;
  std::string AWSSessionToken;
  std::string AWSRegion = "us-east-2";
  bool AWSUseDefaultIdentity = false;
  AWSDefaultIdentityExternalIdOpt ExternalIdOpt;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AWSAccessKeyID", AWSAccessKeyID, R"(cli:"access-key-id" usage:"AWS access key ID" json:"access-key-id")");
    f("AWSSecretAccessKey", AWSSecretAccessKey,
      R"(cli:"access-key" usage:"AWS secret access key" json:"access-key")");
    f("AWSSessionToken", AWSSessionToken,
      R"(cli:"session-token" usage:"Required only for temporary security credentials retrieved using STS" json:"session-token")");
    f("AWSRegion", AWSRegion, R"(cli:"region" dft:"us-east-2" usage:"AWS region" json:"region")");
    f("AWSUseDefaultIdentity", AWSUseDefaultIdentity,
      R"(cli:"i,use-gw-cloud-identity" usage:"Use the GW's Cloud IAM" json:"use-gw-cloud-identity")");
    f.Embed("AWSDefaultIdentityExternalIdOpt", ExternalIdOpt);
  }
  Result<void> preRun(bool& warn, bool curl);
  // On update, reads the stored target's external id (under the name given
  // before any rename), which is never replaced once stored.
  Result<void> resolveStored(sdk::Client& client, const std::string& name, bool creating);
  Result<void> buildTargetDetails(TargetDetails& out);
};

struct DockerhubTargetParams {
  static constexpr targetKind kKind = targetKind::Dockerhub;
  std::string DockerhubUsername;
  std::string DockerhubPassword;
  void Reflect(reflect::DeferredFields auto& f) {
    f("DockerhubUsername", DockerhubUsername,
      R"(cli:"*dockerhub-username" usage:"Username for docker repository" json:"dockerhub-username")");
    f("DockerhubPassword", DockerhubPassword,
      R"(cli:"*dockerhub-password" usage:"Password for docker repository" json:"dockerhub-password")");
  }
  Result<void> preRun(bool&, bool) { return {}; }
  Result<void> buildTargetDetails(TargetDetails& out);
};

struct GcpTargetParams {
  static constexpr targetKind kKind = targetKind::Gcp;
  bool GCPUseDefaultIdentity = false;
  GcpServiceAccountKey Key;
  void Reflect(reflect::DeferredFields auto& f) {
    f("GCPUseDefaultIdentity", GCPUseDefaultIdentity,
      R"(cli:"i,use-gw-cloud-identity" usage:"Use the GW's Cloud IAM" json:"use-gw-cloud-identity")");
    f.Embed("GcpServiceAccountKey", Key);
  }
  Result<void> preRun(bool& warn, bool curl);
  Result<void> buildTargetDetails(TargetDetails& out);
};

struct SplunkTargetParams {
  static constexpr targetKind kKind = targetKind::Splunk;
  std::string SplunkURL;
  bool UseTLS = true;
  std::string Username;
  std::string Password;
  std::string Token;
  std::string TokenOwner;
  std::string Audience;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SplunkURL", SplunkURL, R"(cli:"*u,url" usage:"Splunk server URL" json:"url")");
    f("UseTLS", UseTLS,
      R"(cli:"use-tls" dft:"true" usage:"Use TLS certificate verification when connecting to the Splunk management API" json:"use-tls")");
    f("Username", Username, R"(cli:"username" usage:"Splunk Username" json:"username")");
    f("Password", Password, R"(cli:"password" usage:"Splunk Password" json:"password")");
    f("Token", Token, R"(cli:"splunk-token" usage:"Splunk Token" json:"splunk-token")");
    f("TokenOwner", TokenOwner,
      R"x(cli:"token-owner" usage:"Splunk token owner (required when using token authentication for rotation)" json:"token-owner")x");
    f("Audience", Audience,
      R"x(cli:"audience" usage:"Splunk token audience (required when using token authentication for rotation)" json:"audience")x");
  }
  Result<void> preRun(bool& warn, bool curl);
  Result<void> buildTargetDetails(TargetDetails& out);
};

// The web kind holds a URL and nothing secret: no prompt, no warning and no
// required-parameter check. The create command requires --url; the update
// sends an omitted one as empty.
template <bool UrlRequired>
struct WebTargetParamsOf {
  static constexpr targetKind kKind = targetKind::Web;
  std::string URL;
  void Reflect(reflect::DeferredFields auto& f) {
    if constexpr (UrlRequired) {
      f("URL", URL, R"(cli:"*u,url" usage:"Web target URL" json:"url")");
    } else {
      f("URL", URL, R"(cli:"u,url" usage:"Web target URL" json:"url")");
    }
  }
  Result<void> preRun(bool&, bool) { return {}; }
  Result<void> buildTargetDetails(TargetDetails& out) {
    out = TargetDetails{};
    out.WebTargetDetails.emplace();
    out.WebTargetDetails->URL = URL;
    return {};
  }
};
using WebTargetParams = WebTargetParamsOf<true>;
using WebTargetUpdateParams = WebTargetParamsOf<false>;

// A Windows server reached over WinRM, with a privileged user's credentials
// or through a parent target.
struct WindowsTargetParams {
  static constexpr targetKind kKind = targetKind::Windows;
  std::string Hostname;
  std::string Username;
  std::string Password;
  std::string DomainName;
  std::string Port = "5986";
  std::string UseTLS = "true";
  std::string Certificate;
  std::string ConnectionType = "credentials";
  std::string ParentTargetName;
  // Settled by preRun; never flags.
  bool useTLSBoolean = false;
  std::string certificate;
  types::TargetAuthType connectionType;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Hostname", Hostname, R"(cli:"*s,hostname" usage:"server hostname or IP Address" json:"hostname")");
    f("Username", Username, R"(cli:"u,username" usage:"Privileged username" json:"username")");
    f("Password", Password, R"(cli:"p,password" usage:"Privileged user password" json:"password")");
    f("DomainName", DomainName, R"(cli:"d,domain" usage:"User domain name" json:"domain")");
    f("Port", Port, R"(cli:"r,port" dft:"5986" usage:"Server WinRM port" json:"port")");
    f("UseTLS", UseTLS,
      R"(cli:"use-tls" dft:"true" usage:"Enable/Disable TLS for WinRM over HTTPS [true/false]" json:"use-tls")");
    f("Certificate", Certificate,
      R"x(cli:"certificate" usage:"SSL CA certificate in base64 encoding generated from a trusted Certificate Authority (CA)" json:"certificate")x");
    f("ConnectionType", ConnectionType,
      R"(cli:"connection-type" dft:"credentials" usage:"Type of connection to Windows Server [credentials/parent-target]" json:"connection-type")");
    f("ParentTargetName", ParentTargetName,
      R"(cli:"parent-target-name" nonBlank:"true" usage:"Name of the parent target, relevant only when connection-type is parent-target" json:"parent-target-name")");
  }
  Result<void> preRun(bool& warn, bool curl);
  Result<void> buildTargetDetails(TargetDetails& out);
  types::WindowsTargetDetails GetWindowsTargetDetails() const;
  // The parent target the create request names.
  const std::string& parentTargetName() const { return ParentTargetName; }
};

// An LDAP or Active Directory server. The bind password is a required flag,
// so nothing is asked, nothing warns and no required-parameter check runs.
// The server type sits after the connection flags: "OpenLDAP" by default on
// a create; an update without it keeps the stored type (the platform client
// reads it). A create without a token expiration stores "60".
struct LdapTargetParams {
  std::string LdapUrl;
  std::string BindDn;
  std::string BindDnPassword;
  std::string LdapCACert;
  std::string TokenExpiration;
  std::string Username;
  // Settled by preRun; never a flag.
  std::string ldapCaCertDecoded;
  void Reflect(reflect::DeferredFields auto& f) {
    f("LdapUrl", LdapUrl, R"(cli:"*l,ldap-url" usage:"LDAP Server URL" json:"ldap-url")");
    f("BindDn", BindDn, R"(cli:"*b,bind-dn" usage:"LDAP Bind DN" json:"bind-dn")");
    f("BindDnPassword", BindDnPassword,
      R"(cli:"*p,bind-dn-password" usage:"Password for LDAP Bind DN" json:"bind-dn-password")");
    f("LdapCACert", LdapCACert, R"(cli:"t,ldap-ca-cert" usage:"LDAP base-64 encoded CA Certificate" json:"ldap-ca-cert")");
    f("TokenExpiration", TokenExpiration,
      R"(cli:"token-expiration" usage:"LDAP token expiration in seconds" json:"token-expiration")");
    f("Username", Username,
      R"(cli:"username" usage:"Username returned for Rotated Secrets. Use the format required by your application, such as sAMAccountName, with or without the domain." json:"username")");
  }
  Result<void> preRun(const std::string& serverType);
  types::LdapTargetDetails details(const std::string& serverType) const;
};

template <bool Creating>
struct LdapTargetParamsOf {
  static constexpr targetKind kKind = targetKind::Ldap;
  LdapTargetParams Params;
  std::string ServerType = Creating ? "OpenLDAP" : "";
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("LdapTargetParams", Params);
    if constexpr (Creating) {
      f("ServerType", ServerType,
        R"(cli:"s,server-type" dft:"OpenLDAP" usage:"Set Ldap server type, Options:[OpenLDAP, ActiveDirectory]. Default is OpenLDAP" json:"server-type")");
    } else {
      f("ServerType", ServerType,
        R"(cli:"s,server-type" usage:"Set Ldap server type, Options:[OpenLDAP, ActiveDirectory]" json:"server-type")");
    }
  }
  Result<void> preRun(bool&, bool) {
    MORVELIN_TRY_VOID(Params.preRun(ServerType));
    if (Creating && Params.TokenExpiration.empty()) Params.TokenExpiration = "60";
    return {};
  }
  Result<void> buildTargetDetails(TargetDetails& out) {
    out = TargetDetails{};
    out.LdapTargetDetails = Params.details(ServerType);
    return {};
  }
};
using LdapCreateParams = LdapTargetParamsOf<true>;
using LdapUpdateParams = LdapTargetParamsOf<false>;

// A host reached over SSH with a password or a private key. A key file wins
// over --private-key; with neither key nor password the password is asked.
struct SshTargetParams {
  static constexpr targetKind kKind = targetKind::Ssh;
  std::string HostName;
  std::string HostPort = "22";
  std::string SshUser;
  std::string SshPassword;
  std::string PrivateKeyFilePath;
  std::string PrivateKey;
  std::string PrivateKeyPassword;
  void Reflect(reflect::DeferredFields auto& f) {
    f("HostName", HostName, R"(cli:"host" usage:"SSH host name" json:"host")");
    f("HostPort", HostPort, R"(cli:"port" dft:"22" usage:"SSH port" json:"port")");
    f("SshUser", SshUser, R"(cli:"ssh-username" usage:"SSH username" json:"ssh-username")");
    f("SshPassword", SshPassword, R"(cli:"ssh-password" usage:"SSH password to rotate" json:"ssh-password")");
    f("PrivateKeyFilePath", PrivateKeyFilePath,
      R"(cli:"private-key-path" usage:"SSH private key file path" json:"-")");
    f("PrivateKey", PrivateKey, R"(cli:"private-key" usage:"SSH private key" json:"private-key")");
    f("PrivateKeyPassword", PrivateKeyPassword,
      R"(cli:"private-key-password" usage:"SSH private key password" json:"private-key-password")");
  }
  Result<void> preRun(bool& warn, bool curl);
  Result<void> buildTargetDetails(TargetDetails& out);
};

// A Vault server: its URL, a token (asked without echo when missing) and
// the namespaces, sent joined by commas in the order given.
struct HashiVaultTargetArgs {
  static constexpr targetKind kKind = targetKind::HashiVault;
  std::string VaultURL;
  std::string VaultToken;
  std::vector<std::string> Namespaces;
  void Reflect(reflect::DeferredFields auto& f) {
    f("VaultURL", VaultURL,
      R"(cli:"U,hashi-url" usage:"HashiCorp Vault API URL, e.g. https://vault.example.com:8200" json:"hashi-url")");
    f("VaultToken", VaultToken,
      R"(cli:"T,vault-token" usage:"Vault access token with sufficient permissions" json:"vault-token")");
    f("Namespaces", Namespaces,
      R"(cli:"namespace" usage:"List of vault namespaces. To specify multiple namespaces use argument multiple times: --namespace ns1 -namespace ns2" json:"namespace")");
  }
  Result<void> preRun(bool& warn, bool curl);
  Result<void> buildTargetDetails(TargetDetails& out);
};

// A Kubernetes cluster reached through its API with a bearer token, a client
// certificate or the gateway's service account. Files named for the client
// certificate and key are read outside relay context only and sent base64.
struct NativeK8STargetParams {
  static constexpr targetKind kKind = targetKind::K8s;
  client::ResourceTarget Resource;
  std::string ClusterEndpoint;
  std::string ClusterCACert;
  std::string ClusterBearerToken;
  bool UseDefaultIdentity = false;
  std::string K8sAuthType = "token";
  std::string K8sClientCertificate;
  std::string K8sClientCertificateFile;
  std::string K8sClientKey;
  std::string K8sClientKeyFile;
  std::string ClusterName;
  // Settled by preRun; never a flag.
  types::NativeK8sAuthType k8sDefinedAuthType;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("ResourceTarget", Resource);
    f("ClusterEndpoint", ClusterEndpoint,
      R"(cli:"e,k8s-cluster-endpoint" usage:"K8S Cluster endpoint. https:// , <DNS / IP> of the cluster." json:"k8s-cluster-endpoint")");
    f("ClusterCACert", ClusterCACert,
      R"(cli:"c,k8s-cluster-ca-cert" usage:"K8S Cluster certificate. Base 64 encoded certificate." json:"k8s-cluster-ca-cert")");
    f("ClusterBearerToken", ClusterBearerToken,
      R"(cli:"t,k8s-cluster-token" usage:"K8S Cluster authentication token." json:"k8s-cluster-token")");
    f("UseDefaultIdentity", UseDefaultIdentity,
      R"(cli:"i,use-gw-service-account" usage:"Use the GW's service account" json:"use-gw-service-account")");
    f("K8sAuthType", K8sAuthType,
      R"(cli:"k8s-auth-type" dft:"token" usage:"K8S auth type, [token/certificate]" json:"k8s-auth-type")");
    f("K8sClientCertificate", K8sClientCertificate,
      R"(cli:"k8s-client-certificate" usage:"Content of the k8 client certificate (PEM format) in a Base64 format" json:"k8s-client-certificate")");
    f("K8sClientCertificateFile", K8sClientCertificateFile,
      R"(cli:"k8s-client-certificate-file" usage:"Path to a file that contain the k8s client certificate in PEM format" json:"-")");
    f("K8sClientKey", K8sClientKey,
      R"(cli:"k8s-client-key" usage:"Content of the k8 client private key (PEM format) in a Base64 format" json:"k8s-client-key")");
    f("K8sClientKeyFile", K8sClientKeyFile,
      R"(cli:"k8s-client-key-file" usage:"Path to a file that contain the k8s client private key in PEM format" json:"-")");
    f("ClusterName", ClusterName, R"(cli:"k8s-cluster-name" usage:"K8S cluster name" json:"k8s-cluster-name")");
  }
  Result<void> preRun(bool& warn, bool curl);
  Result<void> buildTargetDetails(TargetDetails& out);
};

// An Azure application registration, or the gateway's cloud identity.
// Unlike the prompting rule of the other kinds, its pre-run decides by the
// relay flag alone and warns whenever a client secret was given.
struct AzureTargetParams {
  static constexpr targetKind kKind = targetKind::Azure;
  std::string AzureClientID;
  std::string AzureTenantID;
  std::string AzureClientSecret;
  client::AzureCloudEnvironment Cloud;
  bool AzureUseDefaultIdentity = false;
  std::string ConnectionType = "credentials";
  std::string AzureSubscriptionID;
  std::string AzureResourceGroupName;
  std::string AzureResourceName;
  // Settled by preRun; never a flag.
  types::TargetAuthType connectionType;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AzureClientID", AzureClientID, R"(cli:"client-id" usage:"Azure client/application id" json:"client-id")");
    f("AzureTenantID", AzureTenantID, R"(cli:"tenant-id" usage:"Azure tenant id" json:"tenant-id")");
    f("AzureClientSecret", AzureClientSecret,
      R"(cli:"client-secret" usage:"Azure client secret" json:"client-secret")");
    f.Embed("AzureCloudEnvironment", Cloud);
    f("AzureUseDefaultIdentity", AzureUseDefaultIdentity,
      R"(cli:"i,use-gw-cloud-identity" hidden:"true" usage:"Use the GW's Cloud IAM" json:"use-gw-cloud-identity")");
    f("ConnectionType", ConnectionType,
      R"(cli:"connection-type" dft:"credentials" usage:"Type of connection [credentials/cloud-identity]" json:"connection-type")");
    f("AzureSubscriptionID", AzureSubscriptionID,
      R"(cli:"subscription-id" usage:"Azure Subscription Id" json:"subscription-id")");
    f("AzureResourceGroupName", AzureResourceGroupName,
      R"(cli:"resource-group-name" usage:"The Resource Group name in your Azure Subscription" json:"resource-group-name")");
    f("AzureResourceName", AzureResourceName,
      R"(cli:"resource-name" usage:"The name of the relevant Resource" json:"resource-name")");
  }
  Result<void> preRun(bool& warn, bool curl);
  Result<void> buildTargetDetails(TargetDetails& out);
};

// An EKS cluster with AWS keys or the gateway's cloud identity.
struct EKSTargetParams {
  static constexpr targetKind kKind = targetKind::Eks;
  std::string ClusterName;
  std::string ClusterEndpoint;
  std::string ClusterCACert;
  std::string AccessId;
  std::string AccessKey;
  bool UseDefaultIdentity = false;
  std::string Region = "us-east-2";
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClusterName", ClusterName, R"(cli:"*e,eks-cluster-name" usage:"EKS cluster name" json:"eks-cluster-name")");
    f("ClusterEndpoint", ClusterEndpoint,
      R"x(cli:"*c,eks-cluster-endpoint" usage:"EKS cluster endpoint (i.e., https://<IP> of the cluster)" json:"eks-cluster-endpoint")x");
    f("ClusterCACert", ClusterCACert,
      R"(cli:"*t,eks-cluster-ca-cert" usage:"EKS cluster base-64 encoded certificate" json:"eks-cluster-ca-cert")");
    f("AccessId", AccessId, R"(cli:"i,eks-access-key-id" usage:"EKS access key ID" json:"eks-access-key-id")");
    f("AccessKey", AccessKey,
      R"(cli:"s,eks-secret-access-key" usage:"EKS secret access key" json:"eks-secret-access-key")");
    f("UseDefaultIdentity", UseDefaultIdentity,
      R"(cli:"g,use-gw-cloud-identity" usage:"Use the GW's Cloud IAM" json:"use-gw-cloud-identity")");
    f("Region", Region, R"(cli:"eks-region" dft:"us-east-2" usage:"EKS region" json:"eks-region")");
  }
  Result<void> preRun(bool& warn, bool curl);
  Result<void> buildTargetDetails(TargetDetails& out);
};

// The fields of update-eks-target, which are its own: every connection
// flag required but the switch and the region, other short letters, and
// other messages for missing keys.
struct EKSFlatUpdateParams {
  static constexpr targetKind kKind = targetKind::Eks;
  EKSTargetParams P;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClusterName", P.ClusterName, R"(cli:"*c,eks-cluster-name" usage:"EKS cluster name" json:"eks-cluster-name")");
    f("ClusterEndpoint", P.ClusterEndpoint,
      R"x(cli:"*e,eks-cluster-endpoint" usage:"EKS cluster endpoint (i.e., https://<IP> of the cluster)" json:"eks-cluster-endpoint")x");
    f("ClusterCACert", P.ClusterCACert,
      R"(cli:"*r,eks-cluster-ca-cert" usage:"EKS cluster base-64 encoded certificate" json:"eks-cluster-ca-cert")");
    f("AccessId", P.AccessId, R"(cli:"*i,eks-access-key-id" usage:"EKS access key ID" json:"eks-access-key-id")");
    f("AccessKey", P.AccessKey,
      R"(cli:"*s,eks-secret-access-key" usage:"EKS secret access key" json:"eks-secret-access-key")");
    f("UseDefaultIdentity", P.UseDefaultIdentity,
      R"(cli:"g,use-gw-cloud-identity" usage:"Use the GW's Cloud IAM" json:"use-gw-cloud-identity")");
    f("Region", P.Region, R"(cli:"eks-region" dft:"us-east-2" usage:"EKS region" json:"eks-region")");
  }
  Result<void> preRun(bool& warn, bool curl);
  Result<void> buildTargetDetails(TargetDetails& out) { return P.buildTargetDetails(out); }
};

// A GKE cluster with a service-account key or the gateway's cloud identity.
// The switch is the command's flag: on a create it follows the cluster flags
// and is handed to the pre-run; an update places it by its kind row ('I')
// and hands the pre-run false, so an update reads the key file and needs a
// key in every case.
struct GkeTarget {
  std::string ServiceAccountEmail;
  std::string ClusterEndpoint;
  std::string ClusterCACert;
  std::string ServiceAccountKeyFilePath;
  std::string ServiceAccountKey;
  std::string ClusterName;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ServiceAccountEmail", ServiceAccountEmail,
      R"(cli:"a,gke-account-email" usage:"GKE service account email" json:"gke-service-account-email")");
    f("ClusterEndpoint", ClusterEndpoint,
      R"x(cli:"e,gke-cluster-endpoint" usage:"GKE cluster endpoint, i.e., cluster URI https://<DNS/IP>." json:"gke-cluster-endpoint")x");
    f("ClusterCACert", ClusterCACert,
      R"(cli:"c,gke-cluster-ca-cert" usage:"GKE Base-64 encoded cluster certificate" json:"gke-cluster-cert")");
    f("ServiceAccountKeyFilePath", ServiceAccountKeyFilePath,
      R"(cli:"gke-account-key-file-path" usage:"File path to GKE service account key" json:"-")");
    f("ServiceAccountKey", ServiceAccountKey,
      R"(cli:"gke-account-key" usage:"GKE service account key" json:"gke-account-key")");
    f("ClusterName", ClusterName, R"(cli:"gke-cluster-name" usage:"GKE cluster name" json:"gke-cluster-name")");
  }
  Result<void> preRun(bool useDefaultIdentity, bool curl);
  Result<void> buildTargetDetails(bool useDefaultIdentity, TargetDetails& out);
};

template <bool Creating>
struct GkeTargetParamsOf {
  static constexpr targetKind kKind = targetKind::Gke;
  GkeTarget Gke;
  bool UseDefaultIdentity = false;
  void reflectSwitch(reflect::Fields& f) {
    f("UseDefaultIdentity", UseDefaultIdentity,
      R"(cli:"i,use-gw-cloud-identity" usage:"Use the GW's Cloud IAM" json:"use-gw-cloud-identity")");
  }
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("GkeTarget", Gke);
    if constexpr (Creating) reflectSwitch(f);
  }
  Result<void> preRun(bool&, bool curl) { return Gke.preRun(Creating && UseDefaultIdentity, curl); }
  Result<void> buildTargetDetails(TargetDetails& out) { return Gke.buildTargetDetails(UseDefaultIdentity, out); }
};
using GkeCreateParams = GkeTargetParamsOf<true>;
using GkeUpdateParams = GkeTargetParamsOf<false>;

// An Alibaba Cloud account through a RAM key pair or the gateway's cloud
// identity, with the external id kept as the AWS kind keeps it.
struct AliCloudTargetParams {
  static constexpr targetKind kKind = targetKind::AliCloud;
  std::string AccessKeyID;
  std::string AccessKey;
  std::string SessionToken;
  std::string Region;
  bool UseGatewayCloudIdentity = false;
  bool EnableExternalId = false;
  std::string RoleARN;
  // Settled by resolveStored; never a flag.
  std::string generatedExternalId;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessKeyID", AccessKeyID, R"(cli:"access-key-id" usage:"AliCloud RAM access key ID" json:"access-key-id")");
    f("AccessKey", AccessKey, R"(cli:"access-key" usage:"AliCloud RAM access key secret" json:"access-key")");
    f("SessionToken", SessionToken,
      R"(cli:"session-token" usage:"Required only for temporary security credentials retrieved using STS" json:"session-token")");
    f("Region", Region,
      R"(cli:"region" usage:"AliCloud region. Selects the regional STS endpoint. If empty, the global STS endpoint is used" json:"region")");
    f("UseGatewayCloudIdentity", UseGatewayCloudIdentity,
      R"(cli:"i,use-gw-cloud-identity" usage:"Use the Gateway cloud identity" json:"use-gw-cloud-identity")");
    f("EnableExternalId", EnableExternalId,
      R"(cli:"generate-external-id" dft:"false" usage:"A unique auto-generated value used in your AliCloud account when configuring the RAM role trust policy to securely delegate access to Morvelin. Relevant only when using GW cloud ID" json:"generate-external-id")");
    f("RoleARN", RoleARN,
      R"x(cli:"role-arn" usage:"AliCloud RAM role ARN that the Gateway will assume in your AliCloud account (acs:ram::<account-id>:role/<role-name>), relevant only when using external ID" json:"role-arn")x");
  }
  Result<void> preRun(bool& warn, bool curl);
  Result<void> resolveStored(sdk::Client& client, const std::string& name, bool creating);
  Result<void> buildTargetDetails(TargetDetails& out);
};

}  // namespace morvelin::commands
