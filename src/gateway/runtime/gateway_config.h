// The gateway's administrator credentials (read from its settings on every
// call, nothing cached), its token files, and the components record that
// its start-up fills (customer fragments, log-forwarding settings).
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "ai_agents/aicache/store.h"
#include "core/error.h"
#include "gateway/kvt/records.h"
#include "gateway/relay/config_access.h"
#include "gateway/relay/paths.h"
#include "infra/config/manager.h"
#include "infra/utils/utils.h"
#include "sdk/customer_fragment/customer_fragment.h"

namespace morvelin::gateway {

// "admin_access_id", else "GATEWAY_ACCESS_ID"; Base64 or plain; one trailing
// line feed removed.
std::string AdminAccessID();
// "admin_access_key", else "gateway_access_key", as stored.
std::string adminAccountKey();
// "admin_uid_token", else "gateway_uid_token"; one trailing line feed removed.
std::string adminAccountUID();
// "admin_certificate", else "gateway_certificate" (Base64 or plain), else
// the administrator certificate file when there is one.
Result<std::string> adminAccountCert();
// The same for the certificate's key.
Result<std::string> adminAccountCertKey();
// "admin_password", Base64 or plain.
std::string adminAccountPassword();

// The file in the administrator's TLS folder ("<home>/.morvelin/<name>").
std::string getInitialTlsConfigurationPath(const std::string& name);
std::string AdminCertPath();
std::string AdminCertKeyPath();
// The pod name (environment variable POD_NAME).
std::string PodName();

// Permissions 0600 on an existing file; a failure is a warning.
void tightenFileMode(const std::string& path);
// Replaces the file with the content (owner-only, through a temporary file
// renamed over it; copied in place only where the target cannot be
// replaced): "Unable to %v file for writing. Error: %w" when nothing could
// be written, "Unable to write to %v file. Error: %w" otherwise.
Result<void> writeToFile(const std::string& path, const std::string& content);

// The AI engine's result stores: dynamic-secret values by cache key, and
// the sub-tool lists of MCP servers by server URL. Each entry lives 10
// minutes (found or not); the 257th distinct key empties a store.
aicache::Store<std::string>& AiDynamicSecretStore();
aicache::Store<std::vector<kvt::ListSubToolsTool>>& AiSubToolsStore();

class ConfigComponents {
 public:
  std::vector<customer_fragment::CustomerFragmentConfig> GetCFConfig() const;
  void SetCFConfig(std::vector<customer_fragment::CustomerFragmentConfig> fragments);
  // The log-forwarding settings; a fresh empty manager when none is held.
  std::shared_ptr<infra_config::Manager> GetRidirConfig() const;
  void SetRidirConfig(std::shared_ptr<infra_config::Manager> manager);

 private:
  mutable std::shared_mutex cfMu_;
  std::vector<customer_fragment::CustomerFragmentConfig> fragments_;
  mutable std::shared_mutex ridirMu_;
  std::shared_ptr<infra_config::Manager> ridir_;
};
// The process-wide record.
ConfigComponents& Components();

// A timestamped line tagged "gateway-<run id>".
template <class... A>
void PrintWithTimestamp(const A&... values) {
  utils::PrintWithTimestamp("gateway-" + RunId(), values...);
}

}  // namespace morvelin::gateway
