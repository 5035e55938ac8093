#include "infra/authentication/universal_identity/token_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <chrono>
#include <thread>
#include <utility>

#include "core/strconv.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/gate_streams.h"

namespace morvelin::universal_identity {

namespace {

void tell(PreparedTokenFile::Failure* failure, PreparedTokenFile::Step step, int err) {
  if (failure != nullptr) *failure = {step, err};
}

// Room taken in a file written in place beyond what it holds: a new token
// somewhat longer than the old one still fits.
constexpr uint64_t kInPlaceGrowth = 4096;

}  // namespace

Result<PreparedTokenFile> PreparedTokenFile::Prepare(const std::string& path, Judged judged) {
  const unsigned judgement =
      judged == Judged::kAsOwn ? fsutil::OutputFile::kJudgedAsOwn : fsutil::OutputFile::kJudgedAsSystem;
  // The temporary is removed by the object on every failure and whenever
  // it is not written.
  MORVELIN_TRY(out, fsutil::OutputFile::Open(
                        path, kTokenFileTemporary, 0600, nullptr,
                        fsutil::OutputFile::kRegularOnly | fsutil::OutputFile::kThroughLink | judgement));
  PreparedTokenFile file;
  file.out_.emplace(std::move(out));
  file.path_ = path;
  // A file mounted on its own will be written in place: the room for the
  // new token is taken now, while nothing is rotated.
  if (auto size = fsutil::MountedFileSize(path)) {
    auto inPlace = fsutil::InPlaceFile::Open(path, 0600);
    if (!inPlace) return Fail(inPlace.error());
    if (auto room = inPlace->Reserve(*size + kInPlaceGrowth); !room)
      return Fail("open {}: no room for the new token in place: {}", strconv::EscapeUnprintable(path),
                  room.error().Message());
    file.inPlace_.emplace(std::move(*inPlace));
  }
  return file;
}

Result<void> PreparedTokenFile::Write(const std::string& token, Failure* failure) {
  tell(failure, Step::kNone, 0);
  if (!out_) {
    tell(failure, Step::kWrite, 0);
    return Fail("the token file was already written");
  }
  // Whatever happens below, the temporary is gone or renamed once this ends.
  fsutil::OutputFile out = std::move(*out_);
  out_.reset();
  const char* p = token.data();
  size_t left = token.size();
  while (left > 0) {
    ssize_t n = ::write(out.fd(), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      tell(failure, Step::kWrite, err);
      return Fail(fsutil::PathError("write", out.Path(), err));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (!out.InPlace() && ::fchmod(out.fd(), 0600) != 0) {
    const int err = errno;
    tell(failure, Step::kPermissions, err);
    return Fail(fsutil::PathError("chmod", out.Path(), err));
  }
  fsutil::OutputFile::Failure committed;
  auto done = out.Commit(true, &committed);
  if (done) return {};
  if (committed.op == "rename" && (committed.err == EBUSY || committed.err == EXDEV)) {
    // A file mounted on its own: written in place, never emptied.
    std::optional<fsutil::InPlaceFile> inPlace = std::move(inPlace_);
    inPlace_.reset();
    if (!inPlace) {
      auto opened = fsutil::InPlaceFile::Open(path_, 0600);
      if (!opened) {
        tell(failure, Step::kInPlace, 0);
        return Fail(opened.error());
      }
      inPlace.emplace(std::move(*opened));
    }
    bool restoreFailed = false;
    if (auto w = inPlace->Write(token, &restoreFailed); !w) {
      tell(failure, Step::kInPlace, 0);
      if (failure != nullptr) failure->fileChanged = restoreFailed;
      return w;
    }
    return {};
  }
  tell(failure, committed.op == "rename" ? Step::kRename : Step::kClose, committed.err);
  return done;
}

Result<std::string> ResolvedTokenFilePath(const std::string& path) {
  auto cannot = [&](int err) {
    return Fail("cannot resolve the token file {}: {}", strconv::EscapeUnprintable(path), fsutil::ErrnoText(err));
  };
  if (path.empty()) return cannot(ENOENT);
  // The file itself where it is there (a link to it followed), else its
  // folder's resolved path and its name.
  if (char* real = ::realpath(path.c_str(), nullptr); real != nullptr) {
    std::string out(real);
    ::free(real);
    return out;
  }
  if (errno != ENOENT) return cannot(errno);
  std::string dir = ".", base = path;
  if (const size_t slash = path.find_last_of('/'); slash != std::string::npos) {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
  if (base.empty() || base == "." || base == "..") return cannot(EISDIR);
  // A link to nothing: the file will be made where it leads.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return cannot(errno);
    target.resize(static_cast<size_t>(n));
    if (target == path) return cannot(ELOOP);
    return ResolvedTokenFilePath(target.starts_with("/") ? target : dir + "/" + target);
  }
  char* realDir = ::realpath(dir.c_str(), nullptr);
  if (realDir == nullptr) return cannot(errno);
  std::string out(realDir);
  ::free(realDir);
  return (out == "/" ? out : out + "/") + base;
}

namespace {
constexpr const char* kKeptTokenSuffix = ".morvelin-kept-token";
}  // namespace

Result<std::string> KeptOldTokenPath(const std::string& path) {
  MORVELIN_TRY(resolved, ResolvedTokenFilePath(path));
  const size_t slash = resolved.find_last_of('/');
  return resolved.substr(0, slash + 1) + "." + resolved.substr(slash + 1) + kKeptTokenSuffix;
}

namespace {

// The lock file of the token file at `path`: beside the resolved file. A
// file of several names is refused.
Result<std::string> lockPath(const std::string& path) {
  auto resolved = ResolvedTokenFilePath(path);
  if (!resolved) return Fail(resolved.error());
  struct stat st {};
  if (::stat(resolved->c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1)
    return Fail("cannot lock the token file {}: it has {} hard links; a rotation would leave the old token under all "
                "but one of them: keep one name of the file, and make the others symbolic links to it",
                strconv::EscapeUnprintable(path), static_cast<unsigned long>(st.st_nlink));
  return *resolved + ".lock";
}

}  // namespace

Result<std::optional<TokenFileLock>> TokenFileLock::TryTake(const std::string& path) {
  MORVELIN_TRY(name, lockPath(path));
  auto opened = fsutil::OpenOwnFileToWrite(name, O_RDWR | O_CREAT, 0600);
  if (!opened) return Fail(Wrapf(opened.error(), "cannot lock the token file {}: {}", strconv::EscapeUnprintable(path)));
  TokenFileLock lock;
  lock.fd_ = *opened;
  for (;;) {
    if (::flock(lock.fd_, LOCK_EX | LOCK_NB) == 0) {
      // What a write of the file, or of the token kept beside it, cut
      // short left there (a temporary holding a token) goes once the lock
      // is held, on every road that takes it (the client's rotations, the
      // gateway's).
      const std::string file = name.substr(0, name.size() - std::string_view(".lock").size());
      const size_t slash = file.find_last_of('/');
      const std::string folder = slash == 0 ? "/" : file.substr(0, slash), base = file.substr(slash + 1);
      for (const std::string& written : {base, "." + base + kKeptTokenSuffix})
        (void)fsutil::RemoveStaleTemporaries(folder, kTokenFileTemporary, written);
      return std::optional<TokenFileLock>(std::move(lock));
    }
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::optional<TokenFileLock>();
    return Fail("cannot lock the token file {}: flock {}: {}", strconv::EscapeUnprintable(path),
                strconv::EscapeUnprintable(name), fsutil::ErrnoText(errno));
  }
}

Result<TokenFileLock> TokenFileLock::Take(const std::string& path, Duration wait) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(wait.ns);
  for (;;) {
    MORVELIN_TRY(got, TryTake(path));
    if (got) return std::move(*got);
    if (std::chrono::steady_clock::now() >= deadline) {
      MORVELIN_TRY(name, lockPath(path));
      return Fail("a rotation of the token file {} is under way: its lock {} is still held after {}",
                  strconv::EscapeUnprintable(path), strconv::EscapeUnprintable(name), wait.String());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TokenFileLock::TokenFileLock(TokenFileLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

TokenFileLock& TokenFileLock::operator=(TokenFileLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

TokenFileLock::~TokenFileLock() {
  // Closing the last descriptor lets the lock go.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace morvelin::universal_identity
