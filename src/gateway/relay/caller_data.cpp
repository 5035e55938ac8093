#include "gateway/relay/caller_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "gateway/relay/paths.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/log/log.h"

namespace morvelin::gateway {

namespace {

std::mutex gMu;
std::string& kept() {
  static std::string jwt;
  return jwt;
}

// The JWT file lies in a folder every account may write to: another account
// could plant a link or a token of its choice there, so only a regular file
// that this account or root owns and nobody else may change is read
// (fsutil::OpenFileInSharedFolder).
Result<std::string> readTrusted(const std::string& path) {
  auto opened = fsutil::OpenFileInSharedFolder(path);
  if (!opened) {
    if (errno == ELOOP) return Fail("open {}: refusing a symbolic link", path);
    if (errno == EINVAL) return Fail("open {}: refusing a file not a regular file", path);
    return Fail(opened.error());
  }
  return fsutil::ReadAndClose(*opened, path);
}

}  // namespace

std::string GetProxyJWT() {
  std::lock_guard lock(gMu);
  if (auto jwt = readTrusted(GatewayPath(kGatewayJWTFile))) {
    kept() = std::move(*jwt);
  } else {
    log::Warnf("Failed to fetch GW proxyJWT: {}", jwt.error().Message());
  }
  return kept();
}

void ResetProxyJWTForTesting() {
  std::lock_guard lock(gMu);
  kept().clear();
}

std::string GetOriginalClientIpFromClientConfig(const std::optional<std::string>& extraInfo) {
  if (extraInfo) return *extraInfo;
  const char* env = std::getenv("IP_EXTRA_INFO");
  return env == nullptr ? "" : env;
}

}  // namespace morvelin::gateway
