/*
 * Runs a TLS certificate scan from command-line input and prints its counts. PreRun normalises the
 * flags in place, Run turns them into a scan input and hands it to the engine, and Output prints
 * from the result that Run stored in the command. The three steps share the command object, so
 * they must run in that order. The engine and the maker of the administrative client are both
 * replaceable members, which lets the steps run without a network.
 */
#include "client/commands/account/certificate_discovery.h"

#include <algorithm>
#include <utility>

#include "certificate/certificate_discovery/engine.h"
#include "client/commands/common/util.h"

namespace morvelin::commands {

namespace {

// Removes blanks everywhere, not just at the ends: "80, 8080-8085" becomes "80,8080-8085". The
// lambda takes unsigned char because std::isspace is undefined for negative values, which a plain
// char can hold for non-ASCII bytes.
std::string withoutBlanks(std::string s) {
  std::erase_if(s, [](unsigned char c) { return std::isspace(c) != 0; });
  return s;
}

// A stateless adapter that forwards each call to the free functions of certificate::discovery. The
// calls need their full namespace, since inside the class the bare names would find the methods
// themselves.
class scanEngine : public CertificateScanEngine {
 public:
  Result<void> ParsePortRanges(const std::string& ranges) override {
    auto ports = certificate::discovery::ParsePortRanges(ranges);
    // The parsed ports are dropped here; the caller needs just the verdict, and the scan later
    // receives the ranges as text.
    if (!ports) return Fail(ports.error());
    return {};
  }
  certificate::discovery::ScanResults RunScanAndSaveResults(const http_ex::CancelContext& ctx, sdk::AdminClient* admin,
                                                            sdk::AdminClient* client,
                                                            const types::CertificateScanInput& in) override {
    return certificate::discovery::RunScanAndSaveResults(ctx, admin, client, in);
  }
  std::string FormatCoverageSummary(const std::vector<certificate::discovery::DomainCoverage>& coverage) override {
    return certificate::discovery::FormatCoverageSummary(coverage);
  }
};

}  // namespace

std::shared_ptr<CertificateScanEngine> DefaultCertificateScanEngine() { return std::make_shared<scanEngine>(); }

certificateDiscovery::certificateDiscovery(std::shared_ptr<CertificateScanEngine> e) : engine(std::move(e)) {
  // Making the client is deferred to Run, because the running client whose configuration it takes
  // is not known at construction. Tests assign their own function here.
  adminClient = [](sdk::Client* c) { return sdk::NewClient(c->GetConfig()); };
}

void certificateDiscovery::Reflect(reflect::Fields& f) {
  f("Hosts", Hosts,
    R"x(cli:"*o,hosts" usage:"A comma-separated list of IPs, CIDR ranges, or DNS names to scan" json:"hosts")x");
  f("ExcludeHosts", ExcludeHosts,
    R"x(cli:"x,exclude-hosts" usage:"A comma-separated list of IPs, CIDR ranges, or DNS names to exclude from the scan" json:"exclude-hosts")x");
  f("PortRanges", PortRanges,
    R"x(cli:"p,port-ranges" dft:"443" usage:"A comma-separated list of port ranges (e.g. 80,8080-8085)" json:"port-ranges")x");
  f("TargetLocation", TargetLocation,
    R"x(cli:"*f,target-location" usage:"The folder in which the discovered certificates are saved" json:"target-location")x");
  f.Embed("ExpirationEventsParams", static_cast<ExpirationEventsParams&>(*this));
  f("ProtectionKey", ProtectionKey,
    R"x(cli:"k,protection-key" usage:"The name of the key that protects the certificate values (if empty, the account default key will be used)" json:"protection-key")x");
  f("Debug", Debug, R"x(cli:"d,debug" dft:"false" usage:"Enable debug mode" json:"debug")x");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> certificateDiscovery::PreRun(const client::RunContext&, cli::Context&, bool) {
  // Blanks go first so that the two checks below can tell their cases apart: "  " becomes empty
  // and is refused as such, while " , ," becomes ",," and is refused for holding no host.
  Hosts = withoutBlanks(Hosts);
  ExcludeHosts = withoutBlanks(ExcludeHosts);
  if (Hosts.empty()) return Fail(Error("hosts cannot be empty"));
  if (parseCommaSeparatedList(Hosts).empty()) return Fail(Error("hosts must contain at least one valid host"));
  PortRanges = withoutBlanks(PortRanges);
  // An empty text and the default "443" skip the engine's parser. The comparison relies on the
  // blanks being gone, so " 443" counts as the default too.
  if (!PortRanges.empty() && PortRanges != "443") {
    if (auto r = engine->ParsePortRanges(PortRanges); !r) return Fail(Wrapf(r.error(), "invalid port ranges: {}"));
  }
  // The folder is made absolute: "certs" becomes "/certs", "/certs" stays as it is, and an empty
  // location becomes "/".
  if (!TargetLocation.starts_with("/")) TargetLocation.insert(TargetLocation.begin(), '/');
  return {};
}

client::RunResult certificateDiscovery::Run(const client::RunContext& ctx, sdk::Client* client, bool) {
  types::CertificateScanInput in;
  in.DefaultPortRanges = PortRanges;
  for (const auto& host : parseCommaSeparatedList(Hosts)) in.Targets.push_back({host, ""});
  in.ExcludeHosts = parseCommaSeparatedList(ExcludeHosts);
  in.Folder = TargetLocation;
  // Parsed before the administrative client is made, so a bad event value ends the command without
  // a client or a scan.
  auto events = parseExpirationEvents(ExpirationEventsInDays);
  if (!events) return Error(Wrapf(events.error(), "failed to parse expiration events. error: {}"));
  in.ExpirationEvents = std::move(*events);
  in.ProtectionKey = ProtectionKey;
  in.Debug = Debug;
  auto admin = adminClient(client);
  if (!admin) return Error(Wrapf(admin.error(), "failed to create admin client: {}"));
  // The result is stored before its error is looked at, so that Output can still print the counts
  // of a scan that failed. The same administrative client serves both client roles of the engine.
  out = CertificateDiscoveryOutput{
      engine->RunScanAndSaveResults(http_ex::CancelContext::Background(), admin->get(), admin->get(), in)};
  // A scan that failed as a whole fails the command once its counts are
  // shown; failed single targets alone do not.
  if (out->Results.Error) return client::RunResult(Any::Of(*out), out->Results.Error->Err);
  return client::RunResult::Of(*out);
}

// Needs a stored result, so it fails if Run ended before the scan. It also refuses to write when
// the context carries an HTTP response, as this text is meant for a terminal.
Result<void> certificateDiscovery::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (fctx.HTTPResponse() != nullptr) return Fail(client::ErrCustomOutputNotSupported());
  const auto& r = out->Results;
  // The word "successfully" depends on the scan-wide error alone. A scan with one failed target
  // and no such error still prints it, with the failure shown in the count.
  if (!r.Error) {
    fctx.Printf(
        "Certificate discovery successfully finished. {} new certificates, {} updated certificates, {} hosts, {} "
        "failed\n",
        r.CountNew, r.CountExisting, r.CountHosts, r.CountFailed);
  } else {
    fctx.Printf("Certificate discovery finished. {} new certificates, {} updated certificates, {} hosts, {} failed\n",
                r.CountNew, r.CountExisting, r.CountHosts, r.CountFailed);
  }
  if (auto summary = engine->FormatCoverageSummary(r.DomainCoverage); !summary.empty()) fctx.Printf("{}\n", summary);
  return {};
}

}  // namespace morvelin::commands
