// A small structured logging core for the log-forwarding targets: a logger
// with a level, a formatter, an output and hooks per level. Entries carry a
// time, a level, a message and named fields. Hooks run on the writing thread,
// outside the logger's lock, so several threads may fire one hook at once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/gotime.h"

namespace morvelin::log {

// Most severe first; an entry is written when its level <= the logger's.
enum class Level : int { Panic = 0, Fatal = 1, Error = 2, Warn = 3, Info = 4, Debug = 5, Trace = 6 };

// "panic", "fatal", "error", "warning", "info", "debug", "trace".
std::string_view LevelText(Level l);
// The levels from panic down to and including `lowest`.
std::vector<Level> LevelsUpTo(Level lowest);
inline std::vector<Level> AllLevels() { return LevelsUpTo(Level::Trace); }

struct Entry {
  Time time;
  Level level = Level::Info;
  std::string message;
  AnyMap data;
};

class Hook {
 public:
  virtual ~Hook() = default;
  virtual std::vector<Level> Levels() const = 0;
  // May change the entry; later hooks of the same level see the change.
  virtual Result<void> Fire(Entry& e) = 0;
};

class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual std::string Format(const Entry& e) const = 0;
};

// One line of key=value pairs: time="..." level=info msg="..." then the
// fields sorted by key; values quoted when they hold anything beyond
// letters, digits and -._/@^+.
class TextFormatter : public Formatter {
 public:
  std::string Format(const Entry& e) const override;
};

// One JSON object per line, keys sorted: the fields, "level", the message
// under msgKey and the time under timeKey (RFC 3339, to the second or with
// nanoseconds); a field with one of those names is kept as "fields.<name>".
class JSONFormatter : public Formatter {
 public:
  JSONFormatter() = default;
  JSONFormatter(std::string timeKey, std::string msgKey, bool nanos)
      : timeKey_(std::move(timeKey)), msgKey_(std::move(msgKey)), nanos_(nanos) {}
  std::string Format(const Entry& e) const override;

 private:
  std::string timeKey_ = "time";
  std::string msgKey_ = "msg";
  bool nanos_ = false;
};

// The text of a field value as the text formatter shows it unquoted.
std::string FieldText(const Any& v);

class StructuredLogger {
 public:
  using Output = std::function<void(std::string_view)>;
  // Level info, text formatter, output to standard error, no hooks.
  StructuredLogger();

  void SetLevel(Level l) { level_.store(static_cast<int>(l)); }
  Level GetLevel() const { return static_cast<Level>(level_.load()); }
  bool Enabled(Level l) const { return static_cast<int>(l) <= level_.load(); }
  void AddHook(std::shared_ptr<Hook> h);
  void SetFormatter(std::shared_ptr<Formatter> f);
  // An empty output discards everything (only hooks see entries).
  void SetOutput(Output out);

  // Writes one entry dated `at` (now when absent).
  void Log(Level l, std::string message, AnyMap data = {}, std::optional<Time> at = std::nullopt);

 private:
  std::atomic<int> level_{static_cast<int>(Level::Info)};
  std::mutex mu_;
  std::vector<std::shared_ptr<Hook>> hooks_[7];
  std::shared_ptr<Formatter> formatter_;
  std::shared_ptr<Output> out_;
};

// An output writing to a file descriptor, one write per line.
StructuredLogger::Output FdOutput(int fd);

// "2006/01/02 15:04:05 " in local time: the stamp of the plain diagnostic
// lines the log targets write to standard error.
std::string DiagnosticStamp();
// Writes "<stamp> <text>\n" to standard error, never waiting for it: a line
// that finds no room there (a full pipe nobody reads), or room for part of
// it only, is dropped and counted, unless not `counted` (a DropTally's own
// line: its entries stay counted for its next line). False then. The next
// line written follows the line "<stamp> dropped <n> diagnostic lines:
// standard error had no room for them" ("dropped 1 diagnostic line:
// standard error had no room for it"), which tells the count; where that
// line finds no room, the line after it is not written either, and is
// counted. The structured logger's "Failed to fire hook" line is one of
// these lines, in the same count, without the stamp.
bool Diagnostic(std::string_view text, bool counted = true);

}  // namespace morvelin::log
