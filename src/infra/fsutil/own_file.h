// The judgement of a file the program found by itself and the walk beneath
// it, made in folder_rule.cpp and shared by the gate's roads within
// infra/fsutil above it; nothing outside this folder includes it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "infra/fsutil/base.h"
#include "infra/fsutil/folder_rule.h"

namespace morvelin::fsutil {
class OpenedFolder;
}

namespace morvelin::fsutil::detail {

// A name in an opened folder (opened_folder.h), for a road that acts there
// rather than walk a path: the folder as its walk opened it, the name never
// followed.
struct InFolder {
  const OpenedFolder* folder = nullptr;
  std::string name;
};

// Whether the last name may be a link (followed and judged) or must be the
// file itself.
enum class LastName { kFollowLink, kNoLink };

// What refused a file, for callers that word their own messages.
struct OwnFileRefusal {
  enum class Kind {
    kNone,
    // The path could not be walked or the file looked at; `reason` is the
    // walk's reason or the errno text ("no such file or directory").
    kCannotOpen,
    // A link to another account's walked through a folder others can write
    // (the walk's own refusal, `reason`).
    kWalkRefused,
    kLink,
    kNotRegular,
    // The folder rule failed: `reason` is JudgeWalk's.
    kJudged,
    kReplaced,
  };
  Kind kind = Kind::kNone;
  std::string reason;
  // The errno that stands for the refusal, for the roads that return one:
  // the system's where the path could not be walked or opened, ELOOP for a
  // link, EINVAL for what is no regular file, EACCES where the rule failed
  // (EPERM where the walk refused a link), EAGAIN for a file replaced at
  // every look.
  int err = 0;
  // Where the folder rule failed (kJudged): what failed and the step of
  // the walk it failed at, for callers that word a fix of their own.
  WalkFault fault = WalkFault::kNone;
  WalkStep step;
};

// The folder that holds a file OpenOwnFile opened, as the walk opened and
// judged it (an O_PATH descriptor, the caller's to close), and the file's
// name in it.
struct JudgedFolder {
  int fd = -1;
  std::string name;
};

// A file the program found, opened for reading without waiting: a regular
// file, looked at before it is opened, that no account but root, this one
// and the owner of `home` can change from the home down to it (every
// folder, every link followed, the file's owner and its own mode, a group
// write bit passing only for its owner's private group; a path outside the
// home, or any path without a home, judged from "/"), opened in the folder
// the walk judged. The descriptor, or the
// message ReadOwnFile gives ("open <path>: refused, another account can
// change it: ...; fix: ...").
// `folder` (when given) gets the folder that holds the file opened, as the
// walk opened and judged it, and the file's name in it.
// With `held` given, the file is the name there (`last` taken as kNoLink),
// `path` naming it in messages.
Result<int> OpenOwnFile(const std::string& path, const std::string& home, LastName last,
                        OwnFileRefusal* refusal = nullptr, JudgedFolder* folder = nullptr,
                        const InFolder* held = nullptr);

// A file the program found, opened to be written (gate_streams.h,
// OpenOwnFileToWrite; `flags` already checked): walked as OpenOwnFile walks,
// the last name never followed (a link there is refused: "open <path>: a
// link"), what stands there judged as OpenOwnFile judges it (a file to be
// made as this account's own), opened in the folder the walk judged with
// O_NOFOLLOW, and judged again on what was opened, before a byte is cut or
// written.
// With `onlyJudged` given, nothing is opened: once the walk and what
// stands at the name passed, the folder judged (a descriptor of its own,
// the caller's to close) and the name are put there, and the result is 0.
// With `held` given, the file is the name there, `path` naming it in
// messages.
Result<int> OpenOwnFileToWrite(const std::string& path, const std::string& home, int flags, mode_t mode,
                               OwnFileRefusal* refusal = nullptr, JudgedFolder* onlyJudged = nullptr,
                               const InFolder* held = nullptr);

// The steps of a walk that lie on the way to `home` (judged by what was
// opened, the home's real location, never by the text of its path) left
// out, and the rest judged as an own file's walk is; the refusal's message
// for `path`, naming what failed and its fix ("<op> <path>: refused,
// another account can change it: ..."), or nothing. `fault` and `failed`
// (when given) get what failed and the step it failed at.
Result<void> JudgeOwnWalk(const std::string& path, std::vector<WalkStep> steps, const std::string& home,
                          std::string* why = nullptr, WalkFault* fault = nullptr, WalkStep* failed = nullptr,
                          std::string_view op = "open");

// WalkToName (`follow`: WalkThroughName, `folder` given the folder's path
// as walked), keeping the errno of a failure in `err` (EPERM where a link
// was refused).
Result<WalkedName> WalkKeepingErrno(const std::string& path, bool follow, std::string* folder, int* err);

// The walk beneath WalkToName, for the roads that walk to a name of their
// own (the output files, InPlaceFile).
//
// An open descriptor, closed with the object.
class ownedFd {
 public:
  explicit ownedFd(int fd = -1) : fd_(fd) {}
  ownedFd(ownedFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ownedFd& operator=(ownedFd&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ownedFd(const ownedFd&) = delete;
  ownedFd& operator=(const ownedFd&) = delete;
  ~ownedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Whether an account other than this process's own and root may change the
// names in an opened folder (folder_rule.h).
bool OthersMayWrite(int dir);
// Whether an object belongs to an account other than this process's own
// and root.
bool OtherAccounts(const struct stat& st);
// A folder another account can write, as refusals name it.
std::string FolderWords(int dir);

// Where a name is: the opened folder that holds it, and its last element.
struct Place {
  ownedFd dir;
  std::string name;
  // A link of a process's own under /proc ("/proc/self/fd/1"), which only
  // the kernel can follow: its text need not be a path.
  bool magic = false;
  // The folder's path as walked.
  std::string folder;
};

// Finds `path` one name at a time, from "/" or the working folder: every
// folder on the way is opened without following a link, and every link met
// (the last name's too when `followLast`) is opened itself and judged before
// its text is followed. A link that belongs to another account (neither this
// process's nor root's) in a folder another account can write is refused:
// that account could point it anywhere at any time. Returns 0 with `at`
// filled (its name need not exist), an errno, or -1 with `refused` set.
// `steps` (when given) gets every step taken, on the descriptors opened
// (folder_rule.h), a relative path's working folder's parents first.
int Locate(const std::string& path, bool followLast, Place* at, std::string* refused,
           std::vector<WalkStep>* steps = nullptr);

// The folder of a path and its last element.
std::pair<std::string, std::string> SplitPath(const std::string& path);

}  // namespace morvelin::fsutil::detail
