#include "infra/fsutil/fsutil.h"

#include "infra/fsutil/folder_rule.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/opened_folder.h"
#include "infra/fsutil/output_file.h"
#include "infra/fsutil/own_file.h"
#include "infra/fsutil/write_count.h"

#include "core/strconv.h"
#include "core/sysrandom.h"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <climits>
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
  if (!home.starts_with("/"))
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
  return (home == "/" ? std::string() : home) + "/.morvelin/";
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

// The temporary's name for a base: lead, the base shortened to fit the
// folder's limit on names, and tail.
std::string TempNameFor(std::string_view base, OutputFile::Naming naming, long limit) {
  if (limit <= 0) limit = NAME_MAX;
  const size_t fixed = naming.lead.size() + naming.tail.size();
  const size_t room = static_cast<size_t>(limit) > fixed ? static_cast<size_t>(limit) - fixed : 0;
  std::string out(naming.lead);
  if (!naming.withoutName) out.append(detail::CutName(base, room));
  out.append(naming.tail);
  return out;
}

// A folder's path with the slash that joins a name to it.
std::string FolderPrefix(const std::string& dir) { return dir == "/" ? "/" : dir + "/"; }

// The temporary's path for a target: its folder and the temporary's name.
std::string TempPathFor(const std::string& target, OutputFile::Naming naming) {
  auto [dir, base] = SplitPath(target);
  return FolderPrefix(dir) + TempNameFor(base, naming, ::pathconf(dir.c_str(), _PC_NAME_MAX));
}

// The six "X" of a temporary's name replaced by random letters and digits.
void FillRandom(std::string& name) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const size_t x = name.rfind("XXXXXX");
  if (x == std::string::npos) return;
  unsigned char bytes[6];
  if (!ReadKernelRandom(bytes, sizeof bytes)) {
    // Not secret, only unlikely to be taken: O_EXCL decides.
    static std::atomic<uint64_t> counter{0};
    const uint64_t n = counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(::getpid());
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(n >> (8 * i));
  }
  for (size_t i = 0; i < sizeof bytes; ++i) name[x + i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
}

// An open descriptor, closed with the object.
class ownedFd {
 public:
  explicit ownedFd(int fd = -1) : fd_(fd) {}
  ownedFd(ownedFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ownedFd& operator=(ownedFd&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ownedFd(const ownedFd&) = delete;
  ownedFd& operator=(const ownedFd&) = delete;
  ~ownedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Whether an account other than this process's own and root may change the
// names in an opened folder (folder_rule.h).
bool OthersMayWrite(int dir) { return !OnlyOwnAccountCanChange(dir); }

// Whether an object belongs to an account other than this process's own
// and root.
bool OtherAccounts(const struct stat& st) { return !OwnOrRoot(st); }

// A folder another account can write, as refusals name it.
std::string FolderWords(int dir) {
  struct stat d {};
  if (::fstat(dir, &d) == 0 && (d.st_mode & (S_ISVTX | S_IWOTH)) != 0) return "a sticky or world-writable folder";
  return "a folder another account can write";
}

// Where a name is: the opened folder that holds it, and its last element.
struct Place {
  ownedFd dir;
  std::string name;
  // A link of a process's own under /proc ("/proc/self/fd/1"), which only
  // the kernel can follow: its text need not be a path.
  bool magic = false;
  // The folder's path as walked.
  std::string folder;
};

// The elements of a path, the first one last, for Locate to take from the
// back ("" and "." left out).
void PushElements(std::string_view path, std::vector<std::string>& todo) {
  std::vector<std::string> parts;
  for (size_t at = 0; at <= path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    at = slash + 1;
  }
  todo.insert(todo.end(), parts.rbegin(), parts.rend());
}

// The path of a folder reached from `at` by the name `name`, for messages.
std::string StepPath(const std::string& at, const std::string& name) {
  if (name == "..") {
    if (at == "/") return at;
    const auto slash = at.find_last_of('/');
    if (slash == std::string::npos || at.substr(slash + 1) == "..") return at + "/..";
    return slash == 0 ? "/" : at.substr(0, slash);
  }
  return at.ends_with('/') ? at + name : at + "/" + name;
}

// The steps above an opened working folder, up to "/", each taken by ".."
// on the descriptors: for the judgement of a relative path's walk.
int WalkUp(int from, std::vector<WalkStep>* steps) {
  struct stat below {};
  if (::fstat(from, &below) != 0) return errno;
  ownedFd cur(::openat(from, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (cur.get() < 0) return errno;
  std::string path = "..";
  for (int depth = 0; depth < 4096; ++depth) {
    ownedFd up(::openat(cur.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    if (up.get() < 0 || ::fstat(up.get(), &above) != 0) return errno;
    if (above.st_dev == below.st_dev && above.st_ino == below.st_ino) return 0;
    steps->push_back(WalkStep{above, below, path, "", "", AclOf(up.get(), above), AclOf(cur.get(), below)});
    below = above;
    cur = std::move(up);
    path += "/..";
  }
  return ELOOP;
}

// Finds `path` one name at a time, from "/" or the working folder: every
// folder on the way is opened without following a link, and every link met
// (the last name's too when `followLast`) is opened itself and judged before
// its text is followed. A link that belongs to another account (neither this
// process's nor root's) in a folder another account can write is refused:
// that account could point it anywhere at any time. Returns 0 with `at`
// filled (its name need not exist), an errno, or -1 with `refused` set.
// `steps` (when given) gets every step taken, on the descriptors opened
// (folder_rule.h), a relative path's working folder's parents first.
int Locate(const std::string& path, bool followLast, Place* at, std::string* refused,
           std::vector<WalkStep>* steps = nullptr) {
  std::vector<std::string> todo;
  PushElements(path, todo);
  const bool absolute = path.starts_with('/');
  ownedFd dir(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return errno;
  if (steps != nullptr && !absolute && WalkUp(dir.get(), steps) != 0)
    steps->push_back(WalkStep{{}, {}, "..", "", "a parent of the working folder cannot be opened"});
  std::string walked = absolute ? "/" : ".";
  // A step from the folder now open to `entry` in it (open at `entryFd`
  // where it is a folder, for its ACL).
  auto step = [&](const std::string& name, const struct stat& entry, bool opaque, int entryFd = -1) {
    if (steps == nullptr) return true;
    struct stat folder {};
    if (::fstat(dir.get(), &folder) != 0) return false;
    steps->push_back(WalkStep{folder, entry, walked, name, opaque ? "a link of /proc on its way" : "",
                              AclOf(dir.get(), folder), AclOf(entryFd, entry)});
    return true;
  };
  int links = 0;
  while (!todo.empty()) {
    std::string name = std::move(todo.back());
    todo.pop_back();
    const bool last = todo.empty();
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (!last || errno != ENOENT) return errno;
    } else if (S_ISLNK(st.st_mode) && (!last || followLast)) {
      if (++links > 40) return ELOOP;
      ownedFd link(::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (link.get() < 0 || ::fstat(link.get(), &st) != 0) return errno;
      if (!S_ISLNK(st.st_mode)) {
        // Replaced by something else since the look: looked at again.
        todo.push_back(std::move(name));
        continue;
      }
      if (OtherAccounts(st) && OthersMayWrite(dir.get())) {
        *refused = "refusing to follow a link owned by another account (uid " + std::to_string(st.st_uid) + ") in " +
                   FolderWords(dir.get());
        return -1;
      }
      if (struct statfs fs {}; ::fstatfs(dir.get(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC) {
        if (last) {
          *at = Place{std::move(dir), std::move(name), true, walked};
          return 0;
        }
        ownedFd next(::openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (next.get() < 0) return errno;
        // A link that leads within /proc itself (/proc/self to the process's
        // own folder there) is the kernel's, and what it reached is judged
        // as any folder; one that leads out of it cannot be told.
        struct statfs to {};
        const bool within = ::fstatfs(next.get(), &to) == 0 && to.f_type == PROC_SUPER_MAGIC;
        if (!step(name, st, !within)) return errno;
        dir = std::move(next);
        walked = StepPath(walked, name);
        continue;
      }
      std::string text(PATH_MAX, '\0');
      const ssize_t n = ::readlinkat(link.get(), "", text.data(), text.size());
      if (n < 0) return errno;
      text.resize(static_cast<size_t>(n));
      if (!step(name, st, false)) return errno;
      if (text.starts_with('/')) {
        ownedFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (root.get() < 0) return errno;
        dir = std::move(root);
        walked = "/";
      }
      PushElements(text, todo);
      // A link to a folder itself ("/", ".") names that folder.
      if (todo.empty()) todo.emplace_back(".");
      continue;
    }
    if (last) {
      *at = Place{std::move(dir), std::move(name), false, walked};
      return 0;
    }
    ownedFd next(::openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return errno;
    if (steps != nullptr) {
      struct stat entry {};
      if (::fstat(next.get(), &entry) != 0 || !step(name, entry, false, next.get())) return errno;
    }
    dir = std::move(next);
    walked = StepPath(walked, name);
  }
  // The path names a folder itself.
  *at = Place{std::move(dir), ".", false, walked};
  return 0;
}

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The access ACL of a replaced file: none, its bytes, or unknown (it could
// not be read).
struct LentAcl {
  bool present = false, unknown = false;
  std::string bytes;
};

// The access ACL of the regular file `name` in `dir`, read from the very
// file that `seen` describes.
LentAcl ReadAcl(int dir, const std::string& name, const struct stat& seen) {
  LentAcl acl;
  acl.unknown = true;
  ownedFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat now {};
  if (fd.get() < 0 || ::fstat(fd.get(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != seen.st_dev ||
      now.st_ino != seen.st_ino)
    return acl;
  const ssize_t size = ::fgetxattr(fd.get(), kAccessAcl, nullptr, 0);
  if (size < 0) {
    if (errno == ENODATA || errno == ENOTSUP) acl.unknown = false;
    return acl;
  }
  acl.bytes.resize(static_cast<size_t>(size));
  const ssize_t n = ::fgetxattr(fd.get(), kAccessAcl, acl.bytes.data(), acl.bytes.size());
  if (n < 0) return acl;
  acl.bytes.resize(static_cast<size_t>(n));
  acl.present = true;
  acl.unknown = false;
  return acl;
}

// Gives the temporary `fd` (already of mode `mode`) the replaced file's
// access ACL, or none where it had none (a default ACL of the folder hands
// new files one). Where the ACL cannot be given, or the file's group could
// not be (its ACL names the group's bits), only the owner's bits stay.
void GiveAcl(int fd, const LentAcl& acl, bool groupGiven, uint32_t mode) {
  if (acl.present &&
      (!groupGiven || ::fsetxattr(fd, kAccessAcl, acl.bytes.data(), acl.bytes.size(), 0) != 0)) {
    (void)::fremovexattr(fd, kAccessAcl);
    (void)::fchmod(fd, mode & S_IRWXU);
    return;
  }
  if (!acl.present && ::fremovexattr(fd, kAccessAcl) == 0) (void)::fchmod(fd, mode);
}

// Test seams: after the look at a target that is written in place, just
// before it is opened; after the walk, just before the temporary is made.
std::atomic<void (*)(const std::string&)> gBeforeInPlaceOpen{nullptr};
std::atomic<void (*)(const std::string&)> gAfterWalk{nullptr};

}  // namespace

Result<WalkedName> WalkToName(const std::string& path) {
  Place at;
  std::string refused;
  WalkedName out;
  if (int located = Locate(path, false, &at, &refused, &out.steps); located != 0)
    return Fail(Error(located < 0 ? refused : ErrnoText(located)));
  out.dir = at.dir.release();
  out.name = std::move(at.name);
  return out;
}

Result<WalkedName> WalkThroughName(const std::string& path, std::string* folderPath) {
  Place at;
  std::string refused;
  WalkedName out;
  if (int located = Locate(path, true, &at, &refused, &out.steps); located != 0)
    return Fail(Error(located < 0 ? refused : ErrnoText(located)));
  if (folderPath != nullptr) *folderPath = at.folder;
  out.dir = at.dir.release();
  out.name = std::move(at.name);
  return out;
}

void unmarkedTemporaryName() {}

void SetBeforeInPlaceOpenForTests(void (*hook)(const std::string& target)) { gBeforeInPlaceOpen.store(hook); }
std::atomic<void (*)(const std::string&)> gBeforeSeenOpen{nullptr};
void SetBeforeSeenOpenForTests(void (*hook)(const std::string& path)) { gBeforeSeenOpen.store(hook); }
void SetAfterWalkForTests(void (*after)(const std::string& target)) { gAfterWalk.store(after); }

std::string OutputFile::TempPattern(const std::string& target, Naming naming) {
  std::string path = TempPathFor(target, naming);
  if (auto x = path.rfind("XXXXXX"); x != std::string::npos) {
    path = path.substr(0, x) + '*' + path.substr(x + 6);
  }
  return path;
}

Result<OutputFile> OutputFile::Open(const std::string& target, Naming naming, uint32_t mode, Failure* failure,
                                    unsigned flags) {
  return open(target, naming, mode, failure, flags, nullptr, nullptr);
}

Result<OutputFile> OutputFile::OpenIn(const OpenedFolder& folder, const std::string& name, const std::string& target,
                                      Naming naming, uint32_t mode, Failure* failure, unsigned flags) {
  return open(target, naming, mode, failure, flags, &folder, &name);
}

Result<OutputFile> OutputFile::open(const std::string& target, Naming naming, uint32_t mode, Failure* failure,
                                    unsigned flags, const OpenedFolder* held, const std::string* heldName) {
  auto fail = [&](std::string_view op, int err) -> Result<OutputFile> {
    if (failure != nullptr) *failure = {op, err};
    return Fail(PathError("open", target, err));
  };
  auto refuse = [&](int err, const std::string& why) -> Result<OutputFile> {
    if (failure != nullptr) *failure = {"open", err};
    return Fail("open {}: {}", strconv::EscapeUnprintable(target), why);
  };
  OutputFile out;
  out.target_ = target;
  // The name and what it is, and where it leads when it is a link. A path
  // that cannot be walked is refused with the reason, a missing last name
  // aside; everything after is done in the folder the walk opened.
  std::string refused;
  Place name;
  const bool keep = (flags & kKeepMode) != 0;
  const bool judged = (flags & (kJudgedAsOwn | kJudgedAsSystem)) != 0;
  // The home an own file is judged from; a file of the system's is judged
  // from "/".
  const std::string home = (flags & kJudgedAsOwn) != 0 ? HomeOfOwnFiles().value_or("") : "";
  std::vector<WalkStep> steps, realSteps;
  int located = 0;
  if (held != nullptr) {
    // The folder the walk opened, by its descriptor, with the steps it took.
    auto at = held->At(*heldName);
    if (!at) return fail("createtemp", errno != 0 ? errno : EBADF);
    if (keep || judged) steps = std::move(at->steps);
    name = Place{ownedFd(std::exchange(at->dir, -1)), at->name, false, held->WalkedPath()};
  } else {
    located = Locate(target, false, &name, &refused, keep || judged ? &steps : nullptr);
    // An own file of the per-user folder whose folder is not there yet: its
    // folders are made now, by the write (a look-up makes none).
    if (located == ENOENT && (flags & kJudgedAsOwn) != 0 && detail::MakeOwnFoldersFor(target)) {
      steps.clear();
      located = Locate(target, false, &name, &refused, keep || judged ? &steps : nullptr);
    }
  }
  if (located < 0) return refuse(EPERM, refused);
  if (located > 0) return fail("createtemp", located);
  // A name that is a folder itself ("x/", "x/.", "x/..") is never replaced.
  if (const std::string base = held != nullptr ? *heldName : SplitPath(target).second;
      base.empty() || base == "." || base == "..")
    return fail("createtemp", EISDIR);
  struct stat lst {};
  bool there = ::fstatat(name.dir.get(), name.name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0;
  // In an opened folder the walk followed the path's own link already: a link
  // at the name now was put there since, and is neither followed nor
  // replaced.
  if (held != nullptr && there && S_ISLNK(lst.st_mode)) return refuse(ELOOP, "a link");
  Place real;
  const Place* end = &name;
  struct stat st {};
  // A link to nothing whose target can be made (judged as an own file's
  // folder is, where asked): that target is made, and the link stays.
  bool makeTarget = false;
  if (there && S_ISLNK(lst.st_mode)) {
    located = Locate(target, true, &real, &refused, judged ? &realSteps : nullptr);
    if (located < 0) return refuse(EPERM, refused);
    end = &real;
    // A link to nothing is replaced like a missing file (kept, where asked);
    // one whose target cannot be looked at is left alone.
    if (located != 0 && located != ENOENT && located != ENOTDIR && located != ELOOP) return fail("open", located);
    if (located != 0 ||
        ::fstatat(real.dir.get(), real.name.c_str(), &st, real.magic ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
      st = {};
    if ((flags & kThroughLink) != 0 && judged && st.st_mode == 0) {
      if (located != 0 || real.magic || real.name == "." || real.name == "..") {
        std::string text(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(name.dir.get(), name.name.c_str(), text.data(), text.size());
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return refuse(located != 0 ? located : EISDIR,
                      "the link " + target + " leads to " + text + ", which cannot be made: " +
                          ErrnoText(located != 0 ? located : EISDIR) + "; the link is kept");
      }
      makeTarget = true;
    }
  } else if (there) {
    st = lst;
  }
  if ((flags & kRegularOnly) != 0 && st.st_mode != 0 && !S_ISREG(st.st_mode))
    return refuse(EPERM, "not a regular file");
  // The folder the temporary is made in and renamed within, as walked.
  std::string folderOfName = held != nullptr ? held->WalkedPath() : SplitPath(target).first;
  if ((flags & kThroughLink) != 0 && end == &real && !real.magic && (S_ISREG(st.st_mode) || makeTarget)) {
    // A link to a regular file (a dotfiles layout): the file it leads to is
    // replaced, in its own folder, and the link stays. Only a file of this
    // account's, root's or that of the owner of the folder holding the link
    // (the account whose files these are) is written through.
    struct stat holder {};
    if (!makeTarget && OtherAccounts(st) && !(::fstat(name.dir.get(), &holder) == 0 && holder.st_uid == st.st_uid))
      return refuse(EPERM, "refusing to write through a link to a file owned by another account (uid " +
                               std::to_string(st.st_uid) + ")");
    folderOfName = real.folder;
    name = std::move(real);
    end = &name;
    there = !makeTarget;
    lst = st;
    if (judged) steps = std::move(realSteps);
  }
  if (judged) {
    // Judged as the read of an own file is, on the folders and links the
    // walk opened, down to the folder the file is made in: what stands at
    // the name is replaced by a new file of this account's, as judged.
    struct stat holder {};
    if (::fstat(name.dir.get(), &holder) != 0) return fail("createtemp", errno);
    struct stat made {};
    made.st_mode = S_IFREG | 0600;
    made.st_uid = ::geteuid();
    std::vector<WalkStep> walk = steps;
    walk.push_back(WalkStep{holder, made, folderOfName, name.name, "", AclOf(name.dir.get(), holder), Acl::kNone});
    if (auto verdict = detail::JudgeOwnWalk(target, std::move(walk), home); !verdict) {
      if (failure != nullptr) *failure = {"open", EPERM};
      return Fail(verdict.error());
    }
  }
  if (S_ISSOCK(st.st_mode)) return refuse(EPERM, "refusing to write to a socket");
  if (S_ISBLK(st.st_mode)) return refuse(EPERM, "refusing to write to a block device");
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
    if (auto hook = gBeforeInPlaceOpen.load()) hook(target);
    const bool noWait = (flags & kNoWaitForReader) != 0 && S_ISFIFO(st.st_mode);
    ownedFd fd(::openat(end->dir.get(), end->name.c_str(),
                        O_WRONLY | O_CLOEXEC | O_NOCTTY | (end->magic ? 0 : O_NOFOLLOW) | (noWait ? O_NONBLOCK : 0)));
    if (fd.get() < 0) {
      if (noWait && errno == ENXIO) return refuse(ENXIO, "the FIFO has no reader");
      return fail("open", errno);
    }
    // Decided on what was opened, before a byte is written: its kind, its
    // owner, and whether another account can change the folder of the name
    // or of the object itself. An object of another account's there is its
    // to read.
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0 || (!S_ISCHR(now.st_mode) && !S_ISFIFO(now.st_mode)))
      return refuse(EAGAIN, "the file was replaced while it was being opened");
    if (OtherAccounts(now) && (OthersMayWrite(name.dir.get()) || OthersMayWrite(end->dir.get())))
      return refuse(EPERM, std::string("refusing to write to a ") + (S_ISFIFO(now.st_mode) ? "FIFO" : "device") +
                               " owned by another account (uid " + std::to_string(now.st_uid) +
                               ") in a folder another account can write");
    // Once a reader is there, writes wait for it as usual.
    if (noWait) (void)::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    out.fd_ = fd.release();
    out.inPlace_ = true;
    return out;
  }
  // Only the very file replaced lends its bits (not a link's target), and
  // only where no account but root, this one and the owner of the folder
  // that holds the name can change what stands there, on every step of the
  // walk (folder_rule.h): elsewhere another account may have put any file
  // of ours there, or swapped a folder on the way for one of root's, and no
  // record of ours can tell it from the one we wrote. A set-id or sticky bit
  // is never kept. Its access ACL goes with it (the group bits of a file
  // with one are the ACL's mask); where it cannot be read only the owner's
  // bits are lent. Where the file replaced is the own file of the account
  // that owns the folder (a service's own, in its own folder), the new one
  // is that account's too: kept bits given to another owner would shut it
  // out. A file with more than one link lends nothing either: a name whose
  // file is also linked elsewhere was not set up for this name (another
  // account may have linked one it can read there before the folder was
  // given away), and what is written here leaves one link. All judged on
  // the file opened at the name, never followed.
  bool lent = false, giveOwner = false;
  struct stat was {};
  LentAcl acl;
  if (keep && there && S_ISREG(lst.st_mode)) {
    struct stat holder {};
    ownedFd file(::openat(name.dir.get(), name.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() >= 0 && ::fstat(file.get(), &was) == 0 && S_ISREG(was.st_mode) && was.st_nlink == 1 &&
        ::fstat(name.dir.get(), &holder) == 0) {
      steps.push_back(
          WalkStep{holder, was, folderOfName, name.name, "", AclOf(name.dir.get(), holder), AclOf(file.get(), was)});
      if (OnlyTrustedCanChangeWalk(steps, Trusted::kAlsoTheLastFoldersOwner)) {
        lent = true;
        giveOwner = was.st_uid == holder.st_uid && was.st_uid != ::geteuid();
        mode = was.st_mode & 0777;
        acl = ReadAcl(name.dir.get(), name.name, was);
        if (acl.unknown) mode &= S_IRWXU;
      }
    }
  }
  if (auto hook = gAfterWalk.load()) hook(target);
  out.name_ = name.name;
  const std::string pattern = TempNameFor(name.name, naming, ::fpathconf(name.dir.get(), _PC_NAME_MAX));
  const std::string folder = FolderPrefix(folderOfName);
  for (int tries = 0;; ++tries) {
    out.tempName_ = pattern;
    FillRandom(out.tempName_);
    out.fd_ = ::openat(name.dir.get(), out.tempName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0600);
    if (out.fd_ >= 0) break;
    if (errno != EEXIST || tries >= 100 || pattern.find("XXXXXX") == std::string::npos) return fail("createtemp", errno);
  }
  out.temp_ = folder + out.tempName_;
  out.dir_ = name.dir.release();
  out.registration_ = TempFileRegistration(out.dir_, out.tempName_);
  // A file made in a folder of the account whose home it is, run by
  // another (under sudo): that account's, before a byte is written, or no
  // file at all (the temporary goes with `out`).
  if (!(lent && giveOwner)) {
    struct stat holder {};
    if (::fstat(out.dir_, &holder) != 0) return fail("createtemp", errno);
    if (auto given = detail::GiveMade(out.fd_, holder, target); !given) {
      if (failure != nullptr) *failure = {"open", EPERM};
      return Fail(given.error());
    }
  }
  // What an earlier write of this file cut short left beside it (its
  // temporary, of this naming) goes now, on every road that writes it:
  // only a stale one, never this write's own or one of another run's
  // under way. A failure holds no write up.
  if (held != nullptr)
    (void)RemoveStaleTemporariesIn(*held, naming, naming.withoutName ? std::string_view() : out.name_);
  else
    (void)RemoveStaleTemporaries(folderOfName, naming, naming.withoutName ? std::string_view() : out.name_);
  // A lent mode goes with the replaced file's group, never the one a
  // set-group-id folder hands the temporary; where that group cannot be
  // given, the mode lends nothing to a group. The folder owner's own file
  // is given to it with its group; where it cannot be, the new file stays
  // this account's. All before a byte is written.
  bool groupGiven = true;
  if (lent) {
    struct stat made {};
    const bool sameGroup = ::fstat(out.fd_, &made) == 0 && made.st_gid == was.st_gid;
    if (!(giveOwner && ::fchown(out.fd_, was.st_uid, was.st_gid) == 0) && !sameGroup &&
        ::fchown(out.fd_, static_cast<uid_t>(-1), was.st_gid) != 0) {
      groupGiven = false;
      mode &= ~static_cast<uint32_t>(S_IRWXG);
    }
  }
  // The process mask must not narrow what the caller asked for.
  (void)::fchmod(out.fd_, mode);
  if (lent) GiveAcl(out.fd_, acl, groupGiven, mode);
  return out;
}

void OutputFile::drop() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!committed_ && !inPlace_ && dir_ >= 0 && !tempName_.empty()) ::unlinkat(dir_, tempName_.c_str(), 0);
  registration_.Release();
  if (dir_ >= 0) ::close(dir_);
  dir_ = -1;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      dir_(std::exchange(other.dir_, -1)),
      inPlace_(other.inPlace_),
      committed_(std::exchange(other.committed_, true)),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      name_(std::move(other.name_)),
      tempName_(std::move(other.tempName_)),
      registration_(std::move(other.registration_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    drop();
    fd_ = std::exchange(other.fd_, -1);
    dir_ = std::exchange(other.dir_, -1);
    inPlace_ = other.inPlace_;
    committed_ = std::exchange(other.committed_, true);
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    name_ = std::move(other.name_);
    tempName_ = std::move(other.tempName_);
    registration_ = std::move(other.registration_);
  }
  return *this;
}

OutputFile::~OutputFile() { drop(); }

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
  if (::renameat(dir_, tempName_.c_str(), dir_, name_.c_str()) != 0) return fail("rename", errno);
  committed_ = true;
  registration_.Release();
  if (syncFolder) {
    // The new name is on storage only once its folder is: a flush that
    // fails is the write's failure ("syncfolder"), the file renamed.
    // A folder this account may not open to read is left unflushed.
    if (const int dfd = ::openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
      const int synced = ::fsync(dfd);
      const int err = errno;
      ::close(dfd);
      if (synced != 0 && err != EINVAL) return fail("syncfolder", err);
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
                         int* renameErr, unsigned flags = OutputFile::kDefault) {
  if (renameErr != nullptr) *renameErr = 0;
  if (openFailed != nullptr) *openFailed = true;
  MORVELIN_TRY(out, OutputFile::Open(path, kWholeFileTemporary, mode, nullptr, flags));
  if (openFailed != nullptr) *openFailed = false;
  if (!WriteAll(out.fd(), data)) return Fail(PathError("write", path, errno));
  OutputFile::Failure failure;
  auto r = out.Commit(true, &failure);
  if (!r && failure.op == "rename" && renameErr != nullptr) *renameErr = failure.err;
  return r;
}

}  // namespace

uint64_t WriteGeneration() { return gWriteGeneration.load(std::memory_order_acquire); }

detail::CountedWrite::~CountedWrite() { gWriteGeneration.fetch_add(1, std::memory_order_acq_rel); }

Result<void> WriteFileAtomic(const std::string& path, std::string_view data, uint32_t mode,
                             bool* openFailed) {
  countWrite counted;
  return writeAtomic(path, data, mode, openFailed, nullptr);
}

Result<void> WriteRegularFile(const std::string& path, std::string_view data, uint32_t mode, bool* openFailed) {
  countWrite counted;
  return writeAtomic(path, data, mode, openFailed, nullptr,
                     OutputFile::kRegularOnly | OutputFile::kThroughLink | OutputFile::kJudgedAsOwn);
}

Result<void> WriteSystemFile(const std::string& path, std::string_view data, uint32_t mode, bool* openFailed) {
  countWrite counted;
  return writeAtomic(path, data, mode, openFailed, nullptr,
                     OutputFile::kRegularOnly | OutputFile::kThroughLink | OutputFile::kJudgedAsSystem);
}

Result<InPlaceFile> InPlaceFile::Open(const std::string& path, uint32_t mode) {
  return open(path, mode, nullptr, nullptr);
}

Result<InPlaceFile> InPlaceFile::OpenIn(const OpenedFolder& folder, const std::string& name, const std::string& path,
                                        uint32_t mode) {
  return open(path, mode, &folder, &name);
}

Result<InPlaceFile> InPlaceFile::open(const std::string& path, uint32_t mode, const OpenedFolder* held,
                                      const std::string* heldName) {
  // Never through a link, by the rule of OutputFile: decided on what was
  // opened, before anything is changed. Only this account's own file takes
  // the mode; another account's keeps its own, and gets nothing where
  // another account can change its folder.
  Place name;
  std::string refused;
  if (held != nullptr) {
    // The folder the walk opened, by its descriptor.
    auto at = held->At(*heldName);
    if (!at) return Fail("open {}: {}", strconv::EscapeUnprintable(path), at.error().Message());
    name = Place{ownedFd(std::exchange(at->dir, -1)), at->name, false, held->WalkedPath()};
  } else if (int located = Locate(path, false, &name, &refused); located != 0) {
    if (located < 0) return Fail("open {}: {}", strconv::EscapeUnprintable(path), refused);
    return Fail(PathError("open", path, located));
  }
  // Opened without waiting for a reader: a FIFO put at the name meanwhile
  // must not hold the writer, and is refused with anything else not a
  // regular file. Read too, so that the old bytes can be put back.
  if (auto hook = gBeforeInPlaceOpen.load()) hook(path);
  constexpr const char* kReplaced = "the file was replaced while it was being opened";
  constexpr int kFlags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  ownedFd fd(::openat(name.dir.get(), name.name.c_str(), O_RDWR | kFlags));
  bool readable = true;
  if (fd.get() < 0 && errno == EACCES) {
    fd = ownedFd(::openat(name.dir.get(), name.name.c_str(), O_WRONLY | kFlags));
    readable = false;
  }
  if (fd.get() < 0) {
    if (errno == ENXIO) return Fail("open {}: {}", strconv::EscapeUnprintable(path), kReplaced);
    return Fail(PathError("open", path, errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Fail(PathError("open", path, errno));
  if (!S_ISREG(st.st_mode)) return Fail("open {}: {}", strconv::EscapeUnprintable(path), kReplaced);
  (void)::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  if (OtherAccounts(st) && OthersMayWrite(name.dir.get()))
    return Fail("open {}: refusing to write to a file owned by another account (uid {}) in a folder another account "
                "can write",
                strconv::EscapeUnprintable(path), st.st_uid);
  if (st.st_uid == ::geteuid()) (void)::fchmod(fd.get(), mode);
  InPlaceFile out;
  out.path_ = path;
  // What the file holds now (up to a bound far above any file written so),
  // put back where the new bytes cannot all be written.
  constexpr off_t kKeptAtMost = off_t{16} << 20;
  if (readable && st.st_size <= kKeptAtMost) {
    std::string old(static_cast<size_t>(std::max<off_t>(st.st_size, 0)), '\0');
    size_t got = 0;
    while (got < old.size()) {
      const ssize_t n = ::pread(fd.get(), old.data() + got, old.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(PathError("read", path, errno));
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    old.resize(got);
    out.old_ = std::move(old);
  }
  out.fd_ = fd.release();
  return out;
}

InPlaceFile::InPlaceFile(InPlaceFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)), old_(std::move(o.old_)) {}

InPlaceFile& InPlaceFile::operator=(InPlaceFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    old_ = std::move(o.old_);
  }
  return *this;
}

InPlaceFile::~InPlaceFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> InPlaceFile::Reserve(uint64_t bytes) {
  if (fd_ < 0) return Fail(PathError("write", path_, EBADF));
  if (bytes == 0) return {};
  // The blocks are taken now, the length untouched. A file system that
  // cannot take them ahead is written as it comes.
  for (;;) {
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) return {};
    if (errno == EINTR) continue;
    if (errno == EOPNOTSUPP || errno == ENOSYS) return {};
    return Fail(PathError("write", path_, errno));
  }
}

Result<void> InPlaceFile::Write(std::string_view data, bool* restoreFailed) {
  if (restoreFailed != nullptr) *restoreFailed = false;
  if (fd_ < 0) return Fail(PathError("write", path_, EBADF));
  // Room for the new bytes first: a file system that has none fails here,
  // the file untouched.
  auto room = Reserve(data.size());
  ownedFd fd(std::exchange(fd_, -1));
  if (!room) return room;
  auto pwriteAll = [&](std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  };
  // The new bytes over the old, then the length: the file is never empty on
  // the way, and a write cut short gets the old bytes back.
  if (!pwriteAll(data) || ::ftruncate(fd.get(), static_cast<off_t>(data.size())) != 0) {
    const int err = errno;
    // The old bytes back, each step's failure said: the caller must know
    // that the file holds neither.
    int restoreErr = old_ ? 0 : ENODATA;
    if (old_) {
      if (!pwriteAll(*old_) || ::ftruncate(fd.get(), static_cast<off_t>(old_->size())) != 0 ||
          ::fsync(fd.get()) != 0)
        restoreErr = errno != 0 ? errno : EIO;
    }
    if (restoreErr == 0) return Fail(PathError("write", path_, err));
    if (restoreFailed != nullptr) *restoreFailed = true;
    return Fail("{}; the old bytes could not be put back: {}", PathError("write", path_, err).Message(),
                restoreErr == ENODATA ? std::string("they could not be read when the file was opened")
                                      : ErrnoText(restoreErr));
  }
  if (::fsync(fd.get()) != 0) return Fail(PathError("write", path_, errno));
  if (::close(fd.release()) != 0) return Fail(PathError("close", path_, errno));
  return {};
}

std::optional<uint64_t> MountedFileSize(const std::string& path) {
  struct statx stx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_SIZE, &stx) != 0) return std::nullopt;
  if ((stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 || (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0 ||
      !S_ISREG(stx.stx_mode))
    return std::nullopt;
  return stx.stx_size;
}

Result<void> WriteFileAtomicOrInPlace(const std::string& path, std::string_view data, uint32_t mode,
                                      bool* openFailed) {
  countWrite counted;
  int renameErr = 0;
  auto r = writeAtomic(path, data, mode, openFailed, &renameErr);
  if (r || (renameErr != EBUSY && renameErr != EXDEV)) return r;
  // A file mounted on its own cannot be replaced: its complete new content
  // is written into it instead.
  MORVELIN_TRY(file, InPlaceFile::Open(path, mode));
  return file.Write(data);
}

Result<std::string> ReadFile(const std::string& path, size_t limit, bool* tooLarge) {
  if (tooLarge != nullptr) *tooLarge = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(PathError("open", path, errno));
  return ReadAndClose(fd, path, limit, tooLarge);
}

namespace {

// A file replaced between the look at it and its open (another run of the
// program renaming its new copy into place) is looked at again, the new
// file judged as the first was; only one replaced at every look fails.
constexpr int kLooksAtAReplacedFile = 8;

// Opens `name` in `dir` (AT_FDCWD: a path) for reading, as the regular file
// `seen` describes, looked at before: without waiting (a FIFO put there
// meanwhile holds nothing up) and never as a terminal, refused where what
// was opened is another file or no regular one.
// Where `replaced` is given, a file replaced meanwhile sets it and fails
// with no message of its own: the caller looks again.
Result<int> OpenSeenRegular(int dir, const std::string& name, int extraFlags, const struct stat& seen,
                            const std::string& path, bool* replaced) {
  if (!S_ISREG(seen.st_mode)) return Fail("open {}: not a regular file", strconv::EscapeUnprintable(path));
  if (auto hook = gBeforeSeenOpen.load()) hook(path);
  ownedFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags));
  if (fd.get() < 0) return Fail(PathError("open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Fail(PathError("open", path, errno));
  if (st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
    if (replaced != nullptr) {
      *replaced = true;
      return Fail("");
    }
    return Fail("open {}: the file was replaced while it was being opened", strconv::EscapeUnprintable(path));
  }
  if (!S_ISREG(st.st_mode)) return Fail("open {}: not a regular file", strconv::EscapeUnprintable(path));
  // Reads of a regular file wait on the disk as before.
  (void)::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd.release();
}

// An account's name from the password database, else its number.
std::string AccountName(uid_t uid) {
  long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (bufSize <= 0) bufSize = 16384;
  std::vector<char> buf(static_cast<size_t>(bufSize));
  passwd pw{};
  passwd* out = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &out) == 0 && out != nullptr && pw.pw_name != nullptr &&
      *pw.pw_name != '\0')
    return pw.pw_name;
  return std::to_string(uid);
}

std::string ModeText(mode_t mode) { return fmt::format("{:04o}", static_cast<unsigned>(mode & 07777)); }

}  // namespace

Result<std::string> ReadRegularFile(const std::string& path, size_t limit, bool* tooLarge) {
  if (tooLarge != nullptr) *tooLarge = false;
  for (int look = 1;; ++look) {
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0) return Fail(PathError("open", path, errno));
    bool replaced = false;
    auto fd = OpenSeenRegular(AT_FDCWD, path, 0, seen, path, look < kLooksAtAReplacedFile ? &replaced : nullptr);
    if (replaced) continue;
    if (!fd) return Fail(fd.error());
    return ReadAndClose(*fd, path, limit, tooLarge);
  }
}

namespace {

// A step of a walk by what it opened: the folder and the entry taken.
struct StepKey {
  dev_t folderDev, entryDev;
  ino_t folderIno, entryIno;
  bool operator==(const StepKey&) const = default;
};

StepKey KeyOf(const WalkStep& s) { return {s.folder.st_dev, s.entry.st_dev, s.folder.st_ino, s.entry.st_ino}; }

// The steps that walking `home` itself takes, down to the home folder and
// through every link on the way: the way to the home wherever it really is
// (a /home that is a link to /data/home is passed by its link and the real
// folders it leads through, and nothing is judged by the text of a path).
std::vector<StepKey> WayToHome(const std::string& home) {
  std::vector<StepKey> way;
  if (home.empty()) return way;
  std::string folder;
  auto walked = WalkThroughName(home, &folder);
  if (!walked) return way;
  for (const auto& s : walked->steps) way.push_back(KeyOf(s));
  struct stat holder {}, entry {};
  if (::fstat(walked->dir, &holder) == 0 && ::fstatat(walked->dir, walked->name.c_str(), &entry, 0) == 0)
    way.push_back(KeyOf(WalkStep{holder, entry, folder, walked->name, ""}));
  return way;
}

// Whether the folder of step `at` is the home or one the walk went down to
// from it, folder by folder (a link followed leaves it).
bool InHome(const std::vector<WalkStep>& steps, size_t at, dev_t homeDev, ino_t homeIno) {
  if (homeIno == 0) return false;
  bool in = false;
  for (size_t i = 0; i <= at && i < steps.size(); ++i) {
    const WalkStep& s = steps[i];
    if (s.folder.st_dev == homeDev && s.folder.st_ino == homeIno) in = true;
    if (i == at) return in;
    const WalkStep& next = steps[i + 1];
    in = in && S_ISDIR(s.entry.st_mode) && s.name != ".." && next.folder.st_dev == s.entry.st_dev &&
         next.folder.st_ino == s.entry.st_ino;
  }
  return false;
}

std::string JoinedName(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

}  // namespace

namespace detail {

Result<void> JudgeOwnWalk(const std::string& path, std::vector<WalkStep> steps, const std::string& home,
                          std::string* why, WalkFault* fault, WalkStep* failed, std::string_view op) {
  std::string top = home;
  while (top.size() > 1 && top.ends_with('/')) top.pop_back();
  const std::vector<StepKey> way = WayToHome(top);
  std::erase_if(steps, [&](const WalkStep& s) {
    return s.unknown.empty() && std::find(way.begin(), way.end(), KeyOf(s)) != way.end();
  });
  std::optional<uid_t> homeOwner;
  dev_t homeDev = 0;
  ino_t homeIno = 0;
  if (struct stat h {}; !top.empty() && ::stat(top.c_str(), &h) == 0) {
    homeOwner = h.st_uid;
    homeDev = h.st_dev;
    homeIno = h.st_ino;
  }
  // The home and every folder on its way: none is ever offered to an
  // account by a fix.
  auto holdsHome = [&](const struct stat& folder) {
    if (homeIno != 0 && folder.st_dev == homeDev && folder.st_ino == homeIno) return true;
    return std::any_of(way.begin(), way.end(), [&](const StepKey& k) {
      return k.folderDev == folder.st_dev && k.folderIno == folder.st_ino;
    });
  };
  WalkVerdict verdict = JudgeWalk(steps, Trusted::kRootAndOwnAccount, homeOwner, FileBits::kOwnerOnlyWrite);
  if (verdict) return {};
  if (why != nullptr) *why = verdict.why;
  const WalkStep& s = steps[verdict.step];
  if (fault != nullptr) *fault = verdict.fault;
  if (failed != nullptr) *failed = s;
  const std::string you = AccountName(homeOwner.value_or(::geteuid()));
  const std::string prefix =
      fmt::format("{} {}: refused, another account can change it: ", op, strconv::EscapeUnprintable(path));
  const std::string entry = strconv::EscapeUnprintable(JoinedName(s.path, s.name));
  const std::string folder = strconv::EscapeUnprintable(s.path);
  switch (verdict.fault) {
    case WalkFault::kFolderWritable: {
      // A sticky folder outside the home (/tmp) is shared as it should be:
      // what is wrong is what was put there.
      if ((s.folder.st_mode & S_ISVTX) != 0 && !InHome(steps, verdict.step, homeDev, homeIno))
        return Fail("{}the folder {} has mode {}; fix: move {} into a folder of your own", prefix, folder,
                    ModeText(s.folder.st_mode), entry);
      return Fail("{}the folder {} has mode {}{}; fix: chmod {} {}", prefix, folder, ModeText(s.folder.st_mode),
                  GroupWriteWords(s.folder, s.folderAcl), GroupWriteBitIsTheFault(s.folder) ? "g-w" : "700",
                  folder);
    }
    case WalkFault::kFolderOwner:
      if (holdsHome(s.folder))
        return Fail("{}the folder {} belongs to uid {}; fix: move {} into a folder of your own", prefix, folder,
                    s.folder.st_uid, entry);
      return Fail("{}the folder {} belongs to uid {}; fix: chown {} {} && chmod 700 {}", prefix, folder,
                  s.folder.st_uid, you, folder, folder);
    case WalkFault::kLinkOwner:
      return Fail("{}the link {} belongs to uid {}; fix: rm {}", prefix, entry, s.entry.st_uid, entry);
    case WalkFault::kFileOwner:
      return Fail("{}the file {} belongs to uid {}; fix: chown {} {} && chmod 600 {}", prefix, entry,
                  s.entry.st_uid, you, entry, entry);
    case WalkFault::kFileMode:
      return Fail("{}the file {} has mode {}{}; fix: chmod {} {}", prefix, entry, ModeText(s.entry.st_mode),
                  GroupWriteWords(s.entry, s.entryAcl), GroupWriteBitIsTheFault(s.entry) ? "g-w" : "600", entry);
    default:
      return Fail("{}{}", prefix, verdict.why);
  }
}

}  // namespace detail

namespace detail {

Result<WalkedName> WalkKeepingErrno(const std::string& path, bool follow, std::string* folder, int* err) {
  Place at;
  std::string refused;
  WalkedName out;
  if (int located = Locate(path, follow, &at, &refused, &out.steps); located != 0) {
    *err = located < 0 ? EPERM : located;
    return Fail(Error(located < 0 ? refused : ErrnoText(located)));
  }
  if (folder != nullptr) *folder = at.folder;
  out.dir = at.dir.release();
  out.name = std::move(at.name);
  return out;
}

}  // namespace detail

namespace {

using detail::WalkKeepingErrno;

Result<int> OpenOwnFileOnce(const std::string& path, const std::string& home, detail::LastName last,
                            detail::OwnFileRefusal* refusal, bool* replaced, detail::JudgedFolder* in,
                            const detail::InFolder* held) {
  using Kind = detail::OwnFileRefusal::Kind;
  auto refuse = [&](Kind kind, std::string reason, Error error, int err) -> Result<int> {
    if (refusal != nullptr) *refusal = {kind, std::move(reason), err};
    return Fail(std::move(error));
  };
  std::string folder;
  // In an opened folder the name is never followed: the walk to it followed
  // the path's own link already.
  const bool follow = held == nullptr && last == detail::LastName::kFollowLink;
  int walkErr = 0;
  auto walked = held != nullptr ? held->folder->At(held->name) : WalkKeepingErrno(path, follow, &folder, &walkErr);
  if (!walked) {
    const std::string& why = walked.error().Message();
    if (held != nullptr) walkErr = errno != 0 ? errno : EBADF;
    return refuse(why.starts_with("refusing") ? Kind::kWalkRefused : Kind::kCannotOpen, why,
                  Errorf("open {}: {}", strconv::EscapeUnprintable(path), why), walkErr);
  }
  if (held != nullptr) folder = held->folder->WalkedPath();
  else if (!follow) folder = SplitPath(path).first;
  struct stat holder {}, entry {};
  if (::fstat(walked->dir, &holder) != 0 ||
      ::fstatat(walked->dir, walked->name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    const int err = errno;
    return refuse(Kind::kCannotOpen, ErrnoText(err), PathError("open", path, err), err);
  }
  // The kind first: what is no regular file is never opened, nor judged.
  if (S_ISLNK(entry.st_mode) && !follow)
    return refuse(Kind::kLink, "a link", Errorf("open {}: a link", strconv::EscapeUnprintable(path)), ELOOP);
  if (!S_ISREG(entry.st_mode))
    return refuse(Kind::kNotRegular, "not a regular file",
                  Errorf("open {}: not a regular file", strconv::EscapeUnprintable(path)), EINVAL);
  // Judged as it stands before it is opened (nothing is opened where another
  // account could have put it), then again on what was opened.
  auto judge = [&](const struct stat& file, Acl acl) -> Result<void> {
    std::vector<WalkStep> steps = walked->steps;
    steps.push_back(WalkStep{holder, file, folder, walked->name, "", AclOf(walked->dir, holder), acl});
    std::string why;
    WalkFault fault = WalkFault::kNone;
    WalkStep failed;
    auto verdict = detail::JudgeOwnWalk(path, std::move(steps), home, &why, &fault, &failed);
    if (!verdict && refusal != nullptr) *refusal = {Kind::kJudged, why, EACCES, fault, std::move(failed)};
    return verdict;
  };
  MORVELIN_TRY_VOID(judge(entry, AclAt(walked->dir, walked->name, entry)));
  // Opened in the very folder the walk opened and judged, by the name looked
  // at there, never through a link: the path is not walked again, so no
  // folder or link on it (above the home, where nothing is judged, included)
  // can lead the open elsewhere meanwhile, and what is opened must still be
  // the file judged.
  errno = 0;
  auto fd = OpenSeenRegular(walked->dir, walked->name, O_NOFOLLOW, entry, path, replaced);
  if (!fd) {
    const int openErr = errno != 0 ? errno : EIO;
    if (replaced != nullptr && *replaced) return Fail(fd.error());
    std::string reason = fd.error().Message();
    if (const std::string lead = "open " + path + ": "; reason.starts_with(lead)) reason.erase(0, lead.size());
    const Kind kind = reason.ends_with("replaced while it was being opened") ? Kind::kReplaced
                      : reason == "not a regular file"                      ? Kind::kNotRegular
                                                                            : Kind::kCannotOpen;
    const int err = kind == Kind::kReplaced ? EAGAIN : kind == Kind::kNotRegular ? EINVAL : openErr;
    return refuse(kind, std::move(reason), fd.error(), err);
  }
  ownedFd opened(*fd);
  struct stat now {};
  if (::fstat(opened.get(), &now) != 0) {
    const int err = errno;
    return refuse(Kind::kCannotOpen, ErrnoText(err), PathError("open", path, err), err);
  }
  MORVELIN_TRY_VOID(judge(now, AclOf(opened.get(), now)));
  if (in != nullptr) {
    *in = {walked->dir, walked->name};
    walked->dir = -1;
  }
  return opened.release();
}

}  // namespace

namespace detail {

Result<int> OpenOwnFileToWrite(const std::string& path, const std::string& home, int flags, mode_t mode,
                               OwnFileRefusal* refusal, JudgedFolder* onlyJudged, const InFolder* held) {
  using Kind = OwnFileRefusal::Kind;
  auto refuse = [&](Kind kind, std::string reason, Error error, int err) -> Result<int> {
    if (refusal != nullptr) *refusal = {kind, std::move(reason), err};
    return Fail(std::move(error));
  };
  auto cannot = [&](int err) { return refuse(Kind::kCannotOpen, ErrnoText(err), PathError("open", path, err), err); };
  int walkErr = 0;
  auto walked = held != nullptr ? held->folder->At(held->name) : WalkKeepingErrno(path, false, nullptr, &walkErr);
  // An own file of the per-user folder whose folder is not there yet: its
  // folders are made now, by the write (a look-up makes none).
  if (!walked && held == nullptr && walkErr == ENOENT && (flags & O_CREAT) != 0 && MakeOwnFoldersFor(path))
    walked = WalkKeepingErrno(path, false, nullptr, &walkErr);
  if (!walked) {
    const std::string& why = walked.error().Message();
    if (held != nullptr) walkErr = errno != 0 ? errno : EBADF;
    return refuse(why.starts_with("refusing") ? Kind::kWalkRefused : Kind::kCannotOpen, why,
                  Errorf("open {}: {}", strconv::EscapeUnprintable(path), why), walkErr);
  }
  auto [folder, base] = held != nullptr ? std::pair(held->folder->WalkedPath(), held->name) : SplitPath(path);
  if (base.empty() || base == "." || base == ".." || walked->name == "." || walked->name == "..")
    return refuse(Kind::kNotRegular, "not a regular file",
                  Errorf("open {}: not a regular file", strconv::EscapeUnprintable(path)), EINVAL);
  struct stat holder {}, entry {};
  if (::fstat(walked->dir, &holder) != 0) return cannot(errno);
  const bool there = ::fstatat(walked->dir, walked->name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
  if (!there && errno != ENOENT) return cannot(errno);
  // The kind first: a link is never followed, and what is no regular file
  // is never opened, nor judged.
  if (there && S_ISLNK(entry.st_mode))
    return refuse(Kind::kLink, "a link", Errorf("open {}: a link", strconv::EscapeUnprintable(path)), ELOOP);
  if (there && !S_ISREG(entry.st_mode))
    return refuse(Kind::kNotRegular, "not a regular file",
                  Errorf("open {}: not a regular file", strconv::EscapeUnprintable(path)), EINVAL);
  if (there && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) return cannot(EEXIST);
  if (!there && (flags & O_CREAT) == 0) return cannot(ENOENT);
  if (!there) {
    // What will be made: a file of this account's own.
    entry = {};
    entry.st_mode = S_IFREG | 0600;
    entry.st_uid = ::geteuid();
  }
  auto judge = [&](const struct stat& file, Acl acl) -> Result<void> {
    std::vector<WalkStep> steps = walked->steps;
    steps.push_back(WalkStep{holder, file, folder, walked->name, "", AclOf(walked->dir, holder), acl});
    std::string why;
    auto verdict = JudgeOwnWalk(path, std::move(steps), home, &why);
    if (!verdict && refusal != nullptr) *refusal = {Kind::kJudged, why, EACCES};
    return verdict;
  };
  // A file still to be made has no ACL of its own yet.
  MORVELIN_TRY_VOID(judge(entry, there ? AclAt(walked->dir, walked->name, entry) : Acl::kNone));
  if (onlyJudged != nullptr) {
    const int held = ::fcntl(walked->dir, F_DUPFD_CLOEXEC, 0);
    if (held < 0) return cannot(errno);
    *onlyJudged = JudgedFolder{held, walked->name};
    return 0;
  }
  // Opened in the folder the walk judged, by the name looked at there,
  // never through a link, without waiting and never as a terminal; O_TRUNC
  // waits for the look at what was opened.
  int fd;
  do {
    fd = ::openat(walked->dir, walked->name.c_str(),
                  (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP)
      return refuse(Kind::kLink, "a link", Errorf("open {}: a link", strconv::EscapeUnprintable(path)),
                    ELOOP);
    return cannot(err);
  }
  ownedFd opened(fd);
  struct stat now {};
  if (::fstat(opened.get(), &now) != 0) return cannot(errno);
  if (!S_ISREG(now.st_mode))
    return refuse(Kind::kNotRegular, "not a regular file",
                  Errorf("open {}: not a regular file", strconv::EscapeUnprintable(path)), EINVAL);
  // A file this open made (nothing stood there, and it is new, empty and
  // this account's) in a folder of the account whose home it is, run by
  // another (under sudo): that account's, or no file at all.
  if (!there && now.st_uid == ::geteuid() && now.st_size == 0 && now.st_nlink == 1) {
    if (auto given = detail::GiveMade(opened.get(), holder, path); !given) {
      struct stat atName {};
      if (::fstatat(walked->dir, walked->name.c_str(), &atName, AT_SYMLINK_NOFOLLOW) == 0 &&
          atName.st_dev == now.st_dev && atName.st_ino == now.st_ino)
        (void)::unlinkat(walked->dir, walked->name.c_str(), 0);
      return refuse(Kind::kCannotOpen, given.error().Message(), given.error(), EPERM);
    }
    if (::fstat(opened.get(), &now) != 0) return cannot(errno);
  }
  MORVELIN_TRY_VOID(judge(now, AclOf(opened.get(), now)));
  (void)::fcntl(opened.get(), F_SETFL, ::fcntl(opened.get(), F_GETFL) & ~O_NONBLOCK);
  if ((flags & O_TRUNC) != 0 && ::ftruncate(opened.get(), 0) != 0) {
    const int err = errno;
    return refuse(Kind::kCannotOpen, ErrnoText(err), PathError("truncate", path, err), err);
  }
  return opened.release();
}

Result<int> OpenOwnFile(const std::string& path, const std::string& home, LastName last, OwnFileRefusal* refusal,
                        JudgedFolder* folder, const InFolder* held) {
  for (int look = 1;; ++look) {
    bool replaced = false;
    auto got =
        OpenOwnFileOnce(path, home, last, refusal, look < kLooksAtAReplacedFile ? &replaced : nullptr, folder, held);
    if (!replaced) return got;
  }
}

}  // namespace detail

Result<std::string> ReadOwnFile(const std::string& path, size_t limit) {
  MORVELIN_TRY(fd, detail::OpenOwnFile(path, HomeOfOwnFiles().value_or(""), detail::LastName::kFollowLink));
  return ReadAndClose(fd, path, limit);
}

Result<std::string> ReadSystemFile(const std::string& path, size_t limit) {
  MORVELIN_TRY(fd, detail::OpenOwnFile(path, "", detail::LastName::kFollowLink));
  return ReadAndClose(fd, path, limit);
}

Result<std::string> ReadOwnFileIn(const OpenedFolder& folder, const std::string& name, const std::string& path,
                                  size_t limit) {
  const detail::InFolder held{&folder, name};
  MORVELIN_TRY(fd, detail::OpenOwnFile(path, HomeOfOwnFiles().value_or(""), detail::LastName::kNoLink, nullptr,
                                       nullptr, &held));
  return ReadAndClose(fd, path, limit);
}

Result<std::string> ReadSystemFileIn(const OpenedFolder& folder, const std::string& name, const std::string& path,
                                     size_t limit) {
  const detail::InFolder held{&folder, name};
  MORVELIN_TRY(fd, detail::OpenOwnFile(path, "", detail::LastName::kNoLink, nullptr, nullptr, &held));
  return ReadAndClose(fd, path, limit);
}

struct OpenedFolder::State {
  WalkedName walked;
  std::string path, walkedPath;
};

Result<OpenedFolder> OpenedFolder::Open(const std::string& path) {
  // A path that names a folder itself ("x/", "x/.", "x/..") names no file.
  if (const std::string base = SplitPath(path).second; base.empty() || base == "." || base == "..")
    return Fail(Error(ErrnoText(EISDIR)));
  std::string folder;
  MORVELIN_TRY(walked, WalkThroughName(path, &folder));
  if (walked.name.empty() || walked.name == "." || walked.name == "..") return Fail(Error(ErrnoText(EISDIR)));
  auto state = std::make_shared<State>();
  // The folder's own path, as the system names what was opened.
  std::string real(PATH_MAX, '\0');
  const std::string self = "/proc/self/fd/" + std::to_string(walked.dir);
  const ssize_t n = ::readlink(self.c_str(), real.data(), real.size());
  if (n > 0 && real[0] == '/' && static_cast<size_t>(n) < real.size()) {
    real.resize(static_cast<size_t>(n));
    state->path = std::move(real);
  } else {
    state->path = folder;
  }
  state->walkedPath = std::move(folder);
  state->walked = std::move(walked);
  OpenedFolder out;
  out.state_ = std::move(state);
  return out;
}

int OpenedFolder::fd() const { return state_->walked.dir; }
const std::string& OpenedFolder::Name() const { return state_->walked.name; }
const std::string& OpenedFolder::Path() const { return state_->path; }
const std::string& OpenedFolder::WalkedPath() const { return state_->walkedPath; }

std::string OpenedFolder::PathOf(std::string_view name) const {
  return (state_->path.ends_with('/') ? state_->path : state_->path + "/") + std::string(name);
}

Result<WalkedName> OpenedFolder::At(const std::string& name) const {
  WalkedName out;
  out.dir = ::fcntl(state_->walked.dir, F_DUPFD_CLOEXEC, 0);
  if (out.dir < 0) return Fail(Error(ErrnoText(errno)));
  out.name = name;
  out.steps = state_->walked.steps;
  return out;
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
