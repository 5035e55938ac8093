// Whether the program's own output on standard output (descriptor 1) leaves
// a line open: it ended within a line, or a write of it was under way (what
// that wrote is not known). Each writer of descriptor 1 tells it around its
// writes, so that words a terminating signal writes last (infra/fsutil's
// SignalLastWords) begin a line of their own. Read in a signal handler:
// one lock-free flag.
#pragma once

#include <atomic>
#include <string_view>

namespace morvelin {

namespace detail {
inline constinit std::atomic<bool> gStandardOutputLineOpen{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace detail

// Before a write to descriptor 1.
inline void StandardOutputWriteBegins() noexcept { detail::gStandardOutputLineOpen.store(true); }
// After it, with what it wrote (nothing when it failed).
inline void StandardOutputWritten(std::string_view written) noexcept {
  if (!written.empty()) detail::gStandardOutputLineOpen.store(written.back() != '\n');
}
inline bool StandardOutputLineOpen() noexcept { return detail::gStandardOutputLineOpen.load(); }

}  // namespace morvelin
