#include "infra/types/roles.h"

#include <array>

namespace morvelin::types {

namespace {

// One row per rule kind: which predicates hold for it.
enum RuleFlag : uint8_t {
  kLimitable = 1 << 0,
  kNotSupportingSelf = 1 << 1,
  kAdministrative = 1 << 2,
  kScopeOption = 1 << 3,
  kScopeIsSelf = 1 << 4,
};
struct RuleKind {
  std::string_view type;
  uint8_t flags;
};
constexpr std::array<RuleKind, 18> kRuleKinds{{
    {"item-rule", kLimitable},
    {"role-rule", kLimitable},
    {"target-rule", 0},
    {"auth-method-rule", kLimitable},
    {"search-rule", kAdministrative | kScopeOption},
    {"reports-rule", kAdministrative},
    {"gw-reports-rule", kAdministrative | kScopeOption | kScopeIsSelf},
    {"tvx-reports-rule", kAdministrative | kScopeOption},
    {"tvx-rule", 0},
    {"kvt-rule", 0},
    {"kvt-reports-rule", kAdministrative | kScopeOption},
    {"usage-reports-rule", kNotSupportingSelf | kAdministrative},
    {"event-rule", kAdministrative | kScopeOption | kScopeIsSelf},
    {"event-forwarder-rule", kNotSupportingSelf | kAdministrative},
    {"reverse-rbac-rule", kAdministrative | kScopeOption | kScopeIsSelf},
    {"zez-rule", kNotSupportingSelf | kAdministrative | kScopeOption},
    {"unlock-secrets-rule", kNotSupportingSelf | kAdministrative | kScopeOption},
    {"approve-access-request-rule", kNotSupportingSelf | kAdministrative | kScopeOption},
}};

bool Has(std::string_view type, uint8_t flag) {
  for (const RuleKind& k : kRuleKinds) {
    if (k.type == type) return (k.flags & flag) != 0;
  }
  return false;
}

}  // namespace

bool PathRuleType::IsLimitableRuleType() const { return Has(*this, kLimitable); }
bool PathRuleType::IsNotSupportingSelf() const { return Has(*this, kNotSupportingSelf); }
bool PathRuleType::IsAdministrativeAccessType() const { return Has(*this, kAdministrative); }
bool PathRuleType::IsScopeOptionAllowed() const { return Has(*this, kScopeOption); }
bool PathRuleType::IsScopeEquivalentToSelf() const { return Has(*this, kScopeIsSelf); }

const std::vector<PathRuleType>& AllPathRuleTypes() {
  static const std::vector<PathRuleType> all = [] {
    std::vector<PathRuleType> v;
    for (const RuleKind& k : kRuleKinds) v.emplace_back(k.type);
    return v;
  }();
  return all;
}

bool IsEmpty(const TvxScopePermissions* s) {
  return s == nullptr || (s->ViewAllPaths.empty() && s->ViewOwnPaths.empty());
}

}  // namespace morvelin::types

MORVELIN_TYPES_ROLES_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
