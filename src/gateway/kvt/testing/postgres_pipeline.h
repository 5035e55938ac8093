// Test fixture piece: the real target-query pipeline over a scripted
// platform whose target pg-target is the shared PostgreSQL server, as a
// gateway's ExecuteTargetQuery slot, with every session it saves kept for
// the test to read. Tests only.
//
//   testing::SavedSessions saved;
//   testing::UsePostgresTarget(platform, testing::DbServers::Get());
//   deps.ExecuteTargetQuery = testing::RealTargetQuery(platform, saved);
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "gateway/kvt/kvt_session.h"
#include "gateway/kvt/oauth.h"
#include "gateway/kvt/target_query.h"
#include "gateway/kvt/testing/db_dispatch_servers.h"
#include "gateway/kvt/testing/target_query_platform.h"

namespace morvelin::kvt::testing {

// The sessions a pipeline saved, from whichever thread saved them.
class SavedSessions {
 public:
  void Add(const types::KVTSession& s);
  std::vector<types::KVTSession> All();

 private:
  std::mutex mu_;
  std::vector<types::KVTSession> saved_;
};

// pg-target (id 7) is the shared PostgreSQL server, and the dynamic secret's
// value is its credentials, as they are.
void UsePostgresTarget(ScriptedPlatform& platform, const DbServers& db);

// Runs each query through the real pipeline over the platform's calls; the
// session of every query goes to `saved`.
decltype(KVTGatewayDeps::ExecuteTargetQuery) RealTargetQuery(ScriptedPlatform& platform, SavedSessions& saved);

}  // namespace morvelin::kvt::testing
