#include "infra/plugin/plugin.h"

#include "infra/fsutil/folder_rule.h"
#include "infra/fsutil/fsutil.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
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
// regular file (not a link) of root's or this account's own, with no group
// or world write bit (an ACL's writers show in them), reached by a walk from
// "/" that no account but root and this one could have changed, in a folder
// no other account can write, sticky or not (folder_rule.h), all judged on what was opened, which is what the loader
// then maps. The descriptor, or -1 with the reason in `why`.
int OpenCandidate(const std::string& dir, const std::string& name, std::string* why) {
  const std::string path = (fs::path(dir) / name).string();
  auto refuse = [&](const std::string& reason) {
    *why = path + ": " + reason;
    return -1;
  };
  auto walked = fsutil::WalkToName(path);
  if (!walked) {
    const std::string& reason = walked.error().Message();
    return refuse(reason.starts_with("refusing") ? "skipped: " + reason : "cannot open shared object file: " + reason);
  }
  // Judged as it stands before it is opened (nothing is opened where
  // another account could have put it), then on what was opened.
  struct stat st {}, folder {};
  if (::fstatat(walked->dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(walked->dir, &folder) != 0)
    return refuse("cannot open shared object file: " + fsutil::ErrnoText(errno));
  if (S_ISLNK(st.st_mode)) return refuse("skipped: a link");
  if (!S_ISREG(st.st_mode)) return refuse("skipped: not a regular file");
  std::string reason;
  walked->steps.push_back(fsutil::WalkStep{folder, st, dir, name, ""});
  if (!fsutil::OnlyTrustedCanChangeWalk(walked->steps, fsutil::Trusted::kRootAndOwnAccount, &reason))
    return refuse("skipped: " + reason);
  const int fd = ::openat(walked->dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return refuse(errno == ELOOP ? std::string("skipped: a link")
                                 : "cannot open shared object file: " + fsutil::ErrnoText(errno));
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev ||
      opened.st_ino != st.st_ino) {
    reason = "skipped: the file was replaced while it was being opened";
  } else if (!fsutil::OwnOrRoot(opened)) {
    reason = "skipped: owned by another account (uid " + std::to_string(opened.st_uid) + ")";
  } else if ((opened.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    reason = "skipped: other accounts can write it";
  }
  if (reason.empty()) return fd;
  ::close(fd);
  return refuse(reason);
}

// Why no folder of the program could be found: without /proc the program
// cannot learn where it is, nor hand the loader a file it opened.
std::string NoProgramFolder() {
  struct statfs proc {};
  if (::statfs("/proc", &proc) != 0 || proc.f_type != PROC_SUPER_MAGIC)
    return "/proc is not mounted: the program cannot find its own folder, and so no module";
  return "the program's own folder could not be found";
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
        // A module of another build exports the entry of its own interface.
        dlerror();
        tried += tried.empty() ? "" : "; ";
        tried += path + ": has no entry " + symbol_ + ", the one this build of the program looks for";
        // The handle stays open: closing a module that may have run
        // initialisers is not worth the risk.
        continue;
      }
      addr_ = sym;
      return;
    }
    if (tried.empty()) tried = NoProgramFolder();
    error_ = "cannot load module " + FileName() + ": " + tried;
  });
  if (addr_ == nullptr) return Fail(Error(error_));
  return addr_;
}

}  // namespace morvelin::plugin
