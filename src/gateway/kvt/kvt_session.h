// The audit record of one target query: who asked, for what, how it ended
// and the models' votes. The pipeline fills it in place while it runs; it
// is saved exactly once, on every way out, on a background task, so that the
// reply never waits for the audit write.
//
//   auto session = std::make_shared<types::KVTSession>(buildKVTSession(req, client, body));
//   return runAndSaveKVTSession(session, saveKVTSessionAsync, [&] { return run(session); });
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "gateway/kvt/records.h"
#include "gateway/requests/request.h"
#include "infra/types/kovantis.h"
#include "sdk/client.h"

namespace morvelin::kvt {

inline constexpr size_t kKVTSessionTextLimit = 65536;

// "AAS-" and the first 24 hexadecimal digits of SHA-256(mcpId "|" agentId).
std::string DeriveKVTSessionID(std::string_view mcpId, std::string_view agentId);

// The first 65,536 bytes.
std::string cutKVTSessionText(std::string_view s);

types::KVTSession buildKVTSession(const gateway::requests::Request& req, sdk::Client* client,
                                  const TargetQueryRequest& body);
types::AccessRulesType kvtAccessTypeFromRequest(const gateway::requests::Request& req);

// The gateway cluster's numeric id, as the gateway's start-up sets it (0
// until then).
void SetKVTClusterNumericID(int64_t id);
int64_t kvtClusterNumericID();

using KVTSessionSaver = std::function<void(const types::KVTSession&)>;
using TargetQueryRun = std::function<Result<std::optional<TargetQueryResponse>>()>;

// Runs the pipeline and saves the session once, whatever the way out: an
// HTTP exception error marks it "blocked" (401, 403) or "failed" and goes on
// to the HTTP layer; a thrown exception becomes "internal error".
Result<std::optional<TargetQueryResponse>> runAndSaveKVTSession(const std::shared_ptr<types::KVTSession>& session,
                                                                const KVTSessionSaver& save, const TargetQueryRun& run);

// Copies the session and saves the copy to the gateway-configuration
// service on a background task; a failure is logged and lost. The saves run
// on one pool of kKVTSessionSaveThreads threads with kKVTSessionSavesQueued
// more waiting, each given up after kKVTSessionSaveLimit; a save that finds
// the queue full is lost with the warning "Kovantis: KVT session audit record
// lost, failed to save session <id>: too many saves in flight".
inline constexpr size_t kKVTSessionSaveThreads = 4;
inline constexpr size_t kKVTSessionSavesQueued = 64;
inline constexpr Duration kKVTSessionSaveLimit = Seconds(60);
void saveKVTSessionAsync(const types::KVTSession& session);
// Tests: waits until every background save has ended.
void waitForKVTSessionSavesForTests();
// The gateway's stop: the saves still queued are dropped, each logged as
// "Kovantis: KVT session audit record lost, failed to save session <id>: the
// gateway stopped first"; the running ones are asked to stop and waited for
// up to `bound`. The labels of those still running then (TaskPool::Shutdown).
std::vector<std::string> ShutdownKVTSessionSaves(Duration bound);
// Tests: the saves from now on run on a new pool, as a gateway's start
// after ShutdownKVTSessionSaves.
void restartKVTSessionSavesForTests();

// "internal error"
const Error& ErrKVTInternal();

}  // namespace morvelin::kvt
