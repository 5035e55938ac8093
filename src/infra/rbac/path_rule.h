// The rule language of access control: capabilities, operations, the model
// that maps them onto bits, and the path rule with its syntax (exact paths,
// "*" prefixes, "+" segment wildcards and "{{name}}" placeholders).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "core/reflect.h"
#include "infra/types/roles.h"
#include "infra/types/rule_assigner.h"

namespace morvelin::rbac {

using Capability = std::string;
using Operation = std::string;

inline constexpr std::string_view DenyCapability = "deny";
inline constexpr std::string_view CreateCapability = "create";
inline constexpr std::string_view ReadCapability = "read";
inline constexpr std::string_view UpdateCapability = "update";
inline constexpr std::string_view DeleteCapability = "delete";
inline constexpr std::string_view ListCapability = "list";

inline constexpr std::string_view TvxTransparentlyConnect = "tvx_transparently_connect";
inline constexpr std::string_view TvxRequestForAccess = "tvx_request_for_access";
inline constexpr std::string_view TvxRequireJustification = "tvx_require_justification";
inline constexpr std::string_view TvxApprovalAuthority = "tvx_approval_authority";
inline constexpr std::string_view TvxUploadFiles = "tvx_upload_files";
inline constexpr std::string_view TvxDownloadFiles = "tvx_download_files";
inline constexpr std::string_view KvtAllowAccess = "kvt_allow_access";

// Operations without a bit, answered from the remote-access and
// agentic-runtime capabilities.
inline constexpr std::string_view TvxConnectOperation = "tvx_connect";
inline constexpr std::string_view TvxAccessApprovalOperation = "tvx_access_approval";
inline constexpr std::string_view KvtAccessOperation = "kvt_access";

inline constexpr size_t kMaxPlaceholders = 100;

struct PathPermissions {
  uint64_t CapabilitiesBitmap = 0;
  std::vector<Capability> TVXCapabilities;
  std::vector<Capability> KVTCapabilities;
  void Reflect(reflect::DeferredFields auto& f) {
    f("CapabilitiesBitmap", CapabilitiesBitmap, R"(json:"capabilities_bitmap")");
    f("TVXCapabilities", TVXCapabilities, R"(json:"tvx_capabilities,omitempty")");
    f("KVTCapabilities", KVTCapabilities, R"(json:"kvt_capabilities,omitempty")");
  }
};

// Bookkeeping of a path index; nothing here fills or reads it.
struct PathRuleInternal {
  std::shared_ptr<void> IndexNode;
  PathPermissions Permissions;
  std::string TypeBytes;
  bool TrailingSlash = false;
};

struct PathRule {
  std::string Path;
  bool IsPrefix = false;
  bool WithSegmentWildcards = false;
  bool WithTemplate = false;
  std::shared_ptr<PathPermissions> Permissions;
  std::string Type;
  Time CreationTime;
  int64_t TtlSeconds = 0;
  std::string PersonalFolderPath;
  bool IsLimitedAccess = false;
  int64_t NumberOfAllowedAccess = 0;
  int64_t NumberOfAccessUsed = 0;
  std::vector<types::RuleAssigner> Assigners;
  int64_t AssocEventID = 0;
  PathRuleInternal Internal;  // never serialized

  void Reflect(reflect::DeferredFields auto& f) {
    f("Path", Path, R"(json:"path,omitempty")");
    f("IsPrefix", IsPrefix, R"(json:"is_prefix,omitempty")");
    f("WithSegmentWildcards", WithSegmentWildcards, R"(json:"with_segment_wildcards,omitempty")");
    f("WithTemplate", WithTemplate, R"(json:"with_template,omitempty")");
    f("Permissions", Permissions, R"(json:"path_permissions,omitempty")");
    f("Type", Type, R"(json:"type,omitempty")");
    f("CreationTime", CreationTime, R"(json:"creation_time")");
    f("TtlSeconds", TtlSeconds, R"(json:"ttl,omitempty")");
    f("PersonalFolderPath", PersonalFolderPath, R"(json:"personal_folder_path,omitempty")");
    f("IsLimitedAccess", IsLimitedAccess, R"(json:"is_limited_access,omitempty")");
    f("NumberOfAllowedAccess", NumberOfAllowedAccess, R"(json:"number_of_allowed_access,omitempty")");
    f("NumberOfAccessUsed", NumberOfAccessUsed, R"(json:"number_of_access_used,omitempty")");
    f("Assigners", Assigners, R"(json:"assigners,omitempty")");
    f("AssocEventID", AssocEventID, R"(json:"assoc_event_id,omitempty")");
  }

  bool IsExpired() const;
  // At the instant `now`: still valid at the exact end of the lifetime.
  bool IsExpiredAt(const Time& now) const;
  Result<void> isValid() const;
};

struct Model {
  std::vector<Capability> Capabilities;  // the first is the deny capability
  std::map<Capability, uint64_t> CapabilitiesInt;
  std::vector<Capability> TvxCapabilities;
  std::vector<Capability> TvxConnectionCapabilities;
  std::vector<Capability> KvtCapabilities;
  std::vector<Operation> Operations;
  std::map<Operation, uint64_t> OperationsInt;
  uint64_t AdminCapabilityInt = 0;
  uint64_t DenyCapabilityInt = 0;

  Result<PathRule> NewPathRule(std::string_view path, std::string_view ruleType,
                               const std::vector<Capability>& capabilities) const;
};

// The one model of the process; never changed.
const Model& DefaultModel();

// The remote-access capabilities that may not be granted together.
const std::vector<std::vector<Capability>>& TvxMutuallyExclusive();

// Friendly names -> capabilities.
const std::map<std::string, Capability>& TvxFriendlyNames();
const std::map<std::string, Capability>& KvtFriendlyNames();
std::vector<std::string> GetTvxCapabilitiesFriendlyNames();
std::vector<std::string> GetKvtCapabilitiesFriendlyNames();

bool IsValidCap(std::string_view c);
bool IsValidTvxCap(std::string_view c);
bool IsValidKvtCap(std::string_view c);

// The 18 rule types, in order.
const std::vector<std::string>& ValidRuleTypes();

Result<void> IsValidPath(std::string_view path);
// "/" + type + "/" + the path without one leading "/".
std::string pathForRuleType(std::string_view path, std::string_view ruleType);

Result<PathPermissions> pathPermissionsFromCapabilities(const Model& m, const std::vector<Capability>& caps);
Result<PathPermissions> tvxPathPermissionsFromCapabilities(const Model& m, const std::vector<Capability>& caps);
Result<PathPermissions> kvtPathPermissionsFromCapabilities(const Model& m, const std::vector<Capability>& caps);

// Rules of a role from its stored records; the first error and no rules.
Result<std::vector<PathRule>> BuildPathRules(const std::vector<types::PathRule>& records);

// Placeholder names of `path` that `values` has, in order of appearance.
std::vector<std::string> extractPlaceholders(std::string_view path,
                                             const std::map<std::string, std::vector<std::string>>& values);
// One rule per combination of usable placeholder values (never empty).
std::vector<PathRule> ApplyTemplateOnPath(const PathRule& rule,
                                          const std::map<std::string, std::vector<std::string>>& values);

}  // namespace morvelin::rbac
