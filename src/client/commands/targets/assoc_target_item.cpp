/*
 * Associates an item with a target, choosing the kind of association by the item's type. PreRun
 * checks and normalises the flags without contacting the platform and prompts for a missing
 * keystore password. Run then looks the item up and takes one of three paths: classic keys gather
 * provider settings into two maps, certificates turn their flags into provisioning attributes, and
 * other items get a plain association. The paths all fill out, and the certificate path may add a
 * destination and a schedule, from which Output builds its lines. The steps share the command's
 * fields, so Run relies on the defaults and exclusions PreRun has settled.
 */
#include "client/commands/targets/assoc_target_item.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "client/commands/common/certificate_provisioning.h"
#include "client/commands/common/command_factory_def.h"
#include "client/commands/common/gateway_rest.h"
#include "client/common/prompts.h"
#include "core/strconv.h"
#include "infra/utils/utils.h"
#include "client/commands/common/classic_key_assoc.h"
#include "targets/validate_params.h"

namespace morvelin::commands {

namespace prov = certificate::provisioning;

namespace {

// As a tag value: each backslash written twice.
constexpr std::string_view kIISSuffix =
    "(requires gateway version 5.8.0 or higher, or the association is rejected; relevant only for Windows certificate "
    "provisioning, requires --certificate-format pfx and a --certificate-path of the form "
    "Cert:\\\\LocalMachine\\\\<store>, for example Cert:\\\\LocalMachine\\\\My)";

// The lambda takes unsigned char because std::toupper has undefined behaviour for negative values,
// which a plain char can hold.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// Puts a comma before an entry once the result holds text: {"us-east-1", "us-west-1"} becomes
// "us-east-1,us-west-1", and an empty list gives an empty string.
std::string joinComma(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) out += (out.empty() ? "" : ",") + s;
  return out;
}

// The tag of a flag whose help ends with the IIS suffix.
std::string iisTag(std::string_view flag, std::string_view help) {
  // The flag name goes in twice, as the command-line name and as the JSON name, so the two cannot
  // drift apart.
  return fmt::format(R"(cli:"{}" usage:"{} {}" json:"{}")", flag, help, kIISSuffix, flag);
}

}  // namespace

void assocTargetItem::Reflect(reflect::Fields& f) {
  f("TargetName", TargetName, R"(cli:"*t,target-name" nonBlank:"true" usage:"The target to associate" json:"target-name")");
  f("ItemName", ItemName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"The item to associate" json:"name")");
  f("VaultName", VaultName,
    R"x(cli:"vault-name" usage:"Name of the vault used. (Relevant only for Classic Key and target association. Required for azure targets)" json:"vault-name")x");
  f("KeyOperations", KeyOperations,
    R"x(cli:"key-operations" usage:"A list of allowed operations for the key. (Relevant only for Classic Key and target association. Required for azure targets)" json:"key-operations")x");
  f("AutoDisablePreviousKeyVersion", AutoDisablePreviousKeyVersion,
    R"x(cli:"disable-previous-key-version" dft:"false" usage:"Automatically disable previous key versions. (Required for classic key association with azure targets)" json:"disable-previous-key-version")x");
  f("ProjectId", ProjectId,
    R"x(cli:"project-id" usage:"Project id of the GCP KMS. (Relevant only for Classic Key and target association. Required for gcp targets)" json:"project-id")x");
  f("LocationId", LocationId,
    R"x(cli:"location-id" usage:"Location id of the GCP KMS. (Relevant only for Classic Key and target association. Required for gcp targets)" json:"location-id")x");
  f("KeyringName", KeyringName,
    R"x(cli:"keyring-name" usage:"Keyring name of the GCP KMS. (Relevant only for Classic Key and target association. Required for gcp targets)" json:"keyring-name")x");
  f("Purpose", Purpose,
    R"x(cli:"purpose" usage:"Purpose if the key in GCP KMS. (Relevant only for Classic Key and target association. Required for gcp targets)" json:"purpose")x");
  f("KMSAlgorithm", KMSAlgorithm,
    R"x(cli:"kms-algorithm" usage:"Algorithm of the key in GCP KMS. (Relevant only for Classic Key and target association, Required for gcp targets)" json:"kms-algorithm")x");
  f("ProtectionLevel", ProtectionLevel,
    R"x(cli:"protection-level" dft:"software" usage:"Protection level of the key [software/hardware]. (Relevant only for Classic Key and target association, for gcp targets)" json:"protection-level")x");
  f("TenantSecretType", TenantSecretType,
    R"x(cli:"tenant-secret-type" usage:"The tenant secret type [Data/SearchIndex/Analytics]. (Relevant only for Classic Key and target association. Required for salesforce targets)" json:"tenant-secret-type")x");
  f("MultiRegion", MultiRegion,
    R"x(cli:"multi-region" dft:"false" usage:"Set to 'true' to create a multi-region managed key. (Relevant only for Classic Key AWS targets)" json:"multi-region")x");
  f("Regions", Regions,
    R"x(cli:"regions" usage:"The list of regions in which to create a copy of the key. (Relevant only for Classic Key AWS targets). To specify multiple regions use argument multiple times: --regions us-east-1 --regions us-west-1" json:"regions")x");
  f("PrivateKeyPath", PrivateKeyPath,
    R"x(cli:"private-key-path" usage:"A path on the target to store the private key (relevant only for certificate provisioning)" json:"private-key-path")x");
  f("CertificatePath", CertificatePath,
    R"x(cli:"certificate-path" usage:"A path on the target to store the certificate pem file (relevant only for certificate provisioning)" json:"certificate-path")x");
  f("ChainPath", ChainPath,
    R"x(cli:"chain-path" usage:"A path on the target to store the full chain pem file (relevant only for certificate provisioning)" json:"chain-path")x");
  f("CertificateFormat", CertificateFormat,
    R"x(cli:"certificate-format" dft:"pem" usage:"The format the certificate will be provisioned with, available options: pem,pfx,jks (jks uses --jks-password); pfx requires gateway version 5.5.0 or higher, and jks and pfx for Azure Key Vault require 5.8.0 or higher, or the association is rejected (relevant only for certificate provisioning)" json:"certificate-format")x");
  f("PfxPassword", PfxPassword,
    R"x(cli:"pfx-password" usage:"PFX file password; required when certificate-format is pfx (relevant only for certificate provisioning)" json:"pfx-password")x");
  f("JksPassword", JksPassword,
    R"x(cli:"jks-password" usage:"JKS file password; required when certificate-format is jks (relevant only for certificate provisioning)" json:"jks-password")x");
  f("KeyAlias", KeyAlias,
    R"x(cli:"key-alias" usage:"Alias the entry is stored under in the JKS file, default certificate (max 128 characters). Only relevant when --certificate-format=jks" json:"key-alias")x");
  f("PostProvisionCommand", PostProvisionCommand,
    R"x(cli:"post-provision-command" usage:"A custom command to run on the remote target after successful provisioning (relevant only for SSH and Windows certificate provisioning, not supported for F5 BIG-IP)" json:"post-provision-command")x");
  f("BindSslProfiles", BindSslProfiles,
    R"x(cli:"bind-ssl-profiles" usage:"Bind the provisioned certificate to an existing client-ssl/server-ssl profile, in the format <type>:<partition>:<name> (relevant only for F5 BIG-IP certificate provisioning). Leave the partition empty to use the certificate's partition, or add a folder to it for a profile under an Application folder: client-ssl:Common/Shared:my-profile. To specify multiple profiles use argument multiple times: --bind-ssl-profiles client-ssl:Common:my-profile --bind-ssl-profiles client-ssl:Common:my-other-profile" json:"bind-ssl-profiles")x");
  f("F5SaveConfig", F5SaveConfig,
    R"x(cli:"f5-save-config" dft:"false" usage:"Save the F5 running configuration after each successful provisioning, so the certificate survives a reboot. This also saves any other unsaved change on the device (relevant only for F5 BIG-IP certificate provisioning)" json:"f5-save-config")x");
  f("F5SyncDeviceGroup", F5SyncDeviceGroup,
    R"x(cli:"f5-sync-device-group" usage:"Sync the F5 configuration to this device group after each successful provisioning, so the HA peer serves the same certificate. This overwrites unsynced changes on the other members of the group. Implies f5-save-config (relevant only for F5 BIG-IP certificate provisioning)" json:"f5-sync-device-group")x");
  // These tags are formatted at run time, unlike the literals above. As statics they are built
  // once, at the first call, and then last until the program ends, as literals do.
  static const std::string kSite = iisTag("iis-website-name", "The IIS website to bind the provisioned certificate to");
  static const std::string kCreate = iisTag(
      "iis-create-binding",
      "Create the IIS https binding if the website has none matching the given IP addresses, port and host name. "
      "Without it, the run fails when such a binding does not exist, before anything is changed. An existing binding "
      "is always updated");
  static const std::string kAddress = iisTag(
      "iis-binding-ip-address",
      "Comma-separated IP addresses of the IIS bindings to update (or create with --iis-create-binding), one binding "
      "per address, or * for all unassigned addresses. Required with --iis-website-name");
  static const std::string kPort = iisTag("iis-binding-port", "The port of the IIS binding, 443 when omitted");
  static const std::string kHost = iisTag(
      "iis-binding-hostname", "The optional host name of the IIS binding, which enables SNI for a binding that is created");
  static const std::string kRestart =
      iisTag("iis-restart-website", "Restart the IIS website after the certificate is bound");
  f("IISWebsiteName", IISWebsiteName, kSite);
  f("IISCreateBinding", IISCreateBinding, kCreate);
  f("IISBindingIPAddress", IISBindingIPAddress, kAddress);
  // Zero stands for "not given" in the checks below; iisConfig() turns it into 443.
  f("IISBindingPort", IISBindingPort, kPort);
  f("IISBindingHostname", IISBindingHostname, kHost);
  f("IISRestartWebsite", IISRestartWebsite, kRestart);
  f("GatewayUrl", GatewayUrl,
    R"x(cli:"gateway-url" dft:"http://localhost:8000" usage:"Gateway URL for the certificate provisioning (relevant only for certificate provisioning)" json:"-")x");
  f("IsTvxAssociation", IsTvxAssociation,
    R"x(cli:"tvx-association" dft:"false" usage:"Specify if the target to associate is for tvx, relevant only for tvx linked target association to ldap rotated secret" json:"tvx-association")x");
  f("ExternalKeyName", ExternalKeyName,
    R"x(cli:"external-key-name" usage:"The external key name to associate with the classic key (Relevant only for Classic Key AWS/Azure/GCP targets)" json:"external-key-name")x");
  f("CertificateName", CertificateName,
    R"x(cli:"certificate-name" usage:"The name of the certificate object in the cloud provider (relevant only for AWS, Azure, and GCP certificate provisioning)" json:"certificate-name")x");
  f("KeyVaultName", KeyVaultName,
    R"x(cli:"key-vault" usage:"The Azure Key Vault name to provision the certificate to (relevant only for Azure certificate provisioning)" json:"key-vault")x");
  f("CertificateArn", CertificateArn,
    R"x(cli:"certificate-arn" usage:"The ARN of an existing imported ACM certificate to re-import into, which replaces its certificate and key; if empty, a new ACM certificate is created on every provisioning, including after renewal (relevant only for AWS certificate provisioning)" json:"certificate-arn")x");
  f("LocationScope", LocationScope,
    R"x(cli:"location-scope" usage:"The GCP Certificate Manager location to provision the certificate to: global or a region such as us-central1 (relevant only for GCP certificate provisioning)" json:"location-scope")x");
  f("ProvisioningScheduleDays", ProvisioningScheduleDays,
    R"x(cli:"provisioning-schedule-days" usage:"Comma-separated UTC weekdays (sun,mon,tue,wed,thu,fri,sat) on which the certificate is provisioned after a renewal, together with provisioning-schedule-time. Provisioning is not run when the association is created. Without a schedule, provisioning runs right away (relevant only for certificate provisioning)" json:"provisioning-schedule-days")x");
  f("ProvisioningScheduleTime", ProvisioningScheduleTime,
    R"x(cli:"provisioning-schedule-time" usage:"The UTC time of day, as HH:MM, at which the certificate is provisioned on the scheduled days. A renewed certificate waits for the first such time (relevant only for certificate provisioning)" json:"provisioning-schedule-time")x");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

// Leaves out blank values, so an empty map means no schedule was asked for, which Run uses to
// detect one on other item types. Days of " mon,tue " are stored as "mon,tue", while a value of
// spaces adds no key. If just one of the two is given, the map holds that one, and judging it is
// left to ParseProvisioningSchedule.
std::map<std::string, std::string> assocTargetItem::provisioningScheduleAttributes() const {
  std::map<std::string, std::string> out;
  if (std::string d = utils::TrimSpace(ProvisioningScheduleDays); !d.empty()) out[std::string(prov::kScheduleDaysKey)] = d;
  if (std::string t = utils::TrimSpace(ProvisioningScheduleTime); !t.empty()) out[std::string(prov::kScheduleTimeKey)] = t;
  return out;
}

// The empty result means no IIS option was given at all. One option alone, such as a restart
// without a website name, still yields a config, so an incomplete set reaches
// ValidateIISProvisioning instead of being dropped. Port 0 becomes 443, and 70000 stays 70000. An
// option added later must also join the condition below, or it is ignored when given alone.
std::optional<prov::IISBindingConfig> assocTargetItem::iisConfig() const {
  if (IISWebsiteName.empty() && !IISCreateBinding && IISBindingIPAddress.empty() && IISBindingPort == 0 &&
      IISBindingHostname.empty() && !IISRestartWebsite) {
    return std::nullopt;
  }
  prov::IISBindingConfig c;
  c.SiteName = IISWebsiteName;
  c.CreateBinding = IISCreateBinding;
  c.IPAddress = IISBindingIPAddress;
  // Out-of-range ports stay out of range, so the check names them as given.
  c.Port = IISBindingPort == 0 ? 443 : IISBindingPort;
  c.Hostname = IISBindingHostname;
  c.RestartSite = IISRestartWebsite;
  return c;
}

// Rewrites ProtectionLevel, CertificateFormat and the passwords in place, and Run reads those
// values. The item's type is not known yet, so the checks here apply to each type of item, and
// those that depend on it wait for Run.
Result<void> assocTargetItem::PreRun(const client::RunContext&, cli::Context& fctx, bool curl) {
  cliContext = fctx.HTTPResponse() == nullptr;
  // Upper case comes before the comparison, so "hardware" is accepted as "HARDWARE". An empty
  // value, which passes through unchanged, then becomes SOFTWARE.
  ProtectionLevel = upper(ProtectionLevel);
  if (ProtectionLevel.empty()) ProtectionLevel = "SOFTWARE";
  if (ProtectionLevel != "SOFTWARE" && ProtectionLevel != "HARDWARE") {
    return Fail("{} is not a valid protection level", ProtectionLevel);
  }
  // The parsed results of these checks are dropped; getCertificateLocationParams parses the
  // profiles again when it needs them. Checking now reports a malformed flag before a password
  // prompt and before a platform call.
  MORVELIN_TRY_VOID(prov::ParseF5SSLProfileSpecs(BindSslProfiles));
  MORVELIN_TRY_VOID(prov::ValidateF5SyncDeviceGroup(F5SyncDeviceGroup));
  MORVELIN_TRY_VOID(prov::ParseProvisioningSchedule(provisioningScheduleAttributes()));
  // Covers a flag that was passed as empty. The comparison that follows is exact, so "PFX" is
  // refused while "pfx" passes.
  if (CertificateFormat.empty()) CertificateFormat = "pem";
  if (CertificateFormat != "pem" && CertificateFormat != "pfx" && CertificateFormat != "jks") {
    return Fail("certificate-format must be one of pem, pfx, jks");
  }
  if (CertificateFormat == "jks") {
    // The other format's password is refused before the prompt, so the user does not type one for
    // a call that fails anyway.
    if (!PfxPassword.empty()) {
      return Fail("pfx-password is only allowed when certificate-format is pfx; use --jks-password with --certificate-format jks");
    }
    if (JksPassword.empty()) {
      // Relay context cannot prompt, so the password has to arrive with the request.
      if (curl) return Fail("missing required parameter - jks-password is required when certificate-format is jks");
      MORVELIN_TRY(answer, clicommon::PromptPassword("JKS Password:"));
      // Stored in the field itself, where getCertificateLocationParams picks it up later.
      JksPassword = answer;
    }
  } else if (CertificateFormat == "pfx") {
    if (!JksPassword.empty()) {
      return Fail("jks-password is only allowed when certificate-format is jks; use --pfx-password with --certificate-format pfx");
    }
    if (PfxPassword.empty()) {
      if (curl) return Fail("missing required parameter - pfx-password is required when certificate-format is pfx");
      MORVELIN_TRY(answer, clicommon::PromptPassword("PFX Password:"));
      PfxPassword = answer;
    }
  } else {
    // A pem file takes neither password. After these three branches at most one of the two is set,
    // and the shared pfx_password attribute depends on that.
    if (!PfxPassword.empty()) return Fail("pfx-password is only allowed when certificate-format is pfx");
    if (!JksPassword.empty()) return Fail("jks-password is only allowed when certificate-format is jks");
  }
  // An alias with another format stops here. ValidateKeyAlias runs for the remaining cases,
  // including an empty alias with each of the formats.
  if (!KeyAlias.empty() && CertificateFormat != "jks") return Fail("key-alias is only allowed when certificate-format is jks");
  return prov::ValidateKeyAlias(KeyAlias);
}

// Writes to the string map alone; the list map is accepted but unnamed and untouched. Run calls
// this for each classic key, whatever kind of target is named, so absent flags must add no
// entries.
Result<void> assocTargetItem::getAwsTargetParams(std::map<std::string, std::vector<std::string>>&,
                                                 std::map<std::string, std::string>& strings) const {
  bool multi = false;
  if (!MultiRegion.empty()) {
    auto parsed = strconv::ParseBool(MultiRegion);
    if (!parsed) return Fail("failed to parse multi-region parameter");
    multi = *parsed;
    // The text is passed on as typed, not the parsed value. An empty flag adds no entry, whereas
    // "false" adds one.
    strings["multi_region"] = MultiRegion;
  }
  if (!Regions.empty()) {
    // Regions need a multi-region flag that parses to true; with the flag empty or false they are
    // refused rather than dropped.
    if (!multi) return Fail("region parameter only relevant when setting multi-region to 'true'");
    strings["regions"] = joinComma(Regions);
  }
  if (!ExternalKeyName.empty()) strings["external_key_name"] = ExternalKeyName;
  return {};
}

// Wraps each value in a one-element list because the list map has no single values. Empty flags
// add no entry, but protection-level is written for each classic key, since PreRun has given it a
// default.
void assocTargetItem::getGcpTargetParams(std::map<std::string, std::vector<std::string>>& lists,
                                         std::map<std::string, std::string>&) const {
  if (!ProjectId.empty()) lists["project-id"] = {ProjectId};
  if (!LocationId.empty()) lists["location-id"] = {LocationId};
  if (!KeyringName.empty()) lists["keyring-name"] = {KeyringName};
  if (!Purpose.empty()) lists["purpose"] = {Purpose};
  if (!KMSAlgorithm.empty()) lists["algorithm"] = {KMSAlgorithm};
  lists["protection-level"] = {upper(ProtectionLevel)};
}

// Guards the cloud certificate stores, where paths, remote commands, F5 and IIS settings have no
// place. The table pairs "was it given" with the flag's name, and the first match in table order
// is reported: a saved F5 configuration gives "f5-save-config is not supported for AWS Certificate
// Manager provisioning". A new flag meant for hosts must be added to the table to be refused.
Result<void> assocTargetItem::rejectHostOnlyFlagsForCloud(std::string_view label) const {
  const std::pair<bool, std::string_view> flags[] = {
      {!CertificatePath.empty(), "certificate-path"},
      {!PrivateKeyPath.empty(), "private-key-path"},
      {!ChainPath.empty(), "chain-path"},
      {!PostProvisionCommand.empty(), "post-provision-command"},
      {!BindSslProfiles.empty(), "bind-ssl-profiles"},
      {F5SaveConfig, "f5-save-config"},
      {!F5SyncDeviceGroup.empty(), "f5-sync-device-group"},
      {!IISWebsiteName.empty(), "iis-website-name"},
      {IISCreateBinding, "iis-create-binding"},
      {!IISBindingIPAddress.empty(), "iis-binding-ip-address"},
      {IISBindingPort != 0, "iis-binding-port"},
      {!IISBindingHostname.empty(), "iis-binding-hostname"},
      {IISRestartWebsite, "iis-restart-website"},
  };
  for (const auto& [set, flag] : flags)
    if (set) return Fail("{} is not supported for {} provisioning", flag, label);
  return {};
}

// Checks the certificate flags as a whole and then writes them to attrs. The writing starts after
// the last check that can fail, so an error leaves attrs as it was. PreRun must have run, because
// the format is compared here in its final form and the password exclusion is not repeated.
Result<void> assocTargetItem::getCertificateLocationParams(std::map<std::string, std::string>& attrs) const {
  // A vault name selects Azure. This branch runs before the check for several clouds, so a bad
  // vault name is reported ahead of a conflict with an ARN or a location.
  if (!KeyVaultName.empty()) {
    MORVELIN_TRY_VOID(targets::azure::ValidateVaultName(KeyVaultName));
    MORVELIN_TRY_VOID(rejectHostOnlyFlagsForCloud("Azure Key Vault"));
    if (CertificateName.empty()) {
      return Fail("certificate-name is required for Azure Key Vault provisioning (provide --certificate-name)");
    }
    // Only jks is turned away here; the AWS and GCP branches refuse pfx as well.
    if (CertificateFormat == "jks") {
      return Fail("--certificate-format jks is not supported for Azure Key Vault provisioning; Azure Key Vault supports "
                  "certificate-format pem or pfx");
    }
  }
  // Each comparison counts as 0 or 1. A vault and an ARN give 1 + 1 + 0 = 2 and are refused; a sum
  // of 0 is allowed and covers targets that take files at paths.
  if ((!KeyVaultName.empty()) + (!CertificateArn.empty()) + (!LocationScope.empty()) > 1) {
    return Fail("key-vault (Azure), certificate-arn (AWS), and location-scope (GCP) cannot be used together");
  }
  // Entered with an ARN, or with a certificate name that no vault or location claims. In the
  // second case the flags do not say which cloud is meant, so messages use the neutral label
  // "cloud certificate". Since the name alone leads here, adding certificate-name to a call with
  // host paths makes the host-only check refuse it.
  if (!CertificateArn.empty() || (!CertificateName.empty() && KeyVaultName.empty() && LocationScope.empty())) {
    const std::string_view label = !CertificateArn.empty() ? "AWS Certificate Manager" : "cloud certificate";
    if (!CertificateArn.empty()) MORVELIN_TRY_VOID(prov::ValidateAcmCertificateArn(CertificateArn));
    MORVELIN_TRY_VOID(rejectHostOnlyFlagsForCloud(label));
    if (CertificateName.empty()) {
      return Fail("certificate-name is required for {} provisioning (provide --certificate-name)", label);
    }
    // Applies to the name-only case too, so a name without a vault or location has to meet the ACM
    // name rules.
    MORVELIN_TRY_VOID(prov::ValidateAcmCertificateName(CertificateName));
    if (CertificateFormat == "pfx" || CertificateFormat == "jks") {
      return Fail("--certificate-format {} is not supported for {} provisioning; only pem is supported",
                  CertificateFormat, label);
    }
  }
  if (!LocationScope.empty()) {
    // The location is checked first, then the host-only flags, then the name, so the first of
    // several mistakes in that order is the one reported.
    MORVELIN_TRY_VOID(prov::ValidateGcpLocationScope(LocationScope));
    MORVELIN_TRY_VOID(rejectHostOnlyFlagsForCloud("GCP Certificate Manager"));
    if (CertificateName.empty()) {
      return Fail("certificate-name is required for GCP Certificate Manager provisioning (provide --certificate-name)");
    }
    MORVELIN_TRY_VOID(prov::ValidateGcpCertificateID(CertificateName));
    if (CertificateFormat == "pfx" || CertificateFormat == "jks") {
      return Fail("--certificate-format {} is not supported for GCP Certificate Manager provisioning; only pem is "
                  "supported",
                  CertificateFormat);
    }
  }
  // The first test keeps an empty key path from matching another empty path. The comparison is on
  // the plain text: a key path and chain path of "/etc/tls/a.pem" collide, while two spellings of
  // one file do not.
  if (!PrivateKeyPath.empty() && (PrivateKeyPath == CertificatePath || PrivateKeyPath == ChainPath)) {
    return Fail("private-key-path cannot overlap with other paths");
  }
  // The same guard against two empty paths, which would otherwise compare equal.
  if (!CertificatePath.empty() && CertificatePath == ChainPath) {
    return Fail("certificate-path cannot overlap with certificate-chain-path");
  }
  // These formats put everything into the file at certificate-path, so separate key and chain
  // paths would have nothing to receive.
  if ((CertificateFormat == "pfx" || CertificateFormat == "jks") && (!PrivateKeyPath.empty() || !ChainPath.empty())) {
    return Fail("private-key-path and chain-path are not supported when certificate-format is {}; a {} file bundles "
                "the certificate, chain, and private key into a single file at certificate-path",
                CertificateFormat, CertificateFormat);
  }
  // This time the parsed profiles are kept: they are checked against the certificate path and then
  // serialised to the text stored below.
  MORVELIN_TRY(profiles, prov::ParseF5SSLProfileSpecs(BindSslProfiles));
  MORVELIN_TRY_VOID(prov::ValidateF5SSLProfiles(profiles, CertificatePath));
  MORVELIN_TRY(profilesText, prov::MarshalF5SSLProfiles(profiles));
  // Held in a variable because it is used twice, for the check here and for the attributes at the
  // end.
  const auto iis = iisConfig();
  if (iis) MORVELIN_TRY_VOID(prov::ValidateIISProvisioning(iis, CertificateFormat, CertificatePath, PostProvisionCommand));

  // Most keys are written even when their flag is empty, so a reader of attrs finds an empty
  // string there. f5_save_config, key_alias, the schedule and the IIS attributes are the
  // exceptions: they appear only when given.
  attrs["private_key_path"] = PrivateKeyPath;
  attrs["certificate_path"] = CertificatePath;
  attrs["chain_path"] = ChainPath;
  attrs["post_provision_command"] = PostProvisionCommand;
  attrs["provisioning_gw_url"] = GatewayUrl;
  attrs["f5_ssl_profiles"] = profilesText;
  if (F5SaveConfig) attrs["f5_save_config"] = "true";
  attrs["f5_sync_device_group"] = F5SyncDeviceGroup;
  attrs["certificate_format"] = CertificateFormat;
  // Both formats share this key. With jks and a JKS password of "abc" it holds "abc"; with pfx the
  // JKS password is empty and the PFX one is taken; with pem it is empty. certificate_format tells
  // which is meant.
  attrs["pfx_password"] = JksPassword.empty() ? PfxPassword : JksPassword;
  if (!KeyAlias.empty()) attrs["key_alias"] = KeyAlias;
  attrs["certificate_name"] = CertificateName;
  attrs["key_vault_name"] = KeyVaultName;
  attrs["certificate_arn"] = CertificateArn;
  attrs["location_scope"] = LocationScope;
  // Merges after the fixed keys, so on an equal key the schedule's value would win, and the IIS
  // attributes below would win over both.
  for (auto& [k, v] : provisioningScheduleAttributes()) attrs[k] = v;
  if (iis) {
    for (auto& [k, v] : prov::IISAttributes(*iis)) attrs[k] = v;
  }
  return {};
}

// Refusals of flags that do not suit the item come before the first association call, so such an
// error leaves nothing half done.
client::RunResult assocTargetItem::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  auto described = client->DescribeItem({.Name = ItemName});
  if (!described) return described.error();
  // A reply without an item gives an empty type, which takes the plain association path.
  const std::string type = described->Item ? std::string(described->Item->ItemType) : "";
  // Flags that would otherwise be silently ignored for other items are refused here. PreRun could
  // check only their form, because the type is first known at this point.
  if (type != "CERTIFICATE") {
    if (!BindSslProfiles.empty()) return Error("bind-ssl-profiles is only relevant for certificate provisioning");
    if (F5SaveConfig || !F5SyncDeviceGroup.empty()) {
      return Error("f5-save-config and f5-sync-device-group are only relevant for certificate provisioning");
    }
    if (!provisioningScheduleAttributes().empty()) {
      return Error("provisioning-schedule-days and provisioning-schedule-time are only relevant for certificate "
                   "provisioning");
    }
    // A config exists as soon as one IIS option is set, so this covers the six of them with one
    // test.
    if (iisConfig()) return Error("the iis options are only relevant for certificate provisioning");
  }
  // The kind of target is not looked up, so the settings for AWS, Azure, GCP and Salesforce are
  // gathered side by side. Keys in lists are written with dashes where they have several words,
  // those in strings with underscores.
  if (type == "CLASSIC_KEY") {
    std::map<std::string, std::vector<std::string>> lists;
    std::map<std::string, std::string> strings;
    if (auto r = getAwsTargetParams(lists, strings); !r) return r.error();
    if (!VaultName.empty()) lists["vault-name"] = {VaultName};
    if (!KeyOperations.empty()) lists["key-operations"] = KeyOperations;
    // Written in both cases, so the setting is explicit even when the flag was not given.
    strings["auto_disable_prev_key_ver"] = AutoDisablePreviousKeyVersion ? "true" : "false";
    if (!ExternalKeyName.empty()) strings["external_key_name"] = ExternalKeyName;
    getGcpTargetParams(lists, strings);
    if (!TenantSecretType.empty()) lists["salesforce-tenant-secret-type"] = {TenantSecretType};
    auto id = commands::AddClassicKeyTargetAssoc(*client, ItemName, lists, TargetName, strings);
    if (!id) return Wrapf(id.error(), "failed to associate classic key with target: {}");
    // The helper returns a bare ID. Putting it into the common output type lets Output treat the
    // three paths alike.
    out = types::CreateTargetItemAssocOutput{};
    out->AssociationID = *id;
    return client::RunResult::Of(*out);
  }
  if (type != "CERTIFICATE") {
    types::CreateTargetItemAssocInput in;
    in.TargetName = TargetName;
    in.ItemName = ItemName;
    // The attribute is added just for the tvx flag; otherwise Attributes is left as the input type
    // initialises it.
    if (IsTvxAssociation) in.Attributes = std::map<std::string, std::string>{{"tvx", "true"}};
    auto created = client->CreateTargetItemAssoc(in);
    if (!created) {
      return Wrapf(created.error(), "failed to create an association between target '{}' and item '{}': {}",
                   TargetName, ItemName);
    }
    out = *created;
    return client::RunResult::Of(*out);
  }
  // Passed by address, so the check may rewrite the URL. It has to precede
  // getCertificateLocationParams, which copies GatewayUrl into attrs as provisioning_gw_url.
  if (auto r = validateGatewayUrl(&GatewayUrl); !r) return r.error();
  std::map<std::string, std::string> attrs;
  if (auto r = getCertificateLocationParams(attrs); !r) return r.error();
  auto associated = associateCetificateProvisioning(client, ItemName, TargetName, attrs);
  if (!associated) return Wrapf(associated.error(), "failed to associate certificate with target: {}");
  out = types::CreateTargetItemAssocOutput{};
  out->AssociationID = associated->associationId;
  // Output prints this text as the place the certificate went to, and leaves that line out when it
  // is empty.
  provisionedTo = associated->message;
  // By now the association exists, so a schedule that does not parse leaves the description empty
  // instead of failing the command. The result wraps an optional: s tests for an error, *s for a
  // schedule being there, and **s reaches the schedule itself.
  if (prov::HasProvisioningSchedule(attrs)) {
    if (auto s = prov::ParseProvisioningSchedule(attrs); s && *s) schedule = prov::describeProvisioningSchedule(**s);
  }
  return client::RunResult::Of(*out);
}

// Offers text on the command line alone. The context is tested first, so a call over HTTP gets the
// "not supported" error even when Run has produced no result.
Result<void> assocTargetItem::Output(const client::RunContext&, cli::Context& fctx) {
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.String(fmt::format("Association {} was successfully created\n", fctx.Color().Bold(out->AssociationID)));
  if (!provisionedTo.empty()) fctx.String(fmt::format("Certificate was provisioned to {}\n", fctx.Color().Bold(provisionedTo)));
  // Set by the certificate path when a schedule was sent, in which case the user is told how to
  // provision at once.
  if (!schedule.empty()) {
    fctx.String(fmt::format("Certificate provisioning is scheduled: after each renewal it is provisioned at the first "
                            "slot ({}). It was not provisioned yet; run provision-certificate to provision it "
                            "immediately\n",
                            fctx.Color().Bold(schedule)));
  }
  return {};
}

}  // namespace morvelin::commands

// Stands outside the namespace and so spells out the full type name.
MORVELIN_COMMAND_FACTORY(morvelin::commands::assocTargetItem)
