/*
 * Builds the audit record of a target query, runs the query and passes the record on to be saved.
 * A record starts out as blocked and is corrected as the outcome becomes known, and the saver is
 * called once whether the run answers, fails or throws. Background saves work on a copy in a
 * bounded pool, and a record that cannot be saved is reported in the log. The cluster number and
 * the current pool are shared by the process through atomics, and the number reads 0 until it is
 * set.
 */
#include "gateway/kvt/kvt_session.h"

#include <atomic>
#include <exception>
#include <memory>

#include "gateway/relay/cluster_identity.h"
#include "gateway/requests/request_creds.h"
#include "gateway/requests/username_template.h"
#include "gateway/runtime/config_login.h"
#include "gateway/runtime/services.h"
#include "infra/http_ex/context.h"
#include "infra/log/log.h"
#include "infra/routines/routines.h"
#include "infra/utils/http_exception.h"

namespace morvelin::kvt {

namespace {

std::atomic<int64_t>& clusterNumericID() {
  static std::atomic<int64_t> id{0};
  return id;
}

routines::TaskPool* newSavesPool() {
  return new routines::TaskPool("KVT session saves", kKVTSessionSaveThreads, kKVTSessionSavesQueued);
}

// The pointer is atomic so that a pool can be replaced while other threads submit to it.
std::atomic<routines::TaskPool*>& savesPool() {
  static std::atomic<routines::TaskPool*> pool{newSavesPool()};
  return pool;
}

// The background saves run on one bounded pool: a save whose service never
// answers holds a worker until its limit, never a thread of its own. The
// pool is never destroyed; ShutdownKVTSessionSaves ends it.
routines::TaskPool& saves() { return *savesPool().load(); }

std::string orUnknown(const std::string& s) { return s.empty() ? "unknown" : s; }

}  // namespace

const Error& ErrKVTInternal() {
  static const Error e("internal error");
  return e;
}

// The same pair gives the same id, so calls of one agent through one MCP id share it. The
// separator keeps ab with c apart from a with bc: they hash as ab|c and a|bc.
std::string DeriveKVTSessionID(std::string_view mcpId, std::string_view agentId) {
  std::string joined(mcpId);
  joined += '|';
  joined += agentId;
  return "AAS-" + gateway::requests::tmplfuncs::sha256(joined).substr(0, 24);
}

// The limit counts bytes; shorter text comes back whole.
std::string cutKVTSessionText(std::string_view s) { return std::string(s.substr(0, kKVTSessionTextLimit)); }

void SetKVTClusterNumericID(int64_t id) { clusterNumericID().store(id); }
int64_t kvtClusterNumericID() { return clusterNumericID().load(); }

// A request without a token gives an empty access type and no failure.
types::AccessRulesType kvtAccessTypeFromRequest(const gateway::requests::Request& req) {
  auto token = gateway::requests::AuthTokenFromContext(req.Context.get());
  if (!token) return {};
  return token->Claims.AccessRulesType;
}

types::KVTSession buildKVTSession(const gateway::requests::Request& req, sdk::Client* client,
                                  const TargetQueryRequest& body) {
  types::KVTSession s;
  // Blocked is the starting value, so a query that stops before anything updates the record is not
  // shown as approved.
  s.Status = types::KVTSessionStatus("blocked");
  s.TargetType = "unresolved";
  s.SessionID = DeriveKVTSessionID(body.McpId, body.AgentId);
  std::string accessId, uniqueId;
  // The client may be null; then, as when the claims cannot be read, both ids are recorded as
  // unknown.
  if (client != nullptr) {
    if (auto ids = client->GetSubClaimsWithoutValidation()) {
      accessId = ids->accessId;
      uniqueId = ids->uniqueId;
    }
  }
  s.AccessID = orUnknown(accessId);
  s.UniqueIdentifier = orUnknown(uniqueId);
  s.AccountID = gateway::GetAdminAccountId();
  s.AccessType = kvtAccessTypeFromRequest(req);
  s.GWClusterID = kvtClusterNumericID();
  s.SecretName = body.SecretName;
  s.AgentID = body.AgentId;
  s.McpID = body.McpId;
  s.OriginalUser = body.OriginalUser;
  s.Payload = cutKVTSessionText(body.Payload);
  s.OriginalPrompt = cutKVTSessionText(body.OriginalPrompt);
  s.CreatedAt = Time::Now().UTC();
  return s;
}

// The run takes no arguments, so it must hold the shared session itself to update it. Those
// updates are in place by the time the record is saved.
Result<std::optional<TargetQueryResponse>> runAndSaveKVTSession(const std::shared_ptr<types::KVTSession>& session,
                                                                const KVTSessionSaver& save, const TargetQueryRun& run) {
  // Stays empty only when the run threw, which sets that case apart from a run that returned an
  // error.
  std::optional<Result<std::optional<TargetQueryResponse>>> out;
  std::string thrown;
  try {
    out = run();
  } catch (const std::exception& e) {
    thrown = e.what();
  } catch (...) {
    thrown = "unknown exception";
  }
  if (!out) {
    log::Warnf("Kovantis: target query on {} panicked: {}\n{}", session->SecretName, thrown, "");
    session->Status = types::KVTSessionStatus("failed");
    // The exception text goes to the log and the record, while the caller gets just the general
    // internal error.
    session->ErrorMessage = cutKVTSessionText(ErrKVTInternal().Message() + ": " + thrown);
    save(*session);
    return Fail(ErrKVTInternal());
  }
  if (!*out) {
    // A 401 or 403 marks the session blocked and another HTTP code, such as 500, marks it failed.
    // An error that is not an HTTP exception leaves the status and message as the run set them.
    if (const auto* http = utils::AsHttpException(out->error())) {
      session->Status = types::KVTSessionStatus(http->Code == 401 || http->Code == 403 ? "blocked" : "failed");
      session->ErrorMessage = cutKVTSessionText(out->error().Message());
    }
  }
  save(*session);
  return std::move(*out);
}

namespace {

// Says when a queued save is let go without having run: the gateway stopped
// before a worker took it.
struct saveWatch {
  std::string sessionId;
  // Atomic because a worker sets ran while the submitting thread may set refused, and the
  // destructor runs on whichever thread drops the last reference.
  std::atomic<bool> ran{false}, refused{false};
  ~saveWatch() {
    if (!ran && !refused)
      log::Warnf("Kovantis: KVT session audit record lost, failed to save session {}: the gateway stopped first",
                 sessionId);
  }
};

}  // namespace

void saveKVTSessionAsync(const types::KVTSession& session) {
  // The save may run after the caller has changed or dropped its session, so the task owns a copy.
  auto copy = std::make_shared<types::KVTSession>(session);
  auto watch = std::make_shared<saveWatch>();
  watch->sessionId = copy->SessionID;
  // Starts from the background context, so the end of the request does not cancel the save; only
  // its own limit does.
  auto task = saves().TrySubmit(http_ex::CancelContext::Background().WithTimeout(kKVTSessionSaveLimit),
                                "KVT session save", [copy, watch](const http_ex::CancelContext& c) {
                                  // Set before any work, so a save that starts and then fails logs
                                  // its own error and not the message about a stopped gateway.
                                  watch->ran = true;
                                  // The save takes no context: its exchanges end with this one.
                                  http_ex::ThreadCallScope scope(c);
                                  auto login = gateway::GetVoduvLoginDataWithContext(c);
                                  // This error stands if no API is available, so that case is
                                  // logged like a failed save.
                                  Result<void> r = Fail("voduv api not initialized");
                                  if (auto api = gateway::VoduvApi())
                                    r = api->SaveKVTSession(login.creds, login.identity, {*copy});
                                  if (!r) {
                                    log::Warnf("Kovantis: KVT session audit record lost, failed to save session {}: {}",
                                               copy->SessionID, r.error().Message());
                                  }
                                });
  if (!task) {
    // Must be set before watch leaves scope, or its destructor would log the loss a second time
    // with the wrong reason.
    watch->refused = true;
    log::Warnf("Kovantis: KVT session audit record lost, failed to save session {}: too many saves in flight",
               copy->SessionID);
  }
}

void waitForKVTSessionSavesForTests() { saves().Drain(); }

std::vector<std::string> ShutdownKVTSessionSaves(Duration bound) { return saves().Shutdown(bound); }

void restartKVTSessionSavesForTests() {
  // The pool shut down is kept: workers it abandoned may still end.
  savesPool().store(newSavesPool());
}

}  // namespace morvelin::kvt
