// The older external secrets manager commands: create-esm creates the item
// through a gateway, and the `esm` group creates, updates, lists, reads and
// deletes secrets in the outside store behind it. Every request is a row of
// one table (esm_commands.cpp).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "core/any.h"
#include "core/gotime.h"
#include "client/commands/common/external_secrets.h"

namespace morvelin::commands {


struct CreateESMOutput {
  std::string ESMName;
  int64_t ESMId = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ESMName", ESMName, R"x(json:"external_secret_manager_name")x");
    f("ESMId", ESMId, R"x(json:"external_secret_manager_id")x");
  }
};

// ---- commands -------------------------------------------------------------------------

struct CreateESM : client::Command<CreateESM>,
                   client::RunnerCommand,
                   client::PreRunner,
                   client::Outputter,
                   client::ObjectProtected,
                   client::Profile,
                   client::Cmd {
  std::string ESMName;
  std::string GatewayURL;
  std::string Description;
  std::vector<std::string> Tags;
  std::string TargetToAssociate;
  std::string AzureVault;
  std::string K8sNamespace;
  std::string GcpProjectId;
  std::optional<CreateESMOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "create-esm"; }
  std::string Endpoint() const { return "create-esm"; }
  std::string Desc() const override {
    return "Creates a new External Secrets Manager. [Deprecated: Use command create-qjn]";
  }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct esmCommand : client::Command<esmCommand>, client::RunnerCommand, client::BlockOnPublicGatewayInterface {
  cli::Helper helper;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "esm"; }
  std::string Desc() const override {
    return "Commands to interact with an External Secrets Manager. [Deprecated: Use command qjn]";
  }
  std::string Text() const override { return ""; }
  void BlockOnPublicGatewayImpl() override {}
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};

struct EsmBaseCommand : client::RunnerCommand,
                        client::Aliaser,
                        client::BlockOnPublicGatewayInterface,
                        client::Profile,
                        client::Cmd {
  std::string ExternalSecretManagerName;
  std::string GatewayUrl;
  std::string Text() const override { return ""; }
  void BlockOnPublicGatewayImpl() override {}
  void reflectBase(reflect::Fields& f);
  void reflectTail(reflect::Fields& f);
};

// The value flags of create and update.
struct esmValueFlags {
  std::string Value;
  bool BinaryValue = false;
  std::string Description;
  std::map<std::string, std::string> Tags;
  void Reflect(reflect::Fields& f);
};

struct esmCreate : client::Command<esmCreate>, EsmBaseCommand, esmValueFlags {
  std::string SecretName;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "create"; }
  std::string Endpoint() const { return "esm-create"; }
  std::vector<std::string> Alias() const override { return {"esm-create"}; }
  std::string Desc() const override {
    return "Create a new secret within the External Secrets Manager. [Deprecated: Use command qjn create] ";
  }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct esmUpdate : client::Command<esmUpdate>, EsmBaseCommand, esmValueFlags {
  std::string SecretId;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "update"; }
  std::string Endpoint() const { return "esm-update"; }
  std::vector<std::string> Alias() const override { return {"esm-update"}; }
  std::string Desc() const override {
    return "Update an existing secret within the External Secrets Manager. [Deprecated: Use command qjn update] ";
  }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct esmList : client::Command<esmList>, EsmBaseCommand {
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "list"; }
  std::string Endpoint() const { return "esm-list"; }
  std::vector<std::string> Alias() const override { return {"esm-list"}; }
  std::string Desc() const override {
    return "Lists the secrets within the External Secrets Manager. [Deprecated: Use command qjn list] ";
  }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct esmGet : client::Command<esmGet>, EsmBaseCommand {
  std::string SecretId;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "get"; }
  std::string Endpoint() const { return "esm-get"; }
  std::vector<std::string> Alias() const override { return {"esm-get"}; }
  std::string Desc() const override {
    return "Gets the value and interal details of a secret from an External Secrets Manager. [Deprecated: Use "
           "command qjn get] ";
  }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct esmDelete : client::Command<esmDelete>, EsmBaseCommand {
  std::string SecretId;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "delete"; }
  std::string Endpoint() const { return "esm-delete"; }
  std::vector<std::string> Alias() const override { return {"esm-delete"}; }
  std::string Desc() const override {
    return "Delete a secret from an External Secrets Manager. [Deprecated: Use command qjn delete] ";
  }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

}  // namespace morvelin::commands
