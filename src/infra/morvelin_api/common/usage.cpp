/*
 * Notes which objects a transaction used, in a recorder when there is one and otherwise in the
 * request's headers, and gives queue messages a lifetime by type.
 */
#include "infra/morvelin_api/common/usage.h"

namespace morvelin::common {

void UsageRecorder::Add(std::string_view objectType, std::string_view objectId) {
  std::lock_guard<std::mutex> lk(mu_);
  entries_.push_back({std::string(objectType), std::string(objectId)});
}

std::vector<UsageEntry> UsageRecorder::Entries() const {
  std::lock_guard<std::mutex> lk(mu_);
  // The copy is made while the lock is held, so the caller can walk it while other threads go on
  // adding.
  return entries_;
}

void AddTransactionObjectUsage(UsageRecorder* recorder, http_ex::Header& requestHeaders,
                               std::string_view objectType, std::string_view objectId) {
  if (recorder != nullptr) {
    recorder->Add(objectType, objectId);
    return;
  }
  // Compared exactly, so a lower-case role goes under the object header.
  const char* name =
      objectType == "ROLE" ? "Morvelin-Transaction-Role-Usage" : "Morvelin-Transaction-Object-Usage";
  requestHeaders[name].push_back(std::string(objectType) + "-" + std::string(objectId));
}

Duration MessageLifetime(std::string_view t) {
  if (t == "ds" || t == "syncQjnMsgType" || t == "tvxRevoke") return Seconds(120);
  if (t == "morvelinOperation") return Seconds(900);
  return Seconds(86400);
}

}  // namespace morvelin::common
