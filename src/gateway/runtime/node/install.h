// Installs into the gateway runtime what only a gateway process runs: the
// UID-token administrator login and the log-forwarding target.
#pragma once

namespace morvelin::gateway {

void InstallGatewayNode();

}  // namespace morvelin::gateway
