#include "importers/certificate_scanning/certificate_scanning.h"

#include <fmt/format.h>

#include "core/gofmt.h"
#include "sdk/client.h"

namespace morvelin::importer::certificate_scanning {
namespace {

constexpr const char* kDefaultPortRanges = "443";
constexpr int64_t kDefaultMaxWorkers = 3;
constexpr Duration kDefaultDialTimeout = Seconds(5);
constexpr Duration kDefaultScanDuration = Hours(1);

void info(const FetcherInput& in, const std::string& line) {
  if (in.Logger) in.Logger->Infof(line);
}
void error(const FetcherInput& in, const std::string& line) {
  if (in.Logger) in.Logger->Errorf(line);
}

}  // namespace

types::CertificateScanInput CertificateScannerFetcher::buildScanInput(const std::string& folder,
                                                                      const std::string& protectionKey) const {
  types::CertificateScanInput s;
  s.DefaultPortRanges = Payload.PortRanges.empty() ? kDefaultPortRanges : Payload.PortRanges;
  s.Targets = Payload.Targets;
  s.ExcludeHosts = Payload.ExcludeHosts;
  s.Folder = folder;
  s.MaxWorkers = Payload.MaxWorkers == 0 ? kDefaultMaxWorkers : Payload.MaxWorkers;
  s.MaxDialTimout = Payload.MaxDialTimeout == 0 ? kDefaultDialTimeout : Seconds(Payload.MaxDialTimeout);
  s.MaxScanDuration = Payload.MaxScanDuration == 0 ? kDefaultScanDuration : Seconds(Payload.MaxScanDuration);
  s.ExpirationEvents = Payload.ExpirationEvents;
  s.ProtectionKey = protectionKey;
  return s;
}

Result<void> CertificateScannerFetcher::Init(const Any& payload) {
  const auto* p = payload.As<voduv::CertificatePayload>();
  if (!p) {
    return Fail("invalid payload type for certificate scanning migration: expected *voduv.CertificatePayload, got {}",
                gofmt::TypeName(payload));
  }
  if (p->Folder.empty()) return Fail("folder is required for certificate scanning migration");
  if (p->Targets.empty()) return Fail("at least one target is required for certificate scanning migration");
  if (!p->Folder.starts_with("/")) return Fail("folder must start with '/' (got: {})", p->Folder);
  Payload = *p;
  CertificateScanInput = buildScanInput(Payload.Folder, "");
  return {};
}

std::optional<ScanResults> CertificateScannerFetcher::GetLastScanResults() {
  std::lock_guard lock(mu_);
  return lastScanResults_;
}

Result<void> CertificateScannerFetcher::Fetch(FetcherInput in) {
  info(in, fmt::format("Certificate migration fetch started - folder: {}, prefix: {}, targets count: {}", Payload.Folder,
                       in.Prefix, Payload.Targets.size()));
  {
    std::lock_guard lock(mu_);
    if (isRunning_) {
      error(in, "Certificate scan already in progress, skipping this run");
      return Fail("scan already in progress");
    }
    isRunning_ = true;
  }
  struct ClearRunning {
    CertificateScannerFetcher* f;
    ~ClearRunning() {
      std::lock_guard lock(f->mu_);
      f->isRunning_ = false;
    }
  } clear{this};

  if (CertificateScanInput.Folder.empty()) {
    std::string folder = Payload.Folder;
    if (folder.empty()) {
      folder = in.Prefix;
      info(in, fmt::format("Folder not specified in payload, using migration prefix as target location: {}", in.Prefix));
    }
    if (folder.empty()) {
      error(in, "Certificate migration validation failed: folder is required (either in payload or migration prefix)");
      return Fail("folder is required for certificate scanning migration (must be specified in payload or migration "
                  "prefix)");
    }
    if (!folder.starts_with("/")) {
      error(in, fmt::format("Certificate migration validation failed: folder must start with '/' (got: {})", folder));
      return Fail("folder must start with '/' (got: {})", folder);
    }
    if (Payload.Targets.empty()) {
      error(in, "Certificate migration validation failed: at least one target is required");
      return Fail("at least one target is required for certificate scanning migration");
    }
    info(in, fmt::format("Certificate migration validation passed - using folder: {}", folder));
    CertificateScanInput = buildScanInput(folder, in.ProtectionKey);
    info(in, fmt::format("Certificate scan configuration - folder: {}, port ranges: {}, max workers: {}, targets: {}",
                         folder, CertificateScanInput.DefaultPortRanges, CertificateScanInput.MaxWorkers,
                         Payload.Targets.size()));
  } else if (!in.ProtectionKey.empty()) {
    CertificateScanInput.ProtectionKey = in.ProtectionKey;
    info(in, fmt::format("Certificate scan using pre-populated config - folder: {}, targets: {}",
                         CertificateScanInput.Folder, CertificateScanInput.Targets.size()));
  }
  info(in, fmt::format("Starting certificate scanning migration for folder: {}", CertificateScanInput.Folder));
  http_ex::CancelContext ctx = in.Ctx;
  if (CertificateScanInput.MaxScanDuration.Nanoseconds() > 0) ctx = in.Ctx.WithTimeout(CertificateScanInput.MaxScanDuration);

  const types::CertificateScanInput settings = CertificateScanInput;
  ScanResults results = ScanAndSave(ctx, in.SdkClient, in.SdkClient, settings);
  {
    std::lock_guard lock(mu_);
    lastScanResults_ = results;
  }
  if (results.Error) {
    const Error& err = results.Error->Err;
    if (results.CountNew <= 0 && results.CountExisting <= 0) {
      info(in, fmt::format("Certificate scanning failed: {}", err.Message()));
      return Fail(err);
    }
    info(in, fmt::format("Certificate scanning completed with errors: {} new, {} updated, {} hosts scanned, {} failed",
                         results.CountNew, results.CountExisting, results.CountHosts, results.CountFailed));
    info(in, fmt::format("Error details: {}", err.Message()));
    return {};
  }
  info(in, fmt::format("Certificate scanning summary: {} new, {} updated, {} hosts scanned", results.CountNew,
                       results.CountExisting, results.CountHosts));
  if (std::string coverage = certificate::discovery::FormatCoverageSummary(results.DomainCoverage); !coverage.empty()) {
    info(in, coverage);
  }
  return {};
}

void Register() {
  importer::Register(kRegistryName, [] { return std::make_unique<CertificateScannerFetcher>(); });
}

}  // namespace morvelin::importer::certificate_scanning
