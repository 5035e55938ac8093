// The two rotation peers: the platform itself through the SDK client
// (`directClient`, one cached client for one token) and a customer gateway's
// REST API (`gatewayClient`, no state between calls).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/config/profile.h"
#include "client/uid_auto_rotate/rotation.h"
#include "sdk/client.h"

namespace morvelin::uid_auto_rotate {

class directClient : public Client {
 public:
  // Builds the SDK client of a profile; CreateClientFromProfile by default.
  using ClientFactory = std::function<Result<std::shared_ptr<sdk::AdminClient>>(const config::ClientProfile&)>;
  directClient() = default;
  explicit directClient(ClientFactory factory) : factory_(std::move(factory)) {}

  Result<void> AckRotation(const CancelContext& ctx, const std::string& oldToken,
                           const std::string& newToken) override;
  Result<std::string> RotateToken(const CancelContext& ctx, const std::string& token) override;
  Result<void> ValidateToken(const CancelContext& ctx, const std::string& token) override;

 private:
  Result<sdk::AdminClient*> getOrCreateClient(const std::string& token);
  void dropCache();

  ClientFactory factory_;
  std::string cachedToken;
  std::optional<config::ClientProfile> cachedProfile;
  std::shared_ptr<sdk::AdminClient> cachedSDK;
};

class gatewayClient : public Client {
 public:
  // The base URL without its trailing "/" characters.
  explicit gatewayClient(std::string gatewayURL) : gatewayURL(std::move(gatewayURL)) {}

  Result<void> AckRotation(const CancelContext& ctx, const std::string& oldToken,
                           const std::string& newToken) override;
  Result<std::string> RotateToken(const CancelContext& ctx, const std::string& token) override;
  Result<void> ValidateToken(const CancelContext& ctx, const std::string& token) override;

 private:
  std::string gatewayURL;
};

// The client for an effective gateway URL: a gateway client of the URL less
// its trailing "/" when it is not empty, else a direct one.
std::unique_ptr<Client> NewRotationClient(const std::string& gatewayURL);

// The client type every gateway request of the rotation names.
inline constexpr const char* kRotatorClientType = "morvelin-uid-rotator";

}  // namespace morvelin::uid_auto_rotate
