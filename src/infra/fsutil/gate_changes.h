// The gate's roads that change a file by its path without writing it (fsutil.h,
// "The gate"): a removal and a rename, each named for where the file is, a
// move that then sets the moved file's mode and owner, and an owner-only
// folder. Making folders is MkdirAll (fsutil.h). Each walks the path one name
// at a time (folder_rule.h, WalkToName), judges the folder that holds the
// name, and changes the name in that very folder, by its descriptor: no
// folder or link swapped on the way meanwhile can lead the change
// elsewhere. scripts/check-file-access fails on any other road in src/, and
// on a change of a name by its path within infra/fsutil itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/fsutil/output_file.h"

namespace morvelin::fsutil {

// Removes a file of the program's own (a profile, a record, a cache, a key
// it made, a spooled log: a file it found in the home or in a folder a
// setting or a variable names), where the own-file rule passes the folder
// that holds it (fsutil.h, ReadOwnFile: every folder and link from the home
// of the own files, or from "/", trusting root, this account and the
// home's owner). The last name is never followed: a link there is removed
// as the link, and what it leads to is never touched; an emptied folder is
// removed as a folder. A name that is missing is missing whatever its
// folder. Failures: "remove <path>: <reason>" (`notExist` tells the reason
// was that nothing stood there, or a folder on the way was missing), or the
// refusal "remove <path>: refused, another account can change it: ...; fix:
// ...".
Result<void> RemoveOwnFile(const std::string& path, bool* notExist = nullptr);

// How long a temporary of a write stands unchanged before it counts as left
// by a write that was cut short: a write runs from its temporary's first
// byte to the rename within moments.
inline constexpr int64_t kStaleTemporarySeconds = 60;

// Removes from `folder`, a folder of the program's own files, what writes
// cut short left there: the temporaries of `naming` (output_file.h; of the
// file named `target` only, where given), each a regular file of this
// account's with one link, not written for more than
// kStaleTemporarySeconds before `now` (Unix seconds; none: the system's
// clock). Anything else is left as it is: a younger
// temporary (a write of another run may be under way), another account's,
// a link, a folder, a name of another pattern. Each is removed as
// RemoveOwnFile removes a file, by its folder's own-file rule. Every write
// of a file through OutputFile runs it for that file's own temporaries; the
// writer of a folder also runs it, for every file's, where it takes the
// folder's lock (file_lock.h of the client's configuration) or reads the
// folder's files. Only names that carry the program's mark
// (kTemporaryMark, output_file.h) are temporaries: a user's file beside
// the one written ("<file>.tmp.backup") never is, nor the unmarked ones of
// earlier versions. The first failure is returned, after the rest were
// tried; a missing folder has nothing in it. The rule (the names,
// OutputFile::IsTemporaryName, and what goes) and its loop are
// gate_changes.cpp's alone, the one sweep of every folder: the program's
// own files', the modules kept (gate.cpp) and the records of kept tokens.
Result<void> RemoveStaleTemporaries(const std::string& folder, OutputFile::Naming naming = kWholeFileTemporary,
                                    std::string_view target = {}, std::optional<int64_t> now = std::nullopt);

// RemoveOwnFile for a file of the system (a cron or unit file under /etc):
// judged from "/", trusting root and this account alone.
Result<void> RemoveSystemFile(const std::string& path, bool* notExist = nullptr);

// RemoveOwnFile and RemoveSystemFile of the name `name` in an opened folder
// (opened_folder.h), by its descriptor, the folder judged on the steps of the
// walk that opened it; `path` names it in messages. RemoveStaleTemporaries
// of that folder.
Result<void> RemoveOwnFileIn(const OpenedFolder& folder, const std::string& name, const std::string& path,
                             bool* notExist = nullptr);
Result<void> RemoveSystemFileIn(const OpenedFolder& folder, const std::string& name, const std::string& path,
                                bool* notExist = nullptr);
Result<void> RemoveStaleTemporariesIn(const OpenedFolder& folder, OutputFile::Naming naming = kWholeFileTemporary,
                                      std::string_view target = {}, std::optional<int64_t> now = std::nullopt);

// RemoveOwnFile for what the program made itself by CreateTempFile or
// CreateTempFolder (gate_streams.h) in a temporary folder (TMPDIR, /tmp): a
// file, or its folder once emptied. In a sticky folder of root's or this
// account's (/tmp) the name of this account's own entry is its alone (no
// other account can remove or rename it), so the folder passes there where
// the entry at the name is this account's; the folders on the way to it are
// judged as the own-file rule judges them from "/". Elsewhere the folder is
// judged as RemoveSystemFile judges it.
Result<void> RemoveTempFile(const std::string& path, bool* notExist = nullptr);

// Renames the file `from` of the program's own to `to` (a settings file of
// an older installation taken over, a new copy put in place), replacing
// what stands at `to`. Both folders are judged as RemoveOwnFile judges its
// folder, and what is moved as ReadOwnFile judges a file (root's, this
// account's or the home owner's, and no other account can write it by its
// mode); a link at `from` is moved as the link (judged by its owner; what it
// leads to is judged where it is read), and a link at `to` is kept, as
// WriteRegularFile keeps it: the file it leads to is replaced, in that
// file's own folder, which must be the folder of `from` (a file made to
// replace it elsewhere is written through the link: WriteRegularFile, or
// OutputFile with kThroughLink): "rename <from> <to>: <to> is a link, and
// <from> lies in another folder than the file it leads to: write through
// the link (...)". Failures: "rename <from> <to>: <reason>" (two
// folders on different file systems: "invalid cross-device link"),
// "rename <from>: not a regular file", or the refusal
// "rename <from|to>: refused, another account can change it: ...; fix:
// ...".
Result<void> RenameOwnFile(const std::string& from, const std::string& to);

// An account to give a file to.
struct FileOwner {
  uint32_t uid = 0;
  uint32_t gid = 0;
};

// Moves the regular file at `from` to `to` (a rename, replacing what stands
// at `to`), then gives the file moved `mode` and, where `owner` is given,
// that owner. The file is opened at `from` first, never through a link and
// without waiting, and its mode and owner are set on that descriptor, so a
// link or another file put at either name meanwhile is never changed. Both
// names are walked and changed in the folders the walks opened; the folder
// of `to`, where the file will be run from, is judged as RemoveOwnFile
// judges its folder ("move <to>: refused, another account can change it:
// ...; fix: ..."); that of `from` is where the user put the file.
// Failures: "open <from>: <reason>" ("not a regular file" for a link, a
// FIFO, a folder), "rename <from>: <reason>", "move <to>: the file was
// replaced while it was being moved" (what stands at `to` after the rename
// is not the file moved: nothing is changed), "chmod <to>: <reason>",
// "chown <to>: <reason>".
Result<void> MoveFileAndSet(const std::string& from, const std::string& to, uint32_t mode,
                            const std::optional<FileOwner>& owner = std::nullopt);
// Tests: called just after MoveFileAndSet's rename, before it looks at what
// stands at `to` (null: none).
void SetAfterMoveForTests(void (*hook)(const std::string& to));

// MkdirAll(path); then the folder at `path`, opened without following a
// link, gets mode 0700 where it is this account's and has another (a umask
// that took the owner's bits away, or a folder made before). A folder of
// the account whose home holds it, run by another (under sudo), is left as
// it is; one of any other account is refused: "mkdir <path>: the folder
// belongs to uid N, another account than this one (uid M): it is not
// used". "mkdir <path>: <reason>", "open <path>: <reason>" (a link at the
// name: "not a directory"), "chmod <path>: <reason>".
Result<void> MakeOwnerOnlyFolder(const std::string& path);

}  // namespace morvelin::fsutil
