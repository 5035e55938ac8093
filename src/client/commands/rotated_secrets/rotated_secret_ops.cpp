#include "client/commands/rotated_secrets/rotated_secret_ops.h"

#include <fmt/format.h>

#include "client/cache/cache.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "client/commands/rotated_secrets/rotator_requests.h"
#include "client/common/prompts.h"
#include "core/json.h"
#include "core/strconv.h"
#include "gateway/requests/proactive_cache.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/text_ops.h"

namespace morvelin::commands {

namespace {

// The gateway requests of the operations, one row each.
struct rsGatewayOp {
  const char* method;
  const char* path;
  const char* description;
  std::vector<int> accepted;
};

const rsGatewayOp kListOp{"GET", "/config/rotated_secret", "get available rotated secrets", {200}};
const rsGatewayOp kDeleteOp{"DELETE", "/config/rotated_secret", "delete rotated secret", {200}};
const rsGatewayOp kSyncCreateOp{"POST", "/config/rotated_secret/sync-qjn", "add sync to rotated secret", {201}};
const rsGatewayOp kSyncAllOp{
    "PUT", "/config/rotated_secret/sync-qjn-all", "sync all attached QJNs with rotated secret value", {202}};
const rsGatewayOp kDeleteSyncOp{"DELETE", "/config/rotated_secret/sync-qjn", "delete secret sync", {200}};
const rsGatewayOp kServicesSyncOp{"POST", "/config/rotated_secret/sync", "sync rotated secret", {200}};
const rsGatewayOp kRotateOp{"POST", "/config/rotated_secret/rotate", "rotated secret", {200, 202}};

GatewayReply send(const rsGatewayOp& op, bool longWait, const std::string& gatewayUrl,
                  const urlx::Values* query, ReqBody body, const ReqHeaders& auth) {
  return longWait ? doRotatedSecretGatewayReq(op.method, gatewayUrl, op.path, op.description, query, body, &auth,
                                              op.accepted)
                  : doMorvelinReq(op.method, gatewayUrl, op.path, op.description, query, body, &auth, op.accepted);
}

Result<void> printable(bool executed, cli::Context& fctx) {
  if (!executed) return Fail(client::ErrCommandNotExecuted());
  if (fctx.HTTPResponse() != nullptr) return Fail(client::ErrCustomOutputNotSupported());
  return {};
}

// Drops the cached value of a deleted secret where this process keeps one
// (a gateway running the command for a caller).
void evictDeletedValue(client::Profile& profile, sdk::Client* client, const std::string& name) {
  if (!client::cache::Enabled()) return;
  std::string key;
  if (!gateway::requests::IsNewProActiveCacheEnabled()) {
    auto callerKey = profile.GetSecretCacheKey(client);
    if (!callerKey) return;
    key = rotatedSecretValueCacheKey(*callerKey, name);
  }
  evictZombieSecret(name, key);
}

}  // namespace

client::RunResult rotatedSecretList::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto auth = rsGatewayAuth(client, GatewayUrl);
  if (!auth) return auth.error();
  auto reply = send(kListOp, false, GatewayUrl, nullptr, ReqBody{}, *auth);
  if (reply.Err) return Wrapf(*reply.Err, "failed to list rotated secrets: {}");
  types::ListItemsOutput page;
  if (auto r = json::Unmarshal(reply.Body, page); !r) {
    return Wrapf(r.error(), "failed to unmarshal rotated secrets list reponse: {}");
  }
  return client::RunResult::Of(page);
}

client::RunResult rotatedSecretDelete::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto auth = rsGatewayAuth(client, GatewayUrl);
  if (!auth) return auth.error();
  evictDeletedValue(*this, client, RsName);
  types::DeleteItemInput in;
  in.Name = RsName;
  in.Version = Version;
  in.ForceDeleteInMorvelin = ForceDelete;
  auto reply = send(kDeleteOp, true, GatewayUrl, nullptr, ReqBody::Of(in), *auth);
  if (reply.Err) return Error(fmt::format("failed to delete item {}. error: {}", RsName, reply.Err->Message()));
  types::DeleteItemOutput deleted;
  if (auto r = json::Unmarshal(reply.Body, deleted); !r) {
    return Wrapf(r.error(), "failed to unmarshal the response: {}");
  }
  out = std::move(deleted);
  return client::RunResult::Of(*out);
}

Result<void> rotatedSecretDelete::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), fctx));
  const std::string version = out->VersionDeleted ? fmt::format(" version {}", *out->VersionDeleted) : "";
  fctx.Printf("Rotated secret {}{} was successfully deleted\n", fctx.Color().Bold(RsName), version);
  return {};
}

client::RunResult rotatedSecretSync::Run(const client::RunContext& ctx, sdk::Client* client, bool) {
  SecretSyncOutput result;
  result.base = {RsName, QJNName};
  result.RemoteSecretName = RemoteSecretName;
  secretSyncRequest req;
  req.client = client;
  req.gatewayUrl = GatewayUrl;
  req.qjnName = QJNName;
  req.secretName = RsName;
  req.remoteSecretName = RemoteSecretName;
  req.repositories = Repositories;
  req.environments = Environments;
  req.namespace_ = Namespace;
  req.filter = FilterSecretValue;
  // Not given means the remote copy goes with the sync.
  req.deleteRemote = DeleteRemote.value.value_or(true);
  req.gcpProjectId = GcpProjectId;
  req.createPath = kSyncCreateOp.path;
  req.createDescription = kSyncCreateOp.description;
  req.createStatus = kSyncCreateOp.accepted.front();
  req.syncAllPath = kSyncAllOp.path;
  req.syncAllDescription = kSyncAllOp.description;
  req.syncAllStatus = kSyncAllOp.accepted.front();
  if (auto r = runSecretSync(ctx, std::move(req)); !r) return r.error();
  out = std::move(result);
  return client::RunResult::Of(*out);
}

Result<void> rotatedSecretSync::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), fctx));
  const auto& c = fctx.Color();
  if (!out->base.QJNName.empty()) {
    fctx.Printf("Rotated secret {} sync with QJN {} to remote secret {} was successfully created\n",
                c.Bold(out->base.SecretName), c.Bold(out->base.QJNName), c.Bold(out->RemoteSecretName));
  } else {
    fctx.Printf("Rotated secret {} sync with QJNs to remote secrets was successfully created\n",
                c.Bold(out->base.SecretName));
  }
  return {};
}

client::RunResult rotatedSecretDeleteSync::Run(const client::RunContext&, sdk::Client* client, bool) {
  SecretSyncOutputBase result{RsName, QJNName};
  deleteSecretSyncRequest req;
  req.client = client;
  req.gatewayUrl = GatewayUrl;
  req.qjnName = QJNName;
  req.secretName = RsName;
  req.remoteSecretName = RemoteSecretName;
  req.repositories = Repositories;
  req.environments = Environments;
  req.deleteRemote = DeleteRemote;
  req.path = kDeleteSyncOp.path;
  req.description = kDeleteSyncOp.description;
  req.status = kDeleteSyncOp.accepted.front();
  if (auto r = runDeleteSecretSync(std::move(req)); !r) return r.error();
  out = std::move(result);
  return client::RunResult::Of(*out);
}

Result<void> rotatedSecretDeleteSync::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), fctx));
  fctx.Printf("Rotated secret {} sync to QJN {} was successfully deleted\n", fctx.Color().Bold(out->SecretName),
              fctx.Color().Bold(out->QJNName));
  return {};
}

Result<void> rotateSecret::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (RotateAllServices.empty()) RotateAllServices = "false";
  auto parsed = strconv::ParseBool(RotateAllServices);
  if (!parsed) return Fail("invalid parameter value - rotate-all-services should be true or false");
  rotateAllServices = *parsed;
  return {};
}

namespace {

Result<types::Item> describeWithServices(sdk::Client* client, const std::string& name) {
  types::DescribeItemInput in;
  in.Name = name;
  in.WithServicesDetails = true;
  MORVELIN_TRY(described, client->DescribeItem(in));
  if (!described.Item) return Fail(Error("failed to obtain the item: " + name));
  return std::move(*described.Item);
}

// "The following will be rotated: ..." answered "y" or "yes" in any case.
Result<void> confirmServices(const types::RotatedSecretDetailsInfo& details) {
  std::vector<std::string> parts;
  if (!details.ServicesDetails.empty()) parts.push_back("windows services: " + details.GetWindowsServicesNames());
  if (!details.IisAppsDetails.empty()) {
    std::string apps;
    for (const auto& app : details.IisAppsDetails) apps += (apps.empty() ? "" : ", ") + app.Name;
    parts.push_back("IIS apps: " + apps);
  }
  std::string joined;
  for (const auto& p : parts) joined += (joined.empty() ? "" : ", ") + p;
  MORVELIN_TRY(answer,
               clicommon::PromptBasic(fmt::format("The following will be rotated: {}. \nConfirm [Y/N]:", joined), true));
  answer = types::textops::ToLower(answer);
  if (answer != "yes" && answer != "y") return Fail("aborting");
  return {};
}

}  // namespace

client::RunResult rotateSecret::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  auto auth = rsGatewayAuth(client, GatewayUrl);
  if (!auth) return auth.error();
  urlx::Values query;
  query["item_name"] = {RsName};
  types::RotateRotatedSecretInput body;
  if (rotateAllServices) {
    if (client == nullptr) return Error("no platform client");
    auto item = describeWithServices(client, RsName);
    if (!item) return item.error();
    if (item->ItemGeneralInfo->RotatedSecretDetailsInfo->RotatorType == "user-pass-rotator") {
      auto synced = send(kServicesSyncOp, false, GatewayUrl, &query, ReqBody{}, *auth);
      if (synced.Err) return Wrapf(*synced.Err, "failed to sync rotated secret services: {}");
      item = describeWithServices(client, RsName);
      if (!item) return item.error();
    }
    const auto& details = *item->ItemGeneralInfo->RotatedSecretDetailsInfo;
    if (details.ServicesDetails.empty() && details.IisAppsDetails.empty()) {
      return Error("rotated secret has no services or IIS apps associated with it");
    }
    body.Services = details.ServicesDetails;
    body.IisApps = details.IisAppsDetails;
    if (!curl) {
      if (auto r = confirmServices(details); !r) return r.error();
    }
  }
  auto reply = send(kRotateOp, true, GatewayUrl, &query, ReqBody::Of(body), *auth);
  if (reply.Err) return Wrapf(*reply.Err, "failed to rotate secret: {}");
  showWarning = reply.StatusCode == 202;
  out = RotatedSecretOutput{RsName};
  return client::RunResult::Of(*out);
}

Result<void> rotateSecret::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), fctx));
  const std::string name = fctx.Color().Bold(out->Name);
  if (showWarning) {
    fctx.Printf("The Rotated Secret named {} is in rotation progress\n", name);
  } else {
    fctx.Printf("The Rotated Secret named {} was successfully rotated\n", name);
  }
  return {};
}

}  // namespace morvelin::commands
