// The Sumo Logic HTTP source hook: one gzip-compressed POST per entry, at
// most MaxConcurrentRequests in flight (beyond that entries are dropped), up
// to 10 attempts with RetryAfter(attempt) between them. Diagnostics go to a
// plain text logger on standard output with the endpoint (a secret) masked as
// "****". Flush sends what was taken and stops the hook.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "infra/log/structured.h"

namespace morvelin::sumo_logic {

struct Config {
  std::string EndPointURL;
  std::vector<std::string> Tags;
  std::string Host;
  log::Level Level = log::Level::Info;
  bool Verbose = false;
  bool GZip = true;
  int MaxConcurrentRequests = 1000;
  std::function<std::chrono::milliseconds(int attempt)> RetryAfter;
  // Where the diagnostic lines go; empty: standard output.
  log::StructuredLogger::Output Diagnostics;
};

// Payload of the construction error "NewWithConfig: <reason> Config.<field>: <value>".
struct ConfigError {
  std::string Reason, Field, Value;
};

class SumoLogicHook : public log::Hook {
 public:
  ~SumoLogicHook() override;
  std::vector<log::Level> Levels() const override;
  Result<void> Fire(log::Entry& e) override;
  Result<void> Flush();

  struct State;

 private:
  friend Result<std::shared_ptr<SumoLogicHook>> NewWithConfig(Config cfg);
  std::shared_ptr<State> st_;
};

Result<std::shared_ptr<SumoLogicHook>> NewWithConfig(Config cfg);

// 100 ms doubled per attempt, at most 10 s.
std::chrono::milliseconds DefaultRetryAfter(int attempt);

}  // namespace morvelin::sumo_logic
