// The Datadog target: error, warning and info entries (and up) are formatted
// as JSON records and sent in batches (every 5 seconds, or at 500 entries or
// about 5 MB) as one POST of a JSON array to <host>/v1/input with the API key
// in "DD-API-KEY"; a batch is tried up to 3 times, each attempt bounded by
// the request time-out. A message that is a JSON object is sent as the
// record's fields.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/duration.h"
#include "core/error.h"
#include "log_forwarding/sinks/sinks.h"

namespace morvelin::log {

struct DatadogOptions {
  std::chrono::milliseconds batchInterval = std::chrono::seconds(5);
  std::chrono::milliseconds closeWait = std::chrono::seconds(30);
  // Each attempt of a batch ends at this (an intake that takes the
  // connection and never answers holds a sender no longer).
  Duration requestTimeout = Seconds(30);
};

// `host` is the intake's host name (HTTPS), or a whole "http(s)://" base
// address. The closer sends the batch held and waits, at most closeWait, for
// the batches being sent; entries written after it are dropped.
Result<TargetLogger> NewDatadogLog(const std::string& host, const std::string& apiKey, const std::string& source,
                                   const std::string& tags, const std::string& service,
                                   const DatadogOptions& opts = {});

}  // namespace morvelin::log
