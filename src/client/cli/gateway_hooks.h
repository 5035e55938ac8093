// What request handling of the gateway code takes from this layer: the
// program's version text, the browser login pages the access-type
// detection probes, and the static credentials of cached client
// configurations. The program installs them at start, with what the
// commands' proactive-cache roads take from the gateway (the administrator's
// readable set, the gateway JWT).
#pragma once

namespace morvelin::clientcli {

void InstallGatewayRequestHooks();

}  // namespace morvelin::clientcli
