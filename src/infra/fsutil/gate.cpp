// The gate's roads that are not the own files' readers and writers
// (fsutil.cpp): the files the user names, code to load, and file names made
// from outside values.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/own_file.h"

namespace morvelin::fsutil {

Result<std::string> ReadNamedFile(const std::string& path, size_t limit, bool* tooLarge) {
  return ReadFile(path, limit, tooLarge);
}

Result<void*> LoadModuleFile(const std::string& path, int flags, ModuleFailure* failure) {
  detail::OwnFileRefusal refusal;
  auto fd = detail::OpenOwnFile(path, "", failure != nullptr && failure->linkRefused ? detail::LastName::kNoLink
                                                                                      : detail::LastName::kFollowLink,
                                &refusal);
  if (!fd) {
    if (failure != nullptr) {
      failure->refused = refusal.kind != detail::OwnFileRefusal::Kind::kCannotOpen;
      failure->reason = refusal.reason;
    }
    return Fail(fd.error());
  }
  // The loader maps the very file judged. Its descriptor stays open for the
  // life of the process: the loader knows the module by this name from now
  // on, and a number closed and handed out again would name another file
  // that it took for this one.
  const std::string opened = "/proc/self/fd/" + std::to_string(*fd);
  void* handle = ::dlopen(opened.c_str(), flags);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    ::close(*fd);
    std::string text = why != nullptr ? why : "cannot be loaded";
    if (text.starts_with(opened + ": ")) text.erase(0, opened.size() + 2);
    if (failure != nullptr) {
      failure->loader = true;
      failure->reason = text;
    }
    return Fail("{}: {}", path, text);
  }
  return handle;
}

static_assert(kFileNameMaxBytes == NAME_MAX);

Result<std::string> FileNameOfValue(std::string_view value, std::string_view what, size_t addedBytes) {
  if (value.empty()) return Fail("the {} is empty and cannot name a file", what);
  if (value == "." || value == "..") return Fail("the {} cannot name a file: it is \"{}\"", what, value);
  for (unsigned char c : value) {
    if (c == '/') return Fail("the {} cannot name a file: it holds \"/\"", what);
    if (c < 0x20 || c == 0x7f) return Fail("the {} cannot name a file: it holds a control character", what);
  }
  if (addedBytes > kFileNameMaxBytes || value.size() > kFileNameMaxBytes - addedBytes) {
    if (addedBytes == 0)
      return Fail("the {} cannot name a file: it is {} bytes long, past the {} bytes of a file name", what,
                  value.size(), kFileNameMaxBytes);
    return Fail("the {} cannot name a file: it is {} bytes long, and with the {} bytes added to it its file name "
                "passes the {} bytes of a file name",
                what, value.size(), addedBytes, kFileNameMaxBytes);
  }
  return std::string(value);
}

Result<void> NothingButAFileAt(const std::string& path, std::string_view what) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) return {};
    return Fail("the {} {} cannot be used: {}", what, path, ErrnoText(err));
  }
  if (S_ISREG(st.st_mode)) return {};
  const char* kind = S_ISDIR(st.st_mode)                          ? "a folder"
                     : S_ISFIFO(st.st_mode)                       ? "a FIFO"
                     : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                     : S_ISSOCK(st.st_mode)                       ? "a socket"
                                                                  : "not a regular file";
  return Fail("the {} {} is {}", what, path, kind);
}

}  // namespace morvelin::fsutil
