// Waiting in a test for something another thread or process makes true,
// looked at every few milliseconds until a limit.
//
//   EXPECT_TRUE(test_env::Eventually([&] { return host.Held() == 2; }));
#pragma once

#include <chrono>
#include <thread>

namespace morvelin::test_env {

// Whether `f` came true within `limit` (looked at first at once, then
// every `step`: a longer one for an `f` that asks a server).
template <class F>
bool Eventually(F f, std::chrono::milliseconds limit = std::chrono::seconds(2),
                std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace morvelin::test_env
