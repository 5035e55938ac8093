/*
 * Checks the slice arithmetic on fixed time points, then the real waits on a connected socket
 * pair. The fixture gives each test a fresh pair, and bytes written to one end become readable at
 * the other. Waits expected to succeed carry a far deadline or none, and waits expected to fail
 * use short deadlines or a cancel callback.
 */
#include "remote/common/slice_wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace morvelin::remote {
namespace {

using namespace std::chrono_literals;

TEST(SliceWait, AWaitEndsAtTheSliceOrTheDeadlineWhicheverComesFirst) {
  // A fixed point instead of the real clock makes the sums exact, and the hour keeps now - 1ms
  // after the clock's epoch.
  const auto now = WaitClock::time_point{} + 1h;
  const struct {
    const char* name;
    std::optional<WaitClock::time_point> deadline;
    bool cancellable;
    WaitClock::time_point end;
  } cases[] = {
      {"cancellable, no deadline", std::nullopt, true, now + 20ms},
      {"cancellable, a later deadline", now + 5s, true, now + 20ms},
      {"cancellable, a sooner deadline", now + 7ms, true, now + 7ms},
      {"cancellable, a deadline passed", now - 1ms, true, now - 1ms},
      {"only the deadline can end it", now + 5s, false, now + 5s},
      {"nothing can end it", std::nullopt, false, WaitClock::time_point::max()},
  };
  // With a slice of 20 ms, a deadline at now + 7ms gives min(now + 20ms, now + 7ms), so the wait
  // ends at 7 ms.
  for (const auto& c : cases) EXPECT_EQ(SliceEnd(c.deadline, c.cancellable, now), c.end) << c.name;
}

class Socket : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  int reader() const { return fds_[0]; }
  int writer() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

TEST_F(Socket, BytesToReadEndTheWait) {
  ASSERT_EQ(write(writer(), "x", 1), 1);
  EXPECT_TRUE(WaitReadable(reader(), WaitClock::now() + 10s, [] { return false; }));
}

TEST_F(Socket, TheDescriptorsEndEndsTheWaitForItsReadToReport) {
  ::shutdown(writer(), SHUT_WR);
  // There is no deadline and the callback never gives up, so only poll reporting the closed end as
  // readable can finish this wait.
  EXPECT_TRUE(WaitReadable(reader(), std::nullopt, [] { return false; }));
}

TEST_F(Socket, AWaitNothingCanEndReturnsAtOnce) {
  EXPECT_TRUE(WaitReadable(reader(), std::nullopt, nullptr));
}

TEST_F(Socket, ThePassedDeadlineEndsTheWait) {
  // The deadline is looked at before the first poll, so a passed one fails without waiting.
  EXPECT_FALSE(WaitReadable(reader(), WaitClock::now() - 1ms, nullptr));
  EXPECT_FALSE(WaitReadable(reader(), WaitClock::now() + 30ms, nullptr));
}

// A caller that gives up while nothing comes is seen between slices.
TEST_F(Socket, ACallerGivingUpEndsTheWait) {
  std::atomic<bool> gaveUp = false;
  std::thread giveUp([&] {
    std::this_thread::sleep_for(50ms);
    gaveUp = true;
  });
  // No deadline is set, so a false answer can only come from the callback.
  EXPECT_FALSE(WaitReadable(reader(), std::nullopt, [&] { return gaveUp.load(); }));
  EXPECT_TRUE(gaveUp);
  giveUp.join();
}

// A write wait ends once the peer takes bytes, or at the deadline while
// the socket's buffer stays full.
TEST_F(Socket, AWriteWaitEndsWhenThereIsRoomOrAtTheDeadline) {
  EXPECT_TRUE(WaitReady(writer(), POLLOUT, WaitClock::now() + 10s, nullptr));
  const std::string chunk(65536, 'x');
  int flags = fcntl(writer(), F_GETFL, 0);
  // Non-blocking mode lets the fill loop stop with a failed write once the buffer is full, where a
  // blocking write would hang.
  ASSERT_EQ(fcntl(writer(), F_SETFL, flags | O_NONBLOCK), 0);
  while (write(writer(), chunk.data(), chunk.size()) > 0) {
  }
  const auto started = WaitClock::now();
  EXPECT_FALSE(WaitReady(writer(), POLLOUT, WaitClock::now() + 60ms, [] { return false; }));
  // The deadline is computed after started, so a wait that ends at the deadline has lasted at
  // least 60 ms, across several slices.
  EXPECT_GE(WaitClock::now() - started, 60ms);
  ASSERT_EQ(fcntl(reader(), F_SETFL, fcntl(reader(), F_GETFL, 0) | O_NONBLOCK), 0);
  std::string sink(1 << 20, '\0');
  while (read(reader(), sink.data(), sink.size()) > 0) {
  }
  EXPECT_TRUE(WaitReady(writer(), POLLOUT, WaitClock::now() + 10s, nullptr));
}

// One slice of a caller that can give up ends with nothing to read.
TEST_F(Socket, OneSliceEndsWithNothingToRead) {
  pollfd pfd{reader(), POLLIN, 0};
  const int rc = PollSlice(&pfd, 1, std::nullopt, true);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(pfd.revents, 0);
}

}  // namespace
}  // namespace morvelin::remote
