#include "infra/plugin/plugin.h"

#include "infra/fsutil/folder_rule.h"
#include "infra/fsutil/fsutil.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace morvelin::plugin {
namespace fs = std::filesystem;

Module::Module(std::string name, std::string symbol, void* linked)
    : name_(std::move(name)), symbol_(std::move(symbol)), linked_(linked) {}

std::string Module::FileName() const { return "lib" + name_ + ".so"; }

std::vector<std::string> SearchDirs() {
  std::vector<std::string> dirs;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return dirs;
  fs::path dir = exe.parent_path();
  dirs.push_back(dir.string());
  dirs.push_back((dir.parent_path() / "lib").lexically_normal().string());
#if defined(MORVELIN_BUILD_DIR) && defined(MORVELIN_BUILD_LIB_DIR)
  // Only a program that runs from the build tree looks there: an installed
  // copy must not pick up code from wherever it happened to be built.
  const fs::path build = fs::path(MORVELIN_BUILD_DIR).lexically_normal();
  auto rel = dir.lexically_relative(build);
  if (!rel.empty() && *rel.begin() != "..") {
    std::string lib = fs::path(MORVELIN_BUILD_LIB_DIR).lexically_normal().string();
    bool seen = false;
    for (const auto& d : dirs) seen |= d == lib;
    if (!seen) dirs.push_back(lib);
  }
#endif
  return dirs;
}

namespace {

// Opens the module file `name` in the folder `dir` when it may be run: a
// regular file of root's or this account's own, in a folder no other
// account can change (folder_rule.h), both judged on what was opened, never
// through a link. The descriptor, or -1 with the reason in `why`.
int OpenCandidate(const std::string& dir, const std::string& name, std::string* why) {
  const std::string path = (fs::path(dir) / name).string();
  auto refuse = [&](const std::string& reason) {
    *why = path + ": " + reason;
    return -1;
  };
  const int folder = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return refuse("cannot open shared object file: " + fsutil::ErrnoText(errno));
  struct stat st {};
  int fd = -1;
  std::string reason;
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    reason = "cannot open shared object file: " + fsutil::ErrnoText(errno);
  } else if (!fsutil::OnlyOwnAccountCanChange(folder)) {
    reason = "skipped: its folder can be changed by another account";
  } else if (fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); fd < 0) {
    reason = errno == ELOOP ? std::string("skipped: a link")
                            : "cannot open shared object file: " + fsutil::ErrnoText(errno);
  } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    reason = "skipped: not a regular file";
  } else if (!fsutil::OwnOrRoot(st)) {
    reason = "skipped: owned by another account (uid " + std::to_string(st.st_uid) + ")";
  }
  ::close(folder);
  if (reason.empty()) return fd;
  if (fd >= 0) ::close(fd);
  return refuse(reason);
}

// A loader's message about the file opened as `opened`, with the path of
// the module in its place.
std::string LoaderWords(const char* why, const std::string& opened, const std::string& path,
                        const std::string& otherwise) {
  std::string text = why != nullptr ? why : otherwise;
  if (text.starts_with(opened + ": ")) text.erase(0, opened.size() + 2);
  return path + ": " + text;
}

}  // namespace

Result<void*> Module::Symbol() {
  std::call_once(once_, [this] {
    if (linked_ != nullptr) {
      addr_ = linked_;
      return;
    }
    std::string tried;
    for (const auto& dir : SearchDirs()) {
      std::string path = (fs::path(dir) / FileName()).string();
      std::string skipped;
      const int fd = OpenCandidate(dir, FileName(), &skipped);
      if (fd < 0) {
        tried += tried.empty() ? "" : "; ";
        tried += skipped;
        continue;
      }
      // The loader maps the very file judged. Its descriptor stays open for
      // the life of the process: the loader knows the module by this name
      // from now on, and a number closed and handed out again would name
      // another file that it took for this one.
      const std::string opened = "/proc/self/fd/" + std::to_string(fd);
      void* handle = dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        const char* why = dlerror();
        ::close(fd);
        tried += tried.empty() ? "" : "; ";
        tried += LoaderWords(why, opened, path, "cannot be opened");
        continue;
      }
      dlerror();
      void* sym = dlsym(handle, symbol_.c_str());
      if (sym == nullptr) {
        const char* why = dlerror();
        tried += tried.empty() ? "" : "; ";
        tried += LoaderWords(why, opened, path, "no symbol " + symbol_);
        // The handle stays open: closing a module that may have run
        // initialisers is not worth the risk.
        continue;
      }
      addr_ = sym;
      return;
    }
    if (tried.empty()) tried = "the program's own folder could not be found";
    error_ = "cannot load module " + FileName() + ": " + tried;
  });
  if (addr_ == nullptr) return Fail(Error(error_));
  return addr_;
}

}  // namespace morvelin::plugin
