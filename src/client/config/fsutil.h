// The per-user folder's file helpers are the infra ones (infra/fsutil); the
// configuration code names them as its own. Its files are regular files of
// at most kOwnFileMaxSize (infra/fsutil).
#pragma once

#include "infra/fsutil/fsutil.h"

namespace morvelin::config {
using namespace morvelin::fsutil;

// One of the program's own files, read whole: what is no regular file (a
// FIFO, a device, a folder, a link to one) is refused unopened for reading
// ("open <path>: not a regular file"), a longer one past the bound ("read
// <path>: file is larger than 1048576 bytes").
inline Result<std::string> ReadOwnFile(const std::string& path) {
  return ReadRegularFile(path, kOwnFileMaxSize);
}

// They are written by WriteRegularFile (what stands at the name and is no
// regular file is refused, never opened nor waited on).
}  // namespace morvelin::config
