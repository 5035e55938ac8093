#include "core/node_cache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/any.h"
#include "core/json.h"

namespace morvelin {
namespace {

// A node of a row's size.
struct Node {
  char bytes[88];
};
using Alloc = CachedNodeAllocator<Node>;

size_t Granted() { return detail::NodeCacheGranted().load(); }

// Runs `fn` on a thread of its own, which gives back what it kept as it ends.
template <class Fn>
void OnThread(Fn fn) {
  std::thread t(fn);
  t.join();
}

const size_t kChunk = detail::HeapChunkBytes(sizeof(Node));

// What a thread keeps of `bytes` freed: nothing under AddressSanitizer.
size_t Kept(size_t bytes) { return detail::kNodeCacheOn ? bytes : 0; }
size_t HeldHere() { return detail::ThreadNodeList<sizeof(Node)>()->HeldBytes(); }

TEST(NodeCache, AFreedNodeIsTheNextNodeOfItsSize) {
  OnThread([] {
    Alloc a;
    Node* first = a.allocate(1);
    Node* second = a.allocate(1);
    a.deallocate(first, 1);
    a.deallocate(second, 1);
    EXPECT_EQ(HeldHere(), Kept(2 * kChunk));
    if (!detail::kNodeCacheOn) return;
    EXPECT_EQ(a.allocate(1), second);
    EXPECT_EQ(a.allocate(1), first);
    EXPECT_EQ(HeldHere(), 0u);
    Node* fresh = a.allocate(1);
    EXPECT_NE(fresh, first);
    EXPECT_NE(fresh, second);
    a.deallocate(first, 1);
    a.deallocate(second, 1);
    a.deallocate(fresh, 1);
  });
}

TEST(NodeCache, WhatAllThreadsKeepStaysWithinTheBound) {
  const size_t before = Granted();
  const size_t chunk = kChunk;
  EXPECT_EQ(chunk, 96u);
  // One thread frees a quarter more than the bound holds and keeps what the
  // bound lets it; a second, freeing as many while the first keeps its
  // nodes, keeps what is left.
  const size_t count = kNodeCacheBound / chunk * 5 / 4;
  std::vector<Node*> nodes(count), more(count);
  Alloc a;
  for (auto& n : nodes) n = a.allocate(1);
  for (auto& n : more) n = a.allocate(1);
  size_t heldFirst = 0, heldSecond = 0, grantedBoth = 0;
  std::atomic<bool> firstDone{false}, secondDone{false};
  std::thread first([&] {
    for (Node* n : nodes) a.deallocate(n, 1);
    heldFirst = HeldHere();
    firstDone = true;
    while (!secondDone) std::this_thread::yield();
  });
  while (!firstDone) std::this_thread::yield();
  OnThread([&] {
    for (Node* n : more) a.deallocate(n, 1);
    heldSecond = HeldHere();
    grantedBoth = Granted();
  });
  secondDone = true;
  first.join();
  EXPECT_LE(heldFirst + heldSecond + before, kNodeCacheBound);
  EXPECT_LE(grantedBoth, kNodeCacheBound);
  EXPECT_GE(heldFirst + heldSecond + before, Kept(kNodeCacheBound - 2 * detail::kNodeCacheGrant));
  EXPECT_LT(heldFirst, count * chunk);
  // Both threads have ended: what they kept went back to the heap.
  EXPECT_EQ(Granted(), before);
}

TEST(NodeCache, NodesFreedByAnotherThreadAreKeptByIt) {
  const size_t before = Granted();
  Alloc a;
  std::vector<Node*> nodes(1000);
  OnThread([&] {
    for (auto& n : nodes) n = a.allocate(1);
  });
  OnThread([&] {
    for (Node* n : nodes) a.deallocate(n, 1);
    EXPECT_EQ(HeldHere(), Kept(1000 * kChunk));
    if (!detail::kNodeCacheOn) return;
    EXPECT_EQ(a.allocate(1), nodes.back());
    a.deallocate(nodes.back(), 1);
  });
  EXPECT_EQ(Granted(), before);
}

TEST(NodeCache, ARowReadsAndWritesAsAMapOfNames) {
  AnyRow row;
  ASSERT_TRUE(json::Unmarshal(R"({"name":"x","id":7,"gone":null})", row));
  ASSERT_EQ(row.size(), 3u);
  EXPECT_TRUE(row.at("gone").IsNil());
  EXPECT_EQ(json::Marshal(row).value_or("?"), R"({"gone":null,"id":7,"name":"x"})");
  const std::vector<AnyRow> rows = {row, AnyRow{{"a", Any::Of(std::string("b"))}}};
  EXPECT_EQ(json::Marshal(rows).value_or("?"), R"([{"gone":null,"id":7,"name":"x"},{"a":"b"}])");
}

}  // namespace
}  // namespace morvelin
