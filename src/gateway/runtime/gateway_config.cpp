#include "gateway/runtime/gateway_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/log/log.h"

namespace morvelin::gateway {

namespace {

std::string firstOf(std::string (*read)(std::string_view), std::string_view key, std::string_view fallback) {
  std::string v = read(key);
  return v.empty() ? read(fallback) : v;
}

void dropOneLineFeed(std::string& s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
}

Result<std::string> certOrFile(std::string_view key, std::string_view fallback, const std::string& path,
                               std::string_view what) {
  std::string v = firstOf(getRaw, key, fallback);
  if (!v.empty()) return optionalBase64(v);
  if (!fsutil::PathExists(path)) return std::string();
  auto content = fsutil::ReadSystemFile(path);
  if (!content) return Fail(Wrapf(content.error(), "failed to read {}: {}", what));
  return content;
}

}  // namespace

std::string AdminAccessID() {
  std::string id = optionalBase64(firstOf(get, "admin_access_id", "GATEWAY_ACCESS_ID"));
  dropOneLineFeed(id);
  return id;
}

std::string adminAccountKey() { return firstOf(rowKey, "admin_access_key", "gateway_access_key"); }

std::string adminAccountUID() {
  std::string uid = firstOf(getRaw, "admin_uid_token", "gateway_uid_token");
  dropOneLineFeed(uid);
  return uid;
}

Result<std::string> adminAccountCert() {
  return certOrFile("admin_certificate", "gateway_certificate", AdminCertPath(), "certificate");
}

Result<std::string> adminAccountCertKey() {
  return certOrFile("admin_certificate_key", "gateway_certificate_key", AdminCertKeyPath(), "certificate key");
}

std::string adminAccountPassword() { return optionalBase64(get("admin_password")); }

std::string getInitialTlsConfigurationPath(const std::string& name) {
  auto home = fsutil::CurrentUserHome();
  if (!home) return "/root/.morvelin/" + name;
  return *home + "/.morvelin/" + name;
}

std::string AdminCertPath() { return getInitialTlsConfigurationPath("morvelin-admin-cert.crt"); }
std::string AdminCertKeyPath() { return getInitialTlsConfigurationPath("morvelin-admin-cert.key"); }

std::string PodName() {
  static const std::string pod = [] {
    const char* v = std::getenv("POD_NAME");
    return std::string(v == nullptr ? "" : v);
  }();
  return pod;
}

namespace {

template <class V>
aicache::Config<V> aiStoreConfig() {
  return {.TTL = Seconds(600), .NegativeTTL = Seconds(600), .MaxEntries = 256};
}

}  // namespace

aicache::Store<std::string>& AiDynamicSecretStore() {
  static aicache::Store<std::string> store(aiStoreConfig<std::string>());
  return store;
}

aicache::Store<std::vector<kvt::ListSubToolsTool>>& AiSubToolsStore() {
  static aicache::Store<std::vector<kvt::ListSubToolsTool>> store(
      aiStoreConfig<std::vector<kvt::ListSubToolsTool>>());
  return store;
}

void tightenFileMode(const std::string& path) {
  // Decided on what was opened: a link at the name (planted after the write)
  // is not followed, and only this account's own regular file is changed.
  auto opened = fsutil::OpenFoundFile(path, O_NOFOLLOW);
  if (!opened) return;
  const int fd = *opened;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0600 &&
      ::fchmod(fd, 0600) != 0) {
    log::Warnf("unable to restrict permissions on {} to {}: {}", path, "0600", fsutil::ErrnoText(errno));
  }
  ::close(fd);
}

Result<void> writeToFile(const std::string& path, const std::string& content) {
  bool openFailed = false;
  // A write made the file owner-only in the folder its walk opened; only a
  // failed one leaves an old file to restrict.
  auto r = fsutil::WriteFileAtomicOrInPlace(path, content, 0600, &openFailed);
  if (r) return {};
  tightenFileMode(path);
  if (openFailed) return Fail(Wrapf(r.error(), "Unable to {} file for writing. Error: {}", path));
  return Fail(Wrapf(r.error(), "Unable to write to {} file. Error: {}", path));
}

std::vector<customer_fragment::CustomerFragmentConfig> ConfigComponents::GetCFConfig() const {
  std::shared_lock lock(cfMu_);
  return fragments_;
}

void ConfigComponents::SetCFConfig(std::vector<customer_fragment::CustomerFragmentConfig> fragments) {
  std::unique_lock lock(cfMu_);
  fragments_ = std::move(fragments);
}

std::shared_ptr<infra_config::Manager> ConfigComponents::GetRidirConfig() const {
  std::shared_lock lock(ridirMu_);
  if (ridir_) return ridir_;
  return infra_config::NewFileManager();
}

void ConfigComponents::SetRidirConfig(std::shared_ptr<infra_config::Manager> manager) {
  std::unique_lock lock(ridirMu_);
  ridir_ = std::move(manager);
}

ConfigComponents& Components() {
  static ConfigComponents c;
  return c;
}

}  // namespace morvelin::gateway
