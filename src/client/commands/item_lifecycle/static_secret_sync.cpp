#include "client/commands/item_lifecycle/static_secret_sync.h"

#include "cli/context.h"
#include "client/registry.h"

namespace morvelin::commands {

Result<void> staticSecretSync::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  return syncValidations();
}

client::RunResult staticSecretSync::Run(const client::RunContext& ctx, sdk::Client* client, bool) {
  auto syncCtx = ctx.WithValue(kIsStaticSecretSyncContextKey, Any::Of(true));
  SecretSyncOutput result;
  result.base = {StaticSecretName, QJNName};
  result.RemoteSecretName = RemoteSecretName;
  secretSyncRequest req;
  req.client = client;
  req.gatewayUrl = GatewayUrl;
  req.qjnName = QJNName;
  req.secretName = StaticSecretName;
  req.remoteSecretName = RemoteSecretName;
  req.repositories = Repositories;
  req.environments = Environments;
  req.namespace_ = Namespace;
  req.filter = FilterSecretValue;
  // Not given means the remote copy goes with the sync.
  req.deleteRemote = DeleteRemote.value.value_or(true);
  req.gcpProjectId = GcpProjectId;
  req.createPath = "/config/sync-qjn";
  req.createDescription = "add sync to static secret";
  req.createStatus = 201;
  if (auto r = runSecretSync(syncCtx, std::move(req)); !r) return r.error();
  out = result;
  return client::RunResult::Of(*out);
}

Result<void> staticSecretSync::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  const auto& c = fctx.Color();
  if (!out->base.QJNName.empty()) {
    fctx.Printf("Static secret {} sync with QJN {} to remote secret {} was successfully created\n",
                c.Bold(out->base.SecretName), c.Bold(out->base.QJNName), c.Bold(out->RemoteSecretName));
  } else {
    fctx.Printf("Static secret {} sync with QJNs to remote secrets was successfully created\n",
                c.Bold(out->base.SecretName));
  }
  return {};
}

client::RunResult staticSecretDeleteSync::Run(const client::RunContext&, sdk::Client* client, bool) {
  StaticSecretDeleteSyncOutput result;
  result.base = {StaticSecretName, QJNName};
  deleteSecretSyncRequest req;
  req.client = client;
  req.gatewayUrl = GatewayUrl;
  req.qjnName = QJNName;
  req.secretName = StaticSecretName;
  req.remoteSecretName = RemoteSecretName;
  req.repositories = Repositories;
  req.environments = Environments;
  req.deleteRemote = DeleteRemote;
  req.path = "/config/sync-qjn";
  req.description = "delete static secret sync";
  req.status = 200;
  if (auto r = runDeleteSecretSync(std::move(req)); !r) return r.error();
  out = result;
  return client::RunResult::Of(*out);
}

Result<void> staticSecretDeleteSync::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (fctx.HTTPResponse() != nullptr) return Fail(client::ErrCustomOutputNotSupported());
  fctx.Printf("Static secret {} sync to QJN {} was successfully deleted\n", fctx.Color().Bold(out->base.SecretName),
              fctx.Color().Bold(out->base.QJNName));
  return {};
}

void RegisterStaticSecretSync(client::Registry& r) {
  r.Register("static-secret-sync", [] { return std::make_unique<staticSecretSync>(); });
  r.Register("static-secret-delete-sync", [] { return std::make_unique<staticSecretDeleteSync>(); });
}

}  // namespace morvelin::commands
