// The required-parameter check of every target type, declared once in the
// target-type table: per type text its member of the details record, its
// check, the messages for a missing member, the name under which the
// gateway's producers dispatch the check, and the live check.
#pragma once

#include <span>
#include <string_view>

#include "core/error.h"
#include "infra/types/target_details.h"
#include "infra/types/target_details_clouds.h"

namespace morvelin::targets {

using Details = types::TargetTypeDetailsInput;

struct TargetTypeRow {
  std::string_view type;
  // Whether the details hold the type's member.
  bool (*has)(const Details&);
  // The type's check of its member (which it may complete in place); null
  // where the member's presence is all that is checked so far.
  Result<void> (*check)(Details&);
  // ValidateTargetRequiredParams's message for a missing member.
  std::string_view absentMessage;
  // The live check's message for a missing member.
  std::string_view liveAbsentMessage;
  // The name the base producer dispatches this check by ("" when it has none).
  std::string_view gatewayCheck;
  // The live connection check; null until the type's connector has one.
  Result<void> (*liveCheck)(Details&);
};

// The 54 rows, in the order of the type list.
std::span<const TargetTypeRow> TargetTypeTable();
// The row of a type text (exact, case-sensitive); null for an unknown type.
const TargetTypeRow* FindTargetTypeRow(std::string_view type);

// Checks the member of `targetType` in `details` (which may be null): "Invalid
// target type %v" for a type outside the table, the row's absent-member
// message, or the row's check. The check may complete the member in place.
Result<void> ValidateTargetRequiredParams(std::string_view targetType, Details* details);

// ---- the live check ----------------------------------------------------------

// Whether BYPASS_DRY_RUN, lower-cased, reads "true": no live check runs.
bool isBypassDryRun();
// "missing target permission": a caller without the right to save the
// target is not live-checked (matched by identity, also wrapped).
const Error& ErrMissingTargetPermission();
// The live check of a target before it is saved: nothing with `skip` or the
// bypass switch; "Invalid target type %v" for a type outside the table; the
// row's live absent-member message (for the database types only a missing
// record); then the row's live check. A type whose live check is not built
// here fails with "live validation of %v targets is not available".
Result<void> validateTargetByType(std::string_view targetType, Details* details, bool skip);
// The live check of the database types: "invalid DB target" without the
// database member; nothing for a target whose credentials come from its
// parent; otherwise a connection is opened, its temporary files removed at
// once, and closed again, also when it failed.
Result<void> validateDbTargetType(std::string_view targetType, Details& details);

// ---- the checks of the rows ------------------------------------------------

Result<void> AWSTargetValidateParams(const types::AWSTargetDetails* d);
Result<void> GCPTargetValidateParams(const types::GcpTargetDetails* d);
Result<void> DockerhubValidateTarget(const types::DockerhubTargetDetails& d);
// The cluster endpoint (a request-target URL) and its base64 CA certificate.
Result<void> KubernetesValidateParams(const std::string& endpoint, const std::string& caCert);
// The Azure row's check (`TargetValidateParams` of the Azure connector).
Result<void> AzureTargetValidateParams(const types::AzureTargetDetails* d);
// Whether the cloud name, trimmed and in any letter case, is one we serve
// (the empty name is the public cloud).
bool IsValidAzureCloud(std::string_view cloud);
// Fills a missing cluster name from the service-account name.
Result<void> GKEValidateParams(types::GKETargetDetails* d);
// With the gateway's cloud identity, a missing endpoint or CA certificate is
// taken from the cluster's description (EKSDescribeCluster).
Result<void> EKSValidateParams(types::EKSTargetDetails* d);
Result<void> NativeValidateParams(const types::NativeK8sTargetDetails* d);
Result<void> SSHTargetValidateParams(const types::SSHTargetDetails* d);
Result<void> splunkValidateRequiredParams(const types::SplunkTargetDetails* d);
// Normalises the region in place; the role ARN must read
// acs:ram::<digits>:role/<name>.
Result<void> AliCloudTargetValidateParams(types::AliCloudTargetDetails* d);
Result<void> ValidateAliCloudRoleARN(std::string_view arn);
// Sets a missing port ("4000" for Cloud, "3000" otherwise) in the record.
Result<void> AerospikeTargetValidateParams(types::AerospikeTargetDetails* d);
// The database checks. A missing record is "empty DB target" for the first
// two and "Empty DB target" for the others, as their callers read them.
Result<void> DBTargetValidateParams(const types::DbTargetDetails* d);
Result<void> DBTargetOracleValidateParams(const types::DbTargetDetails* d);
Result<void> CassandraDBTargetValidateParams(const types::DbTargetDetails* d);
Result<void> SnowflakeTargetValidateParams(const types::DbTargetDetails* d);
Result<void> DBTargetValidateAzureCloudServiceProvider(const types::DbTargetDetails& d);
// "%s is not a valid oracle login type" unless "password" or "mtls".
Result<void> ValidOracleLoginType(std::string_view loginType);
// The Oracle login: user name and password, or a wallet with both files and
// what its login type needs.
Result<void> ValidateConnectionDetails(const std::string& user, const std::string& password, bool tls,
                                       const types::WalletDetails* wallet);
// Host, port, user name and password of a redis target, in that order.
Result<void> redisChecks(const types::DbTargetDetails& d);
// A MongoDB target: the Atlas API keys of an Atlas project, else a
// connection URI or user name, password and address.
Result<void> MongoTargetValidateParams(const types::MongoDBTargetDetails* d);
Result<void> MongoDbValidateAtlas(const types::MongoDBTargetDetails& d);
Result<void> MongoDbValidateRegular(const types::MongoDBTargetDetails& d);
// URL, bind DN and bind password; a token expiration, when given, an
// integer (base prefixes and underscores as in source code).
Result<void> LdapValidateTargetParams(const types::LdapTargetDetails* d);
// URL and token, and a namespace list that reads (NormalizeVaultNamespaces).
Result<void> VaultValidateTargetParams(const std::string& url, const std::string& token,
                                       const std::string& namespaces);

namespace azure {
// 3 to 24 letters, digits and hyphens, starting and ending with a letter or
// digit.
Result<void> ValidateVaultName(std::string_view name);
}  // namespace azure

}  // namespace morvelin::targets
