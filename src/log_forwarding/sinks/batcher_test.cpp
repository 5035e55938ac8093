#include "log_forwarding/sinks/batcher.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/testing/refused_syscalls.h"
#include "log_forwarding/sinks/aws_s3.h"
#include "log_forwarding/sinks/sinks_testing.h"

namespace morvelin::log {
namespace {

using namespace std::chrono_literals;

// A send that holds the first batch until Release, as a target that has
// stopped answering holds its sender.
struct HeldSend {
  std::mutex mu;
  std::condition_variable cv;
  bool taken = false, released = false;
  int sent = 0;
  void operator()(std::vector<Entry>, const http_ex::CancelContext&) {
    std::unique_lock lk(mu);
    taken = true;
    cv.notify_all();
    cv.wait(lk, [&] { return released; });
    ++sent;
    cv.notify_all();
  }
  bool WaitSent(int n) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, 10s, [&] { return sent >= n; });
  }
  bool WaitTaken() {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, 10s, [&] { return taken; });
  }
  void Release() {
    std::lock_guard lk(mu);
    released = true;
    cv.notify_all();
  }
};

// A batcher of batches of one entry, a queue of one and one sender, which
// `held` holds; `interval` is the ticker's.
std::unique_ptr<Batcher> heldBatcher(std::shared_ptr<HeldSend> held, std::chrono::milliseconds interval,
                                     std::chrono::milliseconds closeWait, std::string name = "t") {
  BatchLimits limits{.maxEntries = 1,
                     .interval = interval,
                     .closeWait = closeWait,
                     .senders = 1,
                     .maxQueued = 1,
                     .name = std::move(name)};
  return std::make_unique<Batcher>(limits, [held](std::vector<Entry> b, const http_ex::CancelContext& ctx) {
    (*held)(std::move(b), ctx);
  });
}

Entry entry(const std::string& message) {
  Entry e;
  e.message = message;
  return e;
}

// Batches of one entry behind a sender that is held: every Add past the
// queue of one pushes out a batch. With a standard error that is a full
// pipe, Add still returns at once; the drops are told in one line, for all
// of them, once the batcher is closed.
TEST(Batcher, DropsAreCountedAndToldInOneLineThatNeverHoldsAdd) {
  auto held = std::make_shared<HeldSend>();
  auto batcher = heldBatcher(held, 1h, 10s);
  sinks_testing::FullStandardError err;
  ASSERT_TRUE(err.Full());
  batcher->Add(entry("e1"));
  batcher->Add(entry("e2"));  // releases e1, which the sender takes
  ASSERT_TRUE(held->WaitTaken());
  // e3 to e102: each releases the one before it into a full queue, whose
  // waiting batch goes: 99 batches of one entry dropped.
  auto adds = std::async(std::launch::async, [&] {
    for (int i = 3; i <= 102; ++i) batcher->Add(entry("e" + std::to_string(i)));
  });
  const bool returned = adds.wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(returned) << "Add blocked on standard error";
  err.Drain();
  adds.wait();
  // e1 and e101 go; e102, still held, goes at Close.
  held->Release();
  ASSERT_TRUE(held->WaitSent(2));
  auto closed = batcher->Close();
  const std::string written = err.Restore();
  EXPECT_TRUE(closed) << closed.error().Message();
  const std::string line = "t: dropped 99 log entries: 1 batches were already waiting to be sent\n";
  const std::string closing = "context done, stop processing logs in batch\n";
  const size_t stamp = DiagnosticStamp().size();
  ASSERT_EQ(written.size(), 2 * stamp + closing.size() + line.size()) << written;
  EXPECT_EQ(written.substr(stamp, closing.size()), closing) << written;
  EXPECT_TRUE(written.ends_with(line)) << written;
}

// Five entries in batches of one behind a held sender and a queue of one:
// each batch released into the full queue pushes the waiting one out (two
// or three of them, as the ticker releases e5 or Close does).
void dropSome(Batcher& batcher, HeldSend& held) {
  batcher.Add(entry("e1"));
  batcher.Add(entry("e2"));  // releases e1, which the sender takes
  ASSERT_TRUE(held.WaitTaken());
  for (int i = 3; i <= 5; ++i) batcher.Add(entry("e" + std::to_string(i)));
}

using Blocked = sinks_testing::FullStandardError;

// The standard errors that take too little: a full pipe, full sockets, a
// full terminal, and a terminal with a little room, which poll says has
// room while a plain write of more than that room waits for a reader.
struct BlockedCase {
  Blocked::Kind kind;
  const char* what;
} const kBlocked[] = {{Blocked::kPipe, "a full pipe"},
                      {Blocked::kStreamSocket, "a full stream socket"},
                      {Blocked::kDatagramSocket, "a full datagram socket"},
                      {Blocked::kTerminal, "a full terminal"},
                      {Blocked::kTerminalWithLittleRoom, "a terminal with a little room"}};

// The target's name: on a terminal with a little room, long enough for the
// line of drops to be longer than that room, and short enough for the line
// and the closing one to fit together in what the terminal holds.
std::string nameFor(const BlockedCase& c, const Blocked& err) {
  return c.kind == Blocked::kTerminalWithLittleRoom ? "t" + std::string(err.Filled() / 3, '-') : "t";
}

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// With a standard error that stays full through Close, the closing line and
// the line of the drops are dropped rather than waited for: Close returns
// within its wait, with the ticker trying its line meanwhile, and nothing
// reaches a full pipe or terminal, not even part of a line. A terminal with
// a little room takes the start of a line, and the rest is dropped.
TEST(Batcher, CloseReturnsWithinItsWaitWhenStandardErrorStaysFull) {
  for (const auto& c : kBlocked) {
    SCOPED_TRACE(c.what);
    auto held = std::make_shared<HeldSend>();
    const auto closeWait = 5s;
    Blocked err(c.kind);
    ASSERT_TRUE(err.Full());
    auto batcher = heldBatcher(held, 20ms, closeWait, nameFor(c, err));
    dropSome(*batcher, *held);
    held->Release();
    ASSERT_TRUE(held->WaitSent(2));
    std::this_thread::sleep_for(100ms);  // some ticks, each finding too little room
    auto closed = std::async(std::launch::async, [&] { return batcher->Close(); });
    const bool returned = closed.wait_for(closeWait) == std::future_status::ready;
    if (!returned) err.Drain();  // lets a blocked Close end, so that the test does
    EXPECT_TRUE(returned) << "Close waited on standard error";
    const auto result = closed.get();
    EXPECT_TRUE(result) << result.error().Message();
    const std::string written = err.Restore();
    if (c.kind == Blocked::kTerminalWithLittleRoom) {
      EXPECT_TRUE(written.starts_with(DiagnosticStamp().substr(0, 11))) << written.substr(0, 100);
      EXPECT_EQ(written.find(": dropped "), std::string::npos) << "a whole line was written";
    } else {
      EXPECT_EQ(written, "");
    }
  }
}

// A line of drops that finds too little room leaves its entries counted:
// the first line standard error takes whole names them all.
TEST(Batcher, DropsToldWhileStandardErrorIsFullAreToldOnceThereIsRoom) {
  for (const auto& c : kBlocked) {
    SCOPED_TRACE(c.what);
    auto held = std::make_shared<HeldSend>();
    Blocked err(c.kind);
    ASSERT_TRUE(err.Full());
    const std::string name = nameFor(c, err);
    auto batcher = heldBatcher(held, 20ms, 10s, name);
    dropSome(*batcher, *held);
    ASSERT_TRUE(eventually([&] { return batcher->DropLinesUnwritten() > 0; })) << "no line was tried";
    err.Drain();
    held->Release();
    ASSERT_TRUE(held->WaitSent(2));
    auto closed = batcher->Close();
    const std::string written = err.Restore();
    EXPECT_TRUE(closed) << closed.error().Message();
    const int sent = [&] {
      std::lock_guard lk(held->mu);
      return held->sent;
    }();
    const std::string line = fmt::format(
        "{}: dropped {} log entries: 1 batches were already waiting to be sent\n", name, 5 - sent);
    const std::string closing = "context done, stop processing logs in batch\n";
    const size_t stamp = DiagnosticStamp().size();
    // The ticker's line and the closing one, in either order; on a terminal
    // with a little room, after the start of the line that did not fit.
    const size_t whole = 2 * stamp + closing.size() + line.size();
    if (c.kind == Blocked::kTerminalWithLittleRoom) {
      ASSERT_GT(written.size(), whole) << written.substr(0, 100);
      EXPECT_EQ(written.find(": dropped "), written.rfind(": dropped ")) << "more than one whole line";
    } else {
      ASSERT_EQ(written.size(), whole) << written.substr(0, 100);
    }
    EXPECT_NE(written.find(line), std::string::npos) << written.substr(0, 100);
    EXPECT_NE(written.find(closing), std::string::npos) << written.substr(0, 100);
  }
}

// The ticker tells the drops of each interval while the target keeps
// dropping, not only at the end: at most one line an interval.
TEST(Batcher, DropsAreToldAtMostOnceAnInterval) {
  auto held = std::make_shared<HeldSend>();
  auto batcher = heldBatcher(held, 300ms, 0ms);
  batcher->Add(entry("first"));
  batcher->Add(entry("second"));
  ASSERT_TRUE(held->WaitTaken());
  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  int added = 0;
  while (std::chrono::steady_clock::now() - start < 1s) {
    batcher->Add(entry("more"));
    ++added;
    std::this_thread::sleep_for(1ms);
  }
  held->Release();
  (void)batcher->Close();
  // One capture through Close: a line the ticker writes between two would
  // reach the test's own standard error and go uncounted.
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::string written = ::testing::internal::GetCapturedStderr();
  // Every line names its count; together they name every drop.
  size_t lines = 0, told = 0;
  for (size_t at = 0; (at = written.find("t: dropped ", at)) != std::string::npos; ++lines) {
    at += 11;
    told += std::stoul(written.substr(at));
  }
  const size_t intervals = static_cast<size_t>(elapsed / 300ms);
  EXPECT_GE(lines, 2u) << written;
  EXPECT_LE(lines, intervals + 2) << written;
  // Ticks release what is held as well: each Add pushed at most one batch
  // of one out, and the last two stay (one waiting, one held or released).
  EXPECT_LE(told, static_cast<size_t>(added));
  EXPECT_GE(told + 3, static_cast<size_t>(added));
}

// A line of drops standard error had no room for leaves them counted, and
// the next line it takes tells them all, with the last reason: on every
// kernel, sockets among them where a write's flag for not waiting is
// refused (Linux before 6.5, here in a child whose pwritev2 fails so).
TEST(DropTally, DropsOfALineWithoutRoomAreToldOnTheNextLine) {
  const std::vector<test_env::RefusedCall> oldKernel = {{__NR_pwritev2, EOPNOTSUPP}};
  for (const auto& c : kBlocked) {
    if (c.kind == Blocked::kTerminalWithLittleRoom) continue;  // takes the start of a line
    for (const bool refused : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (refused ? ", pwritev2 refused" : ""));
      const auto body = [kind = c.kind] {
        Blocked err(kind);
        if (!err.Full()) return std::string("standard error was not made");
        DropTally tally("t", 1h);
        tally.Count(3, "the queue was full");
        tally.Tell();
        const size_t unwritten = tally.Unwritten();
        err.Drain();
        tally.Count(2, "the queue was still full");
        tally.Tell();
        tally.Tell();  // nothing is left to tell
        const std::string written = err.Restore();
        return std::to_string(unwritten) + " unwritten, then " +
               written.substr(std::min(DiagnosticStamp().size(), written.size()));
      };
      EXPECT_EQ(test_env::InChild(body, refused ? oldKernel : std::vector<test_env::RefusedCall>{}),
                "1 unwritten, then t: dropped 5 log entries: the queue was still full\n");
    }
  }
}

// A sink that has been made and writes one of its failure lines on
// standard error at each call of `fire`; `line` is that line, without the
// stamp. `close` is the sink's closer.
struct FailingSink {
  std::function<void()> fire;
  std::string line;
  // What the structured logger writes after it, for a sink whose Fire fails.
  std::string after;
  CloseTargetFunc close;
  std::shared_ptr<void> keep;  // the sink's peer and folder
};

// The S3 target with JSON messages, whose entries that are no JSON are
// stored as they are after a line that says so.
FailingSink s3WithAMessageThatIsNoJson() {
  struct Peer {
    sinks_testing::S3Bucket bucket;
    std::string base;
    ~Peer() {
      std::error_code ec;
      std::filesystem::remove_all(base, ec);
    }
  };
  auto peer = std::make_shared<Peer>();
  char tmpl[] = "/tmp/mv_s3_lines_XXXXXX";
  peer->base = mkdtemp(tmpl);
  AwsS3Options opts;
  opts.baseFolder = peer->base;
  opts.endpoint = peer->bucket.srv->BaseUrl();
  auto made = NewAwsS3("gw-logs", "audit-bucket", "AKIDTEST", "secret-test", "us-east-1",
                       "aws_auth_type_access_key", "", true, false, opts);
  if (!made) return {[] {}, "made: " + made.error().Message(), "", nullptr, peer};
  return {[logger = made->first] { logger->Error("not json"); },
          "[getFormattedEntry] json.Compact failed: " + json::Compact("not json").error().Message(), "",
          made->second, peer};
}

// The Azure target sending each entry by itself to a collector that refuses
// it.
FailingSink azureRefusedByTheCollector() {
  auto collector = std::make_shared<sinks_testing::AzureCollector>();
  auto made = azure_analytics::NewAzureLogAnalytics(collector->settings("false"));
  if (!made) return {[] {}, "made: " + made.error().Message(), "", nullptr, collector};
  {
    std::lock_guard lk(collector->mu);
    collector->status = 500;
  }
  const std::string refused =
      "[postAzureRequest]: got error sending log to azure, status=500, respons=accepted";
  return {[logger = made->first] { logger->Error("refused"); },
          "[azure_analytics.Hook] failed to post azure request " + refused,
          "Failed to fire hook: " + refused + "\n", made->second, collector};
}

// The Chronicle target with JSON messages, told of a message that is no
// JSON.
FailingSink chronicleWithAMessageThatIsNoJson() {
  auto chronicle = std::make_shared<sinks_testing::Chronicle>();
  auto cfg = chronicle->Config();
  cfg.IsJSONFormat = true;
  auto made = google_chronicle::NewGoogleChronicleLogger(cfg);
  if (!made) return {[] {}, "made: " + made.error().Message(), "", nullptr, chronicle};
  return {[logger = made->first] { logger->Error("not json"); },
          "[google_chronicle.Hook] json.Compact failed: " + json::Compact("not json").error().Message(), "",
          made->second, chronicle};
}

// A sink's failure line that standard error has no room for is counted
// where the sink drops it, and told on the next line standard error takes,
// on each standard error that takes too little.
TEST(Diagnostic, ASinksLineWithoutRoomIsCountedAndToldOnTheNextLine) {
  struct Row {
    const char* sink;
    std::function<FailingSink()> make;
  } const rows[] = {{"aws_s3", s3WithAMessageThatIsNoJson},
                    {"azure_analytics", azureRefusedByTheCollector},
                    {"chronicle", chronicleWithAMessageThatIsNoJson}};
  const std::string told = "dropped 1 diagnostic line: standard error had no room for it\n";
  for (const auto& row : rows) {
    FailingSink sink = row.make();
    ASSERT_TRUE(sink.close) << row.sink << ": " << sink.line;
    for (const auto& c : kBlocked) {
      if (c.kind == Blocked::kTerminalWithLittleRoom) continue;  // takes the start of a line
      SCOPED_TRACE(std::string(row.sink) + " on " + c.what);
      {
        // Whatever an earlier row left counted is told here, and not below.
        Blocked room(Blocked::kPipe);
        room.Drain();
        Diagnostic("before the row");
      }
      Blocked err(c.kind);
      ASSERT_TRUE(err.Full());
      auto fired = std::async(std::launch::async, sink.fire);  // finds no room
      const bool inTime = fired.wait_for(10s) == std::future_status::ready;
      err.Drain();  // lets a line that waits end, so that the test does
      EXPECT_TRUE(inTime) << "the line waited for standard error";
      fired.wait();
      sink.fire();
      const std::string written = err.Restore();
      const size_t stamp = DiagnosticStamp().size();
      ASSERT_EQ(written.size(), 2 * stamp + told.size() + sink.line.size() + 1 + sink.after.size())
          << written;
      EXPECT_EQ(written.substr(stamp, told.size()), told) << written;
      EXPECT_EQ(written.substr(2 * stamp + told.size()), sink.line + "\n" + sink.after) << written;
    }
    EXPECT_TRUE(sink.close());
  }
}

// Lines dropped one after another are told in one line, with their count;
// a line of drops that finds no room counts no line, as its entries are
// told again.
TEST(Diagnostic, LinesDroppedInARowAreToldInOneLineWithTheirCount) {
  const auto body = [] {
    Blocked err(Blocked::kPipe);
    if (!err.Full()) return std::string("standard error was not made");
    for (int i = 0; i < 3; ++i) Diagnostic("a sink's line");
    DropTally tally("t", 1h);
    tally.Count(2, "the queue was full");
    tally.Tell();
    err.Drain();
    const bool wrote = Diagnostic("the next line");
    std::string written = err.Restore();
    // Without the stamps.
    const size_t stamp = DiagnosticStamp().size();
    std::string lines;
    for (size_t at = 0; at < written.size();) {
      const size_t end = written.find('\n', at);
      if (end == std::string::npos) break;
      lines += written.substr(std::min(at + stamp, end), end + 1 - std::min(at + stamp, end));
      at = end + 1;
    }
    return std::string(wrote ? "wrote " : "not written ") + lines;
  };
  EXPECT_EQ(test_env::InChild(body),
            "wrote dropped 3 diagnostic lines: standard error had no room for them\nthe next line\n");
}

}  // namespace
}  // namespace morvelin::log
