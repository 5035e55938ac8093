#include "infra/fsutil/fsutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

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

std::string RandomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::to_string(rng() % 1000000000ULL);
}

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

}  // namespace

namespace {

// WriteFileAtomic; `renameErr` gets the errno of a refused rename (0 otherwise).
Result<void> writeAtomic(const std::string& path, std::string_view data, uint32_t mode, bool* openFailed,
                         int* renameErr) {
  if (renameErr != nullptr) *renameErr = 0;
  if (openFailed != nullptr) *openFailed = true;
  std::string dir = ".";
  std::string base = path;
  if (auto slash = path.find_last_of('/'); slash != std::string::npos) {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = (dir == "/" ? "" : dir) + "/." + base + ".tmp-" + RandomSuffix();
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return Fail(PathError("open", path, errno));
  }
  if (fd < 0) return Fail(PathError("open", path, EEXIST));
  if (openFailed != nullptr) *openFailed = false;
  // The process mask must not narrow what the caller asked for.
  (void)::fchmod(fd, mode);
  auto fail = [&](std::string_view op) -> Result<void> {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return Fail(PathError(op, path, err));
  };
  if (!WriteAll(fd, data)) return fail("write");
  if (::fsync(fd) != 0) return fail("sync");
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Fail(PathError("close", path, err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    if (renameErr != nullptr) *renameErr = err;
    return Fail(PathError("rename", path, err));
  }
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace

Result<void> WriteFileAtomic(const std::string& path, std::string_view data, uint32_t mode,
                             bool* openFailed) {
  return writeAtomic(path, data, mode, openFailed, nullptr);
}

Result<void> WriteFileAtomicOrInPlace(const std::string& path, std::string_view data, uint32_t mode,
                                      bool* openFailed) {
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
