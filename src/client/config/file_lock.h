// One writer at a time for the per-user files that runs read, edit and write
// back (the settings file, a profile): an exclusive lock on a lock file
// beside the file, so that two runs at once never write over each other's
// change.
#pragma once

#include <string>

#include "core/duration.h"
#include "core/error.h"

namespace morvelin::config {

// How long a run waits for another run's update of the same file.
inline constexpr Duration kFileLockWait = Seconds(10);

// An exclusive lock on "<path>.lock", held while the value lives.
class FileLock {
 public:
  FileLock() = default;
  explicit FileLock(int fd) : fd_(fd) {}
  FileLock(FileLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FileLock& operator=(FileLock&& o) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  int fd_ = -1;
};

// Takes the lock of `path` (its lock file made owner-only when missing),
// waiting up to `wait` for another run to let it go. Past the wait it fails
// with "timed out after <wait> waiting for <path>.lock: another run is
// updating <path>".
Result<FileLock> LockFileBeside(const std::string& path, Duration wait = kFileLockWait);

}  // namespace morvelin::config
