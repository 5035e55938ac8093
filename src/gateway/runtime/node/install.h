// Installs into the gateway runtime what only a gateway process runs: the
// UID-token administrator login, the log-forwarding target and the live
// check of Windows servers over WinRM.
#pragma once

#include "core/error.h"

namespace morvelin::gateway {

void InstallGatewayNode();

// The gateway's shutdown calls it: stops the log-forwarding target, which
// first sends the entries it holds.
Result<void> ShutdownGatewayNode();

}  // namespace morvelin::gateway
