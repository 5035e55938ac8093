/*
 * Turns the recorded outcomes of the models into one answer, and decides beforehand which models
 * are to be asked. Both folds share one rule: a rejection is returned as the verdict, any other
 * lack of acceptance becomes an error, and only unanimous acceptance reaches the step that builds
 * the agreed verdict. For validation that is the verdict of the consensus model; for output rules
 * the row edits of all models are merged, with drops and removals winning over replacements.
 */
#include <map>

#include "core/json.h"
#include "gateway/kvt/settings.h"
#include "gateway/kvt/verdicts.h"

namespace morvelin::kvt {

namespace {

// A schema text that does not parse, or is no JSON object, raises no error here: Schema just keeps
// its default value. Check the literals below after editing them.
llm::agent::ResponseFormat makeFormat(const char* name, std::string_view schema) {
  llm::agent::ResponseFormat f;
  f.Type = "json_object";
  f.Name = name;
  auto parsed = json::ParseAny(schema);
  if (parsed) {
    if (const auto* m = parsed->As<AnyMap>()) f.Schema = *m;
  }
  return f;
}

struct mergedCell {
  std::string action;
  std::string value;
  // True only for a replacement text from the model with role "default"; the other models cannot
  // mask it.
  bool fromDefault = false;
};

struct mergedRow {
  bool dropped = false;
  std::map<std::string, mergedCell> cells;

  // Merges one model's edits so that the place of the default model in the list does not matter. A
  // drop beats a removal, a removal beats the default model's replacement, and that beats "***".
  // If another model sets a cell to "x" and the default sets it to "y", the cell ends as "y" in
  // either order; without the default's edit it ends as "***".
  void absorb(bool drop, const std::vector<cellAction>& actions, bool fromDefault) {
    if (dropped) return;
    if (drop) {
      dropped = true;
      cells.clear();
      return;
    }
    for (const cellAction& ca : actions) {
      mergedCell& c = cells[ca.Key];
      if (ca.Action == "remove") {
        c = mergedCell{"remove", "", false};
        continue;
      }
      // A removal is final, whichever model asked for it and whatever the later ones set.
      if (c.action == "remove") continue;
      if (fromDefault) {
        c = mergedCell{ca.Action, ca.Value, true};
      } else if (!c.fromDefault) {
        // A replacement text from a non-default model is never passed on; the cell is masked
        // instead.
        c = mergedCell{"set", "***", false};
      }
    }
  }
};

std::vector<rowAction> emitMergedRows(const std::map<int64_t, mergedRow>& rows) {
  std::vector<rowAction> out;
  for (const auto& [index, row] : rows) {
    if (row.dropped) {
      out.push_back(rowAction{index, true, {}});
      continue;
    }
    // A model may name a row without editing it, which leaves an empty entry that needs no action.
    if (row.cells.empty()) continue;
    rowAction ra{index, false, {}};
    for (const auto& [key, c] : row.cells) ra.CellActions.push_back(cellAction{key, c.action, c.value});
    out.push_back(std::move(ra));
  }
  return out;
}

template <class V>
Result<V> foldWith(const std::vector<quorumOutcome<V>>& outcomes, const std::string& label,
                   const std::function<V(const quorumTally<V>&)>& consensus) {
  quorumTally<V> t = tallyQuorumOutcomes(outcomes);
  // Has to come first: an empty list has neither dissent nor failure, so it would pass as
  // unanimous and hand the consensus step a null pointer.
  if (t.empty) return Fail(Wrapf(ErrAIQuorumFailed(), "{}: no models configured"));
  if (t.firstDissent == nullptr && t.firstFailure == nullptr) return consensus(t);
  logQuorumDeny(label, outcomes, t.accepted);
  // A rejection outranks a failure and is returned as a value, not an error, so the caller gets
  // the dissenting model's own reason.
  if (t.firstDissent != nullptr) return *t.firstDissent->result;
  return Fail(quorumFailureError(*t.firstFailure));
}

}  // namespace

const llm::agent::ResponseFormat& queryValidationFormat() {
  static const llm::agent::ResponseFormat f = makeFormat("query_validation_response", R"({
    "type":"object",
    "properties":{
      "valid":{"type":"boolean"},
      "reason":{"type":"string"},
      "category":{"type":"string","enum":["safe","syntax","injection","rce","rule_violation"]},
      "rule_evaluations":{"type":"array","items":{"type":"object","properties":{
        "rule_index":{"type":"integer"},"applies":{"type":"boolean"},"evidence":{"type":"string"}},
        "required":["rule_index","applies","evidence"]}}},
    "required":["valid","reason","category","rule_evaluations"]})");
  return f;
}

const llm::agent::ResponseFormat& outputRulesFormat() {
  // "value" is not required because a "remove" has none, and "drop_row" may be left out of a row
  // that only has cell edits.
  static const llm::agent::ResponseFormat f = makeFormat("output_rules_response", R"({
    "type":"object",
    "properties":{
      "rejected":{"type":"boolean"},
      "reason":{"type":"string"},
      "row_actions":{"type":"array","items":{"type":"object","properties":{
        "row_index":{"type":"integer"},
        "drop_row":{"type":"boolean"},
        "cell_actions":{"type":"array","items":{"type":"object","properties":{
          "key":{"type":"string"},"action":{"type":"string","enum":["set","remove"]},"value":{"type":"string"}},
          "required":["key","action"]}}},
        "required":["row_index"]}}},
    "required":["rejected","row_actions"]})");
  return f;
}

Result<queryValidationResponse> foldQuorumOutcomes(const std::vector<quorumOutcome<queryValidationResponse>>& outcomes) {
  return foldWith<queryValidationResponse>(outcomes, "AI query validation",
                                           [](const auto& t) { return *t.consensus->result; });
}

Result<outputRulesResponse> foldOutputRuleOutcomes(const std::vector<quorumOutcome<outputRulesResponse>>& outcomes) {
  return foldWith<outputRulesResponse>(outcomes, "AI output rules",
                                       [&](const auto&) { return mergeOutputRuleVerdicts(outcomes); });
}

outputRulesResponse mergeOutputRuleVerdicts(const std::vector<quorumOutcome<outputRulesResponse>>& outcomes) {
  std::map<int64_t, mergedRow> rows;
  for (const auto& o : outcomes) {
    // Within the fold every outcome is accepted by now; the check matters to direct callers with a
    // mixed list.
    if (o.kind != outcomeKind::accepted || !o.result) continue;
    const bool fromDefault = o.role == "default";
    for (const rowAction& ra : o.result->RowActions) rows[ra.RowIndex].absorb(ra.DropRow, ra.CellActions, fromDefault);
  }
  outputRulesResponse out;
  out.RowActions = emitMergedRows(rows);
  return out;
}

// A plan with enabled false carries no models. That is the result when no quorum is wanted or at
// most one model is configured; a list that cannot be read is an error and does not fall back to a
// single model.
Result<quorumPlan> resolveQuorumModels(bool quorumWanted) {
  quorumPlan plan;
  if (!quorumWanted) return plan;
  auto all = aiConfig().getAll();
  if (!all) return Fail(wrapLead(ErrAIQuorumFailed(), ": cannot determine the configured model list: " + all.error().Message()));
  if (all->size() <= 1) return plan;
  for (const auto& m : *all) {
    if (m.Model.Role == "default") {
      plan.defaultModel = m;
      break;
    }
  }
  if (!plan.defaultModel) return Fail(Wrapf(ErrAIQuorumFailed(), "{}: the configured model list has no default model"));
  // Only the default model's credentials are checked here. Another model without credentials stays
  // in the plan, is recorded as unavailable by the evaluator and so denies the action.
  if (!plan.defaultModel->Entry.HasCreds()) {
    return Fail(wrapLead(ErrAIQuorumFailed(), ": the default model is unavailable: " + plan.defaultModel->Entry.Reason));
  }
  // Moving the list is fine at this point because defaultModel holds a copy, not a reference into
  // it.
  plan.models = std::move(*all);
  plan.enabled = true;
  return plan;
}

void invalidateModelCacheOnError(const voduv::AiModelEntry& model, const Error& err) {
  aiConfig().invalidateModelOnError(model, err);
}

}  // namespace morvelin::kvt
