// Who may change what stands on a path: the one rule by which the output
// files keep an administrator's mode, by which the program's modules are
// taken from disk, and by which its own files are read from the home
// (ReadOwnFile, fsutil.h).
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace morvelin::fsutil {

// What is known of the access ACL of an object a walk opened. Where it has
// one beyond its mode bits, its group bits are the ACL's mask and may stand
// for other accounts' entries.
enum class Acl { kUnknown, kNone, kExtended };

// The access ACL of the object open at `fd` (an O_PATH descriptor too) that
// `st` describes. Looked up only where its group write bit makes it matter
// (kNone otherwise, and for a link); kUnknown where it cannot be read.
Acl AclOf(int fd, const struct stat& st);

// AclOf for the entry `name` of the opened folder `dir`, opened without
// following a link and checked to be the very object `seen` describes.
Acl AclAt(int dir, const std::string& name, const struct stat& seen);

// Whether `group` is the private group of the account `owner`, the group
// each account is given where every account has one of its own (umask 002
// with it makes a group write bit of no other account's): its name is the
// owner's name; its entry is in the local group file, /etc/group, read as
// the system's files are (fsutil.h, ReadSystemFile), so that a group of a
// directory service is never taken for private; the only entry of its
// number there, with no member but the owner; the group the system gives
// that number, alike; the owner's primary group; and the listing of
// accounts shows the owner with it as primary group and no other account
// with it (a listing that shows nobody, or not the owner, or ends in an
// error, shows nothing). An account or group the system does not know is
// no private group. Judged once for each owner and group while the local
// account files (/etc/group, /etc/passwd) stay as they were (their
// device, inode, size and times, looked at each time the verdict is
// asked for) and for at most kPrivateGroupVerdictLife: a large directory
// is listed at most once in that time, and an account added to the group
// meanwhile, in the files or in a directory service, is seen by a
// long-lived mode as it is by the next run.
bool OwnersPrivateGroup(uid_t owner, gid_t group);

// How long a private-group verdict is kept while the local account files
// stay as they were.
inline constexpr std::chrono::minutes kPrivateGroupVerdictLife{5};

// What the kept verdicts follow of the files at `paths`: for each, its
// device, inode, size, modification and change times, or why it cannot be
// looked at. Two stamps differ whenever a file was written, replaced or
// removed meanwhile.
std::string FilesStamp(const std::vector<std::string>& paths);

// The accounts and groups as the private-group rule reads them: the
// system's, or what a test stands in for them (SetAccountsViewForTests).
struct AccountsView {
  struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
  };
  struct Group {
    std::string name;
    std::vector<std::string> members;
  };
  // The account of a uid (getpwuid_r), or none.
  std::function<std::optional<Account>(uid_t)> accountOf;
  // The group the system gives a number (getgrgid_r), or none.
  std::function<std::optional<Group>(gid_t)> groupOf;
  // The text of the local group file, or why it cannot be read.
  std::function<Result<std::string>()> localGroupFile;
  // Gives each entry of the listing of accounts (getpwent_r) to `each`
  // until it returns false; false where the listing ended in an error.
  std::function<bool(const std::function<bool(const Account&)>& each)> listAccounts;
  // The stamp of the files the verdicts follow (FilesStamp); none: that of
  // the system's /etc/group and /etc/passwd.
  std::function<std::string()> filesStamp;
  // The clock a verdict's life is counted on; none: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> now;
};

// Why `group` is not the private group of `owner` (OwnersPrivateGroup) as
// `view` shows them, in the words a refusal gives after "which is not the
// private group of its owner: " ("its name is not its owner's (alice)",
// "it is not in the local group file /etc/group (a group of a directory
// service is never taken for private)", "it has a member other than its
// owner (bob)", "the listing of accounts shows no account", "the listing of
// accounts does not show its owner with it as primary group", "another
// account (bob) has it as primary group", ...); empty where it is private.
std::string WhyNotPrivateGroup(uid_t owner, gid_t group, const AccountsView& view);

// Tests: the view the rule reads in place of the system's (null: the
// system's again); the verdicts kept so far are forgotten.
void SetAccountsViewForTests(const AccountsView* view);

// Whether an account other than the owner and root can write the object by
// its mode: a world write bit, or a group write bit where the group is not
// the owner's private group, or where an ACL (one that cannot be read
// included) may lend the bit to another account.
bool OthersCanWriteByMode(const struct stat& st, Acl acl);

// What a refusal says after an object's mode where its write bit is its
// group's alone: why the group bit does not pass (", and group G, which is
// not the private group of its owner: " and WhyNotPrivateGroup's reason,
// or ", and an ACL that may let other accounts write it", or ", and an ACL
// that cannot be read"); empty where a world write bit is set.
std::string GroupWriteWords(const struct stat& st, Acl acl);

// Whether the group write bit alone lets other accounts write the object,
// its group not being its owner's private group (no world write bit): its
// fix is then "chmod g-w".
bool GroupWriteBitIsTheFault(const struct stat& st);

// Whether no account but this process's own and root can change the names
// in an opened folder: it is owned by root or this account and no other
// account can write it by its mode (OthersCanWriteByMode: a group write bit
// of its owner's private group passes). Judged on the descriptor, never on
// a path looked at before; a folder that cannot be looked at fails the
// rule.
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
  // The access ACLs of the folder and the entry (AclOf), for a group write
  // bit of the owner's private group; where not looked up, that bit fails.
  Acl folderAcl = Acl::kUnknown, entryAcl = Acl::kUnknown;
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
// at every step on the way the folder is a trusted account's and no other
// account can write it by its mode (OthersCanWriteByMode: no world write
// bit, and a group write bit only of its owner's private group, with no ACL
// that could lend it), or is sticky and the entry taken is a folder of
// root's or this account's that no other account can write so (never a
// link or a file there: another account can rename one of root's in under
// a free name); every link followed is owned by root or this account. At
// the last step (the folder that holds the name, and the file found there)
// no other account can write the folder by its mode, sticky or not, and it
// is root's or this account's, the file being root's or this account's. With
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
  // A folder another account can write (a world write bit, or a group
  // write bit the rule does not pass: OthersCanWriteByMode).
  kFolderWritable,
  // A folder (or what stands in its place) of an account not trusted.
  kFolderOwner,
  // A link on the way of another account's.
  kLinkOwner,
  // The file at the end of the walk is an account's not trusted.
  kFileOwner,
  // Another account can write the file at the end of the walk by its mode
  // (OthersCanWriteByMode; judged only where asked,
  // FileBits::kOwnerOnlyWrite).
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
  // configuration: no other account can write it by its mode (no world
  // write bit; a group write bit only of the owner's private group, with
  // no ACL that could lend it to another account).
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
