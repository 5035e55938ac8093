#include "client/commands/item_lifecycle/item_locking.h"

#include <fmt/format.h>

#include "cli/context.h"
#include "client/cache/item_metadata.h"
#include "client/commands/common/ds_producer_state.h"
#include "client/commands/common/gateway_rest.h"
#include "client/optional_values.h"
#include "client/registry.h"
#include "infra/morvelin_api/duz/records.h"
#include "client/commands/common/classic_key_assoc.h"

namespace morvelin::commands {

namespace {

constexpr const char* kEnabled = "Enabled";
constexpr const char* kDisabled = "Disabled";

}  // namespace

// ---- lock-item / unlock-item ----

Result<void> lockItem::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  if (Actions.empty()) Actions = "update,read";
  if (ItemName.empty()) return Fail("item name must not be empty");
  // 0 means "not given": the platform's default applies.
  if (LockTTL != 0) MORVELIN_TRY_VOID(duz::ValidateLockTTLBounds(LockTTL));
  MORVELIN_TRY_VOID(duz::ValidateLockActions(Actions));
  return {};
}

client::RunResult lockItem::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::LockItemInput in;
  in.Name = ItemName;
  in.LockTTL = LockTTL;
  in.Actions = Actions;
  if (auto r = client->LockItem(in); !r) return r.error();
  out = LockItemOutput{};
  return client::RunResult::Of(*out);
}

Result<void> lockItem::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  fctx.Printf("Item {} was successfully locked\n", fctx.Color().Bold(ItemName));
  return {};
}

Result<void> unlockItem::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  if (ItemName.empty()) return Fail("item name must not be empty");
  return {};
}

client::RunResult unlockItem::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::UnlockItemInput in;
  in.Name = ItemName;
  if (auto r = client->UnlockItem(in); !r) return r.error();
  out = UnlockItemOutput{};
  return client::RunResult::Of(*out);
}

Result<void> unlockItem::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  fctx.Printf("Item {} was successfully unlocked\n", fctx.Color().Bold(ItemName));
  return {};
}

// ---- set-item-state ----

Result<std::string> dsActionByState(std::string_view state) {
  if (state == kEnabled) return std::string("start");
  if (state == kDisabled) return std::string("stop");
  return Fail("invalid state {}", state);
}

Result<void> setDynamicSecretState(sdk::Client* client, const std::string& itemId, const std::string& state,
                                   const std::string& gatewayUrl) {
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  MORVELIN_TRY(action, dsActionByState(state));
  return sendDsProducerAction(gatewayUrl, action, itemId, "set dynamic secret state", *auth);
}

Result<void> setItemState::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  if (State != kEnabled && State != kDisabled) {
    return Fail("Incorrect value for --desired-state; valid options are: [{}/{}]", kEnabled, kDisabled);
  }
  version = Version != 0 ? fmt::format(" version {}", Version) : std::string();
  return {};
}

Result<void> setItemState::setItemStateByType(sdk::Client* client, const types::Item& item) {
  if (item.ItemType == "CLASSIC_KEY") {
    if (auto r = commands::ChangeClassicKeyState(*client, ItemName, Version, State == kEnabled); !r) {
      return Fail(Wrapf(r.error(), "failed to set item {}{} state to {}: {}", ItemName, version, State));
    }
    return {};
  }
  if (item.ItemType == "DYNAMIC_SECRET") {
    MORVELIN_TRY_VOID(validateGatewayUrl(&GatewayUrl));
    if (auto r = setDynamicSecretState(client, std::to_string(item.ItemID), State, GatewayUrl); !r) {
      return Fail(Wrapf(r.error(), "failed to set dynamic secret {} state to {}: {}", ItemName, State));
    }
    return {};
  }
  types::SetItemStateInput in;
  in.ItemName = ItemName;
  in.ItemVersion = Version;
  in.ItemState = types::ItemState(State);
  if (auto r = client->SetItemState(in); !r) {
    return Fail(Wrapf(r.error(), "failed to set item {}{} state to {}: {}", ItemName, version, State));
  }
  return {};
}

client::RunResult setItemState::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::DescribeItemInput in;
  in.Name = ItemName;
  auto described = client->DescribeItem(in);
  if (!described) return described.error();
  types::Item item = described->Item ? *described->Item : types::Item{};
  if (auto r = setItemStateByType(client, item); !r) return r.error();
  client::cache::InvalidateItemMetadata({ItemName});
  out = setItemStateOutput{};
  return client::RunResult::Of(*out);
}

Result<void> setItemState::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  fctx.Printf("Item {}{}'s state was successfully set to {}\n", fctx.Color().Bold(ItemName), version,
              fctx.Color().Bold(State));
  return {};
}

void RegisterItemLocking(client::Registry& r) {
  r.Register("lock-item", [] { return std::make_unique<lockItem>(); });
  r.Register("unlock-item", [] { return std::make_unique<unlockItem>(); });
  r.Register("set-item-state", [] { return std::make_unique<setItemState>(); });
}

}  // namespace morvelin::commands
