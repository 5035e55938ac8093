// The bounded pool of workers that look-ups through the system's resolver
// run on: the resolver takes no context and may wait long, so a look-up it
// never answers holds a worker of this pool, never a thread of its own, and
// its caller waits only while its context lasts (routines::WaitOnPool).
// The host-address look-ups (gateway/requests' LookupHostIPs) run on it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/duration.h"
#include "infra/routines/routines.h"

namespace morvelin::dnsquery {

inline constexpr size_t kLookupThreads = 8, kLookupQueue = 64;

// Started on first use and never destroyed; ShutdownLookups ends it.
routines::TaskPool& LookupPool();
// Ends the pool (a gateway's shutdown): queued look-ups are dropped, running
// ones waited for up to `bound`; the labels of those left.
std::vector<std::string> ShutdownLookups(Duration bound);

}  // namespace morvelin::dnsquery
