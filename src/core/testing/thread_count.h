// The number of threads of this process (its entries of /proc/self/task),
// for tests that hold a piece of code to a bounded number of threads.
#pragma once

#include <cstddef>
#include <filesystem>

namespace morvelin::test_env {

inline size_t ThreadCount() {
  size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

}  // namespace morvelin::test_env
