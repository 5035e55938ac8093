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
  // The migration's settings, under the payload's JSON keys.
  voduv::CertificatePayload Payload;
  void Reflect(reflect::DeferredFields auto& f) { MV_EMBED(Payload); }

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
