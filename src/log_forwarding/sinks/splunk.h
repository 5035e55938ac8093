// The Splunk HTTP Event Collector target. Only error and info entries are
// forwarded, each as one HEC event {"time","host","source","sourcetype",
// "index","event"} (time in whole seconds, empty texts left out). In batch
// mode (the default) entries are gathered and sent as events each followed
// by "\r\n\r\n", released at 1000 entries, at 512 KiB counted as
// "[level] message", or every 5 seconds; each batch is one POST, not retried.
// In single mode each entry is sent on the writer's thread. A fault in the
// batching ends batch mode: what is held is still sent, and every later entry
// (the one being handed over included) is sent by itself.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "infra/log/structured.h"
#include "infra/log/target.h"

namespace morvelin::splunk {

struct Settings {
  std::string url;  // the collector's event endpoint, used as it is
  std::string token;
  std::string source, sourceType, index;
  std::string formatter;    // "json" or anything else (text); shapes only the discarded output
  std::optional<log::TlsConfiguration> tls;
  std::string enableBatch;  // empty: true; otherwise a boolean text
  // How often a partial batch is released.
  std::chrono::milliseconds batchInterval = std::chrono::seconds(5);
  // How long the closer waits for batches being sent.
  std::chrono::milliseconds closeWait = std::chrono::seconds(30);
  // Called as each entry joins a batch (tests raise a fault here).
  std::function<void(const log::Entry&)> onBatchEntry;
};

// The logger and its closer, which sends the batch held and waits (at most
// closeWait) for the batches in flight; entries written after it are dropped.
Result<std::pair<std::shared_ptr<log::LoggerI>, log::CloseTargetFunc>> NewSplunk(const Settings& s);

}  // namespace morvelin::splunk
