// The direct store: the platform through an SDK client that logs in with
// the agent's own access settings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/agent/store.h"
#include "sdk/client.h"
#include "sdk/config/config.h"

namespace morvelin::agent {

// The agent's login settings (agent.toml).
struct AuthConfig {
  std::string AccessType;
  std::string AccessID;
  std::string AccessKey;
  std::string K8sAuthConfigName;
  std::string GatewayURL;
};

// An SDK client of the access settings, with a temporary token.
Result<std::shared_ptr<sdk::AdminClient>> NewClientFromConfig(std::vector<sdk::ClientOption> opts,
                                                              const AuthConfig& auth);

class DirectStore : public Store {
 public:
  // `shutdownWait`: how long the store's end waits for its calls in flight.
  explicit DirectStore(std::shared_ptr<sdk::Client> client, Duration shutdownWait = kStoreCallsShutdownWait)
      : client_(std::move(client)), calls_(shutdownWait) {}
  Result<AnyMap> GetDynamicSecretValue(const Context& ctx, const std::string& name) override;
  Result<std::string> GetPKICertificate(const Context& ctx, const std::string& issuer, const std::string& keyData,
                                        const std::string& csrData, int64_t ttl) override;
  Result<RotatedSecretValues> GetRotatedSecretValue(const Context& ctx, const std::string& name) override;
  Result<std::string> GetSSHCertificate(const Context& ctx, const std::string& issuer, const std::string& username,
                                        const std::string& pubKeyData, int64_t ttl) override;
  Result<std::string> GetSecretValue(const Context& ctx, const std::string& name) override;

 private:
  std::shared_ptr<sdk::Client> client_;
  StoreCalls calls_;
};

// The text split at commas (an empty text gives one empty entry).
std::vector<std::string> SplitCommas(const std::string& text);

}  // namespace morvelin::agent
