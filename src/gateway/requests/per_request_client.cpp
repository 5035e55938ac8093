/*
 * Builds the platform client for one gateway request and lends it a process-wide health check.
 * GetMorvelinClient first has the runtime hooks confirm the authentication service, then either
 * hands the request to apiKeyClient or gathers ClientBuildOptions from the hooks and passes them
 * to its four-argument overload. The health check lives in one atomic pointer, so it can be
 * registered or withdrawn while requests are building clients.
 */
#include "gateway/requests/per_request_client.h"

#include <atomic>

#include "gateway/requests/runtime_hooks.h"
#include "infra/http_ex/clientip.h"
#include "infra/log/log.h"
#include "infra/utils/http_exception.h"

namespace morvelin::gateway::requests {
namespace {

// A std::function is not trivially copyable and cannot sit in a std::atomic, so it is wrapped here
// and swapped as a shared pointer.
struct saasHealthCheckFnHolder {
  std::function<bool()> fn;
};
std::atomic<std::shared_ptr<const saasHealthCheckFnHolder>> gHealth;

}  // namespace

void SetSaasHealthCheck(std::function<bool()> fn) {
  // An empty function stores null, which withdraws the earlier registration.
  gHealth.store(fn ? std::make_shared<const saasHealthCheckFnHolder>(saasHealthCheckFnHolder{std::move(fn)})
                   : nullptr);
}

void AttachAPIProxyClientSaasHealth(ClientBuildOptions* opts) {
  if (opts == nullptr) return;
  // The loaded pointer keeps the holder alive during the assignment even if another thread swaps
  // gHealth. With nothing registered, opts stays as it was.
  if (auto h = gHealth.load(); h && h->fn) opts->saasHealthCheck = h->fn;
}

Result<std::shared_ptr<sdk::AdminClient>> GetMorvelinClient(const Request& req) {
  RuntimeHooks hooks = Hooks();
  // An unset hook counts as no connectivity, and this is decided before any credential is looked
  // at.
  if (!hooks.ValidateAuthAPI || !hooks.ValidateAuthAPI()) {
    return Fail(utils::NewHttpException(503, "AuthenticationFailed", "no connectivity to SAAS"));
  }
  if (req.Context && !req.Context->apiKeyAccessId.empty()) return apiKeyClient(req, req.Context->apiKeyAccessId);
  std::string clusterId = hooks.ClusterIdentityString ? hooks.ClusterIdentityString() : "";
  std::string clusterURL = hooks.ConfigValue ? hooks.ConfigValue("cluster_url") : "";
  ClientBuildOptions opts;
  // The strings are captured by value because the extractor can be called after this function has
  // returned.
  opts.extractor = [clusterId, clusterURL](const Request& r, const std::string& authURL) {
    return ExtractCredentials(r, authURL, GetCustomHeaders(r, clusterId, clusterURL));
  };
  opts.duzURL = hooks.MorvelinUrl ? hooks.MorvelinUrl() : "";
  auto authApi = hooks.AuthApi ? hooks.AuthApi() : nullptr;
  opts.authURL = authApi ? authApi->GetDNS() : "";
  opts.customerFragments = std::make_shared<sdk::CustomerFragmentsConfigJson>();
  if (hooks.CFConfig) opts.customerFragments->Fragments = hooks.CFConfig();
  opts.disableDNSOptimization = false;
  AttachAPIProxyClientSaasHealth(&opts);
  return GetMorvelinClient(req, opts, clusterId, clusterURL);
}

Result<std::shared_ptr<sdk::AdminClient>> apiKeyClient(const Request& req, const std::string& accessId) {
  auto key = GetCredsFromHeader(req);
  // A request without a key is refused here, before the client builder is asked.
  if (!key) return Fail(utils::NewHttpException(401, "CredentialsNotFound", key.error().Message()));
  auto byKey = Hooks().ClientByAccessKeyAndID;
  auto client = byKey ? byKey(accessId, *key, http_ex::GetClientIpForAuthRestrictions(&req.RemoteAddr, req.Headers))
                      : Result<std::shared_ptr<sdk::AdminClient>>(Fail("no API-key client builder"));
  if (!client) {
    log::Infof("api key authentication failed. access id: {}, error: {}", accessId, client.error().Message());
    // The builder's message goes into the refusal, so the caller reads the same reason as the log.
    return Fail(utils::NewHttpException(401, "AuthenticationFailed", client.error().Message()));
  }
  return client;
}

std::pair<std::string, std::string> newOnBehalfIdentity(sdk::Client& client) {
  auto ids = client.GetAccessIdAndUidWithoutValidation();
  if (!ids) {
    log::Warnf("failed to resolve caller identity for on-behalf audit: {}", ids.error().Message());
    return {"", ""};
  }
  return {ids->accessId, ids->uniqueId};
}

}  // namespace morvelin::gateway::requests
