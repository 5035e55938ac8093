// The gateway migration commands: create and update, flat (every kind's
// flags, the kind from --type or inferred) and per kind below
// `gateway create migration` and `gateway update migration`, all ending in
// one create core and one update core; and delete, sync, status, get and
// list. The per-kind commands are generated from the kind table
// (MORVELIN_GATEWAY_MIGRATION_KINDS, client/migration_params.h).
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/gateway/gateway_admin.h"
#include "client/commands/gateway/gateway_tree.h"
#include "client/migration_params.h"
#include "client/optional_values.h"
#include "client/profile.h"

namespace morvelin::commands {

// ---- results -----------------------------------------------------------------

struct GatewayMigrationCreateOutput {
  std::string MigrationName, MigrationId;
  void Reflect(reflect::DeferredFields auto& f) {
    f("MigrationName", MigrationName, R"(json:"migration_name")");
    f("MigrationId", MigrationId, R"(json:"migration_id")");
  }
};
struct GatewayMigrationUpdateOutput {
  std::string MigrationName;
  void Reflect(reflect::DeferredFields auto& f) {
    f("MigrationName", MigrationName, R"(json:"migration_name")");
  }
};
struct GatewayMigrationDeleteOutput {
  std::string MigrationId;
  void Reflect(reflect::DeferredFields auto& f) { f("MigrationId", MigrationId, R"(json:"migration_id")"); }
};
struct GatewayMigrationSyncOutput {
  std::string MigrationName;
  void Reflect(reflect::DeferredFields auto& f) {
    f("MigrationName", MigrationName, R"(json:"migration_name")");
  }
};

// ---- the common flags and the two cores -------------------------------------------

struct GatewayCreateMigrationCommon {
  std::string Name, TargetLocation, ProtectionKey;
  client::OptionalString ScheduleSync;
  std::optional<GatewayMigrationCreateOutput> out;
  void Reflect(reflect::Fields& f);
};

struct GatewayUpdateMigrationCommon {
  std::string ID, Name;
  client::OptionalString NewName;
  std::string NewNameBC;  // the older flag; holds the new name once pre-run has run
  std::string TargetLocation, ProtectionKey;
  client::OptionalString ScheduleSync;
  bool DisableScheduleSync = false;
  std::optional<GatewayMigrationUpdateOutput> out;
  void Reflect(reflect::Fields& f);
};

Result<GatewayMigrationCreateOutput> runGatewayCreateMigration(sdk::Client* client,
                                                               GatewayCreateMigrationCommon& common,
                                                               client::GatewayURL& gateway, const std::string& kind,
                                                               client::GatewayMigrations& migrations);
Result<GatewayMigrationUpdateOutput> runGatewayUpdateMigration(sdk::Client* client,
                                                               GatewayUpdateMigrationCommon& common,
                                                               client::GatewayURL& gateway, const std::string& kind,
                                                               client::GatewayMigrations& migrations);
// The update checks; migrations may be null.
Result<void> preRunGatewayUpdateMigration(GatewayUpdateMigrationCommon& common,
                                          client::GatewayMigrations* migrations, bool curl);
// --disable-schedule-sync: the schedule becomes null; refused with a value.
Result<void> resolveClearScheduleFlag(client::OptionalString& schedule, bool disable);
void outputGatewayCreateMigration(const GatewayMigrationCreateOutput& out, bool winrmOverHttp, cli::Context& fctx);
void outputGatewayUpdateMigration(const GatewayMigrationUpdateOutput& out, bool winrmOverHttp, cli::Context& fctx);

// The migration name as one escaped path segment.
std::string migrationNameSegment(std::string_view name);

// ---- flat create and update ------------------------------------------------------

struct gatewayCreateMigration : client::Command<gatewayCreateMigration>,
                                gwFlatCommand,
                                client::BlockOnPublicGatewayInterface,
                                client::PreRunner,
                                client::Outputter,
                                client::Profile,
                                client::Cmd {
  std::string Name_, Type, TargetLocation, ProtectionKey;
  client::OptionalString ScheduleSync;
  client::GatewayMigrations migrations;
  client::GatewayURL gateway;
  std::optional<GatewayMigrationCreateOutput> out;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-create-migration"; }
  std::string Desc() const override { return "Create migration"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct gatewayUpdateMigration : client::Command<gatewayUpdateMigration>,
                                gwFlatCommand,
                                client::BlockOnPublicGatewayInterface,
                                client::PreRunner,
                                client::Outputter,
                                client::Profile,
                                client::Cmd {
  GatewayUpdateMigrationCommon common;
  std::string migrationType;
  client::GatewayMigrations migrations;
  client::GatewayURL gateway;
  std::optional<GatewayMigrationUpdateOutput> out;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-update-migration"; }
  std::string Desc() const override { return "Update migration"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

// ---- per-kind create and update -------------------------------------------------

// Shared by the per-kind commands: the embedding, and the copies of the kind
// block into an otherwise empty GatewayMigrations and back.
void embedMigrationBases(reflect::Fields& f, client::GatewayURL& gateway, client::Profile& profile,
                         client::Cmd& cmd);
template <class Rec>
bool winrmOverHttpOf(const Rec& block) {
  if constexpr (std::is_same_v<Rec, client::GatewayActiveDirectoryMigration>) {
    return block.AdWinrmOverHttpBoolean;
  } else {
    return false;
  }
}
template <class Rec>
void updateBCParamsOf(Rec& block) {
  if constexpr (std::is_same_v<Rec, client::GatewayActiveDirectoryMigration>) block.UpdateBCParams();
}

template <class Self, class Rec, Rec client::GatewayMigrations::*Block>
struct gatewayCreateMigrationKind : client::Command<Self>,
                                    gwConfigImpl,
                                    client::PreRunner,
                                    client::Outputter,
                                    client::Profile,
                                    client::Cmd {
  GatewayCreateMigrationCommon common;
  Rec kind;
  client::GatewayURL gateway;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("GatewayCreateMigrationCommon", common);
    f.Embed("Kind", kind);
    embedMigrationBases(f, gateway, *this, *this);
  }
  Result<void> PreRun(const client::RunContext&, cli::Context&, bool curl) override {
    updateBCParamsOf(kind);
    client::GatewayMigrations m;
    m.*Block = kind;
    auto r = m.ValidateGatewayMigrationInput(this->Name(), curl);
    kind = m.*Block;
    return r;
  }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool) override {
    client::GatewayMigrations m;
    m.*Block = kind;
    MORVELIN_TRY(out, runGatewayCreateMigration(client, common, gateway, this->Name(), m));
    return client::RunResult::Of(std::move(out));
  }
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override {
    if (!common.out) return Fail(client::ErrCommandNotExecuted());
    outputGatewayCreateMigration(*common.out, winrmOverHttpOf(kind), fctx);
    return {};
  }
};

template <class Self, class Rec, Rec client::GatewayMigrations::*Block>
struct gatewayUpdateMigrationKind : client::Command<Self>,
                                    gwConfigImpl,
                                    client::PreRunner,
                                    client::Outputter,
                                    client::Profile,
                                    client::Cmd {
  GatewayUpdateMigrationCommon common;
  Rec kind;
  client::GatewayURL gateway;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("GatewayUpdateMigrationCommon", common);
    f.Embed("Kind", kind);
    embedMigrationBases(f, gateway, *this, *this);
  }
  Result<void> PreRun(const client::RunContext&, cli::Context&, bool curl) override {
    updateBCParamsOf(kind);
    client::GatewayMigrations m;
    m.*Block = kind;
    auto r = preRunGatewayUpdateMigration(common, &m, curl);
    kind = m.*Block;
    return r;
  }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool) override {
    client::GatewayMigrations m;
    m.*Block = kind;
    MORVELIN_TRY(out, runGatewayUpdateMigration(client, common, gateway, this->Name(), m));
    return client::RunResult::Of(std::move(out));
  }
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override {
    if (!common.out) return Fail(client::ErrCommandNotExecuted());
    outputGatewayUpdateMigration(*common.out, winrmOverHttpOf(kind), fctx);
    return {};
  }
};

#define MORVELIN_X_MIGRATION_yes(...) __VA_ARGS__
#define MORVELIN_X_MIGRATION_no(...)
#define MORVELIN_X_PER_KIND(word, Suffix, block, Rec, display, list, Payload, field, perKind)                   \
  MORVELIN_X_MIGRATION_##perKind(                                                                               \
      struct GatewayCreateMigration##Suffix                                                                     \
      : gatewayCreateMigrationKind<GatewayCreateMigration##Suffix, client::Rec, &client::GatewayMigrations::block> { \
        std::string Name() const override { return word; }                                                     \
        std::string Desc() const override { return "Create " display " migration"; }                           \
      };                                                                                                        \
      struct GatewayUpdateMigration##Suffix                                                                     \
      : gatewayUpdateMigrationKind<GatewayUpdateMigration##Suffix, client::Rec, &client::GatewayMigrations::block> { \
        std::string Name() const override { return word; }                                                     \
        std::string Desc() const override { return "Update " display " migration"; }                           \
      };)
MORVELIN_GATEWAY_MIGRATION_KINDS(MORVELIN_X_PER_KIND)
#undef MORVELIN_X_PER_KIND

struct gatewayCreateMigrationCommand : gatewayGroupNode<gatewayCreateMigrationCommand> {
  std::string Name() const override { return "migration"; }
  std::string Desc() const override { return "Command to create specified gateway migration"; }
};
struct gatewayUpdateMigrationCommand : gatewayGroupNode<gatewayUpdateMigrationCommand> {
  std::string Name() const override { return "migration"; }
  std::string Desc() const override { return "Command to update specified gateway migration"; }
};

// ---- delete, sync, status, get, list ------------------------------------------------

struct gatewayDeleteMigration : client::Command<gatewayDeleteMigration>,
                                gwFlatCommand,
                                client::BlockOnPublicGatewayInterface,
                                client::Outputter,
                                client::Profile,
                                client::Cmd {
  std::string ID;
  client::GatewayURL gateway;
  bool ran = false;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-delete-migration"; }
  std::string Desc() const override { return "Delete migration"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct gatewaySyncMigration : client::Command<gatewaySyncMigration>,
                              gwFlatCommand,
                              client::BlockOnPublicGatewayInterface,
                              client::Outputter,
                              client::Profile,
                              client::Cmd {
  std::string Name_;
  bool StartSync = false;
  client::GatewayURL gateway;
  bool ran = false;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-sync-migration"; }
  std::string Desc() const override { return "Sync migration"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct gatewayStatusMigration : client::Command<gatewayStatusMigration>,
                                gwFlatCommand,
                                client::BlockOnPublicGatewayInterface,
                                client::Profile,
                                client::Cmd {
  std::string Name_, ID;
  client::GatewayURL gateway;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-migration-status"; }
  std::string Desc() const override { return "Get migration Status"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct gatewayGetMigration : client::Command<gatewayGetMigration>,
                             gwFlatCommand,
                             client::BlockOnPublicGatewayInterface,
                             client::Profile,
                             client::Cmd {
  std::string Name_;
  client::GatewayURL gateway;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-get-migration"; }
  std::string Desc() const override { return "Get migrations"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct gatewayListMigration : client::Command<gatewayListMigration>,
                              gwFlatCommand,
                              client::BlockOnPublicGatewayInterface,
                              client::Profile,
                              client::Cmd {
  client::GatewayURL gateway;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-list-migration"; }
  std::string Desc() const override { return "List migrations"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

// The rows of the gateway tree for the migration commands, in registration
// order, and the flat commands' registrations.
std::vector<GatewayTreeRow> MigrationTreeRows();
void RegisterFlatMigrationCommands(client::Registry& r);

}  // namespace morvelin::commands
