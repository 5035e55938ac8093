#include "client/uid_auto_rotate/rotation_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "core/gofmt.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_streams.h"

namespace morvelin::uid_auto_rotate {
namespace {

struct Sink {
  std::mutex mu;
  int fd = -1;
  std::function<void(std::string_view)> observer;
};

Sink& sink() {
  static Sink s;
  return s;
}

// Local time, RFC 3339 with milliseconds: 2026-01-02T15:04:05.000+01:00.
std::string nowText() {
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  char base[32], zone[8];
  std::strftime(base, sizeof base, "%Y-%m-%dT%H:%M:%S", &tm);
  std::strftime(zone, sizeof zone, "%z", &tm);  // +0100
  std::string z(zone);
  std::string offset = z == "+0000" ? "Z" : z.substr(0, 3) + ":" + z.substr(3);
  return fmt::format("{}.{:03d}{}", base, static_cast<int>(ms), offset);
}

// A value as it stands, or in double quotes with escapes when it is empty
// or holds a blank, "=", a quote or anything unprintable.
std::string valueText(std::string_view v) {
  bool plain = !v.empty();
  for (unsigned char c : v) {
    if (c <= ' ' || c == '=' || c == '"' || c == 0x7f || c >= 0x80) {
      plain = false;
      break;
    }
  }
  return plain ? std::string(v) : Q(v);
}

const char* levelText(LogLevel l) {
  switch (l) {
    case LogLevel::Info: return "INFO";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Error: return "ERROR";
  }
  return "INFO";
}

}  // namespace

void LogRecord(LogLevel level, std::string_view msg, const LogAttrs& attrs) {
  Sink& s = sink();
  std::lock_guard lock(s.mu);
  if (s.fd < 0 && !s.observer) return;
  std::string line = "time=" + nowText() + " level=" + levelText(level) + " msg=" + valueText(msg);
  for (const auto& [k, v] : attrs) line += " " + k + "=" + valueText(v);
  if (s.observer) s.observer(line);
  if (s.fd < 0) return;
  line += '\n';
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(s.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a full disk costs the record, never the rotation
    p += n;
    left -= static_cast<size_t>(n);
  }
}

LogFile::~LogFile() {
  Sink& s = sink();
  std::lock_guard lock(s.mu);
  if (s.fd == fd_) s.fd = -1;
  ::close(fd_);
}

Result<std::unique_ptr<LogFile>> SetupLogger(const std::string& path) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  if (!dir.empty()) {
    if (auto made = fsutil::MkdirAll(dir); !made)
      return Fail(Wrapf(made.error(), "failed to create log directory {}: {}", Q(dir)));
  }
  auto opened = fsutil::OpenOwnFileToWrite(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
  if (!opened) return Fail(Wrapf(opened.error(), "failed to open log file {}: {}", Q(path)));
  auto file = std::make_unique<LogFile>(*opened);
  Sink& s = sink();
  std::lock_guard lock(s.mu);
  s.fd = *opened;
  return file;
}

void SetLogObserver(std::function<void(std::string_view)> observer) {
  Sink& s = sink();
  std::lock_guard lock(s.mu);
  s.observer = std::move(observer);
}

}  // namespace morvelin::uid_auto_rotate
