// Log-forwarding set-up: reads the target kind and its keys through the
// settings-file manager and builds that target's logger.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/gotime.h"
#include "infra/config/manager.h"
#include "infra/log/log.h"
#include "infra/log/target.h"

namespace morvelin::logand {

struct Target {
  std::shared_ptr<log::LoggerI> logger;
  log::CloseTargetFunc closer;  // empty for targets that have none
};

// Where the targets whose service address is not a settings key send, and
// the S3 target's local folder and clock; empty members keep the services'
// own addresses and the defaults. Tests point them at fakes on loopback.
struct ServiceAddresses {
  std::string s3Endpoint;   // path-style base address of S3
  std::string stsEndpoint;  // STS, for an assumed role
  std::string s3BaseFolder;
  std::function<Time()> clock;
  std::string logzTcpAddress;  // host:port of the TLS listener
  std::string logzHttpsURL;
  std::string logzRootsPem;  // authorities trusted besides the system's
  // Replaces the region's ingestion address (the region is still checked).
  std::string chronicleBaseURL;
  std::string azureBaseURL;
};
// std::nullopt restores the services' own addresses.
void SetServiceAddresses(std::optional<ServiceAddresses> a);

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

}  // namespace morvelin::logand
