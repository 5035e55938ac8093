/*
 * Exercises the structured logger and the LoggerI classes built on it by capturing what comes out
 * at the far end. Most tests drive a logger whose output is discarded and read the entries back
 * from a recording hook; the formatter and level tests compare whole lines instead. The wrapper
 * test also swaps the process-wide logger, and puts the earlier one back before it checks results.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "infra/log/structured.h"
#include "infra/log/structured_log_ex.h"
#include "infra/log/testing.h"

namespace morvelin::log {
namespace {

// Keeps a copy of each entry it is fired with, under a mutex that Fire and Take share. The levels
// given at construction are what the logger is told to deliver.
class RecordingHook : public Hook {
 public:
  explicit RecordingHook(std::vector<Level> levels = AllLevels()) : levels_(std::move(levels)) {}
  std::vector<Level> Levels() const override { return levels_; }
  Result<void> Fire(Entry& e) override {
    std::lock_guard lk(mu);
    // The entry is stored before `fail` is looked at, so a test can count deliveries that were
    // attempted and then failed.
    entries.push_back(e);
    if (fail) return Fail("collector down");
    return {};
  }
  std::vector<Entry> Take() {
    std::lock_guard lk(mu);
    // The exchange leaves an empty vector behind, so the next Take returns only entries that
    // arrived after this one.
    return std::exchange(entries, {});
  }
  bool fail = false;

 private:
  std::vector<Level> levels_;
  std::mutex mu;
  std::vector<Entry> entries;
};

// Wires a logger, a hook and the LoggerI front together. The default initialisers run before the
// constructor body, so `lib` and `hook` exist by the time they are joined there.
struct Fixture {
  std::shared_ptr<StructuredLogger> lib = std::make_shared<StructuredLogger>();
  std::shared_ptr<RecordingHook> hook = std::make_shared<RecordingHook>();
  std::shared_ptr<structuredLogEx> log;
  Fixture() {
    lib->SetOutput(nullptr);
    lib->AddHook(hook);
    log = std::make_shared<structuredLogEx>(lib);
  }
};

// Each operation in the table yields exactly one entry at the default level. Debugf, Panic and the
// audit calls have tests of their own, since they need a level change, write two entries or carry
// a time.
TEST(StructuredLogEx, EachOperationsLevelAndLabel) {
  struct Case {
    const char* name;
    std::function<void(LoggerI&)> call;
    Level level;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"Error", [](LoggerI& l) { l.Error("disk full"); }, Level::Error, "disk full"},
      {"Errorf", [](LoggerI& l) { l.Errorf("disk full"); }, Level::Error, "ERROR: disk full"},
      {"Warn", [](LoggerI& l) { l.Warn("slow"); }, Level::Warn, "WARN: slow"},
      {"Warnf", [](LoggerI& l) { l.Warnf("slow"); }, Level::Warn, "WARN: slow"},
      {"Info", [](LoggerI& l) { l.Info("up"); }, Level::Info, "INFO: up"},
      {"Infof", [](LoggerI& l) { l.Infof("up"); }, Level::Info, "INFO: up"},
      {"Access", [](LoggerI& l) { l.Access("GET /"); }, Level::Info, "ACCESS: GET /"},
      {"Accessf", [](LoggerI& l) { l.Accessf("GET /"); }, Level::Info, "ACCESS: GET /"},
      {"Debug", [](LoggerI& l) { l.Debug("x=1"); }, Level::Info, "DEBUG:  x=1"},
      {"Panicf", [](LoggerI& l) { l.Panicf("boom"); }, Level::Error, "PANIC: boom"},
      {"Raw", [](LoggerI& l) { l.Raw("as is"); }, Level::Info, "as is"},
      {"Rawf", [](LoggerI& l) { l.Rawf("as is"); }, Level::Info, "as is"},
      {"Write", [](LoggerI& l) { (void)l.Write("bytes"); }, Level::Error, "ERROR: bytes"},
  };
  for (const auto& c : cases) {
    // A new fixture per case keeps one case's entries out of the next one's count.
    Fixture f;
    c.call(*f.log);
    auto got = f.hook->Take();
    // This must stop the test on a mismatch, because got[0] does not exist when nothing was
    // recorded.
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].level, c.level) << c.name;
    EXPECT_EQ(got[0].message, c.message) << c.name;
  }
}

TEST(StructuredLogEx, PanicWritesTheMessageThenTheStack) {
  Fixture f;
  f.log->Panic("boom");
  auto got = f.hook->Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, "PANIC: boom");
  EXPECT_EQ(got[1].level, Level::Error);
  EXPECT_TRUE(got[1].message.starts_with("PANIC: "));
  // The label "PANIC: " is 7 characters long, so a greater length shows that some stack text
  // follows it.
  EXPECT_GT(got[1].message.size(), 7u);
}

TEST(StructuredLogEx, DebugfOnlyAfterSetDebugModeWhateverTheFlag) {
  Fixture f;
  f.log->Debugf("hidden");
  EXPECT_TRUE(f.hook->Take().empty());
  f.log->SetDebugMode(false);
  f.log->Debugf("shown");
  // Only the second line is there: an entry below the level is dropped, not held until the level
  // changes.
  auto got = f.hook->Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].level, Level::Debug);
  EXPECT_EQ(got[0].message, "DEBUG: shown");
}

TEST(StructuredLogEx, WriteReturnsTheBufferLength) {
  Fixture f;
  auto n = f.log->Write("twelve bytes");
  ASSERT_TRUE(n);
  // The 12 is the length of the text alone, without the label added to the entry. NoOpLog reports
  // 0 for the same text.
  EXPECT_EQ(*n, 12u);
  NoOpLog noop;
  auto z = noop.Write("twelve bytes");
  ASSERT_TRUE(z);
  EXPECT_EQ(*z, 0u);
}

// Covers both paths of Audit. With a valid time the remaining words are rejoined, so a tab or a
// double space becomes one space, and a line with nothing else gives an empty message. Without
// one, as for month 13 or a blank line, the text keeps its spacing.
TEST(StructuredLogEx, AuditTakesTheTimeFromTheLine) {
  struct Case {
    std::string line;
    std::optional<std::string> time;  // RFC 3339 of the entry; none: now
    std::string message;
  };
  const std::vector<Case> cases = {
      {"2024-05-03T14:37:00.123456789Z user  read\tsecret", "2024-05-03T14:37:00.123456789Z", "user read secret"},
      {"2024-05-03T16:37:00+02:00 a b c", "2024-05-03T14:37:00Z", "a b c"},
      {"2024-05-03T14:37:00Z", "2024-05-03T14:37:00Z", ""},
      {"yesterday user read  secret", std::nullopt, "yesterday user read  secret"},
      {"2024-13-03T14:37:00Z bad month", std::nullopt, "2024-13-03T14:37:00Z bad month"},
      {"   ", std::nullopt, "   "},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Read ahead of both calls, so an entry without a time of its own can be checked to be no
    // earlier than this.
    Time before = Time::Now();
    f.log->Audit(c.line);
    f.log->Auditf(c.line);
    auto got = f.hook->Take();
    ASSERT_EQ(got.size(), 2u) << c.line;
    for (const auto& e : got) {
      EXPECT_EQ(e.level, Level::Info) << c.line;
      EXPECT_EQ(e.message, c.message) << c.line;
      if (c.time) {
        // Converting to UTC first makes offsets comparable: 16:37 at +02:00 is expected as 14:37Z.
        EXPECT_EQ(e.time.UTC().FormatRFC3339Nano(), *c.time) << c.line;
      } else {
        EXPECT_FALSE(e.time.Before(before)) << c.line;
      }
    }
  }
}

TEST(ExtractTime, FailureIsAParsingTimeErrorWrappingTheCause) {
  auto ok = extractTime("2024-05-03T14:37:00.5Z");
  ASSERT_TRUE(ok);
  // The fraction comes back as .5, not padded to nine digits.
  EXPECT_EQ(ok->FormatRFC3339Nano(), "2024-05-03T14:37:00.5Z");
  auto bad = extractTime("noon");
  ASSERT_FALSE(bad);
  EXPECT_NE(As<ParsingTimeError>(bad.error()), nullptr);
  ASSERT_NE(bad.error().Cause(), nullptr);
  EXPECT_EQ(bad.error().Message(), "failed to parse timestamp: " + bad.error().Cause()->Message());
}

TEST(HookWrapper, ReportsAFailedDeliveryOnTheProcessLogger) {
  auto rec = std::make_shared<testing::RecordingLogger>();
  auto saved = GetLogger();
  SetLogger(rec);
  Fixture f;
  // The inner hook records the entry and then fails, so the wrapper has a failure to report and to
  // hand back.
  auto inner = std::make_shared<RecordingHook>(LevelsUpTo(Level::Info));
  inner->fail = true;
  auto lib = std::make_shared<StructuredLogger>();
  lib->SetOutput(nullptr);
  lib->AddHook(std::make_shared<hookWrapper>(inner));
  lib->AddHook(f.hook);  // a later hook of the same level is skipped
  structuredLogEx(lib).Info("x");
  SetLogger(saved);
  EXPECT_EQ(inner->Take().size(), 1u);
  EXPECT_TRUE(f.hook->Take().empty());
  // The "ERROR: " comes from the recording logger's Errorf; the wrapper supplies the rest, ending
  // with the hook's own error text.
  EXPECT_EQ(rec->Lines(), std::vector<std::string>{"ERROR: Failed to send log: collector down"});
}

TEST(SyslogEx, ForwardsToTheInnerLoggerOrDropsWithoutOne) {
  Fixture f;
  SyslogEx fwd(f.log);
  fwd.Errorf("e");
  fwd.Raw("r");
  auto n = fwd.Write("abc");
  EXPECT_EQ(*n, 3u);
  auto got = f.hook->Take();
  ASSERT_EQ(got.size(), 3u);
  // The forwarder adds nothing itself: the labels seen here are those of the inner logger, once
  // each and in call order.
  EXPECT_EQ(got[0].message, "ERROR: e");
  EXPECT_EQ(got[1].message, "r");
  EXPECT_EQ(got[2].message, "ERROR: abc");
  SyslogEx empty;
  empty.Panic("nothing happens");
  // Without an inner logger Write still succeeds, so a caller does not see the dropped text as an
  // error.
  EXPECT_TRUE(empty.Write("abc"));
}

// The extra field named "msg" collides with the entry's own message. The text form prints both,
// while the JSON form renames the field to "fields.msg" so that keys stay unique. Values are
// quoted in the text form when they need it, as the message with spaces does and gw-1 does not,
// and 3.0 is written as 3.
TEST(Formatters, TextAndJsonLines) {
  Entry e{*ParseRFC3339("2024-05-03T14:37:00Z"), Level::Warn, "disk \"sda\" full",
          {{"host", Any::Of(std::string("gw-1"))}, {"msg", Any::Of(std::string("x"))}, {"n", Any::Of(3.0)}}};
  EXPECT_EQ(TextFormatter().Format(e),
            "time=\"2024-05-03T14:37:00Z\" level=warning msg=\"disk \\\"sda\\\" full\" host=gw-1 msg=x n=3\n");
  EXPECT_EQ(JSONFormatter().Format(e),
            "{\"fields.msg\":\"x\",\"host\":\"gw-1\",\"level\":\"warning\",\"msg\":\"disk \\\"sda\\\" full\",\"n\":3,"
            "\"time\":\"2024-05-03T14:37:00Z\"}\n");
}

// Two filters act here: the logger's level drops the debug entry altogether, and the hook's own
// levels then let only the error entry reach it, while the output receives both info and error.
TEST(StructuredLogger, LevelFiltersOutputAndHooks) {
  auto lib = std::make_shared<StructuredLogger>();
  std::string out;
  lib->SetOutput([&](std::string_view line) { out += line; });
  auto hook = std::make_shared<RecordingHook>(std::vector<Level>{Level::Error});
  lib->AddHook(hook);
  lib->Log(Level::Debug, "dropped");
  // A fixed time makes the whole output line predictable, so it can be compared exactly.
  lib->Log(Level::Info, "kept", {}, *ParseRFC3339("2024-05-03T14:37:00Z"));
  lib->Log(Level::Error, "to hook", {}, *ParseRFC3339("2024-05-03T14:37:00Z"));
  EXPECT_EQ(out,
            "time=\"2024-05-03T14:37:00Z\" level=info msg=kept\n"
            "time=\"2024-05-03T14:37:00Z\" level=error msg=\"to hook\"\n");
  EXPECT_EQ(hook->Take().size(), 1u);
}

}  // namespace
}  // namespace morvelin::log
