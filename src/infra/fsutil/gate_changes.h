// The gate's roads that change a file by its path without writing it (fsutil.h,
// "The gate"): a rename, a move that then sets the moved file's mode and owner,
// and an owner-only folder. Removing a file is RemoveFile, making folders
// MkdirAll (fsutil.h). scripts/check-file-access fails on any other road in
// src/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"

namespace morvelin::fsutil {

// Renames `from` to `to`, replacing what stands at `to` (rename(2): a link
// at `from` is moved as the link, none is followed). "rename <from> <to>:
// <reason>" on failure.
Result<void> RenameFile(const std::string& from, const std::string& to);

// An account to give a file to.
struct FileOwner {
  uint32_t uid = 0;
  uint32_t gid = 0;
};

// Moves the regular file at `from` to `to` (a rename, replacing what stands
// at `to`), then gives the file moved `mode` and, where `owner` is given,
// that owner. The file is opened at `from` first, never through a link and
// without waiting, and its mode and owner are set on that descriptor, so a
// link or another file put at either name meanwhile is never changed.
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
// another account is left as it is. "mkdir <path>: <reason>", "open <path>:
// <reason>" (a link at the name: "not a directory"),
// "chmod <path>: <reason>".
Result<void> MakeOwnerOnlyFolder(const std::string& path);

}  // namespace morvelin::fsutil
