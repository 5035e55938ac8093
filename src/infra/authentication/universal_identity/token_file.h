// A universal-identity token file made ready to take a new token before the
// request that gives it, so that what stands in the way of the write is
// found while nothing has been rotated, and the token the platform hands
// over once is written whole or not at all:
//
//   MORVELIN_TRY(file, PreparedTokenFile::Prepare(path, PreparedTokenFile::Judged::kAsSystem));
//   ... the rotation that gives `token`, its acknowledgement held back ...
//   if (auto w = file.Write(token); !w) ... no acknowledgement: the old token stays ...
//   ... the acknowledgement ...
//
// Prepare creates the temporary "<base>.morvelin-tmp-<random>" (0600) beside the
// file, in the folder the walk to it opened (fsutil::OutputFile): what is no
// regular file at the name (a FIFO, a folder, a device) is refused unopened,
// a link to a file is kept and its file replaced in its own folder, and the
// folders on the way are judged as the file's reader judges them (as the
// program's own files, from the home; or as a file of the system, from
// "/"). Write fills the temporary, makes it owner-only and renames it over
// the file, the folder flushed. On any failure, and when the object ends
// unwritten, the temporary is gone and the file is as it was. The folder
// holding the file is never made here.
//
// A file that is there at Prepare (its links resolved) is written in place
// instead (fsutil::InPlaceFile: the new bytes over the old, then the
// length; the old bytes back on a short write), so that every name of it (a
// hard link, a bind mount of the file on another name) keeps seeing one
// token and the lock on it (TokenFileLock) stays the file's; the temporary
// then goes unwritten. Room for the new token is taken at Prepare, so that
// a file system without room fails before the request ("open <path>: no
// room for the new token in place: write <path>: no space left on device").
// Only a file not made yet is made by the temporary's rename; one the rename
// cannot replace (mounted on its own meanwhile: EBUSY, EXDEV) is written in
// place too.
//
// A rotation holds the file's TokenFileLock from reading the token to the
// acknowledgement or the write-back, so that two rotations of one file
// (two runs, a run and a gateway, two threads) never cross.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/duration.h"
#include "core/error.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/opened_folder.h"
#include "infra/fsutil/output_file.h"

namespace morvelin::universal_identity {

// A file of one rotation (the token file, the token kept beside it) in the
// folder the rotation's lock resolved once (TokenFileLock): that folder,
// opened by the file gate's walk (fsutil::OpenedFolder), the file's name
// in it, and the path that names the file in messages. Every step of the
// rotation reaches the file through the folder's descriptor, never by the
// path again: a folder on the way renamed or swapped for another (or for a
// link to one) meanwhile leads none of them elsewhere.
struct TokenFileAt {
  fsutil::OpenedFolder folder;
  std::string name;
  std::string path;
};

// The temporary's naming: "<base>.morvelin-tmp-" and six random letters and
// digits, a name no user's file beside it shares ("<base>.tmp.backup").
inline constexpr fsutil::OutputFile::Naming kTokenFileTemporary{"", ".morvelin-tmp-XXXXXX"};

class PreparedTokenFile {
 public:
  enum class Judged { kAsOwn, kAsSystem };
  // The step of Write that failed, and its errno, for callers that word
  // their own messages.
  enum class Step { kNone, kWrite, kPermissions, kClose, kRename, kSyncFolder, kInPlace };
  struct Failure {
    Step step = Step::kNone;
    int err = 0;
    // The file no longer holds its old token whole: a write in place cut
    // short whose old bytes could not be put back.
    bool fileChanged = false;
  };

  // Errors read "open <path>: <reason>".
  static Result<PreparedTokenFile> Prepare(const std::string& path, Judged judged);
  // Prepare of the file `file` names in its folder: the temporary made and
  // renamed there, the file written in place there; a link at its name
  // (put there since the folder was resolved) refused, "open <path>: a
  // link".
  static Result<PreparedTokenFile> Prepare(const TokenFileAt& file, Judged judged);
  // Once: a second call fails (step kWrite). Errors read "<op> <file>:
  // <reason>" (the temporary's name for the write and the permissions).
  Result<void> Write(const std::string& token, Failure* failure = nullptr);

 private:
  PreparedTokenFile() = default;
  Result<void> writeInPlace(const std::string& token, Failure* failure);
  std::optional<fsutil::OutputFile> out_;
  // The file itself where it is there, its room taken.
  std::optional<fsutil::InPlaceFile> inPlace_;
  std::string path_;
  // The folder the file is in, where prepared there.
  std::optional<TokenFileAt> at_;
};

// How long a rotation waits for another rotation of the same file.
inline constexpr Duration kTokenFileLockWait = Seconds(60);

// One rotation of a token file at a time, across processes and threads: an
// exclusive lock (flock) on "<file>.lock", a file of this account's beside
// the token file (0600, made where missing, kept), opened through the file
// gate (fsutil::OpenOwnFileToWrite: no link, FIFO or another account's file
// at its name), and, where the token file is there, on the token file
// itself. The path is resolved once: the folder that holds the token file
// (where links to the file and to the folders on the way lead) is opened
// by the file gate's walk (fsutil::OpenedFolder), and the lock file, the
// file locked and every later step of the rotation (File, Kept) are
// reached in it by its descriptor, never by the path again. So every name
// of one file that reaches one folder (a link to it or to a folder on the
// way, "..", a bind mount of its folder) takes the one lock file; the names that reach another folder (a
// hard link, a bind mount of the file on another name, in this mount
// namespace or another) meet at the lock on the file, which a token file
// that is there keeps: it is written in place (PreparedTokenFile). A reader
// that takes no lock may see, while a write is under way, the new bytes
// over the old before the length is set (a token cut or run on), never an
// empty file; a write cut short is settled from the old token kept beside
// the file (KeptOldTokenPath, SettleKeptPair). The kept token is beside the
// name the rotation resolved; a rotation through another folder's name of
// the file finds it by its record (FindKeptToken).
// Held while the value lives; the system lets it go when the holder ends.
class TokenFileLock {
 public:
  // Waits up to `wait` for another holder. Past it: "a rotation of the
  // token file <path> is under way: its lock <file>.lock is still held
  // after <wait>"; a lock file or token file that cannot be opened: "cannot
  // lock the token file <path>: open ...".
  static Result<TokenFileLock> Take(const std::string& path, Duration wait = kTokenFileLockWait);
  // Without waiting: none while another holds it.
  static Result<std::optional<TokenFileLock>> TryTake(const std::string& path);
  // The token file in the folder the lock resolved (its path the one the
  // lock was taken by), and the token a rotation keeps beside it there
  // (KeptOldTokenPath: its path the resolved folder's). Every step a
  // rotation takes with the lock held goes through them.
  const TokenFileAt& File() const { return file_; }
  TokenFileAt Kept() const;
  TokenFileLock(TokenFileLock&& o) noexcept;
  TokenFileLock& operator=(TokenFileLock&& o) noexcept;
  TokenFileLock(const TokenFileLock&) = delete;
  TokenFileLock& operator=(const TokenFileLock&) = delete;
  ~TokenFileLock();

 private:
  TokenFileLock() = default;
  // TryTake, `lockShown` given the lock file's path once it is known.
  static Result<std::optional<TokenFileLock>> tryTake(const std::string& path, std::string* lockShown);
  int fd_ = -1;      // the lock file
  int fileFd_ = -1;  // the token file, where it is there
  TokenFileAt file_;
};

// The token file's path with every link (to the file and to the folders on
// the way), "." and ".." resolved; for a file not made yet, its folder's
// resolved path and its name. "cannot resolve the token file <path>: ..."
// where the folder cannot be reached.
Result<std::string> ResolvedTokenFilePath(const std::string& path);

// The path of a file of the program's own beside the file at `file` (its
// folder's path kept as given): `prefix`, the file's name and `suffix`.
// Where that name, with `room` bytes more (a temporary's naming around it),
// would pass the system's limit of 255 bytes, the file's name is cut (at a
// character's start) and followed by "~" and 16 hexadecimal digits of a
// digest of the whole name, so that the name fits and two long names that
// share a beginning still differ.
std::string PathBesideTokenFile(const std::string& file, std::string_view prefix, std::string_view suffix,
                                size_t room = 0);

// Whether two paths name one token file: by device and inode where both
// are there (a link, a hard link, a bind mount of the file or its folder),
// else by their absolute paths made plain.
bool SameTokenFile(const std::string& a, const std::string& b);

// Where a rotation keeps the token it is about to replace, from before the
// rotation is asked for until its acknowledgement went through: beside the
// resolved file, ".<name>.morvelin-kept-token", a name of the program's own
// that no user's file has reason to share, written as the token file is
// (0600, atomically, flushed with its folder). A run ended at any step
// leaves the file and this one, one of which the platform takes; the next
// rotation settles the pair first.
Result<std::string> KeptOldTokenPath(const std::string& path);

// The kept token sits beside the name a rotation went through; a file of other
// names in other folders (a hard link, a bind mount of the file on another
// name) is read through them too. So that a reader through any of them finds
// it, a rotation that keeps a token also records it in the account's per-user
// folder: "<fsutil::AccountFolder>kept-tokens/", in the home the account
// database names for the running account, which every run of it finds whatever
// its HOME, SUDO_USER or session (0700), holds, for each token file with a
// kept token, an entry named by the file's device and inode
// ("<device>-<inode>", hexadecimal), owner-only and written atomically
// (fsutil::WriteRegularFile), that holds the kept file's path and the name of
// the token file the rotation went through (each ended by a NUL), never a
// token. Only names of that form are the program's there.
//
// Records the kept file `keptPath` of the token file at `path` (nothing for
// a file not made yet, which has no other name). Errors read "cannot
// record the kept token of <path>: ...".
Result<void> RecordKeptToken(const std::string& path, const std::string& keptPath);
// RecordKeptToken of the token file `file` names, looked at in its folder.
Result<void> RecordKeptToken(const TokenFileAt& file, const std::string& keptPath);

// The file that holds the token a rotation of the file at `path` kept and
// did not settle: the one beside the file's resolved name
// (KeptOldTokenPath), else the one its entry names, where that still passes
// for a kept token of this account's: a regular file (reached without
// following a link at its name, in folders the own-file rule passes) of
// this account's, owner-only, of the kept token's naming, beside a name
// that is still this file.
// An entry whose kept file does not pass (gone, replaced) is removed. None
// where there is none, or where the file's path cannot be resolved.
std::optional<std::string> FindKeptToken(const std::string& path);
// FindKeptToken of the token file `file` names: the kept token beside it
// in its folder, else the one its entry names, in the folder that entry's
// path leads to, opened once.
std::optional<TokenFileAt> FindKeptToken(const TokenFileAt& file);

// Once the kept token `keptPath` of the file at `path` is settled or
// dropped: the entry of the file, where it names `keptPath`, removed.
void ForgetKeptToken(const std::string& path, const std::string& keptPath);
void ForgetKeptToken(const TokenFileAt& file, const std::string& keptPath);

}  // namespace morvelin::universal_identity
