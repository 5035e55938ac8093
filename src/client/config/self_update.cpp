#include "client/config/self_update.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <thread>
#include <utility>

#include "client/config/downloads.h"
#include "client/config/fsutil.h"
#include "client/config/paths.h"
#include "client/config/version.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/fsutil/signal_cleanup.h"

namespace morvelin::config {

namespace {

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
  return s;
}

// The first word of a digest file, when it is 64 hexadecimal digits.
std::string DigestOf(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && std::isspace(static_cast<unsigned char>(text[b]))) b++;
  size_t e = b;
  while (e < text.size() && std::isxdigit(static_cast<unsigned char>(text[e]))) e++;
  if (e - b != 64 || (e < text.size() && !std::isspace(static_cast<unsigned char>(text[e])))) return "";
  std::string d(text.substr(b, 64));
  for (char& c : d) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return d;
}

// The file an update replaces, as it was when the update began.
struct ReplacedFile {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
};

// Whether `file` is still the file at its path.
bool StillAtItsPath(const ReplacedFile& file) {
  struct stat st {};
  return ::stat(file.path.c_str(), &st) == 0 && st.st_dev == file.dev && st.st_ino == file.ino;
}

// The lock of the updates of one program file: ".<name>.update-lock" beside
// it, a file of this account's (0600) that its holder removes before it lets
// the lock go, so that nothing stays beside the program. A holder that ended
// without letting it go (killed) leaves the file, which the next update
// takes and removes; a terminating signal removes it with the other files
// of the signal table. A waiter that got the lock of a file already removed
// takes the one at the name now. Once it is held, the stale temporaries of
// the program's own writes (fsutil::RemoveStaleTemporaries) are removed. Where no lock can be made for want of
// the right to write the folder, none is held (nor can the program be
// replaced there).
class ProgramUpdateLock {
 public:
  static Result<ProgramUpdateLock> Take(const std::string& program, Duration wait);
  ProgramUpdateLock(ProgramUpdateLock&& o) noexcept
      : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)), registered_(std::move(o.registered_)) {}
  ProgramUpdateLock& operator=(ProgramUpdateLock&&) = delete;
  ProgramUpdateLock(const ProgramUpdateLock&) = delete;
  ProgramUpdateLock& operator=(const ProgramUpdateLock&) = delete;
  ~ProgramUpdateLock() {
    if (fd_ < 0) return;
    (void)RemoveOwnFile(path_);
    registered_.Release();
    ::close(fd_);
  }

 private:
  ProgramUpdateLock() = default;
  int fd_ = -1;
  std::string path_;
  fsutil::TempFileRegistration registered_;
};

std::string UpdateLockPath(const std::string& program) {
  const std::filesystem::path p(program);
  return (p.parent_path() / ("." + p.filename().string() + ".update-lock")).string();
}

Result<ProgramUpdateLock> ProgramUpdateLock::Take(const std::string& program, Duration wait) {
  const std::string path = UpdateLockPath(program);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(wait.ns > 0 ? wait.ns : 0);
  for (;;) {
    auto opened = fsutil::OpenOwnFileToWrite(path, O_RDWR | O_CREAT, 0600);
    if (!opened) {
      // A folder this account cannot write takes no new program either: the
      // update goes on without the lock, and keeps the checked download for
      // the user to copy.
      if (errno == EACCES || errno == EPERM || errno == EROFS) return ProgramUpdateLock();
      return Fail(Wrapf(opened.error(), "cannot lock the program {} for the update: {}",
                        strconv::EscapeUnprintable(program)));
    }
    const int fd = *opened;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // The file locked must still be the one at the name: a holder removes
      // its file before it lets the lock go.
      struct stat held {}, named {};
      if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino) {
        ProgramUpdateLock lock;
        lock.fd_ = fd;
        lock.path_ = path;
        lock.registered_ = fsutil::TempFileRegistration(path);
        // What an update cut short left beside the program (a whole
        // program in its temporary) goes under the lock; only this
        // program's temporaries, as the folder holds others' files.
        const std::filesystem::path p(program);
        (void)RemoveStaleTemporaries(p.parent_path().empty() ? "." : p.parent_path().string(), kWholeFileTemporary,
                                     p.filename().string());
        return lock;
      }
      ::close(fd);
      continue;
    }
    const int err = errno;
    ::close(fd);
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK)
      return Fail("cannot lock the program {} for the update: flock {}: {}", strconv::EscapeUnprintable(program),
                  strconv::EscapeUnprintable(path), ErrnoText(err));
    if (std::chrono::steady_clock::now() >= deadline)
      return Fail("another update of {} is under way: its lock {} is still held after {}",
                  strconv::EscapeUnprintable(program), strconv::EscapeUnprintable(path), wait.String());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The file the update replaces: the one named, as it is now, else the
// running program's.
Result<ReplacedFile> FileToReplace(const std::string& named) {
  if (named.empty()) {
    MORVELIN_TRY(running, FindRunningProgram());
    if (running.path.empty()) return Fail(Error(std::string(kProgramReplaced)));
    return ReplacedFile{running.path, running.dev, running.ino};
  }
  struct stat st {};
  if (::stat(named.c_str(), &st) != 0)
    return Fail(Wrapf(PathError("stat", named, errno), "failed to replace {}: {}", named));
  return ReplacedFile{named, st.st_dev, st.st_ino};
}

// Keeps a checked build the program could not be replaced with, for the
// user to copy: in the download file beside the version cache (below the
// home), else in a new file of the temporary folder, written through the
// descriptor that made it. Its path; a write that fails removes what it
// made.
Result<std::string> KeepDownload(const std::string& program) {
  const std::string beside = GetVersionCachePaths().download;
  if (!beside.empty() && beside != "-bin" && WriteRegularFile(beside, program, 0755)) return beside;
  std::string path;
  const int fd = CreateTempFileNamed("morvelin-update-", &path);
  if (fd < 0) return Fail("failed to create a temporary file: {}", ErrnoText(errno));
  std::string_view left = program;
  int err = 0;
  while (!left.empty() && err == 0) {
    const ssize_t n = ::write(fd, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      err = n < 0 ? errno : EIO;
    else
      left.remove_prefix(static_cast<size_t>(n));
  }
  if (err == 0 && ::fchmod(fd, 0755) != 0) err = errno;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    (void)RemoveTempFile(path);
    return Fail(PathError("write", path, err));
  }
  return path;
}

}  // namespace

Result<RunningProgram> FindRunningProgram() {
  std::error_code ec;
  const auto link = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Fail("failed to find the running program: {}", ec.message());
  struct stat st {};
  if (::stat("/proc/self/exe", &st) != 0)
    return Fail("failed to find the running program: {}", ErrnoText(errno));
  RunningProgram running;
  running.dev = st.st_dev;
  running.ino = st.st_ino;
  // The link's text is the program's path only where the file found there
  // is the image that runs: once the file was removed, or another renamed
  // over it, the kernel's text names nothing or another file.
  struct stat at {};
  if (std::string text = link.string();
      ::stat(text.c_str(), &at) == 0 && at.st_dev == st.st_dev && at.st_ino == st.st_ino)
    running.path = std::move(text);
  return running;
}

std::string ProgramArtifactKey(const std::string& version) {
  std::string key = "cli/latest/cli-linux-amd64";
  if (!version.empty() && version != "latest") key = ReplaceAll(key, "latest", version);
  return key;
}

Result<void> DownloadNewVersion(const UpdateRequest& req, std::ostream& out) {
  const std::string key = ProgramArtifactKey(req.version);
  // One update of the program file at a time, from before the download to
  // after the rename, and only of the file that runs.
  MORVELIN_TRY(replaced, FileToReplace(req.programPath));
  MORVELIN_TRY(lock, ProgramUpdateLock::Take(replaced.path, kProgramUpdateLockWait));
  if (!StillAtItsPath(replaced)) return Fail(Error(std::string(kProgramReplaced)));
  std::string url;
  std::string query;
  if (!req.relayURL.empty()) {
    out << "Downloading Morvelin CLI From Gateway...\n";
    url = req.relayURL + "/Morvelin_Artifacts/Linux/CLI/morvelin";
    urlx::Values q;
    if (!req.version.empty() && req.version != "latest") q["version"] = {req.version};
    if (!req.repoURL.empty()) q["repo"] = {req.repoURL};
    if (!q.empty()) query = "?" + urlx::Encode(q);
  } else {
    out << "Downloading Morvelin CLI...\n";
    MORVELIN_TRY(u, ArtifactURL(key, req.repoURL));
    url = std::move(u);
  }
  MORVELIN_TRY(program, FetchArtifact(url + query, 0));
  auto published = FetchArtifact(url + ".sha256" + query, 30);
  if (!published) {
    return Fail("the update is refused: no digest is published for {} ({})", url,
                published.error().Message());
  }
  const std::string want = DigestOf(*published);
  if (want.empty())
    return Fail("the update is refused: the digest published for {} is not a SHA-256 digest", url);
  if (Sha256Hex(program) != want) {
    return Fail("the update is refused: the download from {} does not match its published digest", url);
  }

  const std::string& target = replaced.path;
  if (!StillAtItsPath(replaced)) return Fail(Error(std::string(kProgramReplaced)));
  // Written beside the program and renamed over it: the old program stays
  // whole until the new one is complete.
  if (auto r = WriteRegularFile(target, program, 0755); !r) {
    Error failed = Wrapf(r.error(), "failed to replace {}: {}", target);
    auto kept = KeepDownload(program);
    if (!kept)
      return Fail(Errorf("{}; the download could not be kept: {}", failed.Message(), kept.error().Message()));
    return Fail(Error::WithPayload(failed.Message(), UpdateNotInstalled{*kept, target}, failed));
  }
  if (auto v = GetVersionCachePaths().version; !v.empty()) (void)RemoveOwnFile(v);
  return {};
}

}  // namespace morvelin::config
