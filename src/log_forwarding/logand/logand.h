// Log-forwarding set-up: reads the target kind and its keys through the
// settings-file manager and builds that target's logger.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/config/manager.h"
#include "infra/log/log.h"
#include "infra/log/target.h"

namespace morvelin::logand {

struct Target {
  std::shared_ptr<log::LoggerI> logger;
  log::CloseTargetFunc closer;  // empty for targets that have none
};

// Chooses the target by `target_log_type` (exact, case-sensitive).
Result<Target> InitTarget(infra_config::Manager& cfg);

// The enable text as a boolean ("1", "t", "T", "TRUE", "true", "True"; any
// other text is false); when true, the Base64 certificate text decoded and
// checked to hold a PEM block (or to be empty: default trust).
Result<std::optional<log::TlsConfiguration>> getTlsConfiguration(std::string_view certificate,
                                                                 std::string_view enable);

// Unescaped and raw lookups from the first settings file; a manager failure
// is logged and gives empty text.
std::string read(infra_config::Manager& cfg, std::string_view key);
std::string readRow(infra_config::Manager& cfg, std::string_view key);

// Region name -> base address of the Chronicle ingestion service.
const std::string* ChronicleRegionBaseURL(std::string_view region);

}  // namespace morvelin::logand
