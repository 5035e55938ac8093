// Starting a thread where the system may refuse one. The system refuses a
// thread once a limit is reached (the account's process count, the address
// space, the kernel's own); std::thread and std::jthread then throw
// std::system_error, which ends the process when nothing catches it.
// StartThread hands the refusal back instead, as the text
//   "cannot start a thread: <reason>"
// so that the operation that wanted the thread fails, never the process.
// Header-only, standard types only: the driver modules build it in.
//
//   auto t = StartThread([&] { ... });
//   if (!t) return Fail(Error(t.error()));
//   worker_ = std::move(*t);
#pragma once

#include <expected>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace morvelin {

// The text of a refused thread, for a reason the system gave.
inline std::string ThreadRefusedText(const std::error_code& reason) {
  return "cannot start a thread: " + reason.message();
}

// A thread of type `Thread` (std::thread or std::jthread) running `args`,
// or the text of the system's refusal.
template <class Thread = std::thread, class... Args>
std::expected<Thread, std::string> StartThread(Args&&... args) {
  try {
    return Thread(std::forward<Args>(args)...);
  } catch (const std::system_error& e) {
    return std::unexpected(ThreadRefusedText(e.code()));
  }
}

// `f` run on a thread of its own, its result in the future returned; where
// the system grants no thread, `f` runs on the caller's thread once the
// result is asked for. For work that may as well run in turn.
template <class F>
std::future<std::invoke_result_t<std::decay_t<F>>> AsyncOrInTurn(F&& f) {
  auto work = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
  auto run = [work] { return (*work)(); };
  try {
    return std::async(std::launch::async, run);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, run);
  }
}

}  // namespace morvelin
