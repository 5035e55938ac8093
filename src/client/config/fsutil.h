// The per-user folder's file helpers are the infra ones (infra/fsutil), its
// removals and renames those of gate_changes.h; the configuration code
// names them as its own. Its files are regular files of
// at most kOwnFileMaxSize (infra/fsutil), read with ReadOwnFile and written
// with WriteRegularFile, which find the home of the per-user folder
// themselves (HomeOfOwnFiles: that of SUDO_USER where it names a known
// account, else the current user's) and judge a read and a write of the same
// file alike.
#pragma once

#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"

namespace morvelin::config {
using namespace morvelin::fsutil;
}  // namespace morvelin::config
