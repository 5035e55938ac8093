#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "core/testing/mount_namespace.h"
#include "core/testing/refused_syscalls.h"
#include "core/testing/skip.h"
#include "infra/log/log.h"
#include "infra/log/standard_error_testing.h"
#include "infra/log/std_output_log.h"
#include "infra/log/testing.h"

namespace morvelin::log {
namespace {

using namespace std::chrono_literals;

// A temporary file that a logger writes to; Read() returns all written.
class TempSink {
 public:
  TempSink() {
    char tmpl[] = "/tmp/mv_log_XXXXXX";
    fd_ = mkstemp(tmpl);
    path_ = tmpl;
  }
  ~TempSink() {
    close(fd_);
    unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  int fd_ = -1;
  std::string path_;
};

// Captures what is written to file descriptor 1 while alive.
class StdoutCapture {
 public:
  StdoutCapture() {
    fflush(stdout);
    saved_ = dup(1);
    dup2(sink_.fd(), 1);
  }
  ~StdoutCapture() { Restore(); }
  std::string Stop() {
    Restore();
    return sink_.Read();
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }
  TempSink sink_;
  int saved_ = -1;
};

const std::string kStamp = R"([A-Z][a-z]{2} [ 123]\d \d\d:\d\d:\d\d\.\d{9})";

std::string Prefix(const std::string& tag) {
  return kStamp + " " + tag + R"(\[)" + std::to_string(getpid()) + R"(\]: )";
}

TEST(StdOutputLog, TimeStampLayout) {
  const char* oldTz = std::getenv("TZ");
  std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // 2024-03-03T09:07:05.000123456Z and 2024-12-25T23:59:59.999999999Z
  EXPECT_EQ(FormatStampMicroNano(timespec{1709456825, 123456}), "Mar  3 09:07:05.000123456");
  EXPECT_EQ(FormatStampMicroNano(timespec{1735171199, 999999999}), "Dec 25 23:59:59.999999999");
  if (oldTz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(StdOutputLog, LinesPerKindAndFlags) {
  struct Case {
    uint32_t flags;
    void (*write)(LoggerI&);
    std::string expected;  // regex of the whole output; "" = nothing
  };
  const std::string p = Prefix("certificate-scanner");
  const std::vector<Case> cases = {
      {30, [](LoggerI& l) { l.Error("boom"); }, p + "ERROR: boom\n"},
      {30, [](LoggerI& l) { l.Errorf("code 7"); }, p + "ERROR: code 7\n"},
      {30, [](LoggerI& l) { l.Warn("w"); }, p + "WARN: w\n"},
      {30, [](LoggerI& l) { l.Warnf("w 1"); }, p + "WARN: w 1\n"},
      {30, [](LoggerI& l) { l.Info("i"); }, ""},
      {30, [](LoggerI& l) { l.Debugf("d"); }, ""},
      {30, [](LoggerI& l) { (void)l.Write("raw bytes"); }, p + "ERROR: raw bytes\n"},
      {30, [](LoggerI& l) { (void)l.Write("line\n"); }, p + "ERROR: line\n\n"},
      {1022, [](LoggerI& l) { l.Info("i"); }, p + "INFO: i\n"},
      {1022, [](LoggerI& l) { l.Infof("took 2s"); }, p + "INFO: took 2s \n"},
      {1022, [](LoggerI& l) { l.Access("a"); }, p + "ACCESS: a\n"},
      {1022, [](LoggerI& l) { l.Accessf("a"); }, p + "ACCESS: a\n"},
      {1022, [](LoggerI& l) { l.Debug("d"); }, p + "DEBUG: d\n"},
      {1022, [](LoggerI& l) { l.Audit("x"); }, p + "AUDIT: x\n"},
      {1022, [](LoggerI& l) { l.Auditf("x"); }, p + "AUDIT: x\n"},
      {1022, [](LoggerI& l) { l.Raw("plain"); }, "plain\n"},
      {1022, [](LoggerI& l) { l.Rawf("plain"); }, "plain \n"},
      {512, [](LoggerI& l) { l.Error("e"); }, ""},
      {512, [](LoggerI& l) { l.Raw("r"); }, "r\n"},
      {1, [](LoggerI& l) { l.Error("e"); }, ""},
      {1, [](LoggerI& l) { l.Panic("p"); }, ""},
      {0, [](LoggerI& l) { (void)l.Write("w"); }, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    TempSink sink;
    auto logger = NewStdOutputLogToFd("certificate-scanner", cases[i].flags, sink.fd());
    cases[i].write(*logger);
    std::string out = sink.Read();
    if (cases[i].expected.empty()) {
      EXPECT_EQ(out, "") << "case " << i;
    } else {
      EXPECT_TRUE(std::regex_match(out, std::regex(cases[i].expected))) << "case " << i << ": " << out;
    }
  }
}

TEST(StdOutputLog, EmptyTagAndWriteCount) {
  TempSink sink;
  auto logger = NewStdOutputLogToFd("", 0, sink.fd());
  auto n = logger->Write("twelve bytes");
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 12u);
  EXPECT_EQ(sink.Read(), "");

  TempSink sink2;
  auto l2 = NewStdOutputLogToFd("", 30, sink2.fd());
  l2->Error("x");
  EXPECT_TRUE(std::regex_match(sink2.Read(), std::regex(kStamp + R"( \[\d+\]: ERROR: x\n)")));
}

TEST(StdOutputLog, PanicWritesMessageThenStackAndReturns) {
  TempSink sink;
  auto logger = NewStdOutputLogToFd("t", 30, sink.fd());
  logger->Panic("fatal thing");
  std::string out = sink.Read();
  const std::string p = Prefix("t");
  EXPECT_TRUE(std::regex_search(out, std::regex("^" + p + "PANIC: fatal thing\n" + p + "PANIC: ")));
  EXPECT_GT(std::count(out.begin(), out.end(), '\n'), 2);
}

// A terminal is written without waiting and with its descriptor's flags
// left as they were (blocking): one with room takes the line whole, a full
// one nothing, one with a little room (which poll says has room) the start
// of a longer line only.
TEST(WriteWithoutWaiting, ATerminalTakesWhatFitsAndNoMore) {
  using testing::FullStandardError;
  struct Case {
    FullStandardError::Kind kind;
    bool drained;
    const char* what;
  } cases[] = {{FullStandardError::kTerminal, true, "a terminal with room"},
               {FullStandardError::kTerminal, false, "a full terminal"},
               {FullStandardError::kTerminalWithLittleRoom, false, "a terminal with a little room"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FullStandardError err(c.kind);
    ASSERT_TRUE(err.Full());
    // Longer than the little room, shorter than what the terminal holds.
    std::string line = "WARN: " + std::string(err.Filled() / 3, 'w') + "\n";
    if (c.drained) err.Drain();
    auto wrote = std::async(std::launch::async, [&line] { return WriteWithoutWaiting(2, line); });
    const bool inTime = wrote.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!inTime) err.Drain();  // lets the write end, so that the test does
    EXPECT_TRUE(inTime) << "the write waited";
    EXPECT_EQ(wrote.get(), c.drained);
    EXPECT_EQ(fcntl(2, F_GETFL) & O_NONBLOCK, 0);
    const std::string written = err.Restore();
    if (c.drained) {
      EXPECT_EQ(written, line);
    } else if (c.kind == FullStandardError::kTerminal) {
      EXPECT_EQ(written, "");
    } else {
      EXPECT_FALSE(written.empty());
      EXPECT_LT(written.size(), line.size());
      EXPECT_TRUE(line.starts_with(written));
    }
  }
}

// A warning reaches standard error as "warning: <text>" and its line end;
// on a full one it is dropped at once, said so, and never waited for.
TEST(WarnWithoutWaiting, AWarningLineThatNeverWaits) {
  using testing::FullStandardError;
  for (const bool drained : {true, false}) {
    SCOPED_TRACE(drained ? "room" : "full");
    FullStandardError err(FullStandardError::kPipe);
    ASSERT_TRUE(err.Full());
    if (drained) err.Drain();
    auto wrote = std::async(std::launch::async, [] { return WarnWithoutWaiting("skipping sEcr3t-Wn5Yb8Qc3: why"); });
    const bool inTime = wrote.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!inTime) err.Drain();
    EXPECT_TRUE(inTime) << "the warning waited";
    EXPECT_EQ(wrote.get(), drained);
    EXPECT_EQ(err.Restore(), drained ? "warning: skipping sEcr3t-Wn5Yb8Qc3: why\n" : "");
  }
}

// A warning that quotes outside words is one line with none of their
// control characters.
TEST(WarnWithoutWaiting, AWarningQuotesWordsEscaped) {
  using testing::FullStandardError;
  FullStandardError err(FullStandardError::kPipe);
  err.Drain();
  EXPECT_TRUE(WarnWithoutWaiting("skipping mv-w\x1b]0;Wq8\a\nmv-l: why"));
  EXPECT_EQ(err.Restore(), "warning: skipping mv-w\\x1b]0;Wq8\\a\\nmv-l: why\n");
}

// A descriptor open for reading only is not written through another way
// to the same terminal.
TEST(WriteWithoutWaiting, ADescriptorOpenForReadingOnlyIsNotWritten) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  char name[128];
  ASSERT_EQ(grantpt(master) | unlockpt(master) | ptsname_r(master, name, sizeof name), 0);
  const int reading = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(reading, 0);
  EXPECT_FALSE(WriteWithoutWaiting(reading, "a line\n"));
  pollfd p{master, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 100), 0) << "the terminal got something";
  close(reading);
  close(master);
}

// A write's flag for not waiting refused as kernels before 6.5 refuse it
// for sockets (and every kernel for terminals).
const std::vector<test_env::RefusedCall> kNoWaitRefused = {{__NR_pwritev2, EOPNOTSUPP}};

TEST(RefusedSystemCalls, APwritev2FailsInTheChildAloneAndOtherWritesRun) {
  const auto body = [] {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::string("pipe failed");
    iovec part{const_cast<char*>("x"), 1};
    const ssize_t nowait = pwritev2(fds[1], &part, 1, -1, RWF_NOWAIT);
    const std::string why = nowait < 0 ? std::strerror(errno) : "";
    const ssize_t plain = write(fds[1], "y", 1);
    return "pwritev2 " + std::to_string(nowait) + " " + why + ", write " + std::to_string(plain);
  };
  EXPECT_EQ(test_env::InChild(body, kNoWaitRefused), "pwritev2 -1 Operation not supported, write 1");
  EXPECT_EQ(test_env::InChild(body), "pwritev2 1 , write 1");
}

const std::string kLine = "WARN: a line\n";

// What WriteWithoutWaiting said of kLine and what reached the reader.
std::string Report(bool wrote, const std::string& got) {
  return std::string("wrote=") + (wrote ? "true" : "false") + " got=" + got;
}

// Standard error made `kind`, full or, drained, with room: kLine written
// to it.
std::string ToStandardError(testing::FullStandardError::Kind kind, bool room) {
  testing::FullStandardError err(kind);
  if (!err.Full()) return "standard error was not made";
  if (room) err.Drain();
  const bool wrote = WriteWithoutWaiting(2, kLine);
  return Report(wrote, err.Restore());
}

// kLine written to a socket of a pair whose other socket is closed, with
// SIGPIPE's default action (the end of the process) in place.
std::string ToSocketWithoutReader(int type) {
  std::signal(SIGPIPE, SIG_DFL);
  int fds[2];
  if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds) != 0) return "socketpair failed";
  close(fds[0]);
  const bool wrote = WriteWithoutWaiting(fds[1], kLine);
  close(fds[1]);
  return Report(wrote, "");
}

// kLine written to a pipe whose reader has gone, with SIGPIPE's default
// action in place: the line is refused and the process goes on.
std::string ToPipeWithoutReader() {
  std::signal(SIGPIPE, SIG_DFL);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
  close(fds[0]);
  const bool wrote = WriteWithoutWaiting(fds[1], kLine);
  close(fds[1]);
  return Report(wrote, "");
}

// What reached a reader of a line longer than the room it found and then,
// with room, of kLine, with the part of the first line that was taken (its
// head) shown as "<the line's head>", the whole line as "<the line>".
std::string CutThenWhole(bool first, bool second, const std::string& longLine, const std::string& got) {
  const size_t taken = static_cast<size_t>(
      std::mismatch(longLine.begin(), longLine.end(), got.begin(), got.end()).first - longLine.begin());
  const std::string shown = (taken == 0                ? ""
                             : taken < longLine.size() ? "<the line's head>"
                                                       : "<the line>") +
                            got.substr(taken);
  return Report(first, "") + ", then " + Report(second, shown);
}

// A pipe with room for part of a line only: it takes the first page of a
// line longer than a page and no more. Drained, it then takes kLine.
std::string ToPipeThatTakesPartOfALine() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
  const long page = sysconf(_SC_PAGESIZE);
  std::string got;
  const auto readAll = [&] {
    char buf[4096];
    for (pollfd p{fds[0], POLLIN, 0}; poll(&p, 1, 0) == 1;) {
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  };
  // Two pages, the first of them full.
  if (fcntl(fds[1], F_SETPIPE_SZ, 2 * page) != 2 * page ||
      write(fds[1], std::string(static_cast<size_t>(page), 'f').data(), static_cast<size_t>(page)) != page)
    return "the pipe was not made";
  const std::string longLine = "WARN: " + std::string(static_cast<size_t>(page) + 100, 'w') + "\n";
  const bool first = WriteWithoutWaiting(fds[1], longLine);
  readAll();
  const bool second = WriteWithoutWaiting(fds[1], kLine);
  readAll();
  close(fds[0]);
  close(fds[1]);
  return CutThenWhole(first, second, longLine, got.substr(std::min(got.size(), static_cast<size_t>(page))));
}

// A named pipe (FIFO) that took the first page of a line longer than a
// page and was then closed by both its ends, opened anew: the same node
// and device, but a new pipe, which owes no line end. What the new pipe
// takes of kLine.
std::string ToFifoOpenedAnewAfterACutLine() {
  char dir[] = "/tmp/mv_fifo_XXXXXX";
  if (mkdtemp(dir) == nullptr) return "mkdtemp failed";
  const std::string path = std::string(dir) + "/fifo";
  std::string out;
  const long page = sysconf(_SC_PAGESIZE);
  if (mkfifo(path.c_str(), 0600) != 0) {
    out = std::string("mkfifo: ") + std::strerror(errno);
  } else {
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    // Two pages, the first of them full: the long line is cut.
    const std::string longLine = "WARN: " + std::string(static_cast<size_t>(page) + 100, 'w') + "\n";
    if (reader < 0 || writer < 0 || fcntl(writer, F_SETPIPE_SZ, 2 * page) != 2 * page ||
        write(writer, std::string(static_cast<size_t>(page), 'f').data(), static_cast<size_t>(page)) != page ||
        WriteWithoutWaiting(writer, longLine)) {
      out = "the line was not cut";
    }
    close(reader);
    close(writer);
    reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (out.empty() && (reader < 0 || writer < 0)) out = "the FIFO was not opened anew";
    if (out.empty()) {
      const bool wrote = WriteWithoutWaiting(writer, kLine);
      char buf[4096];
      const ssize_t n = read(reader, buf, sizeof buf);
      out = Report(wrote, std::string(buf, static_cast<size_t>(std::max<ssize_t>(n, 0))));
    }
    if (reader >= 0) close(reader);
    if (writer >= 0) close(writer);
    unlink(path.c_str());
  }
  rmdir(dir);
  return out;
}

// A terminal with a little room takes the start of a longer line; read, it
// then takes kLine.
std::string ToTerminalThatTakesPartOfALine() {
  testing::FullStandardError err(testing::FullStandardError::kTerminalWithLittleRoom);
  if (!err.Full()) return "standard error was not made";
  // Longer than the little room, shorter than what the terminal holds.
  const std::string longLine = "WARN: " + std::string(err.Filled() / 3, 'w') + "\n";
  const bool first = WriteWithoutWaiting(2, longLine);
  err.Drain();
  const bool second = WriteWithoutWaiting(2, kLine);
  return CutThenWhole(first, second, longLine, err.Restore());
}

// kLine written to a terminal's master side, which reaches the terminal as
// its input: the master side's name opens a new pair, never this one.
std::string ToMasterSide() {
  testing::RawTerminal t;
  if (!t.made) return "no terminal";
  const bool wrote = WriteWithoutWaiting(t.master, kLine);
  return Report(wrote, testing::RawTerminal::ReadFor(t.other, 200ms));
}

// Makes the terminal `t` one this process may not open by name, as a
// service's account may not open an administrator's terminal: no one may
// open it, and root drops to an account other than the terminal's. An
// error text, empty on success.
std::string LockOutOfName(const testing::RawTerminal& t) {
  if (chmod(t.name.c_str(), 0) != 0) return "chmod " + t.name + ": " + std::strerror(errno);
  if (geteuid() != 0) return "";
  constexpr uid_t kNobody = 65534;
  if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
      setresuid(kNobody, kNobody, kNobody) != 0)
    return std::string("dropping to another account: ") + std::strerror(errno);
  return "";
}

// kLine written to a terminal this process may not open by name: its
// controlling terminal, a terminal beside its controlling terminal, or a
// terminal in a session without one.
enum class Controlling { kThisOne, kAnother, kNone };
std::string ToTerminalLockedOutOfName(Controlling controlling) {
  // The pairs are closed while one is the session's terminal: that hangs
  // it up, which would end the child.
  std::signal(SIGHUP, SIG_IGN);
  testing::RawTerminal t, other;
  if (!t.made || !other.made) return "no terminal";
  if (setsid() < 0) return std::string("setsid: ") + std::strerror(errno);
  const int session = controlling == Controlling::kThisOne   ? t.other
                      : controlling == Controlling::kAnother ? other.other
                                                             : -1;
  if (session >= 0 && ioctl(session, TIOCSCTTY, 0) != 0)
    return std::string("TIOCSCTTY: ") + std::strerror(errno);
  if (std::string err = LockOutOfName(t); !err.empty()) return err;
  const bool wrote = WriteWithoutWaiting(t.other, kLine);
  return Report(wrote, testing::RawTerminal::ReadFor(t.master, 200ms) +
                           testing::RawTerminal::ReadFor(other.master, 100ms));
}

// kLine written to a description of /dev/tty opened while another
// terminal was the session's: that name opens the session's terminal of
// now, which is not the one the description writes to.
std::string ToEarlierControllingTerminal() {
  std::signal(SIGHUP, SIG_IGN);  // as above
  testing::RawTerminal first, second;
  if (!first.made || !second.made) return "no terminal";
  if (setsid() < 0 || ioctl(first.other, TIOCSCTTY, 0) != 0)
    return std::string("first: ") + std::strerror(errno);
  const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return std::string("/dev/tty: ") + std::strerror(errno);
  if (ioctl(first.other, TIOCNOTTY) != 0 || ioctl(second.other, TIOCSCTTY, 0) != 0)
    return std::string("second: ") + std::strerror(errno);
  const bool wrote = WriteWithoutWaiting(tty, kLine);
  close(tty);
  return Report(wrote, testing::RawTerminal::ReadFor(first.master, 200ms) +
                           testing::RawTerminal::ReadFor(second.master, 100ms));
}

// Every kind of descriptor a gateway's standard error may be takes a line
// whole when it has room and says so, and says it did not where it takes
// none or part of it only, where the line cut short ends: the next line
// begins one of its own, on that file alone (a new pipe of the same node
// owes nothing). None of them waits, nor ends the process. Each row runs in a child
// as it is and again with pwritev2 refused with EOPNOTSUPP, as Linux before
// 6.5 refuses its flag for sockets: the same on every kernel.
TEST(WriteWithoutWaiting, EachDescriptorTakesTheLineOrSaysItDidNot) {
  using Kind = testing::FullStandardError::Kind;
  const std::string taken = "wrote=true got=" + kLine;
  const std::string refused = "wrote=false got=";
  // The part of the line that was taken ends its line; the next line
  // begins one of its own.
  const std::string cutThenWhole = "wrote=false got=, then wrote=true got=<the line's head>\n" + kLine;
  struct Row {
    const char* what;
    std::function<std::string()> body;
    std::string expected;
  } const rows[] = {
      {"a stream socket with room", [] { return ToStandardError(Kind::kStreamSocket, true); }, taken},
      {"a full stream socket", [] { return ToStandardError(Kind::kStreamSocket, false); }, refused},
      {"a stream socket whose reader has gone", [] { return ToSocketWithoutReader(SOCK_STREAM); }, refused},
      {"a datagram socket with room", [] { return ToStandardError(Kind::kDatagramSocket, true); }, taken},
      {"a full datagram socket", [] { return ToStandardError(Kind::kDatagramSocket, false); }, refused},
      {"a datagram socket whose reader has gone", [] { return ToSocketWithoutReader(SOCK_DGRAM); }, refused},
      {"a pipe with room", [] { return ToStandardError(Kind::kPipe, true); }, taken},
      {"a full pipe", [] { return ToStandardError(Kind::kPipe, false); }, refused},
      {"a pipe whose reader has gone", ToPipeWithoutReader, refused},
      {"a pipe that takes part of a line, then has room", ToPipeThatTakesPartOfALine, cutThenWhole},
      {"a FIFO opened anew after a line was cut short on it", ToFifoOpenedAnewAfterACutLine, taken},
      {"a terminal with room", [] { return ToStandardError(Kind::kTerminal, true); }, taken},
      {"a full terminal", [] { return ToStandardError(Kind::kTerminal, false); }, refused},
      {"a terminal that takes part of a line, then has room", ToTerminalThatTakesPartOfALine, cutThenWhole},
      {"a terminal's master side", ToMasterSide, refused},
      {"/dev/tty once the session has another terminal", ToEarlierControllingTerminal, refused},
      {"the controlling terminal, not to be opened by name",
       [] { return ToTerminalLockedOutOfName(Controlling::kThisOne); }, taken},
      {"a terminal not to be opened by name beside the controlling one",
       [] { return ToTerminalLockedOutOfName(Controlling::kAnother); }, refused},
      {"a terminal not to be opened by name, no controlling one",
       [] { return ToTerminalLockedOutOfName(Controlling::kNone); }, refused},
  };
  for (const auto& row : rows) {
    for (const bool oldKernel : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (oldKernel ? ", pwritev2 refused" : ""));
      EXPECT_EQ(
          test_env::InChild(row.body, oldKernel ? kNoWaitRefused : std::vector<test_env::RefusedCall>{}),
          row.expected);
    }
  }
}

// The SIGPIPEs the process's own handler has seen.
std::atomic<int> sigPipesHandled{0};
void CountSigPipe(int) { sigPipesHandled.fetch_add(1); }

// 200 SIGPIPEs sent to the process, 5 ms apart, by a thread of its own while
// this one writes lines to `fd` as fast as it can: how many the process's
// handler saw. Each is sent once the one before was handled (two pending
// at once would be one), and one not handled within a second is lost.
std::string SigPipesHandledWhileWriting(int fd) {
  struct sigaction count {};
  count.sa_handler = CountSigPipe;
  sigemptyset(&count.sa_mask);
  if (sigaction(SIGPIPE, &count, nullptr) != 0) return "sigaction failed";
  constexpr int kSent = 200;
  std::atomic<bool> sending{true};
  int sent = 0;
  std::thread sender([&] {
    // The signals reach the writing thread alone, which holds SIGPIPE back
    // in each write: one waits in the process's set while it does.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (; sent < kSent; ++sent) {
      if (sigPipesHandled.load() != sent) break;
      kill(getpid(), SIGPIPE);
      for (int i = 0; i < 4000 && sigPipesHandled.load() == sent; ++i) std::this_thread::sleep_for(5ms);
      std::this_thread::sleep_for(5ms);
    }
    sending = false;
  });
  size_t lines = 0, written = 0;
  while (sending) {
    written += WriteWithoutWaiting(fd, kLine) ? 1 : 0;
    ++lines;
  }
  sender.join();
  std::this_thread::sleep_for(50ms);  // what a signal of the guard's own would reach
  return std::to_string(sigPipesHandled.load()) + " of " + std::to_string(sent) + " handled, " +
         (lines > 0 && written == 0 ? "no line written" : std::to_string(written) + " lines written");
}

// The guard that keeps a pipe whose reader has gone from ending the process
// takes no SIGPIPE meant for the process: while lines go to a full pipe
// whose reader stays open (the write finds no room) or to a pipe whose
// reader has gone (the write raises a SIGPIPE of its own, which the guard
// consumes), a handler of the process's own sees every SIGPIPE sent to the
// process, and no other.
TEST(NoSigPipe, EverySigPipeSentToTheProcessReachesItsOwnHandler) {
  struct Row {
    const char* what;
    std::function<std::string()> body;
  } const rows[] = {
      {"a full pipe whose reader stays open",
       [] {
         testing::FullStandardError err(testing::FullStandardError::kPipe);
         if (!err.Full()) return std::string("standard error was not made");
         return SigPipesHandledWhileWriting(2);
       }},
      {"a pipe whose reader has gone",
       [] {
         int fds[2];
         if (pipe2(fds, O_CLOEXEC) != 0) return std::string("pipe failed");
         close(fds[0]);
         std::string got = SigPipesHandledWhileWriting(fds[1]);
         close(fds[1]);
         return got;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(test_env::InChild(row.body), "200 of 200 handled, no line written");
  }
}

// A file on a file system that has room for part of the line only takes
// that part, and the line is not written; one with room takes it whole.
TEST(WriteWithoutWaiting, AFileOnAFullFileSystemSaysTheLineWasNotWritten) {
  struct Row {
    size_t room;
    std::string expected;
  } const rows[] = {
      {kLine.size(), "wrote=true got=" + kLine}, {5, "wrote=false got=WARN:"}, {0, "wrote=false got="}};
  for (const auto& row : rows) {
    SCOPED_TRACE("room for " + std::to_string(row.room));
    const std::string got = test_env::InChildNamespaces([room = row.room] {
      char dir[] = "/tmp/mv_full_fs_XXXXXX";
      if (mkdtemp(dir) == nullptr) return std::string("mkdtemp failed");
      std::string out;
      // 16 KiB: four pages, all for the file's bytes.
      if (mount("tmpfs", dir, "tmpfs", 0, "size=16k") != 0) {
        out = std::string("mount: ") + std::strerror(errno);
      } else {
        const std::string path = std::string(dir) + "/log";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const std::string fill(16384 - room, 'f');
        if (fd < 0 || !WriteAll(fd, fill)) {
          out = "the filling was not written";
        } else {
          const bool wrote = WriteWithoutWaiting(fd, kLine);
          std::ifstream in(path, std::ios::binary);
          std::stringstream all;
          all << in.rdbuf();
          out = Report(wrote, all.str().substr(fill.size()));
        }
        if (fd >= 0) close(fd);
        umount2(dir, MNT_DETACH);
      }
      rmdir(dir);
      return out;
    });
    if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
    EXPECT_EQ(got, row.expected);
  }
}

TEST(Sprint, JoinsLikeGo) {
  EXPECT_EQ(Sprint("a", "b"), "ab");
  EXPECT_EQ(Sprint(1, 2), "1 2");
  EXPECT_EQ(Sprint("n=", 3, "x"), "n=3x");
  EXPECT_EQ(Sprint(1.5, true), "1.5 true");
  EXPECT_EQ(Sprint(morvelin::Error("e1"), 7), "e1 7");
  EXPECT_EQ(Sprint(1e21), "1e+21");
  EXPECT_EQ(Sprint(), "");
}

TEST(GlobalLogger, CommandLineSilenceAndKeptInstances) {
  testing::KeptProcessLogger kept;
  auto before = GetLogger();  // the start-up instance: flags 30
  StdoutCapture cap;
  InitStdOutputLog("", 0);
  Error("e");
  Errorf("e {}", 1);
  Warn("w");
  Warnf("w {}", 2);
  Info("i");
  Infof("i {}", 3);
  Debug("d");
  Debugf("d {}", 4);
  Panic("p");
  EXPECT_EQ(cap.Stop(), "");

  StdoutCapture cap2;
  before->Error("still printing");
  InitStdOutputLog("svc", 30);
  Errorf("failed to read uuid file {}", "x");
  Infof("hidden");
  std::string out = cap2.Stop();
  EXPECT_TRUE(std::regex_match(out, std::regex(Prefix("") + "ERROR: still printing\n" + Prefix("svc") +
                                               "ERROR: failed to read uuid file x\n")))
      << out;
}

TEST(GlobalLogger, ReplacementDuringWritesKeepsLinesWhole) {
  testing::KeptProcessLogger kept;
  TempSink a, b;
  SetLogger(NewStdOutputLogToFd("a", 30, a.fd()));
  std::atomic<bool> stop{false};
  auto writer = [](int id) {
    for (int i = 0; i < 200; ++i) Errorf("writer {} entry {}", id, i);
  };
  std::thread swapper([&] {
    bool flip = false;
    while (!stop.load()) {
      SetLogger(NewStdOutputLogToFd(flip ? "a" : "b", 30, flip ? a.fd() : b.fd()));
      flip = !flip;
    }
  });
  std::thread w1(writer, 1), w2(writer, 2);
  w1.join();
  w2.join();
  stop = true;
  swapper.join();
  int lines = 0;
  for (const std::string& text : {a.Read(), b.Read()}) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      ++lines;
      EXPECT_TRUE(
          std::regex_match(line, std::regex(kStamp + R"( [ab]\[\d+\]: ERROR: writer [12] entry \d+)")))
          << line;
    }
  }
  EXPECT_EQ(lines, 400);
}

}  // namespace
}  // namespace morvelin::log
