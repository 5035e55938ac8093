// The per-user folder's file helpers are the infra ones (infra/fsutil); the
// configuration code names them as its own. Its files are regular files of
// at most kOwnFileMaxSize (infra/fsutil).
#pragma once

#include "infra/fsutil/fsutil.h"

namespace morvelin::config {
using namespace morvelin::fsutil;

// The home the per-user folder lives in (that of SUDO_USER where it names
// a known account, else the current user's), paths.cpp.
Result<std::string> HomeOfOwnFiles();

// One of the program's own files, read whole: what is no regular file (a
// FIFO, a device, a folder, a link to one) is refused unopened ("open
// <path>: not a regular file"), a longer one past the bound ("read <path>:
// file is larger than 1048576 bytes"), and so is one that an account other
// than this one, root and the home's owner can change, on the way from the
// home down to it (infra/fsutil, ReadOwnFile).
inline Result<std::string> ReadOwnFile(const std::string& path, size_t limit = kOwnFileMaxSize) {
  return fsutil::ReadOwnFile(path, HomeOfOwnFiles().value_or(""), limit);
}

// One of the program's own files, written whole by fsutil::WriteRegularFile
// (what stands at the name and is no regular file is refused, never opened
// nor waited on; a link is written through and kept), judged as the read is
// from the home of the per-user folder down to the folder the file is made
// in, a link's target's folder included.
inline Result<void> WriteRegularFile(const std::string& path, std::string_view data, uint32_t mode = 0600,
                                     bool* openFailed = nullptr) {
  return fsutil::WriteRegularFile(path, data, mode, openFailed, HomeOfOwnFiles().value_or(""));
}
}  // namespace morvelin::config
