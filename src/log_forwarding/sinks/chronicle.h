// The Google Chronicle target: entries are gathered into batches (100
// entries, 1,048,524 bytes of encoded entries, or one BatchInterval) and each
// batch is one POST of unstructured log entries to
// <BaseURL>/v2/unstructuredlogentries:batchCreate, with a bearer token the
// service account obtains by a JWT bearer grant at its key's token_uri.
// Failures are written as plain lines to standard error; nothing is retried.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/error.h"
#include "infra/log/target.h"

namespace morvelin::google_chronicle {

struct HookConfig {
  std::string ServiceAccountCredsRaw;  // the service account's JSON key
  std::string CustomerID;
  std::string BaseURL;
  std::string LogType;
  std::chrono::milliseconds BatchInterval = std::chrono::seconds(5);
  int MinLogLevel = static_cast<int>(log::Level::Info);
  bool IsJSONFormat = false;
  std::chrono::milliseconds CloseWait = std::chrono::seconds(30);
};

inline constexpr const char* kIngestionScope = "https://www.googleapis.com/auth/malachite-ingestion";

// The closer sends the batch held and waits, at most CloseWait, for the
// batches being sent; entries written after it are dropped.
Result<std::pair<std::shared_ptr<log::LoggerI>, log::CloseTargetFunc>> NewGoogleChronicleLogger(HookConfig cfg);

}  // namespace morvelin::google_chronicle
