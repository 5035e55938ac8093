// Editing a role's stored rules with one rule: a rule of the same path and
// type is updated rather than added again, and an administrative rule type
// keeps at most one rule on its scope paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infra/types/roles.h"

namespace morvelin::rbac {

// The list to store, or nothing when the role already has this
// administrative scope (then nothing is to be stored). Capability names
// outside the thirteen recognised ones are dropped; none left removes the
// rule.
std::optional<std::vector<types::PathRule>> EditExistRulesWithSingleRule(std::vector<types::PathRule> rules,
                                                                         const std::string& path,
                                                                         const std::string& ruleType,
                                                                         int32_t ttlMinutes, int64_t assocEventId,
                                                                         const std::vector<std::string>& capabilities,
                                                                         bool replace);

// The recognised names of `names`, in order (duplicates kept).
std::vector<std::string> populateCapabilities(const std::vector<std::string>& names);

}  // namespace morvelin::rbac
