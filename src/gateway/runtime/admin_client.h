// The gateway administrator's platform client, built once per process (and
// rebuilt when the configured credentials change), and the client builders
// other gateway code reuses, with the options every such client shares.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "sdk/client.h"

namespace morvelin::gateway {

inline constexpr const char* kGatewayAdminClientType = "gateway-admin";

struct AdminCredentials {
  std::string accessId, accountId, accessKey, password, certificate, uidToken;
};

using AdminClientGetter = std::function<Result<std::shared_ptr<sdk::AdminClient>>()>;
// The administrator client, through the replaceable getter (by default
// adminAccountClientImpl).
Result<std::shared_ptr<sdk::AdminClient>> adminAccountClient();
// Replaces the getter; an empty one restores adminAccountClientImpl.
void SetAdminAccountClientGetter(AdminClientGetter getter);

Result<std::shared_ptr<sdk::AdminClient>> adminAccountClientImpl();
// Tests: forgets the administrator client.
void ResetAdminClientForTesting();
void saveAdminClientToCache();
Result<AdminCredentials> getAuthMethodsSecrets();

Result<std::shared_ptr<sdk::AdminClient>> NewClientByAuthMethod(const AdminCredentials& creds);
bool requiresEmailPasswordAdminLogin(const AdminCredentials& creds);
Result<std::shared_ptr<sdk::AdminClient>> clientByCloudID(const std::string& accessId);
Result<std::shared_ptr<sdk::AdminClient>> clientCertificate(const std::string& accessId, const std::string& cert,
                                                             const std::string& key);
Result<std::shared_ptr<sdk::AdminClient>> ClientByAccessKeyAndID(const std::string& accessId,
                                                                  const std::string& accessKey,
                                                                  const std::string& originalClientIP,
                                                                  const std::string& clientType,
                                                                  std::vector<sdk::Option> extra = {});
Result<std::shared_ptr<sdk::AdminClient>> ClientByEmailPass(const std::string& accessId, const std::string& accountId,
                                                             const std::string& password,
                                                             const std::string& originalClientIP,
                                                             const std::string& clientType,
                                                             std::vector<sdk::Option> extra = {});
// Renewal "LAZY", customer fragments, identity headers, client type, the
// platform health check, and (with an IP and a gateway JWT) forwarding.
std::vector<sdk::Option> getClientConfigCommonOptions(const std::string& originalClientIP,
                                                      const std::string& clientType);
// "gateway-admin" for the administrator's own access id (or when the gateway
// has neither an administrator access id nor UID token), else "".
std::string GetClientType(const std::string& accessId);

// The cloud the machine runs on ("azure", "amazon", "google", "alibaba",
// "unknown"), as the administrator's cloud-identity login asks for it. The
// owner of cloud detection installs it; by default nothing is detected.
void SetCloudProviderDetector(std::function<std::string()> detect);

// The UID-token administrator login (a gateway's start-up installs it, see
// gateway/runtime/node); without one a UID token cannot log in.
using UidLogin = std::function<Result<std::shared_ptr<sdk::AdminClient>>(const std::string& token)>;
void SetUidTokenLogin(UidLogin login);

using TimePoint = std::chrono::system_clock::time_point;
// The authentication service's clock, or the local one when it cannot be had.
TimePoint fetchAuthTime();
// The same, waiting at most `wait` (nullopt: without limit); the fetches
// with a limit run on one pool of kAuthTimeFetchThreads threads, and a fetch
// past its limit is cancelled.
inline constexpr size_t kAuthTimeFetchThreads = 2;
TimePoint fetchAuthTimeWithContext(std::optional<Duration> wait);
// The gateway's stop: ends that pool (TaskPool::Shutdown), so that a fetch
// still running is counted among the abandoned workers.
std::vector<std::string> ShutdownAuthTimeFetches(Duration bound);

}  // namespace morvelin::gateway
