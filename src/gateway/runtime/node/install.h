// Installs into the gateway runtime what only a gateway process runs: the
// UID-token administrator login, the log-forwarding target and the live
// check of Windows servers over WinRM.
#pragma once

#include "core/duration.h"
#include "core/error.h"

namespace morvelin::gateway {

void InstallGatewayNode();

// How long the gateway's shutdown waits for the work still running on each
// of its pools.
inline constexpr Duration kServiceMCPAttachShutdownBound = Seconds(5);

// The gateway's shutdown calls it: shuts down the pools of its timed waits
// (the optional MCP servers' connects, the session saves, whose queued ones
// are dropped with a log line each, the directory look-ups, the limited
// logins and the auth time fetches), waiting for each one's running work up
// to kServiceMCPAttachShutdownBound, then stops the log-forwarding target,
// which first sends the entries it holds.
Result<void> ShutdownGatewayNode();

}  // namespace morvelin::gateway
