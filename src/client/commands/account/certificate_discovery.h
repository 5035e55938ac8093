// certificate-discovery: gathers and checks the hosts, ports and target
// folder of a scan for TLS certificates, runs the scan engine and reports
// what it saved. The engine is reached through CertificateScanEngine, so
// that the command's own steps are tested with a double.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/common/expiration_events.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "certificate/certificate_discovery/results.h"
#include "infra/http_ex/context.h"
#include "infra/types/cert_provisioning.h"

namespace morvelin::commands {

struct CertificateDiscoveryOutput {
  certificate::discovery::ScanResults Results;
  void Reflect(reflect::DeferredFields auto& f) { f("Results", Results, R"(json:"results")"); }
};

// What the command needs of the scan engine.
class CertificateScanEngine {
 public:
  virtual ~CertificateScanEngine() = default;
  virtual Result<void> ParsePortRanges(const std::string& ranges) = 0;
  // A failure inside the scan is reported in the results.
  virtual certificate::discovery::ScanResults RunScanAndSaveResults(const http_ex::CancelContext& ctx,
                                                                    sdk::AdminClient* admin, sdk::AdminClient* client,
                                                                    const types::CertificateScanInput& in) = 0;
  // "" when there is nothing to show.
  virtual std::string FormatCoverageSummary(const std::vector<certificate::discovery::DomainCoverage>& coverage) = 0;
};

// The scan engine of certificate/certificate_discovery.
std::shared_ptr<CertificateScanEngine> DefaultCertificateScanEngine();

struct certificateDiscovery : client::Command<certificateDiscovery>,
                              client::RunnerCommand,
                              client::PreRunner,
                              client::Outputter,
                              client::BlockOnPublicGatewayInterface,
                              client::LongRunningCurlInterface,
                              ExpirationEventsParams,
                              client::Profile,
                              client::Cmd {
  std::string Hosts;
  std::string ExcludeHosts;
  std::string PortRanges = "443";
  std::string TargetLocation;
  std::string ProtectionKey;
  bool Debug = false;
  std::optional<CertificateDiscoveryOutput> out;

  std::shared_ptr<CertificateScanEngine> engine;
  // The administrative client of the scan: by default a new client of the
  // running client's configuration.
  std::function<Result<std::shared_ptr<sdk::AdminClient>>(sdk::Client*)> adminClient;

  explicit certificateDiscovery(std::shared_ptr<CertificateScanEngine> e = DefaultCertificateScanEngine());
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "certificate-discovery"; }
  std::string Endpoint() const { return "certificate-discovery"; }
  std::string Desc() const override { return "Start a certificate discovery"; }
  std::string Text() const override { return ""; }
  void BlockOnPublicGatewayImpl() override {}
  void LongRunningCurlImpl() override {}
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
