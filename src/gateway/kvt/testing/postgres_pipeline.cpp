// The real target-query pipeline of the gateway tests, compiled once.
#include "gateway/kvt/testing/postgres_pipeline.h"

#include <memory>
#include <mutex>
#include <vector>

namespace morvelin::kvt::testing {

void SavedSessions::Add(const types::KVTSession& s) {
  std::lock_guard lock(mu_);
  saved_.push_back(s);
}

std::vector<types::KVTSession> SavedSessions::All() {
  std::lock_guard lock(mu_);
  return saved_;
}

void UsePostgresTarget(ScriptedPlatform& platform, const DbServers& db) {
  platform.targets["pg-target"] = db.postgres;
  platform.targets["pg-target"].Target.emplace();
  platform.targets["pg-target"].Target->TargetType = types::TargetType("postgres");
  platform.targets["pg-target"].Target->TargetID = 7;
  platform.values = {db.postgresCreds};
  platform.tagIdentifier = false;
}

decltype(KVTGatewayDeps::ExecuteTargetQuery) RealTargetQuery(ScriptedPlatform& platform, SavedSessions& saved) {
  return [&platform, &saved](const http_ex::CancelContext& ctx, const gateway::requests::Request&,
                             const TargetQueryRequest& body) {
    auto session = std::make_shared<types::KVTSession>(buildKVTSession({}, nullptr, body));
    auto run = std::make_shared<targetQueryRun>(ctx, body, platform.calls(), session);
    return runAndSaveKVTSession(
        session, [&saved](const types::KVTSession& s) { saved.Add(s); }, [run] { return run->run(); });
  };
}

}  // namespace morvelin::kvt::testing
