// The agent's log: records of a time, a level, a message and named
// attributes, written as key=value text lines or JSON lines to every writer
// of the process-wide logger (standard output, then the size-rotated log
// files).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace morvelin::agent {

// Levels on the scale where debug is -4, info 0, warn 4 and error 8.
inline constexpr int kLevelDebug = -4, kLevelInfo = 0, kLevelWarn = 4, kLevelError = 8;

// "debug", "info", "warn", "error" in any case, optionally followed by a
// signed whole number added to the level ("info+2", "WARN-1"); anything
// else is info.
int ParseLogLevel(std::string_view text);
// DEBUG, INFO, WARN, ERROR, with the offset from the nearest name below
// ("INFO+2", "DEBUG-1").
std::string LevelName(int level);

using Attrs = std::vector<std::pair<std::string, std::string>>;
using LogWriter = std::function<void(std::string_view record)>;

class AgentLogger {
 public:
  AgentLogger(int level, bool json, std::vector<LogWriter> writers)
      : level_(level), json_(json), writers_(std::move(writers)) {}
  void Log(int level, std::string_view msg, const Attrs& attrs = {});
  // The record's text (one line with its newline), timed `unixMillis`.
  std::string Format(int64_t unixMillis, int level, std::string_view msg, const Attrs& attrs) const;

 private:
  int level_;
  bool json_;
  std::vector<LogWriter> writers_;
  std::mutex mu_;
};

// The process-wide logger (text records of info and above to standard
// error until one is set).
void SetDefaultAgentLogger(std::shared_ptr<AgentLogger> logger);
void AgentLog(int level, std::string_view msg, const Attrs& attrs = {});
inline void LogDebug(std::string_view m, const Attrs& a = {}) { AgentLog(kLevelDebug, m, a); }
inline void LogInfo(std::string_view m, const Attrs& a = {}) { AgentLog(kLevelInfo, m, a); }
inline void LogWarn(std::string_view m, const Attrs& a = {}) { AgentLog(kLevelWarn, m, a); }
inline void LogErrorRecord(std::string_view m, const Attrs& a = {}) { AgentLog(kLevelError, m, a); }

// A log file split by size: when the next record would take the file in use
// past the limit, the writer goes on in the next numbered file
// (agent.log, agent-1.log, agent-2.log, ...). Files are never deleted.
class SizeRotatingWriter {
 public:
  // A limit below 1 is 10 MiB. Goes on in the highest-numbered file with
  // room, or starts the file after the highest one.
  static Result<std::unique_ptr<SizeRotatingWriter>> Open(std::string basePath, int64_t maxSize);
  ~SizeRotatingWriter();
  Result<size_t> Write(std::string_view record);
  Result<void> Close();

 private:
  SizeRotatingWriter() = default;
  Result<void> rotate();
  std::mutex mu_;
  std::string basePath_;
  int fd_ = -1;
  bool closed_ = false;
  int currentFileNumber_ = 0;
  int64_t maxSize_ = 0;
  int64_t currentSize_ = 0;
};

// Index 0 is the base path; n is "<stem>-<n><ext>" beside it.
std::string VersionedFilename(const std::string& basePath, int index);
Result<int> NextLogIndex(const std::string& basePath, int64_t maxSize);

}  // namespace morvelin::agent
