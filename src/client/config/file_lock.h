// One writer at a time for the per-user files that runs read, edit and write
// back (the settings file, a profile): an exclusive lock on the folder that
// holds the file, taken on the folder's own descriptor, so that two runs at
// once never write over each other's change and nothing is left in the
// folder beside its files.
#pragma once

#include <string>

#include "core/duration.h"
#include "core/error.h"

namespace morvelin::config {

// How long a run waits for another run's update of the same file.
inline constexpr Duration kFileLockWait = Seconds(10);

// An exclusive lock on a folder, held while the value lives.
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

// Takes the lock for updating `path`: the lock of the folder that holds it
// (which must exist), waiting up to `wait` for another run to let it go.
// The folder is opened without following a link at its own name, unless
// that link is this account's, root's or that of the owner of the folder
// that holds it, as the writes there would follow it. Past the wait it fails
// with "timed out after <wait> waiting for <folder>: another run is updating
// <path>", and where other accounts can read the folder (and so hold its
// lock) "; <folder> can be read by other accounts, which can hold its lock:
// make it 0700" after it. Once the lock is taken, the folder's stale
// temporaries of whole-file writes are removed (fsutil
// RemoveStaleTemporaries).
Result<FileLock> LockForUpdate(const std::string& path, Duration wait = kFileLockWait);

// For a run that reads `path` without updating it (the settings file, a
// profile: reads take no lock): once a run for each folder, where the lock
// of the folder that holds `path` is free (taken without waiting, and let
// go at once), that folder's stale temporaries of whole-file writes are
// removed as LockForUpdate removes them, so that what a killed write left
// (an access key in a profile's temporary) goes with the next run that
// reads the folder, not the next that writes it. Where the lock is held,
// its holder removes them; a folder that cannot be opened is left alone.
void RemoveStaleTemporariesOnRead(const std::string& path);

// Takes an exclusive lock on the file `path`, a lock of the account's own
// in a folder of its own (fsutil::AccountFolder), whose folder is made
// owner-only where it is missing and which is made there, owner-only, where
// it is missing; opened as fsutil::OpenOwnFileToWrite opens a file (judged
// by the own files' rule, a link at its name refused). Waits up to `wait`
// for another run to let it go; past the wait it fails with "timed out
// after <wait> waiting for <path>: another run is <doing>".
Result<FileLock> LockOwnFile(const std::string& path, Duration wait, const std::string& doing);

}  // namespace morvelin::config
