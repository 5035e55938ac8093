/*
 * Turns log entries into text lines and passes them to hooks and an output. Log skips entries less
 * severe than the logger's level, copies the hooks, formatter and output under the lock, then
 * works from those copies without it. Hooks run before formatting, so what they change in the
 * entry shows in the written line. Plain diagnostics and hook failures go to standard error
 * through one shared CountedLines instead, which drops lines rather than wait.
 */
#include "infra/log/structured.h"

#include <unistd.h>

#include <cctype>
#include <ctime>

#include <fmt/format.h>

#include "core/json.h"
#include "infra/log/std_output_log.h"

namespace morvelin::log {

std::string_view LevelText(Level l) {
  switch (l) {
    case Level::Panic: return "panic";
    case Level::Fatal: return "fatal";
    case Level::Error: return "error";
    case Level::Warn: return "warning";
    case Level::Info: return "info";
    case Level::Debug: return "debug";
    case Level::Trace: return "trace";
  }
  return "unknown";
}

std::vector<Level> LevelsUpTo(Level lowest) {
  std::vector<Level> out;
  // The bound of 6 keeps a cast value past Trace from yielding levels that do not exist; Warn (3)
  // gives Panic, Fatal, Error and Warn.
  for (int i = 0; i <= static_cast<int>(lowest) && i <= 6; ++i) out.push_back(static_cast<Level>(i));
  return out;
}

std::string FieldText(const Any& v) {
  if (v.IsNil()) return "<nil>";
  if (auto s = v.As<std::string>()) return *s;
  if (auto t = v.As<Time>()) return t->FormatRFC3339Nano();
  auto j = json::MarshalValue(v.Ptr(), v.Type());
  // A value that cannot be marshalled becomes empty text, which AppendPair then shows as a quoted
  // empty value.
  return j ? *j : std::string();
}

namespace {

bool NeedsQuoting(std::string_view s) {
  if (s.empty()) return true;
  // The bytes are taken as unsigned because isalnum is undefined for negative values other than
  // EOF.
  for (unsigned char c : s) {
    if (!(std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '/' || c == '@' || c == '^' || c == '+'))
      return true;
  }
  return false;
}

void AppendPair(std::string& out, std::string_view key, std::string_view value) {
  if (!out.empty()) out += ' ';
  out += key;
  out += '=';
  if (NeedsQuoting(value)) {
    out += json::QuoteString(value, false);
  } else {
    out += value;
  }
}

}  // namespace

std::string TextFormatter::Format(const Entry& e) const {
  std::string out;
  AppendPair(out, "time", e.time.FormatRFC3339());
  AppendPair(out, "level", LevelText(e.level));
  AppendPair(out, "msg", e.message);
  for (const auto& [k, v] : e.data) AppendPair(out, k, FieldText(v));
  out += '\n';
  return out;
}

std::string JSONFormatter::Format(const Entry& e) const {
  AnyMap m;
  for (const auto& [k, v] : e.data) {
    // With the default keys a field "msg" moves to "fields.msg", so the assignments after the loop
    // cannot overwrite it.
    std::string key = (k == "level" || k == msgKey_ || k == timeKey_) ? "fields." + k : k;
    m[key] = v;
  }
  m["level"] = Any::Of(std::string(LevelText(e.level)));
  m[msgKey_] = Any::Of(e.message);
  m[timeKey_] = Any::Of(nanos_ ? e.time.FormatRFC3339Nano() : e.time.FormatRFC3339());
  auto j = json::Marshal(m);
  return (j ? *j : std::string("{}")) + "\n";
}

std::string DiagnosticStamp() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

namespace {

// The line that tells how many diagnostic lines standard error had no
// room for.
std::string ToldDiagnostics(size_t dropped) {
  // Runs while CountedLines::Write holds its mutex, so calling Diagnostic from here would
  // deadlock.
  return DiagnosticStamp() +
         (dropped == 1 ? std::string("dropped 1 diagnostic line: standard error had no room for it\n")
                       : fmt::format("dropped {} diagnostic lines: standard error had no room for them\n", dropped));
}

// The diagnostic lines on standard error, each dropped one counted.
constinit CountedLines diagnostics(2, ToldDiagnostics);

}  // namespace

bool Diagnostic(std::string_view text, bool counted) {
  std::string line = DiagnosticStamp();
  line += text;
  if (line.empty() || line.back() != '\n') line += '\n';
  return diagnostics.Write(line, counted);
}

StructuredLogger::StructuredLogger()
    : formatter_(std::make_shared<TextFormatter>()), out_(std::make_shared<Output>(FdOutput(2))) {}

void StructuredLogger::AddHook(std::shared_ptr<Hook> h) {
  if (!h) return;
  std::lock_guard lk(mu_);
  for (Level l : h->Levels()) {
    int i = static_cast<int>(l);
    // A level that the hook lists twice registers it twice, and it then fires twice per entry.
    if (i >= 0 && i < 7) hooks_[i].push_back(h);
  }
}

void StructuredLogger::SetFormatter(std::shared_ptr<Formatter> f) {
  std::lock_guard lk(mu_);
  // A null formatter leaves the current one in place, so Log can dereference its copy unchecked.
  if (f) formatter_ = std::move(f);
}

void StructuredLogger::SetOutput(Output out) {
  std::lock_guard lk(mu_);
  // A new object replaces the old one, so a Log call already holding the old output can finish
  // with it.
  out_ = out ? std::make_shared<Output>(std::move(out)) : nullptr;
}

void StructuredLogger::Log(Level l, std::string message, AnyMap data, std::optional<Time> at) {
  if (!Enabled(l)) return;
  Entry e{at ? *at : Time::Now(), l, std::move(message), std::move(data)};
  std::vector<std::shared_ptr<Hook>> hooks;
  std::shared_ptr<Formatter> formatter;
  std::shared_ptr<Output> out;
  {
    std::lock_guard lk(mu_);
    hooks = hooks_[static_cast<int>(l)];
    formatter = formatter_;
    out = out_;
  }
  for (const auto& h : hooks) {
    auto r = h->Fire(e);
    if (!r) {
      // Never waits for standard error: a line without room is counted
      // with the targets' diagnostic lines, and told before the next.
      (void)diagnostics.Write(fmt::format("Failed to fire hook: {}\n", r.error().Message()));
      // The remaining hooks are skipped, but the entry still goes to the output.
      break;
    }
  }
  // Called without the lock, so an output must cope with several threads at once.
  if (out && *out) (*out)(formatter->Format(e));
}

StructuredLogger::Output FdOutput(int fd) {
  // The descriptor is captured by number and not owned: it must stay open as long as the output is
  // used.
  return [fd](std::string_view line) { WriteAll(fd, line); };
}

}  // namespace morvelin::log
