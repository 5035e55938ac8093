// The Active Directory block of GatewayMigrations: its flags (current flags
// and their hidden legacy "-bc" twins), the copy of current values over
// legacy ones, the discovery types and the validation.
#include "client/migration_params.h"
#include "core/strconv.h"

namespace morvelin::client {

namespace migration_detail {
std::set<std::string> splitToSet(const std::string& s);
std::optional<std::vector<std::string>> splitToList(const std::string& s);
Result<bool> readSwitch(std::string& value, std::string_view message);
}  // namespace migration_detail

using migration_detail::readSwitch;

namespace {

// The length of a generated password: 8 to 50 characters, 16 when not given.
constexpr int64_t kMinADPasswordLength = 8;
constexpr int64_t kMaxADPasswordLength = 50;
constexpr int64_t kDefaultADPasswordLength = 16;

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

template <class T>
void copyGiven(const std::optional<T>& current, T& legacy) {
  if (current) legacy = *current;
}

}  // namespace

void GatewayActiveDirectoryMigration::Reflect(reflect::Fields& f) {
  f("AdTargetNameV2", AdTargetNameV2,
    R"x(cli:"ad-target-name" nonBlank:"true" usage:"Active Directory LDAP Target Name. Server type should be Active Directory (Relevant only for Active Directory migration)" json:"ad-target-name")x");
  f("AdTargetName", AdTargetName,
    R"x(cli:"ad-target-name-bc" nonBlank:"true" hidden:"true" usage:"Active Directory LDAP Target Name. Server type should be Active Directory (Relevant only for Active Directory migration)" json:"ad_target_name")x");
  f("AdDomainNameV2", AdDomainNameV2,
    R"x(cli:"ad-domain-name" usage:"Active Directory Domain Name (Relevant only for Active Directory migration)" json:"ad-domain-name")x");
  f("AdDomainName", AdDomainName,
    R"x(cli:"ad-domain-name-bc" hidden:"true" usage:"Active Directory Domain Name (Relevant only for Active Directory migration)" json:"ad_domain_name")x");
  f("AdUserBaseDNV2", AdUserBaseDNV2,
    R"x(cli:"ad-user-base-dn" usage:"Distinguished Name of User objects to search in Active Directory, e.g.: CN=Users,DC=example,DC=com (Relevant only for Active Directory migration)" json:"ad-user-base-dn")x");
  f("AdUserBaseDN", AdUserBaseDN,
    R"x(cli:"ad-user-base-dn-bc" hidden:"true" usage:"Distinguished Name of User objects to search in Active Directory, e.g.: CN=Users,DC=example,DC=com (Relevant only for Active Directory migration)" json:"ad_user_base_dn")x");
  f("AdDomainUsersPathTemplateV2", AdDomainUsersPathTemplateV2,
    R"x(cli:"ad-domain-users-path-template" usage:"Path location template for migrating domain users as Rotated Secrets e.g.: .../DomainUsers/{{USERNAME}} (Relevant only for Active Directory migration)" json:"ad-domain-users-path-template")x");
  f("AdDomainUsersPathTemplate", AdDomainUsersPathTemplate,
    R"x(cli:"ad-domain-users-path-template-bc" hidden:"true" usage:"Path location template for migrating domain users as Rotated Secrets e.g.: .../DomainUsers/{{USERNAME}} (Relevant only for Active Directory migration)" json:"ad_domain_users_path_template")x");
  f("AdUserGroupsV2", AdUserGroupsV2,
    R"x(cli:"ad-user-groups" usage:"Comma-separated list of domain groups from which privileged domain users will be migrated. If empty, migrate all users based on the --ad-user-base-dn (Relevant only for Active Directory migration)" json:"ad-user-groups")x");
  f("AdUserGroups", AdUserGroups,
    R"x(cli:"ad-user-groups-bc" hidden:"true" usage:"Comma-separated list of domain groups from which privileged domain users will be migrated. If empty, migrate all users based on the --ad-user-base-dn (Relevant only for Active Directory migration)" json:"ad_user_groups")x");
  f("AdDiscoverLocalUsersDeprecated", AdDiscoverLocalUsersDeprecated,
    R"x(cli:"ad-discover-local-users" usage:"Enable/Disable discovery of local users from each domain server and migrate them as SSH/Windows Rotated Secrets. Default is false: only domain users will be migrated. Discovery of local users might require further installation of SSH on the servers, based on the supplied computer base DN. This will be implemented automatically as part of the migration process (Relevant only for Active Directory migration)" json:"ad_discover_local_users")x");
  f("AdTargetsPathTemplateV2", AdTargetsPathTemplateV2,
    R"x(cli:"ad-targets-path-template" usage:"Path location template for migrating domain servers as SSH/Windows Targets e.g.: .../Servers/{{COMPUTER_NAME}} (Relevant only for Active Directory migration)" json:"ad-targets-path-template")x");
  f("AdTargetsPathTemplate", AdTargetsPathTemplate,
    R"x(cli:"ad-targets-path-template-bc" hidden:"true" usage:"Path location template for migrating domain servers as SSH/Windows Targets e.g.: .../Servers/{{COMPUTER_NAME}} (Relevant only for Active Directory migration)" json:"ad_targets_path_template")x");
  f("AdLocalUsersPathTemplateV2", AdLocalUsersPathTemplateV2,
    R"x(cli:"ad-local-users-path-template" usage:"Path location template for migrating domain users as Rotated Secrets e.g.: .../LocalUsers/{{COMPUTER_NAME}}/{{USERNAME}} (Relevant only for Active Directory migration)" json:"ad-local-users-path-template")x");
  f("AdLocalUsersPathTemplate", AdLocalUsersPathTemplate,
    R"x(cli:"ad-local-users-path-template-bc" hidden:"true" usage:"Path location template for migrating domain users as Rotated Secrets e.g.: .../LocalUsers/{{COMPUTER_NAME}}/{{USERNAME}} (Relevant only for Active Directory migration)" json:"ad_local_users_path_template")x");
  f("AdCertificatesPathTemplate", AdCertificatesPathTemplate,
    R"x(cli:"ad-certificates-path-template" usage:"Path location template for migrating certificates e.g.: /Certificates/{{COMMON_NAME}} (Relevant only for Active Directory migration)" json:"ad-certificates-path-template")x");
  f("AdUseAI", AdUseAI,
    R"x(cli:"ai-certificate-discovery" usage:"Enable AI-assisted certificate discovery (only when AI Insight is enabled on the Gateway)" json:"ai-certificate-discovery")x");
  f("AdComputerBaseDNV2", AdComputerBaseDNV2,
    R"x(cli:"ad-computer-base-dn" usage:"Distinguished Name of Computer objects (servers) to search in Active Directory e.g.: CN=Computers,DC=example,DC=com (Relevant only for Active Directory migration)" json:"ad-computer-base-dn")x");
  f("AdComputerBaseDN", AdComputerBaseDN,
    R"x(cli:"ad-computer-base-dn-bc" hidden:"true" usage:"Distinguished Name of Computer objects (servers) to search in Active Directory e.g.: CN=Computers,DC=example,DC=com (Relevant only for Active Directory migration)" json:"ad_computer_base_dn")x");
  f("AdLocalUsersIgnoreV2", AdLocalUsersIgnoreV2,
    R"x(cli:"ad-local-users-ignore" usage:"Comma-separated list of Local Users which should not be migrated (Relevant only for Active Directory migration)" json:"ad-local-users-ignore")x");
  f("AdLocalUsersIgnore", AdLocalUsersIgnore,
    R"x(cli:"ad-local-users-ignore-bc" hidden:"true" usage:"Comma-separated list of Local Users which should not be migrated (Relevant only for Active Directory migration)" json:"ad_local_users_ignore")x");
  f("AdOsFilter", AdOsFilter,
    R"x(cli:"ad-os-filter" usage:"Filter by Operating System to run the migration, can be used with wildcards, e.g. SRV20* (Relevant only for Active Directory migration)" json:"ad-os-filter")x");
  f("TargetsType", TargetsType,
    R"x(cli:"ad-targets-type" dft:"windows" usage:"Set the target type of the domain servers [ssh/windows](Relevant only for Active Directory migration)" json:"ad-targets-type")x");
  f("AdSshPort", AdSshPort,
    R"x(cli:"ad-ssh-port" dft:"22" usage:"Set the SSH Port for further connection to the domain servers. Default is port 22 (Relevant only for Active Directory migration)" json:"ad-ssh-port")x");
  f("AdWinrmPort", AdWinrmPort,
    R"x(cli:"ad-winrm-port" dft:"5986" usage:"Set the WinRM Port for further connection to the domain servers. Default is 5986 (Relevant only for Active Directory migration)" json:"ad-winrm-port")x");
  f("AdWinrmOverHttp", AdWinrmOverHttp,
    R"x(cli:"ad-winrm-over-http" dft:"false" usage:"Use WinRM over HTTP, by default runs over HTTPS" json:"ad-winrm-over-http")x");
  f("AdTargetFormat", AdTargetFormat,
    R"x(cli:"ad-target-format" dft:"linked" usage:"Relevant only for ad-discovery-types=computers. For linked, all computers will be migrated into a linked target(s). if set with regular, the migration will create a target for each computer." json:"ad-target-format")x");
  f("AdDiscoverServices", AdDiscoverServices,
    R"x(cli:"ad-discover-services" dft:"false" usage:"Enable/Disable discovery of Windows services from each domain server as part of the SSH/Windows Rotated Secrets. Default is false. (Relevant only for Active Directory migration)" json:"ad-discover-services")x");
  f("AdDiscoverIISApp", AdDiscoverIISApp,
    R"x(cli:"ad-discover-iis-app" dft:"false" usage:"Enable/Disable discovery of IIS application from each domain server as part of the SSH/Windows Rotated Secrets. Default is false. (Relevant only for Active Directory migration)" json:"ad-discover-iis-app")x");
  f("AdDiscoverTypes", AdDiscoverTypes,
    R"x(cli:"ad-discovery-types" usage:"Set migration discovery types (domain-users, computers, local-users). To specify multiple types use argument multiple times: --ad-discovery-types domain-users --ad-discovery-types local-users. (Relevant only for Active Directory migration)" json:"ad-discovery-types")x");
  f("AdTVXEnableRDPV2", AdTVXEnableRDPV2,
    R"x(cli:"ad-tvx-enable-rdp" usage:"Enable/Disable RDP Trellant for the migrated local users rotated secrets. Default is false: rotated secrets will not be created with TVX (Relevant only for Active Directory migration)" json:"ad-tvx-enable-rdp")x");
  f("AdTVXEnableRDP", AdTVXEnableRDP,
    R"x(cli:"ad-tvx-enable-rdp-bc" hidden:"true" usage:"Enable/Disable RDP Trellant for the migrated local users rotated secrets. Default is false: rotated secrets will not be created with TVX (Relevant only for Active Directory migration)" json:"ad_tvx_enable_rdp")x");
  f("AdAutoRotateV2", AdAutoRotateV2,
    R"x(cli:"ad-auto-rotate" usage:"Enable/Disable automatic/recurrent rotation for migrated secrets. Default is false: only manual rotation is allowed for migrated secrets. If set to true, this command should be combined with --ad-rotation-interval and --ad-rotation-hour parameters (Relevant only for Active Directory migration)" json:"ad-auto-rotate")x");
  f("AdAutoRotate", AdAutoRotate,
    R"x(cli:"ad-auto-rotate-bc" hidden:"true" usage:"Enable/Disable automatic/recurrent rotation for migrated secrets. Default is false: only manual rotation is allowed for migrated secrets. If set to true, this command should be combined with --ad-rotation-interval and --ad-rotation-hour parameters (Relevant only for Active Directory migration)" json:"ad_auto_rotate")x");
  f("AdRotationIntervalV2", AdRotationIntervalV2,
    R"x(cli:"ad-rotation-interval" usage:"The number of days to wait between every automatic rotation [1-365] (Relevant only for Active Directory migration)" json:"ad-rotation-interval")x");
  f("AdRotationInterval", AdRotationInterval,
    R"x(cli:"ad-rotation-interval-bc" hidden:"true" usage:"The number of days to wait between every automatic rotation [1-365] (Relevant only for Active Directory migration)" json:"ad_rotation_interval")x");
  f("AdRotationHourV2", AdRotationHourV2,
    R"x(cli:"ad-rotation-hour" usage:"The hour of the scheduled rotation in UTC (Relevant only for Active Directory migration)" json:"ad-rotation-hour")x");
  f("AdRotationHour", AdRotationHour,
    R"x(cli:"ad-rotation-hour-bc" hidden:"true" usage:"The hour of the scheduled rotation in UTC (Relevant only for Active Directory migration)" json:"ad_rotation_hour")x");
  f("AdCertificatesExpirationEventsInDays", AdCertificatesExpirationEventsInDays,
    R"x(cli:"ad-cert-expiration-event-in" usage:"How many days before the expiration of discovered certificates would you like to be notified (use multiple times: --ad-cert-expiration-event-in 1 --ad-cert-expiration-event-in 5) (Relevant only for Active Directory migration)" json:"ad-cert-expiration-event-in")x");
  f("EnablePasswordPolicy", EnablePasswordPolicy,
    R"x(cli:"enable-password-policy" usage:"Enable password policy" json:"enable-password-policy")x");
  f("PasswordLength", PasswordLength,
    R"x(cli:"password-length" usage:"The length of the password to be generated (between 8 and 50)" json:"password-length")x");
  f("SkipDryRun", SkipDryRun,
    R"x(cli:"skip-dry-run" usage:"If set, dry-run will be skipped [true/false]" json:"skip-dry-run")x");
}

void GatewayActiveDirectoryMigration::UpdateBCParams() {
  copyGiven(AdTargetNameV2, AdTargetName);
  copyGiven(AdDomainNameV2, AdDomainName);
  copyGiven(AdUserBaseDNV2, AdUserBaseDN);
  copyGiven(AdDomainUsersPathTemplateV2, AdDomainUsersPathTemplate);
  copyGiven(AdUserGroupsV2, AdUserGroups);
  copyGiven(AdTargetsPathTemplateV2, AdTargetsPathTemplate);
  copyGiven(AdLocalUsersPathTemplateV2, AdLocalUsersPathTemplate);
  copyGiven(AdComputerBaseDNV2, AdComputerBaseDN);
  copyGiven(AdLocalUsersIgnoreV2, AdLocalUsersIgnore);
  copyGiven(AdTVXEnableRDPV2, AdTVXEnableRDP);
  copyGiven(AdAutoRotateV2, AdAutoRotate);
  copyGiven(AdRotationIntervalV2, AdRotationInterval);
  copyGiven(AdRotationHourV2, AdRotationHour);
}

Result<types::DiscoveryTypes> parseStringsToDiscoverTypes(const GatewayActiveDirectoryMigration& m) {
  types::DiscoveryTypes out;
  if (m.AdDiscoverTypes.empty()) {
    out.push_back(types::DiscoveryType("domain_users"));
    if (m.AdDiscoverLocalUsersBooleanDeprecated) {
      out.push_back(types::DiscoveryType("computers"));
      out.push_back(types::DiscoveryType("local_users"));
    }
    return out;
  }
  for (const auto& t : m.AdDiscoverTypes) {
    if (t == "domain-users" || t == "domain_users") {
      out.push_back(types::DiscoveryType("domain_users"));
    } else if (t == "computers") {
      out.push_back(types::DiscoveryType("computers"));
    } else if (t == "local-users" || t == "local_users") {
      out.push_back(types::DiscoveryType("local_users"));
    } else if (t == "certificates") {
      out.push_back(types::DiscoveryType("certificates"));
    } else {
      return Fail("'{}' is not a valid discovery type", t);
    }
  }
  return out;
}

Result<void> GatewayActiveDirectoryMigration::validateActiveDirectoryInputs(bool isUpdate) {
  // 1.
  if (AdTargetName.empty()) return Fail("Missing required parameter - ad-target-name");
  if (AdDomainName.empty()) return Fail("Missing required parameter - ad-domain-name");
  // 2-3.
  MORVELIN_TRY(localUsersSwitch,
               readSwitch(AdDiscoverLocalUsersDeprecated,
                          "Invalid parameter value - ad-discover-local-users should be true or false"));
  AdDiscoverLocalUsersBooleanDeprecated = localUsersSwitch;
  MORVELIN_TRY(discovery, parseStringsToDiscoverTypes(*this));
  ParsedDiscoveryTypes = std::move(discovery);
  const bool domainUsers = types::DiscoverDomainUsers(ParsedDiscoveryTypes);
  const bool computers = types::DiscoverComputers(ParsedDiscoveryTypes);
  const bool localUsers = types::DiscoverLocalUsers(ParsedDiscoveryTypes);
  const bool certificates = types::DiscoverCertificates(ParsedDiscoveryTypes);
  // 4-5.
  if (domainUsers && computers && !localUsers) {
    return Fail("discovering Computers and Domain Users only is not supported");
  }
  if (certificates && !computers) {
    return Fail("certificates discovery type requires computers discovery type to be enabled");
  }
  // 6.
  if (domainUsers) {
    if (AdUserBaseDN.empty()) return Fail("Missing required parameter - ad-user-base-dn");
    if (AdDomainUsersPathTemplate.empty())
      return Fail("Missing required parameter - ad-domain-users-path-template");
    if (!contains(AdDomainUsersPathTemplate, "{{USERNAME}}")) {
      return Fail(
          Error("Invalid parameter value - ad-domain-users-path-template, path template should contain "
                "'{{USERNAME}}'"));
    }
  }
  // 7.
  if (computers || localUsers) {
    if (AdComputerBaseDN.empty()) return Fail("Missing required parameter - ad-computer-base-dn");
    if (AdTargetsPathTemplate.empty()) return Fail("Missing required parameter - ad-targets-path-template");
    if (!contains(AdTargetsPathTemplate, "{{COMPUTER_NAME}}")) {
      return Fail(
          Error("Invalid parameter value - ad-targets-path-template, path template should contain "
                "'{{COMPUTER_NAME}}'"));
    }
    MORVELIN_TRY(format, types::ValidateTargetFormatType(AdTargetFormat));
    ParsedTargetFormat = std::move(format);
    if (localUsers) {
      if (AdLocalUsersPathTemplate.empty()) {
        return Fail("Missing required parameter - ad-local-users-path-template");
      }
      if (!contains(AdLocalUsersPathTemplate, "{{COMPUTER_NAME}}") ||
          !contains(AdLocalUsersPathTemplate, "{{USERNAME}}")) {
        return Fail(
            Error("Invalid parameter value - ad-local-users-path-template, path template should contain "
                  "'{{COMPUTER_NAME}}' and '{{USERNAME}}'"));
      }
      AdLocalUsersIgnoreList = migration_detail::splitToSet(AdLocalUsersIgnore);
    }
    if (TargetsType.empty()) TargetsType = "windows";
    if (TargetsType != "windows" && TargetsType != "ssh") {
      return Fail("Invalid parameter value - ad-targets-types, should be windows or ssh");
    }
  }
  // 8.
  MORVELIN_TRY(services,
               readSwitch(AdDiscoverServices,
                          "Invalid parameter value - ad-discover-services should be true or false"));
  AdDiscoverServicesBoolean = services;
  MORVELIN_TRY(iis, readSwitch(AdDiscoverIISApp,
                               "Invalid parameter value - ad-discover-iis-app should be true or false"));
  AdDiscoverIISAppBoolean = iis;
  if ((services || iis) && AdComputerBaseDN.empty()) {
    return Fail("Missing required parameter - ad-computer-base-dn");
  }
  // 9.
  if (certificates) {
    if (AdComputerBaseDN.empty()) {
      return Fail("Missing required parameter - ad-computer-base-dn (required for certificate discovery)");
    }
    if (AdCertificatesPathTemplate.empty()) {
      return Fail("Missing required parameter - ad-certificates-path-template");
    }
    if (!contains(AdCertificatesPathTemplate, "{{COMMON_NAME}}")) {
      return Fail(
          Error("Invalid parameter value - ad-certificates-path-template must include '{{COMMON_NAME}}'"));
    }
    if (auto events = parseDaysToExpirationEvents(AdCertificatesExpirationEventsInDays); !events) {
      return Fail(Wrapf(events.error(), "Invalid parameter value - ad-cert-expiration-event-in: {}"));
    }
  }
  // 10.
  MORVELIN_TRY(autoRotate,
               readSwitch(AdAutoRotate, "Invalid parameter value - ad-auto-rotate should be true or false"));
  AdAutoRotateBoolean = autoRotate;
  if (autoRotate) {
    if (AdRotationInterval == 0) return Fail("Missing required parameter - ad-rotation-interval");
    if (AdRotationHour == 0) return Fail("Missing required parameter - ad-rotation-hour");
  }
  // 11.
  MORVELIN_TRY(
      rdp, readSwitch(AdTVXEnableRDP, "Invalid parameter value - ad-tvx-enable-rdp should be true or false"));
  AdTVXEnableRDPBoolean = rdp;
  MORVELIN_TRY(
      ai, readSwitch(AdUseAI, "Invalid parameter value - ai-certificate-discovery should be true or false"));
  AdUseAIBoolean = ai;
  // 12.
  AdUserGroupList = AdUserGroups.empty() ? std::nullopt : migration_detail::splitToList(AdUserGroups);
  // 13.
  if (AdSshPort.empty()) AdSshPort = "22";
  if (!strconv::Atoi(AdSshPort)) return Fail("invalid ssh port, must be integer");
  if (AdWinrmPort.empty()) AdWinrmPort = "5986";
  if (!strconv::Atoi(AdWinrmPort)) return Fail("invalid winrm port, must be integer");
  // 14.
  MORVELIN_TRY(overHttp, readSwitch(AdWinrmOverHttp,
                                    "Invalid parameter value - ad-winrm-over-http should be true or false"));
  AdWinrmOverHttpBoolean = overHttp;
  // 15.
  const bool usersDiscovered = domainUsers || localUsers;
  passwordPolicyExplicit = !EnablePasswordPolicy.empty() || !PasswordLength.empty();
  if (!isUpdate || passwordPolicyExplicit) {
    if (EnablePasswordPolicy.empty()) EnablePasswordPolicy = PasswordLength.empty() ? "false" : "true";
    auto enabled = ParseStrictBool(EnablePasswordPolicy);
    if (!enabled) return Fail("Invalid parameter value - enable-password-policy should be true or false");
    EnablePasswordPolicyBoolean = *enabled;
    if (*enabled) {
      if (!usersDiscovered)
        return Fail("enable-password-policy requires domain-users or local-users discovery type");
      int64_t length = kDefaultADPasswordLength;
      if (!PasswordLength.empty()) {
        auto n = strconv::Atoi(PasswordLength);
        if (!n) return Fail("invalid password-length");
        if (*n < kMinADPasswordLength || *n > kMaxADPasswordLength) {
          return Fail("password length must be between {} and {}", kMinADPasswordLength,
                      kMaxADPasswordLength);
        }
        length = *n;
      }
      types::PasswordPolicyInfo p;
      p.PasswordLength = length;
      p.UseCapitalLetters = true;
      p.UseLowerLetters = true;
      p.UseNumbers = true;
      p.UseSpecialCharacters = true;
      PasswordPolicyInfo = p;
    }
  }
  // 16.
  skipDryRunExplicit = !SkipDryRun.empty();
  if (isUpdate && !skipDryRunExplicit) return {};
  MORVELIN_TRY(skip,
               readSwitch(SkipDryRun, "Invalid parameter value - skip-dry-run should be true or false"));
  SkipDryRunBoolean = skip;
  if (skip && !usersDiscovered)
    return Fail("skip-dry-run requires domain-users or local-users discovery type");
  return {};
}

}  // namespace morvelin::client
