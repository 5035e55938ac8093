/*
 * Finds a request's client address by walking the joined X-Forwarded-For chain from its right end,
 * starting only if the connection's own address lies in a trusted network. The request helpers
 * lead into ResolveValues, which takes the installed set and hook under a shared lock and does the
 * rest unlocked. Setters replace either under the exclusive lock, so a request under way keeps the
 * set it began with.
 */
#include "infra/http_ex/clientip.h"

#include <mutex>
#include <shared_mutex>

namespace morvelin::http_ex {
namespace {

constexpr size_t kMaxHops = 30;

std::shared_mutex gMu;
std::shared_ptr<const TrustedProxySet> gProxies;
MismatchHook gHook;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

bool Trusted(const TrustedProxySet& set, std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (c != ' ' && c != '\t') compact += c;
  }
  auto ip = utils::IpAddr::Parse(compact);
  // Text that is no IP address counts as untrusted, so ResolveStrict returns such a remote address
  // as the client.
  if (!ip) return false;
  for (const auto& n : set.trustedNetworks) {
    if (n.Contains(*ip)) return true;
  }
  return false;
}

// The old rule, kept only to report differences in shadow mode.
std::string LegacyClientIP(std::string_view remoteAddr, const std::vector<std::string>& xff) {
  // The first header value is taken whole, so "a, b" is not split at its comma.
  if (!xff.empty() && !xff.front().empty()) return xff.front();
  auto colon = remoteAddr.rfind(':');
  if (colon != std::string_view::npos && colon > 0) return std::string(remoteAddr.substr(0, colon));
  return "";
}

std::string ResolveStrict(const TrustedProxySet& set, std::string_view remoteAddr, std::string_view joined) {
  std::string remote = StripPort(remoteAddr);
  if (!Trusted(set, remote)) return remote;
  std::vector<std::string_view> hops;
  size_t start = 0;
  while (true) {
    auto comma = joined.find(',', start);
    hops.push_back(
        joined.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  size_t examined = 0;
  for (size_t i = hops.size(); i-- > 0 && examined < kMaxHops; ++examined) {
    std::string hop = StripPort(hops[i]);
    // An unreadable hop ends the walk, since entries further left are vouched for only by the hops
    // to their right.
    if (!utils::IpAddr::Parse(hop)) return remote;
    if (!Trusted(set, hop)) return hop;
  }
  return remote;
}

}  // namespace

void SetTrustedProxies(std::shared_ptr<const TrustedProxySet> set) {
  std::unique_lock lk(gMu);
  gProxies = std::move(set);
}

// The new set is filled before it is installed, so a block that fails to parse leaves the earlier
// set in force.
Result<void> SetTrustedProxyCIDRs(const std::vector<std::string>& cidrs) {
  auto set = std::make_shared<TrustedProxySet>();
  for (const auto& c : cidrs) {
    MORVELIN_TRY(net, utils::IpNet::Parse(c));
    set->trustedNetworks.push_back(net);
  }
  SetTrustedProxies(std::move(set));
  return {};
}

void SetResolutionMismatchHook(MismatchHook hook) {
  std::unique_lock lk(gMu);
  gHook = std::move(hook);
}

bool TrustedProxyResolutionActive() {
  std::shared_lock lk(gMu);
  return gProxies != nullptr && !gProxies->shadowOnly;
}

std::string StripPort(std::string_view addr) {
  std::string_view s = Trim(addr);
  if (s.empty()) return "";
  std::string_view host = s;
  // host:port or [v6]:port; anything else is used whole.
  if (s.starts_with('[')) {
    auto close = s.find(']');
    if (close != std::string_view::npos && close + 1 < s.size() && s[close + 1] == ':')
      host = s.substr(0, close + 1);
  } else {
    auto colon = s.find(':');
    if (colon != std::string_view::npos && s.find(':', colon + 1) == std::string_view::npos)
      host = s.substr(0, colon);
  }
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  return std::string(host);
}

std::string ResolveValues(std::string_view remoteAddr, const std::vector<std::string>& forwardedFor) {
  std::shared_ptr<const TrustedProxySet> set;
  MismatchHook hook;
  {
    // Copying both lets the hook run after the lock is released, so it may itself call the
    // setters.
    std::shared_lock lk(gMu);
    set = gProxies;
    hook = gHook;
  }
  static const TrustedProxySet kNone{};
  const TrustedProxySet& cfg = set ? *set : kNone;
  std::string joined;
  // Values are joined in order, which keeps the nearest hop last.
  for (size_t i = 0; i < forwardedFor.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += forwardedFor[i];
  }
  std::string strict = ResolveStrict(cfg, remoteAddr, joined);
  if (cfg.shadowOnly && hook) {
    std::string legacy = LegacyClientIP(remoteAddr, forwardedFor);
    if (legacy != strict) hook(legacy, strict, remoteAddr, joined);
  }
  return strict;
}

std::string GetClientIpFromRequest(std::string_view remoteAddr, const Header& headers) {
  auto it = headers.find("X-Forwarded-For");
  static const std::vector<std::string> kEmpty;
  return ResolveValues(remoteAddr, it == headers.end() ? kEmpty : it->second);
}

std::string GetClientIpForAuthRestrictions(const std::string* remoteAddr, const Header& headers) {
  if (remoteAddr == nullptr) return "";
  return GetClientIpFromRequest(*remoteAddr, headers);
}

}  // namespace morvelin::http_ex
