// The checks of a certificate's provisioning settings, run before an
// association with a target is made: the weekly schedule, the JKS alias, the
// cloud certificate names and locations, the F5 BIG-IP profile bindings and
// sync group, and the IIS binding.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::certificate::provisioning {

// ---- schedule -------------------------------------------------------------------

inline constexpr std::string_view kScheduleDaysKey = "provisioning_schedule_days";
inline constexpr std::string_view kScheduleTimeKey = "provisioning_schedule_time";

struct ProvisioningSchedule {
  std::vector<int> Days;  // Sunday 0
  int Hour = 0;
  int Minute = 0;
};
// Both keys blank: none; only one given, an unknown day or a time that is not
// HH:MM: the error.
Result<std::optional<ProvisioningSchedule>> ParseProvisioningSchedule(const std::map<std::string, std::string>& attrs);
// "Mon, Wed at 03:30 UTC".
std::string describeProvisioningSchedule(const ProvisioningSchedule& s);

// ---- names ----------------------------------------------------------------------

Result<void> ValidateKeyAlias(std::string_view alias);
Result<void> ValidateAcmCertificateArn(std::string_view arn);
Result<void> ValidateAcmCertificateName(std::string_view name);
Result<void> ValidateGcpLocationScope(std::string_view scope);
Result<void> ValidateGcpCertificateID(std::string_view id);

// ---- F5 BIG-IP ------------------------------------------------------------------

struct F5SSLProfileBinding {
  std::string Type;  // "client-ssl" or "server-ssl"
  std::string Partition;
  std::string Name;
  bool operator==(const F5SSLProfileBinding&) const = default;
};
inline constexpr size_t kMaxF5SSLProfiles = 16;
Result<std::vector<F5SSLProfileBinding>> ParseF5SSLProfileSpecs(const std::vector<std::string>& specs);
Result<void> validateF5SSLProfile(const F5SSLProfileBinding& p);
// The profiles again, and each one's partition against the certificate's.
Result<void> ValidateF5SSLProfiles(const std::vector<F5SSLProfileBinding>& profiles, std::string_view certificatePath);
// "" for none, else a JSON array of {type, partition (when set), name}.
Result<std::string> MarshalF5SSLProfiles(const std::vector<F5SSLProfileBinding>& profiles);
Result<void> ValidateF5SyncDeviceGroup(std::string_view group);

// ---- IIS ------------------------------------------------------------------------

struct IISBindingConfig {
  std::string SiteName;
  bool CreateBinding = false;
  std::string IPAddress;
  int Port = 443;
  std::string Hostname;
  bool RestartSite = false;
};
std::map<std::string, std::string> IISAttributes(const IISBindingConfig& c);
Result<void> ValidateIISProvisioning(const std::optional<IISBindingConfig>& c, std::string_view format,
                                     std::string_view certificatePath, std::string_view postProvisionCommand);

}  // namespace morvelin::certificate::provisioning
