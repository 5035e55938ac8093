#include "client/commands/common/secret_sync.h"

#include "client/commands/common/gateway_rest.h"
#include "core/urlx.h"
#include "infra/types/secret_sync.h"

namespace morvelin::commands {

namespace {

// The GitHub repositories and environments of a sync; both commands offer them.
void reflectGithubScope(reflect::Fields& f, std::string& repositories, std::string& environments) {
  f("Repositories", repositories,
    R"x(cli:"repositories" dft:"all" usage:"GitHub repositories to sync to. Relevant only for GitHub targets. Syncs to all repositories defined on the selected QJN by default, or to one or more specific repositories associated with that QJN item when specified (e.g. --repositories repo1,repo2)." json:"repositories")x");
  f("Environments", environments,
    R"x(cli:"environments" dft:"all" usage:"GitHub environments to sync to. Relevant only for GitHub targets. Syncs to all environments defined on the selected QJN by default, or to one or more specific repositories associated with that QJN item when specified (e.g. --environments repo1/env1,repo2/env2)." json:"environments")x");
}

}  // namespace

void SecretSync::Reflect(reflect::Fields& f) {
  f("QJNName", QJNName,
    R"(cli:"qjn-name" prefixed:"true" usage:"Pellowin name, If not provided all attached QJN's will be synced" json:"qjn-name")");
  f("RemoteSecretName", RemoteSecretName,
    R"(cli:"remote-secret-name" prefixed:"true" usage:"Remote Secret Name that will be synced on the remote endpoint" json:"remote-secret-name")");
  reflectGithubScope(f, Repositories, Environments);
  f("Namespace", Namespace,
    R"(cli:"namespace" usage:"Vault namespace, releavnt only for Hashicorp Vault Target" json:"namespace")");
  f("FilterSecretValue", FilterSecretValue,
    R"(cli:"filter-secret-value" usage:"JQ expression to filter or transform the secret value" json:"filter-secret-value")");
  f("DeleteRemote", DeleteRemote,
    R"(cli:"delete-remote" usage:"Delete the secret from the remote target as well" json:"delete-remote")");
  f("GcpProjectId", GcpProjectId,
    R"(cli:"gcp-project-id" usage:"GCP project to sync the secret to (GCP QJN only). Must be a project available on the QJN" json:"gcp-project-id")");
  f.Embed("GatewayURL", static_cast<client::GatewayURL&>(*this));
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> SecretSync::syncValidations() const {
  if (QJNName.empty()) {
    if (!RemoteSecretName.empty()) {
      return Fail(
          "missing Pellowin name for sync creation. if you want to sync already attached QJN's, please set only "
          "secret name");
    }
    return {};
  }
  if (RemoteSecretName.empty()) {
    return Fail(
        "missing remote secret name for sync creation. if you want to sync already attached QJN's, please set "
        "only secret name");
  }
  return {};
}

void SecretSyncDelete::Reflect(reflect::Fields& f) {
  f("QJNName", QJNName, R"(cli:"*qjn-name" nonBlank:"true" prefixed:"true" usage:"Pellowin name" json:"qjn-name")");
  f("RemoteSecretName", RemoteSecretName,
    R"(cli:"remote-secret-name" nonBlank:"true" prefixed:"true" usage:"Remote Secret Name to delete when multiple syncs exist under the same QJN" json:"remote-secret-name")");
  reflectGithubScope(f, Repositories, Environments);
  f("DeleteRemote", DeleteRemote,
    R"(cli:"delete-from-qjn" dft:"false" usage:"Delete the secret from the remote target qjn as well" json:"delete-from-qjn")");
  f.Embed("GatewayURL", static_cast<client::GatewayURL&>(*this));
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> runSecretSync(const client::RunContext& ctx, secretSyncRequest req) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&req.gatewayUrl));
  auto auth = createAuthHeader(req.client);
  if (!auth) return Fail(Wrapf(auth.error(), "authentication failed: {}"));
  urlx::Values query;
  query["item_name"] = {req.secretName};
  std::optional<Error> failed;
  if (!req.qjnName.empty()) {
    types::ItemQJNSyncInput body;
    body.QJNItemName = req.qjnName;
    body.QjnSyncInfo.RemoteSecretInfo.SecretName = req.remoteSecretName;
    body.QjnSyncInfo.RemoteSecretInfo.Namespace = req.namespace_;
    body.QjnSyncInfo.RemoteSecretInfo.Project = req.gcpProjectId;
    body.QjnSyncInfo.SelectedRepositories = req.repositories;
    body.QjnSyncInfo.SelectedEnvironments = req.environments;
    body.QjnSyncInfo.JqSecretFilter = req.filter;
    body.QjnSyncInfo.DeleteRemote = req.deleteRemote;
    auto reply = doMorvelinReq("POST", req.gatewayUrl, req.createPath, req.createDescription, &query,
                               ReqBody::Of(body), &*auth, {req.createStatus});
    if (reply.Err) failed = *reply.Err;
  } else if (const Any* mark = ctx.Value(kIsStaticSecretSyncContextKey);
             mark != nullptr && mark->As<bool>() != nullptr && *mark->As<bool>()) {
    if (req.client == nullptr) return Fail("no platform client");
    if (auto r = req.client->QJNSyncAll(req.secretName); !r) failed = r.error();
  } else {
    types::ItemQJNSyncInput body;
    auto reply = doMorvelinReq("PUT", req.gatewayUrl, req.syncAllPath, req.syncAllDescription, &query,
                               ReqBody::Of(body), &*auth, {req.syncAllStatus});
    if (reply.Err) failed = *reply.Err;
  }
  if (failed) return Fail(Wrapf(*failed, "sync operation failed: {}"));
  return {};
}

Result<void> runDeleteSecretSync(deleteSecretSyncRequest req) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&req.gatewayUrl));
  auto auth = createAuthHeader(req.client);
  if (!auth) return Fail(Wrapf(auth.error(), "authentication failed: {}"));
  urlx::Values query;
  query["item_name"] = {req.secretName};
  if (!req.remoteSecretName.empty()) query["secret_name"] = {req.remoteSecretName};
  types::ItemQJNSyncInput body;
  body.QJNItemName = req.qjnName;
  body.QjnSyncInfo.RemoteSecretInfo.SecretName = req.remoteSecretName;
  body.QjnSyncInfo.SelectedRepositories = req.repositories;
  body.QjnSyncInfo.SelectedEnvironments = req.environments;
  body.QjnSyncInfo.DeleteRemote = req.deleteRemote;
  auto reply = doMorvelinReq("DELETE", req.gatewayUrl, req.path, req.description, &query, ReqBody::Of(body),
                             &*auth, {req.status});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "delete sync failed: {}"));
  return {};
}

}  // namespace morvelin::commands

namespace morvelin::commands {

// Defined once here rather than in every unit that includes the header, and
// made before the objects of the other units, which may read them.
[[gnu::init_priority(101)]] const client::CtxKey kIsStaticSecretSyncContextKey{client::CtxKeyKind::Text, "__isStaticSecretSyncContext__"};

}  // namespace morvelin::commands
