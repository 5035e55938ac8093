/*
 * Applies one requested rule to a role's list and hands back the whole new list; the list is taken
 * by value, so the caller's own stays as it was. The edit first looks for the stored rule to
 * change, then filters the capability names, and from those two answers appends, erases, replaces
 * or updates. Administrative types follow a path of their own: their scope paths stand in for one
 * another, and a change of scope is an erase and an append.
 */
#include "infra/rbac/edit_rules.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/gotime.h"

namespace morvelin::rbac {
namespace {

// Matched exactly, case included. The array's size is part of its type: a count larger than the
// list would leave empty entries, which an empty name would match.
constexpr std::array<std::string_view, 13> kRecognised = {
    "deny",           "list",
    "read",           "create",
    "delete",         "update",
    "kvt_allow_access", "tvx_upload_files",
    "tvx_download_files", "tvx_approval_authority",
    "tvx_request_for_access", "tvx_require_justification",
    "tvx_transparently_connect"};

bool isScopePath(std::string_view path, const types::PathRuleType& type) {
  return path == "/self" || path == "/*" || (path == "/scoped" && type.IsScopeOptionAllowed());
}

// (index, found); index -1 when the administrative scope is already set.
std::pair<int64_t, bool> getRuleIndexToUpdate(const std::string& path, const types::PathRuleType& type,
                                              const std::vector<types::PathRule>& rules) {
  bool admin = type.IsAdministrativeAccessType();
  for (size_t i = 0; i < rules.size(); i++) {
    const types::PathRule& r = rules[i];
    if (r.Type.str() != type.str()) continue;
    if (admin) {
      if (isScopePath(path, type) && isScopePath(r.Path, type)) {
        if (r.Path == path) return {-1, true};
        return {static_cast<int64_t>(i), true};
      }
    } else if (r.Path == path) {
      return {static_cast<int64_t>(i), true};
    }
  }
  return {static_cast<int64_t>(rules.size()), false};
}

void appendRule(std::vector<types::PathRule>& rules, int32_t ttlMinutes, const std::string& path,
                const types::PathRuleType& type, int64_t eventId, const std::vector<std::string>& caps) {
  types::PathRule r;
  r.Path = path;
  r.Capabilities = caps;
  r.Type = type;
  r.StartTime = Time::Now().UnixSeconds();
  // Widened before the multiplication, so that a large number of minutes cannot overflow 32 bits;
  // 30 minutes become 1800 seconds.
  r.TTL = static_cast<int64_t>(ttlMinutes) * 60;
  r.AssocEventID = eventId;
  rules.push_back(std::move(r));
}

void updateExistRule(types::PathRule& r, int32_t ttlMinutes, const std::vector<std::string>& caps, int64_t eventId,
                     bool replace) {
  if (replace) {
    r.Capabilities = caps;
  } else {
    // The new names come first, then the old ones not among them: "create" over a stored "read"
    // gives "create", "read".
    std::vector<std::string> merged = caps;
    for (const std::string& c : r.Capabilities) {
      if (std::find(caps.begin(), caps.end(), c) == caps.end()) merged.push_back(c);
    }
    r.Capabilities = std::move(merged);
  }
  // Set in both modes, while StartTime is left alone.
  r.TTL = static_cast<int64_t>(ttlMinutes) * 60;
  r.AssocEventID = eventId;
}

}  // namespace

std::vector<std::string> populateCapabilities(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    if (std::find(kRecognised.begin(), kRecognised.end(), n) != kRecognised.end()) out.push_back(n);
  }
  return out;
}

std::optional<std::vector<types::PathRule>> EditExistRulesWithSingleRule(std::vector<types::PathRule> rules,
                                                                         const std::string& path,
                                                                         const std::string& ruleType,
                                                                         int32_t ttlMinutes, int64_t assocEventId,
                                                                         const std::vector<std::string>& capabilities,
                                                                         bool replace) {
  types::PathRuleType type(ruleType);
  auto [index, found] = getRuleIndexToUpdate(path, type, rules);
  // Must come before any use of the index: -1 arrives with `found` true, and erasing there would
  // step before the start of the list.
  if (index == -1) return std::nullopt;
  std::vector<std::string> caps = populateCapabilities(capabilities);
  if (!found) {
    appendRule(rules, ttlMinutes, path, type, assocEventId, caps);
    return rules;
  }
  if (caps.empty()) {
    rules.erase(rules.begin() + index);
    return rules;
  }
  // The stored path may differ from the one asked for, so the rule is built anew: it moves to the
  // end, gets a fresh StartTime, and `replace` has no say.
  if (type.IsAdministrativeAccessType()) {
    rules.erase(rules.begin() + index);
    appendRule(rules, ttlMinutes, path, type, assocEventId, caps);
    return rules;
  }
  updateExistRule(rules[static_cast<size_t>(index)], ttlMinutes, caps, assocEventId, replace);
  return rules;
}

}  // namespace morvelin::rbac
