/*
 * Formats log records, passes them to the writers of a process-wide logger, and implements the log
 * file that is split by size. A record goes from AgentLog to the current logger, which filters by
 * level, formats, and calls its writers one after another. For files, Open picks a numbered file
 * by scanning the folder, and Write moves to the next number when a record does not fit. One mutex
 * guards the choice of logger, another each logger's writers, and a third each file's state.
 */
#include "client/agent/agent_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_streams.h"

namespace morvelin::agent {

namespace {

// Whether text needs quotes in a key=value line: empty, or holding a blank,
// "=", a quote or anything outside printable ASCII.
bool needsQuote(std::string_view s) {
  if (s.empty()) return true;
  for (unsigned char c : s)
    if (c <= ' ' || c == '=' || c == '"' || c >= 0x7f) return true;
  return false;
}

std::string textValue(std::string_view s) { return needsQuote(s) ? Q(s) : std::string(s); }

// Prints local time with its offset from UTC: 19800 seconds gives "+05:30", -12600 gives "-03:30"
// and zero gives "Z".
std::string timeText(int64_t unixMillis) {
  time_t secs = static_cast<time_t>(unixMillis / 1000);
  struct tm tm {};
  localtime_r(&secs, &tm);
  long off = tm.tm_gmtoff;
  std::string zone = "Z";
  if (off != 0) {
    char sign = off < 0 ? '-' : '+';
    // The sign is already kept, so the division below works on a positive number: 12600 splits
    // into 3 hours and 30 minutes.
    if (off < 0) off = -off;
    zone = fmt::format("{}{:02}:{:02}", sign, off / 3600, (off % 3600) / 60);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}{}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, unixMillis % 1000, zone);
}

// Guards the pointer that defaultLogger returns by reference; hold it for reading and for
// replacing.
std::mutex defaultMu;
// Built on first use, so a record logged before any logger was set still has somewhere to go.
std::shared_ptr<AgentLogger>& defaultLogger() {
  static std::shared_ptr<AgentLogger> l = std::make_shared<AgentLogger>(
      kLevelInfo, false, std::vector<LogWriter>{[](std::string_view r) {
        (void)!::write(2, r.data(), r.size());
      }});
  return l;
}

}  // namespace

int ParseLogLevel(std::string_view text) {
  std::string t = AsciiLower(text);
  struct named {
    const char* name;
    int level;
  } names[] = {{"debug", kLevelDebug}, {"info", kLevelInfo}, {"warn", kLevelWarn}, {"error", kLevelError}};
  for (const auto& n : names) {
    std::string_view nm = n.name;
    if (!std::string_view(t).starts_with(nm)) continue;
    std::string_view rest = std::string_view(t).substr(nm.size());
    if (rest.empty()) return n.level;
    // A name followed by anything but a sign is not that level: "warning" leaves "ing" and gives
    // info, not warn.
    if (rest[0] != '+' && rest[0] != '-') return kLevelInfo;
    int off = 0;
    std::string_view digits = rest.substr(1);
    // Nine digits at most keep the offset below 1000000000, so neither the sum here nor the level
    // added to it can overflow an int.
    if (digits.empty() || digits.size() > 9) return kLevelInfo;
    for (char c : digits) {
      if (c < '0' || c > '9') return kLevelInfo;
      off = off * 10 + (c - '0');
    }
    return n.level + (rest[0] == '-' ? -off : off);
  }
  return kLevelInfo;
}

std::string LevelName(int level) {
  auto named = [](std::string_view base, int delta) {
    return delta == 0 ? std::string(base) : fmt::format("{}{:+d}", base, delta);
  };
  // Each level is named from the nearest name at or below it, so 3 prints as "INFO+3". Levels
  // under debug have no lower name and get a negative offset: -6 is "DEBUG-2".
  if (level < kLevelInfo) return named("DEBUG", level - kLevelDebug);
  if (level < kLevelWarn) return named("INFO", level - kLevelInfo);
  if (level < kLevelError) return named("WARN", level - kLevelWarn);
  return named("ERROR", level - kLevelError);
}

std::string AgentLogger::Format(int64_t unixMillis, int level, std::string_view msg, const Attrs& attrs) const {
  std::string out;
  if (json_) {
    // The object is left open here so that the attributes can follow as further members in their
    // given order.
    out = fmt::format("{{\"time\":{},\"level\":{},\"msg\":{}", json::QuoteString(timeText(unixMillis), false),
                      json::QuoteString(LevelName(level), false), json::QuoteString(msg, false));
    for (const auto& [k, v] : attrs) out += fmt::format(",{}:{}", json::QuoteString(k, false), json::QuoteString(v, false));
    out += "}\n";
    return out;
  }
  out = fmt::format("time={} level={} msg={}", timeText(unixMillis), LevelName(level), textValue(msg));
  for (const auto& [k, v] : attrs) out += fmt::format(" {}={}", textValue(k), textValue(v));
  out += "\n";
  return out;
}

void AgentLogger::Log(int level, std::string_view msg, const Attrs& attrs) {
  if (level < level_) return;
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  std::string rec = Format(now, level, msg, attrs);
  // Held across all writers, so records of several threads neither mix nor change order between
  // writers. The mutex is not recursive: a writer must not log through this same logger.
  std::lock_guard lk(mu_);
  for (const auto& w : writers_) w(rec);
}

// The logger must not be null, since AgentLog calls it without a check.
void SetDefaultAgentLogger(std::shared_ptr<AgentLogger> logger) {
  std::lock_guard lk(defaultMu);
  defaultLogger() = std::move(logger);
}

void AgentLog(int level, std::string_view msg, const Attrs& attrs) {
  std::shared_ptr<AgentLogger> l;
  {
    std::lock_guard lk(defaultMu);
    // The copy keeps the logger alive if another thread replaces it meanwhile, and lets the slow
    // writing happen outside defaultMu.
    l = defaultLogger();
  }
  l->Log(level, msg, attrs);
}

// ---- the size-rotated files ---------------------------------------------------------

namespace {

struct nameParts {
  std::string dir, stem, ext;
};

// Splits at the last dot, which stays with the extension: "agent.log" gives "agent" and ".log",
// while "agentlog" has an empty extension.
nameParts split(const std::string& basePath) {
  std::filesystem::path p(basePath);
  nameParts n;
  n.dir = p.parent_path().string();
  std::string base = p.filename().string();
  size_t dot = base.rfind('.');
  if (dot == std::string::npos) {
    n.stem = base;
  } else {
    n.stem = base.substr(0, dot);
    n.ext = base.substr(dot);
  }
  return n;
}

std::optional<int64_t> fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace

std::string VersionedFilename(const std::string& basePath, int index) {
  if (index == 0) return basePath;
  nameParts n = split(basePath);
  std::string name = fmt::format("{}-{}{}", n.stem, index, n.ext);
  return n.dir.empty() ? name : (std::filesystem::path(n.dir) / name).string();
}

// Tracks the highest number in use and the highest one still below the limit. With a limit of
// 1000, agent.log at 1000 bytes and agent-1.log at 10 give 1; both at 1000 give 2; no file at all
// gives 0.
Result<int> NextLogIndex(const std::string& basePath, int64_t maxSize) {
  nameParts n = split(basePath);
  std::string dir = n.dir.empty() ? "." : n.dir;
  auto names = fsutil::ListDir(dir);
  if (!names) return Fail(Wrapf(names.error(), "failed to read log directory: {}"));
  std::optional<int> highest, candidate;
  if (auto sz = fileSize(basePath)) {
    highest = 0;
    if (*sz < maxSize) candidate = 0;
  }
  for (const std::string& name : *names) {
    const std::string path = (std::filesystem::path(dir) / name).string();
    if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    std::string prefix = n.stem + "-";
    // The length test leaves at least one character between prefix and extension, so the
    // subtraction in the next step cannot wrap.
    if (name.size() <= prefix.size() + n.ext.size() || !name.starts_with(prefix) || !name.ends_with(n.ext)) continue;
    std::string_view num = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - n.ext.size());
    // The cap of nine digits keeps std::stoi within an int, which would otherwise throw.
    if (num.empty() || num.size() > 9 || num.find_first_not_of("0123456789") != std::string_view::npos) continue;
    int idx = std::stoi(std::string(num));
    auto sz = fileSize(path);
    if (!sz) continue;
    highest = std::max(highest.value_or(idx), idx);
    if (*sz < maxSize && (!candidate || idx > *candidate)) candidate = idx;
  }
  if (candidate) return *candidate;
  return highest ? *highest + 1 : 0;
}

Result<std::unique_ptr<SizeRotatingWriter>> SizeRotatingWriter::Open(std::string basePath, int64_t maxSize) {
  if (maxSize < 1) maxSize = 10 << 20;
  MORVELIN_TRY(index, NextLogIndex(basePath, maxSize));
  std::string path = VersionedFilename(basePath, index);
  // The agent's own log: what is no regular file there is refused, never
  // waited on nor written into.
  MORVELIN_TRY(fd, fsutil::OpenOwnFileToWrite(path, O_WRONLY | O_APPEND | O_CREAT, 0644));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    return Fail(fsutil::PathError("stat", path, err));
  }
  std::unique_ptr<SizeRotatingWriter> w(new SizeRotatingWriter());
  w->basePath_ = std::move(basePath);
  w->fd_ = fd;
  w->currentFileNumber_ = index;
  w->maxSize_ = maxSize;
  // The file is opened for appending, so what it already holds counts towards the limit.
  w->currentSize_ = st.st_size;
  return w;
}

SizeRotatingWriter::~SizeRotatingWriter() {
  // Skipped once closed_ is set: the descriptor number may by then belong to another file.
  if (fd_ >= 0 && !closed_) ::close(fd_);
}

// Called by Write with mu_ held, so it must not lock again.
Result<void> SizeRotatingWriter::rotate() {
  if (closed_) return Fail(Errorf("failed to close log file: close {}: file already closed",
                                  VersionedFilename(basePath_, currentFileNumber_)));
  if (::close(fd_) != 0) {
    closed_ = true;
    return Fail(Errorf("failed to close log file: {}", fsutil::ErrnoText(errno)));
  }
  // Set before the next file is opened. If that fails, the writer stays closed, later writes
  // return an error and the destructor leaves the old descriptor alone.
  closed_ = true;
  ++currentFileNumber_;
  std::string path = VersionedFilename(basePath_, currentFileNumber_);
  // An existing file of that name is emptied, which is why the size restarts at zero.
  auto opened = fsutil::OpenOwnFileToWrite(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!opened) return Fail(Wrapf(opened.error(), "failed to create next log file: {}"));
  fd_ = *opened;
  closed_ = false;
  currentSize_ = 0;
  return {};
}

Result<size_t> SizeRotatingWriter::Write(std::string_view record) {
  std::lock_guard lk(mu_);
  // A record that exactly fills the file stays: with a limit of 1000, 900 + 100 fits and 900 + 200
  // rotates. Records are not split, so one longer than the limit goes whole into the next file.
  if (currentSize_ + static_cast<int64_t>(record.size()) > maxSize_) MORVELIN_TRY_VOID(rotate());
  if (closed_) return Fail("write: file already closed");
  size_t done = 0;
  // write may take only part of the record or be interrupted by a signal; the loop goes on with
  // the rest. On a real error the bytes already written are still counted.
  while (done < record.size()) {
    ssize_t n = ::write(fd_, record.data() + done, record.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      currentSize_ += static_cast<int64_t>(done);
      return Fail(fsutil::PathError("write", VersionedFilename(basePath_, currentFileNumber_), errno));
    }
    done += static_cast<size_t>(n);
  }
  currentSize_ += static_cast<int64_t>(done);
  return done;
}

Result<void> SizeRotatingWriter::Close() {
  std::lock_guard lk(mu_);
  if (closed_ || fd_ < 0) return {};
  // Set before the close, so a failed close is not tried again; a second call returns success.
  closed_ = true;
  if (::close(fd_) != 0) return Fail(Errorf("close: {}", fsutil::ErrnoText(errno)));
  return {};
}

}  // namespace morvelin::agent
