#include "infra/fsutil/fsutil.h"

#include "infra/fsutil/output_file.h"
#include "infra/fsutil/write_count.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <utility>

namespace morvelin::fsutil {

std::string ErrnoText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z')) {
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  }
  return s;
}

Error PathError(std::string_view op, const std::string& path, int err) {
  return Errorf("{} {}: {}", op, path, ErrnoText(err));
}

namespace {

Result<std::string> HomeFromPasswd(bool byName, const std::string& name) {
  long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (bufSize <= 0) bufSize = 16384;
  std::vector<char> buf(static_cast<size_t>(bufSize));
  passwd pw{};
  passwd* out = nullptr;
  int rc = byName ? getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &out)
                  : getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out);
  if (out == nullptr) {
    if (byName) {
      if (rc != 0) return Fail("user: lookup username {}: {}", name, ErrnoText(rc));
      return Fail("user: unknown user {}", name);
    }
    return Fail("user: unknown userid {}", getuid());
  }
  return std::string(pw.pw_dir != nullptr ? pw.pw_dir : "");
}

}  // namespace

Result<std::string> CurrentUserHome() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return std::string(h);
  return HomeFromPasswd(false, "");
}

Result<std::string> UserHomeByName(const std::string& name) { return HomeFromPasswd(true, name); }

Result<void> MkdirAll(const std::string& path) {
  if (path.empty()) return {};
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(PathError("mkdir", path, ENOTDIR));
  }
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (auto slash = p.find_last_of('/'); slash != std::string::npos && slash > 0) {
    MORVELIN_TRY_VOID(MkdirAll(p.substr(0, slash)));
  }
  if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return Fail(PathError("mkdir", p, errno));
  return {};
}

namespace {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The folder of a path and its last element.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// `base` cut to at most `room` bytes, not inside a UTF-8 sequence.
std::string_view CutName(std::string_view base, size_t room) {
  if (base.size() <= room) return base;
  size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
  return base.substr(0, cut);
}

// The temporary's path for a target: its folder, lead, the base shortened
// to fit the folder's limit on names, and tail.
std::string TempPathFor(const std::string& target, OutputFile::Naming naming) {
  auto [dir, base] = SplitPath(target);
  long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;
  const size_t fixed = naming.lead.size() + naming.tail.size();
  const size_t room = static_cast<size_t>(limit) > fixed ? static_cast<size_t>(limit) - fixed : 0;
  std::string out = dir == "/" ? "/" : dir + "/";
  out.append(naming.lead).append(CutName(base, room)).append(naming.tail);
  return out;
}

// Whether an account other than this process's own and root may change the
// names in a folder: it is group- or world-writable, or another account owns
// it. A folder that cannot be looked at counts as such.
bool OthersMayWrite(const std::string& dir) {
  struct stat d {};
  if (::stat(dir.c_str(), &d) != 0) return true;
  const uid_t me = ::geteuid();
  return (d.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (d.st_uid != me && d.st_uid != 0);
}

// How a target is written: 0 through a temporary, 1 in place, or -1 when it
// is refused (`refused` then holds the reason). `st` gets what the target
// resolves to (st_mode 0 when nothing is there); `link` tells whether the
// name itself is a link.
//
// Another account may plant a name in a folder it can write. Such a link is
// not followed where the kernel's own rule for sticky, world-writable
// folders would refuse it (owned by neither this process's account nor the
// folder's owner), whatever the kernel's setting; and a FIFO or device that
// is owned by neither this account nor root is not written when another
// account can change the folder of its name or of its real place: its owner
// would read what is written.
int TargetKind(const std::string& target, struct stat* st, bool* link, std::string* refused) {
  *st = {};
  *link = false;
  const uid_t me = ::geteuid();
  struct stat lst {};
  if (::lstat(target.c_str(), &lst) != 0) return 0;
  const std::string dir = SplitPath(target).first;
  if (S_ISLNK(lst.st_mode)) {
    *link = true;
    struct stat d {};
    const bool known = ::stat(dir.c_str(), &d) == 0;
    const bool shared = !known || (d.st_mode & (S_ISVTX | S_IWOTH)) != 0;
    if (shared && lst.st_uid != me && (!known || lst.st_uid != d.st_uid)) {
      *refused = "refusing to follow a link owned by another account (uid " + std::to_string(lst.st_uid) +
                 ") in a sticky or world-writable folder";
      return -1;
    }
    // A link to nothing is replaced like a missing file.
    if (::stat(target.c_str(), st) != 0) {
      *st = {};
      return 0;
    }
  } else {
    *st = lst;
  }
  if (S_ISSOCK(st->st_mode)) *refused = "refusing to write to a socket";
  if (S_ISBLK(st->st_mode)) *refused = "refusing to write to a block device";
  if (!refused->empty()) return -1;
  if (!S_ISCHR(st->st_mode) && !S_ISFIFO(st->st_mode)) return 0;
  if (st->st_uid != me && st->st_uid != 0) {
    bool exposed = OthersMayWrite(dir);
    if (!exposed) {
      if (char* real = ::realpath(target.c_str(), nullptr); real != nullptr) {
        exposed = OthersMayWrite(SplitPath(real).first);
        std::free(real);
      }
    }
    if (exposed) {
      *refused = std::string("refusing to write to a ") + (S_ISFIFO(st->st_mode) ? "FIFO" : "device") +
                 " owned by another account (uid " + std::to_string(st->st_uid) +
                 ") in a folder another account can write";
      return -1;
    }
  }
  return 1;
}

}  // namespace

std::string OutputFile::TempPattern(const std::string& target, Naming naming) {
  std::string path = TempPathFor(target, naming);
  if (auto x = path.rfind("XXXXXX"); x != std::string::npos) {
    path = path.substr(0, x) + '*' + path.substr(x + 6);
  }
  return path;
}

Result<OutputFile> OutputFile::Open(const std::string& target, Naming naming, uint32_t mode, Failure* failure,
                                    unsigned flags) {
  auto fail = [&](std::string_view op, int err) -> Result<OutputFile> {
    if (failure != nullptr) *failure = {op, err};
    return Fail(PathError("open", target, err));
  };
  OutputFile out;
  out.target_ = target;
  std::string refused;
  struct stat st {};
  bool link = false;
  const int kind = TargetKind(target, &st, &link, &refused);
  if (kind < 0) {
    if (failure != nullptr) *failure = {"open", EPERM};
    return Fail("open {}: {}", target, refused);
  }
  if (kind == 1) {
    const bool noWait = (flags & kNoWaitForReader) != 0 && S_ISFIFO(st.st_mode);
    // A name that was no link must not become one before the open.
    out.fd_ = ::open(target.c_str(),
                     O_WRONLY | O_CLOEXEC | O_NOCTTY | (link ? 0 : O_NOFOLLOW) | (noWait ? O_NONBLOCK : 0));
    if (out.fd_ < 0) {
      if (noWait && errno == ENXIO) {
        if (failure != nullptr) *failure = {"open", ENXIO};
        return Fail("open {}: the FIFO has no reader", target);
      }
      return fail("open", errno);
    }
    // What was opened is what was looked at, or nothing is written.
    if (struct stat now {}; ::fstat(out.fd_, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
      if (failure != nullptr) *failure = {"open", EAGAIN};
      return Fail("open {}: the file was replaced while it was being opened", target);
    }
    // Once a reader is there, writes wait for it as usual.
    if (noWait) (void)::fcntl(out.fd_, F_SETFL, ::fcntl(out.fd_, F_GETFL) & ~O_NONBLOCK);
    out.inPlace_ = true;
    return out;
  }
  // Only a file of this account's own lends its bits to the new one.
  if ((flags & kKeepMode) != 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) mode = st.st_mode & 07777;
  out.temp_ = TempPathFor(target, naming);
  const size_t x = out.temp_.rfind("XXXXXX");
  const int suffix = x == std::string::npos ? 0 : static_cast<int>(out.temp_.size() - x - 6);
  out.fd_ = ::mkostemps(out.temp_.data(), suffix, O_CLOEXEC);  // mode 0600
  if (out.fd_ < 0) return fail("createtemp", errno);
  out.registration_ = TempFileRegistration(out.temp_);
  // The process mask must not narrow what the caller asked for.
  (void)::fchmod(out.fd_, mode);
  return out;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      inPlace_(other.inPlace_),
      committed_(std::exchange(other.committed_, true)),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      registration_(std::move(other.registration_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !inPlace_ && !temp_.empty()) ::unlink(temp_.c_str());
    fd_ = std::exchange(other.fd_, -1);
    inPlace_ = other.inPlace_;
    committed_ = std::exchange(other.committed_, true);
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    registration_ = std::move(other.registration_);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!committed_ && !inPlace_ && !temp_.empty()) ::unlink(temp_.c_str());
  registration_.Release();
}

Result<void> OutputFile::Commit(bool syncFolder, Failure* failure) {
  auto fail = [&](std::string_view op, int err) -> Result<void> {
    if (failure != nullptr) *failure = {op, err};
    return Fail(PathError(op, target_, err));
  };
  if (committed_) return {};
  if (fd_ < 0) return fail("close", EBADF);
  if (!inPlace_ && ::fsync(fd_) != 0) return fail("sync", errno);
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return fail("close", errno);
  if (inPlace_) {
    committed_ = true;
    return {};
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail("rename", errno);
  committed_ = true;
  registration_.Release();
  if (syncFolder) {
    if (int dfd = ::open(SplitPath(target_).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
      (void)::fsync(dfd);
      ::close(dfd);
    }
  }
  return {};
}

namespace {

std::atomic<uint64_t> gWriteGeneration{0};

// Moves the write count on when it goes out of scope, whatever the outcome
// (a failed write may still have changed the file).
struct countWrite {
  ~countWrite() { gWriteGeneration.fetch_add(1, std::memory_order_acq_rel); }
};

// WriteFileAtomic, through an OutputFile (a device or FIFO is written in
// place); `renameErr` gets the errno of a refused rename (0 otherwise).
Result<void> writeAtomic(const std::string& path, std::string_view data, uint32_t mode, bool* openFailed,
                         int* renameErr) {
  if (renameErr != nullptr) *renameErr = 0;
  if (openFailed != nullptr) *openFailed = true;
  MORVELIN_TRY(out, OutputFile::Open(path, {".", ".tmp-XXXXXX"}, mode));
  if (openFailed != nullptr) *openFailed = false;
  if (!WriteAll(out.fd(), data)) return Fail(PathError("write", path, errno));
  OutputFile::Failure failure;
  auto r = out.Commit(true, &failure);
  if (!r && failure.op == "rename" && renameErr != nullptr) *renameErr = failure.err;
  return r;
}

}  // namespace

uint64_t WriteGeneration() { return gWriteGeneration.load(std::memory_order_acquire); }

Result<void> WriteFileAtomic(const std::string& path, std::string_view data, uint32_t mode,
                             bool* openFailed) {
  countWrite counted;
  return writeAtomic(path, data, mode, openFailed, nullptr);
}

Result<void> WriteFileAtomicOrInPlace(const std::string& path, std::string_view data, uint32_t mode,
                                      bool* openFailed) {
  countWrite counted;
  int renameErr = 0;
  auto r = writeAtomic(path, data, mode, openFailed, &renameErr);
  if (r || (renameErr != EBUSY && renameErr != EXDEV)) return r;
  // A file mounted on its own cannot be replaced: its complete new content
  // is copied into it instead, never through a link.
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(PathError("open", path, errno));
  (void)::fchmod(fd, mode);
  if (!WriteAll(fd, data) || ::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return Fail(PathError("write", path, err));
  }
  if (::close(fd) != 0) return Fail(PathError("close", path, errno));
  return {};
}

Result<std::string> ReadFile(const std::string& path, size_t limit, bool* tooLarge) {
  if (tooLarge != nullptr) *tooLarge = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(PathError("open", path, errno));
  return ReadAndClose(fd, path, limit, tooLarge);
}

Result<std::string> ReadAndClose(int fd, const std::string& path, size_t limit, bool* tooLarge) {
  if (tooLarge != nullptr) *tooLarge = false;
  auto refuse = [&]() -> Result<std::string> {
    ::close(fd);
    if (tooLarge != nullptr) *tooLarge = true;
    return Fail("read {}: file is larger than {} bytes", path, limit);
  };
  std::string out;
  // One buffer of the file's size rather than one grown while reading; a
  // file that tells a size above the limit is refused unread.
  if (struct stat st {}; ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    if (static_cast<uint64_t>(st.st_size) > limit) return refuse();
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Fail(PathError("read", path, err));
    }
    if (n == 0) break;
    if (static_cast<size_t>(n) > limit - out.size()) return refuse();
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

int StatErrno(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? 0 : errno;
}

bool PathExists(const std::string& path) { return StatErrno(path) == 0; }

bool RegularFileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<void> RemoveFile(const std::string& path, bool* notExist) {
  if (notExist != nullptr) *notExist = false;
  countWrite counted;
  if (::unlink(path.c_str()) == 0) return {};
  int err = errno;
  if (err == EISDIR || err == EPERM) {
    if (::rmdir(path.c_str()) == 0) return {};
  }
  if (notExist != nullptr) *notExist = err == ENOENT;
  return Fail(PathError("remove", path, err));
}

std::optional<int64_t> ModTimeUnix(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_mtim.tv_sec);
}

Result<std::vector<std::string>> ListDir(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return Fail(PathError("open", path, errno));
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    names.push_back(std::move(n));
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace morvelin::fsutil
