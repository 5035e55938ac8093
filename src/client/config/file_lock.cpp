#include "client/config/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "infra/fsutil/fsutil.h"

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

Result<FileLock> LockFileBeside(const std::string& path, Duration wait) {
  const std::string lockPath = path + ".lock";
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(fsutil::PathError("open", lockPath, errno));
  FileLock lock(fd);
  const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(wait.ns > 0 ? wait.ns : 0);
  for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) return Fail("flock {}: {}", lockPath, fsutil::ErrnoText(err));
    if (std::chrono::steady_clock::now() >= until)
      return Fail("timed out after {} waiting for {}: another run is updating {}", wait.String(), lockPath, path);
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace morvelin::config
