// The Active Directory importer: the settings record of a migration that reads
// one directory (its domain users, its computers and what runs on them), the
// small rules every activity of the import shares (ports, logon names, the
// operating-system filter, the debug trace) and the path templates that name
// the records it creates.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/reflect.h"
#include "importers/common/inventory.h"
#include "importers/importer.h"
#include "infra/types/certificates.h"
#include "infra/types/locking.h"
#include "infra/types/password_policy.h"
#include "infra/types/target_types.h"
#include "remote/ldap/client.h"
#include "remote/ldap/manager.h"

namespace morvelin::importer::active_directory {

inline constexpr const char* kRegistryName = "active_directory";
// The largest number of hosts one linked target holds.
inline constexpr int kMaxHostsPerLinkedTarget = 1000;

class ADFetcher final : public Fetcher {
 public:
  int64_t ActiveDirectoryTargetID = 0;
  std::string DomainName;
  std::string UserBaseDN;
  std::string ComputerBaseDN;
  std::string DomainServerTargetsPathTemplate;
  std::string DomainUsersRotatedSecretsPathTemplate;
  std::string LocalUsersRotatedSecretsPathTemplate;
  std::map<std::string, bool> LocalUsersIgnoreList;
  bool AutoRotate = false;
  int32_t AutoRotateIntervalInDays = 0;
  int32_t AutoRotateRotationHour = 0;
  std::vector<std::string> UserGroups;
  bool EnableRdpTVX = false;
  bool DiscoverLocalUsers = false;  // older switch, read only when DiscoveryTypes is empty
  bool DiscoverServices = false;
  bool DiscoverIISApps = false;
  types::DiscoveryTypes DiscoveryTypes;
  types::TargetFormatType TargetFormat;
  std::string SshPort;
  std::string WinrmPort;
  bool WinrmOverHttp = false;
  std::string TargetsType;
  std::string OsFilter;
  std::string CertificatesPathTemplate;
  std::vector<types::CertificateExpirationEvent> CertificatesExpirationEvents;
  bool UseAI = false;
  bool EnablePasswordPolicy = false;
  std::optional<types::PasswordPolicyInfo> PasswordPolicy;
  bool SkipDryRun = false;
  // Replaced during the run by the target's bind account and password.
  std::string AdminUser;
  std::string AdminPassword;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ActiveDirectoryTargetID, R"(json:"active_directory_target_id")");
    MV_FIELD(DomainName, R"(json:"domain_name")");
    MV_FIELD(UserBaseDN, R"(json:"user_base_dn")");
    MV_FIELD(ComputerBaseDN, R"(json:"computer_base_dn")");
    MV_FIELD(DomainServerTargetsPathTemplate, R"(json:"domain_server_targets_path_template")");
    MV_FIELD(DomainUsersRotatedSecretsPathTemplate, R"(json:"domain_users_rotated_secrets_path_template")");
    MV_FIELD(LocalUsersRotatedSecretsPathTemplate, R"(json:"local_users_rotated_secrets_path_template")");
    MV_FIELD(LocalUsersIgnoreList, R"(json:"local_users_ignore_list")");
    MV_FIELD(AutoRotate, R"(json:"auto_rotate")");
    MV_FIELD(AutoRotateIntervalInDays, R"(json:"auto_rotate_interval_in_days")");
    MV_FIELD(AutoRotateRotationHour, R"(json:"auto_rotate_rotation_hour")");
    MV_FIELD(UserGroups, R"(json:"user_groups")");
    MV_FIELD(EnableRdpTVX, R"(json:"enable_rdp_tvx")");
    MV_FIELD(DiscoverLocalUsers, R"(json:"discover_local_users")");
    MV_FIELD(DiscoverServices, R"(json:"discover_services")");
    MV_FIELD(DiscoverIISApps, R"(json:"discover_iis_apps")");
    MV_FIELD(DiscoveryTypes, R"(json:"discovery_types")");
    MV_FIELD(TargetFormat, R"(json:"target_format")");
    MV_FIELD(SshPort, R"(json:"ssh_port")");
    MV_FIELD(WinrmPort, R"(json:"winrm_port")");
    MV_FIELD(WinrmOverHttp, R"(json:"winrm_over_http")");
    MV_FIELD(TargetsType, R"(json:"targets_type")");
    MV_FIELD(OsFilter, R"(json:"os_filter")");
    MV_FIELD(CertificatesPathTemplate, R"(json:"certificates_path_template")");
    MV_FIELD(CertificatesExpirationEvents, R"(json:"certificates_expiration_events")");
    MV_FIELD(UseAI, R"(json:"ai_certificate_discovery,omitempty")");
    MV_FIELD(EnablePasswordPolicy, R"(json:"enable_password_policy,omitempty")");
    MV_FIELD(PasswordPolicy, R"(json:"password_policy,omitempty")");
    MV_FIELD(SkipDryRun, R"(json:"skip_dry_run,omitempty")");
    MV_FIELD(AdminUser, R"(json:"admin_user")");
    MV_FIELD(AdminPassword, R"(json:"admin_password")");
  }

  // Run state, never serialised: the bind account's NetBIOS domain, and the
  // directory attributes the domain-user path template uses (set by
  // validateInputs).
  std::string adminNetBIOSDomain;
  std::vector<std::string> domainUsersPathAttributes;

  // The runners (not settings); null: the process-wide ones.
  common::SshCommand* SSH = nullptr;
  winrm::WinrmCommand* Winrm = nullptr;
  common::SshCommand& ssh() const { return SSH ? *SSH : common::ProcessSshCommand(); }
  winrm::WinrmCommand& winrm() const { return Winrm ? *Winrm : common::ProcessWinrmCommand(); }
  remote::ldap::LdapManager* Directory = nullptr;
  remote::ldap::LdapManager& directory() const;

  // Connects, binds, checks the settings and runs the domain-user, host and
  // certificate activities side by side; the domain users go out last.
  Result<void> Fetch(FetcherInput in) override;

  std::string GetFetcherType() override { return "Active Directory"; }
  bool IsUseAI() const { return UseAI; }
  // A Windows operating system migrated while the targets are "windows".
  bool MigrateAsWindowsTargets(std::string_view os) const;
  // The host with the port of the targets type (WinRM for "windows", else
  // SSH); an address holding ":" goes in square brackets; no port: the host.
  std::string hostWithPort(std::string_view host) const;
  // DOMAIN\user once the bind account's NetBIOS domain is known, else
  // user@DomainName.
  std::string winrmAdminUser() const;
};

// What every per-host activity knows of the host it visits: the computer's
// host name, os and OU path, and the logins to it (SSH as
// AdminUser@DomainName, WinRM as winrmAdminUser(), both with AdminPassword).
struct HostVisit {
  std::string Host;
  std::string Os;
  std::string OUPath;
  std::string Username;
  std::string WinRMUsername;
  std::string Password;
  const ADFetcher* F = nullptr;
  ExternalLog* Logger = nullptr;
};
// The visit of a computer whose host name and os are given.
HostVisit hostVisitOf(const ADFetcher& f, const remote::ldap::Computer& c, const std::string& host,
                      const std::string& os, ExternalLog* logger);
// SSH on the settings' port; WinRM on "host:port" over TLS unless
// WinrmOverHttp, through the fetcher's runner.
common::SSHConn sshConnOf(const HostVisit& v);
common::WinrmConn winrmConnOf(const HostVisit& v);

// One finished line on the migration's log (none without a log).
void logInfo(ExternalLog* logger, const std::string& line);
void logError(ExternalLog* logger, const std::string& line);
// A directory entry's attribute; "" when absent.
std::string attributeOf(const std::map<std::string, std::string>& attributes, const char* key);

// Registers the importer under "active_directory".
void Register();

// True when the computer is to be left out: a filter other than "" and "*"
// that the whole os value does not match ("*" any run, "?" one character,
// case-sensitive). An empty os value is kept.
bool SkipIfNotMatchedOSFilter(std::string_view os, std::string_view filter);

// The debug trace, on standard output and only while MORVELIN_AD_DEBUG is
// exactly "1": "AD DEBUG: <operation> - " and the text. adDebugf's formats
// end in their own line end; adDebugln joins its values with blanks and ends
// the line. Never give it a password.
bool adDebugEnabled();
void adDebugWrite(std::string_view operation, std::string_view text);
// The text as it stands, prefix included.
void adDebugWriteRaw(std::string_view line);
template <class... A>
void adDebugf(std::string_view operation, fmt::format_string<A...> f, A&&... args) {
  if (adDebugEnabled()) adDebugWrite(operation, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void adDebugln(std::string_view operation, const A&... values) {
  if (!adDebugEnabled()) return;
  std::string text;
  ((text += (text.empty() ? "" : " ") + fmt::format("{}", values)), ...);
  adDebugWrite(operation, text + "\n");
}

// Domain-user path templates: "{{USERNAME}}" and directory attributes of
// the user, in the order of their first appearance, each name once.
Result<std::vector<std::string>> parseDomainUsersPathAttributes(std::string_view pathTemplate);
// Every name must exist in the schema (keys lower-cased), single-valued and
// not binary.
Result<void> validateDomainUsersPathAttributesSchema(const std::map<std::string, remote::ldap::AttributeSchema>& schema,
                                                     const std::vector<std::string>& names);
// Every name must have a value for at least one user but the bind account.
Result<void> validateDomainUsersPathAttributeValues(const std::vector<remote::ldap::User>& users,
                                                    const std::vector<std::string>& names,
                                                    std::string_view adminUser);
std::string getDomainUserSecretName(const std::string& pathTemplate, const std::vector<std::string>& names,
                                    const std::map<std::string, std::string>& attributes,
                                    const std::string& userName);
// The attribute's trimmed value (key compared without case) with "/" and
// "*" made "_"; "unassigned" when it is empty or absent.
std::string resolvePathAttributeValue(const std::map<std::string, std::string>& attributes, std::string_view name);
// "/" and "*" become "_".
std::string pathValueReplace(std::string_view value);

// The OU names between the computer and the base DN joined with "/", the
// nearest to the base first; "" when there is none or they cannot be read
// (one information line on the log).
std::string getComputerOUPath(std::string_view computerDn, std::string_view baseDn, ExternalLog* logger);
// "{{OU}}" in any case replaced by the OU path; with an empty path the
// placeholder goes with one slash beside it.
std::string resolveOUPlaceholder(std::string_view pathTemplate, std::string_view ouPath);

// Checks the settings and fills their defaults; the first failure is returned.
Result<void> validateInputs(ADFetcher& f);
Result<void> validateDiscoverType(ADFetcher& f);
Result<void> validatePorts(ADFetcher& f);
Result<void> validateTargetsType(ADFetcher& f);

}  // namespace morvelin::importer::active_directory
