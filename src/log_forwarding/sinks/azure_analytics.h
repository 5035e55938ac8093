// The Azure Log Analytics target: entries go to the workspace's HTTP data
// collector as JSON records ({fields..., "level", "msg", "time"}), each POST
// signed with the workspace's shared key (SharedKey, HMAC-SHA256 over
// "POST\n<length>\napplication/json\nx-ms-date:<date>\n/api/logs"). Batches
// (the default) are JSON arrays, released at 1000 entries, at 31,456,920
// counted bytes or every 5 seconds. A start record is posted at construction,
// so a wrong workspace or key fails there. Failures are written as plain
// lines to standard error.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/error.h"
#include "infra/log/target.h"

namespace morvelin::azure_analytics {

// Replaces the HTTPS post (tests, callers that deliver elsewhere).
using PostFn = std::function<Result<void>(std::string_view body)>;

struct Settings {
  std::string workspaceID;
  std::string workspaceKey;  // Base64 of the shared key
  std::string enableBatch;   // empty: true
  PostFn post;
  // The collector's base address; empty: https://<workspace>.ods.opinsights.azure.com.
  std::string baseURL;
  std::chrono::milliseconds batchInterval = std::chrono::seconds(5);
  std::chrono::milliseconds closeWait = std::chrono::seconds(30);
};

// "Fri, 03 May 2024 14:37:00 GMT".
std::string HttpDate(const Time& t);
// The authorization value "SharedKey <workspace>:<signature>".
Result<std::string> BuildSignature(std::string_view workspaceID, std::string_view workspaceKey, size_t bodyLength,
                                   std::string_view date);

// The closer sends the batch held and waits, at most closeWait, for batches
// being sent; entries written after it are dropped.
Result<std::pair<std::shared_ptr<log::LoggerI>, log::CloseTargetFunc>> NewAzureLogAnalytics(const Settings& s);

}  // namespace morvelin::azure_analytics
