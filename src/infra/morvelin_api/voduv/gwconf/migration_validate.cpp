#include "infra/morvelin_api/voduv/gwconf/migration_validate.h"

#include <algorithm>
#include <array>

#include "core/strconv.h"
#include "infra/morvelin_api/voduv/gwconf/migration_order.h"
#include "infra/morvelin_api/voduv/migrations.h"
#include "infra/types/certificates.h"
#include "infra/utils/utils.h"

namespace morvelin::voduv {

namespace {

using K = MigrationKind;

constexpr std::array kValidateOrder = {K::AWS,   K::ActiveDirectory, K::GCP,    K::Hashi,           K::Azure,
                                       K::K8S,   K::OnePassword,     K::Conjur, K::Mock,            K::ServerInventory,
                                       K::Certificate};

bool Blank(std::string_view s) { return utils::TrimSpace(s).empty(); }

bool HasUserDiscovery(const types::DiscoveryTypes& t) {
  return types::DiscoverDomainUsers(t) || types::DiscoverLocalUsers(t);
}

types::DiscoveryTypes DefaultDiscoveryTypes(bool discoverLocalUsers) {
  if (discoverLocalUsers) return {"domain_users", "computers", "local_users"};
  return {"domain_users"};
}

Result<void> CheckPort(std::string& port, const char* dflt, const char* message) {
  if (port.empty()) {
    port = dflt;
    return {};
  }
  if (!strconv::ParseInt(port, 10, 64)) return Fail(Error(message));
  return {};
}

// The switch is checked again when the update leaves the stored discovery
// types in force.
Result<void> CheckAgainstStored(const std::optional<bool>& on, bool noDiscoveryTypesGiven,
                                const ActiveDirectoryMigration* stored, const char* message) {
  if (!noDiscoveryTypesGiven || !on.value_or(false) || stored == nullptr) return {};
  types::DiscoveryTypes effective = stored->Payload.DiscoveryTypes;
  if (effective.empty()) effective = DefaultDiscoveryTypes(stored->Payload.DiscoverLocalUsers);
  if (!HasUserDiscovery(effective)) return Fail(Error(message));
  return {};
}

Result<void> ValidateEntry(const MigrationsConfigPart& stored, const ActiveDirectoryMigration& entry) {
  ActiveDirectoryMigration copy = entry;
  const bool noTypes = copy.Payload.DiscoveryTypes.empty();
  MORVELIN_TRY_VOID(ValidateADMigrationPayloadParams(copy.Payload));
  const ActiveDirectoryMigration* current = nullptr;
  for (const auto& e : stored.ActiveDirectoryMigrations) {
    if (e.General.Id == entry.General.Id) {
      current = &e;
      break;
    }
  }
  MORVELIN_TRY_VOID(validateADPasswordPolicyAgainstEffectiveDiscovery(copy.Payload, noTypes, current));
  MORVELIN_TRY_VOID(validateADSkipDryRunAgainstEffectiveDiscovery(copy.Payload, noTypes, current));
  return ValidateADMigrationTarget(copy, stored);
}

Result<void> ValidateEntry(const MigrationsConfigPart&, const HashiMigration& entry) {
  HashiPayload copy = entry.Payload;
  return ValidateHashiMigrationPayloadParams(&copy);
}

Result<void> ValidateEntry(const MigrationsConfigPart&, const ConjurMigration& entry) {
  return ValidateConjurMigrationPayloadParams(entry.Payload);
}

// The other kinds carry no payload check.
template <class E>
Result<void> ValidateEntry(const MigrationsConfigPart&, const E&) {
  return {};
}

}  // namespace

Result<void> MigrationsConfigPart::ValidateUpdate(const MigrationsConfigPart& stored) const {
  for (MigrationKind k : kValidateOrder) {
    Result<void> r;
    WithMigrationList(*this, k, [&](const auto& list) {
      for (const auto& e : list) {
        r = validateMigrationGeneralUpdateParam(e.General, stored);
        if (r) r = ValidateEntry(stored, e);
        if (!r) return;
      }
    });
    if (!r) return r;
  }
  return {};
}

Result<void> validateMigrationGeneralUpdateParam(const MigrationGeneral& general, const MigrationsConfigPart& stored) {
  // A migration may keep its own name but not take another's. With no stored
  // entry for the id, any stored migration of that name is another one.
  MigrationDetails current = stored.GetMigrationDetailsByMigrationID(general.Id);
  if (!current.General || general.Name != current.General->Name) {
    if (!stored.GetMigrationIDByMigrationName(general.Name).empty()) {
      return Fail("migration name already exists: {}", general.Name);
    }
  }
  if (general.Name.empty()) return Fail("missing migration name");
  if (general.Id.empty()) return Fail("missing migration id");
  if (general.Prefix.empty()) {
    return Fail("missing required param - prefix location, migration_name: {}", general.Name);
  }
  return {};
}

Result<void> ValidateHashiMigrationPayloadParams(HashiPayload* p) {
  if (p == nullptr) return {};
  const bool explicitCreds = !Blank(p->Url) || !Blank(p->Token);
  if (explicitCreds) {
    if (p->HashiTargetID > 0) {
      return Fail("hashi_target_id cannot be set together with explicit url/token credentials");
    }
    if (Blank(p->Url)) return Fail("missing required param - url");
    if (Blank(p->Token)) return Fail("missing required param - token");
    return ValidateHashiPayloadSyncParams(p);
  }
  if (p->HashiTargetID > 0) return ValidateHashiPayloadSyncParams(p);
  return Fail("missing required param - url and token, or hashi_target_id");
}

Result<void> ValidateHashiPayloadSyncParams(HashiPayload* p) {
  if (p == nullptr) return {};
  if (p->DeleteSyncOnDeletion && Blank(p->QjnName)) {
    return Fail("delete_sync_on_deletion requires qjn_name to be set");
  }
  MORVELIN_TRY(mode, NormalizeHashiMetadataMode(p->MetadataMode));
  p->MetadataMode = std::move(mode);
  return {};
}

Result<void> ValidateConjurMigrationPayloadParams(const ConjurPayload& p) {
  if (p.ConjurURL.empty()) return Fail("missing required param - conjur_url");
  if (p.ConjurAccount.empty()) return Fail("missing required param - conjur_account");
  if (p.ConjurUsername.empty()) return Fail("missing required param - conjur_username");
  if (p.ConjurApiKey.empty()) return Fail("missing required param - conjur_api_key");
  return {};
}

Result<void> ValidateADMigrationPayloadParams(ActiveDirectoryPayload& p) {
  if (p.ActiveDirectoryTargetID == 0) return Fail("missing required param - active_directory_target_id");
  if (p.DomainName.empty()) return Fail("missing required param - domain_name");

  auto& types = p.DiscoveryTypes;
  if (types.empty()) {
    types = DefaultDiscoveryTypes(p.DiscoverLocalUsers);
  } else {
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    for (const auto& t : types) {
      if (auto v = t.Valid(); !v) {
        return Fail("invalid value for param discovery_types, error: {}", v.error().Message());
      }
    }
  }

  if (types::DiscoverCertificates(types)) {
    if (!types::DiscoverComputers(types)) {
      return Fail("certificates discovery type requires computers discovery type to be enabled");
    }
    if (p.CertificatesPathTemplate.empty()) return Fail("missing required param - certificates_path_template");
    if (auto v = types::ValidateExpirationEvents(p.CertificatesExpirationEvents); !v) {
      return Fail("invalid value for param certificates_expiration_events, error: {}", v.error().Message());
    }
  }

  if (types::DiscoverDomainUsers(types)) {
    if (p.UserBaseDN.empty()) return Fail("missing required param - user_base_dn");
    if (p.DomainUsersRotatedSecretsPathTemplate.empty()) {
      return Fail("missing required param - domain_users_rotated_secrets_path_template");
    }
    if (p.DomainUsersRotatedSecretsPathTemplate.find("{{USERNAME}}") == std::string::npos) {
      return Fail(Error(
          "invalid value for param domain_users_rotated_secrets_path_template, path template should contain "
          "'{{USERNAME}}'"));
    }
  }

  if (types::DiscoverLocalUsers(types) || types::DiscoverComputers(types)) {
    if (p.ComputerBaseDN.empty()) return Fail("missing required param - computer_base_dn");
    if (p.DomainServerTargetsPathTemplate.empty()) {
      return Fail("missing required param - domain_server_targets_path_template");
    }
    if (p.DomainServerTargetsPathTemplate.find("{{COMPUTER_NAME}}") == std::string::npos) {
      return Fail(Error(
          "invalid value for param domain_server_targets_path_template, path template should contain "
          "'{{COMPUTER_NAME}}'"));
    }
    if (types::DiscoverLocalUsers(types) && p.LocalUsersRotatedSecretsPathTemplate.empty()) {
      return Fail("missing required param - local_users_rotated_secrets_path_template");
    }
  }

  if ((p.DiscoverServices || p.DiscoverIISApps) && p.ComputerBaseDN.empty()) {
    return Fail("missing required param - computer_base_dn");
  }
  if (p.TargetsType.empty()) p.TargetsType = "ssh";
  MORVELIN_TRY_VOID(CheckPort(p.SshPort, "22", "invalid ssh port, must be integer"));
  MORVELIN_TRY_VOID(CheckPort(p.WinrmPort, "5986", "invalid winrm port, must be integer"));

  if (p.AutoRotate) {
    if (p.AutoRotateIntervalInDays == 0) return Fail("missing required param - auto_rotate_interval_in_days");
    if (p.AutoRotateRotationHour == 0) return Fail("missing required param - auto_rotate_rotation_hour");
  }
  std::erase_if(p.UserGroups, [](const std::string& g) { return g.empty(); });

  if (p.EnablePasswordPolicy.value_or(false)) {
    if (!HasUserDiscovery(types)) return Fail("enable_password_policy requires domain_users or local_users discovery type");
    if (!p.PasswordPolicy) return Fail("missing required param - password_policy when enable_password_policy is true");
    if (auto v = p.PasswordPolicy->Validate(); !v) {
      return Fail("invalid value for param password_policy, error: {}", v.error().Message());
    }
    constexpr int64_t kMinPasswordLength = 8;
    if (p.PasswordPolicy->PasswordLength && *p.PasswordPolicy->PasswordLength < kMinPasswordLength) {
      return Fail("invalid value for param password_policy, error: password length must be at least {}",
                  kMinPasswordLength);
    }
  }
  if (p.SkipDryRun.value_or(false) && !HasUserDiscovery(types)) {
    return Fail("skip_dry_run requires domain_users or local_users discovery type");
  }
  return {};
}

Result<void> validateADPasswordPolicyAgainstEffectiveDiscovery(const ActiveDirectoryPayload& payload,
                                                               bool noDiscoveryTypesGiven,
                                                               const ActiveDirectoryMigration* stored) {
  return CheckAgainstStored(payload.EnablePasswordPolicy, noDiscoveryTypesGiven, stored,
                            "enable_password_policy requires domain_users or local_users discovery type");
}

Result<void> validateADSkipDryRunAgainstEffectiveDiscovery(const ActiveDirectoryPayload& payload,
                                                           bool noDiscoveryTypesGiven,
                                                           const ActiveDirectoryMigration* stored) {
  return CheckAgainstStored(payload.SkipDryRun, noDiscoveryTypesGiven, stored,
                            "skip_dry_run requires domain_users or local_users discovery type");
}

Result<void> ValidateADMigrationTarget(const ActiveDirectoryMigration& update, const MigrationsConfigPart& stored) {
  for (const auto& e : stored.ActiveDirectoryMigrations) {
    if (e.General.Id == update.General.Id &&
        e.Payload.ActiveDirectoryTargetID != update.Payload.ActiveDirectoryTargetID) {
      return Fail("invalid request, changing active_directory_target_id is not allowed");
    }
  }
  return {};
}

}  // namespace morvelin::voduv
