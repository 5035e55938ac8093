#include "client/commands/gateway/gateway_migrations.h"

#include "client/commands/common/command_factory_def.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/gateway/config_part.h"
#include "client/commands/gateway/migration_kinds.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/morvelin_api/voduv/gwconf/migrations_part.h"
#include "infra/morvelin_api/voduv/migrations.h"
#include "infra/morvelin_api/voduv/records.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

constexpr const char* kMigrationsPath = "/config/migrations";
constexpr const char* kWinrmWarning =
    "[Warning] Running WinRM over HTTP is insecure and should not be used in production\n";

constexpr const char* kProtectionKeyTag =
    R"x(cli:"k,protection-key" usage:"The name of the key that protects the classic key value (if empty, the account default key will be used)" json:"protection-key")x";
constexpr const char* kTargetLocationTag =
    R"x(cli:"*l,target-location" usage:"Target location in Morvelin for imported secrets" json:"target-location")x";
constexpr const char* kScheduleTag =
    R"x(cli:"schedule-sync" usage:"Runs the migration automatically on the specified schedule in UTC. Accepts standard cron syntax. Limited to at most once every 24 hours." json:"schedule-sync,omitempty")x";

void embedBases(reflect::Fields& f, client::GatewayURL& gateway, client::Profile& profile, client::Cmd& cmd) {
  f.Embed("GatewayURL", gateway);
  f.Embed("Profile", profile);
  f.Embed("Cmd", cmd);
}

voduv::MigrationSchedule scheduleOf(const client::OptionalString& s) { return voduv::MigrationSchedule{s.Raw()}; }

}  // namespace

void embedMigrationBases(reflect::Fields& f, client::GatewayURL& gateway, client::Profile& profile,
                         client::Cmd& cmd) {
  embedBases(f, gateway, profile, cmd);
}

std::string migrationNameSegment(std::string_view name) {
  std::string s = urlx::PathEscape(name);
  // "." and ".." would climb the path: their dots are escaped too.
  if (s == "." || s == "..") {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) out += "%2E";
    return out;
  }
  return s;
}

// ---- common flags ------------------------------------------------------------------

void GatewayCreateMigrationCommon::Reflect(reflect::Fields& f) {
  f("Name", Name, R"x(cli:"*n,name" nonBlank:"true" usage:"Migration name for display" json:"name")x");
  f("TargetLocation", TargetLocation, kTargetLocationTag);
  f("ProtectionKey", ProtectionKey, kProtectionKeyTag);
  f("ScheduleSync", ScheduleSync, kScheduleTag);
}

void GatewayUpdateMigrationCommon::Reflect(reflect::Fields& f) {
  f("ID", ID, R"x(cli:"i,id" nonBlank:"true" usage:"Migration ID (Can be retrieved with gateway-list-migration command)" json:"id")x");
  f("Name", Name, R"x(cli:"n,name" nonBlank:"true" usage:"Migration name" json:"name")x");
  f("NewName", NewName, R"x(cli:"new-name" usage:"New migration name" json:"new-name,omitempty")x");
  f("NewNameBC", NewNameBC, R"x(cli:"new-name-bc" nonBlank:"true" emptyMeans:"the current name is kept" hidden:"true" usage:"New migration name" json:"new_name")x");
  f("TargetLocation", TargetLocation, kTargetLocationTag);
  f("ProtectionKey", ProtectionKey, kProtectionKeyTag);
  f("ScheduleSync", ScheduleSync, kScheduleTag);
  f("DisableScheduleSync", DisableScheduleSync,
    R"x(cli:"disable-schedule-sync" dft:"false" usage:"Disables an existing scheduled sync." json:"disable-schedule-sync,omitempty")x");
}

// ---- the cores ----------------------------------------------------------------------

Result<void> resolveClearScheduleFlag(client::OptionalString& schedule, bool disable) {
  if (!disable) return {};
  if (!schedule.Raw().empty() && schedule.Raw() != "null") {
    return Fail("--disable-schedule-sync cannot be combined with a --schedule-sync value");
  }
  schedule.SetExplicitClear();
  return {};
}

Result<GatewayMigrationCreateOutput> runGatewayCreateMigration(sdk::Client* client,
                                                               GatewayCreateMigrationCommon& common,
                                                               client::GatewayURL& gateway, const std::string& kind,
                                                               client::GatewayMigrations& migrations) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&gateway.GatewayUrl));
  utils::TrimSpacesInObjectName(common.Name);
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));

  voduv::MigrationGeneral general;
  general.Name = common.Name;
  general.Prefix = common.TargetLocation;
  general.ProtectionKey = common.ProtectionKey;
  general.Schedule = scheduleOf(common.ScheduleSync);
  const MigrationPayloadInput in{client, false, &common.TargetLocation, &general};

  voduv::CreateGatewayMigrationsConfigRequestParams body;
  bool known = false;
#define MORVELIN_X_CREATE(word, Suffix, block, Rec, display, list, Payload, field, perKind) \
  if (kind == word) {                                                                      \
    known = true;                                                                          \
    voduv::Payload payload;                                                                \
    MORVELIN_TRY_VOID(buildMigrationPayload(in, migrations.block, payload));               \
    body.Migrations.list.push_back({general, std::move(payload)});                         \
  }
  MORVELIN_GATEWAY_MIGRATION_KINDS(MORVELIN_X_CREATE)
#undef MORVELIN_X_CREATE
  if (!known) return Fail("Invalid migration type {}, supported types: {}", kind, client::SupportedMigrationTypes());

  auto reply = doMorvelinReq("POST", gateway.GatewayUrl, kMigrationsPath, "create specific migration", nullptr,
                             ReqBody::Of(body), &*auth, {202});
  if (reply.Err) return Fail(wrapWith("failed to create migration: {}", *reply.Err));

  GatewayMigrationCreateOutput out{common.Name, ""};
  // A reply that names no created migration leaves the id empty.
  voduv::UpdateGatewayConfigReplyObj change;
  if (json::Unmarshal(reply.Body, change)) {
    const auto& created = change.PartsChange.LastChange.Migrations.CreatedMigrations;
    if (!created.empty()) out.MigrationId = created.front();
  }
  common.out = out;
  return out;
}

Result<void> preRunGatewayUpdateMigration(GatewayUpdateMigrationCommon& common,
                                          client::GatewayMigrations* migrations, bool curl) {
  MORVELIN_TRY_VOID(resolveClearScheduleFlag(common.ScheduleSync, common.DisableScheduleSync));
  if (const std::string given = common.NewName.Encode(); !given.empty()) common.NewNameBC = given;
  if (common.ID.empty() && common.Name.empty()) {
    return Fail("Missing required parameter - migration id Or migration name");
  }
  if (common.TargetLocation.empty()) return Fail("Missing required parameter - target location");
  if (migrations != nullptr) return migrations->ValidateGatewayMigrationUpdateInput(curl).second;
  return {};
}

Result<GatewayMigrationUpdateOutput> runGatewayUpdateMigration(sdk::Client* client,
                                                               GatewayUpdateMigrationCommon& common,
                                                               client::GatewayURL& gateway, const std::string& kind,
                                                               client::GatewayMigrations& migrations) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&gateway.GatewayUrl));
  utils::TrimSpacesInObjectName(common.NewNameBC);
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));

  voduv::MigrationGeneral general;
  general.Name = common.Name;
  general.Id = common.ID;
  general.Prefix = common.TargetLocation;
  general.ProtectionKey = common.ProtectionKey;
  general.NewName = common.NewNameBC;
  general.Schedule = scheduleOf(common.ScheduleSync);
  const MigrationPayloadInput in{client, true, &common.TargetLocation, &general};

  voduv::UpdateGatewayMigrationRequestParams body;
  bool known = false;
#define MORVELIN_X_UPDATE(word, Suffix, block, Rec, display, list, Payload, field, perKind) \
  if (kind == word) {                                                                      \
    known = true;                                                                          \
    voduv::Payload payload;                                                                \
    MORVELIN_TRY_VOID(buildMigrationPayload(in, migrations.block, payload));               \
    body.MigrationConf.field = std::move(payload);                                         \
  }
  MORVELIN_GATEWAY_MIGRATION_KINDS(MORVELIN_X_UPDATE)
#undef MORVELIN_X_UPDATE
  if (!known) return Fail("Not enugth argument to perform migration update");
  body.MigrationConf.General = general;

  const std::string path = std::string(kMigrationsPath) + "/" + migrationNameSegment(common.Name);
  auto reply = doMorvelinReqEscapedPath("PUT", gateway.GatewayUrl, path, "update specific migration", nullptr,
                                        ReqBody::Of(body), &*auth, {202});
  if (reply.Err) return Fail(wrapWith("failed to update migration: {}", *reply.Err));

  GatewayMigrationUpdateOutput out{common.NewNameBC.empty() ? common.Name : common.NewNameBC};
  common.out = out;
  return out;
}

void outputGatewayCreateMigration(const GatewayMigrationCreateOutput& out, bool winrmOverHttp,
                                  cli::Context& fctx) {
  if (winrmOverHttp) fctx.Printf("{}", fctx.Color().Yellow(kWinrmWarning));
  fctx.Printf("Migration {} was successfully created\n", fctx.Color().Bold(out.MigrationName));
}

void outputGatewayUpdateMigration(const GatewayMigrationUpdateOutput& out, bool winrmOverHttp,
                                  cli::Context& fctx) {
  if (winrmOverHttp) fctx.Printf("{}", fctx.Color().Yellow(kWinrmWarning));
  fctx.Printf("Migration {} was successfully updated\n", fctx.Color().Bold(out.MigrationName));
}

// ---- flat create -------------------------------------------------------------------

void gatewayCreateMigration::Reflect(reflect::Fields& f) {
  f("Name", Name_, R"x(cli:"*n,name" nonBlank:"true" usage:"Migration name for display" json:"name")x");
  f("Type", Type,
    R"x(cli:"*t,type" usage:"Migration type (hashi/aws/gcp/k8s/azure_kv/conjur/active_directory/server_inventory/certificate)" json:"type")x");
  f("TargetLocation", TargetLocation, kTargetLocationTag);
  f("ProtectionKey", ProtectionKey, kProtectionKeyTag);
  f("ScheduleSync", ScheduleSync, kScheduleTag);
  f.Embed("GatewayMigrations", migrations);
  embedBases(f, gateway, *this, *this);
}

Result<void> gatewayCreateMigration::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  migrations.UpdateBCParams();
  if (TargetLocation.empty()) return Fail("Missing required parameter - target location");
  return migrations.ValidateGatewayMigrationInput(Type, curl);
}

client::RunResult gatewayCreateMigration::Run(const client::RunContext&, sdk::Client* client, bool) {
  GatewayCreateMigrationCommon common;
  common.Name = Name_;
  common.TargetLocation = TargetLocation;
  common.ProtectionKey = ProtectionKey;
  common.ScheduleSync = ScheduleSync;
  MORVELIN_TRY(result, runGatewayCreateMigration(client, common, gateway, Type, migrations));
  out = common.out;
  return client::RunResult::Of(std::move(result));
}

Result<void> gatewayCreateMigration::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  outputGatewayCreateMigration(*out, migrations.ActiveDirectory.AdWinrmOverHttpBoolean, fctx);
  return {};
}

// ---- flat update -------------------------------------------------------------------

void gatewayUpdateMigration::Reflect(reflect::Fields& f) {
  f.Embed("GatewayUpdateMigrationCommon", common);
  f.Embed("GatewayMigrations", migrations);
  embedBases(f, gateway, *this, *this);
}

Result<void> gatewayUpdateMigration::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  migrations.UpdateBCParams();
  MORVELIN_TRY_VOID(resolveClearScheduleFlag(common.ScheduleSync, common.DisableScheduleSync));
  GatewayUpdateMigrationCommon fresh;
  fresh.ID = common.ID;
  fresh.Name = common.Name;
  fresh.NewName = common.NewName;
  fresh.NewNameBC = common.NewNameBC;
  fresh.TargetLocation = common.TargetLocation;
  fresh.ProtectionKey = common.ProtectionKey;
  MORVELIN_TRY_VOID(preRunGatewayUpdateMigration(fresh, &migrations, curl));
  common.NewNameBC = fresh.NewNameBC;
  auto [kind, checked] = migrations.ValidateGatewayMigrationUpdateInput(curl);
  migrationType = kind;
  return checked;
}

client::RunResult gatewayUpdateMigration::Run(const client::RunContext&, sdk::Client* client, bool) {
  GatewayUpdateMigrationCommon fresh;
  fresh.ID = common.ID;
  fresh.Name = common.Name;
  fresh.NewName = common.NewName;
  fresh.NewNameBC = common.NewNameBC;
  fresh.TargetLocation = common.TargetLocation;
  fresh.ProtectionKey = common.ProtectionKey;
  fresh.ScheduleSync = common.ScheduleSync;
  MORVELIN_TRY(result, runGatewayUpdateMigration(client, fresh, gateway, migrationType, migrations));
  out = result;
  return client::RunResult::Of(std::move(result));
}

Result<void> gatewayUpdateMigration::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  outputGatewayUpdateMigration(*out, migrations.ActiveDirectory.AdWinrmOverHttpBoolean, fctx);
  return {};
}

// ---- delete ---------------------------------------------------------------------------

void gatewayDeleteMigration::Reflect(reflect::Fields& f) {
  f("ID", ID,
    R"x(cli:"*i,id" nonBlank:"true" usage:"Migration ID (Can be retrieve with gateway-list-migration command)" json:"id")x");
  embedBases(f, gateway, *this, *this);
}

client::RunResult gatewayDeleteMigration::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  if (ID.empty()) return Error("Missing required migration id value");
  voduv::DeleteGatewayMigrationsConfigRequestParams body;
  body.MigrationIDs = {ID};
  auto reply = doMorvelinReq("DELETE", gateway.GatewayUrl, kMigrationsPath, "delete specific migration", nullptr,
                             ReqBody::Of(body), &auth, {202});
  if (reply.Err) return wrapWith("failed to delete migration: {}", *reply.Err);
  ran = true;
  return client::RunResult::Of(GatewayMigrationDeleteOutput{ID});
}

Result<void> gatewayDeleteMigration::Output(const client::RunContext&, cli::Context& fctx) {
  if (!ran) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("Migration {} was successfully deleted\n", fctx.Color().Bold(ID));
  return {};
}

// ---- sync -----------------------------------------------------------------------------

void gatewaySyncMigration::Reflect(reflect::Fields& f) {
  f("Name", Name_, R"x(cli:"*n,name" nonBlank:"true" usage:"Migration name" json:"name")x");
  f("StartSync", StartSync,
    R"x(cli:"sync" usage:"true, for starting synchronization, false for stopping" json:"start-sync")x");
  embedBases(f, gateway, *this, *this);
}

client::RunResult gatewaySyncMigration::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  voduv::RequireMigrationsActivityRequestParams body;
  body.Name = Name_;
  body.Activity = StartSync;
  auto reply = doMorvelinReq("POST", gateway.GatewayUrl, "/config/migrations/sync", "sync specific migration",
                             nullptr, ReqBody::Of(body), &auth, {202});
  if (reply.Err) return wrapWith("failed to sync migration: {}", *reply.Err);
  ran = true;
  return client::RunResult::Of(GatewayMigrationSyncOutput{Name_});
}

// The same line whether the synchronisation was started or stopped.
Result<void> gatewaySyncMigration::Output(const client::RunContext&, cli::Context& fctx) {
  if (!ran) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("Migration {} was successfully synced\n", fctx.Color().Bold(Name_));
  return {};
}

// ---- status ---------------------------------------------------------------------------

void gatewayStatusMigration::Reflect(reflect::Fields& f) {
  f("Name", Name_, R"x(cli:"n,name" nonBlank:"true" usage:"Migration name to display" json:"name")x");
  f("ID", ID,
    R"x(cli:"i,id" nonBlank:"true" usage:"Optional, instead of migration name, set a Migration ID (Can be retrieve with gateway-list-migration command)" json:"id")x");
  embedBases(f, gateway, *this, *this);
}

client::RunResult gatewayStatusMigration::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (ID.empty() && Name_.empty()) return Error("Missing required parameter migration id or migration name");
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  urlx::Values query;
  query["migration_id"] = {ID};
  query["migration_name"] = {Name_};
  auto reply = doMorvelinReq("GET", gateway.GatewayUrl, "/config/migration/status",
                             "get specific migration status", &query, {}, &auth, {200});
  if (reply.Err) return wrapWith("failed to get migration status: {}", *reply.Err);
  voduv::MigrationStatusReplyObj status;
  if (auto r = json::Unmarshal(reply.Body, status); !r) {
    return Error(fmt::format("failed to unmarshal migration status details: {}", r.error().Message()));
  }
  return client::RunResult::Of(std::move(status));
}

// ---- get and list -------------------------------------------------------------------------

void gatewayGetMigration::Reflect(reflect::Fields& f) {
  f("Name", Name_, R"x(cli:"*n,name" nonBlank:"true" usage:"Migration name to display" json:"name")x");
  embedBases(f, gateway, *this, *this);
}

client::RunResult gatewayGetMigration::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  const std::string path = std::string(kMigrationsPath) + "/" + migrationNameSegment(Name_);
  auto reply = doMorvelinReqEscapedPath("GET", gateway.GatewayUrl, path, "get specific migration", nullptr, {},
                                        &auth, {200});
  if (reply.Err) return wrapWith("failed to get migration: {}", *reply.Err);
  voduv::UpdateGatewayMigrationRequestParams migration;
  if (auto r = json::Unmarshal(reply.Body, migration); !r) {
    return wrapWith("failed to unmarshal producer details: {}", r.error());
  }
  return client::RunResult::Of(std::move(migration));
}

void gatewayListMigration::Reflect(reflect::Fields& f) { embedBases(f, gateway, *this, *this); }

client::RunResult gatewayListMigration::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  urlx::Values query;
  query["list"] = {"true"};
  auto reply = doMorvelinReq("GET", gateway.GatewayUrl, kMigrationsPath, "list specific migration", &query, {},
                             &auth, {200});
  if (reply.Err) return wrapWith("failed to list migration: {}", *reply.Err);
  voduv::MigrationsConfigPart part;
  if (auto r = json::Unmarshal(reply.Body, part); !r) {
    return wrapWith("failed to unmarshal producer details: {}", r.error());
  }
  return client::RunResult::Of(std::move(part));
}

// ---- registration ------------------------------------------------------------------------

std::vector<GatewayTreeRow> MigrationTreeRows() {
  using P = std::vector<std::string>;
  std::vector<GatewayTreeRow> rows{
      {P{"gateway", "create", "migration"}, "gateway-create-migration", leaf<gatewayCreateMigrationCommand>()},
  };
#define MORVELIN_X_ROW(word, Suffix, block, Rec, display, list, Payload, field, perKind)                      \
  MORVELIN_X_MIGRATION_##perKind(rows.push_back({P{"gateway", "create", "migration", word},                   \
                                                 "gateway-create-migration-" word,                           \
                                                 leaf<GatewayCreateMigration##Suffix>()});)
  MORVELIN_GATEWAY_MIGRATION_KINDS(MORVELIN_X_ROW)
#undef MORVELIN_X_ROW
  rows.push_back({P{"gateway", "get", "migration"}, "gateway-get-migration", leaf<gatewayGetMigration>()});
  rows.push_back({P{"gateway", "list", "migration"}, "gateway-list-migration", leaf<gatewayListMigration>()});
  rows.push_back(
      {P{"gateway", "update", "migration"}, "gateway-update-migration", leaf<gatewayUpdateMigrationCommand>()});
#define MORVELIN_X_ROW(word, Suffix, block, Rec, display, list, Payload, field, perKind)                      \
  MORVELIN_X_MIGRATION_##perKind(rows.push_back({P{"gateway", "update", "migration", word},                   \
                                                 "gateway-update-migration-" word,                           \
                                                 leaf<GatewayUpdateMigration##Suffix>()});)
  MORVELIN_GATEWAY_MIGRATION_KINDS(MORVELIN_X_ROW)
#undef MORVELIN_X_ROW
  rows.push_back(
      {P{"gateway", "delete", "migration"}, "gateway-delete-migration", leaf<gatewayDeleteMigration>()});
  rows.push_back({P{"gateway", "sync", "migration"}, "gateway-sync-migration", leaf<gatewaySyncMigration>()});
  rows.push_back(
      {P{"gateway", "status", "migration"}, "gateway-status-migration", leaf<gatewayStatusMigration>()});
  return rows;
}

// The flat names win over the group aliases of the same spelling.
void RegisterFlatMigrationCommands(client::Registry& r) {
  r.Register("gateway-create-migration", leaf<gatewayCreateMigration>());
  r.Register("gateway-update-migration", leaf<gatewayUpdateMigration>());
  r.Register("gateway-delete-migration", leaf<gatewayDeleteMigration>());
  r.Register("gateway-sync-migration", leaf<gatewaySyncMigration>());
  r.Register("gateway-get-migration", leaf<gatewayGetMigration>());
  r.Register("gateway-list-migration", leaf<gatewayListMigration>());
  r.Register("gateway-migration-status", leaf<gatewayStatusMigration>());
}

}  // namespace morvelin::commands
