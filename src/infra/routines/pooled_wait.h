// A call its caller waits for only until a context ends, run on a bounded
// TaskPool instead of a thread of its own: a call that never returns holds a
// worker of the pool, and the pool's size bounds how many such calls there
// can be. When the caller stops waiting the task is cancelled: a queued one
// never starts, a running one sees its context end, and the exchanges it
// makes through code that takes no context end with it (ThreadCallScope).
//
// The work may still run after the caller has stopped waiting and gone, so
// it holds what it uses by value, never by reference to the caller's state:
//
//   static auto* pool = new routines::TaskPool("look-ups", 4, 16);   // never destroyed
//   auto name = routines::WaitOnPool<std::string>(
//       *pool, ctx.WithTimeout(Seconds(10)), "look-up",
//       [host](const http_ex::CancelContext& c) { return lookUp(host, c); });
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/routines/routines.h"

namespace morvelin::routines {

// The call's result; ctx's error when ctx ended first (or "context
// canceled" when the pool dropped the call at its shutdown); "<label>: too
// many calls in flight" when the pool's queue is full.
template <class T>
Result<T> WaitOnPool(TaskPool& pool, const http_ex::CancelContext& ctx, std::string label,
                     std::function<Result<T>(const http_ex::CancelContext&)> work) {
  if (auto e = ctx.Err()) return Fail(*e);
  // Written by the worker before its task is done, read only after the wait
  // saw it done; a late answer lands here after the caller has gone.
  auto result = std::make_shared<std::optional<Result<T>>>();
  auto task = pool.TrySubmit(ctx, label, [result, work = std::move(work)](const http_ex::CancelContext& c) {
    http_ex::ThreadCallScope scope(c);
    result->emplace(work(c));
  });
  if (!task) return Fail("{}: too many calls in flight", label);
  const auto until = ctx.Deadline().value_or(std::chrono::steady_clock::now() + std::chrono::hours(24 * 365));
  if (task->WaitUntil(until, ctx) && result->has_value()) return std::move(**result);
  task->Cancel();
  return Fail(ctx.Err().value_or(http_ex::ErrCanceled()));
}

}  // namespace morvelin::routines
