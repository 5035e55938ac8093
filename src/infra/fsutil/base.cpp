// The base of infra/fsutil (base.h): homes, MkdirAll, plain reads, what
// stands at a path, errno texts.
#include "infra/fsutil/base.h"

#include "infra/fsutil/write_count.h"

#include "core/strconv.h"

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
#include <utility>

namespace morvelin::fsutil {

std::string_view detail::CutName(std::string_view base, size_t room) {
  if (base.size() <= room) return base;
  size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
  return base.substr(0, cut);
}

std::string ErrnoText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z')) {
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  }
  return s;
}

Error PathError(std::string_view op, const std::string& path, int err) {
  return Errorf("{} {}: {}", op, strconv::EscapeUnprintable(path), ErrnoText(err));
}

namespace {

// Closes a descriptor with the scope.
struct ownedFdOf {
  int fd;
  explicit ownedFdOf(int f) : fd(f) {}
  ownedFdOf(const ownedFdOf&) = delete;
  ownedFdOf& operator=(const ownedFdOf&) = delete;
  ~ownedFdOf() {
    if (fd >= 0) ::close(fd);
  }
};

// The most room a look-up in the account database is given: an entry of a
// directory service may hold a long comment and many fields, far past the
// size the system suggests, never this.
constexpr size_t kAccountEntryMaxBytes = size_t{1} << 24;

// The entry of the account database for `uid` (or the account named
// `name`), read into `buf`, which grows (from the size the system
// suggests) while the entry does not fit. Some for an entry found; none,
// `rc` 0, where the database has none; none and the errno in `rc` where
// the look-up failed.
std::optional<passwd> LookUpAccount(bool byName, const std::string& name, uid_t uid, std::vector<char>& buf,
                                    int* rc) {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  size_t size = suggested > 0 ? static_cast<size_t>(suggested) : 16384;
  for (;;) {
    buf.assign(size, '\0');
    passwd pw{};
    passwd* out = nullptr;
    *rc = byName ? getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &out)
                 : getpwuid_r(uid, &pw, buf.data(), buf.size(), &out);
    if (*rc == EINTR) continue;
    if (*rc == ERANGE && size < kAccountEntryMaxBytes) {
      size = std::min(size * 2, kAccountEntryMaxBytes);
      continue;
    }
    if (out != nullptr) {
      *rc = 0;
      return pw;
    }
    // No entry: glibc answers 0, others ENOENT, ESRCH, EBADF or EPERM.
    if (*rc == ENOENT || *rc == ESRCH || *rc == EBADF || *rc == EPERM) *rc = 0;
    return std::nullopt;
  }
}

Result<std::string> HomeFromPasswd(bool byName, const std::string& name, uid_t uid = getuid()) {
  std::vector<char> buf;
  int rc = 0;
  const auto pw = LookUpAccount(byName, name, uid, buf, &rc);
  if (!pw) {
    if (byName) {
      if (rc != 0) return Fail("user: lookup username {}: {}", strconv::EscapeUnprintable(name), ErrnoText(rc));
      return Fail("user: unknown user {}", strconv::EscapeUnprintable(name));
    }
    if (rc != 0) return Fail("user: lookup userid {}: {}", uid, ErrnoText(rc));
    return Fail("user: unknown userid {}", uid);
  }
  return std::string(pw->pw_dir != nullptr ? pw->pw_dir : "");
}

}  // namespace

std::optional<uint32_t> PrimaryGroupOf(uint32_t uid) {
  std::vector<char> buf;
  int rc = 0;
  const auto pw = LookUpAccount(false, "", static_cast<uid_t>(uid), buf, &rc);
  if (!pw) return std::nullopt;
  return static_cast<uint32_t>(pw->pw_gid);
}

Result<std::string> CurrentUserHome() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return std::string(h);
  return HomeFromPasswd(false, "");
}

Result<std::string> UserHomeByName(const std::string& name) { return HomeFromPasswd(true, name); }

Result<std::string> HomeOfOwnFiles() {
  if (const char* sudo = std::getenv("SUDO_USER"); sudo != nullptr && *sudo != '\0') {
    // Under sudo the files belong to the invoking user. An unknown name falls
    // back to the current user rather than to paths relative to the working
    // folder.
    if (auto h = UserHomeByName(sudo); h && !h->empty()) return *h;
  }
  return CurrentUserHome();
}

Result<std::string> AccountHome() {
  const uid_t uid = geteuid();
  MORVELIN_TRY(home, HomeFromPasswd(false, "", uid));
  if (home.empty()) return Fail("user: the account database names no home for uid {}", uid);
  // GCC 12 reports the short-string bytes of a string moved out of a Result
  // as maybe uninitialized where they are compared (char_traits::compare),
  // here and in AccountFolder: a false report.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  const bool absolute = home.starts_with("/");
#pragma GCC diagnostic pop
  if (!absolute)
    return Fail("user: the account database names no home for uid {}: its home {} is no absolute path", uid,
                strconv::EscapeUnprintable(home));
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // The home is the account's, never made here: a home that is not there
  // (a system account's /nonexistent) has no files of the account's.
  struct stat st {};
  if (::stat(home.c_str(), &st) != 0)
    return Fail("user: the home {} the account database names for uid {} cannot be used: {}",
                strconv::EscapeUnprintable(home), uid, ErrnoText(errno));
  if (!S_ISDIR(st.st_mode))
    return Fail("user: the home {} the account database names for uid {} cannot be used: {}",
                strconv::EscapeUnprintable(home), uid, ErrnoText(ENOTDIR));
  return home;
}

Result<std::string> AccountFolder() {
  MORVELIN_TRY(home, AccountHome());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  return (home == "/" ? std::string() : home) + "/.morvelin/";
#pragma GCC diagnostic pop
}

namespace {

// The lexically normal text of an absolute path, without a trailing "/".
std::string NormalText(const std::string& path) {
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    const size_t j = path.find('/', i);
    const std::string name = path.substr(i, j == std::string::npos ? std::string::npos : j - i);
    i = j == std::string::npos ? path.size() : j;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (const auto slash = out.find_last_of('/'); slash != std::string::npos) out.resize(slash);
      continue;
    }
    out += "/" + name;
  }
  return out.empty() ? "/" : out;
}

// Whether `folder` is the home `home` or a folder on its way.
bool HomeOrAbove(const std::string& folder, const std::string& home) {
  if (home.empty() || !home.starts_with("/") || !folder.starts_with("/")) return false;
  const std::string f = NormalText(folder), h = NormalText(home);
  return h == f || f == "/" || h.starts_with(f + "/");
}

}  // namespace

Result<std::string> MakeAccountFolder() {
  MORVELIN_TRY(home, AccountHome());
  MORVELIN_TRY(folder, AccountFolder());
  const std::string shown = strconv::EscapeUnprintable(folder.substr(0, folder.size() - 1));
  auto cannot = [&](int err) -> Result<std::string> {
    return Fail("the account's folder {} cannot be used: {}", shown, ErrnoText(err));
  };
  const int dir = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Fail("user: the home {} the account database names for uid {} cannot be used: {}",
                           strconv::EscapeUnprintable(home), ::geteuid(), ErrnoText(errno));
  ownedFdOf closeDir(dir);
  if (::mkdirat(dir, ".morvelin", 0700) != 0 && errno != EEXIST) return cannot(errno);
  const int made = ::openat(dir, ".morvelin", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (made < 0) return cannot(errno == ELOOP ? ENOTDIR : errno);
  ownedFdOf closeMade(made);
  struct stat st {};
  if (::fstat(made, &st) != 0) return cannot(errno);
  if (st.st_uid != ::geteuid())
    return Fail("the account's folder {} belongs to uid {}, another account than this one (uid {}): it is not used",
                shown, st.st_uid, ::geteuid());
  if ((st.st_mode & 07777) != 0700 && ::fchmod(made, 0700) != 0)
    return Fail("chmod {}: {}", shown, ErrnoText(errno));
  return folder;
}

namespace detail {

std::optional<MadeOwner> MadeFor(const struct stat& folder) {
  if (folder.st_uid == ::geteuid()) return std::nullopt;
  const auto home = HomeOfOwnFiles();
  struct stat st {};
  if (!home || home->empty() || ::stat(home->c_str(), &st) != 0 || st.st_uid != folder.st_uid) return std::nullopt;
  return MadeOwner{static_cast<uint32_t>(st.st_uid), PrimaryGroupOf(st.st_uid).value_or(st.st_gid)};
}

bool MakeOwnFoldersFor(const std::string& path) {
  const auto home = HomeOfOwnFiles();
  if (!home || !home->starts_with("/") || !path.starts_with("/")) return false;
  const std::string own = NormalText(*home) + (NormalText(*home) == "/" ? "" : "/") + ".morvelin";
  const std::string file = NormalText(path);
  const auto slash = file.find_last_of('/');
  const std::string folder = slash == 0 ? "/" : file.substr(0, slash);
  if (folder != own && !folder.starts_with(own + "/")) return false;
  return static_cast<bool>(MkdirAll(folder));
}

Result<void> GiveMade(int fd, const struct stat& folder, const std::string& path) {
  const auto owner = MadeFor(folder);
  if (!owner) return {};
  if (::fchown(fd, static_cast<uid_t>(owner->uid), static_cast<gid_t>(owner->gid)) != 0)
    return Fail("chown {}: {}: the home's files are uid {}'s, and this run cannot make it theirs",
                strconv::EscapeUnprintable(path), ErrnoText(errno), owner->uid);
  return {};
}

}  // namespace detail

Result<void> MkdirAll(const std::string& path) {
  if (path.empty()) return {};
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(PathError("mkdir", path, ENOTDIR));
  }
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // A home is its account's, and never made here: a home that is not there
  // (a system account's /nonexistent) gets no folder of the program's.
  for (const auto& home : {HomeOfOwnFiles(), AccountHome()}) {
    if (home && HomeOrAbove(p, *home))
      return Fail("mkdir {}: the home {} is not there, and the program never makes a home",
                  strconv::EscapeUnprintable(p), strconv::EscapeUnprintable(*home));
  }
  const auto slash = p.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MORVELIN_TRY_VOID(MkdirAll(p.substr(0, slash)));
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Fail(PathError("mkdir", p, errno));
  struct stat holder {};
  if (::fstat(dir, &holder) != 0) {
    const int err = errno;
    ::close(dir);
    return Fail(PathError("mkdir", p, err));
  }
  if (::mkdirat(dir, name.c_str(), 0700) != 0) {
    const int err = errno;
    ::close(dir);
    if (err == EEXIST) return {};
    return Fail(PathError("mkdir", p, err));
  }
  // Made in a folder of the account whose home this is (under sudo, the
  // invoking user's): the folder is that account's too, before anything
  // is put in it, or it is not kept.
  Result<void> given;
  if (detail::MadeFor(holder)) {
    const int made = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    given = made < 0 ? Result<void>(Fail(PathError("mkdir", p, errno))) : detail::GiveMade(made, holder, p);
    if (made >= 0) ::close(made);
    if (!given) (void)::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
  }
  ::close(dir);
  return given;
}

namespace {

std::atomic<uint64_t> gWriteGeneration{0};

}  // namespace

uint64_t WriteGeneration() { return gWriteGeneration.load(std::memory_order_acquire); }

detail::CountedWrite::~CountedWrite() { gWriteGeneration.fetch_add(1, std::memory_order_acq_rel); }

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
    return Fail("read {}: file is larger than {} bytes", strconv::EscapeUnprintable(path), limit);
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
