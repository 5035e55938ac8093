// Who may change what stands on a path: the one rule by which the output
// files keep an administrator's mode, by which the program's modules are
// taken from disk, and by which its own files are read from the home
// (ReadOwnFile, fsutil.h).
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace morvelin::fsutil {

// Whether no account but this process's own and root can change the names
// in an opened folder: it is owned by root or this account and has no group
// or world write bit. Judged on the descriptor, never on a path looked at
// before; a folder that cannot be looked at fails the rule.
bool OnlyOwnAccountCanChange(int dir);

// Whether a file belongs to this process's own account or to root.
bool OwnOrRoot(const struct stat& st);

// One step of a walk down a path, as the walk opened it: a folder and the
// entry taken in it (the next folder, a link followed, or the name at the
// end of the walk).
struct WalkStep {
  struct stat folder {};
  struct stat entry {};
  // The folder's path as walked and the entry's name, for messages.
  std::string path, name;
  // Set where the walk cannot tell who may change the step (a link of
  // /proc, which only the kernel follows; a parent of the working folder
  // that cannot be opened): the reason, and the step fails.
  std::string unknown;
};

// Whom the judgement of a walk trusts besides root and this process's
// account.
enum class Trusted {
  kRootAndOwnAccount,
  // Also the account that owns the last folder, for the names in it and for
  // its own folders on the way down to it: it can remove or replace
  // whatever stands there anyway.
  kAlsoTheLastFoldersOwner,
};

// Whether no account but the trusted ones can change what a walk reached:
// at every step on the way the folder is a trusted account's and has no
// group or world write bit, or is sticky and the entry taken is a folder of
// root's or this account's with no group or world write bit (never a link
// or a file there: another account can rename one of root's in under a
// free name); every link followed is owned by root or this account. At the
// last step (the folder that holds the name, and the file found there) the
// folder has no group or world write bit, sticky or not, and is root's or
// this account's, the file being root's or this account's. With
// kAlsoTheLastFoldersOwner the account that owns that folder is trusted
// too: that folder and the file may be its, and so may the folders on the
// way down to it (a service's /var/lib/app/conf, each folder its own), the
// first of its being reached from a folder of root's or this account's
// that no other account can write (in a sticky one any account can make a
// folder of its own under a free name); no other account's folder passes.
// A step the walk could not judge fails. `why` (when given) gets the reason of a failure: "its folder can
// be changed by another account", "the folder <path> on its way can be
// changed by another account", "the link <path> on its way belongs to
// another account (uid N)", "owned by another account (uid N)", or the
// reason a step could not be judged.
bool OnlyTrustedCanChangeWalk(const std::vector<WalkStep>& walk, Trusted trusted, std::string* why = nullptr);

// What failed a walk, for callers that word a refusal and its fix of their
// own: the kind, the step (its index in the walk) and the reason
// OnlyTrustedCanChangeWalk gives.
enum class WalkFault {
  kNone,
  // A step the walk could not judge.
  kUnknown,
  // A folder another account can write (group or world write bit, where
  // the rule does not pass it).
  kFolderWritable,
  // A folder (or what stands in its place) of an account not trusted.
  kFolderOwner,
  // A link on the way of another account's.
  kLinkOwner,
  // The file at the end of the walk is an account's not trusted.
  kFileOwner,
  // The file at the end of the walk has a group or world write bit (judged
  // only where asked, FileBits::kOwnerOnlyWrite).
  kFileMode,
};
struct WalkVerdict {
  WalkFault fault = WalkFault::kNone;
  size_t step = 0;
  std::string why;
  explicit operator bool() const { return fault == WalkFault::kNone; }
};

// Whether the file at the end of a walk is also judged by its own mode.
enum class FileBits {
  kAny,
  // A file of the program's own, as the secure-shell client judges its
  // configuration: no group or world write bit (an ACL's writers show in
  // the group bits).
  kOwnerOnlyWrite,
};

// OnlyTrustedCanChangeWalk's rule, telling what failed. `alsoTrusted`
// (when given) is one more account trusted as root and this process's own
// are: the owner of the home that the program's own files live in, where
// the program runs for another account (under sudo). In a sticky folder on
// the way whose next folder is an account's not trusted, the fault is that
// folder's owner (kFolderOwner at the next step), not the sticky folder's
// mode, which is as it should be.
WalkVerdict JudgeWalk(const std::vector<WalkStep>& walk, Trusted trusted, std::optional<uid_t> alsoTrusted = {},
                      FileBits bits = FileBits::kAny);

// A name reached by walking its path one name at a time, from "/" or, for
// a relative path, from the working folder, whose own parents are walked up
// first: the opened folder that holds the name, the name, and every step
// taken. Folders are opened without following a link; links on the way
// are opened and judged before their text is followed, as output files'
// are (output_file.h). The last name is not followed and need not exist.
class WalkedName {
 public:
  WalkedName() = default;
  WalkedName(WalkedName&& o) noexcept;
  WalkedName& operator=(WalkedName&& o) noexcept;
  WalkedName(const WalkedName&) = delete;
  WalkedName& operator=(const WalkedName&) = delete;
  ~WalkedName();

  int dir = -1;
  std::string name;
  std::vector<WalkStep> steps;
};

// Error: the reason alone ("no such file or directory", "refusing to follow
// a link owned by another account (uid N) in ...").
Result<WalkedName> WalkToName(const std::string& path);

// WalkToName that follows the last name too when it is a link (judged as
// the links on the way are, and kept as a step): the name is then the one
// the link leads to, in the folder that holds it. `folderPath` (when
// given) gets that folder's path as walked.
Result<WalkedName> WalkThroughName(const std::string& path, std::string* folderPath = nullptr);

}  // namespace morvelin::fsutil
