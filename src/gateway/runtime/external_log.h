// Errors and warnings the customer should see in its own log system: each
// goes to the process-wide logger and, while log forwarding is enabled in
// the gateway's log-forwarding settings, to the forwarding target too,
// tagged with the gateway's run id.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/error.h"
#include "gateway/relay/cluster_identity.h"
#include "infra/config/manager.h"
#include "infra/log/log.h"

namespace morvelin::gateway {

struct GwError {
  std::string Error;
  std::string GatewayId;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Error", Error, R"(json:"error,omitempty")");
    f("GatewayId", GatewayId, R"(json:"gateway_id,omitempty")");
  }
};

struct GwWarn {
  std::string Warning;
  std::string GatewayId;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Warning", Warning, R"(json:"warning,omitempty")");
    f("GatewayId", GatewayId, R"(json:"gateway_id,omitempty")");
  }
};

// `message` is the caller's format already filled in; the lines carry it
// followed by " (Gateway: <run id>)" (error and info level for errors,
// warning level for warnings).
void SendExternalErrorLog(const std::string& message);
void SendExternalWarnLog(const std::string& message);
template <class A0, class... A>
void SendExternalErrorLog(fmt::format_string<A0, A...> f, A0&& a0, A&&... args) {
  SendExternalErrorLog(fmt::format(f, std::forward<A0>(a0), std::forward<A>(args)...));
}
template <class A0, class... A>
void SendExternalWarnLog(fmt::format_string<A0, A...> f, A0&& a0, A&&... args) {
  SendExternalWarnLog(fmt::format(f, std::forward<A0>(a0), std::forward<A>(args)...));
}

// The forwarding target's logger (null when it could not be built) and the
// closer that stops it, sending what it holds first (empty for targets that
// hold nothing).
struct ForwardingTarget {
  std::shared_ptr<log::LoggerI> logger;
  std::function<Result<void>()> closer;
};

// The log-forwarding settings' reader and the builder of the forwarding
// target (a gateway's start-up installs them, see gateway/runtime/node); without
// them nothing is forwarded.
struct ForwardingHooks {
  std::function<std::string(infra_config::Manager&, std::string_view)> read;
  std::function<ForwardingTarget(infra_config::Manager&)> init;
};
void SetForwardingHooks(ForwardingHooks hooks);

// The forwarding logger while "enable" is exactly "true", else null.
std::shared_ptr<log::LoggerI> getExternalLog();
// The gateway's shutdown: calls the closer of the target made so far, once.
// The logger stays; what the target does with later entries is its own
// (the S3 target still writes its files, the batching ones drop them).
Result<void> CloseExternalLog();
bool getLatestConfigJsonLogging();
void SetConfigJsonLogging(bool on);
// Tests: forgets the forwarding logger made so far, or puts one in its place.
void ResetExternalLogForTesting(std::shared_ptr<log::LoggerI> logger = nullptr);

// "ClusterId: %v, Gateway pod %v: %v" at info level; the list fills the
// format's one placeholder as "[a b]".
void gatewayInfoLog(const std::string& format, const ClusterIdentity& identity,
                    const std::vector<std::string>& values);
void gatewayExternalErrorLog(const std::string& message, const Error& err, const ClusterIdentity& identity);

}  // namespace morvelin::gateway
