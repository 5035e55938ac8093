#include "gateway/kvt/kvt_wiring.h"

#include <memory>

#include "gateway/kvt/oauth_store.h"
#include "gateway/kvt/settings.h"
#include "gateway/kvt/subtool_listing.h"
#include "gateway/kvt/target_query.h"
#include "gateway/relay/cluster_identity.h"
#include "gateway/requests/per_request_client.h"
#include "gateway/requests/request_creds.h"
#include "gateway/runtime/admin_client.h"
#include "gateway/runtime/config_login.h"
#include "infra/utils/http_exception.h"

namespace morvelin::kvt {

namespace {

// An HttpException error as its reply; any other error stays an error.
Result<KVTHttpReply> answered(const Error& err) {
  if (const auto* http = utils::AsHttpException(err)) return KVTHttpReply{http->Code, "text/plain", http->Msg};
  return Fail(err);
}

}  // namespace

KVTHttpHandler kvtAuthMiddleware(KVTHttpHandler next) {
  return [next = std::move(next)](const gateway::requests::Request& req) -> Result<KVTHttpReply> {
    auto got = gateway::requests::getCredsFromRequest(req);
    if (!got) return answered(got.error());
    auto creds = got->creds;
    if (got->fromCookie) creds.Expiry = got->token.Claims.StandardClaims.ExpiresAt;
    gateway::requests::Request withCreds = gateway::requests::SetCredsToRequestContext(req, creds);
    auto ctx = std::make_shared<gateway::requests::RequestContext>(*withCreds.Context);
    ctx->authToken = std::make_shared<auth::Token>(got->token);
    withCreds.Context = std::move(ctx);
    auto reply = next(withCreds);
    if (!reply) return answered(reply.error());
    return reply;
  };
}

void InstallKVTGatewayDeps() {
  KVTGatewayDeps& deps = GatewayDeps();
  deps.GetMorvelinClient = [](const gateway::requests::Request& req) {
    return gateway::requests::GetMorvelinClient(req);
  };
  deps.ExecuteTargetQuery = executeTargetQuery;
  deps.ListSubTools = executeListSubTools;
  deps.AuthMiddleware = kvtAuthMiddleware;
  InstallKVTOAuthStores(deps);
  SetAIConfigHooks({.configFn = gateway::GetAiInsights,
                    .adminClientFn = gateway::adminAccountClient,
                    .clusterIDFn = gateway::GetClusterId});
}

}  // namespace morvelin::kvt
