// What request handling takes from the rest of the gateway runtime (service
// wiring, cluster identity, configuration values, administrator and API-key
// clients, audit reports) and from the command-line layer (login-page
// addresses, the cached client configurations). Each is a function the
// owning layer installs at start; until then each answers as the
// command-line program would: nothing configured.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "infra/morvelin_api/auth/creds.h"
#include "infra/types/dynamic_secrets.h"
#include "sdk/client.h"
#include "sdk/customer_fragment/customer_fragment.h"

namespace morvelin::auth {
class API;
}

namespace morvelin::gateway::requests {

struct RuntimeHooks {
  // Whether the authentication service is wired and reachable.
  std::function<bool()> ValidateAuthAPI;
  // The authentication service's host, wiring the services first when there
  // is none yet ("" when that fails).
  std::function<std::string()> AuthDNS;
  // The wired authentication-service client (null when none).
  std::function<std::shared_ptr<auth::API>()> AuthApi;
  // The platform's account-service URL.
  std::function<std::string()> MorvelinUrl;
  // "<account id>/<access id>/<cluster name>" of this gateway.
  std::function<std::string()> ClusterIdentityString;
  // A value of the gateway's configuration file ("" when not set).
  std::function<std::string(const std::string& key)> ConfigValue;
  // The customer fragments the gateway holds.
  std::function<std::vector<customer_fragment::CustomerFragmentConfig>()> CFConfig;
  // An API-key client for the access id, the key, the client's address.
  std::function<Result<std::shared_ptr<sdk::AdminClient>>(const std::string& accessId, const std::string& key,
                                                          const std::string& clientIp)>
      ClientByAccessKeyAndID;
  // The gateway administrator's client.
  std::function<Result<std::shared_ptr<sdk::AdminClient>>()> AdminAccountClient;
  // The auth-method type named by the tag inside an access id.
  std::function<std::pair<std::string, bool>(const std::string& accessId)> GetAccessTypeFromId;
  // Sends one dynamic-secret audit report to the configuration service as the
  // gateway; an error is logged by the caller.
  std::function<Result<void>(const types::DynamicSecretReportReqParams& report)> ReportGetDynamicSecretValue;
  // The gateway's external error and information log.
  std::function<void(const std::string& message, const std::optional<Error>& err)> ExternalErrorLog;
  std::function<void(const std::string& message)> ExternalInfoLog;

  // The build's full version text, as the version output prints it.
  std::function<std::string()> VersionText;

  // The browser login pages for an access id at an authentication host.
  std::function<Result<std::string>(const std::string& authHost, const std::string& accessId)> SamlLoginURL;
  std::function<Result<std::string>(const std::string& authHost, const std::string& accessId)> OidcLoginURL;
  // The client configuration cached under the key (found or not) with its
  // static credentials; an error when the lookup failed.
  struct CachedClientConfig {
    bool found = false;
    std::optional<auth::SystemAccessCredentialsReplyObj> staticCreds;
  };
  std::function<Result<CachedClientConfig>(const std::string& key)> CachedClientStaticCreds;
};

// A copy of the installed hooks (unset members stay empty).
RuntimeHooks Hooks();
// Changes the installed hooks under the lock.
void UpdateHooks(const std::function<void(RuntimeHooks&)>& change);

}  // namespace morvelin::gateway::requests
