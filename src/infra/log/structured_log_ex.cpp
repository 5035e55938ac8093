/*
 * Turns LoggerI calls into entries of a structured logger, choosing a level and often a fixed
 * prefix for each. Audit lines are also parsed, so that an entry can carry the time its line
 * begins with. Failures of a wrapped hook go to the process-wide log functions as well as back to
 * the caller. NewHookedLogger joins a logger, a hook and the LoggerI front into one object.
 */
#include "infra/log/structured_log_ex.h"

#include <unistd.h>

#include <cctype>

#include "infra/log/std_output_log.h"

namespace morvelin::log {

namespace {

std::string Labelled(std::string_view label, std::string_view text) {
  std::string s(label);
  s += text;
  return s;
}

// The views point into `s`, so its text must outlive the result. Whitespace at either end or
// repeated between words yields no empty field: " a\tb " gives "a" and "b".
std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    // After trailing whitespace both indexes stand at the end, and this check keeps an empty last
    // field out.
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// A line led by a valid time: the entry's time and the rest of the words.
std::optional<std::pair<Time, std::string>> SplitAuditLine(std::string_view line) {
  auto fields = Fields(line);
  if (fields.empty()) return std::nullopt;
  // Only the first word is tried as a time; one further along stays part of the text.
  auto t = extractTime(fields[0]);
  if (!t) return std::nullopt;
  std::string rest;
  for (size_t i = 1; i < fields.size(); ++i) {
    if (i > 1) rest += ' ';
    rest += fields[i];
  }
  return std::make_pair(*t, std::move(rest));
}

}  // namespace

Result<Time> extractTime(std::string_view value) {
  auto t = ParseRFC3339(value);
  if (!t) {
    morvelin::Error cause = t.error();
    // The cause is used twice, as text in the message and as the wrapped error, while the payload
    // lets callers recognise this failure by type.
    return Fail(morvelin::Error::WithPayload("failed to parse timestamp: " + cause.Message(), ParsingTimeError{}, cause));
  }
  return *t;
}

void structuredLogEx::Access(std::string_view m) { Log->Log(Level::Info, Labelled("ACCESS: ", m)); }
void structuredLogEx::Accessf(std::string_view t) { Log->Log(Level::Info, Labelled("ACCESS: ", t)); }
void structuredLogEx::Audit(std::string_view m) {
  // A failed parse is not reported: the line falls through and is logged with its spacing intact.
  if (auto split = SplitAuditLine(m)) {
    Log->Log(Level::Info, std::move(split->second), {}, split->first);
    return;
  }
  Log->Log(Level::Info, std::string(m));
}
void structuredLogEx::Auditf(std::string_view t) { Audit(t); }
void structuredLogEx::Debug(std::string_view m) { Log->Log(Level::Info, Labelled("DEBUG:  ", m)); }
void structuredLogEx::Debugf(std::string_view t) { Log->Log(Level::Debug, Labelled("DEBUG: ", t)); }
void structuredLogEx::Error(std::string_view m) { Log->Log(Level::Error, std::string(m)); }
void structuredLogEx::Errorf(std::string_view t) { Log->Log(Level::Error, Labelled("ERROR: ", t)); }
void structuredLogEx::Info(std::string_view m) { Log->Log(Level::Info, Labelled("INFO: ", m)); }
void structuredLogEx::Infof(std::string_view t) { Log->Log(Level::Info, Labelled("INFO: ", t)); }
void structuredLogEx::Panic(std::string_view m) {
  Log->Log(Level::Error, Labelled("PANIC: ", m));
  Log->Log(Level::Error, Labelled("PANIC: ", StackTrace()));
}
void structuredLogEx::Panicf(std::string_view t) { Log->Log(Level::Error, Labelled("PANIC: ", t)); }
void structuredLogEx::Raw(std::string_view m) { Log->Log(Level::Info, std::string(m)); }
void structuredLogEx::Rawf(std::string_view t) { Log->Log(Level::Info, std::string(t)); }
void structuredLogEx::Warn(std::string_view m) { Log->Log(Level::Warn, Labelled("WARN: ", m)); }
void structuredLogEx::Warnf(std::string_view t) { Log->Log(Level::Warn, Labelled("WARN: ", t)); }
Result<size_t> structuredLogEx::Write(std::string_view bytes) {
  // The prefix is not counted in the result: "abc" is logged as "ERROR: abc" and returns 3.
  Log->Log(Level::Error, Labelled("ERROR: ", bytes));
  return bytes.size();
}
void structuredLogEx::SetDebugMode(bool) { Log->SetLevel(Level::Debug); }

Result<void> hookWrapper::Fire(Entry& e) {
  auto r = hook_->Fire(e);
  if (!r) {
    log::Errorf("Failed to send log: {}", r.error().Message());
    return r;
  }
  return {};
}

}  // namespace morvelin::log

#include "infra/log/target.h"

namespace morvelin::log {

const std::string& MachineHostName() {
  static const std::string name = [] {
    char buf[256] = {};
    // Passing one byte less than the buffer leaves its last zero untouched, so the name stays
    // terminated even when cut short.
    return gethostname(buf, sizeof buf - 1) == 0 ? std::string(buf) : std::string();
  }();
  return name;
}

std::shared_ptr<structuredLogEx> NewHookedLogger(std::shared_ptr<Hook> hook) {
  auto lib = std::make_shared<StructuredLogger>();
  lib->AddHook(std::move(hook));
  lib->SetOutput(nullptr);
  return std::make_shared<structuredLogEx>(std::move(lib));
}

}  // namespace morvelin::log
