/*
 * Takes the host out of a dial address, parses it as an IP address and refuses names and
 * non-public ranges. publicDialPins puts a URL through the same check: a literal IP is checked
 * directly, while a name is first resolved by CheckInternalUrl, and each address found must pass
 * before the pins are returned. One refused address fails the whole call.
 */
#include "targets/dial_guard.h"

#include <cstdlib>

#include "cli/parsers.h"
#include "core/strconv.h"
#include "infra/utils/netip.h"

namespace morvelin::targets {

Result<void> publicDialControl(std::string_view service, std::string_view address) {
  std::string host;
  if (address.starts_with('[')) {
    // "[2001:db8::1]:443" has its "]:" at 12, so the host is the 11 characters from 1, without
    // brackets.
    const auto end = address.find("]:");
    if (end == std::string_view::npos) return Fail("{}: invalid address {}", service, strconv::Quote(address));
    host = std::string(address.substr(1, end - 1));
  } else {
    const auto colon = address.rfind(':');
    // A second colon without brackets is refused: in "::1:80" the port cannot be told from the
    // address.
    if (colon == std::string_view::npos || address.find(':') != colon) {
      return Fail("{}: invalid address {}", service, strconv::Quote(address));
    }
    host = std::string(address.substr(0, colon));
  }
  static const utils::IpNet shared = *utils::IpNet::Parse("100.64.0.0/10");
  auto ip = utils::IpAddr::Parse(host);
  // A name does not parse as an IP address, so it is refused here too.
  if (!ip || ip->IsLoopback() || ip->IsPrivate() || ip->IsLinkLocalUnicast() || ip->IsLinkLocalMulticast() ||
      ip->IsUnspecified() || shared.Contains(*ip)) {
    return Fail("{}: connections to {} are not allowed from this gateway", service, host);
  }
  return {};
}

Result<std::vector<std::string>> publicDialPins(std::string_view service, const std::string& url) {
  auto u = cli::URL::Parse(url);
  if (!u) return Fail("{}: invalid address {}", service, strconv::Quote(url));
  const std::string hostname = u->Hostname();
  std::string host = u->Host;
  // publicDialControl refuses an address without a port, so the scheme's default is added; schemes
  // other than http get 443.
  if (u->Port().empty()) host += u->Scheme == "http" ? ":80" : ":443";
  if (utils::IpAddr::Parse(hostname)) {
    MORVELIN_TRY_VOID(publicDialControl(service, host));
    return std::vector<std::string>{};
  }
  auto checked = utils::CheckInternalUrl(url);
  if (!checked) return Fail("{}: connections to {} are not allowed from this gateway", service, hostname);
  for (const auto& ip : checked->addresses) {
    // IPv6 text gets its brackets back, or publicDialControl would refuse its many colons.
    MORVELIN_TRY_VOID(publicDialControl(
        service, (ip.v4 ? ip.String() : "[" + ip.String() + "]") + ":" + std::to_string(checked->port)));
  }
  return checked->pins;
}

bool isPublicGateway() { return std::getenv("MORVELIN_PUBLIC") != nullptr; }

}  // namespace morvelin::targets
