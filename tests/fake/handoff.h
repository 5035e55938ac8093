// The order in which a test and its fakes take turns through another
// process, shown to the thread checker.
//
// A test sets a fake up, then starts the program (or writes it a line); the
// program's request reaches the fake's thread through a socket; the fake
// records and answers; the test reads the record once it has read the
// program's output or reaped it. Each step follows the one before in time,
// but through the kernel and another process, where ThreadSanitizer sees no
// order, and it reports the fixture's plain fields as shared without a lock.
//
// Each fake has edges of its own, a Handoff made with the fake and gone with
// it, and they carry exactly that order, and no other:
//   - before the test starts or feeds a program, it publishes to the edge of
//     every fake alive then (TestPublishes): a fake's handler that takes in
//     from its own edge before it serves a request (TakesIn) is ordered
//     after what the test did up to then;
//   - a fake's handler publishes to its own edge once its answer is made
//     (Publishes), and the test takes in from every live fake's edge after
//     it has read from or reaped a program (TestTakesIn): the test is
//     ordered after the answers made before that.
// No edge runs from one fake to another, nor from one handler of a fake to
// another handler of the same fake: two requests (of one fake or of two)
// stay unordered unless the test took a turn between them, reading what the
// first one's answer led to and then feeding or starting the program that
// sent the second. A field the test changes while a program runs, or two
// requests served at once, stay unordered, and are still reported.
#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace morvelin::fake {

class Handoff {
 public:
  Handoff() {
    std::lock_guard lock(mu());
    live().push_back(this);
  }
  ~Handoff() {
    std::lock_guard lock(mu());
    auto& all = live();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
  }
  Handoff(const Handoff&) = delete;
  Handoff& operator=(const Handoff&) = delete;

  // The fake's side: before it serves a request.
  void TakesIn() const { (void)fromTest_.load(std::memory_order_acquire); }
  // The fake's side: once its answer is made, before it is sent.
  void Publishes() { toTest_.fetch_add(1, std::memory_order_release); }

  // The test's side: before a program is started or given input.
  static void TestPublishes() {
    std::lock_guard lock(mu());
    for (Handoff* h : live()) h->fromTest_.fetch_add(1, std::memory_order_release);
  }
  // The test's side: after a program's output was read or the program reaped.
  static void TestTakesIn() {
    std::lock_guard lock(mu());
    for (const Handoff* h : live()) (void)h->toTest_.load(std::memory_order_acquire);
  }

 private:
  // The fakes alive in this program. Only the test's threads take this lock
  // (fakes are made and ended by the test); a fake's handlers never do.
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::vector<Handoff*>& live() {
    static std::vector<Handoff*> v;
    return v;
  }

  std::atomic<unsigned> fromTest_{0};
  std::atomic<unsigned> toTest_{0};
};

inline void TestPublishes() { Handoff::TestPublishes(); }
inline void TestTakesIn() { Handoff::TestTakesIn(); }

}  // namespace morvelin::fake
