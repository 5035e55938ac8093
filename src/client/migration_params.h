// The argument record of the gateway migration commands: one block of flags
// per migration kind, the pre-run validation of each kind, and the values the
// validation derives for the commands to send.
//
// Derived values live in plain members that Reflect does not report: they are
// no flags, have no JSON key and never travel in a relayed command (a gateway
// that runs the relayed command derives them again).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/optional_values.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/morvelin_api/voduv/migrations.h"
#include "infra/types/certificates.h"
#include "infra/types/locking.h"
#include "infra/types/password_policy.h"
#include "infra/types/target_types.h"

// The migration kinds, once, in the order of the supported-kinds list:
// X(kind word, command type suffix, block of GatewayMigrations, its record,
//   display name, list of voduv::MigrationsConfigPart, payload record,
//   payload field of voduv::Migration, per-kind commands: yes or no).
#define MORVELIN_GATEWAY_MIGRATION_KINDS(X)                                                                   \
  X("hashi", Hashi, Hasi, GatewayHasiMigration, "HashiCorp Vault", HashiMigrations, HashiPayload, HPayload,   \
    yes)                                                                                                      \
  X("aws", Aws, Aws, GatewayAwsMigration, "AWS", AWSSecretsMigrations, AWSPayload, AwsPayload, yes)          \
  X("gcp", Gcp, GCP, GatewayGCPMigration, "GCP", GCPSecretsMigrations, GCPPayload, GcpPayload, yes)          \
  X("k8s", K8s, K8s, GatewayK8sMigration, "Kubernetes", K8SMigrations, K8SPayload, K8SPayload, yes)          \
  X("azure_kv", AzureKV, Azure, GatewayAzureMigration, "Azure Key Vault", AzureKVMigrations, AzurePayload,   \
    AzurePayload, yes)                                                                                        \
  X("conjur", Conjur, Conjur, GatewayConjurMigration, "Conjur", ConjurMigrations, ConjurPayload,             \
    ConjurPayload, no)                                                                                        \
  X("active_directory", ActiveDirectory, ActiveDirectory, GatewayActiveDirectoryMigration, "Active Directory", \
    ActiveDirectoryMigrations, ActiveDirectoryPayload, ActiveDirectoryPayload, yes)                           \
  X("server_inventory", ServerInventory, ServerInventory, GatewayServerInventoryMigration, "Server Inventory", \
    ServerInventoryMigrations, ServerInventoryMigrationPayload, ServerInventoryPayload, yes)                  \
  X("certificate", Certificate, Certificate, GatewayCertificateMigration, "Certificate", CertificateMigrations, \
    CertificatePayload, CertificatePayload, yes)

namespace morvelin::client {

// The migration kinds in the order of the supported-kinds list.
const std::vector<std::string>& MigrationKinds();
// "hashi/aws/gcp/k8s/azure_kv/conjur/active_directory/server_inventory/certificate"
const std::string& SupportedMigrationTypes();

// Reads day counts (decimal, at least 1) into expiration events, in order;
// "%q is not a valid amount of days" for the first entry that is not one, or
// whose count of seconds does not fit a signed 64-bit number.
Result<std::vector<types::CertificateExpirationEvent>> parseDaysToExpirationEvents(
    const std::vector<std::string>& days);

struct GatewayHasiMigration {
  std::string HashiUrl;
  std::vector<std::string> HashiNamespaces;
  std::string HashiToken;
  std::string HashiTargetName;
  std::string HashiImportAsJson = "true";
  std::string HashiMetadataMode;
  std::string HashiQjnName;
  OptionalBool HashiDeleteRemote;
  void Reflect(reflect::DeferredFields auto& f) {
    f("HashiUrl", HashiUrl,
      R"x(cli:"U,hashi-url" usage:"HashiCorp Vault API URL, e.g. https://vault-mg.mycompany.com:8200 (relevant only for HasiCorp Vault migration)" json:"hashi-url")x");
    f("HashiNamespaces", HashiNamespaces,
      R"x(cli:"hashi-ns" usage:"HashiCorp Vault Namespaces is a list of namespaces which need to be imported into Morvelin Vault. For every provided namespace, all its child namespaces are imported as well, e.g. nmsp/subnmsp1/subnmsp2,nmsp/anothernmsp. By default, import all namespaces. To specify multiple namespaces use argument multiple times: --hashi-ns ns1 -hashi-ns ns2 (relevant only for HasiCorp Vault migration)" json:"hashi-ns")x");
    f("HashiToken", HashiToken,
      R"x(cli:"T,hashi-token" usage:"HashiCorp Vault access token with sufficient permissions to preform list & read operations on secrets objects (relevant only for HasiCorp Vault migration)" json:"hashi-token")x");
    f("HashiTargetName", HashiTargetName,
      R"x(cli:"target-name" nonBlank:"true" usage:"Name of existing target to use to create the migration" json:"target-name")x");
    f("HashiImportAsJson", HashiImportAsJson,
      R"x(cli:"hashi-json" dft:"true" usage:"Import secret key as json value or independent secrets (relevant only for HasiCorp Vault migration)" json:"hashi-json")x");
    f("HashiMetadataMode", HashiMetadataMode,
      R"x(cli:"hashi-metadata-mode" usage:"Controls the amount of HashiCorp Vault secret metadata migrated with each secret value. Options: none|minimal|full" json:"hashi-metadata-mode")x");
    f("HashiQjnName", HashiQjnName, R"x(cli:"qjn-name" nonBlank:"true" usage:"Pellowin name" json:"qjn-name")x");
    f("HashiDeleteRemote", HashiDeleteRemote,
      R"x(cli:"delete-remote" usage:"Delete the secret from the remote target as well, relevant only when qjn-name is not empty (relevant only for HasiCorp Vault migration)" json:"delete-remote")x");
  }
  Result<void> validateHasiInputs(bool isUpdate);
};

struct GatewayAwsMigration {
  std::string AwsKey;
  std::string AwsSecret;
  std::string AwsRegion = "us-east-2";
  void Reflect(reflect::DeferredFields auto& f) {
    f("AwsKey", AwsKey,
      R"x(cli:"I,aws-key-id" usage:"AWS Access Key ID with sufficient permissions to get all secrets, e.g. 'arn:aws:secretsmanager:[Region]:[AccountId]:secret:[/path/to/secrets/*]' (relevant only for AWS migration)" json:"aws-key-id")x");
    f("AwsSecret", AwsSecret,
      R"x(cli:"K,aws-key" usage:"AWS Secret Access Key (relevant only for AWS migration)" json:"aws-key")x");
    f("AwsRegion", AwsRegion,
      R"x(cli:"aws-region" dft:"us-east-2" usage:"AWS region of the required Secrets Manager (relevant only for AWS migration)" json:"aws-region")x");
  }
  Result<void> validateAwsInputs() const;
};

struct GatewayGCPMigration {
  std::string ServiceAccountKeyFilePath;
  std::string ServiceAccountKey;
  bool GCPUseDefaultIdentity = false;
  std::string GcpProjectId;
  // Derived: the decoded key.
  std::string ServiceAccountKeyDecoded;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ServiceAccountKeyFilePath", ServiceAccountKeyFilePath,
      R"x(cli:"g,gcp-key-file-path" usage:"Path to file with the base64-encoded GCP Service Account private key with sufficient permissions to Secrets Manager, Minimum required permission is Secret Manager Secret Accessor, e.g. 'roles/secretmanager.secretAccessor' (relevant only for GCP migration)" json:"-")x");
    f("ServiceAccountKey", ServiceAccountKey,
      R"x(cli:"G,gcp-key-data" usage:"Base64-encoded GCP Service Account private key text with sufficient permissions to Secrets Manager, Minimum required permission is Secret Manager Secret Accessor, e.g. 'roles/secretmanager.secretAccessor' (relevant only for GCP migration)" json:"gcp-key")x");
    f("GCPUseDefaultIdentity", GCPUseDefaultIdentity,
      R"x(cli:"use-gw-cloud-identity" usage:"Use the GW's Cloud IAM" json:"use-gw-cloud-identity")x");
    f("GcpProjectId", GcpProjectId,
      R"x(cli:"gcp-project-id" usage:"GCP Project ID (cross-project override)" json:"gcp-project-id")x");
  }
  Result<void> validateGCPInputs(bool isCurl);
};

struct GatewayK8sMigration {
  std::string K8SNamespace;
  std::string K8SServer;
  bool K8SSkipSystem = false;
  std::vector<uint8_t> K8SCA;
  std::vector<uint8_t> K8SClientCert;
  std::vector<uint8_t> K8SClientKey;
  std::string K8SUsername;
  std::string K8SPassword;
  std::string K8SToken;
  void Reflect(reflect::DeferredFields auto& f) {
    f("K8SNamespace", K8SNamespace,
      R"x(cli:"k8s-namespace" usage:"K8s Namespace, Use this field to import secrets from a particular namespace only. By default, the secrets are imported from all namespaces (relevant only for K8s migration)" json:"k8s-namespace")x");
    f("K8SServer", K8SServer,
      R"x(cli:"k8s-url" usage:"K8s API Server URL, e.g. https://k8s-api.mycompany.com:6443 (relevant only for K8s migration)" json:"k8s-url")x");
    f("K8SSkipSystem", K8SSkipSystem,
      R"x(cli:"k8s-skip-system" usage:"K8s Skip Control Plane Secrets, This option allows to avoid importing secrets from system namespaces (relevant only for K8s migration)" json:"k8s-skip-system")x");
    f("K8SCA", K8SCA,
      R"x(cli:"k8s-ca-certificate" usage:"K8s Cluster CA certificate (relevant only for K8s migration with Certificate Authentication method)" json:"k8s-ca-certificate")x");
    f("K8SClientCert", K8SClientCert,
      R"x(cli:"k8s-client-cert" usage:"K8s Client certificate with sufficient permission to list and get secrets in the namespace(s) you selected (relevant only for K8s migration with Certificate Authentication method)" json:"k8s-client-certificate")x");
    f("K8SClientKey", K8SClientKey,
      R"x(cli:"k8s-client-key" usage:"K8s Client key (relevant only for K8s migration with Certificate Authentication method)" json:"k8s-client-key")x");
    f("K8SUsername", K8SUsername,
      R"x(cli:"k8s-username" usage:"K8s Client username with sufficient permission to list and get secrets in the namespace(s) you selected (relevant only for K8s migration with Password Authentication method)" json:"k8s-username")x");
    f("K8SPassword", K8SPassword,
      R"x(cli:"k8s-password" usage:"K8s Client password (relevant only for K8s migration with Password Authentication method)" json:"k8s-password")x");
    f("K8SToken", K8SToken,
      R"x(cli:"k8s-token" usage:"K8s Bearer Token with sufficient permission to list and get secrets in the namespace(s) you selected (relevant only for K8s migration with Token Authentication method)" json:"k8s-token")x");
  }
  Result<void> validateK8sInputs() const;
};

struct GatewayAzureMigration {
  std::string AzureName;
  std::string AzureTenant;
  std::string AzureClient;
  std::string AzureSecret;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AzureName", AzureName,
      R"x(cli:"v,azure-kv-name" usage:"Azure Key Vault Name (relevant only for Azure Key Vault migration)" json:"azure-kv-name")x");
    f("AzureTenant", AzureTenant,
      R"x(cli:"a,azure-tenant-id" usage:"Azure Key Vault Access tenant ID (relevant only for Azure Key Vault migration)" json:"azure-tenant-id")x");
    f("AzureClient", AzureClient,
      R"x(cli:"c,azure-client-id" usage:"Azure Key Vault Access client ID, should be Azure AD App with a service principal (relevant only for Azure Key Vault migration)" json:"azure-client-id")x");
    f("AzureSecret", AzureSecret,
      R"x(cli:"s,azure-secret" usage:"Azure Key Vault secret (relevant only for Azure Key Vault migration)" json:"azure-secret")x");
  }
  Result<void> validateAzureInputs() const;
};

struct GatewayConjurMigration {
  std::string ConjurURL;
  std::string ConjurAccount;
  std::string ConjurUsername;
  std::string ConjurApiKey;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ConjurURL", ConjurURL,
      R"x(cli:"conjur-url" usage:"Conjur server base URL (relevant only for Conjur migration). If conjur-url is HTTPS and Conjur uses a private CA/self-signed certificate, make the CA bundle available on the Gateway and set CONJUR_SSL_CERT_PATH to its path." json:"conjur-url")x");
    f("ConjurAccount", ConjurAccount,
      R"x(cli:"conjur-account" usage:"Conjur account name set on your Conjur server (relevant only for Conjur migration)" json:"conjur-account")x");
    f("ConjurUsername", ConjurUsername,
      R"x(cli:"conjur-username" usage:"Conjur username used to authenticate (relevant only for Conjur migration)" json:"conjur-username")x");
    f("ConjurApiKey", ConjurApiKey,
      R"x(cli:"conjur-api-key" usage:"Conjur API Key for the specified user (relevant only for Conjur migration)" json:"conjur-api-key")x");
  }
  Result<void> validateConjurInputs() const;
};

struct GatewayActiveDirectoryMigration {
  std::optional<std::string> AdTargetNameV2;
  std::string AdTargetName;
  std::optional<std::string> AdDomainNameV2;
  std::string AdDomainName;
  std::optional<std::string> AdUserBaseDNV2;
  std::string AdUserBaseDN;
  std::optional<std::string> AdDomainUsersPathTemplateV2;
  std::string AdDomainUsersPathTemplate;
  std::optional<std::string> AdUserGroupsV2;
  std::string AdUserGroups;
  std::string AdDiscoverLocalUsersDeprecated;
  std::optional<std::string> AdTargetsPathTemplateV2;
  std::string AdTargetsPathTemplate;
  std::optional<std::string> AdLocalUsersPathTemplateV2;
  std::string AdLocalUsersPathTemplate;
  std::string AdCertificatesPathTemplate;
  std::string AdUseAI;
  std::optional<std::string> AdComputerBaseDNV2;
  std::string AdComputerBaseDN;
  std::optional<std::string> AdLocalUsersIgnoreV2;
  std::string AdLocalUsersIgnore;
  std::string AdOsFilter;
  std::string TargetsType = "windows";
  std::string AdSshPort = "22";
  std::string AdWinrmPort = "5986";
  std::string AdWinrmOverHttp = "false";
  std::string AdTargetFormat = "linked";
  std::string AdDiscoverServices = "false";
  std::string AdDiscoverIISApp = "false";
  std::vector<std::string> AdDiscoverTypes;
  std::optional<std::string> AdTVXEnableRDPV2;
  std::string AdTVXEnableRDP;
  std::optional<std::string> AdAutoRotateV2;
  std::string AdAutoRotate;
  std::optional<int32_t> AdRotationIntervalV2;
  int32_t AdRotationInterval = 0;
  std::optional<int32_t> AdRotationHourV2;
  int32_t AdRotationHour = 0;
  std::vector<std::string> AdCertificatesExpirationEventsInDays;
  std::string EnablePasswordPolicy;
  std::string PasswordLength;
  std::string SkipDryRun;

  // Derived by the validation.
  std::optional<std::vector<std::string>> AdUserGroupList;
  bool AdDiscoverLocalUsersBooleanDeprecated = false;
  bool AdUseAIBoolean = false;
  std::set<std::string> AdLocalUsersIgnoreList;
  bool AdWinrmOverHttpBoolean = false;
  types::TargetFormatType ParsedTargetFormat;
  bool AdDiscoverServicesBoolean = false;
  bool AdDiscoverIISAppBoolean = false;
  types::DiscoveryTypes ParsedDiscoveryTypes;
  bool AdTVXEnableRDPBoolean = false;
  bool AdAutoRotateBoolean = false;
  bool EnablePasswordPolicyBoolean = false;
  std::optional<types::PasswordPolicyInfo> PasswordPolicyInfo;
  bool SkipDryRunBoolean = false;

  void Reflect(reflect::Fields& f);
  // Copies every current value that was given (non-empty) over its legacy field.
  void UpdateBCParams();
  Result<void> validateActiveDirectoryInputs(bool isUpdate);
  bool PasswordPolicyExplicit() const { return passwordPolicyExplicit; }
  bool SkipDryRunExplicit() const { return skipDryRunExplicit; }

 private:
  bool passwordPolicyExplicit = false;
  bool skipDryRunExplicit = false;
};

// The discovery types named by --ad-discovery-types, or the default set.
Result<types::DiscoveryTypes> parseStringsToDiscoverTypes(const GatewayActiveDirectoryMigration& m);

struct GatewayServerInventoryMigration {
  std::string SiTargetName;
  std::string SiUsersPathTemplate;
  std::string SiLocalUsersIgnore;
  std::string SiTVXEnableRDP = "false";
  std::string SiAutoRotate;
  int32_t SiRotationInterval = 0;
  int32_t SiRotationHour = 0;
  std::string SiUserGroups;

  // Derived by the validation.
  std::set<std::string> SiLocalUsersIgnoreList;
  bool SiTVXEnableRDPBoolean = false;
  bool SiAutoRotateBoolean = false;
  std::optional<std::vector<std::string>> SiUserGroupList;

  void Reflect(reflect::DeferredFields auto& f) {
    f("SiTargetName", SiTargetName,
      R"x(cli:"si-target-name" nonBlank:"true" prefixed:"true" usage:"SSH, Windows or Linked Target Name. (Relevant only for Server Inventory migration)" json:"si-target-name")x");
    f("SiUsersPathTemplate", SiUsersPathTemplate,
      R"x(cli:"si-users-path-template" usage:"Path location template for migrating users as Rotated Secrets e.g.: .../Users/{{COMPUTER_NAME}}/{{USERNAME}} (Relevant only for Server Inventory migration)" json:"si-users-path-template")x");
    f("SiLocalUsersIgnore", SiLocalUsersIgnore,
      R"x(cli:"si-users-ignore" usage:"Comma-separated list of Local Users which should not be migrated (Relevant only for Server Inventory migration)" json:"si-users-ignore")x");
    f("SiTVXEnableRDP", SiTVXEnableRDP,
      R"x(cli:"si-tvx-enable-rdp" dft:"false" usage:"Enable/Disable RDP Trellant for the migrated local users rotated secrets. Default is false: rotated secrets will not be created with TVX (Relevant only for Server Inventory migration)" json:"si-tvx-enable-rdp")x");
    f("SiAutoRotate", SiAutoRotate,
      R"x(cli:"si-auto-rotate" usage:"Enable/Disable automatic/recurrent rotation for migrated secrets. Default is false: only manual rotation is allowed for migrated secrets. If set to true, this command should be combined with --si-rotation-interval and --si-rotation-hour parameters (Relevant only for Server Inventory migration)" json:"si-auto-rotate")x");
    f("SiRotationInterval", SiRotationInterval,
      R"x(cli:"si-rotation-interval" usage:"The number of days to wait between every automatic rotation [1-365] (Relevant only for Server Inventory migration)" json:"si-rotation-interval")x");
    f("SiRotationHour", SiRotationHour,
      R"x(cli:"si-rotation-hour" usage:"The hour of the scheduled rotation in UTC (Relevant only for Server Inventory migration)" json:"si-rotation-hour")x");
    f("SiUserGroups", SiUserGroups,
      R"x(cli:"si-user-groups" usage:"Comma-separated list of groups to migrate users from. If empty, all users from all groups will be migrated (Relevant only for Server Inventory migration)" json:"si-user-groups")x");
  }
  Result<void> validateServerInventoryInputs();
  // Meaningful once the validation has filled the derived fields.
  voduv::ServerInventoryPayload GetServerInventoryPayload(int64_t targetID) const;
};

struct ExpirationEventsParams {
  std::vector<std::string> ExpirationEventsInDays;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ExpirationEventsInDays", ExpirationEventsInDays,
      R"x(cli:"expiration-event-in" usage:"How many days before the expiration of the certificate would you like to be notified (use multiple times: --expiration-event-in 1 --expiration-event-in 5)" json:"expiration-event-in")x");
  }
  Result<std::vector<types::CertificateExpirationEvent>> ParseExpirationEvents() const {
    return parseDaysToExpirationEvents(ExpirationEventsInDays);
  }
};

struct GatewayCertificateMigration {
  std::string Hosts;
  std::string ExcludeHosts;
  std::string PortRanges = "443";
  client::ExpirationEventsParams ExpirationEventsParams;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Hosts", Hosts,
      R"x(cli:"o,hosts" usage:"A comma separated list of IPs, CIDR ranges, or DNS names to scan" json:"hosts")x");
    f("ExcludeHosts", ExcludeHosts,
      R"x(cli:"x,exclude-hosts" usage:"A comma separated list of IPs, CIDR ranges, or DNS names to exclude from the scan" json:"exclude-hosts")x");
    f("PortRanges", PortRanges,
      R"x(cli:"p,port-ranges" dft:"443" usage:"A comma separated list of port ranges. Example: 80,8080-8085" json:"port-ranges")x");
    f.Embed("ExpirationEventsParams", ExpirationEventsParams);
  }
  Result<void> validateCertificateScanningInputs() const;
  Result<std::vector<types::CertificateExpirationEvent>> ParseExpirationEvents() const {
    return ExpirationEventsParams.ParseExpirationEvents();
  }
};

struct GatewayMigrations {
  GatewayGCPMigration GCP;
  GatewayHasiMigration Hasi;
  GatewayAwsMigration Aws;
  GatewayAzureMigration Azure;
  GatewayConjurMigration Conjur;
  GatewayK8sMigration K8s;
  GatewayActiveDirectoryMigration ActiveDirectory;
  GatewayServerInventoryMigration ServerInventory;
  GatewayCertificateMigration Certificate;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("GatewayGCPMigration", GCP);
    f.Embed("GatewayHasiMigration", Hasi);
    f.Embed("GatewayAwsMigration", Aws);
    f.Embed("GatewayAzureMigration", Azure);
    f.Embed("GatewayConjurMigration", Conjur);
    f.Embed("GatewayK8sMigration", K8s);
    f.Embed("GatewayActiveDirectoryMigration", ActiveDirectory);
    f.Embed("GatewayServerInventoryMigration", ServerInventory);
    f.Embed("GatewayCertificateMigration", Certificate);
  }

  // Validates the block of the named kind as for a create.
  Result<void> ValidateGatewayMigrationInput(const std::string& kind, bool isCurl);
  // Finds the kind of an update from the fields that are set and validates
  // that block; the kind found is returned with the error as well.
  std::pair<std::string, Result<void>> ValidateGatewayMigrationUpdateInput(bool isCurl);

  void UpdateBCParams() { ActiveDirectory.UpdateBCParams(); }
  bool PasswordPolicyExplicit() const { return ActiveDirectory.PasswordPolicyExplicit(); }
  bool SkipDryRunExplicit() const { return ActiveDirectory.SkipDryRunExplicit(); }
  Result<std::vector<types::CertificateExpirationEvent>> ParseExpirationEvents() const {
    return Certificate.ParseExpirationEvents();
  }
  voduv::ServerInventoryPayload GetServerInventoryPayload(int64_t targetID) const {
    return ServerInventory.GetServerInventoryPayload(targetID);
  }
};

}  // namespace morvelin::client

// The type descriptions of these records are compiled once, in migration_params.cpp;
// every other unit calls them.
#define MORVELIN_CLIENT_MIGRATION_PARAMS_RECORDS(X)    \
  X(morvelin::client::GatewayHasiMigration)            \
  X(morvelin::client::GatewayAwsMigration)             \
  X(morvelin::client::GatewayGCPMigration)             \
  X(morvelin::client::GatewayK8sMigration)             \
  X(morvelin::client::GatewayAzureMigration)           \
  X(morvelin::client::GatewayConjurMigration)          \
  X(morvelin::client::GatewayActiveDirectoryMigration) \
  X(morvelin::client::GatewayServerInventoryMigration) \
  X(morvelin::client::ExpirationEventsParams)          \
  X(morvelin::client::GatewayCertificateMigration)     \
  X(morvelin::client::GatewayMigrations)
MORVELIN_CLIENT_MIGRATION_PARAMS_RECORDS(MORVELIN_REFLECT_EXTERN)
