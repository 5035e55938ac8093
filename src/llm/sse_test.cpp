/*
 * Checks that the event reader gives the same events however the body is cut. The helper readAll
 * feeds one body to a fresh reader at chosen offsets, and both tests compare a cut read with an
 * uncut one.
 */
#include "llm/sse.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace morvelin::llm {
namespace {

std::vector<StreamEvent> readAll(std::string_view body, const std::vector<size_t>& cuts) {
  std::vector<StreamEvent> out;
  EventStreamReader r([&](const StreamEvent& e) { out.push_back(e); });
  size_t at = 0;
  for (size_t cut : cuts) {
    // Skips zero, repeated or backward offsets, so cuts {0, 5, 5} feed two pieces: the first five
    // bytes and the rest.
    if (cut <= at || cut > body.size()) continue;
    r.Feed(body.substr(at, cut - at));
    at = cut;
  }
  r.Feed(body.substr(at));
  return out;
}

TEST(LlmEventStream, EventsAcrossPieces) {
  // Only two events count: the keep-alive comment and the id/retry block carry no data, and the
  // last event lacks its blank line.
  const std::string body =
      ": keep-alive\r\n\r\nevent: delta\r\ndata: {\"a\":1}\r\ndata: second\r\n\r\n"
      "data:no-space\n\nid: 7\nretry: 10\n\nevent: cut\ndata: never finished";
  auto whole = readAll(body, {});
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(whole[0].Event, "delta");
  EXPECT_EQ(whole[0].Data, "{\"a\":1}\nsecond");
  EXPECT_EQ(whole[1].Event, "");
  EXPECT_EQ(whole[1].Data, "no-space");
  // Tries each inner offset, including those between '\r' and '\n'.
  for (size_t cut = 1; cut < body.size(); ++cut) {
    auto split = readAll(body, {cut});
    ASSERT_EQ(split.size(), whole.size()) << cut;
    for (size_t i = 0; i < split.size(); ++i) {
      EXPECT_EQ(split[i].Event, whole[i].Event) << cut;
      EXPECT_EQ(split[i].Data, whole[i].Data) << cut;
    }
  }
}

// Random bytes in random pieces: never a crash, and the pieces never change
// what is read.
TEST(LlmEventStream, BoundedFuzz) {
  // The fixed seed repeats the same bodies on each run, so a failing round number can be
  // reproduced.
  std::mt19937 rng(20261228);
  const std::string alphabet = "data: event:\r\n\n{}\"x\xff\x00 ";
  for (int round = 0; round < 2000; ++round) {
    std::string body;
    const size_t len = rng() % 200;
    for (size_t i = 0; i < len; ++i) body += alphabet[rng() % alphabet.size()];
    std::vector<size_t> cuts;
    for (int i = 0; i < 4; ++i) cuts.push_back(len ? rng() % len : 0);
    std::sort(cuts.begin(), cuts.end());
    auto whole = readAll(body, {});
    auto split = readAll(body, cuts);
    ASSERT_EQ(whole.size(), split.size()) << round;
    for (size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(whole[i].Data, split[i].Data) << round;
  }
}

}  // namespace
}  // namespace morvelin::llm
