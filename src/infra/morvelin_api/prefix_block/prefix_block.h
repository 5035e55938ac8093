// The deny-list of object-path prefixes (DENY_OBJECT_PREFIX): a request whose
// query names an object under a denied prefix is refused before anything is
// sent. Callers check the query as it will be sent (after every extra value
// has been merged in) and check paths carried in bodies with
// ShouldBlockPrefix.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/urlx.h"

namespace morvelin::prefix_block {

class PrefixBlocker {
 public:
  const std::vector<std::string>& BlockedPrefixes() const { return blockedPrefixes_; }

  // Every value of every object-name or path key of the query, list keys
  // split at commas: the first match gives "%s=%s blocked for prefix %s"
  // (key, normalised value, prefix).
  Result<void> ShouldBlock(const urlx::Values& query) const;
  // One object name or path: "%s blocked for prefix %s".
  Result<void> ShouldBlockPrefix(std::string_view name) const;

 private:
  friend PrefixBlocker NewPrefixBlocker(const std::vector<std::string>& prefixes);
  std::vector<std::string> blockedPrefixes_;
};

// Empty entries skipped, one trailing "*" removed, "/" put in front when
// missing. Entries are not trimmed.
PrefixBlocker NewPrefixBlocker(const std::vector<std::string>& prefixes);
// From DENY_OBJECT_PREFIX (comma-separated); none when unset or empty.
std::optional<PrefixBlocker> NewPrefixBlockerFromEnv();

// The query keys whose values name one object or path, and those holding a
// comma-separated list of them.
const std::vector<std::string_view>& SingleValueKeys();
const std::vector<std::string_view>& ListKeys();

}  // namespace morvelin::prefix_block
