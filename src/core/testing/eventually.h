// Waiting in a test for something another thread or process makes true,
// looked at every few milliseconds until a limit. What a test waits for so
// costs milliseconds; the default limit, kPollBound, is far past that on a
// loaded machine, and the wait ends as soon as it came: only a test that
// fails waits it out.
//
//   EXPECT_TRUE(test_env::Eventually([&] { return host.Held() == 2; }));
#pragma once

#include <chrono>
#include <thread>

namespace morvelin::test_env {

inline constexpr std::chrono::seconds kPollBound{20};

// Whether `f` came true within `limit` (looked at first at once, then
// every `step`: a longer one for an `f` that asks a server).
template <class F>
bool Eventually(F f, std::chrono::milliseconds limit = kPollBound,
                std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace morvelin::test_env
