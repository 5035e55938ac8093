// The gateway's login to the gateway-configuration service with the
// administrator's short-lived credentials (renewed a minute before they
// expire, and once more after a failed read), the reading of one named part
// of the cluster's configuration, the administrator's account id, and the
// leadership record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "gateway/relay/cluster_identity.h"
#include "infra/http_ex/context.h"
#include "infra/morvelin_api/voduv/records.h"

namespace morvelin::gateway {

struct loginResult {
  std::string creds;
  ClusterIdentity identity;
  int64_t exp = 0;
};

// The logins with a limit run on one pool of this many threads.
inline constexpr size_t kLimitedLoginThreads = 2;

// One login; empty credentials after a logged failure.
loginResult retrieveVoduvLoginData();
// The login, given up after `timeout` (zero: no limit of its own) or when
// `ctx` (with this thread's call scope) ends, each with its warning; a login
// that outlives the wait is cancelled (its exchanges end) and dropped.
loginResult retrieveVoduvLoginDataWithTimeout(const http_ex::CancelContext& ctx, Duration timeout);
// The gateway's stop: ends the pool of those logins (TaskPool::Shutdown),
// so that a login still running is counted among the abandoned workers.
std::vector<std::string> ShutdownLimitedLogins(Duration bound);
// The cached login, renewed when due (the first with a 10-second limit), the
// renewal's wait ending with `ctx` too.
loginResult GetVoduvLoginDataWithContext(const http_ex::CancelContext& ctx);
void InvalidateVoduvLoginData();

Result<voduv::GetGatewayConfigPartReplyObj> RetrieveGatewayConfigurationPart(const std::string& partName);
Result<std::optional<voduv::AiInsightsConfigPart>> GetAiInsights();

std::string GetAdminAccountId();
void SetAdminAccountId(std::string id);
Result<std::string> GetInitAdminAccountId();

bool AmILeader(uint32_t role);
void SetLeader(uint32_t role, bool leader);
// While set, the gateway completes its start from a cache or local copy.
void SetStartupFlag(bool on);

// Tests: the login function, the first-login limit, and a clean slate.
void SetVoduvLoginFunction(std::function<loginResult()> login);
void SetFirstLoginTimeoutForTesting(Duration timeout);
void ResetConfigLoginForTesting();

}  // namespace morvelin::gateway
