#include "client/uid_auto_rotate/executable.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/gofmt.h"
#include "infra/fsutil/fsutil.h"
#include "remote/winrm/child_process.h"

namespace morvelin::uid_auto_rotate {
namespace {

std::string ownExecutable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

}  // namespace

Result<std::string> resolveMorvelinBin(const std::string& own) {
  if (const char* env = std::getenv("MORVELIN_BIN_PATH"); env != nullptr && *env != '\0') {
    const std::string p = env;
    if (int err = fsutil::StatErrno(p); err != 0)
      return Fail(Wrapf(fsutil::PathError("stat", p, err), "MORVELIN_BIN_PATH={} not found: {}", Q(p)));
    return p;
  }
  if (!own.empty()) {
    std::error_code ec;
    auto resolved = std::filesystem::canonical(own, ec);
    return ec ? own : resolved.string();
  }
  if (auto found = winrm::LookPath("morvelin")) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(*found, ec);
    return ec ? *found : abs.string();
  }
  auto home = fsutil::CurrentUserHome();
  if (!home) return Fail(Wrapf(home.error(), "cannot determine home directory: {}"));
  const std::string fallback = (std::filesystem::path(*home) / ".morvelin" / "bin" / "morvelin").string();
  if (fsutil::PathExists(fallback)) return fallback;
  return Fail("morvelin binary not found in PATH or at {}", fallback);
}

Result<std::string> ResolveMorvelinBin() { return resolveMorvelinBin(ownExecutable()); }

}  // namespace morvelin::uid_auto_rotate
