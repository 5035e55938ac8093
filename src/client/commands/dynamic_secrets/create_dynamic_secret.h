// `create-dynamic-secret`: the older, hidden command that creates the
// dynamic-secret item alone on the platform, without a producer.
#pragma once

#include <optional>
#include <string>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"

namespace morvelin::commands {

struct createDynamicSecretOutput {
  void Reflect(reflect::Fields&) {}
};

struct createDynamicSecret : client::Command<createDynamicSecret>,
                             client::RunnerCommand,
                             client::PreRunner,
                             client::Outputter,
                             client::Hidden,
                             client::Profile,
                             client::Cmd {
  std::string DynamicSecretName;
  std::string ProtectionKey;
  client::Tag Tag;
  client::Description Description;
  client::ObjectProtected ObjectProtected;
  std::optional<createDynamicSecretOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("DynamicSecretName", DynamicSecretName,
      R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Dynamic secret name" json:"name")");
    f("ProtectionKey", ProtectionKey,
      R"x(cli:"k,key" usage:"The name of a key that used to encrypt the dynamic secret values (if empty, the account default protectionKey key will be used)" json:"key")x");
    f.Embed("Tag", Tag);
    f.Embed("Description", Description);
    f.Embed("ObjectProtected", ObjectProtected);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "create-dynamic-secret"; }
  std::string Desc() const override { return "Create dynamic secret"; }
  std::string Text() const override { return ""; }
  void Hide() override {}
  Result<void> PreRun(const client::RunContext&, cli::Context&, bool) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
