#include "infra/log/standard_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

namespace morvelin::log {
namespace {

std::string Drain(int fd) {
  std::string got;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  return got;
}

// Everything given reaches the descriptor, in order: small pieces, pieces
// larger than the buffer, single characters.
TEST(CheckedFdBuffer, WritesEverythingInOrder) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  std::string got;
  std::thread reader([&] { got = Drain(p[0]); });
  std::string want;
  {
    CheckedFdBuffer buf(p[1], 16);
    std::ostream out(&buf);
    for (int i = 0; i < 1000; ++i) {
      const std::string piece = std::to_string(i) + std::string(static_cast<size_t>(i % 40), 'x') + "\n";
      out << piece;
      out.put('.');
      want += piece + ".";
    }
    const std::string large(300000, 'L');
    out << large;
    want += large;
    EXPECT_EQ(FlushAndCheck(out), 0);
    EXPECT_EQ(buf.Failure(), 0);
  }
  ::close(p[1]);
  reader.join();
  ::close(p[0]);
  EXPECT_EQ(got, want);
}

// A descriptor non-blocking and full is waited on, not failed.
TEST(CheckedFdBuffer, ADescriptorWithoutRoomIsWaitedOn) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
  const std::string text(1 << 20, 'n');
  std::string got;
  std::thread reader([&] {
    ::fcntl(p[0], F_SETFL, 0);
    got = Drain(p[0]);
  });
  {
    CheckedFdBuffer buf(p[1]);
    std::ostream out(&buf);
    out << text;
    EXPECT_EQ(FlushAndCheck(out), 0);
  }
  ::close(p[1]);
  reader.join();
  ::close(p[0]);
  EXPECT_EQ(got.size(), text.size());
}

// The first failure is kept and the stream goes bad; nothing is written
// after it, even where the descriptor would take it again.
TEST(CheckedFdBuffer, TheFirstFailureStopsTheWriting) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  CheckedFdBuffer buf(fd, 8);
  std::ostream out(&buf);
  out << "more than eight bytes";
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(buf.Failure(), ENOSPC);

  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_EQ(::dup2(p[1], fd), fd);
  out.clear();
  out << "after the failure, and more than eight bytes";
  out.flush();
  EXPECT_EQ(FlushAndCheck(out), ENOSPC);
  char c;
  EXPECT_EQ(::read(p[0], &c, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  ::close(p[0]);
  ::close(p[1]);
  ::close(fd);
}

// Each way a write fails gives its errno, and its text as the C library
// words it.
TEST(CheckedFdBuffer, EachFailureKeepsItsErrno) {
  struct Row {
    const char* what;
    int expected;
    const char* text;
  };
  const Row rows[] = {
      {"full device", ENOSPC, "write error: No space left on device"},
      {"read-only descriptor", EBADF, "write error: Bad file descriptor"},
      {"pipe without reader", EPIPE, "write error: Broken pipe"},
  };
  for (const auto& row : rows) {
    int fd = -1;
    const std::string what = row.what;
    if (what == "full device") fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (what == "read-only descriptor") fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (what == "pipe without reader") {
      int p[2];
      ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
      ::close(p[0]);
      fd = p[1];
    }
    ASSERT_GE(fd, 0) << what;
    // A pipe without reader sends SIGPIPE; held off here as a program that
    // ignores it sees the write.
    struct sigaction ign {}, old{};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, &old);
    {
      CheckedFdBuffer buf(fd);
      std::ostream out(&buf);
      out << "x\n";
      EXPECT_EQ(FlushAndCheck(out), row.expected) << what;
      EXPECT_EQ(WriteErrorText(buf.Failure()), row.text) << what;
    }
    ::sigaction(SIGPIPE, &old, nullptr);
    ::close(fd);
  }
}

// A stream with no checked buffer: only its own bad state counts.
TEST(CheckedFdBuffer, AnotherStreamFailsOnlyWhenBad) {
  std::ostringstream s;
  s << "text";
  EXPECT_EQ(FlushAndCheck(s), 0);
  s.setstate(std::ios::badbit);
  EXPECT_EQ(FlushAndCheck(s), EIO);
}

}  // namespace
}  // namespace morvelin::log
