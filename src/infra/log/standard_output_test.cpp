#include "infra/log/standard_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <iostream>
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

// Runs `body` in a child whose descriptor 1 is `fd` (closed where -1) and
// gives its exit status, 128 + the signal that ended it.
int InChild(int fd, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    if (fd < 0) {
      ::close(STDOUT_FILENO);
    } else {
      ::dup2(fd, STDOUT_FILENO);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Where standard output is checked, a line written beside std::cout that
// fails is the run's kept failure, after which std::cout writes nothing; a
// line that is taken reaches standard output whole.
TEST(WriteStandardOutputLine, AFailureIsKeptAsStandardOutputsOwn) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  EXPECT_EQ(InChild(full, [] {
              UseCheckedStandardOutput();
              WriteStandardOutputLine("a record\n");
              return StandardOutputFailure();
            }),
            ENOSPC);
  ::close(full);

  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  std::string got;
  std::thread reader([&] { got = Drain(p[0]); });
  const int status = InChild(p[1], [] {
    UseCheckedStandardOutput();
    std::cout << "before ";
    std::cout.flush();
    WriteStandardOutputLine("a record\n");
    if (StandardOutputFailure() != 0) return 1;
    std::cout << "after\n";
    return StandardOutputFailure();
  });
  ::close(p[1]);
  reader.join();
  ::close(p[0]);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got, "before a record\nafter\n");

  // A reader that went away: the line fails and nothing is written after it.
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  ::close(p[0]);
  EXPECT_EQ(InChild(p[1], [] {
              ::signal(SIGPIPE, SIG_IGN);
              UseCheckedStandardOutput();
              WriteStandardOutputLine("a record\n");
              return StandardOutputFailure();
            }),
            EPIPE);
  ::close(p[1]);
}

// Where standard output is not checked (a long-running service), a line is
// written without waiting: a pipe nobody reads that has no room, a reader
// that went away and a full device neither hold nor end the process.
TEST(WriteStandardOutputLine, ALineOfAServiceNeverWaitsNorEndsIt) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
  const std::string block(4096, 'b');
  while (::write(p[1], block.data(), block.size()) > 0) {
  }
  ASSERT_EQ(::fcntl(p[1], F_SETFL, 0), 0);  // the writer's own description blocks
  EXPECT_EQ(InChild(p[1], [] {
              WriteStandardOutputLine("a trace line\n");
              return 0;
            }),
            0);
  ::close(p[0]);
  // Its reader gone.
  EXPECT_EQ(InChild(p[1], [] {
              WriteStandardOutputLine("a trace line\n");
              return 0;
            }),
            0);
  ::close(p[1]);
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  EXPECT_EQ(InChild(full, [] {
              WriteStandardOutputLine("a trace line\n");
              return StandardOutputFailure();
            }),
            0);
  ::close(full);
}

}  // namespace
}  // namespace morvelin::log
