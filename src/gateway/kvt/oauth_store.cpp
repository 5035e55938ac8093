/*
 * Points the four OAuth store hooks at gateway cache requests through lambdas that capture
 * nothing, so they stay valid after the call returns; StoreToken alone reports no result to its
 * caller.
 */
#include "gateway/kvt/oauth_store.h"

#include "gateway/requests/cache_access.h"

namespace morvelin::kvt {

void InstallKVTOAuthStores(KVTGatewayDeps& deps) {
  namespace rq = gateway::requests;
  deps.StorePendingAuth = [](const types::KVTOAuthPendingAuth& p) { return rq::PutKVTOAuthPendingAuth(&p); };
  deps.ConsumePendingAuth = [](const std::string& state) { return rq::GetAndDeleteKVTOAuthPendingAuth(state); };
  deps.StoreToken = [](const std::string& key, const types::KVTOAuthToken& t) { rq::PutKVTOAuthToken(key, &t); };
  deps.LoadToken = [](const std::string& key) { return rq::GetKVTOAuthToken(key); };
}

}  // namespace morvelin::kvt
