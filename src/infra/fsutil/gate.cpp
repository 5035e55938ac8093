// The gate's roads that are not the own files' readers (folder_rule.cpp) and
// writers (fsutil.cpp): the files the user names, code to load, and file
// names made from outside values.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/child_environment.h"
#include "core/strconv.h"
#include "infra/fsutil/folder_rule.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/own_file.h"

// Linux 6.3's flag of a memory file that may be run; older headers lack it.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace morvelin::fsutil {

Result<std::string> ReadNamedFile(const std::string& path, size_t limit, bool* tooLarge) {
  return ReadFile(path, limit, tooLarge);
}

namespace {

// A folder modules are loaded through. The loader knows a module, and every
// library it found by "$ORIGIN", by a name through this descriptor
// ("/proc/self/fd/<fd>/<name>"): it stays open while the loader may still
// know a file by such a name, for a number closed and handed out again
// would name another folder, whose files the loader would take for these.
// One descriptor a folder, so that a module loaded twice has one name.
struct HeldFolder {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  // Loads through it not yet unloaded.
  int loads = 0;
  // The modules' names through it: the loader keeps each as a name of the
  // module it loaded, also where that module was first loaded through
  // another folder (the same file reached through two), until it unloads
  // that module.
  std::vector<std::string> names;
};

std::mutex gModulesMu;
std::vector<HeldFolder> gHeld;
// Each load not yet unloaded: its handle, the folder's descriptor and the
// module's name through it.
struct HeldLoad {
  void* handle;
  int fd;
  std::string name, path;
};
std::vector<HeldLoad> gLoads;
std::atomic<void (*)(const std::string&)> gBeforeModuleLoad{nullptr};

std::string NameThrough(int fd, const std::string& name) { return "/proc/self/fd/" + std::to_string(fd) + "/" + name; }

// Whether the loader holds an object named through the folder `fd`: one
// whose name starts with its prefix, or one of `modules` (names the loader
// may know besides an object's first one).
bool KnownThrough(int fd, const std::vector<std::string>& modules) {
  struct Look {
    std::string prefix;
    bool found = false;
  } look{"/proc/self/fd/" + std::to_string(fd) + "/"};
  ::dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) {
        auto* l = static_cast<Look*>(data);
        if (info->dlpi_name != nullptr && std::string_view(info->dlpi_name).starts_with(l->prefix)) l->found = true;
        return l->found ? 1 : 0;
      },
      &look);
  if (look.found) return true;
  for (const std::string& module : modules) {
    if (void* still = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
      ::dlclose(still);
      return true;
    }
  }
  return false;
}

// Ends a load through the held folder `fd` (gModulesMu held), whose module
// the loader may know as `module` (none: empty). Then every held folder
// that no load is left through and by whose name the loader knows no file
// is closed: this one, and one held only for a name of a module first
// loaded through another folder, which the loader forgets when it unloads
// that module.
void ReleaseFolder(int fd, const std::string& module) {
  auto at = std::find_if(gHeld.begin(), gHeld.end(), [&](const HeldFolder& h) { return h.fd == fd; });
  if (at == gHeld.end()) return;
  if (at->loads > 0) --at->loads;
  if (!module.empty() && std::find(at->names.begin(), at->names.end(), module) == at->names.end())
    at->names.push_back(module);
  std::erase_if(gHeld, [](const HeldFolder& h) {
    if (h.loads > 0 || KnownThrough(h.fd, h.names)) return false;
    ::close(h.fd);
    return true;
  });
}

// The device and inode of the file mapped at `addr`, as /proc/self/maps
// gives them ("fe:00 1234"); empty when no file is mapped there.
std::string MappedFileAt(const std::string& maps, uintptr_t addr) {
  size_t at = 0;
  while (at < maps.size()) {
    size_t end = maps.find('\n', at);
    if (end == std::string::npos) end = maps.size();
    std::string_view line(maps.data() + at, end - at);
    at = end + 1;
    unsigned long long lo = 0, hi = 0;
    char devText[32] = {0};
    unsigned long long inode = 0;
    const std::string text(line);
    if (std::sscanf(text.c_str(), "%llx-%llx %*s %*s %31s %llu", &lo, &hi, devText, &inode) != 4) continue;
    if (addr < lo || addr >= hi) continue;
    if (inode == 0) return "";
    return std::string(devText) + " " + std::to_string(inode);
  }
  return "";
}

// Whether the object the loader mapped for `handle` is the file open at
// `fd`: the file of its dynamic section's mapping is the file of a mapping
// of `fd` (both as /proc/self/maps shows them, so that a file system whose
// mappings show the file beneath it compares alike).
bool MapsTheFileOpenAt(void* handle, int fd) {
  struct link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_ld == nullptr) return false;
  const long page = ::sysconf(_SC_PAGESIZE);
  void* own = ::mmap(nullptr, static_cast<size_t>(page), PROT_READ, MAP_PRIVATE, fd, 0);
  if (own == MAP_FAILED) return false;
  std::string maps;
  const int mapsFd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (mapsFd >= 0) {
    if (auto read = ReadAndClose(mapsFd, "/proc/self/maps", size_t{64} << 20)) maps = std::move(*read);
  }
  const std::string loaded = MappedFileAt(maps, reinterpret_cast<uintptr_t>(map->l_ld));
  const std::string judged = MappedFileAt(maps, reinterpret_cast<uintptr_t>(own));
  ::munmap(own, static_cast<size_t>(page));
  return !loaded.empty() && loaded == judged;
}

}  // namespace

void SetBeforeModuleLoadForTests(void (*hook)(const std::string& path)) { gBeforeModuleLoad.store(hook); }

Result<void*> LoadModuleFile(const std::string& path, int flags, ModuleFailure* failure) {
  detail::OwnFileRefusal refusal;
  detail::JudgedFolder folder;
  auto fd = detail::OpenOwnFile(path, "", failure != nullptr && failure->linkRefused ? detail::LastName::kNoLink
                                                                                      : detail::LastName::kFollowLink,
                                &refusal, &folder);
  if (!fd) {
    if (failure != nullptr) {
      failure->refused = refusal.kind != detail::OwnFileRefusal::Kind::kCannotOpen;
      failure->reason = refusal.reason;
    }
    return Fail(fd.error());
  }
  const int file = *fd;
  struct stat in {};
  (void)::fstat(folder.fd, &in);
  // The loader is handed the name of the file judged through the folder the
  // walk opened and judged, never the path again: "$ORIGIN" is then that
  // folder ("/proc/self/fd/<fd>"), so that a module finds the libraries
  // beside it, which the loader looks for as it always does.
  std::lock_guard lock(gModulesMu);
  auto held = std::find_if(gHeld.begin(), gHeld.end(),
                           [&](const HeldFolder& h) { return h.dev == in.st_dev && h.ino == in.st_ino; });
  if (held != gHeld.end()) {
    ::close(folder.fd);
  } else {
    gHeld.push_back(HeldFolder{folder.fd, in.st_dev, in.st_ino, 0});
    held = gHeld.end() - 1;
  }
  ++held->loads;
  const int through = held->fd;
  const std::string name = NameThrough(through, folder.name);
  if (auto hook = gBeforeModuleLoad.load()) hook(path);
  void* handle = ::dlopen(name.c_str(), flags);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    ::close(file);
    ReleaseFolder(through, "");
    // The loader's own text, as it gave it: where it names the object it
    // was handed, that is the judged name through the held folder.
    const std::string text = why != nullptr ? why : "cannot be loaded";
    if (failure != nullptr) {
      failure->loader = true;
      failure->reason = text;
    }
    return Fail("{}: {}", path, text);
  }
  // What the loader mapped must be the file judged: a file put in its place
  // meanwhile is unloaded and refused.
  const bool same = MapsTheFileOpenAt(handle, file);
  ::close(file);
  if (!same) {
    ::dlclose(handle);
    ReleaseFolder(through, name);
    if (failure != nullptr) {
      failure->refused = true;
      failure->reason = "replaced while it was being loaded";
    }
    return Fail("open {}: replaced while it was being loaded", strconv::EscapeUnprintable(path));
  }
  if (std::find(held->names.begin(), held->names.end(), name) == held->names.end()) held->names.push_back(name);
  gLoads.push_back(HeldLoad{handle, through, name, path});
  return handle;
}

namespace {

// The memory files of the modules loaded from the program's own bytes: the
// loader knows each module by a name through its descriptor, which another
// file given that number would take over, so they stay open.
std::mutex gCarriedMu;
std::vector<int> gCarried;

bool ProcIsMounted() {
  struct statfs proc {};
  return ::statfs("/proc", &proc) == 0 && proc.f_type == PROC_SUPER_MAGIC;
}

// Writes `bytes` whole into `fd`; 0, or the error number.
int WriteWhole(int fd, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

Result<void*> LoadCarriedModule(const std::string& name, std::span<const unsigned char> bytes, int flags,
                                ModuleFailure* failure) {
  auto refuse = [&](std::string reason) -> Result<void*> {
    if (failure != nullptr) {
      failure->refused = true;
      failure->reason = reason;
    }
    return Fail(Error(std::move(reason)));
  };
  if (!ProcIsMounted()) return refuse("/proc is not mounted: the program cannot hand the loader the code it carries");
  // Executable where the system asks memory files to say so (MFD_EXEC,
  // Linux 6.3); a kernel that knows no such flag takes the file without it.
  int made = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
  if (made < 0 && errno == EINVAL) made = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (made < 0 && errno == EACCES) {
    // vm.memfd_noexec=2: no memory file may be run, which no retry changes.
    if (failure != nullptr) failure->noExecutableMemory = true;
    return refuse("the system refuses executable memory files (vm.memfd_noexec): memfd_create: " + ErrnoText(EACCES));
  }
  if (made < 0) return refuse("memfd_create: " + ErrnoText(errno));
  // Above the standard descriptors, which code of the process may put
  // other files at.
  const int fd = made > STDERR_FILENO ? made : ::fcntl(made, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int dupErr = errno;
  if (fd != made) ::close(made);
  if (fd < 0) return refuse("memfd_create: " + ErrnoText(dupErr));
  if (const int err = WriteWhole(fd, bytes); err != 0) {
    ::close(fd);
    return refuse("write the carried code: " + ErrnoText(err));
  }
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    const int err = errno;
    ::close(fd);
    return refuse("seal the carried code: " + ErrnoText(err));
  }
  const std::string through = "/proc/self/fd/" + std::to_string(fd);
  if (auto hook = gBeforeModuleLoad.load()) hook(through);
  void* handle = ::dlopen(through.c_str(), flags);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    ::close(fd);
    const std::string text = why != nullptr ? why : "cannot be loaded";
    if (failure != nullptr) {
      failure->loader = true;
      failure->reason = text;
    }
    return Fail(Error(text));
  }
  if (!MapsTheFileOpenAt(handle, fd)) {
    ::dlclose(handle);
    ::close(fd);
    return refuse("replaced while it was being loaded");
  }
  std::lock_guard lock(gCarriedMu);
  gCarried.push_back(fd);
  return handle;
}

namespace {

// Whether [from, from + size) lies within what a read-only segment of a
// loaded file (the program, a library) maps of that file: pages there
// read back as the file holds them whenever they are mapped again.
bool InReadOnlyPartOfALoadedFile(uintptr_t from, size_t size) {
  struct Look {
    uintptr_t from, to;
    bool found;
  } look{from, from + size, false};
  ::dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) {
        auto* l = static_cast<Look*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          if (l->from < start || l->to > start + ph.p_filesz) continue;
          l->found = (ph.p_flags & PF_W) == 0;
          return 1;
        }
        return 0;
      },
      &look);
  return look.found;
}

// The pages that hold `bytes` no longer mapped in this process, where they
// are a read-only part of a loaded file (the copy of a module the program
// carries): a later read maps them again from the file. Each page mapped is
// one more to take down when the process ends, on the way to the shell
// that waits for it; the carried copy is read once a run, to be compared,
// and not again. Bytes anywhere else (memory of the process's own) are
// left as they are.
void LetGoOfCarriedPages(std::span<const unsigned char> bytes) {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (page == 0 || bytes.size() < page) return;
  const auto from = (reinterpret_cast<uintptr_t>(bytes.data()) + page - 1) & ~(page - 1);
  const auto to = (reinterpret_cast<uintptr_t>(bytes.data()) + bytes.size()) & ~(page - 1);
  if (to <= from || !InReadOnlyPartOfALoadedFile(from, to - from)) return;
  (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

// Whether the file open at `fd` holds `bytes`, and nothing more: read
// through a buffer of its own (the file's pages are never mapped here),
// from its start whatever its offset.
bool HoldsTheBytes(int fd, std::span<const unsigned char> bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != bytes.size())
    return false;
  constexpr size_t kPiece = 256 * 1024;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[std::min(kPiece, std::max<size_t>(bytes.size(), 1))]);
  size_t at = 0;
  bool same = true;
  while (same && at < bytes.size()) {
    const size_t want = std::min(kPiece, bytes.size() - at);
    const ssize_t got = ::pread(fd, buffer.get(), want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // cut short meanwhile, or unreadable
    same = std::memcmp(buffer.get(), bytes.data() + at, static_cast<size_t>(got)) == 0;
    at += static_cast<size_t>(got);
  }
  LetGoOfCarriedPages(bytes.first(at));
  if (!same) return false;
  // Nothing past the bytes (a file grown since it was looked at).
  unsigned char past = 0;
  ssize_t more;
  do {
    more = ::pread(fd, &past, 1, static_cast<off_t>(bytes.size()));
  } while (more < 0 && errno == EINTR);
  return more == 0;
}

// The kept module's file loaded by its descriptor, or null with the
// reason in `why` (`loaderFailed` where the loader refused the file).
void* LoadKeptDescriptor(int opened, int flags, std::string* why, bool* loaderFailed) {
  // Above the standard descriptors, which code of the process may put
  // other files at.
  const int fd = opened > STDERR_FILENO ? opened : ::fcntl(opened, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int dupErr = errno;
  if (fd != opened) ::close(opened);
  if (fd < 0) {
    *why = ErrnoText(dupErr);
    return nullptr;
  }
  const std::string through = "/proc/self/fd/" + std::to_string(fd);
  if (auto hook = gBeforeModuleLoad.load()) hook(through);
  void* handle = ::dlopen(through.c_str(), flags);
  if (handle == nullptr) {
    const char* text = ::dlerror();
    ::close(fd);
    *why = text != nullptr ? text : "cannot be loaded";
    *loaderFailed = true;
    return nullptr;
  }
  if (!MapsTheFileOpenAt(handle, fd)) {
    ::dlclose(handle);
    ::close(fd);
    *why = "replaced while it was being loaded";
    return nullptr;
  }
  std::lock_guard lock(gCarriedMu);
  gCarried.push_back(fd);
  return handle;
}

// The home of the own files where it belongs to the running account;
// empty otherwise, with the reason in `why`.
std::string OwnHome(std::string* why) {
  auto home = HomeOfOwnFiles();
  if (!home) {
    *why = home.error().Message();
    return {};
  }
  const int fd = ::open(home->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  const bool seen = fd >= 0 && ::fstat(fd, &st) == 0;
  const int err = errno;
  if (fd >= 0) ::close(fd);
  if (!seen) {
    *why = "the home " + strconv::EscapeUnprintable(*home) + ": " + ErrnoText(err);
    return {};
  }
  if (st.st_uid != ::geteuid()) {
    *why = fmt::format("the home {} belongs to uid {}", strconv::EscapeUnprintable(*home), st.st_uid);
    return {};
  }
  return *home;
}

// The record kept beside a module's kept file ("<file>.checked"): the
// file's device, inode, size, modification and change times as they were
// once its bytes were found to be the ones the program carries. A file
// that still answers to it holds those bytes and is not read again: no
// write through any name of the file leaves its change time as it was
// (only the system's clock set back could), and the record, beside it in
// the same owner-only folder, can be changed by no one who could not
// change the file itself. Read on the same terms as the file; anything
// else at its name (missing, another inode's, cut short, a link) only
// means the bytes are compared again.
constexpr char kCheckedRecord[] = ".checked";
constexpr size_t kMostRecordBytes = 256;
// How long a record spares the compare: past it (by the record's own
// modification time, the time of the check) the bytes are compared again,
// so that a file damaged below the file system (a failing disk, which
// changes no time) is found and replaced within a day.
constexpr int64_t kRecordTrustSeconds = 24 * 60 * 60;
// On a file system of whole-second times a change within the second of
// the file's recorded change time leaves that time as it was: a record is
// trusted there only when it was written this long after the file's change.
constexpr int64_t kWholeSecondTimesGap = 2;

std::string RecordOfKept(const struct stat& st) {
  return fmt::format("{} {} {} {}.{:09} {}.{:09}\n", static_cast<uint64_t>(st.st_dev),
                     static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec),
                     static_cast<int64_t>(st.st_ctim.tv_sec), static_cast<long>(st.st_ctim.tv_nsec));
}

// A regular file of this account's that no other account can write.
bool OwnAlone(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// Whether the record `name` in the kept file's folder (`folderFd`, as the
// file's walk opened and judged it) is this account's alone and tells what
// `st` tells.
bool AnswersToItsRecord(int folderFd, const std::string& name, const struct stat& st) {
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat own {};
  char text[kMostRecordBytes + 1];
  ssize_t got = -1;
  if (::fstat(fd, &own) == 0 && OwnAlone(own)) {
    do {
      got = ::read(fd, text, sizeof text);
    } while (got < 0 && errno == EINTR);
  }
  ::close(fd);
  if (got <= 0 || std::string_view(text, static_cast<size_t>(got)) != RecordOfKept(st)) return false;
  // The check it records is recent enough to be trusted.
  const int64_t checked = static_cast<int64_t>(own.st_mtim.tv_sec);
  const int64_t now = static_cast<int64_t>(::time(nullptr));
  if (checked > now || now - checked >= kRecordTrustSeconds) return false;
  // Whole-second times (no fraction in either of the file's times): only a
  // record written well after the file's last change tells a later one.
  const bool wholeSeconds = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
  return !wholeSeconds || checked >= static_cast<int64_t>(st.st_ctim.tv_sec) + kWholeSecondTimesGap;
}

// Whether the folder `folderFd` holds a name of the program's marked
// temporaries (a write of the module or of its record cut short), read by
// a descriptor of its own.
bool HoldsMarkedTemporaries(int folderFd) {
  const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  bool found = false;
  while (const struct dirent* e = ::readdir(dir)) {
    if (std::string_view(e->d_name).find(kTemporaryMark) != std::string_view::npos) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// The record of `st` written at `path` (`name` in the folder `folderFd`):
// what stands there and is no file of this account's alone (a link, a file
// of another account's or one others can write) goes first, so that the
// record is written in that folder and nowhere else. Where it cannot be
// written, the next run compares the bytes again.
void RecordTheCheck(int folderFd, const std::string& name, const std::string& path, const struct stat& st) {
  struct stat there {};
  if (::fstatat(folderFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && !OwnAlone(there))
    (void)::unlinkat(folderFd, name.c_str(), 0);
  (void)WriteRegularFile(path, RecordOfKept(st), 0600);
}

// How many builds' files of one module may be kept side by side.
constexpr size_t kKeptBuilds = 3;

// Removes the kept files of the module (named "<staleOf>...so") but the
// newest kKeptBuilds (by modification time, the time each was written),
// `fileName`'s among them, and the record of each removed.
void RemoveOlderBuilds(const std::string& folder, const std::string& fileName, const std::string& staleOf) {
  auto names = ListDir(folder);
  if (!names) return;
  const std::string dir = folder.ends_with('/') ? folder : folder + "/";
  std::vector<std::pair<int64_t, std::string>> others;
  for (const std::string& other : *names) {
    if (other == fileName || !other.starts_with(staleOf) || !other.ends_with(".so")) continue;
    struct stat st {};
    if (::lstat((dir + other).c_str(), &st) != 0) continue;
    others.emplace_back(static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, other);
  }
  std::sort(others.begin(), others.end(), std::greater<>());
  for (size_t i = kKeptBuilds - 1; i < others.size(); ++i) {
    (void)RemoveOwnFile(dir + others[i].second);
    (void)RemoveOwnFile(dir + others[i].second + kCheckedRecord);
  }
  // A record whose file is gone is of no use either.
  for (const std::string& other : *names) {
    if (!other.starts_with(staleOf) || !other.ends_with(std::string(".so") + kCheckedRecord)) continue;
    const std::string of = other.substr(0, other.size() - (sizeof kCheckedRecord - 1));
    if (of != fileName && StatErrno(dir + of) == ENOENT) (void)RemoveOwnFile(dir + other);
  }
}

// The module from its kept file, made where it must be; null with the
// reason in `why`.
void* LoadKept(const std::string& folder, const std::string& fileName, const std::string& staleOf,
               std::span<const unsigned char> bytes, int flags, std::string* why) {
  // Judged as every own file is, from the home down, which is this
  // account's: no account but root and this one can change the file.
  const std::string home = OwnHome(why);
  if (home.empty()) return nullptr;
  const std::string path = (folder.ends_with('/') ? folder : folder + "/") + fileName;
  const std::string record = path + kCheckedRecord;
  for (int look = 0;; ++look) {
    detail::OwnFileRefusal refusal;
    detail::JudgedFolder judged;
    auto fd = detail::OpenOwnFile(path, home, detail::LastName::kNoLink, &refusal, &judged);
    bool standsThere = true;
    if (fd) {
      struct stat st {};
      const bool seen =
          ::fstat(*fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == bytes.size();
      const std::string recordName = fileName + kCheckedRecord;
      bool holds = seen && judged.fd >= 0 && AnswersToItsRecord(judged.fd, recordName, st);
      if (!holds && seen && HoldsTheBytes(*fd, bytes)) {
        holds = true;
        if (judged.fd >= 0) RecordTheCheck(judged.fd, recordName, record, st);
      }
      // What a write of the module or of its record cut short left there
      // goes as the program's marked temporaries go, whether or not this
      // run writes anything: looked for once a run, by one listing.
      const bool sweep = judged.fd >= 0 && HoldsMarkedTemporaries(judged.fd);
      if (judged.fd >= 0) ::close(judged.fd);
      if (sweep) (void)RemoveStaleTemporaries(folder);
      if (holds) {
        bool loaderFailed = false;
        void* handle = LoadKeptDescriptor(*fd, flags, why, &loaderFailed);
        if (handle != nullptr || loaderFailed) {
          if (handle == nullptr) *why = strconv::EscapeUnprintable(path) + ": " + *why;
          return handle;
        }
      } else {
        ::close(*fd);
        *why = "open " + strconv::EscapeUnprintable(path) + ": it holds other bytes than the program carries";
      }
    } else {
      using Kind = detail::OwnFileRefusal::Kind;
      const bool missing = refusal.kind == Kind::kCannotOpen && refusal.err == ENOENT;
      const bool fileItself = refusal.kind == Kind::kLink || refusal.kind == Kind::kNotRegular ||
                              (refusal.kind == Kind::kJudged &&
                               (refusal.fault == WalkFault::kFileOwner || refusal.fault == WalkFault::kFileMode));
      *why = fd.error().Message();
      if (!missing && !fileItself) return nullptr;  // the way to it is not the account's alone
      standsThere = !missing;
    }
    if (look > 0) return nullptr;
    // Replaced: what stands there goes, the file is written whole, and it
    // is opened and checked again.
    if (standsThere) {
      if (auto removed = RemoveOwnFile(path); !removed) {
        *why = removed.error().Message();
        return nullptr;
      }
    }
    if (auto made = MkdirAll(folder); !made) {
      *why = made.error().Message();
      return nullptr;
    }
    (void)RemoveStaleTemporaries(folder);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto written = WriteRegularFile(path, text, 0600); !written) {
      *why = written.error().Message();
      return nullptr;
    }
    // The files of the same module that other builds kept may stay beside
    // this one, the newest kKeptBuilds in all (two builds used in turn do
    // not write each other's file again each run); older ones go, with
    // their records.
    if (!staleOf.empty()) RemoveOlderBuilds(folder, fileName, staleOf);
  }
}

}  // namespace

Result<void*> LoadCarriedModuleKept(const std::string& folder, const std::string& fileName,
                                    const std::string& staleOf, const std::string& name,
                                    std::span<const unsigned char> bytes, int flags, ModuleFailure* failure) {
  std::string why;
  if (!folder.empty() && !fileName.empty() && ProcIsMounted()) {
    if (void* handle = LoadKept(folder, fileName, staleOf, bytes, flags, &why)) return handle;
  }
  auto handle = LoadCarriedModule(name, bytes, flags, failure);
  if (handle || why.empty()) return handle;
  const std::string text = handle.error().Message() + "; its own file was not used: " + why;
  if (failure != nullptr) failure->reason = text;
  return Fail(Error(text));
}

Result<void> UnloadModule(void* handle) {
  std::lock_guard lock(gModulesMu);
  auto load = std::find_if(gLoads.rbegin(), gLoads.rend(), [&](const HeldLoad& l) { return l.handle == handle; });
  if (load == gLoads.rend()) return Fail("unload a module: not loaded by LoadModuleFile");
  HeldLoad was = *load;
  gLoads.erase(std::next(load).base());
  const int closed = ::dlclose(handle);
  const char* why = closed != 0 ? ::dlerror() : nullptr;
  ReleaseFolder(was.fd, was.name);
  if (closed != 0)
    return Fail("unload {}: {}", strconv::EscapeUnprintable(was.path),
                why != nullptr ? why : "the loader failed");
  return {};
}

namespace {

// The null device, which a library reads as an empty file.
constexpr char kNullDevice[] = "/dev/null";

bool IsNullDevice(const struct stat& st) { return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3); }

// The fix of a library's file that another account has a hand in: one in
// the user's own power, whoever owns what failed.
std::string OwnFileFix(const char* variable) {
  return fmt::format("fix: name a file of your own in {}, or unset it", variable);
}

// The refusal of a file the folder rule failed, its fix in the user's own
// power: their own file or folder made private (the gate's own words), or
// a file of their own named in its place.
Error LibraryFileRefusal(const char* variable, const std::string& path, const detail::OwnFileRefusal& refusal,
                         Error gates) {
  const WalkStep& s = refusal.step;
  const std::string entry = s.path.ends_with('/') ? s.path + s.name : s.path + "/" + s.name;
  const std::string prefix = fmt::format("open {}: refused, another account can change it: ", path);
  auto mode = [](const struct stat& st) {
    return fmt::format("{:04o}", static_cast<unsigned>(st.st_mode & 07777));
  };
  const uid_t self = ::geteuid();
  switch (refusal.fault) {
    case WalkFault::kFileMode:
      if (s.entry.st_uid == self) return gates;
      return Errorf("{}the file {} has mode {}{}; {}", prefix, entry, mode(s.entry),
                    GroupWriteWords(s.entry, s.entryAcl), OwnFileFix(variable));
    case WalkFault::kFolderWritable:
      if (s.folder.st_uid == self && (s.folder.st_mode & S_ISVTX) == 0) return gates;
      return Errorf("{}the folder {} has mode {}{}; {}", prefix, s.path, mode(s.folder),
                    GroupWriteWords(s.folder, s.folderAcl), OwnFileFix(variable));
    case WalkFault::kFileOwner:
      return Errorf("{}the file {} belongs to uid {}; {}", prefix, entry, s.entry.st_uid,
                    OwnFileFix(variable));
    case WalkFault::kFolderOwner:
      return Errorf("{}the folder {} belongs to uid {}; {}", prefix, s.path, s.folder.st_uid,
                    OwnFileFix(variable));
    case WalkFault::kLinkOwner:
      return Errorf("{}the link {} belongs to uid {}; {}", prefix, entry, s.entry.st_uid,
                    OwnFileFix(variable));
    default:
      return gates;
  }
}

// A file the variable names that is not there: refused where another
// account could put one there (a folder on its way, or the one that would
// hold it, that another account can change: a shared folder such as /tmp),
// since the library would read what that account made. The walk follows a
// link at the name to where it leads; where a folder on the way is missing
// too, the first missing name is judged in the folder that would hold it.
Result<void> JudgeMissingLibraryFile(const char* variable, const std::string& path) {
  std::string folderPath;
  auto walked = WalkThroughName(path, &folderPath);
  if (!walked) {
    // The first name on the path that is not there, in the folder that
    // would hold it.
    std::string missing;
    for (size_t at = path.find('/', 1); missing.empty(); at = path.find('/', at + 1)) {
      const std::string prefix = at == std::string::npos ? path : path.substr(0, at);
      struct stat st {};
      if (::lstat(prefix.c_str(), &st) != 0) missing = prefix;
      if (at == std::string::npos) break;
    }
    if (missing.empty())
      return Fail("open {}: {}", strconv::EscapeUnprintable(path), walked.error().Message());
    walked = WalkToName(missing);
    if (!walked) return Fail("open {}: {}", strconv::EscapeUnprintable(path), walked.error().Message());
    const size_t slash = missing.rfind('/');
    folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : missing.substr(0, slash);
  }
  struct stat holder {};
  if (::fstat(walked->dir, &holder) != 0) return Fail(PathError("open", path, errno));
  // What would be found there: a file of this account's own.
  struct stat file {};
  file.st_mode = S_IFREG | 0600;
  file.st_uid = ::geteuid();
  file.st_gid = ::getegid();
  std::vector<WalkStep> steps = std::move(walked->steps);
  steps.push_back(
      WalkStep{holder, file, folderPath, walked->name, "", AclOf(walked->dir, holder), Acl::kNone});
  const WalkVerdict verdict = JudgeWalk(steps, Trusted::kRootAndOwnAccount);
  if (verdict) return {};
  const WalkStep& s = steps[verdict.step];
  const std::string prefix = fmt::format("open {}: no such file, and another account can make it: ",
                                         strconv::EscapeUnprintable(path));
  const std::string folder = "the folder " + strconv::EscapeUnprintable(s.path);
  switch (verdict.fault) {
    case WalkFault::kFolderWritable:
      return Fail("{}{} has mode {:04o}{}; {}", prefix, folder,
                  static_cast<unsigned>(s.folder.st_mode & 07777), GroupWriteWords(s.folder, s.folderAcl),
                  OwnFileFix(variable));
    case WalkFault::kFolderOwner:
      return Fail("{}{} belongs to uid {}; {}", prefix, folder, s.folder.st_uid, OwnFileFix(variable));
    case WalkFault::kLinkOwner:
      return Fail("{}the link {}/{} belongs to uid {}; {}", prefix, strconv::EscapeUnprintable(s.path),
                  strconv::EscapeUnprintable(s.name), s.entry.st_uid, OwnFileFix(variable));
    default:
      return Fail("{}{}; {}", prefix, verdict.why, OwnFileFix(variable));
  }
}

// What the library is handed: the variable set to it for the process's own
// libraries, the programs it starts getting the user's value back.
Result<void> HandToLibrary(const char* variable, const std::string& value) {
  if (!child_env::SetForOwnLibraries(variable, value.c_str(), true))
    return Fail("{} cannot be set for the library: {}", variable, ErrnoText(errno));
  return {};
}

}  // namespace

Result<void> HandLibraryFileOfVariable(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return {};
  const std::string path = value;
  // The one look by the name the library would open: the null device is
  // the empty file it is, and a file that is not there is none.
  struct stat seen {};
  if (::stat(path.c_str(), &seen) != 0) {
    if (errno != ENOENT) return Fail(PathError("open", path, errno));
    MORVELIN_TRY_VOID(JudgeMissingLibraryFile(variable, path));
    return HandToLibrary(variable, kNullDevice);
  }
  if (IsNullDevice(seen)) return HandToLibrary(variable, kNullDevice);
  detail::OwnFileRefusal refusal;
  auto fd = detail::OpenOwnFile(path, "", detail::LastName::kFollowLink, &refusal);
  if (!fd) {
    if (refusal.kind != detail::OwnFileRefusal::Kind::kJudged) return Fail(fd.error());
    return Fail(LibraryFileRefusal(variable, path, refusal, fd.error()));
  }
  // The library reads the file judged through its descriptor, which stays
  // open while the process lives (and is closed in every program it
  // starts): reopened by /proc/self/fd, it is that very file, whatever
  // stands at its name by then.
  const std::string through = "/proc/self/fd/" + std::to_string(*fd);
  struct stat judged {
  }, reopened{};
  int again;
  do {
    again = ::open(through.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (again < 0 && errno == EINTR);
  const bool same = again >= 0 && ::fstat(*fd, &judged) == 0 && ::fstat(again, &reopened) == 0 &&
                    judged.st_dev == reopened.st_dev && judged.st_ino == reopened.st_ino;
  const int err = again < 0 ? errno : 0;
  if (again >= 0) ::close(again);
  if (!same) {
    ::close(*fd);
    return Fail("open {}: the library cannot be handed the file judged through {}: {}",
                strconv::EscapeUnprintable(path), through,
                err != 0 ? ErrnoText(err) : "it is another file (is /proc mounted?)");
  }
  return HandToLibrary(variable, through);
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
    return Fail("the {} {} cannot be used: {}", what, strconv::EscapeUnprintable(path), ErrnoText(err));
  }
  if (S_ISREG(st.st_mode)) return {};
  const char* kind = S_ISDIR(st.st_mode)                          ? "a folder"
                     : S_ISFIFO(st.st_mode)                       ? "a FIFO"
                     : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                     : S_ISSOCK(st.st_mode)                       ? "a socket"
                                                                  : "not a regular file";
  return Fail("the {} {} is {}", what, strconv::EscapeUnprintable(path), kind);
}

}  // namespace morvelin::fsutil
