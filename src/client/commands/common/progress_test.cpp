#include "client/commands/common/progress.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace morvelin::commands {
namespace {

using namespace std::chrono_literals;

// Captures the display and drives its clock by hand.
class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_out_ = ProgressOut();
    saved_now_ = ProgressNow();
    ProgressOut() = &out_;
    ProgressNow() = [this] { return now_; };
  }
  void TearDown() override {
    ProgressOut() = saved_out_;
    ProgressNow() = saved_now_;
  }

  std::ostringstream out_;
  ProgressClock::time_point now_{};
  std::ostream* saved_out_ = nullptr;
  std::function<ProgressClock::time_point()> saved_now_;
};

// Hands out `chunk` bytes per read, moving the clock on by `step` each time,
// and fails with `fail` once `fail_after` bytes were read.
class StepSource : public crypto_ex::ByteReader {
 public:
  StepSource(ProgressClock::time_point& now, int64_t size, size_t chunk, ProgressClock::duration step)
      : now_(now), left_(size), chunk_(chunk), step_(step) {}
  Result<size_t> Read(std::span<uint8_t> out) override {
    now_ += step_;
    if (fail_after_ >= 0 && given_ >= fail_after_) return Fail(fail_);
    size_t n = std::min({out.size(), chunk_, static_cast<size_t>(left_)});
    std::fill_n(out.begin(), n, uint8_t{'x'});
    left_ -= static_cast<int64_t>(n);
    given_ += static_cast<int64_t>(n);
    return n;
  }
  void FailAfter(int64_t n, Error e) {
    fail_after_ = n;
    fail_ = std::move(e);
  }

 private:
  ProgressClock::time_point& now_;
  int64_t left_;
  size_t chunk_;
  ProgressClock::duration step_;
  int64_t given_ = 0, fail_after_ = -1;
  Error fail_{""};
};

class Sink : public crypto_ex::ByteWriter {
 public:
  Result<void> Write(crypto_ex::ByteView data) override {
    if (broken) return Fail("disk full");
    got.insert(got.end(), data.begin(), data.end());
    return {};
  }
  std::vector<uint8_t> got;
  bool broken = false;
};

TEST(HumanBytes, Units) {
  struct Case {
    int64_t n;
    std::string want;
  } cases[] = {
      {-5, "-5 B"},           {0, "0 B"},           {1023, "1023 B"},        {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},      {1048576, "1.0 MiB"}, {5368709120, "5.0 GiB"}, {int64_t{1} << 50, "1.0 PiB"},
      {INT64_MAX, "8.0 EiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(HumanBytes(c.n), c.want) << c.n;
}

TEST_F(ProgressTest, LineForms) {
  struct Case {
    int64_t bytes, total;
    Duration elapsed;
    std::string want;
  } cases[] = {
      {2048, 4096, Seconds(2), "\r\033[KDownloading 2.0 KiB / 4.0 KiB (50.0%) at 1.0 KiB/s"},
      {1, 3, Seconds(1), "\r\033[KDownloading 1 B / 3 B (33.3%) at 1 B/s"},
      {2048, 0, Seconds(2), "\r\033[KDownloading 2.0 KiB at 1.0 KiB/s"},
      {2048, -1, Seconds(2), "\r\033[KDownloading 2.0 KiB at 1.0 KiB/s"},
      {2048, 0, Duration(0), "\r\033[KDownloading 2.0 KiB at 0 B/s"},
      {1000, 0, Milliseconds(1500), "\r\033[KDownloading 1000 B at 666 B/s"},
  };
  for (const auto& c : cases) {
    out_.str("");
    PaintProgressLine("Downloading", c.bytes, c.total, c.elapsed);
    EXPECT_EQ(out_.str(), c.want) << c.bytes << "/" << c.total;
  }
}

TEST_F(ProgressTest, SummaryRoundsElapsedToTheMillisecond) {
  struct Case {
    ProgressClock::duration elapsed;
    std::string want;
  } cases[] = {
      {0ns, "\r\033[KUploading complete: 10.0 KiB in 0s (0 B/s)\n"},
      {250400us, "\r\033[KUploading complete: 10.0 KiB in 250ms (39.9 KiB/s)\n"},
      {1000500us, "\r\033[KUploading complete: 10.0 KiB in 1.001s (10.0 KiB/s)\n"},
      {3723004ms, "\r\033[KUploading complete: 10.0 KiB in 1h2m3.004s (2 B/s)\n"},
  };
  for (const auto& c : cases) {
    out_.str("");
    now_ = ProgressClock::time_point{} + 1h;
    auto start = now_ - c.elapsed;
    EmitProgressSummary("Uploading", 10240, start, nullptr);
    EXPECT_EQ(out_.str(), c.want);
  }
  out_.str("");
  Error err("boom");
  EmitProgressSummary("Uploading", 10240, now_ - 60s, &err);
  EXPECT_EQ(out_.str(), "\r\033[KUploading aborted after 10.0 KiB in 1m0s\n");
}

TEST_F(ProgressTest, ShortCopyWritesOnlyTheSummary) {
  StepSource src(now_, 11, 4, 10ms);
  Sink dst;
  auto n = CopyWithProgress("Downloading", dst, src, 11);
  ASSERT_TRUE(n) << n.error().Message();
  EXPECT_EQ(*n, 11);
  EXPECT_EQ(dst.got.size(), 11u);
  EXPECT_EQ(out_.str(), "\r\033[KDownloading complete: 11 B in 40ms (275 B/s)\n");
}

// Reads of 1000 bytes, 300 ms apart: lines at 600 ms and 1200 ms, none at
// 900 ms (too soon after the last one) and none on the final empty read.
TEST_F(ProgressTest, RedrawsAtMostTwiceASecond) {
  struct Case {
    bool from_reader;
    int64_t total;
    std::string verb, lines;
  } cases[] = {
      {false, 4000, "Downloading",
       "\r\033[KDownloading 2.0 KiB / 3.9 KiB (50.0%) at 3.3 KiB/s"
       "\r\033[KDownloading 3.9 KiB / 3.9 KiB (100.0%) at 3.3 KiB/s"},
      {true, 0, "Uploading",
       "\r\033[KUploading 2.0 KiB at 3.3 KiB/s"
       "\r\033[KUploading 3.9 KiB at 3.3 KiB/s"},
  };
  for (const auto& c : cases) {
    out_.str("");
    StepSource src(now_, 4000, 1000, 300ms);
    Sink dst;
    auto n = c.from_reader ? CopyWithProgressFromReader(c.verb, dst, src, c.total)
                           : CopyWithProgress(c.verb, dst, src, c.total);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 4000);
    EXPECT_EQ(out_.str(), c.lines + "\r\033[K" + c.verb + " complete: 3.9 KiB in 1.5s (2.6 KiB/s)\n");
  }
}

TEST_F(ProgressTest, FailedCopyReportsAbortedAndKeepsTheError) {
  Error reset("connection reset");
  StepSource src(now_, 5000, 1000, 100ms);
  src.FailAfter(2000, reset);
  Sink dst;
  auto n = CopyWithProgress("Downloading", dst, src, 5000);
  ASSERT_FALSE(n);
  EXPECT_TRUE(n.error().Is(reset));
  EXPECT_EQ(n.error().Message(), "connection reset");
  EXPECT_EQ(out_.str(), "\r\033[KDownloading aborted after 2.0 KiB in 300ms\n");

  out_.str("");
  StepSource src2(now_, 5000, 1000, 100ms);
  Sink full;
  full.broken = true;
  n = CopyWithProgressFromReader("Uploading", full, src2, 5000);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().Message(), "disk full");
  // The source counts what it handed out, also what the destination refused.
  EXPECT_EQ(out_.str(), "\r\033[KUploading aborted after 1000 B in 100ms\n");
}

class StatFile : public crypto_ex::ByteReader, public StatSource {
 public:
  Result<size_t> Read(std::span<uint8_t>) override { return size_t{0}; }
  Result<SourceStat> Stat() override { return SourceStat{"a.bin", 42, 0600, false}; }
};

TEST_F(ProgressTest, StatIsTheWrappedSourcesAnswer) {
  StepSource plain(now_, 0, 1, 0ms);
  ProgressReader bare(plain, "Uploading", 0);
  auto none = bare.Stat();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "progressReader: underlying reader has no Stat");

  StatFile file;
  ProgressReader wrapped(file, "Uploading", 0);
  auto st = wrapped.Stat();
  ASSERT_TRUE(st);
  EXPECT_EQ(st->name, "a.bin");
  EXPECT_EQ(st->size, 42);
}

TEST(ProgressOutput, IsStandardError) { EXPECT_EQ(ProgressOut(), &std::cerr); }

}  // namespace
}  // namespace morvelin::commands
