// Connects request handling to the gateway runtime's service wiring, cluster
// identity, settings, administrator client, access tags and external log. A
// gateway process calls this once at start (InstallGatewayNode does).
#pragma once

namespace morvelin::gateway::requests {

void InstallRuntimeHooks();

}  // namespace morvelin::gateway::requests
