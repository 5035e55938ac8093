// update-secret-val: a new value for an existing static secret, a free value
// in a format or a password secret rebuilt from the flags of this run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/commands/items/create_secret.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

struct UpdateSecretValOutput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { f("Name", Name, R"(json:"name")"); }
};

struct updateSecretVal : client::Command<updateSecretVal>,
                         client::RunnerCommand,
                         client::PreRunner,
                         client::Outputter,
                         client::Profile,
                         client::Cmd {
  std::string SecretName;
  StaticSecretCommonParams common;
  std::string ProtectionKey;
  bool MultilineValue = false;
  int32_t LastVersion = 0;
  bool NewVersion = false;
  client::KeepVersion keepVersion;
  client::ItemAccessibility itemAccessibility;

  std::optional<UpdateSecretValOutput> out;
  std::string displayMetadata;

  void Reflect(reflect::DeferredFields auto& f) {
    f("SecretName", SecretName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Secret name" json:"name")");
    f.Embed("StaticSecretCommonParams", common);
    f("ProtectionKey", ProtectionKey,
      R"x(cli:"k,key" usage:"The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)" json:"key")x");
    f("MultilineValue", MultilineValue,
      R"x(cli:"multiline" dft:"false" usage:"The provided value is a multiline value (separated by '\n')" json:"multiline")x");
    f("LastVersion", LastVersion,
      R"(cli:"last-version" dft:"0" usage:"The last version number before the update" json:"last-version")");
    f("NewVersion", NewVersion,
      R"x(cli:"new-version" dft:"false" usage:"[Deprecated: Use keep-prev-version instead] Whether to create a new version" json:"new-version")x");
    f.Embed("KeepVersion", keepVersion);
    f.Embed("ItemAccessibility", itemAccessibility);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "update-secret-val"; }
  std::string Endpoint() const { return "update-secret-val"; }
  std::string Desc() const override { return "Update static secret value"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

  // Any password-kind flag makes the update one of a password secret.
  bool isPasswordKind() const { return common.passwordParams.AnyGiven(); }
};

void RegisterUpdateSecretVal(client::Registry& r);

}  // namespace morvelin::commands
