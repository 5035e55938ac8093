/*
 * Wraps RE2 behind a private struct, so that users of the header need not include RE2. The
 * constructor compiles the text once and aborts the process if that fails, so the matching methods
 * can rely on a usable expression. Both of them search the whole input for a match.
 */
#include "microservices/common/registry/registry.h"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>

namespace morvelin::registry {

struct Pattern::Impl {
  explicit Impl(const std::string& text) : re(text) {}
  re2::RE2 re;
};

// The members are initialised in their declared order, text_ before impl_, so Impl compiles the
// text after it has been moved into place. Swapping the declarations would break this.
Pattern::Pattern(std::string text) : text_(std::move(text)), impl_(std::make_unique<Impl>(text_)) {
  if (!impl_->re.ok()) {
    std::fprintf(stderr, "start-up pattern %s does not compile: %s\n", text_.c_str(), impl_->re.error().c_str());
    std::abort();
  }
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Pattern::~Pattern() = default;

bool Pattern::Matches(std::string_view s) const { return re2::RE2::PartialMatch(s, impl_->re); }

std::optional<std::vector<std::string>> Pattern::Captures(std::string_view s) const {
  const int n = impl_->re.NumberOfCapturingGroups();
  // Slot 0 receives the whole match, hence n + 1 slots and a copy that starts at 1. For
  // "(\w+)=(\w+)" on "k=v", n is 2 and the result is {"k", "v"}. A matching pattern without groups
  // gives an empty vector, not nullopt.
  std::vector<re2::StringPiece> groups(static_cast<size_t>(n) + 1);
  if (!impl_->re.Match(s, 0, s.size(), re2::RE2::UNANCHORED, groups.data(), n + 1)) return std::nullopt;
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.emplace_back(groups[static_cast<size_t>(i)].data(), groups[static_cast<size_t>(i)].size());
  return out;
}

}  // namespace morvelin::registry
