// Who may change what stands in a folder: the one rule by which the output
// files keep an administrator's mode and by which the program's modules are
// taken from disk.
#pragma once

#include <sys/stat.h>

namespace morvelin::fsutil {

// Whether no account but this process's own and root can change the names
// in an opened folder: it is owned by root or this account and has no group
// or world write bit. Judged on the descriptor, never on a path looked at
// before; a folder that cannot be looked at fails the rule.
bool OnlyOwnAccountCanChange(int dir);

// Whether a file belongs to this process's own account or to root.
bool OwnOrRoot(const struct stat& st);

}  // namespace morvelin::fsutil
