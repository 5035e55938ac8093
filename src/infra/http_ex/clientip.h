// The address of the client that sent an incoming HTTP request.
//
// X-Forwarded-For is believed only when it arrives through a configured
// trusted proxy: the forwarded chain is walked from the nearest hop while the
// hops are trusted proxies, and the first untrusted hop is the client. With
// no proxies configured the client is the connection's remote address.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/http_ex/http_client.h"
#include "infra/utils/netip.h"

namespace morvelin::http_ex {

struct TrustedProxySet {
  std::vector<utils::IpNet> trustedNetworks;
  // Report (through the mismatch hook) where the old rule — the first
  // X-Forwarded-For value from any peer — would have answered differently.
  bool shadowOnly = false;
};

// Installs the trusted proxies (nullptr: none). The CIDR form reports a
// block that does not parse.
void SetTrustedProxies(std::shared_ptr<const TrustedProxySet> set);
Result<void> SetTrustedProxyCIDRs(const std::vector<std::string>& cidrs);
using MismatchHook = std::function<void(std::string_view legacy, std::string_view strict,
                                        std::string_view remoteAddr, std::string_view forwardedFor)>;
void SetResolutionMismatchHook(MismatchHook hook);

// Whether trusted proxies are configured and their answer is used (not only
// compared with the older rule).
bool TrustedProxyResolutionActive();

// The host part of an address, without port and brackets; blanks trimmed.
std::string StripPort(std::string_view addr);
// The client of a request with this remote address and these X-Forwarded-For
// header values.
std::string ResolveValues(std::string_view remoteAddr, const std::vector<std::string>& forwardedFor);
// Of a request's remote address and headers (X-Forwarded-For values).
std::string GetClientIpFromRequest(std::string_view remoteAddr, const Header& headers);
// The address used for auth-method IP restrictions; "" without a request.
std::string GetClientIpForAuthRestrictions(const std::string* remoteAddr, const Header& headers);

}  // namespace morvelin::http_ex
