#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "infra/log/log.h"
#include "infra/log/standard_error_testing.h"
#include "infra/log/std_output_log.h"

namespace morvelin::log {
namespace {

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
  InitStdOutputLog("", 0);
}

TEST(GlobalLogger, ReplacementDuringWritesKeepsLinesWhole) {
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
  InitStdOutputLog("", 0);
}

}  // namespace
}  // namespace morvelin::log
