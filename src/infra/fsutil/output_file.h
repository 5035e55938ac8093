// The one rule by which whole output files are written (OutputFile).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/fsutil/signal_cleanup.h"

namespace morvelin::fsutil {

class OpenedFolder;  // opened_folder.h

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
//  - what another account may have planted is refused, by one rule: where
//    an account other than this one and root can change a folder (it is
//    group- or world-writable, or that account owns it), a link, FIFO or
//    device of such an account's there is not used. The path is walked one
//    name at a time, each link opened and judged before it is followed
//    ("open <path>: refusing to follow a link owned by another account (uid
//    N) in a folder another account can write", or "... in a sticky or
//    world-writable folder"), and a FIFO or device is judged on the
//    descriptor opened, before a byte is written ("open <path>: refusing to
//    write to a FIFO owned by another account (uid N) in a folder another
//    account can write"), its folder being that of the name or of the
//    object itself.
// The folder is decided by the walk: the temporary is made (O_EXCL, never
// through a link), renamed over the name and, when the writing fails,
// removed in the folder the walk opened, whatever another account renames
// on the way meanwhile; a path that cannot be walked, for any reason but a
// missing last name, is refused ("open <path>: <reason>", step
// "createtemp").
// A new file gets `mode`; with kKeepMode an existing regular file keeps its
// permission bits (never a set-user-id, set-group-id or sticky bit), its
// group and its access ACL across the rewrite, but only where no account but
// root, this one and the owner of the folder that holds the name can change
// what stands there (folder_rule.h, OnlyTrustedCanChangeWalk with
// kAlsoTheLastFoldersOwner, on the folders and links the walk opened, a
// relative path's working folder's parents too): every folder on the way is
// root's, this account's or that folder owner's that no other account can
// write by its mode (no world write bit, a group write bit only of its
// owner's private group: OthersCanWriteByMode), or sticky with the next
// entry a folder of root's or this account's that none can write so; the
// folder holding the name is one none can write so (a sticky one lends
// nothing) and the file is root's,
// this account's or that folder owner's. Only the very file replaced lends
// them, never a link's target, and only while it has one link (a file also
// linked elsewhere lends nothing), judged on the file opened at the name.
// Where the file replaced belongs to the account that owns that folder (not
// this one), the new file is given to that account too, with the group kept,
// before a byte is written, so that the bits kept mean what they meant to
// it; where it cannot be given, the new file stays this account's. Anywhere
// else the file gets `mode` every time and is this account's, since another
// account could have put any file of ours at the name. Where the group
// cannot be given to the new file, the kept bits lose the group's; where the
// ACL cannot be read or given, only the owner's bits are kept. The ACL is
// given before a byte is written; a file that had none gets none from the
// folder's default ACL.
// With kNoWaitForReader a FIFO that no process
// reads is refused at once ("open <path>: the FIFO has no reader") rather
// than waited on, for writers that must not hang (a daemon's periodic
// writes). With kRegularOnly what stands at the name (or at the end of its
// link) and is no regular file is refused unopened ("open <path>: not a
// regular file"); the target itself is never opened, so what is put at the
// name after that look is replaced like a file. With kThroughLink a name
// that is a link to a regular file is not replaced: the file it leads to is,
// by a temporary made in that file's own folder and renamed over it there,
// so that the link stays; the file must be this account's, root's or that
// of the account owning the folder that holds the link ("open <path>:
// refusing to write through a link to a file owned by another account (uid
// N)"). A link to nothing is replaced like a missing file, but with
// kThroughLink and kJudgedAsOwn (or kJudgedAsSystem) it is kept: its target is made where the
// judgement passes on its folder, else the write is refused ("open <path>:
// the link <path> leads to <text>, which cannot be made: <reason>; the link
// is kept"). The temporary is `<folder>/<lead><base><tail>` (without the
// base where the naming says so), `tail` holding the program's mark and the
// six "X" of its random part. Where that name would pass the folder's
// limit on names, the base in it is shortened (never the target's own
// name). Once it is made, the stale temporaries an earlier write of the
// same file cut short left in that folder (of the same naming and target,
// or of the naming alone where it takes no name) are removed as
// RemoveStaleTemporaries (gate_changes.h) removes them.
// The mark of the program's own temporaries: every temporary name the
// program gives a file it writes beside another holds it just before its
// six random letters and digits, so that no user's file ("x.tmp.backup",
// ".x.tmp-before") is taken for one.
inline constexpr std::string_view kTemporaryMark = "morvelin-tmp-";
inline constexpr std::string_view kMarkedRandomPart = "morvelin-tmp-XXXXXX";
// Not constexpr: a naming that calls it is refused at compile time.
void unmarkedTemporaryName();

class OutputFile {
 public:
  // The step that failed and its errno, for callers that word their own
  // messages: "createtemp", "open" (the target in place), "sync", "close",
  // "rename".
  struct Failure {
    std::string_view op;
    int err = 0;
  };
  // The temporary's name: `lead`, the target's name unless `withoutName`,
  // then `tail`, which holds kTemporaryMark just before the six "X" of its
  // random part. A naming is made from constants only, and one whose tail
  // lacks the mark there does not compile: no temporary of the program's
  // goes without it, and a sweep of stale temporaries (RemoveStaleTemporaries,
  // gate_changes.h) matches no name without it.
  struct Naming {
    consteval Naming(std::string_view lead, std::string_view tail, bool withoutName = false)
        : lead(lead), tail(tail), withoutName(withoutName) {
      if (tail.find(kMarkedRandomPart) == std::string_view::npos) unmarkedTemporaryName();
    }
    std::string_view lead, tail;
    bool withoutName = false;
  };
  enum Flags : unsigned {
    kDefault = 0,
    kKeepMode = 1U << 0,
    kNoWaitForReader = 1U << 1,
    kRegularOnly = 1U << 2,
    kThroughLink = 1U << 3,
    kJudgedAsOwn = 1U << 4,
    kJudgedAsSystem = 1U << 5,
  };
  // Errors read "open <target>: <reason>". With kJudgedAsOwn the folders
  // and links from the home of the own files (HomeOfOwnFiles, fsutil.h)
  // down to the folder the file is made in (a link's target's, with
  // kThroughLink) are judged as ReadOwnFile judges them, with its message
  // ("open <target>: refused, another account can change it: ...; fix:
  // ..."), before anything is made; with kJudgedAsSystem the same from "/",
  // as ReadSystemFile judges them.
  static Result<OutputFile> Open(const std::string& target, Naming naming, uint32_t mode = 0600,
                                 Failure* failure = nullptr, unsigned flags = kDefault);
  // Open of the name `name` in an opened folder (opened_folder.h): the folder
  // is the one its walk opened, reached by its descriptor, and the
  // temporary is made and renamed there; a link at the name is refused
  // ("open <target>: a link"), never followed (kThroughLink takes nothing
  // there); the judgements are Open's, on the steps of that walk. `target`
  // names the file in messages.
  static Result<OutputFile> OpenIn(const OpenedFolder& folder, const std::string& name, const std::string& target,
                                   Naming naming, uint32_t mode = 0600, Failure* failure = nullptr,
                                   unsigned flags = kDefault);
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
  // The folder the walk opened (a descriptor the file keeps), the name of
  // the target in it and of the temporary (empty in place): for the record
  // of a write of several files as one (WriteFilesAtomicAsOne).
  int FolderFd() const { return dir_; }
  const std::string& NameInFolder() const { return name_; }
  const std::string& TempName() const { return tempName_; }
  // The temporary's name with "*" for its random part (for messages).
  static std::string TempPattern(const std::string& target, Naming naming);
  // Whether `name` is one this naming gives a temporary: `lead`, a name
  // (that of `target` as the temporary carries it, where given; any
  // non-empty one otherwise; none where the naming takes none), then
  // `tail` with a letter or digit at each "X" of its random part.
  static bool IsTemporaryName(std::string_view name, Naming naming, std::string_view target = {});

  // Flushes the temporary to storage, closes it and renames it over the
  // target, then flushes the folder when `syncFolder` (a failed flush is an
  // error of op "syncfolder", the target already renamed); in place it
  // closes the target. Errors read "<op> <target>: <reason>".
  Result<void> Commit(bool syncFolder, Failure* failure = nullptr);

 private:
  OutputFile() = default;
  static Result<OutputFile> open(const std::string& target, Naming naming, uint32_t mode, Failure* failure,
                                 unsigned flags, const OpenedFolder* folder, const std::string* name);
  // Closes the file and removes an uncommitted temporary.
  void drop() noexcept;
  int fd_ = -1;
  // The folder the walk opened, which holds the name and the temporary.
  int dir_ = -1;
  bool inPlace_ = false;
  bool committed_ = false;
  std::string target_, temp_;
  // The target's and the temporary's names in dir_.
  std::string name_, tempName_;
  TempFileRegistration registration_;
};

// The temporary of a whole-file write (WriteFileAtomic and its kin,
// fsutil.h): ".<name>.morvelin-tmp-" and six random letters and digits
// beside the file it replaces.
inline constexpr OutputFile::Naming kWholeFileTemporary{".", ".morvelin-tmp-XXXXXX"};

// One file of WriteFilesAtomicAsOne: its path and what it is to hold.
struct FileOfOneWrite {
  std::string path;
  std::string_view data;
};
// WriteFileAtomic (fsutil.h) of several files as one write: both old or
// both new, whatever ends the process at any step, a kill or a power loss
// too. Every temporary is made, written whole and flushed to storage before
// any is renamed over its target; then a record of the write (each target's
// folder by its path and identity, the target's name, what stood there, and
// its temporary's name and identity) is written, flushed and locked in the
// account's folder of unfinished writes (UnfinishedWritesFolder), the
// temporaries are renamed with the terminating signals held back
// (signal_cleanup.h, SignalDeferral; a signal recorded meanwhile ends the
// process after the last), and the record is removed. A process ended
// before the record stood leaves every target as it was (its temporaries
// are marked ones, which the next write of those files sweeps); one ended
// after leaves the record, by which FinishUnfinishedWrites finishes the
// write at the next start. A failure before the renames leaves every
// target as it was; the failure of a rename names the files already
// replaced: "rename <path>: <reason> (<path>, ... already written)". Where
// the record cannot be written (the account has no home that can hold its
// folder), the files are written as before without it and `unrecorded`
// (when given) says why: "<why>; a kill between the renames would leave
// <path> and <path> unmatched".
Result<void> WriteFilesAtomicAsOne(std::span<const FileOfOneWrite> files, uint32_t mode = 0600,
                                   std::string* unrecorded = nullptr);

// The folder of the records of writes of several files as one:
// "<AccountFolder>unfinished-writes" (base.h: in the home the account
// database names for the running account, whatever HOME says, so that a
// run under sudo or with another HOME finds the records of the same
// account; written by that account alone, owner-only).
Result<std::string> UnfinishedWritesFolder();

// Finishes the writes of several files as one that a process ended before
// it removed their record: for each record no live write holds (its lock),
// every target is made to hold what that write wrote, by renaming the
// temporaries not renamed yet over their targets in the folder the record
// names, reached by a walk that follows no link of another account's
// (opened_folder.h) and only where that folder, and every temporary, is
// still the very one recorded (device and inode; the temporary also its
// size and modification time, a marked name of the program's, a regular
// file of one link), and every target is what stood there or the file
// renamed. Where any of that fails (a target changed since, a temporary
// gone or replaced, a folder replaced), nothing is renamed: the record is
// dropped, every temporary left where it is, and the note says so. A record
// that cannot be read (empty, cut short, not of this form) is removed,
// nothing else changed. The notes, one for each record finished or
// dropped, for standard error:
//   "the write of <path> and <path> that a run cut short was finished: both
//   hold what that run wrote"
//   "the write of <path> and <path> that a run cut short cannot be
//   finished: <path> was changed since; <path> and <path> were left as they
//   are, and what that run wrote for <path> is left in <temporary>"
//   "a record of a write that a run cut short, <record>, cannot be read
//   (<why>): it was removed, and no file was changed".
// Nothing (no note) where the folder of records is missing.
std::vector<std::string> FinishUnfinishedWrites();

// The steps of WriteFilesAtomicAsOne a test can stop a process at (below):
// every temporary written and flushed; the record written, not yet renamed
// into place; the record in place and flushed, no target renamed; the
// temporary of file `index` renamed over its target; the record removed.
enum class AsOneStep { kTemporariesWritten, kRecordWritten, kRecordDurable, kRenamed, kRecordRemoved };
// Tests: `hook` runs at each step with the step and, for kRenamed, the
// index of the file renamed (0 otherwise); nullptr: none.
void SetAtStepOfWriteAsOneForTests(void (*hook)(AsOneStep step, size_t index));

// Test seams (nullptr: none): `hook` runs with the target after it was
// looked at and found to be written in place (a device, a FIFO, or the
// mounted file of WriteFileAtomicOrInPlace), just before it is opened;
// `after` runs with it once the path was walked, just before the temporary
// is made.
void SetBeforeInPlaceOpenForTests(void (*hook)(const std::string& target));
void SetAfterWalkForTests(void (*after)(const std::string& target));

}  // namespace morvelin::fsutil
