// Test support of the stores: a monotonic clock the test moves by hand.
#pragma once

#include <chrono>

#include "core/duration.h"

namespace morvelin::aicache::testing {

struct ManualClock {
  std::chrono::steady_clock::time_point t = std::chrono::steady_clock::now();
  void Advance(Duration d) { t += std::chrono::nanoseconds(d.ns); }
};

}  // namespace morvelin::aicache::testing
