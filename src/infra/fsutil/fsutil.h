// File-system helpers: the home folder, owner-only folders, and whole-file
// writes that replace the target atomically.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/fsutil/signal_cleanup.h"

namespace morvelin::fsutil {

// The user's home folder: $HOME when set and non-empty, else the password
// database entry of the current user.
Result<std::string> CurrentUserHome();
// The home folder of a named user (password database), or an error.
Result<std::string> UserHomeByName(const std::string& name);

// Creates the folder and any missing parents with mode 0700.
Result<void> MkdirAll(const std::string& path);

// An output file written whole, by the one rule of every writer here:
//  - a missing target or a regular file (also through a link) gets a
//    temporary file beside it (mode `mode`), removed when the writing fails
//    and by a terminating signal (signal_cleanup.h), that Commit renames over
//    the target: the target is either as it was or complete;
//  - a character device or a FIFO (also through a link: /dev/null,
//    /dev/stdout) is never replaced: it is opened and written in place, its
//    mode untouched, and Commit only closes it;
//  - a socket or a block device is refused: "open <path>: refusing to write
//    to a socket".
// The temporary is `<folder>/<lead><base><tail>`, `tail` holding the six
// "X" of its random part. Where that name would pass the folder's limit on
// names, the base in it is shortened (never the target's own name).
class OutputFile {
 public:
  // The step that failed and its errno, for callers that word their own
  // messages: "createtemp", "open" (the target in place), "sync", "close",
  // "rename".
  struct Failure {
    std::string_view op;
    int err = 0;
  };
  struct Naming {
    std::string_view lead, tail;
  };
  // Errors read "open <target>: <reason>".
  static Result<OutputFile> Open(const std::string& target, Naming naming, uint32_t mode = 0600,
                                 Failure* failure = nullptr);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Closes what is open and removes an uncommitted temporary.
  ~OutputFile();

  int fd() const { return fd_; }
  bool InPlace() const { return inPlace_; }
  // The file written: the temporary, or the target in place.
  const std::string& Path() const { return inPlace_ ? target_ : temp_; }
  const std::string& Target() const { return target_; }
  // The temporary's name with "*" for its random part (for messages).
  static std::string TempPattern(const std::string& target, Naming naming);

  // Flushes the temporary to storage, closes it and renames it over the
  // target, then flushes the folder when `syncFolder`; in place it closes
  // the target. Errors read "<op> <target>: <reason>".
  Result<void> Commit(bool syncFolder, Failure* failure = nullptr);

 private:
  OutputFile() = default;
  int fd_ = -1;
  bool inPlace_ = false;
  bool committed_ = false;
  std::string target_, temp_;
  TempFileRegistration registration_;
};

// Writes data to path as one unit through an OutputFile (a temporary named
// ".<base>.tmp-XXXXXX"), flushed to storage, then renamed over the target,
// and the folder flushed. A crash at any point leaves either the old or the
// new file whole; a device or FIFO is written in place.
// Errors read like "open <path>: <reason>" / "write <path>: <reason>".
// `openFailed` (when given) tells whether the failure came before anything
// was written (the temporary file could not be created).
Result<void> WriteFileAtomic(const std::string& path, std::string_view data, uint32_t mode = 0600,
                             bool* openFailed = nullptr);

// WriteFileAtomic; where the target refuses to be replaced (a file mounted
// on its own), its complete new content is written into it in place.
Result<void> WriteFileAtomicOrInPlace(const std::string& path, std::string_view data, uint32_t mode = 0600,
                                      bool* openFailed = nullptr);

// Reads a whole file; errors read "open <path>: no such file or directory".
Result<std::string> ReadFile(const std::string& path);
// Reads the rest of an open file and closes it; `path` names it in errors.
Result<std::string> ReadAndClose(int fd, const std::string& path);

// True when something exists at path (any kind); false for ENOENT/ENOTDIR.
bool PathExists(const std::string& path);
// True only for an existing regular file.
bool RegularFileExists(const std::string& path);
// errno-style outcome of lstat: 0 when it exists, ENOENT etc. otherwise.
int StatErrno(const std::string& path);

// Deletes a file; errors read "remove <path>: <reason>". `notExist` tells
// whether the failure was ENOENT.
Result<void> RemoveFile(const std::string& path, bool* notExist = nullptr);

// Modification time in Unix seconds, or nullopt when the file is missing.
std::optional<int64_t> ModTimeUnix(const std::string& path);

// The names in a folder (no "." or ".."), sorted by name.
Result<std::vector<std::string>> ListDir(const std::string& path);

// Go-style text of an errno: lower-case ("permission denied").
std::string ErrnoText(int err);
// "<op> <path>: <errno text>".
Error PathError(std::string_view op, const std::string& path, int err);

}  // namespace morvelin::fsutil
