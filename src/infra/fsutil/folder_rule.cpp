#include "infra/fsutil/folder_rule.h"

#include <unistd.h>

namespace morvelin::fsutil {

bool OnlyOwnAccountCanChange(int dir) {
  struct stat d {};
  if (::fstat(dir, &d) != 0 || !S_ISDIR(d.st_mode)) return false;
  return (d.st_mode & (S_IWGRP | S_IWOTH)) == 0 && OwnOrRoot(d);
}

bool OwnOrRoot(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

}  // namespace morvelin::fsutil
