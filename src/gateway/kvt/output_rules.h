// Output rules: after a payload ran, one model or a quorum turns the
// administrator's output rules into instructions (mask or rewrite a value,
// remove a column, drop a row, or refuse the whole response), which are
// checked against the rows and applied here. Every failure is an error, so
// no row leaves unfiltered when rules exist.
//
//   auto r = ApplyOutputRules(ctx, rows, "postgres", rules, quorum, "");
//   if (r.err) ... no rows; else reply with r.rows
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gateway/kvt/prompt.h"
#include "gateway/kvt/verdicts.h"
#include "infra/http_ex/context.h"

namespace morvelin::kvt {

inline constexpr size_t kMaxOutputRulesBytes = 524288;

struct OutputRulesResult {
  std::vector<ResultRow> rows;
  std::optional<QuorumDecision> decision;
  std::optional<Error> err;
};

OutputRulesResult ApplyOutputRules(const http_ex::CancelContext& ctx, const std::vector<ResultRow>& rows,
                                   const std::string& targetType, const std::vector<types::AgenticRule>& outputRules,
                                   bool quorumEnabled, const std::string& promptContext);

// The instructions checked against the rows and applied to a copy.
Result<std::vector<ResultRow>> applyRowActions(const std::vector<ResultRow>& rows, const std::vector<rowAction>& actions);
bool rowActionsChangeRows(const std::vector<ResultRow>& rows, const std::vector<rowAction>& actions);

}  // namespace morvelin::kvt
