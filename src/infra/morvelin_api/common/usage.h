// Which objects a transaction used, the access-mode words and the lifetime
// of queue messages by type.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/duration.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::common {

struct UsageEntry {
  std::string ObjectType;  // "ROLE", ...
  std::string ObjectId;
};

// Filled from several threads of one transaction; shared by reference.
class UsageRecorder {
 public:
  void Add(std::string_view objectType, std::string_view objectId);
  std::vector<UsageEntry> Entries() const;

 private:
  mutable std::mutex mu_;
  std::vector<UsageEntry> entries_;
};

// Records one used object: into the request's recorder when it has one,
// else as a header value on the request ("Morvelin-Transaction-Role-Usage"
// for the type "ROLE", "Morvelin-Transaction-Object-Usage" otherwise; the
// value "<type>-<id>", added to values already there).
void AddTransactionObjectUsage(UsageRecorder* recorder, http_ex::Header& requestHeaders,
                               std::string_view objectType, std::string_view objectId);

// "none", "self", "scoped", "all".
struct AccessMode {
  std::string value;
  bool HasAccess() const { return value == "self" || value == "scoped" || value == "all"; }
};

// Expiration of a queue message of the given type (24 h for unknown types).
Duration MessageLifetime(std::string_view mqMsgType);

}  // namespace morvelin::common
