#include "infra/plugin/plugin.h"

#include <dlfcn.h>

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

Result<void*> Module::Symbol() {
  std::call_once(once_, [this] {
    if (linked_ != nullptr) {
      addr_ = linked_;
      return;
    }
    std::string tried;
    for (const auto& dir : SearchDirs()) {
      std::string path = (fs::path(dir) / FileName()).string();
      void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        const char* why = dlerror();
        tried += tried.empty() ? "" : "; ";
        tried += why != nullptr ? why : path + ": cannot be opened";
        continue;
      }
      dlerror();
      void* sym = dlsym(handle, symbol_.c_str());
      if (sym == nullptr) {
        const char* why = dlerror();
        tried += tried.empty() ? "" : "; ";
        tried += why != nullptr ? why : path + ": no symbol " + symbol_;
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
