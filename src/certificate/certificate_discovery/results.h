// Saving what a scan found: certificate items in a folder (created, given a
// new version, or their tags brought up to date), with counts, failures and
// the coverage of subdomain discovery.
//
//   auto results = RunScanAndSaveResults(ctx, client, client, input);
//   fmt::print("{}\n", FormatCoverageSummary(results.DomainCoverage));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "certificate/certificate_discovery/engine.h"
#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/types/cert_provisioning.h"

namespace morvelin::certificate::discovery {

struct TargetError {
  std::string Host;  // the certificate's subject common name
  int64_t Port = 0;
  std::string Error;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Host, R"(json:"host")");
    MV_FIELD(Port, R"(json:"port")");
    MV_FIELD(Error, R"(json:"error")");
  }
};

// A run's failure; its JSON form carries no text ({}).
struct RunError {
  RunError() : Err("") {}
  explicit RunError(morvelin::Error err) : Err(std::move(err)) {}
  morvelin::Error Err;
  Result<std::string> MarshalJSON() const { return std::string("{}"); }
  Result<void> UnmarshalJSON(std::string_view) { return {}; }
};

struct ScanResults {
  int64_t CountNew = 0;
  int64_t CountExisting = 0;
  int64_t CountHosts = 0;
  int64_t CountSubdomains = 0;
  int64_t CountFailed = 0;
  std::vector<std::string> ItemNames;
  std::vector<TargetError> FailedTargets;
  std::optional<RunError> Error;
  std::vector<discovery::DomainCoverage> DomainCoverage;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CountNew, "");
    MV_FIELD(CountExisting, "");
    MV_FIELD(CountHosts, "");
    MV_FIELD(CountSubdomains, "");
    MV_FIELD(CountFailed, "");
    MV_FIELD(ItemNames, "");
    MV_FIELD(FailedTargets, "");
    MV_FIELD(Error, "");
    MV_FIELD(DomainCoverage, R"(json:"DomainCoverage,omitempty")");
  }
};

// Runs the scan the request describes with `scanClient` and saves what it
// found into the request's folder with `mrvClient` (callers pass the same
// client twice).
ScanResults RunScanAndSaveResults(const http_ex::CancelContext& ctx, sdk::AdminClient* mrvClient,
                                  sdk::AdminClient* scanClient, const types::CertificateScanInput& input);

// "Public domain coverage: 1 complete, 1 partial, 1 unavailable (b.example.test:
// truncated; c.example.test: transport)"; empty for no entries.
std::string FormatCoverageSummary(const std::vector<DomainCoverage>& coverage);

}  // namespace morvelin::certificate::discovery
