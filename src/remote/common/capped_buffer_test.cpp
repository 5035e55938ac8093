#include "remote/common/capped_buffer.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace morvelin::remote {
namespace {

TEST(CappedBuffer, KeepsLeadingBytesAndReportsEveryWriteWhole) {
  CappedBuffer b;
  b.Max = 5;
  EXPECT_EQ(b.Write("abc"), 3u);
  EXPECT_FALSE(b.Truncated());
  EXPECT_EQ(b.Write("defg"), 4u);
  EXPECT_EQ(b.String(), "abcde");
  EXPECT_TRUE(b.Truncated());
  EXPECT_EQ(b.Write("h"), 1u);
  EXPECT_EQ(b.String(), "abcde");
}

TEST(CappedBuffer, ExactFitIsNotTruncated) {
  CappedBuffer b;
  b.Max = 4;
  EXPECT_EQ(b.Write("abcd"), 4u);
  EXPECT_FALSE(b.Truncated());
}

TEST(CappedBuffer, NoLimitHoldsEverything) {
  for (long long max : {0LL, -1LL}) {
    CappedBuffer b;
    b.Max = max;
    std::string big(1 << 20, 'x');
    EXPECT_EQ(b.Write(big), big.size());
    EXPECT_EQ(b.Write("y"), 1u);
    EXPECT_EQ(b.String().size(), big.size() + 1);
    EXPECT_FALSE(b.Truncated());
  }
}

TEST(CappedBuffer, TwoWritersAndAReaderStayWithinTheLimit) {
  CappedBuffer b;
  b.Max = 1000;
  auto writer = [&b](char c) {
    for (int i = 0; i < 2000; ++i) b.Write(std::string(1, c));
  };
  std::thread out(writer, 'o'), err(writer, 'e');
  for (int i = 0; i < 100; ++i) EXPECT_LE(b.String().size(), 1000u);
  out.join();
  err.join();
  EXPECT_EQ(b.String().size(), 1000u);
  EXPECT_TRUE(b.Truncated());
}

}  // namespace
}  // namespace morvelin::remote
