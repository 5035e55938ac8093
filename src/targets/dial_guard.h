// The guard of the connections a public gateway makes to addresses that a
// target names: only public IP addresses may be dialled, and the connection
// is pinned to the addresses that were checked, so a name that resolves
// differently a moment later still reaches nothing else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::targets {

// Run on each address about to be dialled ("host:port" or "[v6]:port"): a
// name, a loopback, private, link-local, unspecified or shared
// (100.64.0.0/10) address is refused with "<service>: connections to <host>
// are not allowed from this gateway".
Result<void> publicDialControl(std::string_view service, std::string_view address);

// The curl pins ("host:port:address") of a request to `url`: its host's
// addresses, each checked by publicDialControl. An IP-address host gives no
// pin, only the check.
Result<std::vector<std::string>> publicDialPins(std::string_view service, const std::string& url);

// Whether this gateway is a public one: MORVELIN_PUBLIC is present (any
// value), read at each call.
bool isPublicGateway();

}  // namespace morvelin::targets
