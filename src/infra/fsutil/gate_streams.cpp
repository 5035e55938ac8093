// The gate's roads for descriptors, temporary files and system libraries
// (gate_streams.h).
#include "infra/fsutil/gate_streams.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "infra/fsutil/fsutil.h"

namespace morvelin::fsutil {

namespace {

int openRetried(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A failure with errno left at `err` for the caller (the error is made
// first: making it may change errno).
Result<int> failWith(Error e, int err) {
  Result<int> failed = Fail(std::move(e));
  errno = err;
  return failed;
}

Result<int> notRegular(const std::string& path) {
  return failWith(Error(fmt::format("open {}: not a regular file", path)), EINVAL);
}

// The descriptor when it is a regular file, else closed and refused.
Result<int> regularOnly(int fd, const std::string& path) {
  if (fd < 0) {
    const int err = errno;
    return failWith(PathError("open", path, err), err);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return notRegular(path);
  }
  return fd;
}

}  // namespace

int OpenNamedFile(const std::string& path) { return openRetried(path, O_RDONLY); }

namespace {

// A stream buffer that reads a descriptor it owns.
class fdInput : public std::streambuf {
 public:
  explicit fdInput(int fd) : fd_(fd) {}
  ~fdInput() override { ::close(fd_); }
  fdInput(const fdInput&) = delete;
  fdInput& operator=(const fdInput&) = delete;

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ssize_t n;
    do {
      n = ::read(fd_, buf_, sizeof buf_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return traits_type::eof();
    setg(buf_, buf_, buf_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  int fd_;
  char buf_[64 * 1024];
};

class namedStream : public std::istream {
 public:
  explicit namedStream(int fd) : std::istream(nullptr), buf_(fd) { rdbuf(&buf_); }

 private:
  fdInput buf_;
};

}  // namespace

std::unique_ptr<std::istream> OpenNamedStream(const std::string& path) {
  const int fd = OpenNamedFile(path);
  if (fd < 0) return nullptr;
  return std::make_unique<namedStream>(fd);
}

Result<void> WriteNamedFile(const std::string& path, std::string_view data, uint32_t mode, bool* openFailed) {
  return WriteFileAtomic(path, data, mode, openFailed);
}

Result<int> OpenFoundFile(const std::string& path, int extra) {
  // The kind is looked at before the open where it can be: a FIFO is
  // refused unopened, and one put at the name since is not waited on.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return notRegular(path);
  return regularOnly(openRetried(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | extra), path);
}

Result<int> OpenOwnFileToWrite(const std::string& path, int flags, mode_t mode) {
  constexpr int kAllowed = O_WRONLY | O_RDWR | O_CREAT | O_APPEND | O_TRUNC | O_EXCL | O_NOFOLLOW;
  if ((flags & ~kAllowed) != 0 || (flags & O_ACCMODE) == O_RDONLY)
    return failWith(Error(fmt::format("open {}: not opened to be written", path)), EINVAL);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return notRegular(path);
  // O_TRUNC waits for the kind: a device or FIFO put at the name since the
  // look is refused before anything is cut or written.
  const bool truncate = (flags & O_TRUNC) != 0;
  MORVELIN_TRY(fd, regularOnly(openRetried(path, (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY, mode), path));
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  if (truncate && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    return failWith(PathError("truncate", path, err), err);
  }
  return fd;
}

int OpenFolder(const std::string& path, int extra) {
  return openRetried(path, O_RDONLY | O_DIRECTORY | extra);
}

int OpenDevice(const std::string& path, int flags) {
  if (!path.starts_with("/dev/") && !path.starts_with("/proc/self/fd/")) {
    errno = EINVAL;
    return -1;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int CreateTempFile(std::string& pattern, int suffixLength) {
  int fd;
  do {
    fd = ::mkostemps(pattern.data(), suffixLength, O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool CreateTempFolder(std::string& pattern) { return ::mkdtemp(pattern.data()) != nullptr; }

namespace {

void collectRegularFiles(const std::string& folder, std::vector<std::string>& out) {
  auto names = ListDir(folder);
  if (!names) return;
  for (const std::string& name : *names) {
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      collectRegularFiles(path, out);
    } else if (S_ISREG(st.st_mode) ||
               (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))) {
      out.push_back(path);
    }
  }
}

}  // namespace

Result<std::vector<std::string>> RegularFilesUnder(const std::string& folder) {
  MORVELIN_TRY_VOID(ListDir(folder));
  std::vector<std::string> out;
  collectRegularFiles(folder, out);
  std::sort(out.begin(), out.end());
  return out;
}

void* LoadSystemLibrary(const std::string& name, int flags, std::string* why) {
  if (name.empty() || name.find('/') != std::string::npos) {
    if (why != nullptr) *why = name + ": not the name of a system library";
    return nullptr;
  }
  void* handle = ::dlopen(name.c_str(), flags);
  if (handle == nullptr && why != nullptr) {
    const char* text = ::dlerror();
    *why = text == nullptr ? name + ": cannot be loaded" : text;
  }
  return handle;
}

}  // namespace morvelin::fsutil
