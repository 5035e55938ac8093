// The one rule by which whole output files are written (OutputFile).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/fsutil/signal_cleanup.h"

namespace morvelin::fsutil {

// An output file written whole:
//  - a missing target or a regular file (also through a link) gets a
//    temporary file beside it (mode `mode`), removed when the writing fails
//    and by a terminating signal (signal_cleanup.h), that Commit renames over
//    the target: the target is either as it was or complete;
//  - a character device or a FIFO (also through a link: /dev/null,
//    /dev/stdout) is never replaced: it is opened and written in place, its
//    mode untouched, and Commit only closes it;
//  - a socket or a block device is refused: "open <path>: refusing to write
//    to a socket";
//  - what another account may have planted is refused, before anything is
//    opened: a link it owns in a sticky or world-writable folder (unless the
//    folder's owner owns it too), and a FIFO or device owned by neither this
//    account nor root where another account can change the folder ("open
//    <path>: refusing to write to a FIFO owned by another account (uid N) in
//    a folder another account can write"). A name that is no link is opened
//    without following one, and what is opened must be what was looked at.
// A new file gets `mode`; with kKeepMode an existing regular file of this
// account's own keeps its permission bits (another account's lends none). With kNoWaitForReader a FIFO that no process reads is
// refused at once ("open <path>: the FIFO has no reader") rather than waited
// on, for writers that must not hang (a daemon's periodic writes).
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
  enum Flags : unsigned {
    kDefault = 0,
    kKeepMode = 1U << 0,
    kNoWaitForReader = 1U << 1,
  };
  // Errors read "open <target>: <reason>".
  static Result<OutputFile> Open(const std::string& target, Naming naming, uint32_t mode = 0600,
                                 Failure* failure = nullptr, unsigned flags = kDefault);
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

}  // namespace morvelin::fsutil
