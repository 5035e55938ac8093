// static-secret-sync and static-secret-delete-sync: keep a static secret in
// step with its copies in outside secret stores through QJN connectors.
#pragma once

#include <optional>
#include <string>

#include "client/commands/common/secret_sync.h"
#include "client/interfaces.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

struct StaticSecretDeleteSyncOutput {
  SecretSyncOutputBase base;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("SecretSyncOutputBase", base); }
};

struct staticSecretSync : client::Command<staticSecretSync>,
                          client::RunnerCommand,
                          client::PreRunner,
                          client::Outputter,
                          SecretSync {
  std::string StaticSecretName;
  std::optional<SecretSyncOutput> out;
  bool cliContext = true;

  void Reflect(reflect::DeferredFields auto& f) {
    f("StaticSecretName", StaticSecretName,
      R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Static secret name" json:"name")");
    f.Embed("SecretSync", static_cast<SecretSync&>(*this));
  }

  std::string Name() const override { return "static-secret-sync"; }
  std::string Endpoint() const { return "static-secret-sync"; }
  std::string Desc() const override { return "Sync static secret"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct staticSecretDeleteSync : client::Command<staticSecretDeleteSync>,
                                client::RunnerCommand,
                                client::Outputter,
                                SecretSyncDelete {
  std::string StaticSecretName;
  std::optional<StaticSecretDeleteSyncOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("StaticSecretName", StaticSecretName,
      R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Static secret name" json:"name")");
    f.Embed("SecretSyncDelete", static_cast<SecretSyncDelete&>(*this));
  }

  std::string Name() const override { return "static-secret-delete-sync"; }
  std::string Endpoint() const { return "static-secret-delete-sync"; }
  std::string Desc() const override { return "Delete static secret sync"; }
  std::string Text() const override { return ""; }

  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

void RegisterStaticSecretSync(client::Registry& r);

}  // namespace morvelin::commands
