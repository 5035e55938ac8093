#include "client/migration_params.h"

#include <limits>

#include "client/config/fsutil.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/types/text_ops.h"
#include "infra/utils/validators.h"

namespace morvelin::client {

namespace {

std::string trimSpace(std::string_view s) { return std::string(types::textops::TrimSpace(s)); }

std::vector<std::string> splitComma(const std::string& s) {
  std::vector<std::string> out;
  for (auto part : types::textops::Split(s, ",")) out.emplace_back(part);
  return out;
}

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

}  // namespace

// Shared with the Active Directory block (ad_migration_params.cpp).
namespace migration_detail {

std::set<std::string> splitToSet(const std::string& s) {
  std::set<std::string> out;
  if (s.empty()) return out;
  for (auto& part : splitComma(s)) out.insert(std::move(part));
  return out;
}

// A non-empty text split at every comma; a split that yields one empty item
// gives no list.
std::optional<std::vector<std::string>> splitToList(const std::string& s) {
  auto parts = splitComma(s);
  if (parts.size() == 1 && parts[0].empty()) return std::nullopt;
  return parts;
}

// An empty switch becomes "false"; then the strict reading.
Result<bool> readSwitch(std::string& value, std::string_view message) {
  if (value.empty()) value = "false";
  auto b = ParseStrictBool(value);
  if (!b) return Fail(Error(std::string(message)));
  return *b;
}

}  // namespace migration_detail

using migration_detail::readSwitch;

const std::vector<std::string>& MigrationKinds() {
#define MORVELIN_X_WORD(word, ...) word,
  static const std::vector<std::string> kinds = {MORVELIN_GATEWAY_MIGRATION_KINDS(MORVELIN_X_WORD)};
#undef MORVELIN_X_WORD
  return kinds;
}

const std::string& SupportedMigrationTypes() {
  static const std::string text = [] {
    std::string t;
    for (const auto& k : MigrationKinds()) t += (t.empty() ? "" : "/") + k;
    return t;
  }();
  return text;
}

Result<std::vector<types::CertificateExpirationEvent>> parseDaysToExpirationEvents(
    const std::vector<std::string>& days) {
  constexpr int64_t kSecondsPerDay = 86400;
  std::vector<types::CertificateExpirationEvent> events;
  for (const auto& d : days) {
    auto n = strconv::ParseInt(d, 10, 64);
    // A count whose seconds overflow a signed 64-bit number is refused like
    // any other count that is no amount of days.
    if (!n || *n < 1 || *n > std::numeric_limits<int64_t>::max() / kSecondsPerDay) {
      return Fail("{} is not a valid amount of days", strconv::Quote(d));
    }
    events.push_back(types::CertificateExpirationEvent{*n * kSecondsPerDay});
  }
  return events;
}

Result<void> GatewayHasiMigration::validateHasiInputs(bool isUpdate) {
  if (!HashiTargetName.empty() && (!HashiUrl.empty() || !HashiToken.empty())) {
    return Fail("--target-name cannot be set together with --hashi-url or --hashi-token");
  }
  if (HashiTargetName.empty()) {
    if (HashiToken.empty()) return Fail("Missing required parameter - hashi token");
    if (HashiUrl.empty()) return Fail("Missing required parameter - hashi url");
  }
  if (HashiImportAsJson.empty()) HashiImportAsJson = "true";
  MORVELIN_TRY(mode, voduv::NormalizeHashiMetadataMode(HashiMetadataMode));
  if (mode.empty() && !isUpdate) mode = "full";
  HashiMetadataMode = mode;
  if (HashiDeleteRemote.value.has_value() && trimSpace(HashiQjnName).empty()) {
    return Fail("--delete-remote requires --qjn-name to be set");
  }
  return {};
}

Result<void> GatewayAwsMigration::validateAwsInputs() const {
  if (AwsKey.empty()) return Fail("Missing required parameter - aws-key-id");
  if (AwsSecret.empty()) return Fail("Missing required parameter - aws-key");
  return {};
}

Result<void> GatewayGCPMigration::validateGCPInputs(bool isCurl) {
  if (!GcpProjectId.empty() && !GCPUseDefaultIdentity) {
    return Fail("gcp-project-id is only supported with use-gw-cloud-identity");
  }
  if (GCPUseDefaultIdentity || !ServiceAccountKeyDecoded.empty()) return {};
  auto decode = [](const std::string& text) -> Result<std::string> {
    auto d = urlx::Base64StdDecode(text);
    if (!d) return Fail(Wrapf(d.error(), "failed to decode GCP Service Account key, {}"));
    return d;
  };
  if (!ServiceAccountKey.empty()) {
    MORVELIN_TRY(decoded, decode(ServiceAccountKey));
    ServiceAccountKeyDecoded = std::move(decoded);
    return {};
  }
  // In relay context the path names a file on the caller's machine.
  if (ServiceAccountKeyFilePath.empty() || isCurl) return Fail("Missing GCP Service Account key");
  auto content = config::ReadNamedFile(ServiceAccountKeyFilePath, utils::kKeyFileMaxSize);
  if (!content) {
    return Fail(Wrapf(content.error(), "error reading GCP Service Account key file {}, {}",
                      ServiceAccountKeyFilePath));
  }
  MORVELIN_TRY(decoded, decode(*content));
  ServiceAccountKey = std::move(*content);
  ServiceAccountKeyDecoded = std::move(decoded);
  return {};
}

Result<void> GatewayK8sMigration::validateK8sInputs() const {
  if (K8SServer.empty()) return Fail("Missing required parameter - k8s-url");
  if (!K8SToken.empty()) return {};
  if (K8SUsername.empty() && K8SPassword.empty()) {
    if (K8SCA.empty()) {
      if (K8SClientCert.empty() && K8SClientKey.empty()) {
        return Fail("Missing K8s Authentication Credentials - Certificate/Token/Password");
      }
      return Fail("Missing required parameter - k8s-ca-certificate");
    }
    if (K8SClientCert.empty()) return Fail("Missing required parameter - k8s-client-cert");
    if (K8SClientKey.empty()) return Fail("Missing required parameter - k8s-client-key");
  }
  if (!K8SPassword.empty() && K8SUsername.empty()) return Fail("Missing required parameter - k8s-username");
  if (!K8SUsername.empty() && K8SPassword.empty()) return Fail("Missing required parameter - k8s-password");
  return {};
}

Result<void> GatewayAzureMigration::validateAzureInputs() const {
  if (AzureClient.empty()) return Fail("Missing required parameter - azure-client-id");
  if (AzureSecret.empty()) return Fail("Missing required parameter - azure-secret");
  if (AzureTenant.empty()) return Fail("Missing required parameter - azure-tenant-id");
  if (AzureName.empty()) return Fail("Missing required parameter - azure-kv-name");
  return {};
}

Result<void> GatewayConjurMigration::validateConjurInputs() const {
  if (trimSpace(ConjurURL).empty()) return Fail("Missing required parameter - conjur-url");
  if (trimSpace(ConjurAccount).empty()) return Fail("Missing required parameter - conjur-account");
  if (trimSpace(ConjurUsername).empty()) return Fail("Missing required parameter - conjur-username");
  if (trimSpace(ConjurApiKey).empty()) return Fail("Missing required parameter - conjur-api-key");
  return {};
}

Result<void> GatewayCertificateMigration::validateCertificateScanningInputs() const {
  if (Hosts.empty()) return Fail("Missing required parameter - hosts");
  return {};
}

Result<void> GatewayServerInventoryMigration::validateServerInventoryInputs() {
  if (SiTargetName.empty()) return Fail("Missing required parameter - si-target-name");
  if (SiUsersPathTemplate.empty()) return Fail("Missing required parameter - si-users-path-template");
  if (!contains(SiUsersPathTemplate, "{{COMPUTER_NAME}}") || !contains(SiUsersPathTemplate, "{{USERNAME}}")) {
    return Fail(
        Error("Invalid parameter value - si-users-path-template, path template should contain "
              "'{{COMPUTER_NAME}}' and "
              "'{{USERNAME}}'"));
  }
  SiLocalUsersIgnoreList = migration_detail::splitToSet(SiLocalUsersIgnore);
  if (!SiUserGroups.empty()) SiUserGroupList = migration_detail::splitToList(SiUserGroups);
  MORVELIN_TRY(autoRotate,
               readSwitch(SiAutoRotate, "Invalid parameter value - si-auto-rotate should be true or false"));
  SiAutoRotateBoolean = autoRotate;
  if (autoRotate) {
    if (SiRotationInterval == 0) return Fail("Missing required parameter - si-rotation-interval");
    if (SiRotationHour == 0) return Fail("Missing required parameter - si-rotation-hour");
  }
  MORVELIN_TRY(
      rdp, readSwitch(SiTVXEnableRDP, "Invalid parameter value - si-tvx-enable-rdp should be true or false"));
  SiTVXEnableRDPBoolean = rdp;
  return {};
}

voduv::ServerInventoryPayload GatewayServerInventoryMigration::GetServerInventoryPayload(
    int64_t targetID) const {
  voduv::ServerInventoryPayload p;
  p.MigrationTargetID = targetID;
  p.UsersRotatedSecretsPathTemplate = SiUsersPathTemplate;
  // An empty set is sent as an empty object.
  p.UsersIgnoreList.emplace();
  for (const auto& u : SiLocalUsersIgnoreList) (*p.UsersIgnoreList)[u] = true;
  p.EnableRdpTVX = SiTVXEnableRDPBoolean;
  p.AutoRotate = SiAutoRotateBoolean;
  p.AutoRotateIntervalInDays = SiRotationInterval;
  p.AutoRotateRotationHour = SiRotationHour;
  p.UserGroups = SiUserGroupList.value_or(std::vector<std::string>{});
  return p;
}

Result<void> GatewayMigrations::ValidateGatewayMigrationInput(const std::string& kind, bool isCurl) {
  if (kind == "aws") return Aws.validateAwsInputs();
  if (kind == "gcp") return GCP.validateGCPInputs(isCurl);
  if (kind == "k8s") return K8s.validateK8sInputs();
  if (kind == "hashi") return Hasi.validateHasiInputs(false);
  if (kind == "conjur") return Conjur.validateConjurInputs();
  if (kind == "azure_kv") return Azure.validateAzureInputs();
  if (kind == "certificate") return Certificate.validateCertificateScanningInputs();
  if (kind == "active_directory") return ActiveDirectory.validateActiveDirectoryInputs(false);
  if (kind == "server_inventory") return ServerInventory.validateServerInventoryInputs();
  return Fail("Invalid migration type {}, supported types: {}", kind, SupportedMigrationTypes());
}

std::pair<std::string, Result<void>> GatewayMigrations::ValidateGatewayMigrationUpdateInput(bool isCurl) {
  const auto& k = K8s;
  if (!k.K8SNamespace.empty() || !k.K8SServer.empty() || k.K8SSkipSystem || !k.K8SCA.empty() ||
      !k.K8SClientCert.empty() || !k.K8SClientKey.empty() || !k.K8SUsername.empty() ||
      !k.K8SPassword.empty() || !k.K8SToken.empty()) {
    return {"k8s", K8s.validateK8sInputs()};
  }
  const auto& h = Hasi;
  if (!h.HashiUrl.empty() || !h.HashiNamespaces.empty() || !h.HashiToken.empty() ||
      !h.HashiMetadataMode.empty() || !h.HashiTargetName.empty()) {
    return {"hashi", Hasi.validateHasiInputs(true)};
  }
  if (!Aws.AwsKey.empty() || !Aws.AwsSecret.empty()) return {"aws", Aws.validateAwsInputs()};
  const auto& g = GCP;
  if (!g.ServiceAccountKeyFilePath.empty() || !g.ServiceAccountKey.empty() || g.GCPUseDefaultIdentity ||
      !g.GcpProjectId.empty()) {
    return {"gcp", GCP.validateGCPInputs(isCurl)};
  }
  const auto& z = Azure;
  if (!z.AzureName.empty() || !z.AzureSecret.empty() || !z.AzureTenant.empty() || !z.AzureClient.empty()) {
    return {"azure_kv", Azure.validateAzureInputs()};
  }
  const auto& c = Conjur;
  if (!c.ConjurURL.empty() || !c.ConjurAccount.empty() || !c.ConjurUsername.empty() ||
      !c.ConjurApiKey.empty()) {
    return {"conjur", Conjur.validateConjurInputs()};
  }
  if (!ServerInventory.SiTargetName.empty() || !ServerInventory.SiUsersPathTemplate.empty()) {
    return {"server_inventory", ServerInventory.validateServerInventoryInputs()};
  }
  if (!Certificate.Hosts.empty()) return {"certificate", Certificate.validateCertificateScanningInputs()};
  const auto& a = ActiveDirectory;
  if (!a.AdTargetName.empty() || !a.AdDomainName.empty() || !a.AdUserBaseDN.empty() ||
      !a.AdComputerBaseDN.empty() || !a.AdDomainUsersPathTemplate.empty() ||
      !a.AdLocalUsersPathTemplate.empty() || !a.AdTargetsPathTemplate.empty() ||
      !a.AdCertificatesPathTemplate.empty() || !a.AdUseAI.empty() ||
      !a.AdCertificatesExpirationEventsInDays.empty() || !a.EnablePasswordPolicy.empty() ||
      !a.PasswordLength.empty() || !a.SkipDryRun.empty()) {
    return {"active_directory", ActiveDirectory.validateActiveDirectoryInputs(true)};
  }
  return {"", Result<void>(Fail("not enugth argument to perform migration update validation"))};
}

}  // namespace morvelin::client

MORVELIN_CLIENT_MIGRATION_PARAMS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
