// The judgement of a file the program found by itself, shared by the gate's
// roads within infra/fsutil (fsutil.cpp, gate.cpp); nothing outside this
// folder includes it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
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

// The account what the program makes in `folder` is given to: that
// folder's owner, where it is another account and owns the home of the own
// files (HomeOfOwnFiles: under sudo the invoking user's home), so that
// nothing in that home is another account's; none where the folder is this
// account's or a third's.
struct MadeOwner {
  uint32_t uid = 0;
  uint32_t gid = 0;
};
std::optional<MadeOwner> MadeFor(const struct stat& folder);
// The file or folder just made, open as `fd`, in `folder`, given to the
// account MadeFor names (nothing where none): "chown <path>: <reason>: the
// home's files are uid N's, and this run cannot make it theirs".
Result<void> GiveMade(int fd, const struct stat& folder, const std::string& path);
// For a write that makes `path`, an own file in the per-user folder of the
// home of the own files ("<home>/.morvelin/..."), whose folder is not
// there: that folder is made (MkdirAll: never the home, each folder made
// given as MadeFor says). True where it was made; false for a path
// elsewhere or a folder that could not be made (the write then fails on
// it as it would have).
bool MakeOwnFoldersFor(const std::string& path);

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

// `base` cut to at most `room` bytes, not inside a UTF-8 sequence: the
// name a temporary carries of its target's (output_file.h), where the
// whole would pass the limit on names.
std::string_view CutName(std::string_view base, size_t room);

// Moves the count of writes on (write_count.h) when it goes out of scope,
// whatever the outcome: for the roads that change a file outside fsutil.cpp
// (a removal, a rename).
struct CountedWrite {
  ~CountedWrite();
};

}  // namespace morvelin::fsutil::detail
