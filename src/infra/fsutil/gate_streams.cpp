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
#include <utility>

#include <fmt/format.h>

#include "core/strconv.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/own_file.h"

namespace morvelin::fsutil {

namespace {

// O_CLOEXEC goes into the open itself, as a later fcntl would leave a moment in which another
// thread's exec could inherit the descriptor. The mode counts only when the flags make a file.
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

}  // namespace

int OpenNamedFile(const std::string& path) { return openRetried(path, O_RDONLY); }

namespace {

// A stream buffer that reads a descriptor it owns.
class fdInput : public std::streambuf {
 public:
  explicit fdInput(int fd) : fd_(fd) {}
  ~fdInput() override { ::close(fd_); }
  // A copy would close the same descriptor a second time, perhaps after its number had gone to
  // another file.
  fdInput(const fdInput&) = delete;
  fdInput& operator=(const fdInput&) = delete;

 protected:
  // Hands on whatever one read returns without waiting for a full buffer, so a pipe's data arrives
  // as it comes: a read of 100 bytes sets the end at buf_ + 100, and the next read waits until
  // those are used. End of file and a failed read both end the stream.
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
  // Held inside the object, which makes a namedStream larger than 64 KiB: OpenNamedStream puts it
  // on the heap, not the stack.
  char buf_[64 * 1024];
};

class namedStream : public std::istream {
 public:
  // The base is built before buf_, so it starts with no buffer. Setting the buffer in the body
  // also clears the bad state that a null buffer leaves; without that, every read would fail.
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
  if ((extra & ~O_NOFOLLOW) != 0)
    return failWith(Error(fmt::format("open {}: not opened to be read", strconv::EscapeUnprintable(path))),
                    EINVAL);
  // Walked and judged as ReadOwnFile judges, from the home of the own
  // files, and opened in the folder judged.
  detail::OwnFileRefusal refusal;
  auto fd = detail::OpenOwnFile(path, HomeOfOwnFiles().value_or(""),
                                (extra & O_NOFOLLOW) != 0 ? detail::LastName::kNoLink : detail::LastName::kFollowLink,
                                &refusal);
  // A refusal that carries no errno becomes EIO, so a caller that looks at errno never finds 0 or
  // one left by an earlier call.
  if (!fd) return failWith(fd.error(), refusal.err != 0 ? refusal.err : EIO);
  return *fd;
}

Result<int> OpenOwnFileToWrite(const std::string& path, int flags, mode_t mode) {
  constexpr int kAllowed = O_WRONLY | O_RDWR | O_CREAT | O_APPEND | O_TRUNC | O_EXCL | O_NOFOLLOW;
  // O_RDONLY has no bit of its own, so the access mode is compared under O_ACCMODE: O_RDONLY |
  // O_CREAT holds only allowed bits and is still refused here, before anything is made.
  if ((flags & ~kAllowed) != 0 || (flags & O_ACCMODE) == O_RDONLY)
    return failWith(Error(fmt::format("open {}: not opened to be written", strconv::EscapeUnprintable(path))),
                    EINVAL);
  detail::OwnFileRefusal refusal;
  auto fd = detail::OpenOwnFileToWrite(path, HomeOfOwnFiles().value_or(""), flags, mode, &refusal);
  if (!fd) return failWith(fd.error(), refusal.err != 0 ? refusal.err : EIO);
  return *fd;
}

Result<int> OpenFoundFileIn(const OpenedFolder& folder, const std::string& name, const std::string& path) {
  detail::OwnFileRefusal refusal;
  const detail::InFolder held{&folder, name};
  // There is no `extra` here to allow a link: the last name is always opened with kNoLink.
  auto fd = detail::OpenOwnFile(path, HomeOfOwnFiles().value_or(""), detail::LastName::kNoLink, &refusal, nullptr,
                                &held);
  if (!fd) return failWith(fd.error(), refusal.err != 0 ? refusal.err : EIO);
  return *fd;
}

Result<int> OpenOwnFileToWriteIn(const OpenedFolder& folder, const std::string& name, const std::string& path,
                                 int flags, mode_t mode) {
  // The same set as in OpenOwnFileToWrite; a flag allowed in one and not the other would make the
  // two judge the same request differently.
  constexpr int kAllowed = O_WRONLY | O_RDWR | O_CREAT | O_APPEND | O_TRUNC | O_EXCL | O_NOFOLLOW;
  if ((flags & ~kAllowed) != 0 || (flags & O_ACCMODE) == O_RDONLY)
    return failWith(Error(fmt::format("open {}: not opened to be written", strconv::EscapeUnprintable(path))),
                    EINVAL);
  detail::OwnFileRefusal refusal;
  const detail::InFolder held{&folder, name};
  auto fd = detail::OpenOwnFileToWrite(path, HomeOfOwnFiles().value_or(""), flags, mode, &refusal, nullptr, &held);
  if (!fd) return failWith(fd.error(), refusal.err != 0 ? refusal.err : EIO);
  return *fd;
}

Result<int> OpenFileInSharedFolder(const std::string& path, SharedFile how) {
  auto refused = [&](const std::string& why) {
    return failWith(Error(fmt::format("open {}: refusing a file {}", strconv::EscapeUnprintable(path), why)),
                    EACCES);
  };
  // From here on the file is reached only by walked->dir and the last name, so a folder swapped on
  // the path after the walk cannot lead the later calls elsewhere.
  auto walked = WalkToName(path);
  if (!walked) {
    const std::string& why = walked.error().Message();
    // The errno hangs on the wording of the walk's message: one that begins with "refusing" gives
    // EACCES, any other ENOENT. Rewording it there changes what callers see here.
    return failWith(Error(fmt::format("open {}: {}", strconv::EscapeUnprintable(path), why)),
                    why.starts_with("refusing") ? EACCES : ENOENT);
  }
  if (std::string why; !OnlyTrustedCanChangeWalk(walked->steps, Trusted::kRootAndOwnAccount, &why))
    return refused("another account can change: " + why);
  struct stat folder {}, entry {};
  if (::fstat(walked->dir, &folder) != 0) {
    const int err = errno;
    return failWith(PathError("open", path, err), err);
  }
  // A sticky folder lets no other account rename or remove the file; a
  // folder no other account can write does not either.
  if (!OwnOrRoot(folder) || ((folder.st_mode & S_ISVTX) == 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0))
    return refused("in a folder another account can change");
  int fd = -1;
  // Ends in one of two ways: `entry` describes what stands at the name and fd is still -1, or the
  // file was just made and `entry` tells nothing. Hence the tests of `entry` below ask for fd < 0
  // first. After EEXIST the name is looked up again, and if it has vanished by then, making it is
  // tried once more.
  while (::fstatat(walked->dir, walked->name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    const int err = errno;
    if (err != ENOENT || how != SharedFile::kMakeIfMissing) return failWith(PathError("open", path, err), err);
    do {
      fd = ::openat(walked->dir, walked->name.c_str(),
                    O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) break;
    // Another run made it meanwhile: it is judged as one found there.
    if (errno != EEXIST) {
      const int made = errno;
      return failWith(PathError("open", path, made), made);
    }
  }
  if (fd < 0 && S_ISLNK(entry.st_mode))
    return failWith(Error(fmt::format("open {}: a link", strconv::EscapeUnprintable(path))), ELOOP);
  if (fd < 0 && !S_ISREG(entry.st_mode))
    return failWith(Error(fmt::format("open {}: not a regular file", strconv::EscapeUnprintable(path))),
                    EINVAL);
  // The name may have changed since fstatat: O_NOFOLLOW turns a new link into ELOOP, and
  // O_NONBLOCK keeps a new FIFO from holding up the open. That flag is dropped again before the
  // descriptor is returned.
  while (fd < 0) {
    fd = ::openat(walked->dir, walked->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) break;
  }
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP)
      return failWith(Error(fmt::format("open {}: a link", strconv::EscapeUnprintable(path))), ELOOP);
    return failWith(PathError("open", path, err), err);
  }
  // The verdict rests on the opened file itself, not on the earlier `entry`, which may describe
  // another one. A file just made passes through the same checks.
  struct stat now {};
  std::string why;
  if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) {
    ::close(fd);
    return failWith(Error(fmt::format("open {}: not a regular file", strconv::EscapeUnprintable(path))),
                    EINVAL);
  }
  // The first reason that fits is the one reported. A link count of 2 means the file has a second
  // name, perhaps in a folder that was never judged.
  if (!OwnOrRoot(now)) why = "owned by another account";
  else if ((now.st_mode & (S_IWGRP | S_IWOTH)) != 0) why = "writable by group or others";
  else if (now.st_nlink != 1) why = "with another link";
  if (!why.empty()) {
    ::close(fd);
    return refused(why);
  }
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int OpenFolder(const std::string& path, int extra) {
  return openRetried(path, O_RDONLY | O_DIRECTORY | extra);
}

namespace {

// Whether a path is one of the devices the program opens: /dev/null,
// /dev/tty, or one of its own descriptors by /proc/self/fd/<n>.
bool KnownDevice(const std::string& path) {
  if (path == "/dev/null" || path == "/dev/tty") return true;
  constexpr std::string_view kOwnFd = "/proc/self/fd/";
  if (!path.starts_with(kOwnFd)) return false;
  const std::string_view n = std::string_view(path).substr(kOwnFd.size());
  // Digits alone leave no room for a further path: "/proc/self/fd/12" gives "12" and passes, while
  // "0/../../environ" fails at the slash. Ten digits are enough for the largest 32-bit int,
  // 2147483647.
  return !n.empty() && n.size() <= 10 && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int OpenDevice(const std::string& path, int flags) {
  if (!KnownDevice(path)) {
    errno = EINVAL;
    return -1;
  }
  // Not done by openRetried, which would add O_CLOEXEC to every descriptor.
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int CreateTempFile(std::string& pattern, int suffixLength) {
  int fd;
  do {
    // The X's are overwritten inside the caller's string, whose length stays the same. With
    // "tmp-XXXXXX.pem" and a suffix length of 4, ".pem" is kept.
    fd = ::mkostemps(pattern.data(), suffixLength, O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool CreateTempFolder(std::string& pattern) { return ::mkdtemp(pattern.data()) != nullptr; }

namespace {

// Only true folders are entered, since lstat does not follow links; a link back to a parent
// therefore cannot make the recursion endless.
void collectRegularFiles(const std::string& folder, std::vector<std::string>& out) {
  auto names = ListDir(folder);
  if (!names) return;
  for (const std::string& name : *names) {
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    // The order of the tests matters: for a link, stat overwrites `st` with the target's data, so
    // whether the name is a folder or a link must be settled before.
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
  // Listed once just for its error, because collectRegularFiles passes over a folder it cannot
  // list, the topmost included.
  MORVELIN_TRY_VOID(ListDir(folder));
  std::vector<std::string> out;
  collectRegularFiles(folder, out);
  // Whole paths are compared, so "a/b/three.log" comes before "a/two.log", and both before
  // "one.log".
  std::sort(out.begin(), out.end());
  return out;
}

int ForeignCodeBinding() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizer runtimes do not work with RTLD_DEEPBIND, so their builds add no flag.
  return 0;
#else
  return RTLD_DEEPBIND;
#endif
}

void* LoadSystemLibrary(const std::string& name, int flags, std::string* why) {
  // dlopen takes a name with a slash as a path and skips its search of the library folders.
  if (name.empty() || name.find('/') != std::string::npos) {
    if (why != nullptr) *why = name + ": not the name of a system library";
    return nullptr;
  }
  void* handle = ::dlopen(name.c_str(), flags | ForeignCodeBinding());
  if (handle == nullptr && why != nullptr) {
    // dlerror clears its message when called, so it is asked once and the answer kept.
    const char* text = ::dlerror();
    *why = text == nullptr ? name + ": cannot be loaded" : text;
  }
  return handle;
}

}  // namespace morvelin::fsutil
