#include "gateway/runtime/external_log.h"

#include <exception>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "core/gofmt.h"
#include "core/json.h"
#include "gateway/relay/paths.h"
#include "gateway/runtime/gateway_config.h"
#include "infra/config/manager.h"

namespace morvelin::gateway {

namespace {

std::mutex gExternalMu;
ForwardingTarget& externalSlot() {
  static ForwardingTarget t;
  return t;
}
std::mutex gHooksMu;
ForwardingHooks& hooksSlot() {
  static ForwardingHooks h;
  return h;
}
ForwardingHooks forwardingHooks() {
  std::lock_guard lock(gHooksMu);
  return hooksSlot();
}
std::shared_mutex gJsonMu;
bool gJsonLogging = false;

std::string clusterIdOf(const ClusterIdentity& identity) {
  auto id = identity.CreateClusterId();
  return id ? *id : "";
}

template <class Record>
void send(const std::string& message, bool isError) {
  const std::string id = RunId();
  const std::string suffixed = message + " (Gateway: " + id + ")";
  try {
    if (isError) {
      log::Error(suffixed);
      log::Info(suffixed);
    } else {
      log::Warn(suffixed);
    }
    auto logger = getExternalLog();
    if (!logger) return;
    if (getLatestConfigJsonLogging()) {
      Record rec{message, id};
      if (auto text = json::Marshal(rec)) {
        isError ? logger->Error(*text) : logger->Warn(*text);
        return;
      }
    }
    isError ? logger->Errorf(suffixed) : logger->Warnf(suffixed);
  } catch (const std::exception& e) {
    log::Errorf("{} failed in gateway {}: {}", isError ? "SendExternalErrorLog" : "SendExternalWarnLog", id,
                e.what());
  } catch (...) {
    log::Errorf("{} failed in gateway {}: {}", isError ? "SendExternalErrorLog" : "SendExternalWarnLog", id,
                "unknown exception");
  }
}

}  // namespace

std::shared_ptr<log::LoggerI> getExternalLog() {
  std::lock_guard lock(gExternalMu);
  auto cfg = Components().GetRidirConfig();
  auto hooks = forwardingHooks();
  if (!hooks.read || !hooks.init || hooks.read(*cfg, "enable") != "true") return nullptr;
  auto& target = externalSlot();
  if (!target.logger) {
    // A failed set-up leaves it empty, so the next message tries again.
    target = hooks.init(*cfg);
  }
  return target.logger;
}

Result<void> CloseExternalLog() {
  std::function<Result<void>()> closer;
  {
    std::lock_guard lock(gExternalMu);
    closer = std::exchange(externalSlot().closer, nullptr);
  }
  return closer ? closer() : Result<void>{};
}

void SetForwardingHooks(ForwardingHooks hooks) {
  std::lock_guard lock(gHooksMu);
  hooksSlot() = std::move(hooks);
}

bool getLatestConfigJsonLogging() {
  std::shared_lock lock(gJsonMu);
  return gJsonLogging;
}

void SetConfigJsonLogging(bool on) {
  std::unique_lock lock(gJsonMu);
  gJsonLogging = on;
}

void ResetExternalLogForTesting(std::shared_ptr<log::LoggerI> logger) {
  std::lock_guard lock(gExternalMu);
  externalSlot() = ForwardingTarget{std::move(logger), nullptr};
}

void SendExternalErrorLog(const std::string& message) { send<GwError>(message, true); }
void SendExternalWarnLog(const std::string& message) { send<GwWarn>(message, false); }

void gatewayInfoLog(const std::string& format, const ClusterIdentity& identity,
                    const std::vector<std::string>& values) {
  std::string text = format;
  if (!values.empty()) {
    if (auto at = text.find("%v"); at != std::string::npos) text.replace(at, 2, V(values));
  }
  log::Infof("ClusterId: {}, Gateway pod {}: {}", clusterIdOf(identity), RunId(), text);
}

void gatewayExternalErrorLog(const std::string& message, const Error& err, const ClusterIdentity& identity) {
  SendExternalErrorLog(fmt::format("ClusterId: {}. Msg: {}. Error: {}", clusterIdOf(identity), message,
                                   err.Message()));
}

}  // namespace morvelin::gateway
