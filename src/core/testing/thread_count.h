// The number of threads of this process (its entries of /proc/self/task),
// for tests that hold a piece of code to a bounded number of threads.
#pragma once

#include <cstddef>
#include <filesystem>
#include <thread>

namespace morvelin::test_env {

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
  return n;
}

}  // namespace morvelin::test_env
