// The one rule of every wait that a caller's context can end: wait in
// short slices, so that a caller who gives up is seen within one slice,
// and never past the caller's deadline. The database drivers' waits for a
// reply, the watch over a statement a library runs blocking and the pipes
// of the password manager's process all wait this way.
// Header-only, standard library only: it is built into the driver modules.
//
//   if (!WaitReadable(fd, ctx.deadline, ctx.cancelled)) return ctx.Reason();
#pragma once

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <functional>
#include <optional>

namespace morvelin::remote {

using WaitClock = std::chrono::steady_clock;

// The longest single wait of a caller that can give up.
inline constexpr std::chrono::milliseconds kWaitSlice{20};

// Where a wait begun at `now` ends: one slice on, or the deadline when that
// comes first; when nothing but the deadline can end the wait (not
// cancellable), the deadline itself; with neither, never (time_point::max).
inline WaitClock::time_point SliceEnd(std::optional<WaitClock::time_point> deadline, bool cancellable,
                                      WaitClock::time_point now = WaitClock::now()) {
  if (!cancellable) return deadline.value_or(WaitClock::time_point::max());
  const auto next = now + kWaitSlice;
  return deadline ? std::min(next, *deadline) : next;
}

// poll(2) for at most one slice (SliceEnd, rounded up to whole
// milliseconds); poll's answer, 0 also when a signal cut it short.
inline int PollSlice(pollfd* fds, nfds_t n, std::optional<WaitClock::time_point> deadline, bool cancellable) {
  int timeoutMs = -1;
  if (deadline || cancellable) {
    const auto now = WaitClock::now();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(SliceEnd(deadline, cancellable, now) - now);
    timeoutMs = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
  }
  const int rc = poll(fds, n, timeoutMs);
  return rc < 0 && errno == EINTR ? 0 : rc;
}

// Waits until fd is ready for `events` (POLLIN: a read would find bytes,
// or the descriptor's end or failure, which the read then reports;
// POLLOUT: a write would take bytes), looking between slices at the
// deadline and at `cancelled` (null: never); false once either ends the
// wait first. At once when neither can ever end it: the read or write
// then waits under the descriptor's own time-out.
inline bool WaitReady(int fd, short events, std::optional<WaitClock::time_point> deadline,
                      const std::function<bool()>& cancelled) {
  if (!deadline && !cancelled) return true;
  pollfd pfd{fd, events, 0};
  for (;;) {
    if ((deadline && WaitClock::now() >= *deadline) || (cancelled && cancelled())) return false;
    if (PollSlice(&pfd, 1, deadline, static_cast<bool>(cancelled)) != 0) return true;
  }
}

inline bool WaitReadable(int fd, std::optional<WaitClock::time_point> deadline,
                         const std::function<bool()>& cancelled) {
  return WaitReady(fd, POLLIN, deadline, cancelled);
}

}  // namespace morvelin::remote
