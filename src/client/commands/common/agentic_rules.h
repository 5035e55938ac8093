// The agentic-rules flags of item commands (input and output rules, the
// Kovantis switch and the AI quorum switch) and their parser into the
// platform's AgenticRules record.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/optional_values.h"
#include "client/param_blocks.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/item_general_info.h"

namespace morvelin::commands {

struct AgenticRulesParams : client::AgenticRuleFlags {
  // No record (and no error) when no rule and no switch was given.
  Result<std::optional<types::AgenticRules>> ParseAgenticRules() const;
};

// The shared parser behind every command that takes agentic rules.
Result<std::optional<types::AgenticRules>> parseAgenticRulesSlice(const std::vector<std::string>& inputs,
                                                                  const std::vector<std::string>& outputs,
                                                                  std::optional<bool> enabled,
                                                                  std::optional<bool> quorum);
// (name, rule text) of one flag value; flagName is "--input-rule" or
// "--output-rule".
Result<std::pair<std::string, std::string>> parseRuleEntry(std::string_view entry, std::string_view flagName);
// The key=value parts of one flag value, in order.
Result<std::vector<std::string>> splitRuleEntry(std::string_view entry, std::string_view flagName);

// The dynamic-secret commands' entry: stores the parsed record (or none) in
// place; on failure place is left as it was.
Result<void> applyAgenticRulesFromDS(std::optional<types::AgenticRules>& place, const client::ResourceDS& ds);

}  // namespace morvelin::commands
