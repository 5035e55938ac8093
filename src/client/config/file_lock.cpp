#include "client/config/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/gate_streams.h"

namespace morvelin::config {

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

// Closing the descriptor lets the lock go.
FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// The folder that holds `path`, without a trailing separator ("/" for the
// root, "." for a bare name).
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  std::string dir = path.substr(0, slash);
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  return dir.empty() ? "/" : dir;
}

int openLockFolder(const std::string& dir) {
  const int fd = fsutil::OpenFolder(dir, O_NOFOLLOW);
  if (fd >= 0 || (errno != ELOOP && errno != ENOTDIR)) return fd;
  const int err = errno;
  // A link at the folder's name: followed only when this account, root or
  // the owner of the folder that holds the link made it (under sudo, the
  // user whose folder it is), as no other account could have put it there.
  struct stat st {}, parent {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || ::stat(FolderOf(dir).c_str(), &parent) != 0 ||
      (st.st_uid != ::geteuid() && st.st_uid != 0 && st.st_uid != parent.st_uid)) {
    errno = err;
    return -1;
  }
  return fsutil::OpenFolder(dir);
}

// The failure of a wait that ran out. A lock needs no more than a read
// descriptor of the folder, so where other accounts can read the folder
// (judged on the one opened) any of them may be what holds it.
Error timedOut(int fd, const std::string& dir, const std::string& path, Duration wait) {
  std::string text =
      fmt::format("timed out after {} waiting for {}: another run is updating {}", wait.String(), dir, path);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0)
    text += fmt::format("; {} can be read by other accounts, which can hold its lock: make it 0700", dir);
  return Error(std::move(text));
}

// Waits up to `wait` for the exclusive flock of `fd` (`name` in a
// failure): true once taken, false once the wait ran out.
Result<bool> flockWithin(int fd, const std::string& name, Duration wait) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(wait.ns > 0 ? wait.ns : 0);
  for (auto pause = std::chrono::milliseconds(1);;
       pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) return Fail("flock {}: {}", name, fsutil::ErrnoText(err));
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace

Result<FileLock> LockForUpdate(const std::string& path, Duration wait) {
  const std::string dir = FolderOf(path);
  const int fd = openLockFolder(dir);
  if (fd < 0) return Fail(fsutil::PathError("open", dir, errno));
  FileLock lock(fd);
  MORVELIN_TRY(taken, flockWithin(fd, dir, wait));
  if (!taken) return Fail(timedOut(fd, dir, path, wait));
  // A write of this folder cut short (a run killed between its temporary
  // and the rename) left its temporary, which may hold a secret: the next
  // run to take the lock removes it. A failure to remove one holds no
  // update up.
  (void)fsutil::RemoveStaleTemporaries(dir);
  return lock;
}

Result<FileLock> LockOwnFile(const std::string& path, Duration wait, const std::string& doing) {
  MORVELIN_TRY_VOID(fsutil::MakeOwnerOnlyFolder(FolderOf(path)));
  MORVELIN_TRY(fd, fsutil::OpenOwnFileToWrite(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600));
  FileLock lock(fd);
  MORVELIN_TRY(taken, flockWithin(fd, path, wait));
  if (!taken) return Fail("timed out after {} waiting for {}: another run is {}", wait.String(), path, doing);
  return lock;
}

void RemoveStaleTemporariesOnRead(const std::string& path) {
  const std::string dir = FolderOf(path);
  {
    static std::mutex mu;
    static std::set<std::string> swept;
    std::lock_guard hold(mu);
    if (!swept.insert(dir).second) return;
  }
  const int fd = openLockFolder(dir);
  if (fd < 0) return;
  FileLock lock(fd);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      (void)fsutil::RemoveStaleTemporaries(dir);
      return;
    }
    if (errno != EINTR) return;
  }
}

}  // namespace morvelin::config
