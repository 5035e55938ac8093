// The shared parameters and requests of the QJN sync commands: adding a sync
// of one secret to one connector (or syncing it to every attached connector)
// and removing a sync, through a customer gateway's REST API.
#pragma once

#include <string>

#include "client/cmd.h"
#include "client/optional_values.h"
#include "client/profile.h"
#include "client/run_context.h"
#include "core/error.h"
#include "core/reflect.h"
#include "sdk/client.h"

namespace morvelin::commands {

// Set (true) in the context of a static-secret sync: syncing to every
// attached connector then goes to the platform instead of the gateway.
extern const client::CtxKey kIsStaticSecretSyncContextKey;

struct SecretSync : client::GatewayURL, client::Profile, client::Cmd {
  std::string QJNName;
  std::string RemoteSecretName;
  std::string Repositories = "all";
  std::string Environments = "all";
  std::string Namespace;
  std::string FilterSecretValue;
  client::OptionalBool DeleteRemote;
  std::string GcpProjectId;

  void Reflect(reflect::Fields& f);
  // Without a connector only the secret name may be given (every attached
  // connector); with one, the remote name is required.
  Result<void> syncValidations() const;
};

struct SecretSyncDelete : client::GatewayURL, client::Profile, client::Cmd {
  std::string QJNName;
  std::string RemoteSecretName;
  std::string Repositories = "all";
  std::string Environments = "all";
  bool DeleteRemote = false;

  void Reflect(reflect::Fields& f);
};

struct SecretSyncOutputBase {
  std::string SecretName;
  std::string QJNName;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecretName", SecretName, R"(json:"secret-name")");
    f("QJNName", QJNName, R"(json:"qjn-name")");
  }
};

struct SecretSyncOutput {
  SecretSyncOutputBase base;
  std::string RemoteSecretName;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("SecretSyncOutputBase", base);
    f("RemoteSecretName", RemoteSecretName, R"(json:"remote-secret-name")");
  }
};

struct secretSyncRequest {
  sdk::Client* client = nullptr;
  std::string gatewayUrl;
  std::string qjnName;
  std::string secretName;
  std::string remoteSecretName;
  std::string repositories;
  std::string environments;
  std::string namespace_;
  std::string filter;
  bool deleteRemote = false;
  std::string gcpProjectId;
  std::string createPath;
  std::string syncAllPath;
  std::string createDescription;
  std::string syncAllDescription;
  int createStatus = 0;
  int syncAllStatus = 0;
};

struct deleteSecretSyncRequest {
  sdk::Client* client = nullptr;
  std::string gatewayUrl;
  std::string qjnName;
  std::string secretName;
  std::string remoteSecretName;
  std::string repositories;
  std::string environments;
  bool deleteRemote = false;
  std::string path;
  std::string description;
  int status = 0;
};

// POST the sync to the create path (with a connector), or sync to every
// attached connector; "sync operation failed: %w".
Result<void> runSecretSync(const client::RunContext& ctx, secretSyncRequest req);
// DELETE the sync; "delete sync failed: %w".
Result<void> runDeleteSecretSync(deleteSecretSyncRequest req);

}  // namespace morvelin::commands
