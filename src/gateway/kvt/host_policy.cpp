/*
 * Decides which host a request may run on, out of the hosts that a target or item allows.
 * selectTargetHost and selectTVXHost build the candidate list and pickHost settles it: a named
 * host goes through matchHost, by name first and by resolved address second, and oneMatch reduces
 * the hits to one. Requests that cannot be settled fail as client-input errors. promptField stands
 * apart and prepares text for a prompt.
 */
#include "gateway/kvt/host_policy.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/gofmt.h"
#include "core/strconv.h"
#include "gateway/kvt/errors.h"
#include "gateway/kvt/prompt.h"
#include "gateway/requests/target_lookup.h"
#include "infra/utils/utils.h"
#include "remote/common/dial.h"

namespace morvelin::kvt {

namespace {

constexpr std::string_view kHostExamplePayload = R"({"tool":"run","arguments":{"command":"<command>","host":"<host>"}})";

Error clientErr(std::string text) { return TargetQueryClientErr(Error(std::move(text))); }

std::string candidateText(const hostCandidate& c) {
  return c.port.empty() ? c.host : remote::JoinHostPort(c.host, c.port);
}

}  // namespace

// "db1:22" gives host db1 and port 22, "db1" leaves the port empty, and ":22" or "db1:" fails.
// More than one colon is taken for an IPv6 literal, as a bare one cannot be told from host and
// port.
Result<requestHost> splitRequestHost(std::string_view text) {
  if (std::count(text.begin(), text.end(), ':') > 1 || text.find_first_of("[]") != std::string_view::npos) {
    return Fail(Error("IPv6 literals are not supported in host"));
  }
  requestHost out;
  const size_t colon = text.find(':');
  out.host = std::string(text.substr(0, colon));
  if (colon != std::string_view::npos) out.port = std::string(text.substr(colon + 1));
  if (out.host.empty() || (colon != std::string_view::npos && out.port.empty())) {
    return Fail(Errorf("host {} is not host or host:port", Q(text)));
  }
  return out;
}

std::vector<hostCandidate> hostNameCandidates(const std::vector<std::string>& entries, const std::string& defaultPort) {
  std::vector<hostCandidate> out;
  for (const std::string& raw : entries) {
    std::string entry = utils::TrimSpace(raw);
    auto split = splitRequestHost(entry);
    // An entry that does not parse is left out, not reported; a list of nothing but such entries
    // ends as an empty candidate list.
    if (!split) continue;
    out.push_back({split->host, split->port.empty() ? defaultPort : split->port, entry, std::nullopt});
  }
  return out;
}

std::vector<hostCandidate> linkedHostCandidates(const std::optional<types::RotatedSecretValue>& value,
                                                const std::string& defaultPort) {
  std::vector<hostCandidate> out;
  if (!value) return out;
  for (const auto& [key, creds] : value->LinkedHosts) {  // std::map: ascending byte order
    auto split = splitRequestHost(key);
    if (!split) continue;
    // creds travel with the candidate, so the host that is picked brings the credentials stored
    // under its key.
    out.push_back({split->host, split->port.empty() ? defaultPort : split->port, key, creds});
  }
  return out;
}

Result<hostCandidate> selectTargetHost(const http_ex::CancelContext& ctx, const hostCandidate& endpoint,
                                       const RemoteHostInput& in, const std::vector<hostCandidate>& extra) {
  std::vector<hostCandidate> candidates;
  // Goes first in the list, so the endpoint wins over an extra entry for the same host and port.
  if (!in.Linked) candidates.push_back(endpoint);
  candidates.insert(candidates.end(), extra.begin(), extra.end());
  if (candidates.empty()) return Fail(clientErr("this linked target has no hosts, so no host is allowed"));
  return pickHost(ctx, candidates, in);
}

Result<hostCandidate> selectTVXHost(const http_ex::CancelContext& ctx, const std::string& defaultPort,
                                    const RemoteHostInput& in) {
  std::vector<hostCandidate> candidates = hostNameCandidates(in.TVXHosts, defaultPort);
  if (candidates.empty()) return Fail(clientErr("this item has no trellant hosts configured, so no host is allowed"));
  return pickHost(ctx, candidates, in);
}

// Callers make sure that the list is not empty. A lone candidate is used without being named;
// several need a host in the request.
Result<hostCandidate> pickHost(const http_ex::CancelContext& ctx, const std::vector<hostCandidate>& candidates,
                               const RemoteHostInput& in) {
  if (!in.Call.Host.empty()) {
    HostLookup lookup = in.LookupHost ? in.LookupHost : HostLookup(gateway::requests::LookupHostIPs);
    return matchHost(ctx, lookup, in.Call.Host, candidates);
  }
  if (candidates.size() == 1) return candidates.front();
  return Fail(chooseHostErr(candidates));
}

Result<hostCandidate> matchHost(const http_ex::CancelContext& ctx, const HostLookup& lookup,
                                const std::string& requested, const std::vector<hostCandidate>& candidates) {
  auto split = splitRequestHost(requested);
  if (!split) return Fail(TargetQueryClientErr(split.error()));
  std::vector<hostCandidate> allowed;
  for (const hostCandidate& c : candidates) {
    // A port missing on either side fits any port. A request for db1:2222 drops a candidate db1:22
    // here, before names are compared.
    if (split->port.empty() || c.port.empty() || c.port == split->port) allowed.push_back(c);
  }
  std::vector<hostCandidate> matches;
  const std::string wanted = AsciiLower(split->host);
  for (const hostCandidate& c : allowed) {
    if (AsciiLower(c.host) == wanted) matches.push_back(c);
  }
  // Addresses are looked up only when no name matched, so a request that names an allowed host
  // needs no lookup.
  if (matches.empty()) matches = resolvedMatches(ctx, lookup, split->host, allowed);
  return oneMatch(requested, split->port, std::move(matches));
}

// One shared address is enough for a match. A failed lookup counts as no match: for the requested
// host it ends the search, for a candidate it skips just that one.
std::vector<hostCandidate> resolvedMatches(const http_ex::CancelContext& ctx, const HostLookup& lookup,
                                           const std::string& requestedHost,
                                           const std::vector<hostCandidate>& candidates) {
  std::vector<hostCandidate> out;
  auto wanted = lookup(ctx, requestedHost);
  if (!wanted) return out;
  const std::set<std::string> addresses(wanted->begin(), wanted->end());
  for (const hostCandidate& c : candidates) {
    auto own = lookup(ctx, c.host);
    if (!own) continue;
    if (std::any_of(own->begin(), own->end(), [&](const std::string& a) { return addresses.contains(a); })) {
      out.push_back(c);
    }
  }
  return out;
}

Result<hostCandidate> oneMatch(const std::string& requested, const std::string& requestedPort,
                               std::vector<hostCandidate> matches) {
  if (matches.empty()) return Fail(clientErr("host " + requested + " is not allowed for this item"));
  std::vector<hostCandidate> distinct;
  std::set<std::string> seen;
  for (hostCandidate& m : matches) {
    // m is a reference, so the port filled in here is also in matches.front() below. It has to
    // happen before the key is built: for a request of db1:22, candidates db1 and db1:22 then
    // collapse into one.
    if (m.port.empty()) m.port = requestedPort;
    if (seen.insert(remote::JoinHostPort(m.host, m.port)).second) distinct.push_back(m);
  }
  if (distinct.size() == 1) return matches.front();
  return Fail(chooseHostErr(distinct));
}

Error chooseHostErr(const std::vector<hostCandidate>& candidates) {
  std::vector<std::string> texts;
  for (const hostCandidate& c : candidates) texts.push_back(candidateText(c));
  // Sorting keeps the message the same whatever the order of the candidates.
  std::sort(texts.begin(), texts.end());
  std::string list;
  for (const std::string& t : texts) list += (list.empty() ? "" : ", ") + t;
  return clientErr("this item runs on more than one host, so the payload must name one of: " + list + ". Send " +
                   std::string(kHostExamplePayload));
}

std::string promptField(std::string_view text) {
  const std::string clean = sanitizePromptPayload(text);
  std::string out;
  for (size_t i = 0; i < clean.size();) {
    size_t n = 0;
    const char32_t r = strconv::DecodeRune(std::string_view(clean).substr(i), &n);
    std::string piece;
    // Mapped first and measured after, since the mapped character may differ in length. With 1023
    // bytes in out, a two-byte character ends the loop and the result stays at 1023.
    strconv::AppendRune(piece, promptFieldChar(r));
    // Cut at 1024 bytes, never inside a character.
    if (out.size() + piece.size() > 1024) break;
    out += piece;
    i += n;
  }
  return out;
}

}  // namespace morvelin::kvt
