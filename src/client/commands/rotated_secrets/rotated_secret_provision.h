// `rotated-secret provision` and its create, update, delete and push: the
// SSH key provisioning targets of a key-rotating SSH rotated secret, kept as
// item-target associations whose attributes carry the settings, and a
// provisioning run asked of the gateway.
#pragma once

#include <optional>
#include <string>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/rotated_secrets/rotated_secret_commands.h"
#include "client/interfaces.h"
#include "client/optional_values.h"
#include "client/profile.h"
#include "client/registry.h"
#include "infra/types/rotated_secrets.h"

namespace morvelin::commands {

struct rotatedSecretProvisionAssocOutput {
  std::string AssociationID;
  std::string TargetName;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AssociationID", AssociationID, R"(json:"association_id")");
    f("TargetName", TargetName, R"(json:"target_name")");
  }
};

struct rotatedSecretProvisionCommand : client::Command<rotatedSecretProvisionCommand>, rsGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "provision"; }
  std::string Desc() const override { return "Commands to manage SSH rotated secret key provisioning"; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};

// What every provision command has: the secret, the target, the marker.
struct rsProvisionBase : client::RunnerCommand,
                         client::PreRunner,
                         client::Outputter,
                         rsImpl,
                         client::Profile,
                         client::Cmd {
  std::string RsName;
  std::string TargetName;
  bool cliContext = true;

  void reflectNames(reflect::Fields& f);
  void reflectTail(reflect::Fields& f);
  std::string Text() const override { return ""; }
  // --name and --target-name with their leading "/".
  void normalizeNames();
};

// The key settings of create and update.
struct rsProvisionKeyFlags {
  std::string ProvisionKeys;
  std::string PublicKeyRemotePath;
  std::string PrivateKeyRemotePath;
  std::string PrivateKeyPassphrase;
  client::OptionalBool ProvisionOnRotation;
};

struct rotatedSecretProvisionCreate : client::Command<rotatedSecretProvisionCreate>,
                                      rsProvisionBase,
                                      rsProvisionKeyFlags,
                                      client::GatewayURL {
  std::optional<rotatedSecretProvisionAssocOutput> out;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "create"; }
  std::string Endpoint() const { return "rotated-secret-provision-create"; }
  std::string Desc() const override {
    return "Create an SSH key provisioning association on an SSH key-rotator. provision-on-rotation provisions "
           "this target after a key rotation and defaults to true";
  }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct rotatedSecretProvisionUpdate : client::Command<rotatedSecretProvisionUpdate>,
                                      rsProvisionBase,
                                      rsProvisionKeyFlags,
                                      client::GatewayURL {
  std::string NewTargetName;
  std::optional<rotatedSecretProvisionAssocOutput> out;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "update"; }
  std::string Endpoint() const { return "rotated-secret-provision-update"; }
  std::string Desc() const override {
    return "Update an SSH key provisioning association on an SSH key-rotator. Omit provision-on-rotation to keep "
           "the current value";
  }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct rotatedSecretProvisionDelete : client::Command<rotatedSecretProvisionDelete>, rsProvisionBase {
  std::optional<rotatedSecretProvisionAssocOutput> out;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "delete"; }
  std::string Endpoint() const { return "rotated-secret-provision-delete"; }
  std::string Desc() const override { return "Delete an SSH key provisioning association from a rotated secret"; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct rotatedSecretProvisionPush : client::Command<rotatedSecretProvisionPush>,
                                    rsProvisionBase,
                                    client::GatewayURL {
  std::optional<types::ProvisionSSHRotatedSecretOutput> out;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "push"; }
  std::string Endpoint() const { return "rotated-secret-provision-push"; }
  std::string Desc() const override { return "Provision SSH rotated secret keys to the associated target"; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// The group node's members, each with its flat alias.
void registerRsProvisionSubCommands(client::Registry& r);

}  // namespace morvelin::commands
