// The order in which a test and its fakes take turns through another
// process, shown to the thread checker.
//
// A test sets a fake up, then starts the program (or writes it a line); the
// program's request reaches the fake's thread through a socket; the fake
// records and answers; the test reads the record once it has read the
// program's output or reaped it. Each step follows the one before in time,
// but through the kernel and another process, where ThreadSanitizer sees no
// order, and it reports the fixture's plain fields as shared without a lock.
// These two edges carry exactly that order, and no other: a test publishes
// before it starts or feeds a program and takes in after it has read from or
// reaped one; a fake takes in before it serves a request and publishes once
// its answer is made. A field the test changes while a program runs, or two
// requests served at once, stay unordered, and are still reported.
#pragma once

#include <atomic>

namespace morvelin::fake {

inline std::atomic<unsigned> gTestToFakes{0};
inline std::atomic<unsigned> gFakesToTest{0};

// The test's side: before a program is started or given input.
inline void TestPublishes() { gTestToFakes.fetch_add(1, std::memory_order_release); }
// The test's side: after a program's output was read or the program reaped.
inline void TestTakesIn() { (void)gFakesToTest.load(std::memory_order_acquire); }
// A fake's side: before it serves a request.
inline void FakeTakesIn() { (void)gTestToFakes.load(std::memory_order_acquire); }
// A fake's side: once its answer is made, before it is sent.
inline void FakePublishes() { gFakesToTest.fetch_add(1, std::memory_order_release); }

}  // namespace morvelin::fake
