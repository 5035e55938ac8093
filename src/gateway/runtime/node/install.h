// Installs into the gateway runtime what only a gateway process runs: the
// UID-token administrator login, the log-forwarding target and the live
// check of Windows servers over WinRM.
#pragma once

#include "core/duration.h"
#include "core/error.h"

namespace morvelin::gateway {

void InstallGatewayNode();

// How long the gateway's shutdown waits for the optional MCP servers'
// connects still running.
inline constexpr Duration kServiceMCPAttachShutdownBound = Seconds(5);

// The gateway's shutdown calls it: cancels the optional MCP servers' connects
// and waits for them up to kServiceMCPAttachShutdownBound, then stops the
// log-forwarding target, which first sends the entries it holds.
Result<void> ShutdownGatewayNode();

}  // namespace morvelin::gateway
