// The checks of a certificate's provisioning settings, run before an
// association with a target is made: the weekly schedule, the JKS alias, the
// cloud certificate names and locations, the F5 BIG-IP profile bindings and
// sync group, and the IIS binding. Pure functions: no state, no input or
// output. Every message reaches the user unchanged.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "infra/types/cert_provisioning.h"

namespace morvelin::certificate::provisioning {

using types::F5SSLProfileBinding;
using types::IISBindingConfig;

// Marks an error caused by a value the user gave (the schedule parser's
// errors): its message is the wrapped error's, and the wrapped error is its
// cause. Found with err.As<UserError>().
struct UserError {};
bool IsUserError(const Error& err);

// ---- schedule -------------------------------------------------------------------

inline constexpr std::string_view kScheduleDaysKey = "provisioning_schedule_days";
inline constexpr std::string_view kScheduleTimeKey = "provisioning_schedule_time";

struct ProvisioningSchedule {
  std::vector<int> Days;  // Sunday 0, in the order first given, no repeats
  int Hour = 0;           // UTC
  int Minute = 0;
};
// Either schedule key not blank (white space trimmed).
bool HasProvisioningSchedule(const std::map<std::string, std::string>& attrs);
// Both keys blank: none. Only one given, an unknown day or a time that is
// not HH:MM: a UserError.
Result<std::optional<ProvisioningSchedule>> ParseProvisioningSchedule(const std::map<std::string, std::string>& attrs);
// "Mon, Wed at 03:30 UTC".
std::string describeProvisioningSchedule(const ProvisioningSchedule& s);

// ---- names ----------------------------------------------------------------------

Result<void> ValidateKeyAlias(std::string_view alias);
Result<void> ValidateAcmCertificateArn(std::string_view arn);
Result<void> ValidateAcmCertificateName(std::string_view name);
Result<void> ValidateGcpLocationScope(std::string_view scope);
Result<void> ValidateGcpCertificateID(std::string_view id);

// An AWS ARN cut at its first five colons (the resource keeps the rest).
struct AwsArn {
  std::string Partition, Service, Region, AccountID, Resource;
};
std::optional<AwsArn> splitAwsArn(std::string_view arn);

// ---- F5 BIG-IP ------------------------------------------------------------------

inline constexpr size_t kMaxF5SSLProfiles = 16;
Result<std::vector<F5SSLProfileBinding>> ParseF5SSLProfileSpecs(const std::vector<std::string>& specs);
Result<void> validateF5SSLProfile(const F5SSLProfileBinding& p);
// The profiles again, and each one's partition against the certificate's.
Result<void> ValidateF5SSLProfiles(const std::vector<F5SSLProfileBinding>& profiles, std::string_view certificatePath);
// "" for none, else compact JSON: [{type, partition (when set), name}...].
Result<std::string> MarshalF5SSLProfiles(const std::vector<F5SSLProfileBinding>& profiles);
Result<void> ValidateF5SyncDeviceGroup(std::string_view group);
// Partition and object name of a certificate path: "Name" is in Common.
Result<std::pair<std::string, std::string>> parseF5ObjectPath(std::string_view path);

// ---- IIS ------------------------------------------------------------------------

std::map<std::string, std::string> IISAttributes(const IISBindingConfig& c);
Result<void> ValidateIISProvisioning(const std::optional<IISBindingConfig>& c, std::string_view format,
                                     std::string_view certificatePath, std::string_view postProvisionCommand);
// The store of a "Cert:\LocalMachine\<store>" path (prefix in any case,
// store name exact, one trailing backslash allowed).
std::pair<std::string, bool> IISCertificateStore(std::string_view certificatePath);

}  // namespace morvelin::certificate::provisioning
