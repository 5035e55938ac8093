// The certificate scanning importer: scans the TLS endpoints of a migration's
// hosts, domains and address ranges and saves what it finds as certificate
// items in a folder. One scan per fetcher at a time; the settings are built
// once (by Init or the first Fetch) and kept; the last outcome is kept for
// whoever asks.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "certificate/certificate_discovery/results.h"
#include "core/any.h"
#include "importers/importer.h"
#include "infra/morvelin_api/voduv/gwconf/migrations_part.h"
#include "infra/types/cert_provisioning.h"

namespace morvelin::importer::certificate_scanning {

inline constexpr const char* kRegistryName = "certificate";

using ScanResults = certificate::discovery::ScanResults;
using ScanAndSaveFunc = std::function<ScanResults(const http_ex::CancelContext&, sdk::AdminClient*,
                                                  sdk::AdminClient*, const types::CertificateScanInput&)>;

class CertificateScannerFetcher final : public Fetcher {
 public:
  std::string PortRanges;
  std::vector<types::CertificateScanTarget> Targets;
  std::vector<std::string> ExcludeHosts;
  std::string Folder;
  int64_t MaxWorkers = 0;
  int64_t MaxDialTimeout = 0;   // seconds
  int64_t MaxScanDuration = 0;  // seconds; below 0: no limit
  std::vector<types::CertificateExpirationEvent> ExpirationEvents;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(PortRanges, R"(json:"port_ranges,omitempty")");
    MV_FIELD(Targets, R"(json:"targets")");
    MV_FIELD(ExcludeHosts, R"(json:"exclude_hosts,omitempty")");
    MV_FIELD(Folder, R"(json:"folder")");
    MV_FIELD(MaxWorkers, R"(json:"max_workers,omitempty")");
    MV_FIELD(MaxDialTimeout, R"(json:"max_dial_timeout,omitempty")");
    MV_FIELD(MaxScanDuration, R"(json:"max_scan_duration,omitempty")");
    MV_FIELD(ExpirationEvents, R"(json:"expiration_events,omitempty")");
  }

  // The settings of the scan and save; empty until built.
  types::CertificateScanInput CertificateScanInput;
  // The scan and save (the real one unless a test puts another).
  ScanAndSaveFunc ScanAndSave = certificate::discovery::RunScanAndSaveResults;

  // Checks a certificate migration payload and builds the scan settings.
  Result<void> Init(const Any& payload);
  Result<void> Fetch(FetcherInput in) override;
  std::string GetFetcherType() override { return "Certificate Scanning"; }
  // The outcome of the last completed scan; none before the first.
  std::optional<ScanResults> GetLastScanResults();

 private:
  types::CertificateScanInput buildScanInput(const std::string& folder, const std::string& protectionKey) const;

  std::mutex mu_;
  bool isRunning_ = false;
  std::optional<ScanResults> lastScanResults_;
};

// Registers the importer under "certificate".
void Register();

}  // namespace morvelin::importer::certificate_scanning
