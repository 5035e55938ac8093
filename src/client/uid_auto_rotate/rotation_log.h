// The rotation log: the records of a rotation and of the uid-auto-rotate
// commands, one line of key=value pairs each (time, level, msg, then the
// attributes in their order), appended to "<token file>.log". Before
// SetupLogger, or after its file is closed, records go nowhere. The token
// itself is never an attribute.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace morvelin::uid_auto_rotate {

enum class LogLevel { Info, Warn, Error };
using LogAttrs = std::vector<std::pair<std::string, std::string>>;

void LogRecord(LogLevel level, std::string_view msg, const LogAttrs& attrs = {});

// The open log file; closing it (dropping the object) stops the records.
class LogFile {
 public:
  explicit LogFile(int fd) : fd_(fd) {}
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

 private:
  int fd_;
};

// Opens the file for appending (created 0600, its folder 0700) and makes it
// the destination of every record.
Result<std::unique_ptr<LogFile>> SetupLogger(const std::string& path);

// Tests: every formatted line (without its line break) also goes here;
// empty to stop.
void SetLogObserver(std::function<void(std::string_view)> observer);

}  // namespace morvelin::uid_auto_rotate
