// The operations on stored rotated secrets: `rotated-secret list`, `delete`,
// `get-value`, `sync` and `delete-sync`, and the top-level
// `gateway-rotate-secret` (alias `rotate-secret`). All but get-value talk to
// a gateway's configuration API with the caller's credentials; get-value
// reads through the platform client.
#pragma once

#include <optional>
#include <string>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/common/rotated_secret_value.h"
#include "client/commands/common/secret_sync.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "infra/types/item_operations.h"

namespace morvelin::commands {

struct rotatedSecretList : client::Command<rotatedSecretList>,
                           client::RunnerCommand,
                           client::BlockOnPublicGatewayInterface,
                           client::GatewayURL,
                           client::Profile,
                           client::Cmd {
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("GatewayURL", static_cast<client::GatewayURL&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "list"; }
  std::string Endpoint() const { return "rotated-secret-list"; }
  std::string Desc() const override { return "List available rotated secrets"; }
  std::string Text() const override { return ""; }
  void BlockOnPublicGatewayImpl() override {}
  // The page is printed by the runner, as indented JSON.
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct rotatedSecretDelete : client::Command<rotatedSecretDelete>,
                             client::RunnerCommand,
                             client::Outputter,
                             client::GatewayURL,
                             client::Profile,
                             client::Cmd {
  std::string RsName;
  int32_t Version = -1;
  bool ForceDelete = false;
  std::optional<types::DeleteItemOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("RsName", RsName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Rotated secret name" json:"name")");
    f("Version", Version,
      R"x(cli:"version" dft:"-1" usage:"The specific version you want to delete - -1=entire item with all its versions (default)" json:"version")x");
    f("ForceDelete", ForceDelete,
      R"(cli:"force-delete" dft:"false" usage:"Enforce deletion of the rotated secret from the platform even if it fails at the provider" json:"force-delete")");
    f.Embed("GatewayURL", static_cast<client::GatewayURL&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "delete"; }
  std::string Endpoint() const { return "rotated-secret-delete"; }
  std::string Desc() const override { return "Delete a rotated secret"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct rotatedSecretGetValue : client::Command<rotatedSecretGetValue>,
                               client::RunnerCommand,
                               client::PreRunner,
                               client::Outputter,
                               GetRotatedSecretValueParams {
  std::string RsName;

  void Reflect(reflect::DeferredFields auto& f) {
    f("RsName", RsName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Secret name" json:"name")");
    f.Embed("GetRotatedSecretValueParams", static_cast<GetRotatedSecretValueParams&>(*this));
  }
  std::string Name() const override { return "get-value"; }
  std::string Endpoint() const { return "rotated-secret-get-value"; }
  std::string Desc() const override { return "Get rotated secret value"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override {
    return preRun(ctx, fctx, curl);
  }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override {
    return run(ctx, client, curl, RsName);
  }
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override { return output(fctx); }
};

struct rotatedSecretSync : client::Command<rotatedSecretSync>,
                           client::RunnerCommand,
                           client::PreRunner,
                           client::Outputter,
                           SecretSync {
  std::string RsName;
  std::optional<SecretSyncOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("RsName", RsName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Rotated secret name" json:"name")");
    f.Embed("SecretSync", static_cast<SecretSync&>(*this));
  }
  std::string Name() const override { return "sync"; }
  std::string Endpoint() const { return "rotated-secret-sync"; }
  std::string Desc() const override { return "Sync rotated secret"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context&, bool) override { return syncValidations(); }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct rotatedSecretDeleteSync : client::Command<rotatedSecretDeleteSync>,
                                 client::RunnerCommand,
                                 client::Outputter,
                                 SecretSyncDelete {
  std::string RsName;
  std::optional<SecretSyncOutputBase> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("RsName", RsName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Rotated secret name" json:"name")");
    f.Embed("SecretSyncDelete", static_cast<SecretSyncDelete&>(*this));
  }
  std::string Name() const override { return "delete-sync"; }
  std::string Endpoint() const { return "rotated-secret-delete-sync"; }
  std::string Desc() const override { return "delete rotated secret sync"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct RotatedSecretOutput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { f("Name", Name, R"(json:"name")"); }
};

struct rotateSecret : client::Command<rotateSecret>,
                      client::RunnerCommand,
                      client::PreRunner,
                      client::Outputter,
                      client::Aliaser,
                      client::GatewayURL,
                      client::Profile,
                      client::Cmd {
  std::string RsName;
  std::string RotateAllServices = "false";
  bool rotateAllServices = false;
  bool showWarning = false;
  std::optional<RotatedSecretOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("RsName", RsName,
      R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Rotated secret name or Custom Dynamic Secret name" json:"name")");
    f("RotateAllServices", RotateAllServices,
      R"(cli:"r,rotate-all-services" dft:"false" usage:"Rotate all the services and IIS applications associated with the rotated secret" json:"rotate-all-services")");
    f.Embed("GatewayURL", static_cast<client::GatewayURL&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "gateway-rotate-secret"; }
  std::string Endpoint() const { return "gateway-rotate-secret"; }
  std::string Desc() const override { return "Trigger a rotate operation for a Rotated Secret. "; }
  std::vector<std::string> Alias() const override { return {"rotate-secret"}; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
