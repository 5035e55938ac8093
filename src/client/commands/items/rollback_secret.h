// rollback-secret: makes an older version of a static secret its current
// value again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

// Serves both the JSON result of a run and the printed message, so the two show the same name and
// version.
struct rollbackSecretOutput {
  std::string Name;
  int32_t Version = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name")");
    f("Version", Version, R"(json:"version")");
  }
};

struct rollbackSecret : client::Command<rollbackSecret>,
                        client::RunnerCommand,
                        client::Outputter,
                        client::Profile,
                        client::Cmd {
  std::string SecretName;
  int32_t OldSecretVersion = 0;
  client::ItemAccessibility itemAccessibility;

  // Empty until Run succeeds. Output takes an empty value as a command that has not been executed.
  std::optional<rollbackSecretOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("SecretName", SecretName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Secret name" json:"name")");
    // The flag and the JSON key are both "old-version", spelled separately in the tag, so a rename
    // has to change both.
    f("OldSecretVersion", OldSecretVersion,
      R"(cli:"*v,old-version" usage:"Old secret version to rollback to" json:"old-version")");
    f.Embed("ItemAccessibility", itemAccessibility);
    // The cast picks the base part of this same object, so values parsed for the profile land in
    // the command itself and not in a copy.
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "rollback-secret"; }
  std::string Endpoint() const { return "rollback-secret"; }
  std::string Desc() const override { return "Rollback secret to older version"; }
  std::string Text() const override { return ""; }

  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Has to be called on a registry before "rollback-secret" can be looked up there.
void RegisterRollbackSecret(client::Registry& r);

}  // namespace morvelin::commands
