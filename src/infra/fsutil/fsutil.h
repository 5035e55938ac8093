// File-system helpers: the home folder, owner-only folders, and whole-file
// writes that replace the target atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/fsutil/base.h"

namespace morvelin::fsutil {

class OpenedFolder;  // opened_folder.h

// Writes data to path as one unit: a temporary file (mode `mode`) in the same
// folder, flushed to storage, then renamed over the target, and the folder
// flushed. A crash at any point leaves either the old or the new file whole.
// Errors read like "open <path>: <reason>" / "write <path>: <reason>".
// `openFailed` (when given) tells whether the failure came before anything
// was written (the temporary file could not be created).
Result<void> WriteFileAtomic(const std::string& path, std::string_view data, uint32_t mode = 0600,
                             bool* openFailed = nullptr);

// WriteFileAtomic for a file that must be a regular one (the program's own
// settings and records): what stands at the name, or at the end of its
// link, and is no regular file (a FIFO, a device, a folder) is refused and
// never opened: "open <path>: not a regular file" (`openFailed` set). The
// name is only ever replaced, so something put there meanwhile neither
// holds the writer up nor is written into. A name that is a link to a
// regular file (a dotfiles layout) keeps its link: the file it leads to is
// replaced, atomically, in that file's own folder; one of another account's
// is refused (output_file.h, kThroughLink). The write is judged as
// ReadOwnFile judges the read, with its message and fix, before anything
// is made: every folder and link from the home of the own files
// (HomeOfOwnFiles; from "/" for a path outside it) down to the folder the
// file is made in, through a link the folder of its target. A link to nothing is kept: its target is made
// where its folder passes, else the write is refused naming the link
// ("open <path>: the link <path> leads to <text>, which cannot be made:
// no such file or directory; the link is kept").
Result<void> WriteRegularFile(const std::string& path, std::string_view data, uint32_t mode = 0600,
                              bool* openFailed = nullptr);
// WriteRegularFile for a file of the system (a unit or cron file under
// /etc, the gateway's own): judged from "/", trusting root and this account
// alone, never the home's owner.
Result<void> WriteSystemFile(const std::string& path, std::string_view data, uint32_t mode = 0600,
                             bool* openFailed = nullptr);

// WriteFileAtomic; where the target refuses to be replaced (a file mounted
// on its own), its complete new content is written into it in place
// (InPlaceFile: room taken first, the new bytes over the old and then the
// length, the old bytes back on a short write: never emptied), by the rule
// of OutputFile (output_file.h): only a file of this account's own
// takes `mode`; another account's keeps its bits, and gets nothing in a
// folder another account can write ("open <path>: refusing to write to a
// file owned by another account (uid N) in a folder another account can
// write"). What is no regular file by the time it is opened (a FIFO put at
// the name meanwhile is not waited on) is refused: "open <path>: the file
// was replaced while it was being opened".
Result<void> WriteFileAtomicOrInPlace(const std::string& path, std::string_view data, uint32_t mode = 0600,
                                      bool* openFailed = nullptr);

// A regular file written in place (a file mounted on its own, which no
// rename can replace), never emptied on the way: Open walks to it by the
// rule of WriteFileAtomicOrInPlace (never through a link; only a file of
// this account's takes `mode`; another account's in a folder another
// account can write is refused) and keeps what it holds; Reserve takes room
// for `bytes` ahead, the length untouched ("write <path>: no space left on
// device" where there is none, nothing changed); Write, once, reserves room
// for the new bytes, writes them over the old and then sets the length,
// and where a write is cut short puts the old bytes back. Where even that
// fails, the error says so ("write <path>: <reason>; the old bytes could not
// be put back: <reason>") and `restoreFailed` (when given) is set: the file
// may hold neither the old bytes nor the new.
//
//   MORVELIN_TRY(file, InPlaceFile::Open(path, 0600));
//   MORVELIN_TRY_VOID(file.Reserve(expected));   // before what gives the bytes
//   MORVELIN_TRY_VOID(file.Write(bytes));
// The size of the regular file at `path` (a link followed) where it is the
// root of a mount of its own, which no rename can replace; none otherwise
// (also where the system cannot tell).
std::optional<uint64_t> MountedFileSize(const std::string& path);

class InPlaceFile {
 public:
  static Result<InPlaceFile> Open(const std::string& path, uint32_t mode = 0600);
  // Open of the file `name` in an opened folder (opened_folder.h), by its
  // descriptor; `path` names it in messages.
  static Result<InPlaceFile> OpenIn(const OpenedFolder& folder, const std::string& name, const std::string& path,
                                    uint32_t mode = 0600);
  InPlaceFile(InPlaceFile&& o) noexcept;
  InPlaceFile& operator=(InPlaceFile&& o) noexcept;
  InPlaceFile(const InPlaceFile&) = delete;
  InPlaceFile& operator=(const InPlaceFile&) = delete;
  ~InPlaceFile();
  Result<void> Reserve(uint64_t bytes);
  Result<void> Write(std::string_view data, bool* restoreFailed = nullptr);

 private:
  InPlaceFile() = default;
  static Result<InPlaceFile> open(const std::string& path, uint32_t mode, const OpenedFolder* folder,
                                  const std::string* name);
  int fd_ = -1;
  std::string path_;
  // What the file held when opened; none where it could not be read.
  std::optional<std::string> old_;
};

// The program's own files (the settings file, the profile files, the saved
// logins, the agent's agent.toml) are regular files of at most 1 MiB, far
// above any real one.
inline constexpr size_t kOwnFileMaxSize = size_t{1} << 20;

// ReadFile for a file that must be a regular one (the program's own
// settings and records): what stands at the name, or at the end of its
// link, is looked at first, and what is no regular file (a FIFO, a device,
// a folder) is refused unopened: "open <path>: not a regular file". The
// file is then opened without waiting and never as a terminal; one that is
// no longer the file looked at (replaced by a rename meanwhile, as another
// run of the program writes it) is looked at again, and refused only where
// it was replaced at each of several looks ("open <path>: the file was
// replaced while it was being opened").
Result<std::string> ReadRegularFile(const std::string& path, size_t limit, bool* tooLarge = nullptr);
// The program's own files, and every file it reads from the home or from a
// folder an environment variable names: ReadRegularFile to `limit`, of a
// file that no account but this one, root and the owner of the home
// (HomeOfOwnFiles, found here: no caller names it) can change
// (folder_rule.h): every folder from the home down to the file (the home
// included; a path outside the home is walked from "/") and every link
// followed, the file at its end too, by its owner and by its own mode (no
// world write bit, and a group write bit only of the owner's private group
// as the system shows it: folder_rule.h, OwnersPrivateGroup). The home is
// known by what
// walking it opens, never by the text of its path: a home reached through a
// link (/home leading to /data/home) is judged from where it really is, and
// nothing on the way to it. A refusal names what failed and its fix, e.g.
// "open <path>: refused, another account can change it: the folder
// <folder> has mode 0777; fix: chmod 700 <folder>" (or "the folder
// <folder> belongs to uid N; fix: chown <you> <folder> && chmod 700
// <folder>", "the file <file> belongs to uid N; fix: chown <you> <file> &&
// chmod 600 <file>", "the file <file> has mode 0666; fix: chmod 600
// <file>", "the file <file> has mode 0664, and group G, which is not the
// private group of its owner: <why>; fix: chmod g-w <file>", "the link
// <link> belongs to uid N; fix: rm <link>"). No fix
// offered gives the home, or a folder that holds it, to an account: where
// one of them is another account's, the fix is to move the file into a
// folder of your own.
Result<std::string> ReadOwnFile(const std::string& path, size_t limit = kOwnFileMaxSize);
// ReadOwnFile for a file of the system (under /etc, /sys or /proc, the
// gateway's own): walked from "/" and judged trusting root and this account
// alone, never the home's owner.
Result<std::string> ReadSystemFile(const std::string& path, size_t limit = kOwnFileMaxSize);
// ReadOwnFile and ReadSystemFile of the file `name` in an opened folder
// (opened_folder.h): judged as they judge it, the folder reached by its walk,
// a link at the name refused ("open <path>: a link"); `path` names it in
// messages.
Result<std::string> ReadOwnFileIn(const OpenedFolder& folder, const std::string& name, const std::string& path,
                                  size_t limit = kOwnFileMaxSize);
Result<std::string> ReadSystemFileIn(const OpenedFolder& folder, const std::string& name, const std::string& path,
                                     size_t limit = kOwnFileMaxSize);
// Tests: called just before ReadRegularFile and ReadOwnFile open the file
// they looked at (null: none).
void SetBeforeSeenOpenForTests(void (*hook)(const std::string& path));

// The gate. Every file the program touches goes through this folder, by one
// of these roads, each named for where the path came from:
//  - a file the program finds by itself (in the home or a variable's folder,
//    a default such as ~/.ssh/id_rsa.pub, a cache, a lock): ReadOwnFile to
//    read it, WriteRegularFile to write it, gate_streams.h's found road to
//    open it;
//  - a file of the system (under /sys, /proc or /etc, the gateway's own):
//    ReadSystemFile, WriteSystemFile;
//  - a path the user names on the command line: ReadNamedFile to read it,
//    output_file.h to write it;
//  - code to load: LoadModuleFile, or LoadCarriedModule for the program's
//    own modules, which it carries;
//  - a removal, a rename, a move, an owner-only folder: gate_changes.h,
//    each named for where the file is (the program's own, the system's, a
//    temporary one the program made), made in the folder the walk judged;
//  - a file the environment names for a library to read by itself:
//    HandLibraryFileOfVariable, before the library reads it;
//  - a file name made from an outside value: FileNameOfValue, before the
//    value is used.
// scripts/check-file-access fails on any other road in src/.

// No bound a caller names is needed for a file the user names: at most
// 64 MiB, far above any identity, certificate or token file.
inline constexpr size_t kNamedFileMaxSize = size_t{64} << 20;

// A path the user named on the command line: whatever it points at (a
// regular file, a pipe such as <(...) or /dev/stdin, a device), read whole
// to `limit` bytes; past it, "read <path>: file is larger than <limit>
// bytes" (`tooLarge` set).
Result<std::string> ReadNamedFile(const std::string& path, size_t limit = kNamedFileMaxSize,
                                  bool* tooLarge = nullptr);

// Why a module was not loaded, for callers that word their own messages
// (plugin.h): `refused` where the gate refused the file (its kind, a link
// where `linkRefused`, or the judgement), `loader` where the loader failed
// on the file judged; `reason` the words without the path ("a link", "not
// a regular file", the judgement's reason, "no such file or directory",
// the loader's message).
struct ModuleFailure {
  // Asked by the caller: the last name must not be a link.
  bool linkRefused = false;
  bool refused = false, loader = false;
  // The system refuses memory files that may be run (vm.memfd_noexec).
  bool noExecutableMemory = false;
  std::string reason;
};

// Code to load (dlopen with `flags`): a regular file, looked at before it is
// opened (a FIFO or a device is refused at once, never opened), judged as a
// file the program found (ReadOwnFile's rule, from "/": root's or this
// account's, no write bit of another account's (folder_rule.h), on a way no
// other account can change). The loader is handed the file's name in the folder the walk
// opened and judged, through that folder's descriptor
// ("/proc/self/fd/<fd>/<name>"), so "$ORIGIN" is that very folder and a
// module finds the libraries beside it; the libraries a module needs are
// found by the system's loader as it always finds them, not judged here.
// What the loader then mapped must be the file judged: a file put in its
// place meanwhile is unloaded and refused ("open <path>: replaced while it
// was being loaded"). The handle, or the reason it was refused ("open
// <path>: not a regular file", "open <path>: refused, another account can
// change it: ...; fix: ...") or could not be loaded ("<path>: <the
// loader's reason>"). The folder's descriptor is held until the module is
// unloaded by UnloadModule, and longer while the loader still holds a file
// by a name through it (a module or library that cannot be unloaded).
Result<void*> LoadModuleFile(const std::string& path, int flags, ModuleFailure* failure = nullptr);
// Code the program carries (a module's bytes linked into the program as
// data, infra/plugin), loaded with `flags` without any file of a folder:
// copied into a memory file of the process's own (memfd, named `name`),
// sealed against any change of its bytes or size before the loader is
// handed it ("/proc/self/fd/<n>", kept open while the process lives, for the
// loader knows the module by that name), and what the loader mapped
// checked to be that memory file. So the code that runs is the program's
// own, of its build, wherever the program lies, and no file another
// account can reach is read for it. The libraries the module needs are
// found by the system's loader as it always finds them ("$ORIGIN" is no
// folder of the program's). Failures: "/proc is not mounted: the program
// cannot hand the loader the code it carries", "the system refuses
// executable memory files (vm.memfd_noexec): memfd_create: <reason>" (a
// system that refuses a memory file that may be run, Linux 6.3 and later
// with vm.memfd_noexec=2; `noExecutableMemory` set), "memfd_create: <reason>",
// "write the carried code: <reason>", "seal the carried code: <reason>",
// the loader's "<reason>" (`loader` set), "replaced while it was being
// loaded".
Result<void*> LoadCarriedModule(const std::string& name, std::span<const unsigned char> bytes, int flags,
                                ModuleFailure* failure = nullptr);
// Code the program carries, loaded from a file of the program's own,
// written once: `fileName` in `folder`, a folder of the per-user folder,
// used where the home of the own files (HomeOfOwnFiles) is the running
// account's own. The file is opened without following a link at its name
// and judged as ReadOwnFile judges an own file, from the home down (whose
// owner is this account: no account but root and this one can change
// it), its bytes compared with `bytes` on what was
// opened (once: the record of the check, "<fileName>.checked" beside it,
// holds the file's device, inode, size, modification and change times, and
// a file opened later that still answers to it is not read again; a record
// that does not answer, or is no file of this account's alone, only means
// the bytes are compared and the record written anew), and the loader
// handed that descriptor ("/proc/self/fd/<n>", kept
// open while the process lives) and checked to have mapped it. What stands
// there and is not that file (missing, a link, no regular file, a file of
// another account's or one others can write, other bytes) is removed and
// the file written anew, atomically and owner-only, as every own file is
// written, then opened and checked again; files of the same module kept
// under another name (another build's, `staleOf`: a name that starts with
// it), and their records, are removed then. Where the folder cannot be used (another account's
// home, a folder others can change, a write that fails, a loader that will
// not map a file there), the module is loaded as LoadCarriedModule loads
// it, from a memory file; where that fails too, its error says what the
// kept file met ("...; its own file was not used: <why>").
Result<void*> LoadCarriedModuleKept(const std::string& folder, const std::string& fileName,
                                    const std::string& staleOf, const std::string& name,
                                    std::span<const unsigned char> bytes, int flags,
                                    ModuleFailure* failure = nullptr);
// The flag that code of another vendor's is loaded with, beside RTLD_NOW
// and RTLD_LOCAL: the PKCS#11 module the user names (LoadModuleFile's
// caller passes it) and the system's libraries the program opens by name
// (LoadSystemLibrary adds it itself). Such code binds to its own
// dependencies first (RTLD_DEEPBIND): a module linked to the system's C++
// run-time uses that run-time alone, never in part the copy this program
// carries and exports for its own modules (which are loaded without it,
// and keep the exported run-time). Under a sanitizer, whose run-time
// refuses such a load, the program links the shared C++ run-time anyway,
// and the flag is none.
int ForeignCodeBinding();
// Unloads a module LoadModuleFile loaded (dlclose), and lets go of its
// folder's descriptor as LoadModuleFile says.
Result<void> UnloadModule(void* handle);
// Tests: called just before the loader is handed a module judged (null:
// none).
void SetBeforeModuleLoadForTests(void (*hook)(const std::string& path));

// A file the environment variable `variable` names for a library that
// reads it by itself (OPENSSL_CONF), judged before the library first reads
// it as a file the program found is (ReadOwnFile's rule, from "/"), and
// handed to the library so that the library never opens the name again:
// the variable is set, for the process's own libraries, to the judged
// file's descriptor ("/proc/self/fd/<n>", held open while the process
// lives), or to "/dev/null" where the variable names the null device or a
// file that is not there; the programs the process starts get the user's
// value back (child_environment.h). Nothing is done where the variable is
// unset or empty. Refused: a FIFO or a device there (never opened: "open
// <path>: not a regular file"), a file another account can change ("open
// <path>: refused, another account can change it: ...; fix: ..."), and a
// file that is not there where another account could put one ("open
// <path>: no such file, and another account can make it: the folder /tmp
// has mode 1777; fix: ..."). A fix never hands over another account's file
// or folder: where what failed is not the user's own, it is "name a file
// of your own in <variable>, or unset it". Called while the process has
// one thread, before any library reads the variable.
Result<void> HandLibraryFileOfVariable(const char* variable);

// The most bytes a file name (one name of a path) can have on the systems
// the program runs on (NAME_MAX).
inline constexpr size_t kFileNameMaxBytes = 255;

// A file name made from an outside value (a platform's token, a target, an
// item or client name), applied before the value is used: the value itself
// where it is a plain name, else an error naming `what` and why ("/", "..",
// a control character, empty, or longer than a file name can be once the
// caller adds `addedBytes` to it, the longest suffix its files take:
// "the client name cannot name a file: it is 300 bytes long, and with the 5
// bytes added to it its file name passes the 255 bytes of a file name").
Result<std::string> FileNameOfValue(std::string_view value, std::string_view what, size_t addedBytes = 0);

// A file a command writes only once its request is answered (the key a
// reply hands over), looked at before that request: what stands at the
// path is looked at, a link followed, nothing opened. Nothing there (a link
// to nothing too) or a regular file passes; anything else is refused,
// named as `what`: "the <what> <path> is a folder" (a FIFO, a device, a
// socket), or "the <what> <path> cannot be used: <reason>" where the path
// cannot be looked at. The write itself still judges what it opens.
Result<void> NothingButAFileAt(const std::string& path, std::string_view what);


}  // namespace morvelin::fsutil
