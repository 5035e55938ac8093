#include "client/commands/gateway/migration_kinds.h"

#include "infra/types/text_ops.h"

namespace morvelin::commands {

namespace {

// The id of a platform target named by a migration.
Result<int64_t> lookupTargetID(sdk::Client* client, const std::string& name) {
  if (client == nullptr) return Fail("failed to get target: {}, Error: {}", name, "no platform client");
  auto got = client->GetTarget({.Name = name});
  if (!got) return Fail("failed to get target: {}, Error: {}", name, got.error().Message());
  return got->Target ? got->Target->TargetID : int64_t{0};
}

std::string trimmed(std::string_view s) { return std::string(types::textops::TrimSpace(s)); }

}  // namespace

Result<void> buildMigrationPayload(const MigrationPayloadInput& in, const client::GatewayHasiMigration& m,
                                   voduv::HashiPayload& p) {
  p.Namespaces = m.HashiNamespaces;
  p.ImportAsJson = m.HashiImportAsJson == "true";
  p.MetadataMode = m.HashiMetadataMode;
  p.QjnName = m.HashiQjnName;
  p.DeleteSyncOnDeletion = m.HashiDeleteRemote.value;
  if (!m.HashiTargetName.empty()) {
    MORVELIN_TRY(id, lookupTargetID(in.client, m.HashiTargetName));
    p.HashiTargetID = id;
    return {};
  }
  p.Token = m.HashiToken;
  p.Url = m.HashiUrl;
  return {};
}

Result<void> buildMigrationPayload(const MigrationPayloadInput&, const client::GatewayAwsMigration& m,
                                   voduv::AWSPayload& p) {
  p.Key = m.AwsKey;
  p.Secret = m.AwsSecret;
  p.Region = m.AwsRegion;
  return {};
}

Result<void> buildMigrationPayload(const MigrationPayloadInput&, const client::GatewayGCPMigration& m,
                                   voduv::GCPPayload& p) {
  if (m.GCPUseDefaultIdentity) {
    p.UseGwCloudIdentity = true;
    p.ProjectId = m.GcpProjectId;
  } else {
    p.Key = m.ServiceAccountKeyDecoded;
  }
  return {};
}

Result<void> buildMigrationPayload(const MigrationPayloadInput&, const client::GatewayK8sMigration& m,
                                   voduv::K8SPayload& p) {
  p.CA = m.K8SCA;
  p.ClientCert = m.K8SClientCert;
  p.ClientKey = m.K8SClientKey;
  p.Namespace = m.K8SNamespace;
  p.Server = m.K8SServer;
  p.SkipSystem = m.K8SSkipSystem;
  p.Username = m.K8SUsername;
  p.Password = m.K8SPassword;
  p.Token = m.K8SToken;
  return {};
}

Result<void> buildMigrationPayload(const MigrationPayloadInput&, const client::GatewayAzureMigration& m,
                                   voduv::AzurePayload& p) {
  p.Name = m.AzureName;
  p.Tenant = m.AzureTenant;
  p.Client = m.AzureClient;
  p.Secret = m.AzureSecret;
  return {};
}

Result<void> buildMigrationPayload(const MigrationPayloadInput&, const client::GatewayConjurMigration& m,
                                   voduv::ConjurPayload& p) {
  p.ConjurURL = m.ConjurURL;
  p.ConjurAccount = m.ConjurAccount;
  p.ConjurUsername = m.ConjurUsername;
  p.ConjurApiKey = m.ConjurApiKey;
  return {};
}

Result<void> buildMigrationPayload(const MigrationPayloadInput& in,
                                   const client::GatewayActiveDirectoryMigration& m,
                                   voduv::ActiveDirectoryPayload& p) {
  MORVELIN_TRY(id, lookupTargetID(in.client, m.AdTargetName));
  p.ActiveDirectoryTargetID = id;
  if (!m.AdCertificatesExpirationEventsInDays.empty()) {
    auto events = client::parseDaysToExpirationEvents(m.AdCertificatesExpirationEventsInDays);
    if (!events) return Fail(Wrapf(events.error(), "failed to parse certificate expiration events: {}"));
    p.CertificatesExpirationEvents = std::move(*events);
  }
  p.DomainName = m.AdDomainName;
  p.UserBaseDN = m.AdUserBaseDN;
  p.ComputerBaseDN = m.AdComputerBaseDN;
  p.DomainServerTargetsPathTemplate = m.AdTargetsPathTemplate;
  p.DomainUsersRotatedSecretsPathTemplate = m.AdDomainUsersPathTemplate;
  p.LocalUsersRotatedSecretsPathTemplate = m.AdLocalUsersPathTemplate;
  p.CertificatesPathTemplate = m.AdCertificatesPathTemplate;
  for (const auto& u : m.AdLocalUsersIgnoreList) p.LocalUsersIgnoreList[u] = true;
  p.UserGroups = m.AdUserGroupList.value_or(std::vector<std::string>{});
  p.EnableRdpTVX = m.AdTVXEnableRDPBoolean;
  p.DiscoverLocalUsers = m.AdDiscoverLocalUsersBooleanDeprecated;
  p.DiscoveryTypes = m.ParsedDiscoveryTypes;
  p.AutoRotate = m.AdAutoRotateBoolean;
  p.AutoRotateIntervalInDays = m.AdRotationInterval;
  p.AutoRotateRotationHour = m.AdRotationHour;
  p.SshPort = m.AdSshPort;
  p.WinrmPort = m.AdWinrmPort;
  p.WinrmOverHttp = m.AdWinrmOverHttpBoolean;
  p.TargetsType = m.TargetsType;
  p.DiscoverServices = m.AdDiscoverServicesBoolean;
  p.DiscoverIISApps = m.AdDiscoverIISAppBoolean;
  p.TargetFormat = m.ParsedTargetFormat;
  p.OsFilter = m.AdOsFilter;
  p.UseAI = m.AdUseAIBoolean;
  // An update leaves the gateway's password policy and dry-run switch alone
  // unless they were given.
  if (!in.isUpdate || m.PasswordPolicyExplicit()) {
    p.EnablePasswordPolicy = m.EnablePasswordPolicyBoolean;
    if (m.EnablePasswordPolicyBoolean) p.PasswordPolicy = m.PasswordPolicyInfo;
  }
  if (!in.isUpdate || m.SkipDryRunExplicit()) p.SkipDryRun = m.SkipDryRunBoolean;
  return {};
}

Result<void> buildMigrationPayload(const MigrationPayloadInput& in,
                                   const client::GatewayServerInventoryMigration& m,
                                   voduv::ServerInventoryMigrationPayload& p) {
  MORVELIN_TRY(id, lookupTargetID(in.client, m.SiTargetName));
  static_cast<voduv::ServerInventoryPayload&>(p) = m.GetServerInventoryPayload(id);
  return {};
}

Result<void> buildMigrationPayload(const MigrationPayloadInput& in, const client::GatewayCertificateMigration& m,
                                   voduv::CertificatePayload& p) {
  std::string& folder = *in.targetLocation;
  if (folder.empty()) return Fail("Missing required parameter - target-folder");
  if (folder.front() != '/') folder = '/' + folder;
  in.general->Prefix = folder;
  p.Folder = folder;
  p.PortRanges = m.PortRanges;
  // Every item is a target, an empty one too; exclusions drop empty items.
  for (auto host : types::textops::Split(m.Hosts, ",")) {
    p.Targets.push_back(types::CertificateScanTarget{trimmed(host), ""});
  }
  for (auto host : types::textops::Split(m.ExcludeHosts, ",")) {
    if (auto h = trimmed(host); !h.empty()) p.ExcludeHosts.push_back(std::move(h));
  }
  auto events = m.ParseExpirationEvents();
  if (!events) return Fail(Wrapf(events.error(), "failed to parse expiration events. error: {}"));
  p.ExpirationEvents = std::move(*events);
  return {};
}

}  // namespace morvelin::commands
