// The gate's roads that are not the own files' readers and writers
// (fsutil.cpp): the files the user names, code to load, and file names made
// from outside values.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "infra/fsutil/fsutil.h"

namespace morvelin::fsutil {

Result<std::string> ReadNamedFile(const std::string& path, size_t limit, bool* tooLarge) {
  return ReadFile(path, limit, tooLarge);
}

Result<void*> LoadModuleFile(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Fail(PathError("open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail("open {}: not a regular file", path);
  }
  // The descriptor stays open for the life of the process: the loader knows
  // the module by this name from now on.
  const std::string opened = "/proc/self/fd/" + std::to_string(fd);
  void* handle = ::dlopen(opened.c_str(), flags);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    ::close(fd);
    return Fail("{}: {}", path, why == nullptr ? "cannot be loaded" : why);
  }
  return handle;
}

Result<std::string> FileNameOfValue(std::string_view value, std::string_view what) {
  if (value.empty()) return Fail("the {} is empty and cannot name a file", what);
  if (value == "." || value == "..") return Fail("the {} cannot name a file: it is \"{}\"", what, value);
  for (unsigned char c : value) {
    if (c == '/') return Fail("the {} cannot name a file: it holds \"/\"", what);
    if (c < 0x20 || c == 0x7f) return Fail("the {} cannot name a file: it holds a control character", what);
  }
  return std::string(value);
}

}  // namespace morvelin::fsutil
