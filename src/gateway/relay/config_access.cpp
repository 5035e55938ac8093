#include "gateway/relay/config_access.h"

#include <mutex>

#include "core/urlx.h"
#include "gateway/relay/paths.h"
#include "infra/log/log.h"

namespace morvelin::gateway {

namespace {

std::mutex gMu;
std::shared_ptr<infra_config::Manager>& managerSlot() {
  static std::shared_ptr<infra_config::Manager> m;
  return m;
}

std::string read(std::string_view caller, std::string_view key, bool raw) {
  auto manager = ConfigManager();
  if (!manager) {
    log::Errorf("{}: configManager is nil, config directory may not be writable", caller);
    return "";
  }
  const std::string path = GatewayPath(kConfigFile);
  auto v = raw ? manager->GetRaw(key, path) : manager->Get(key, path);
  if (!v) {
    log::Errorf("{} failed to read from config file {}", v.error().Message(), path);
    return "";
  }
  return *v;
}

}  // namespace

void SetConfigManager(std::shared_ptr<infra_config::Manager> manager) {
  std::lock_guard lock(gMu);
  managerSlot() = std::move(manager);
}

std::shared_ptr<infra_config::Manager> ConfigManager() {
  std::lock_guard lock(gMu);
  return managerSlot();
}

std::string get(std::string_view key) { return read("get", key, false); }
std::string getRaw(std::string_view key) { return read("getRaw", key, true); }
std::string rowKey(std::string_view key) { return read("rowKey", key, true); }

void setConfig(std::string_view key, Any value) {
  auto manager = ConfigManager();
  if (!manager) {
    log::Error("setConfig: configManager is nil, config directory may not be writable");
    return;
  }
  const std::string path = GatewayPath(kConfigFile);
  if (auto r = manager->Set(key, std::move(value), path); !r) {
    log::Errorf("{} setConfig - failed to write to config file {}", r.error().Message(), path);
  }
}

std::string optionalBase64(const std::string& text) {
  auto decoded = urlx::Base64StdDecode(text);
  return decoded ? *decoded : text;
}

}  // namespace morvelin::gateway
