// Constructors of the log-forwarding targets built on the hooks of this
// package. Each returns a LoggerI that writes nothing locally and a closer.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "core/error.h"
#include "log_forwarding/sinks/sumo_logic.h"
#include "infra/log/target.h"

namespace morvelin::log {

using TargetLogger = std::pair<std::shared_ptr<LoggerI>, CloseTargetFunc>;

// Sumo Logic: tags split at "," (an empty text gives none); each entry's
// fields become one "timestamp" field (nanoseconds since 1970). The closer
// flushes the hook. `tuning` (tests) may change retry waits and diagnostics.
Result<TargetLogger> NewSumologicLog(std::string_view endpoint, std::string_view tags, std::string_view host,
                                     const sumo_logic::Config* tuning = nullptr);

}  // namespace morvelin::log
