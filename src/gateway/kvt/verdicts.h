// The verdicts the models return, their response formats, and how a quorum
// folds them: for validation every model must accept; for output rules
// every model must accept and their instructions are merged (a drop or a
// remove wins, the default model's values win, a value only another model
// proposed becomes "***").
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gateway/kvt/quorum.h"
#include "infra/types/text_types.h"
#include "llm/agent.h"

namespace morvelin::kvt {

struct ruleEvaluation {
  int64_t RuleIndex = 0;
  bool Applies = false;
  std::string Evidence;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(RuleIndex, R"(json:"rule_index")");
    MV_FIELD(Applies, R"(json:"applies")");
    MV_FIELD(Evidence, R"(json:"evidence,omitempty")");
  }
};

struct queryValidationResponse {
  bool Valid = false;
  std::string Reason;
  std::string Category;
  std::vector<ruleEvaluation> RuleEvaluations;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Valid, R"(json:"valid")");
    MV_FIELD(Reason, R"(json:"reason")");
    MV_FIELD(Category, R"(json:"category")");
    MV_FIELD(RuleEvaluations, R"(json:"rule_evaluations")");
  }
};

struct cellAction {
  std::string Key;
  std::string Action;
  std::string Value;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Key, R"(json:"key")");
    MV_FIELD(Action, R"(json:"action")");
    MV_FIELD(Value, R"(json:"value,omitempty")");
  }
};

struct rowAction {
  int64_t RowIndex = 0;
  bool DropRow = false;
  std::vector<cellAction> CellActions;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(RowIndex, R"(json:"row_index")");
    MV_FIELD(DropRow, R"(json:"drop_row,omitempty")");
    MV_FIELD(CellActions, R"(json:"cell_actions,omitempty")");
  }
};

struct outputRulesResponse {
  bool Rejected = false;
  std::string Reason;
  std::vector<rowAction> RowActions;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Rejected, R"(json:"rejected")");
    MV_FIELD(Reason, R"(json:"reason,omitempty")");
    MV_FIELD(RowActions, R"(json:"row_actions")");
  }
};

inline bool verdictDissents(const queryValidationResponse& v) { return !v.Valid; }
inline std::pair<std::string, std::string> verdictDissentReason(const queryValidationResponse& v) {
  return {v.Reason, v.Category};
}
inline bool verdictDissents(const outputRulesResponse& v) { return v.Rejected; }
inline std::pair<std::string, std::string> verdictDissentReason(const outputRulesResponse& v) { return {v.Reason, ""}; }

// "query_validation_response" and "output_rules_response", type "json_object".
const llm::agent::ResponseFormat& queryValidationFormat();
const llm::agent::ResponseFormat& outputRulesFormat();

Result<queryValidationResponse> foldQuorumOutcomes(const std::vector<quorumOutcome<queryValidationResponse>>& outcomes);
Result<outputRulesResponse> foldOutputRuleOutcomes(const std::vector<quorumOutcome<outputRulesResponse>>& outcomes);
outputRulesResponse mergeOutputRuleVerdicts(const std::vector<quorumOutcome<outputRulesResponse>>& outcomes);

}  // namespace morvelin::kvt
