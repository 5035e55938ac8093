// Role rules in the forms that auth methods and items carry them. The role,
// path-rule and policy records join this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "infra/types/rule_assigner.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// Kind of object a path rule applies to.
struct PathRuleType : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::PathRuleType)

namespace morvelin::types {

struct PathRule {
  std::string Path;
  std::vector<std::string> Capabilities;
  uint64_t CapabilitiesBitmap = 0;
  PathRuleType Type;
  int64_t StartTime = 0;
  int64_t TTL = 0;
  bool IsLimitAccess = false;
  int64_t NumberOfAllowedAccess = 0;
  int64_t NumberOfAccessUsed = 0;
  std::vector<RuleAssigner> Assigners;
  int64_t AssocEventID = 0;  // in memory only
  int64_t ItemID = 0;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Path, R"(json:"path")");
    MV_FIELD(Capabilities, R"(json:"capabilities")");
    MV_FIELD(CapabilitiesBitmap, R"(json:"cb,omitempty")");
    MV_FIELD(Type, R"(json:"type")");
    MV_FIELD(StartTime, R"(json:"start_time")");
    MV_FIELD(TTL, R"(json:"ttl,omitempty")");
    MV_FIELD(IsLimitAccess, R"(json:"is_limit_access,omitempty")");
    MV_FIELD(NumberOfAllowedAccess, R"(json:"number_of_allowed_access,omitempty")");
    MV_FIELD(NumberOfAccessUsed, R"(json:"number_of_access_used,omitempty")");
    MV_FIELD(Assigners, R"(json:"assigners,omitempty")");
    MV_FIELD(AssocEventID, R"(json:"-")");
    MV_FIELD(ItemID, R"(json:"item_id,omitempty")");
  }
};

struct Rules {
  std::vector<PathRule> PathRules;
  bool Admin = false;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(PathRules, R"(json:"path_rules")");
    MV_FIELD(Admin, R"(json:"admin")");
  }
};

}  // namespace morvelin::types
