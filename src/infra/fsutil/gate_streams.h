// The gate's roads for what is not read or written whole (fsutil.h, "The
// gate"): a descriptor of a file the user named, streamed; a descriptor of
// a file the program found (its own logs, locks and records, opened to
// append, lock or create); a folder opened to sync or lock; the devices the
// program needs; temporary files and folders; system libraries loaded by
// their names. scripts/check-file-access fails on any other road in src/.
//
// Each returns what the system call it stands for returns (a descriptor, or
// -1 with errno set), so that a caller words its failures as before, unless
// it says otherwise. Every descriptor is close-on-exec (a device's where
// asked).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::fsutil {

class OpenedFolder;  // opened_folder.h

// A path the user named on the command line, opened to be read as a stream:
// whatever it points at (a regular file, a pipe such as <(...) or
// /dev/stdin, a device), as the user asked. -1 with errno on failure.
int OpenNamedFile(const std::string& path);
// The same as a stream read as it comes (an endless one too, for a reader
// that bounds what it takes): null with errno on failure; the file is
// closed with the stream.
std::unique_ptr<std::istream> OpenNamedStream(const std::string& path);

// A path the user named on the command line, written whole by the rule of
// output_file.h (WriteFileAtomic): a regular file is replaced atomically, a
// FIFO or character device such as /dev/stdout is written in place, and
// what another account may have planted is refused.
Result<void> WriteNamedFile(const std::string& path, std::string_view data, uint32_t mode = 0600,
                            bool* openFailed = nullptr);

// A file the program found by itself (its own records, a cache, a temporary
// file of its own, a path a setting names), opened to be read: walked and
// judged as ReadOwnFile judges it (fsutil.h: every folder and link from the
// home of the own files, or from "/", and the file, by the folder rule) and
// opened in the very folder judged, never through a link, without waiting
// and never as a terminal; what was opened is judged again. What is no
// regular file (a FIFO, a device, a folder, a link to one) is refused:
// "open <path>: not a regular file" (errno EINVAL); a file another account
// can change: ReadOwnFile's "open <path>: refused, another account can
// change it: ...; fix: ..." (errno EACCES); else the system's reason,
// "open <path>: <reason>" (errno kept). `extra` may be O_NOFOLLOW: a link
// at the last name is then refused, "open <path>: a link" (errno ELOOP).
Result<int> OpenFoundFile(const std::string& path, int extra = 0);

// A file of the program's own opened to be written (an append-only log, a
// lock, the next file of a rotated log, a new file made with O_EXCL):
// `flags` is O_WRONLY or O_RDWR with any of O_CREAT, O_APPEND, O_TRUNC,
// O_EXCL, O_NOFOLLOW; `mode` is a created file's. Walked and judged as
// OpenFoundFile is, a file to be made as one of this account's own; the
// last name is never followed: a link there is refused, "open <path>: a
// link" (errno ELOOP), and nothing is written where it leads. It is opened
// in the folder judged without waiting and never as a terminal, what was
// opened judged again, and what is no regular file is refused before a byte
// is cut or written ("open <path>: not a regular file", errno EINVAL); else
// "open <path>: <reason>" (errno kept).
Result<int> OpenOwnFileToWrite(const std::string& path, int flags, mode_t mode = 0600);

// OpenFoundFile (with O_NOFOLLOW) and OpenOwnFileToWrite of the name
// `name` in an opened folder (opened_folder.h), by its descriptor, judged as
// they judge it on the steps of the walk that opened the folder; `path`
// names it in messages.
Result<int> OpenFoundFileIn(const OpenedFolder& folder, const std::string& name, const std::string& path);
Result<int> OpenOwnFileToWriteIn(const OpenedFolder& folder, const std::string& name, const std::string& path,
                                 int flags, mode_t mode = 0600);

// A file of the program's own that code which may neither wait nor
// allocate (a signal handler) makes later, only where it is needed: the
// path is walked and judged at Prepare as OpenOwnFileToWrite judges a new
// file made with O_CREAT | O_EXCL (nothing may stand at the name yet:
// "open <path>: file exists"), and nothing is made; the folder judged is
// held open while the object lives. Make creates the file in that folder
// (mode 0600, never through a link, never waiting) and returns its
// descriptor, or -1 with errno; Unmake removes what Make made there (a
// write that failed). Both are async-signal-safe.
class PreparedOwnFile {
 public:
  static Result<PreparedOwnFile> Prepare(const std::string& path);
  PreparedOwnFile() = default;
  PreparedOwnFile(PreparedOwnFile&& other) noexcept;
  PreparedOwnFile& operator=(PreparedOwnFile&& other) noexcept;
  PreparedOwnFile(const PreparedOwnFile&) = delete;
  PreparedOwnFile& operator=(const PreparedOwnFile&) = delete;
  ~PreparedOwnFile();

  int Make() const noexcept;
  void Unmake() const noexcept;
  bool Ready() const { return dir_ >= 0; }
  // The path given to Prepare.
  const std::string& Path() const { return path_; }

 private:
  int dir_ = -1;
  std::string name_, path_;
};

// A file at a fixed name at the top of a shared sticky folder (the
// gateway's /tmp/gw-jwt), opened to be read, where ReadOwnFile's rule
// refuses every file (any account can put one there under a free name):
// the folders on the way are walked and judged by the folder rule
// (folder_rule.h), the folder that holds the name must be root's or this
// account's and sticky or writable by no other account, the name is never followed ("open <path>: a
// link", errno ELOOP), what is no regular file is refused ("open <path>:
// not a regular file", errno EINVAL), and the file opened in the folder
// walked, never waiting, must be root's or this account's with no group or
// world write bit and no other link ("open <path>: refusing a file owned
// by another account", "... writable by group or others", "... with
// another link", "... in a folder another account can change", errno
// EACCES). With kMakeIfMissing a file missing at the name is made there,
// empty, this account's and owner-only (O_EXCL, never through a link), and
// opened as one found there is: a lock file of the account's at the top of
// /run/lock.
enum class SharedFile { kMustExist, kMakeIfMissing };
Result<int> OpenFileInSharedFolder(const std::string& path, SharedFile how = SharedFile::kMustExist);

// A folder opened to be synced, locked or walked from: O_RDONLY and
// O_DIRECTORY with `extra` (O_NOFOLLOW). -1 with errno on failure.
int OpenFolder(const std::string& path, int extra = 0);

// A device the program needs, from a fixed list: /dev/null, /dev/tty, or
// one of its own descriptors opened anew by /proc/self/fd/<n> (<n> digits
// only), with `flags` (never as a controlling terminal; close-on-exec only
// where `flags` asks, as a standard descriptor held open must outlive an
// exec). Any other path (/dev/zero, /dev/sda, /proc/self/fd/../x) is
// refused with errno EINVAL.
int OpenDevice(const std::string& path, int flags);

// A new temporary file made from `pattern` (a path whose name ends in
// XXXXXX and then `suffixLength` more characters), which is filled in:
// mode 0600, made where nothing stood (O_EXCL). -1 with errno on failure.
int CreateTempFile(std::string& pattern, int suffixLength = 0);

// A new temporary folder made from `pattern` (ending in XXXXXX), which is
// filled in: mode 0700. False with errno on failure.
bool CreateTempFolder(std::string& pattern);

// The regular files under a folder of the program's own (its spool, its
// logs), at any depth: each name that is a regular file, or a link to one,
// and the same of each folder below (never a link to a folder), sorted by
// path. "open <folder>: <reason>" where the folder cannot be listed; a
// folder below that cannot be is passed over.
Result<std::vector<std::string>> RegularFilesUnder(const std::string& folder);

// A library of the system loaded by its name ("libicuuc.so.72"), which the
// system's loader finds in its own folders: a name with a "/" is refused.
// It binds to its own dependencies first (ForeignCodeBinding, fsutil.h,
// added to `flags`). The handle, or null with the reason in `why`.
void* LoadSystemLibrary(const std::string& name, int flags, std::string* why = nullptr);

}  // namespace morvelin::fsutil
