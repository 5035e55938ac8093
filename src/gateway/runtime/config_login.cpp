#include "gateway/runtime/config_login.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "core/json.h"
#include "gateway/relay/config_access.h"
#include "gateway/relay/paths.h"
#include "gateway/runtime/admin_client.h"
#include "gateway/runtime/external_log.h"
#include "gateway/runtime/gateway_config.h"
#include "gateway/runtime/services.h"
#include "infra/authentication/universal_identity/universal_identity.h"
#include "infra/log/log.h"
#include "infra/morvelin_api/auth/creds_manager.h"
#include "infra/morvelin_api/duz/records.h"
#include "infra/routines/pooled_wait.h"

namespace morvelin::gateway {

namespace {

using Clock = std::chrono::system_clock;

struct State {
  std::mutex loginMu;  // the login lock, held across a renewal
  std::string creds;
  Clock::time_point renewAt;
  std::mutex accessIdMu;
  std::string accessId;  // resolved administrator access id
  std::shared_mutex accountMu;
  std::string accountId;
  std::atomic<bool> startup{false};
  std::shared_mutex leaderMu;
  std::map<uint32_t, bool> leader;
  std::mutex fnMu;
  std::function<loginResult()> login;
  Duration firstTimeout = Seconds(10);
};

State& St() {
  static State s;
  return s;
}

std::function<loginResult()> loginFunction() {
  std::lock_guard lock(St().fnMu);
  return St().login ? St().login : retrieveVoduvLoginData;
}

Result<duz::AccessAttaches> attachesOf(const std::string& creds) {
  MORVELIN_TRY(claims, auth::ParseUnvalidatedClaimsFromJWT(creds));
  duz::AccessAttaches a;
  MORVELIN_TRY_VOID(json::Unmarshal(claims.Attaches, a));
  return a;
}

std::string timeText(Clock::time_point t) {
  return Time::Unix(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count()).GoString();
}

}  // namespace

loginResult retrieveVoduvLoginData() {
  const std::string pod = RunId();
  auto client = adminAccountClient();
  if (!client) {
    log::Errorf("Error retrieving adminAccountClient: {}, Pod: {}", client.error().Message(), pod);
    return {};
  }
  auto authApi = (*client)->GetAuthApi();
  auto renewal = authApi ? std::dynamic_pointer_cast<auth::SystemAccessCredsRenewal>(authApi->GetCredsManager())
                         : nullptr;
  if (!renewal) {
    log::Errorf("Error retrieving CredsManager, cannot be casted to SystemAccessCredsRenewal, Pod: {}", pod);
    return {};
  }
  auto reply = renewal->GetCreds();
  if (!reply) {
    log::Errorf("Error retrieving duz credentials: {}, Pod: {}", reply.error().Message(), pod);
    return {};
  }
  const std::string creds = reply->DUZAccessCredentials;
  const std::string accountId = GetAdminAccountId();
  std::string accessId;
  {
    std::lock_guard lock(St().accessIdMu);
    if (St().accessId.empty()) {
      St().accessId = AdminAccessID();
      auto claims = auth::ParseUnvalidatedClaimsFromJWT(creds);
      if (!claims) {
        log::Errorf("Error ParseUnvalidatedClaimsFromJWT: {}, Pod: {}", claims.error().Message(), pod);
        return {};
      }
      if (claims->AccessRulesType.str() == "email_pass") {
        auto a = attachesOf(creds);
        if (!a) {
          log::Errorf("Error Parsing duz attaches: {}, Pod: {}", a.error().Message(), pod);
          return {};
        }
        St().accessId = a->AccessIdAlias;
      } else if (claims->AccessRulesType.str() == "universal_identity") {
        // The token itself never stands in for the access id.
        auto id = universal_identity::ExtractAccessIdFromUid(adminAccountUID());
        if (!id) {
          log::Errorf("Error UID token: {}, Pod: {}", id.error().Message(), pod);
          St().accessId.clear();
          return {};
        }
        St().accessId = *id;
      }
    }
    accessId = St().accessId;
  }
  return {creds, ClusterIdentity{accountId, accessId, GetClusterName()}, reply->Expiry};
}

// A login given up after its limit runs on until its exchanges end: the
// limited logins run on one bounded pool, where such a login holds a worker,
// never a thread of its own, and its exchanges end with its limit. The pool
// is never destroyed; ShutdownLimitedLogins ends it.
routines::TaskPool& limitedLogins() {
  static auto* pool = new routines::TaskPool("gateway configuration logins", kLimitedLoginThreads, 4);
  return *pool;
}

std::vector<std::string> ShutdownLimitedLogins(Duration bound) { return limitedLogins().Shutdown(bound); }

loginResult retrieveVoduvLoginDataWithTimeout(const http_ex::CancelContext& ctx, Duration timeout) {
  auto login = loginFunction();
  const auto caller = http_ex::ThreadCallScope::Apply(ctx);
  if (timeout.ns < 1 && !caller.CanEnd()) return login();
  auto r = routines::WaitOnPool<loginResult>(
      limitedLogins(), timeout.ns < 1 ? caller : caller.WithTimeout(timeout), "gateway configuration login",
      [login](const http_ex::CancelContext&) -> Result<loginResult> { return login(); });
  if (r) return std::move(*r);
  if (auto e = caller.Err()) {
    log::Warnf("Gateway pod {}: stopped waiting for retrieveVoduvLoginData: {}", RunId(), e->Message());
  } else if (Is(r.error(), http_ex::ErrDeadlineExceeded())) {
    log::Warnf("Gateway pod {}: retrieveVoduvLoginData timed out after {}", RunId(), timeout.String());
  } else {
    log::Warnf("Gateway pod {}: retrieveVoduvLoginData failed: {}", RunId(), r.error().Message());
  }
  return {};
}

loginResult GetVoduvLoginDataWithContext(const http_ex::CancelContext& ctx) {
  std::lock_guard lock(St().loginMu);
  if (St().startup) return {St().creds, getClusterIdentity(), 0};
  const std::string pod = RunId();
  loginResult fresh;
  if (St().creds.empty() || Clock::now() >= St().renewAt) {
    log::Infof("Gateway pod {}. Renewing credentials now... (CredsTimeExp: {})", pod, timeText(St().renewAt));
    fresh = retrieveVoduvLoginDataWithTimeout(ctx, St().creds.empty() ? St().firstTimeout : Duration(0));
    St().creds = fresh.creds;
    if (!fresh.creds.empty()) {
      const auto expiry = Clock::time_point(std::chrono::seconds(fresh.exp));
      St().renewAt = Clock::now() + (expiry - fetchAuthTimeWithContext(std::nullopt)) - std::chrono::minutes(1);
    }
    log::Infof("Gateway pod {}. Credentials retrieved with status: {} (CredsTimeExp: {})", pod,
               !fresh.creds.empty() ? "true" : "false", timeText(St().renewAt));
  }
  if (fresh.identity.IsIdentityValid()) {
    setClusterIdentity(fresh.identity.AccountId, fresh.identity.AccessId, fresh.identity.ClusterName);
  }
  return {St().creds, getClusterIdentity(), fresh.exp};
}

void InvalidateVoduvLoginData() {
  std::lock_guard lock(St().loginMu);
  log::Infof("Gateway pod {}. Invalidating credentials. (voduvCredsTimeExp: {})", RunId(), timeText(St().renewAt));
  St().creds.clear();
}

Result<voduv::GetGatewayConfigPartReplyObj> RetrieveGatewayConfigurationPart(const std::string& partName) {
  if (St().startup)
    return Fail("voduv config part fetch skipped while completing startup from cluster cache or local config");
  if (!VoduvApi()) initAPIs();
  auto api = VoduvApi();
  if (!api) return Fail("voduv api not initialized");
  // The part read has no caller to end it.
  const auto never = http_ex::CancelContext::Background();
  auto login = GetVoduvLoginDataWithContext(never);
  if (login.creds.empty() || !login.identity.IsIdentityValid()) {
    return Fail("cluster admin is invalid {}", V(login.identity));
  }
  const std::string key = get("config_protection_key_name");
  auto reply = api->GetGatewayConfigurationPart(login.creds, login.identity, partName, key, "");
  if (reply) return reply;
  log::Errorf("Instance: {}, failed to retrieve gateway configuration part : {}, let's invalidate credentials and "
              "retry...",
              RunId(), reply.error().Message());
  InvalidateVoduvLoginData();
  login = GetVoduvLoginDataWithContext(never);
  reply = api->GetGatewayConfigurationPart(login.creds, login.identity, partName, key, "");
  if (reply) return reply;
  gatewayExternalErrorLog("failed to retrieve gateway configuration part ", reply.error(), login.identity);
  return Fail(reply.error());
}

Result<std::optional<voduv::AiInsightsConfigPart>> GetAiInsights() {
  auto reply = RetrieveGatewayConfigurationPart("AiInsights");
  if (!reply) {
    log::Errorf("Gateway pod {}: Failed to get configuration. Will return latest available value. Error: {}",
                RunId(), reply.error().Message());
    return Fail(reply.error());
  }
  return reply->AiInsights;
}

std::string GetAdminAccountId() {
  {
    std::shared_lock lock(St().accountMu);
    if (!St().accountId.empty()) return St().accountId;
  }
  if (St().startup) return "";
  auto id = GetInitAdminAccountId();
  return id ? *id : "";
}

void SetAdminAccountId(std::string id) {
  std::unique_lock lock(St().accountMu);
  St().accountId = std::move(id);
}

Result<std::string> GetInitAdminAccountId() {
  const std::string pod = RunId();
  auto client = adminAccountClient();
  if (!client) {
    log::Errorf("Error retrieving creds: {}, Pod: {}", client.error().Message(), pod);
    return Fail(client.error());
  }
  auto creds = (*client)->GetDUZCreds();
  if (!creds) {
    log::Errorf("Error retrieving admin creds: {}, Pod: {}", creds.error().Message(), pod);
    return Fail(creds.error());
  }
  auto a = attachesOf(*creds);
  if (!a) {
    log::Errorf("Error retrieving AccountId: {}, Pod: {}", a.error().Message(), pod);
    return Fail(a.error());
  }
  SetAdminAccountId(a->AccountId);
  return a->AccountId;
}

bool AmILeader(uint32_t role) {
  std::shared_lock lock(St().leaderMu);
  auto it = St().leader.find(role);
  return it != St().leader.end() && it->second;
}

void SetLeader(uint32_t role, bool leader) {
  std::unique_lock lock(St().leaderMu);
  St().leader[role] = leader;
}

void SetStartupFlag(bool on) { St().startup = on; }

void SetVoduvLoginFunction(std::function<loginResult()> login) {
  std::lock_guard lock(St().fnMu);
  St().login = std::move(login);
}

void SetFirstLoginTimeoutForTesting(Duration timeout) {
  std::lock_guard lock(St().loginMu);
  St().firstTimeout = timeout;
}

void ResetConfigLoginForTesting() {
  SetVoduvLoginFunction(nullptr);
  {
    std::lock_guard lock(St().loginMu);
    St().creds.clear();
    St().renewAt = {};
    St().firstTimeout = Seconds(10);
  }
  {
    std::lock_guard lock(St().accessIdMu);
    St().accessId.clear();
  }
  SetAdminAccountId("");
  St().startup = false;
}

}  // namespace morvelin::gateway
