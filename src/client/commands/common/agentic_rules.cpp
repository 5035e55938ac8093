#include "client/commands/common/agentic_rules.h"

#include <fmt/format.h>

#include <cctype>

#include "core/strconv.h"

namespace morvelin::commands {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// The white space of the key pattern (no vertical tab there).
bool isKeySpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Whether a key (optional blanks, an identifier, optional blanks, "=")
// starts at pos; *end is then the position after the "=".
bool keyAt(std::string_view s, size_t pos, size_t* end) {
  size_t i = pos;
  while (i < s.size() && isKeySpace(s[i])) i++;
  if (i >= s.size() || !isIdentStart(s[i])) return false;
  while (i < s.size() && isIdentChar(s[i])) i++;
  while (i < s.size() && isKeySpace(s[i])) i++;
  if (i >= s.size() || s[i] != '=') return false;
  *end = i + 1;
  return true;
}

Error formatError(std::string_view flagName, std::string_view entry) {
  return Errorf("invalid {} entry {}: expected name=...,rule=... format", flagName, strconv::Quote(entry));
}

std::optional<bool> enableSwitch(const client::OptionalBool& enableKvt, const client::OptionalBool& kvtEnabled) {
  if (enableKvt.value) return enableKvt.value;
  return kvtEnabled.value;
}

}  // namespace

Result<std::vector<std::string>> splitRuleEntry(std::string_view entry, std::string_view flagName) {
  // Matches of (^|,)\s*IDENT\s*= from left to right, without overlap: each
  // match starts at the entry's start or at a comma.
  struct Match {
    size_t start;  // of the match (the comma when there is one)
    size_t end;    // after the "="
    bool comma;
  };
  std::vector<Match> matches;
  size_t pos = 0;
  size_t end = 0;
  if (keyAt(entry, 0, &end)) {
    matches.push_back({0, end, false});
    pos = end;
  }
  for (size_t i = pos; i < entry.size(); i++) {
    if (entry[i] != ',') continue;
    if (keyAt(entry, i + 1, &end)) {
      matches.push_back({i, end, true});
      i = end - 1;
    }
  }
  if (matches.empty()) return Fail(formatError(flagName, entry));
  if (!trimSpace(entry.substr(0, matches.front().start)).empty()) return Fail(formatError(flagName, entry));
  std::vector<std::string> parts;
  for (size_t k = 0; k < matches.size(); k++) {
    size_t from = matches[k].start + (matches[k].comma ? 1 : 0);
    size_t to = k + 1 < matches.size() ? matches[k + 1].start : entry.size();
    parts.emplace_back(entry.substr(from, to - from));
  }
  return parts;
}

Result<std::pair<std::string, std::string>> parseRuleEntry(std::string_view entry, std::string_view flagName) {
  MORVELIN_TRY(parts, splitRuleEntry(entry, flagName));
  std::string name, rule;
  for (const auto& part : parts) {
    auto eq = part.find('=');
    if (eq == std::string::npos) return Fail(formatError(flagName, entry));
    std::string_view rawKey = std::string_view(part).substr(0, eq);
    std::string_view key = trimSpace(rawKey);
    std::string value(trimSpace(std::string_view(part).substr(eq + 1)));
    if (key == "name") {
      name = std::move(value);
    } else if (key == "rule") {
      rule = std::move(value);
    } else {
      return Fail(Errorf("invalid {} key {} in {}: allowed keys are name and rule", flagName,
                         strconv::Quote(rawKey), strconv::Quote(entry)));
    }
  }
  if (name.empty() || rule.empty())
    return Fail(Errorf("invalid {} entry {}: both name and rule are required", flagName, strconv::Quote(entry)));
  return std::pair{std::move(name), std::move(rule)};
}

Result<std::optional<types::AgenticRules>> parseAgenticRulesSlice(const std::vector<std::string>& inputs,
                                                                  const std::vector<std::string>& outputs,
                                                                  std::optional<bool> enabled,
                                                                  std::optional<bool> quorum) {
  if (inputs.empty() && outputs.empty() && !enabled && !quorum) return std::optional<types::AgenticRules>();
  types::AgenticRules rules;
  rules.Enabled = enabled;
  rules.QuorumEnabled = quorum;
  auto collect = [](const std::vector<std::string>& entries, std::string_view flag,
                    std::optional<std::vector<types::AgenticRule>>& into) -> Result<void> {
    for (const auto& e : entries) {
      MORVELIN_TRY(nr, parseRuleEntry(e, flag));
      if (!into) into.emplace();
      into->push_back(types::AgenticRule{nr.first, nr.second});
    }
    return {};
  };
  MORVELIN_TRY_VOID(collect(inputs, "--input-rule", rules.InputRules));
  MORVELIN_TRY_VOID(collect(outputs, "--output-rule", rules.OutputRules));
  MORVELIN_TRY_VOID(types::Validate(&rules));
  return std::optional<types::AgenticRules>(std::move(rules));
}

Result<std::optional<types::AgenticRules>> AgenticRulesParams::ParseAgenticRules() const {
  return parseAgenticRulesSlice(InputRules, OutputRules, enableSwitch(EnableKvt, KvtEnabled),
                                EnableAiQuorum.value);
}

// At -O3 (Release) GCC 12 reports the vectors of the optional moved out of
// the Result as "may be used uninitialized" when it is destroyed: a false
// report, as for the strings moved out of a Result in config/install.cpp.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
Result<void> applyAgenticRulesFromDS(std::optional<types::AgenticRules>& place, const client::ResourceDS& ds) {
  MORVELIN_TRY(rules, parseAgenticRulesSlice(ds.InputRules, ds.OutputRules, enableSwitch(ds.EnableKvt, ds.KvtEnabled),
                                             ds.EnableAiQuorum.value));
  place = std::move(rules);
  return {};
}
#pragma GCC diagnostic pop

}  // namespace morvelin::commands
