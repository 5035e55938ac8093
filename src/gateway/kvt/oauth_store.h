// The gateway cluster's shared OAuth store behind the engine's hooks: pending
// authorisations and access tokens in the gateway cache's Redis layer. When
// that layer is off, the hooks store nothing and find nothing, and the
// engine keeps both in its own process.
#pragma once

#include "gateway/kvt/oauth.h"

namespace morvelin::kvt {

// Fills the four store hooks of deps (the gateway's start-up passes GatewayDeps()).
void InstallKVTOAuthStores(KVTGatewayDeps& deps);

}  // namespace morvelin::kvt
