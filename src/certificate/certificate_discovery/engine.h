// The certificate scan engine: expands targets (names, addresses, CIDR
// ranges) into endpoints, does one TCP connect and TLS handshake per
// endpoint, and groups the certificates the endpoints present.
//
//   auto set = RunScan(ctx, client, "443", {{.Host = "example.test", .TargetType = "domain"}},
//                      {"10.0.0.0/8"}, 5, Duration{});
//   for (auto& [key, group] : set->FoundCertificates) ...
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "certificate/certificate_discovery/channel.h"
#include "core/duration.h"
#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/types/certificates.h"
#include "infra/utils/netip.h"

namespace morvelin::sdk {
class AdminClient;
}

namespace morvelin::certificate::discovery {

// "domain", "ip" or "cidr"; only "domain" changes what the engine does.
using CertificateScanTargetType = std::string;
inline constexpr std::string_view kTargetTypeDomain = "domain";
inline constexpr std::string_view kTargetTypeIp = "ip";
inline constexpr std::string_view kTargetTypeCidr = "cidr";

struct ScanTarget {
  std::string Host;
  std::string PortRanges;
  std::vector<int64_t> ports;
  CertificateScanTargetType TargetType;
};

struct ScanDefinition {
  std::string DefaultPortRanges;
  std::vector<ScanTarget> Targets;
  std::vector<std::string> ExcludeHosts;
  int64_t MaxWorkers = 0;
  Duration MaxDialTimout;
};

// One sighting of a certificate.
struct ScanResult {
  std::string Host;
  int64_t Port = 0;  // 0: reported without a connection
  types::X509Cert Certificate;
  std::vector<types::X509Cert> Chain;
  std::string Ip;  // remote address of a domain target's connection
};

struct FoundCertificateItem {
  types::X509Cert Certificate;
  std::vector<types::X509Cert> Chain;
  std::vector<std::string> Occurrences;
};

struct FoundCertificates {
  std::string CN;
  std::map<std::string, FoundCertificateItem> SameCNCertificates;  // by decimal serial
};

struct DomainCoverage {
  std::string Domain;
  std::string Source;
  std::string Completeness;
  std::string Reason;
  int64_t DurationMs = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Domain, R"(json:"domain")");
    MV_FIELD(Source, R"(json:"source,omitempty")");
    MV_FIELD(Completeness, R"(json:"completeness")");
    MV_FIELD(Reason, R"(json:"reason,omitempty")");
    MV_FIELD(DurationMs, R"(json:"duration_ms")");
  }
};

struct ResultSet {
  // Key: subject common name "|" issuer name (GoNameString).
  std::map<std::string, discovery::FoundCertificates> FoundCertificates;
  std::vector<DomainCoverage> Coverage;
};

// The names and ranges a run leaves out.
class ExcludeFilter {
 public:
  bool Excluded(std::string_view host) const;

 private:
  friend std::unique_ptr<ExcludeFilter> newExcludeFilter(const std::vector<std::string>& excludeHosts);
  std::vector<std::string> hosts_;  // lower case
  std::vector<utils::IpNet> cidrs_;
};

// Null (nothing excluded) for an empty list.
std::unique_ptr<ExcludeFilter> newExcludeFilter(const std::vector<std::string>& excludeHosts);
// A missing filter excludes nothing.
bool Excluded(const ExcludeFilter* filter, std::string_view host);

// "80,8080-8082" -> 80 8080 8081 8082. Order and repeats are kept; items
// are not trimmed.
Result<std::vector<int64_t>> ParsePortRanges(std::string_view text);

// Fills `ports` of every target: its own list, else `defaultPorts`.
Result<void> buildTargetsPorts(ScanDefinition& def, const std::vector<int64_t>& defaultPorts);

// The most addresses one CIDR target may expand to.
inline constexpr uint64_t kMaxRangeAddresses = 65536;

// The distinguished name as one string: attributes last to first, "," between
// them, "+" inside a multi-valued one, short names for the usual types and
// "oid=#hex" for the others, values escaped.
std::string GoNameString(const types::X509Name& name);
// The serial number in decimal, "<nil>" without one.
std::string SerialDecimal(const types::X509Cert& cert);
// The subject common name and the issuer string of a certificate.
struct CertificateNames {
  std::string CommonName;
  std::string Issuer;
};
CertificateNames NamesOf(const types::X509Cert& cert);

// "host:port" with an IPv6 literal in brackets; the bare host for port 0.
std::string OccurrenceText(std::string_view host, int64_t port);

using TargetChannel = Channel<ScanTarget>;
using ResultChannel = Channel<ScanResult>;

// Hands a target or a result over; false when the context ended first.
bool sendTarget(const http_ex::CancelContext& ctx, TargetChannel& targets, ScanTarget target);
bool sendResult(const http_ex::CancelContext& ctx, ResultChannel& results, ScanResult result);

// Subdomain discovery for one domain target: queues the names it finds and
// reports known certificates, then gives the domain's coverage. Its error is
// only the scan context's, when that ended during a hand-over.
using DiscoverSubdomainsFunc = std::function<Result<DomainCoverage>(
    const http_ex::CancelContext& ctx, sdk::AdminClient* client, const ExcludeFilter* filter,
    ResultChannel& results, TargetChannel& targets, const ScanTarget& domain)>;
// The discovery the generator calls (replaceable, e.g. by tests).
DiscoverSubdomainsFunc& DiscoverSubdomainsHook();

// Where a name is dialled: the address to connect to for `host`, or none to
// let the system resolver look it up. Tests map their names to loopback.
using ResolveFunc = std::function<std::optional<std::string>(std::string_view host)>;
ResolveFunc& ResolverHook();

// One run. Errors only for bad port lists and oversized ranges, before any
// dial; an ended context returns what was found so far.
Result<ResultSet> RunScan(const http_ex::CancelContext& ctx, sdk::AdminClient* client, std::string defaultPortRanges,
                          std::vector<ScanTarget> targets, std::vector<std::string> excludeHosts, int64_t maxWorkers,
                          Duration maxDialTimout);

}  // namespace morvelin::certificate::discovery
