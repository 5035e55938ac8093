// Installs into the gateway runtime what only a gateway process runs: the
// UID-token administrator login and the log-forwarding target.
#pragma once

#include "core/error.h"

namespace morvelin::gateway {

void InstallGatewayNode();

// The gateway's shutdown calls it: stops the log-forwarding target, which
// first sends the entries it holds.
Result<void> ShutdownGatewayNode();

}  // namespace morvelin::gateway
