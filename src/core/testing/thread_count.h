// The number of threads of this process (its entries of /proc/self/task),
// for tests that hold a piece of code to a bounded number of threads.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <thread>

namespace morvelin::test_env {

// A count that cannot be made (no descriptor left to open the folder with,
// no /proc) fails the calling test, and what it returns then is larger than
// any bound a test compares it with: an "at most N threads" check never
// passes on a count that was not made.
inline constexpr size_t kUncountedThreads = std::numeric_limits<size_t>::max() / 2;

inline size_t ThreadCount() {
  // A runtime may start helper threads of its own with the first thread the
  // program makes (an instrumented build's background thread does): one
  // thread made and joined before the first count has them counted from the
  // start, so that a difference of two counts holds only the program's.
  static const bool warmed = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmed;
  size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  // The calling thread is always one of them: none read is a failed read.
  if (ec || n == 0) {
    ADD_FAILURE() << "cannot count this program's threads in /proc/self/task: "
                  << (ec ? ec.message() : "no entry read");
    return kUncountedThreads;
  }
  return n;
}

}  // namespace morvelin::test_env
