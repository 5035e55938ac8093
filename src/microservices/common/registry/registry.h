// What the service packages' start-up tables share: patterns compiled once
// (RE2 syntax, matched as Go's MatchString: anchored only where the pattern
// says so), and the sizes of their caches and request funnels.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/duration.h"

namespace morvelin::registry {

// A pattern compiled at start; a pattern that does not compile stops the
// start (it is a fixed text of ours).
class Pattern {
 public:
  explicit Pattern(std::string text);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  const std::string& Text() const { return text_; }
  // Whether the pattern matches somewhere in s.
  bool Matches(std::string_view s) const;
  // The capture groups of the first match, or none.
  std::optional<std::vector<std::string>> Captures(std::string_view s) const;

 private:
  struct Impl;
  std::string text_;
  std::unique_ptr<Impl> impl_;
};

// One least-recently-used cache of a package: its entry limit and the age
// after which an entry is dropped (zero: never).
struct CacheSpec {
  std::string_view purpose;
  size_t capacity = 0;
  Duration expiry;
};

// One request funnel of a package: how long a caller waits for the running
// request (zero: the default) and how long a finished result is handed out
// (zero: not kept).
struct FunnelSpec {
  std::string_view purpose;
  Duration timeout;
  Duration resultLifetime;
};

}  // namespace morvelin::registry
