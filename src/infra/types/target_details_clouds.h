// Target details of clouds, Kubernetes, DevOps and SaaS services and
// language-model providers: members of the target-details union, and the
// cloud scope records that secret-sync items carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "infra/types/target_types.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// "repository", "organization" or "repository-environment".
struct GithubScope : TextType {
  using TextType::TextType;
  // One of the three scopes; an empty scope is not valid.
  bool IsValid() const;
  // Returns a reference tied to this object and not a copy, so a caller that needs the text after
  // the scope object is gone has to copy it first.
  const std::string& String() const { return *this; }
};

// "token" or "certificate".
struct NativeK8sAuthType : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

// These registrations name the types in full and stand at global scope, which is why the namespace
// is closed above and reopened below. They come after the two type definitions and before the
// first record that has such a type as a field, so keep a new text type in the same order.
MORVELIN_TEXT_TYPE(morvelin::types::GithubScope)
MORVELIN_TEXT_TYPE(morvelin::types::NativeK8sAuthType)

namespace morvelin::types {

// ---- clouds and Kubernetes ----

// The external-id option of the gateway's cloud identity on AWS and Alibaba
// Cloud.
struct AWSGatewayCloudIdentityExternalIdOpt {
  // Gate for Validate: while this is false the check passes whatever the other two fields hold, so
  // a default-constructed option is valid.
  bool IsEnabled = false;
  // Needed only while the option is enabled. Enabled with an empty id gives the "missing external
  // ID" error; disabled with an empty id passes, and so does enabled with any non-empty text,
  // since the form of the id is not examined.
  std::string GeneratedExternalId;
  // Not looked at by Validate: an enabled option with an id and an empty role passes the check.
  std::string RoleARN;
  // Ties each member to its JSON key for whichever field visitor is passed in. Member name and key
  // are independent, so renaming a member leaves the JSON form alone, while editing a key changes
  // what is read and written. A new member needs its own entry here, or visitors do not see it.
  void Reflect(reflect::DeferredFields auto& f) {
    // The only tag of the three without omitempty, so a disabled option is still written with an
    // explicit false.
    MV_FIELD(IsEnabled, R"(json:"is_enabled")");
    MV_FIELD(GeneratedExternalId, R"(json:"generated_external_id,omitempty")");
    MV_FIELD(RoleARN, R"(json:"role_arn,omitempty")");
  }
  // "missing external ID" when enabled without a generated id.
  Result<void> Validate() const;
};

// Holds explicit access keys and the gateway-identity switch side by side. The record itself does
// not make them exclusive or check that one of them is present, so code that fills or reads it has
// to settle which applies.
struct AWSTargetDetails {
  std::string AWSAccessKeyID;
  std::string AWSSecretAccessKey;
  std::string AWSUserName;
  std::string AWSSessionToken;
  std::string AWSRegion;
  // The JSON key is use_gw_cloud_identity, not a form of the member name. The Azure, GCP, Alibaba
  // Cloud, EKS, GKE and Anthropic records use the same key for their own flags, so a change of the
  // key in one record would set it apart from the others.
  bool AWSUseDefaultIdentity = false;
  // Held by value, so an option object exists in every record. "Not configured" shows as IsEnabled
  // being false, not as a missing object, and the option's Validate has to be called separately
  // because nothing in this record calls it.
  AWSGatewayCloudIdentityExternalIdOpt DefaultIdentityExternalIdOpt;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AWSAccessKeyID, R"(json:"aws_access_key_id,omitempty")");
    MV_FIELD(AWSSecretAccessKey, R"(json:"aws_secret_access_key,omitempty")");
    MV_FIELD(AWSUserName, R"(json:"aws_user_name,omitempty")");
    MV_FIELD(AWSSessionToken, R"(json:"aws_session_token,omitempty")");
    MV_FIELD(AWSRegion, R"(json:"aws_region,omitempty")");
    MV_FIELD(AWSUseDefaultIdentity, R"(json:"use_gw_cloud_identity,omitempty")");
    MV_FIELD(DefaultIdentityExternalIdOpt, R"(json:"gw_cloud_identity_external_id_opt,omitempty")");
  }
};

// Cloud identity can be requested here in two ways, by connection type or by flag. Ask
// IsCloudIdentity and do not read either field alone, or records that use the other way are
// missed.
struct AzureTargetDetails {
  std::string AzureClientID;
  std::string AzureTenantID;
  std::string AzureClientSecret;
  std::string AzureCloud;
  // One half of IsCloudIdentity. With this true and an empty ConnectionType the result is true;
  // with this false the result depends on ConnectionType alone.
  bool AzureUseDefaultIdentity = false;
  std::string AzureSubscriptionId;
  std::string AzureResourceGroupName;
  std::string AzureResourceName;
  std::string AzureUsername;
  // Optional, so that "no expiration date" stays distinct from any actual time, including the zero
  // time. Test that it has a value before reading it.
  std::optional<Time> ExpirationDate;
  // IsCloudIdentity compares this with the exact text "cloud_identity". Any other value, including
  // the empty one, does not switch the identity off: the flag above can still make the result
  // true.
  TargetAuthType ConnectionType;
  std::string GraceRotatedSecretKey;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AzureClientID, R"(json:"azure_client_id,omitempty")");
    MV_FIELD(AzureTenantID, R"(json:"azure_tenant_id,omitempty")");
    MV_FIELD(AzureClientSecret, R"(json:"azure_client_secret,omitempty")");
    MV_FIELD(AzureCloud, R"(json:"azure_cloud,omitempty")");
    MV_FIELD(AzureUseDefaultIdentity, R"(json:"use_gw_cloud_identity,omitempty")");
    // This tag and the next three have no omitempty, unlike the rest of the record, so the
    // subscription, resource group, resource name and user name keys are written even when their
    // values are empty. Adding omitempty would change the JSON for records that leave them unset.
    MV_FIELD(AzureSubscriptionId, R"(json:"azure_subscription_id")");
    MV_FIELD(AzureResourceGroupName, R"(json:"azure_resource_group_name")");
    MV_FIELD(AzureResourceName, R"(json:"azure_resource_name")");
    MV_FIELD(AzureUsername, R"(json:"azure_username")");
    MV_FIELD(ExpirationDate, R"(json:"expiration_date,omitempty")");
    MV_FIELD(ConnectionType, R"(json:"connection_type,omitempty")");
    MV_FIELD(GraceRotatedSecretKey, R"(json:"grace_rotated_secret_key,omitempty")");
  }
  // Connection type "cloud_identity" or the gateway identity flag.
  bool IsCloudIdentity() const { return ConnectionType == "cloud_identity" || AzureUseDefaultIdentity; }
};

// The service account key has two fields, one plain and one base64, under separate JSON keys.
// Neither is derived from the other in this record, so code that replaces the key must consider
// both.
struct GcpTargetDetails {
  std::string GCPServiceAccountKey;
  std::string GCPServiceAccountKeyBase64;
  std::string GCPServiceAccountEmail;
  std::string GCPServiceAccountKeyId;
  bool GCPUseDefaultIdentity = false;
  // Same member name and JSON key as in the Azure record, so code can treat this field alike for
  // both; keep the two in step when renaming.
  std::string GraceRotatedSecretKey;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GCPServiceAccountKey, R"(json:"gcp_service_account_key,omitempty")");
    MV_FIELD(GCPServiceAccountKeyBase64, R"(json:"gcp_service_account_key_base64,omitempty")");
    MV_FIELD(GCPServiceAccountEmail, R"(json:"gcp_service_account_email,omitempty")");
    MV_FIELD(GCPServiceAccountKeyId, R"(json:"gcp_service_account_key_id,omitempty")");
    MV_FIELD(GCPUseDefaultIdentity, R"(json:"use_gw_cloud_identity,omitempty")");
    MV_FIELD(GraceRotatedSecretKey, R"(json:"grace_rotated_secret_key,omitempty")");
  }
};

// Shaped like the AWS record but with keys that have no provider prefix, such as access_key_id and
// region. The JSON alone therefore does not name the provider through these keys.
struct AliCloudTargetDetails {
  std::string AccessKeyID;
  std::string AccessKey;
  std::string SessionToken;
  std::string Region;
  bool UseGatewayCloudIdentity = false;
  // Reuses the AWS option type under the same JSON key as the AWS record. A change to that type's
  // fields, tags or Validate therefore affects Alibaba Cloud targets too.
  AWSGatewayCloudIdentityExternalIdOpt DefaultIdentityExternalIdOpt;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccessKeyID, R"(json:"access_key_id,omitempty")");
    MV_FIELD(AccessKey, R"(json:"access_key,omitempty")");
    MV_FIELD(SessionToken, R"(json:"session_token,omitempty")");
    MV_FIELD(Region, R"(json:"region,omitempty")");
    MV_FIELD(UseGatewayCloudIdentity, R"(json:"use_gw_cloud_identity,omitempty")");
    MV_FIELD(DefaultIdentityExternalIdOpt, R"(json:"gw_cloud_identity_external_id_opt,omitempty")");
  }
};

// Combines the AWS credentials with the cluster's endpoint and CA certificate. The credentials
// have eks_ keys of their own, so they are not interchangeable in JSON with the aws_ keys of the
// AWS record.
struct EKSTargetDetails {
  std::string EKSAccessID;
  std::string EKSSecretAccessKey;
  std::string EKSRegion;
  std::string EKSClusterName;
  std::string EKSClusterEndpoint;
  std::string EKSClusterCACertificate;
  bool EKSUseDefaultIdentity = false;
  void Reflect(reflect::DeferredFields auto& f) {
    // The key says access_key_id although the member is called EKSAccessID; go by the key when
    // matching stored JSON.
    MV_FIELD(EKSAccessID, R"(json:"eks_access_key_id,omitempty")");
    MV_FIELD(EKSSecretAccessKey, R"(json:"eks_secret_access_key,omitempty")");
    MV_FIELD(EKSRegion, R"(json:"eks_region,omitempty")");
    MV_FIELD(EKSClusterName, R"(json:"eks_cluster_name,omitempty")");
    MV_FIELD(EKSClusterEndpoint, R"(json:"eks_cluster_endpoint,omitempty")");
    MV_FIELD(EKSClusterCACertificate, R"(json:"eks_cluster_ca_certificate,omitempty")");
    MV_FIELD(EKSUseDefaultIdentity, R"(json:"use_gw_cloud_identity,omitempty")");
  }
};

// Pairs the cluster's address and CA certificate with a service account. As in the EKS record, the
// identity flag does not clear or forbid the explicit credentials, so both can be present at once.
struct GKETargetDetails {
  std::string GKEClusterName;
  std::string GKEClusterEndpoint;
  std::string GKEClusterCACertificate;
  std::string GKEServiceAccountName;
  std::string GKEServiceAccountKey;
  bool GKEUseDefaultIdentity = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GKEClusterName, R"(json:"gke_cluster_name,omitempty")");
    MV_FIELD(GKEClusterEndpoint, R"(json:"gke_cluster_endpoint,omitempty")");
    MV_FIELD(GKEClusterCACertificate, R"(json:"gke_cluster_ca_certificate,omitempty")");
    MV_FIELD(GKEServiceAccountName, R"(json:"gke_service_account_name,omitempty")");
    MV_FIELD(GKEServiceAccountKey, R"(json:"gke_service_account_key,omitempty")");
    MV_FIELD(GKEUseDefaultIdentity, R"(json:"use_gw_cloud_identity,omitempty")");
  }
};

// Has room for a bearer token and for a client certificate with its key at the same time.
// K8sAuthType names the kind in use, and the record does not check that the matching fields are
// filled.
struct NativeK8sTargetDetails {
  std::string K8sClusterEndpoint;
  std::string K8sClusterCACertificate;
  std::string K8sBearerToken;
  bool K8sUseDefaultIdentity = false;
  // The default is the empty text, which is neither "token" nor "certificate", so readers need a
  // branch for an unset type. Unlike GithubScope, this type has no IsValid to call.
  NativeK8sAuthType K8sAuthType;
  std::string K8sClientCertData;
  std::string K8sClientKeyData;
  std::string K8sClusterName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(K8sClusterEndpoint, R"(json:"k8s_cluster_endpoint,omitempty")");
    MV_FIELD(K8sClusterCACertificate, R"(json:"k8s_cluster_ca_certificate,omitempty")");
    MV_FIELD(K8sBearerToken, R"(json:"k8s_bearer_token,omitempty")");
    // The key here is use_gw_service_account, not the use_gw_cloud_identity of the cloud records.
    // Code that looks for the common key in raw JSON does not find this flag.
    MV_FIELD(K8sUseDefaultIdentity, R"(json:"use_gw_service_account,omitempty")");
    MV_FIELD(K8sAuthType, R"(json:"k8s_auth_type,omitempty")");
    MV_FIELD(K8sClientCertData, R"(json:"k8s_client_cert_data,omitempty")");
    MV_FIELD(K8sClientKeyData, R"(json:"k8s_client_key_data,omitempty")");
    MV_FIELD(K8sClusterName, R"(json:"k8s_cluster_name,omitempty")");
  }
};

// ---- DevOps and SaaS services ----

struct ChefTargetDetails {
  std::string ChefServerUsername;
  std::string ChefServerKey;
  std::string ChefServerURL;
  // False unless set, so a record that says nothing about it does not ask for the skip.
  bool ChefSkipSSL = false;
  // Host name and port are stored beside ChefServerURL, not computed from it. A change to the URL
  // does not update them.
  std::string ChefServerHostName;
  // Text and not a number: an unset port is the empty string, and a consumer that needs a number
  // has to parse it and handle text that is not one.
  std::string ChefServerPort;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ChefServerUsername, R"(json:"chef_server_username,omitempty")");
    MV_FIELD(ChefServerKey, R"(json:"chef_server_key,omitempty")");
    MV_FIELD(ChefServerURL, R"(json:"chef_server_url,omitempty")");
    MV_FIELD(ChefSkipSSL, R"(json:"chef_skip_ssl,omitempty")");
    MV_FIELD(ChefServerHostName, R"(json:"chef_server_host_name,omitempty")");
    MV_FIELD(ChefServerPort, R"(json:"chef_server_port,omitempty")");
  }
};

struct ArtifactoryTargetDetails {
  std::string ArtifactoryAdminUsername;
  std::string ArtifactoryAdminApiKey;
  std::string ArtifactoryBaseURL;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ArtifactoryAdminUsername, R"(json:"artifactory_admin_username,omitempty")");
    // The key ends in apikey, without the underscore that the api_key of the language-model
    // records has. Keep the spelling, since existing JSON is matched by it.
    MV_FIELD(ArtifactoryAdminApiKey, R"(json:"artifactory_admin_apikey,omitempty")");
    MV_FIELD(ArtifactoryBaseURL, R"(json:"artifactory_base_url,omitempty")");
  }
};

struct GithubTargetDetails {
  // Zero stands for "not set": the tag has omitempty, so an id of 0 and an absent id are the same
  // in JSON.
  int64_t GithubAppId = 0;
  std::string GithubAppPrivateKey;
  std::string GithubBaseURL;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GithubAppId, R"(json:"github_app_id,omitempty")");
    MV_FIELD(GithubAppPrivateKey, R"(json:"github_app_private_key,omitempty")");
    MV_FIELD(GithubBaseURL, R"(json:"github_base_url,omitempty")");
  }
};

struct GitlabTargetDetails {
  std::string GitlabAccessToken;
  std::string GitlabURL;
  std::string GitlabCertificate;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GitlabAccessToken, R"(json:"gitlab_access_token,omitempty")");
    MV_FIELD(GitlabURL, R"(json:"gitlab_url,omitempty")");
    MV_FIELD(GitlabCertificate, R"(json:"gitlab_certificate,omitempty")");
  }
};

// One record serves several products and ways to sign in. There is a general URL and token, and a
// separate URL and token each for Jira and Confluence; no fallback from one to the other is made
// here, so a reader that wants one must code it.
struct AtlassianTargetDetails {
  std::string AtlassianURL;
  std::string AtlassianEmail;
  std::string AtlassianToken;
  std::string AtlassianAutomationKey;
  // Deployment and authentication type are plain strings with no set of allowed values declared
  // here, so an unknown text is stored as it is and a reader needs a default branch.
  std::string AtlassianDeploymentType;
  std::string AtlassianAuthType;
  // A list of free texts that keeps its order and any duplicates. An empty list and an absent key
  // read the same, because the tag has omitempty.
  std::vector<std::string> AtlassianProducts;
  std::string AtlassianCloudID;
  std::string AtlassianClientID;
  std::string AtlassianClientSecret;
  std::string AtlassianJiraURL;
  std::string AtlassianJiraToken;
  std::string AtlassianConfluenceURL;
  std::string AtlassianConfluenceToken;
  std::string AtlassianCACertificate;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AtlassianURL, R"(json:"atlassian_url,omitempty")");
    MV_FIELD(AtlassianEmail, R"(json:"atlassian_email,omitempty")");
    MV_FIELD(AtlassianToken, R"(json:"atlassian_token,omitempty")");
    MV_FIELD(AtlassianAutomationKey, R"(json:"atlassian_automation_key,omitempty")");
    MV_FIELD(AtlassianDeploymentType, R"(json:"atlassian_deployment_type,omitempty")");
    MV_FIELD(AtlassianAuthType, R"(json:"atlassian_auth_type,omitempty")");
    MV_FIELD(AtlassianProducts, R"(json:"atlassian_products,omitempty")");
    MV_FIELD(AtlassianCloudID, R"(json:"atlassian_cloud_id,omitempty")");
    MV_FIELD(AtlassianClientID, R"(json:"atlassian_client_id,omitempty")");
    MV_FIELD(AtlassianClientSecret, R"(json:"atlassian_client_secret,omitempty")");
    MV_FIELD(AtlassianJiraURL, R"(json:"atlassian_jira_url,omitempty")");
    MV_FIELD(AtlassianJiraToken, R"(json:"atlassian_jira_token,omitempty")");
    MV_FIELD(AtlassianConfluenceURL, R"(json:"atlassian_confluence_url,omitempty")");
    MV_FIELD(AtlassianConfluenceToken, R"(json:"atlassian_confluence_token,omitempty")");
    MV_FIELD(AtlassianCACertificate, R"(json:"atlassian_ca_certificate,omitempty")");
  }
};

struct DockerhubTargetDetails {
  std::string UserName;
  std::string Password;
  void Reflect(reflect::DeferredFields auto& f) {
    // The key is user_name with an underscore, whereas the Splunk record uses username. The two
    // are not interchangeable.
    MV_FIELD(UserName, R"(json:"user_name,omitempty")");
    MV_FIELD(Password, R"(json:"password,omitempty")");
  }
};

// Carries the inputs of more than one sign-in flow together: client secret, password with security
// token, and private key. AuthFlow is a plain string, and the record does not check that the
// fields belonging to it are filled.
struct SalesforceTargetDetails {
  std::string AuthFlow;
  std::string TenantUrl;
  std::string ClientId;
  std::string Username;
  std::string ClientSecret;
  std::string Password;
  std::string SecurityToken;
  // Byte vectors, unlike the text keys of the other records, so the content may hold zero bytes or
  // data that is not valid text. Use the vector's size and do not treat it as a C string.
  std::vector<uint8_t> AppPrivateKey;
  std::vector<uint8_t> CACertData;
  std::string CACertName;
  void Reflect(reflect::DeferredFields auto& f) {
    // auth_flow, tenant_url and, at the end, ca_cert_name have no omitempty and are written even
    // when empty; the other keys are left out when they have no value.
    MV_FIELD(AuthFlow, R"(json:"auth_flow")");
    MV_FIELD(TenantUrl, R"(json:"tenant_url")");
    MV_FIELD(ClientId, R"(json:"client_id,omitempty")");
    MV_FIELD(Username, R"(json:"user_name,omitempty")");
    MV_FIELD(ClientSecret, R"(json:"client_secret,omitempty")");
    MV_FIELD(Password, R"(json:"password,omitempty")");
    MV_FIELD(SecurityToken, R"(json:"security_token,omitempty")");
    MV_FIELD(AppPrivateKey, R"(json:"app_private_key,omitempty")");
    MV_FIELD(CACertData, R"(json:"ca_cert_data,omitempty")");
    MV_FIELD(CACertName, R"(json:"ca_cert_name")");
  }
};

// No tag of this record has omitempty, so all five keys appear in the JSON even for a
// default-constructed record. Both ports are text, with the empty string for "not set".
struct PingTargetDetails {
  std::string PingURL;
  std::string PrivilegedUser;
  std::string UserPassword;
  std::string AdministrativePort;
  std::string AuthorizationPort;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(PingURL, R"(json:"ping_url")");
    MV_FIELD(PrivilegedUser, R"(json:"privileged_user")");
    MV_FIELD(UserPassword, R"(json:"user_password")");
    MV_FIELD(AdministrativePort, R"(json:"administrative_port")");
    MV_FIELD(AuthorizationPort, R"(json:"authorization_port")");
  }
};

struct HashiVaultTargetDetails {
  std::string VaultURL;
  std::string VaultToken;
  // A single string in spite of the plural name. It is not split here, so a reader must not expect
  // a list.
  std::string VaultNamespaces;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(VaultURL, R"(json:"vault_url,omitempty")");
    MV_FIELD(VaultToken, R"(json:"vault_token,omitempty")");
    MV_FIELD(VaultNamespaces, R"(json:"vault_namespaces,omitempty")");
  }
};

// Token rotation state of a Splunk target or rotated secret.
struct SplunkPayload {
  std::string Token;
  std::string TokenID;
  std::string Audience;
  std::string TokenOwner;
  std::string HecTokenName;
  // Text, unlike the optional time of the Azure record. Nothing is parsed when the record is
  // filled, so a malformed date comes to light only where the text is interpreted.
  std::string ExpirationDate;
  // A count of whole days. Zero is the same as absent in JSON because of omitempty, so a validity
  // of 0 days cannot be told from "not set".
  int64_t ValidityPeriodDays = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Token, R"(json:"token,omitempty")");
    MV_FIELD(TokenID, R"(json:"token_id,omitempty")");
    MV_FIELD(Audience, R"(json:"audience,omitempty")");
    MV_FIELD(TokenOwner, R"(json:"token_owner,omitempty")");
    MV_FIELD(HecTokenName, R"(json:"hec_token_name,omitempty")");
    MV_FIELD(ExpirationDate, R"(json:"expiration_date,omitempty")");
    MV_FIELD(ValidityPeriodDays, R"(json:"validity_period_days,omitempty")");
  }
};

// Supports tokens as well as user name and password, with AuthMode as an unchecked plain string.
// Audience, TokenOwner and Token also exist inside the nested payload under the same keys; the
// nesting keeps them apart, and no code here copies values between the two levels.
struct SplunkTargetDetails {
  std::string SplunkURL;
  bool UseTLS = false;
  std::string AuthMode;
  std::string Audience;
  std::string TokenOwner;
  std::string Username;
  std::string Password;
  // The type is qualified with types:: because the member has the same name and would otherwise
  // change the meaning of SplunkPayload inside the struct. Being optional, it separates "no
  // rotation state" from a state whose fields are all empty, so test it before use.
  std::optional<types::SplunkPayload> SplunkPayload;
  std::string Token;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SplunkURL, R"(json:"splunk_url,omitempty")");
    // Written even when false, since the tag has no omitempty; a reader of the JSON sees an
    // explicit choice and not a missing key.
    MV_FIELD(UseTLS, R"(json:"use_tls")");
    MV_FIELD(AuthMode, R"(json:"auth_mode,omitempty")");
    MV_FIELD(Audience, R"(json:"audience,omitempty")");
    MV_FIELD(TokenOwner, R"(json:"token_owner,omitempty")");
    MV_FIELD(Username, R"(json:"username,omitempty")");
    MV_FIELD(Password, R"(json:"password,omitempty")");
    MV_FIELD(SplunkPayload, R"(json:"splunk_payload,omitempty")");
    MV_FIELD(Token, R"(json:"token,omitempty")");
  }
};

struct OktaTargetDetails {
  std::string OktaURL;
  std::string OktaApiToken;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(OktaURL, R"(json:"okta_url,omitempty")");
    MV_FIELD(OktaApiToken, R"(json:"okta_api_token,omitempty")");
  }
};

struct KeycloakTargetDetails {
  std::string KeycloakURL;
  std::string KeycloakRealm;
  std::string KeycloakClientID;
  std::string KeycloakClientSecret;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(KeycloakURL, R"(json:"keycloak_url,omitempty")");
    MV_FIELD(KeycloakRealm, R"(json:"keycloak_realm,omitempty")");
    MV_FIELD(KeycloakClientID, R"(json:"keycloak_client_id,omitempty")");
    MV_FIELD(KeycloakClientSecret, R"(json:"keycloak_client_secret,omitempty")");
  }
};

// ---- language-model providers ----

struct OpenAITargetDetails {
  // The member is called BaseURL in all the language-model records, but each has its own JSON key,
  // here openai_url. Shared code can use the member name, while raw JSON has to be read per
  // provider.
  std::string BaseURL;
  std::string ApiKey;
  std::string ApiKeyID;
  std::string OrganizationID;
  std::string ProjectId;
  // A plain string with no allowed values declared here. The API key fields and the OAuth fields
  // can be filled together, so the record alone does not enforce a single mode.
  std::string AuthMode;
  std::string OAuthAccessToken;
  std::string OAuthRefreshToken;
  std::string OAuthAccountID;
  // Stored as text, so comparing it with a clock needs parsing first, with the empty string
  // handled as "no refresh recorded".
  std::string OAuthLastRefresh;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(BaseURL, R"(json:"openai_url,omitempty")");
    MV_FIELD(ApiKey, R"(json:"api_key,omitempty")");
    MV_FIELD(ApiKeyID, R"(json:"api_key_id,omitempty")");
    MV_FIELD(OrganizationID, R"(json:"organization_id,omitempty")");
    MV_FIELD(ProjectId, R"(json:"project_id,omitempty")");
    MV_FIELD(AuthMode, R"(json:"auth_mode,omitempty")");
    MV_FIELD(OAuthAccessToken, R"(json:"oauth_access_token,omitempty")");
    MV_FIELD(OAuthRefreshToken, R"(json:"oauth_refresh_token,omitempty")");
    MV_FIELD(OAuthAccountID, R"(json:"oauth_account_id,omitempty")");
    MV_FIELD(OAuthLastRefresh, R"(json:"oauth_last_refresh,omitempty")");
  }
};

// Offers an API key, or the gateway identity together with the WIF fields. The record does not
// check the combination: the flag can be true while the WIF fields are empty.
struct AnthropicTargetDetails {
  std::string BaseURL;
  std::string ApiKey;
  bool UseGatewayCloudIdentity = false;
  std::string WIFOrganizationID;
  std::string WIFServiceAccountID;
  std::string WIFFederationRuleID;
  std::string WIFWorkspaceID;
  std::string WIFIdentityTokenSource;
  std::string WIFAzureAudience;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(BaseURL, R"(json:"anthropic_url,omitempty")");
    MV_FIELD(ApiKey, R"(json:"api_key,omitempty")");
    MV_FIELD(UseGatewayCloudIdentity, R"(json:"use_gw_cloud_identity,omitempty")");
    MV_FIELD(WIFOrganizationID, R"(json:"wif_organization_id,omitempty")");
    MV_FIELD(WIFServiceAccountID, R"(json:"wif_service_account_id,omitempty")");
    MV_FIELD(WIFFederationRuleID, R"(json:"wif_federation_rule_id,omitempty")");
    MV_FIELD(WIFWorkspaceID, R"(json:"wif_workspace_id,omitempty")");
    MV_FIELD(WIFIdentityTokenSource, R"(json:"wif_identity_token_source,omitempty")");
    MV_FIELD(WIFAzureAudience, R"(json:"wif_azure_audience,omitempty")");
  }
};

// Written out by hand because of TeamID; the macro below produces only records with exactly a URL
// and a key.
struct GrokTargetDetails {
  std::string BaseURL;
  std::string ApiKey;
  std::string TeamID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(BaseURL, R"(json:"grok_url,omitempty")");
    MV_FIELD(ApiKey, R"(json:"api_key,omitempty")");
    MV_FIELD(TeamID, R"(json:"team_id,omitempty")");
  }
};

// The providers whose records hold only an API base URL and an API key,
// each URL under its own key.
#define MORVELIN_LLM_URL_AND_KEY_DETAILS(X) \
  X(GeminiTargetDetails, "gemini_url")      \
  X(BedrockTargetDetails, "bedrock_url")    \
  X(CustomLLMTargetDetails, "custom_llm_url")
// Generates one record from a name and a URL key. The key must be a string literal, because the
// tag is built by joining adjacent literals: "gemini_url" gives json:"gemini_url,omitempty". A raw
// string would not work for that tag, since macro parameters are not replaced inside a literal.
#define MORVELIN_DECLARE_LLM_DETAILS(Name, urlKey)        \
  struct Name {                                           \
    std::string BaseURL;                                  \
    std::string ApiKey;                                   \
    void Reflect(reflect::DeferredFields auto& f) {                    \
      MV_FIELD(BaseURL, "json:\"" urlKey ",omitempty\""); \
      MV_FIELD(ApiKey, R"(json:"api_key,omitempty")");    \
    }                                                     \
  };
// Defines the three records here, inside the namespace. A further provider of the same shape takes
// one more line in the list. Only the generating macro is undefined afterwards; the list stays
// available, so other code can expand it with a macro of its own.
MORVELIN_LLM_URL_AND_KEY_DETAILS(MORVELIN_DECLARE_LLM_DETAILS)
#undef MORVELIN_DECLARE_LLM_DETAILS

// ---- cloud scope records of secret-sync items ----

struct AwsParams {
  // Empty means that no organization is given; the key is then left out.
  std::string AwsOrganizationId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AwsOrganizationId, R"(json:"aws_organization_id,omitempty")");
  }
};

// Project, folder and organization ids are separate fields, and more than one can be set. GcpScope
// is a plain string without a check such as GithubScope has, so unknown values must be handled
// where it is read.
struct GcpParams {
  std::string GcpProjectId;
  std::string GcpScope;
  std::string GcpFolderId;
  std::string GcpOrganizationId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GcpProjectId, R"(json:"gcp_project_id,omitempty")");
    MV_FIELD(GcpScope, R"(json:"gcp_scope,omitempty")");
    MV_FIELD(GcpFolderId, R"(json:"gcp_folder_id,omitempty")");
    MV_FIELD(GcpOrganizationId, R"(json:"gcp_organization_id,omitempty")");
  }
};

struct GithubParams {
  // Qualified with types:: because the member shares its type's name. Filling the record does not
  // call IsValid, and a missing key leaves the scope empty, which IsValid rejects; call it before
  // choosing a branch by scope.
  types::GithubScope GithubScope;
  // This list and the environment list are independent of the scope: the record accepts
  // "repository-environment" with both lists empty, so the names a scope needs have to be checked
  // by its user.
  std::vector<std::string> GithubRepositoriesNames;
  std::string GithubOrganizationName;
  std::string GithubRepositoryAccess;
  std::vector<std::string> GithubEnvironmentsNames;
  // Zero means "not set" and is left out of the JSON, as with the app id of the GitHub target.
  int64_t GithubInstallationId = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(GithubScope, R"(json:"github_scope,omitempty")");
    MV_FIELD(GithubRepositoriesNames, R"(json:"github_repositories_names,omitempty")");
    MV_FIELD(GithubOrganizationName, R"(json:"github_organization_name,omitempty")");
    MV_FIELD(GithubRepositoryAccess, R"(json:"github_repository_access,omitempty")");
    MV_FIELD(GithubEnvironmentsNames, R"(json:"github_environments_names,omitempty")");
    MV_FIELD(GithubInstallationId, R"(json:"github_installation_id,omitempty")");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in target_details_clouds.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_TARGET_DETAILS_CLOUDS_RECORDS(X)    \
  X(morvelin::types::AWSGatewayCloudIdentityExternalIdOpt) \
  X(morvelin::types::AWSTargetDetails)                     \
  X(morvelin::types::AzureTargetDetails)                   \
  X(morvelin::types::GcpTargetDetails)                     \
  X(morvelin::types::AliCloudTargetDetails)                \
  X(morvelin::types::EKSTargetDetails)                     \
  X(morvelin::types::GKETargetDetails)                     \
  X(morvelin::types::NativeK8sTargetDetails)               \
  X(morvelin::types::ChefTargetDetails)                    \
  X(morvelin::types::ArtifactoryTargetDetails)             \
  X(morvelin::types::GithubTargetDetails)                  \
  X(morvelin::types::GitlabTargetDetails)                  \
  X(morvelin::types::AtlassianTargetDetails)               \
  X(morvelin::types::DockerhubTargetDetails)               \
  X(morvelin::types::SalesforceTargetDetails)              \
  X(morvelin::types::PingTargetDetails)                    \
  X(morvelin::types::HashiVaultTargetDetails)              \
  X(morvelin::types::SplunkPayload)                        \
  X(morvelin::types::SplunkTargetDetails)                  \
  X(morvelin::types::OktaTargetDetails)                    \
  X(morvelin::types::KeycloakTargetDetails)                \
  X(morvelin::types::OpenAITargetDetails)                  \
  X(morvelin::types::AnthropicTargetDetails)               \
  X(morvelin::types::GrokTargetDetails)                    \
  X(morvelin::types::AwsParams)                            \
  X(morvelin::types::GcpParams)                            \
  X(morvelin::types::GithubParams)
// Stands after the full definitions and outside the namespace, which is why the list uses
// qualified names. The .cpp file expands the same list with the instantiating macro, so the extern
// declarations and the instantiations cannot drift apart; a record added to the list gets both.
MORVELIN_TYPES_TARGET_DETAILS_CLOUDS_RECORDS(MORVELIN_REFLECT_EXTERN)
