// The base of infra/fsutil, beneath the walk, the rule and the gate's roads:
// the homes and the per-user folder, MkdirAll, plain reads of a path or a
// descriptor, what stands at a path, the listing of a folder and the texts of
// an errno. fsutil.h includes this header, so that every caller outside this
// folder finds these names there.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::fsutil {

// The user's home folder: $HOME when set and non-empty, else the password
// database entry of the current user.
Result<std::string> CurrentUserHome();
// The home folder of a named user (password database), or an error.
Result<std::string> UserHomeByName(const std::string& name);
// The home the account's own files live in, found here for every own file
// (no caller names one): that of the account SUDO_USER names where it is a
// known one (under sudo the files are the invoking user's), else
// CurrentUserHome.
Result<std::string> HomeOfOwnFiles();
// The home the account database names for the running account (its
// effective uid), whatever HOME, SUDO_USER or the session say: where what
// every run of the account must find lives (its locks, its records of kept
// tokens), which a root job and a run under sudo, or two runs given two
// HOMEs, find alike. The entry is read whole however long it is (a
// directory service's). Failures name the uid: "user: unknown userid N"
// where the database has no entry, "user: lookup userid N: <reason>" where
// the look-up failed, "user: the account database names no home for uid
// N" (an empty home; ": its home <home> is no absolute path"), "user: the
// home <home> the account database names for uid N cannot be used: no such
// file or directory" (a home that is not there, such as /nonexistent, or
// no folder: it is never made).
Result<std::string> AccountHome();
// The per-user folder of that home, with a trailing "/":
// "<AccountHome>/.morvelin/". Nothing is made.
Result<std::string> AccountFolder();
// AccountFolder, made where it is missing: the leaf alone (0700), in the
// home, which is never made. A folder there of another account's is
// refused: "the account's folder <folder> belongs to uid N, another account
// than this one (uid M): it is not used"; one that is no folder, or a link,
// "the account's folder <folder> cannot be used: not a directory".
Result<std::string> MakeAccountFolder();

// The primary group the account database names for the account `uid`; none
// where it has no entry.
std::optional<uint32_t> PrimaryGroupOf(uint32_t uid);

// Creates the folder and any missing parents with mode 0700. A home (that
// of the own files, HomeOfOwnFiles, or the account's, AccountHome), or a
// folder above one, is never made: "mkdir <path>: the home <home> is not
// there, and the program never makes a home". A folder made in a folder of
// the account whose home it is, run by another (under sudo, root in the
// invoking user's home), is given to that account (its uid and primary
// group) before anything goes in, or removed again: "chown <path>: ...".
Result<void> MkdirAll(const std::string& path);

// No bound on what a read takes in.
inline constexpr size_t kNoReadLimit = SIZE_MAX;

// Reads a whole file; errors read "open <path>: no such file or directory".
// A file longer than `limit` bytes, or a stream that does not end, is
// refused without taking in more than limit+1 bytes: "read <path>: file is
// larger than <limit> bytes" (`tooLarge`, when given, tells that this was
// the failure).
Result<std::string> ReadFile(const std::string& path, size_t limit = kNoReadLimit, bool* tooLarge = nullptr);
// Reads the rest of an open file, as ReadFile does, and closes it; `path`
// names it in errors.
Result<std::string> ReadAndClose(int fd, const std::string& path, size_t limit = kNoReadLimit,
                                 bool* tooLarge = nullptr);

// True when something exists at path (any kind); false for ENOENT/ENOTDIR.
bool PathExists(const std::string& path);
// True only for an existing regular file.
bool RegularFileExists(const std::string& path);
// errno-style outcome of lstat: 0 when it exists, ENOENT etc. otherwise.
int StatErrno(const std::string& path);

// Modification time in Unix seconds, or nullopt when the file is missing.
std::optional<int64_t> ModTimeUnix(const std::string& path);

// The names in a folder (no "." or ".."), sorted by name.
Result<std::vector<std::string>> ListDir(const std::string& path);

// Go-style text of an errno: lower-case ("permission denied").
std::string ErrnoText(int err);
// "<op> <path>: <errno text>".
Error PathError(std::string_view op, const std::string& path, int err);

namespace detail {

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

// `base` cut to at most `room` bytes, not inside a UTF-8 sequence: the
// name a temporary carries of its target's (output_file.h), where the
// whole would pass the limit on names.
std::string_view CutName(std::string_view base, size_t room);

// Moves the count of writes on (write_count.h) when it goes out of scope,
// whatever the outcome: for the roads that change a file (a write, a
// removal, a rename).
struct CountedWrite {
  ~CountedWrite();
};


}  // namespace detail

}  // namespace morvelin::fsutil
