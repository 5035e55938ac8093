// The glue between the engine and the gateway runtime: the hook table the
// gateway fills at start (the caller's client, the two handlers, the
// authentication middleware and the shared OAuth stores), the engine's AI
// configuration hooks, and the middleware itself.
//
//   InstallKVTGatewayDeps();                        // once, at start
//   auto route = GatewayDeps().AuthMiddleware(handler);
#pragma once

#include "gateway/kvt/oauth.h"

namespace morvelin::kvt {

// Fills every slot of GatewayDeps() and the AI configuration hooks,
// replacing what they held.
void InstallKVTGatewayDeps();

// Puts the caller's credentials ("creds") and token into the request's
// context before `next` serves it; a credential failure or an HttpException
// error of `next` is answered with its status and message as plain text.
KVTHttpHandler kvtAuthMiddleware(KVTHttpHandler next);

}  // namespace morvelin::kvt
