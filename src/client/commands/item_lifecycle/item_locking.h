// Locking and item state: lock-item and unlock-item, set-item-state (classic
// keys change state with their copies in outside key stores, dynamic secrets
// are started or stopped on their gateway).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/rotated_secret_ops.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

struct LockItemOutput {
  void Reflect(reflect::Fields&) {}
};
struct UnlockItemOutput {
  void Reflect(reflect::Fields&) {}
};
struct setItemStateOutput {
  void Reflect(reflect::Fields&) {}
};

struct lockItem : client::Command<lockItem>,
                  client::RunnerCommand,
                  client::PreRunner,
                  client::Outputter,
                  client::Profile,
                  client::Cmd {
  std::string ItemName;
  int64_t LockTTL = 0;
  std::string Actions = "update,read";
  std::optional<LockItemOutput> out;
  bool cliContext = true;

  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemName", ItemName,
      R"(cli:"*name" nonBlank:"true" blankSays:"item name must not be empty" prefixed:"true" usage:"Item name" json:"name")");
    f("LockTTL", LockTTL, R"(cli:"lock-ttl" usage:"Lock TTL in minutes" json:"lock-ttl")");
    f("Actions", Actions,
      R"(cli:"actions" dft:"update,read" usage:"Comma-separated blocked actions" json:"actions")");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "lock-item"; }
  std::string Endpoint() const { return "lock-item"; }
  std::string Desc() const override { return "Lock a static secret item"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct unlockItem : client::Command<unlockItem>,
                    client::RunnerCommand,
                    client::PreRunner,
                    client::Outputter,
                    client::Profile,
                    client::Cmd {
  std::string ItemName;
  std::optional<UnlockItemOutput> out;
  bool cliContext = true;

  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemName", ItemName,
      R"(cli:"*n,name" nonBlank:"true" blankSays:"item name must not be empty" prefixed:"true" usage:"Item name" json:"name")");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "unlock-item"; }
  std::string Endpoint() const { return "unlock-item"; }
  std::string Desc() const override { return "Unlock a static secret item"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct setItemState : client::Command<setItemState>,
                      client::RunnerCommand,
                      client::PreRunner,
                      client::Outputter,
                      client::GatewayURL,
                      client::Profile,
                      client::Cmd {
  std::string ItemName;
  std::string State;
  int32_t Version = 0;
  std::string version;  // " version N" in the messages, or ""
  std::optional<setItemStateOutput> out;
  bool cliContext = true;

  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemName", ItemName, R"(cli:"*n,name" nonBlank:"true" usage:"Current item name" json:"name")");
    f("State", State, R"(cli:"*s,desired-state" usage:"Desired item state [Enabled, Disabled]" json:"desired-state")");
    f("Version", Version,
      R"x(cli:"version" dft:"0" usage:"The specific version you want to update: 0=item level state (default) (relevant only for keys)" json:"version")x");
    f.Embed("GatewayURL", static_cast<client::GatewayURL&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "set-item-state"; }
  std::string Endpoint() const { return "set-item-state"; }
  std::string Desc() const override { return "Set an item's state (Enabled, Disabled)"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

 private:
  Result<void> setItemStateByType(sdk::Client* client, const types::Item& item);
};

// "Enabled" starts a dynamic secret's producer, "Disabled" stops it.
Result<std::string> dsActionByState(std::string_view state);
// GET /config/ds_producer/<action>/<item id> on the gateway (202 only).
Result<void> setDynamicSecretState(sdk::Client* client, const std::string& itemId, const std::string& state,
                                   const std::string& gatewayUrl);

void RegisterItemLocking(client::Registry& r);

}  // namespace morvelin::commands
