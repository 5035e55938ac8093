#include "infra/plugin/plugin.h"

#include "infra/fsutil/folder_rule.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_streams.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <span>
#include <system_error>

// The modules the program carries inside it (carried_modules.sh), where it
// links them (mv_carried_modules): their file names and bytes, ending in an
// entry without a name. A program that links none (a test program) has no
// such function: the weak reference is null.
extern "C" {
struct MorvelinCarriedModule {
  const char* name;
  const unsigned char* begin;
  const unsigned char* end;
  const char* sha256;  // of its bytes, in hex
};
__attribute__((weak)) const MorvelinCarriedModule* morvelin_carried_modules();
}

namespace morvelin::plugin {
namespace fs = std::filesystem;

bool CarriesModules() { return &morvelin_carried_modules != nullptr; }

namespace {
// Set once, before any module loads (KeepCarriedModulesIn).
std::atomic<std::string (*)()> gKeptModulesFolder{nullptr};
}  // namespace

void KeepCarriedModulesIn(std::string (*folder)()) { gKeptModulesFolder.store(folder); }

Module::Module(std::string name, std::string symbol, void* linked, std::vector<std::string> foreignFirst)
    : name_(std::move(name)),
      symbol_(std::move(symbol)),
      linked_(linked),
      foreignFirst_(std::move(foreignFirst)) {}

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

// Loads the module file `name` in the folder `dir` when it may be run, by
// the gate's one road for code (fsutil::LoadModuleFile): a regular file (not
// a link) of root's or this account's own, with no group or world write bit
// (an ACL's writers show in them), reached by a walk from "/" that no
// account but root and this one could have changed, in a folder no other
// account can write, sticky or not (folder_rule.h), all judged on what was
// opened, which is what the loader then maps. The handle, or null with the
// reason in `why`.
void* LoadCandidate(const std::string& dir, const std::string& name, std::string* why) {
  const std::string path = (fs::path(dir) / name).string();
  fsutil::ModuleFailure failure;
  failure.linkRefused = true;
  auto handle = fsutil::LoadModuleFile(path, RTLD_NOW | RTLD_LOCAL, &failure);
  if (handle) return *handle;
  *why = path + ": " +
         (failure.loader    ? failure.reason
          : failure.refused ? "skipped: " + failure.reason
                            : "cannot open shared object file: " + failure.reason);
  return nullptr;
}

// Why no folder of the program could be found: without /proc the program
// cannot learn where it is, nor hand the loader a file it opened.
std::string NoProgramFolder() {
  struct statfs proc {};
  if (::statfs("/proc", &proc) != 0 || proc.f_type != PROC_SUPER_MAGIC)
    return "/proc is not mounted: the program cannot find its own folder, and so no module";
  return "the program's own folder could not be found";
}

}  // namespace

Result<void*> Module::Symbol() {
  std::call_once(once_, [this] {
    if (linked_ != nullptr) {
      addr_ = linked_;
      return;
    }
    // Kept loaded, as the module is.
    for (const std::string& lib : foreignFirst_) {
      std::string why;
      if (fsutil::LoadSystemLibrary(lib, RTLD_NOW | RTLD_LOCAL, &why) == nullptr) {
        error_ = "cannot load module " + FileName() + ": " + why;
        return;
      }
    }
    if (CarriesModules()) {
      LoadCarried();
      return;
    }
    std::string tried;
    for (const auto& dir : SearchDirs()) {
      std::string path = (fs::path(dir) / FileName()).string();
      std::string skipped;
      void* handle = LoadCandidate(dir, FileName(), &skipped);
      if (handle == nullptr) {
        tried += tried.empty() ? "" : "; ";
        tried += skipped;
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
      handle_ = handle;
      path_ = path;
      return;
    }
    if (tried.empty()) tried = NoProgramFolder();
    error_ = "cannot load module " + FileName() + ": " + tried;
  });
  if (addr_ == nullptr) return Fail(Error(error_));
  return addr_;
}

void Module::LoadCarried() {
  const MorvelinCarriedModule* carried = morvelin_carried_modules();
  while (carried->name != nullptr && FileName() != carried->name) ++carried;
  if (carried->name == nullptr) {
    error_ = "cannot load module " + FileName() + ": the program carries no such module";
    return;
  }
  fsutil::ModuleFailure failure;
  // Its file is named for its bytes' digest: another build's module has a
  // file of its own.
  const std::string digest = carried->sha256 != nullptr ? carried->sha256 : "";
  const std::string kept = digest.size() >= 32 ? "lib" + name_ + "-" + digest.substr(0, 32) + ".so" : "";
  const auto folderOf = gKeptModulesFolder.load();
  auto handle = fsutil::LoadCarriedModuleKept(
      folderOf != nullptr ? folderOf() : std::string(), kept, "lib" + name_ + "-", FileName(),
      std::span(carried->begin, static_cast<size_t>(carried->end - carried->begin)), RTLD_NOW | RTLD_LOCAL,
      &failure);
  if (!handle) {
    error_ = "cannot load module " + FileName() + ": " + (failure.loader ? "the program's own copy: " : "") +
             handle.error().Message();
    return;
  }
  dlerror();
  void* sym = dlsym(*handle, symbol_.c_str());
  if (sym == nullptr) {
    dlerror();
    error_ = "cannot load module " + FileName() + ": the program's own copy has no entry " + symbol_;
    return;
  }
  addr_ = sym;
  handle_ = *handle;
  path_ = "the program's own copy";
}

Result<void*> Module::Other(const std::string& symbol, void* linked) {
  MORVELIN_TRY_VOID(Symbol());
  if (linked_ != nullptr) {
    if (linked != nullptr) return linked;
    return Fail("cannot load module {}: the program has no entry {}", FileName(), symbol);
  }
  dlerror();
  void* sym = dlsym(handle_, symbol.c_str());
  if (sym == nullptr) {
    dlerror();
    return Fail("cannot load module {}: {}: has no entry {}, the one this build of the program looks for", FileName(),
                path_, symbol);
  }
  return sym;
}

}  // namespace morvelin::plugin
