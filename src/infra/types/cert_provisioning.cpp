/*
 * Checks the ACME DNS propagation settings and converts certificate fingerprints to and from a
 * JSON list of numbers. A settings check flows from ValidateForChallenge to Validate, which tests
 * the two durations and then hands each resolver text to ValidateResolver. That helper splits the
 * text, requires a literal IP address and a port in range, and its error gains context on each
 * level on the way back. The functions keep no shared state and stop at the first failure. The
 * last line emits the reflection code for the records declared in the header.
 */
#include "infra/types/cert_provisioning.h"

#include <arpa/inet.h>

#include "core/gofmt.h"
#include "core/json.h"
#include "core/strconv.h"

namespace morvelin::types {
namespace {

// All three limits are inclusive: exactly one hour, one second or 120 seconds passes.
constexpr Duration kMaxPropagationWait = kHour;
constexpr Duration kMinDNSTimeout = kSecond;
constexpr Duration kMaxDNSTimeout = Seconds(120);

// net.SplitHostPort: host and port of "host:port" or "[v6]:port".
Result<std::pair<std::string, std::string>> SplitHostPort(std::string_view hostport) {
  auto addrErr = [&](std::string_view why) -> std::unexpected<Error> {
    return Fail("address {}: {}", hostport, why);
  };
  constexpr std::string_view kMissingPort = "missing port in address";
  constexpr std::string_view kTooManyColons = "too many colons in address";
  // The last colon separates the port, so "[::1]:53" gives i = 5 and the port "53".
  size_t i = hostport.rfind(':');
  if (i == std::string_view::npos) return addrErr(kMissingPort);
  std::string_view host;
  size_t j = 0, k = 0;
  // An empty text has no colon and has already returned, so index 0 exists here.
  if (hostport[0] == '[') {
    size_t end = hostport.find(']');
    if (end == std::string_view::npos) return addrErr("missing ']' in address");
    if (end + 1 == hostport.size()) return addrErr(kMissingPort);
    // The last colon must directly follow the bracket: "[::1]:5:3" reports too many colons,
    // "[::1]x:53" a missing port.
    if (end + 1 != i) {
      if (hostport[end + 1] == ':') return addrErr(kTooManyColons);
      return addrErr(kMissingPort);
    }
    host = hostport.substr(1, end - 1);
    // The stray-bracket searches below start after the brackets already accepted; without brackets
    // both start at 0.
    j = 1;
    k = end + 1;
  } else {
    host = hostport.substr(0, i);
    if (host.find(':') != std::string_view::npos) return addrErr(kTooManyColons);
  }
  if (hostport.substr(j).find('[') != std::string_view::npos) return addrErr("unexpected '[' in address");
  if (hostport.substr(k).find(']') != std::string_view::npos) return addrErr("unexpected ']' in address");
  return std::pair{std::string(host), std::string(hostport.substr(i + 1))};
}

bool IsIPAddress(const std::string& host) {
  // Sixteen bytes hold the larger IPv6 result; the bytes are discarded, only the parse outcome
  // counts.
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

Result<void> ValidateResolver(std::string_view resolver) {
  auto parts = SplitHostPort(resolver);
  if (!parts) return Fail(Wrapf(parts.error(), "invalid resolver address: {}"));
  const auto& [host, port] = *parts;
  if (!IsIPAddress(host)) return Fail("invalid IP address {}", Q(host));
  auto p = strconv::Atoi(port);
  if (!p) return Fail("invalid port {}", Q(port));
  if (*p < 1 || *p > 65535) return Fail("port {} out of range", *p);
  return {};
}

}  // namespace

Result<std::string> CertFingerprint::MarshalJSON() const {
  std::string out = "[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(bytes[i]);
  }
  return out + "]";
}

Result<void> CertFingerprint::UnmarshalJSON(std::string_view data) {
  if (data == "null") return {};
  // Read as wide integers so that 256 or -1 reaches the range check below instead of wrapping into
  // a byte.
  std::vector<int64_t> values;
  MORVELIN_TRY_VOID(json::Unmarshal(data, values));
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A short list is padded: [1,2] gives 1, 2 and thirty zeros. Entries after the 32nd are
    // ignored.
    if (i >= values.size()) {
      bytes[i] = 0;
      continue;
    }
    if (values[i] < 0 || values[i] > 255) {
      return Fail("json: cannot unmarshal number {} into Go value of type uint8", values[i]);
    }
    bytes[i] = static_cast<uint8_t>(values[i]);
  }
  return {};
}

// Negative durations do not count as set, which is why ValidateForChallenge runs Validate, which
// rejects them, before asking this.
bool IsSet(const ACMEDNSPropagationSettings* s) {
  if (s == nullptr) return false;
  return !s->DNSResolvers.empty() || s->DNSSkipPrecheck || s->DNSPropagationWait.ns > 0 ||
         s->DNSTimeout.ns > 0;
}

Result<void> Validate(const ACMEDNSPropagationSettings* s) {
  if (s == nullptr) return {};
  if (s->DNSPropagationWait.ns < 0) return Fail("dns_propagation_wait must not be negative");
  if (s->DNSPropagationWait > kMaxPropagationWait) {
    return Fail("dns_propagation_wait must be at most {}", kMaxPropagationWait.String());
  }
  if (s->DNSTimeout.ns < 0) return Fail("dns_timeout must not be negative");
  // Zero means not set and passes; 500 ms fails.
  if (s->DNSTimeout.ns > 0 && (s->DNSTimeout < kMinDNSTimeout || s->DNSTimeout > kMaxDNSTimeout)) {
    return Fail("dns_timeout must be between {} and {}", kMinDNSTimeout.String(), kMaxDNSTimeout.String());
  }
  for (size_t i = 0; i < s->DNSResolvers.size(); ++i) {
    const std::string& r = s->DNSResolvers[i];
    auto ok = ValidateResolver(r);
    // The index is zero-based, and the resolver's own error fills the last placeholder.
    if (!ok) return Fail(Wrapf(ok.error(), "dns_resolvers[{}] {}: {}", i, Q(r)));
  }
  return {};
}

Result<void> ValidateForChallenge(const ACMEDNSPropagationSettings* s, std::string_view challenge) {
  MORVELIN_TRY_VOID(Validate(s));
  if (IsSet(s) && challenge != "dns") {
    return Fail("DNS propagation settings are only allowed when acme-challenge is dns");
  }
  return {};
}

}  // namespace morvelin::types

// Expands the same list as the extern line in the header, so a record cannot be declared there
// without being instantiated here.
MORVELIN_TYPES_CERT_PROVISIONING_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
