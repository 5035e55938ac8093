// The `folder` group: create, update, get and delete a folder, and the
// folder's secret-sync settings (sync, sync-all, delete-sync).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/common/secret_sync.h"
#include "client/interfaces.h"
#include "client/optional_values.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "infra/types/item_operations.h"
#include "infra/types/items.h"
#include "infra/types/secret_sync.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

// The folder's type: "items" is the only one.
struct FolderObjectType {
  std::string FolderType = "items";
  void Reflect(reflect::DeferredFields auto& f) {
    f("FolderType", FolderType, R"x(cli:"type" dft:"items" usage:"Folder type, currently only 'items' is supported" json:"type")x");
  }
  // An empty type becomes "items"; any other fails.
  Result<void> Validate();
};

struct folderCommand : client::Command<folderCommand>, client::RunnerCommand {
  cli::Helper helper;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "folder"; }
  std::string Desc() const override { return "Commands to interact with a Folder"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};

struct folderCreateOutput {
  int64_t FolderID = 0;
  void Reflect(reflect::DeferredFields auto& f) { f("FolderID", FolderID, R"x(json:"folder_id")x"); }
};
struct folderEmptyOutput {
  void Reflect(reflect::Fields&) {}
};
struct folderGetOutput {
  std::optional<types::GetFolderOutput> Folder;
  void Reflect(reflect::DeferredFields auto& f) { f("Folder", Folder, R"x(json:"folder,omitempty")x"); }
};
struct folderSyncOutput {
  std::string FolderName;
  void Reflect(reflect::DeferredFields auto& f) { f("FolderName", FolderName, R"x(json:"folder_name")x"); }
};
struct folderDeleteSyncOutput {
  std::string FolderName;
  std::string QJNName;
  std::vector<std::string> Deleted;
  std::map<std::string, std::string> FailedItems;
  void Reflect(reflect::DeferredFields auto& f) {
    f("FolderName", FolderName, R"x(json:"folder_name")x");
    f("QJNName", QJNName, R"x(json:"qjn_name")x");
    f("Deleted", Deleted, R"x(json:"deleted_syncs,omitempty")x");
    f("FailedItems", FailedItems, R"x(json:"failed_items,omitempty")x");
  }
};

// The flags and steps every folder sub-command shares.
struct folderBase : client::RunnerCommand, client::ItemAccessibility, client::Profile, client::Cmd {
  std::string FolderName;
  std::string Text() const override { return ""; }
  void reflectName(reflect::Fields& f) {
    f("FolderName", FolderName, R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Folder name" json:"name")x");
  }
  void reflectCommon(reflect::Fields& f) {
    f.Embed("ItemAccessibility", static_cast<client::ItemAccessibility&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
};

struct folderCreate : client::Command<folderCreate>,
                      folderBase,
                      client::PreRunner,
                      client::Outputter,
                      FolderObjectType,
                      client::DescriptionWrapper,
                      client::Tag,
                      client::ObjectProtected {
  std::optional<folderCreateOutput> out;
  void Reflect(reflect::DeferredFields auto& f) {
    reflectName(f);
    f.Embed("FolderObjectType", static_cast<FolderObjectType&>(*this));
    f.Embed("DescriptionWrapper", static_cast<client::DescriptionWrapper&>(*this));
    f.Embed("Tag", static_cast<client::Tag&>(*this));
    f.Embed("ObjectProtected", static_cast<client::ObjectProtected&>(*this));
    reflectCommon(f);
  }
  std::string Name() const override { return "create"; }
  std::string Endpoint() const { return "folder-create"; }
  std::string Desc() const override { return "Create a new Folder"; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct folderUpdate : client::Command<folderUpdate>,
                      folderBase,
                      client::PreRunner,
                      client::Outputter,
                      FolderObjectType,
                      client::DescriptionWrapper,
                      client::ObjectProtected {
  std::vector<std::string> AddTags;
  std::vector<std::string> RemoveTags;
  std::optional<folderEmptyOutput> out;
  void Reflect(reflect::DeferredFields auto& f) {
    reflectName(f);
    f.Embed("FolderObjectType", static_cast<FolderObjectType&>(*this));
    f.Embed("DescriptionWrapper", static_cast<client::DescriptionWrapper&>(*this));
    f("AddTags", AddTags, R"x(cli:"add-tag" usage:"List of the new tags that will be attached to this folder" json:"add-tag")x");
    f("RemoveTags", RemoveTags, R"x(cli:"rm-tag" usage:"List of the existent tags that will be removed from this folder" json:"rm-tag")x");
    f.Embed("ObjectProtected", static_cast<client::ObjectProtected&>(*this));
    reflectCommon(f);
  }
  std::string Name() const override { return "update"; }
  std::string Endpoint() const { return "folder-update"; }
  std::string Desc() const override { return "Update a Folder"; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct folderGet : client::Command<folderGet>, folderBase, client::PreRunner, FolderObjectType {
  void Reflect(reflect::DeferredFields auto& f) {
    reflectName(f);
    f.Embed("FolderObjectType", static_cast<FolderObjectType&>(*this));
    reflectCommon(f);
  }
  std::string Name() const override { return "get"; }
  std::string Endpoint() const { return "folder-get"; }
  std::string Desc() const override { return "Get a Folder"; }
  Result<void> PreRun(const client::RunContext&, cli::Context&, bool) override { return Validate(); }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct folderDelete : client::Command<folderDelete>,
                      folderBase,
                      client::PreRunner,
                      client::Outputter,
                      client::ActsUnderAPath,
                      FolderObjectType {
  std::optional<folderEmptyOutput> out;
  void Reflect(reflect::DeferredFields auto& f) {
    reflectName(f);
    f.Embed("FolderObjectType", static_cast<FolderObjectType&>(*this));
    reflectCommon(f);
  }
  std::string Name() const override { return "delete"; }
  std::string Endpoint() const { return "folder-delete"; }
  std::string Desc() const override { return "Delete a Folder"; }
  // The words of the folder name's own check (sdk::validateFolderName).
  std::vector<client::PathActedUnder> PathsActedUnder() const override {
    return {{"--name", FolderName, "invalid folder name '" + FolderName + "'"}};
  }
  Result<void> PreRun(const client::RunContext&, cli::Context&, bool) override { return Validate(); }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct folderSync : client::Command<folderSync>, folderBase, client::Outputter, client::GatewayURL, client::ActsUnderAPath {
  std::string QJNName;
  std::string Namespace;
  std::string EngineName;
  client::OptionalBool DeleteRemote;
  std::optional<folderSyncOutput> out;
  void Reflect(reflect::DeferredFields auto& f) {
    reflectName(f);
    f("QJNName", QJNName,
      R"x(cli:"qjn-name" prefixed:"true" usage:"Pellowin name(s), comma-separated. If not provided, the folder's existing sync configurations are synced again" json:"qjn-name")x");
    f("Namespace", Namespace,
      R"x(cli:"namespace" usage:"Vault namespace, relevant only for Vault Pellowin connectors" json:"namespace")x");
    f("EngineName", EngineName,
      R"x(cli:"engine-name" usage:"Vault engine name prefix, must end with '/'" json:"engine-name")x");
    f("DeleteRemote", DeleteRemote,
      R"x(cli:"delete-remote" usage:"Delete the secrets from the remote store as well" json:"delete-remote")x");
    f.Embed("GatewayURL", static_cast<client::GatewayURL&>(*this));
    reflectCommon(f);
  }
  std::string Name() const override { return "sync"; }
  std::string Endpoint() const { return "folder-sync"; }
  std::string Desc() const override { return "Sync folder secrets"; }
  std::vector<client::PathActedUnder> PathsActedUnder() const override {
    return {{"--name", FolderName, "folder name is required"}};
  }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct folderSyncAll : client::Command<folderSyncAll>, folderBase, client::Outputter, client::ActsUnderAPath {
  std::optional<folderSyncOutput> out;
  void Reflect(reflect::DeferredFields auto& f) {
    reflectName(f);
    reflectCommon(f);
  }
  std::string Name() const override { return "sync-all"; }
  std::string Endpoint() const { return "folder-sync-all"; }
  std::string Desc() const override { return "Sync all QJN associations for folder secrets"; }
  std::vector<client::PathActedUnder> PathsActedUnder() const override {
    return {{"--name", FolderName, "folder name is required"}};
  }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct folderDeleteSync : client::Command<folderDeleteSync>,
                          folderBase,
                          client::Outputter,
                          client::GatewayURL,
                          client::ActsUnderAPath {
  std::string QJNName;
  std::string RemoteSecretName;
  bool DeleteFromQJN = false;
  std::optional<folderDeleteSyncOutput> out;
  void Reflect(reflect::DeferredFields auto& f) {
    reflectName(f);
    f("QJNName", QJNName, R"x(cli:"*qjn-name" nonBlank:"true" prefixed:"true" usage:"Pellowin name" json:"qjn-name")x");
    f("RemoteSecretName", RemoteSecretName,
      R"x(cli:"remote-secret-name" nonBlank:"true" prefixed:"true" usage:"Remote Secret Name to delete when multiple syncs exist under the same QJN" json:"remote-secret-name")x");
    f("DeleteFromQJN", DeleteFromQJN,
      R"x(cli:"delete-from-qjn" dft:"false" usage:"Delete the secrets from the remote store as well" json:"delete-from-qjn")x");
    f.Embed("GatewayURL", static_cast<client::GatewayURL&>(*this));
    reflectCommon(f);
  }
  std::string Name() const override { return "delete-sync"; }
  std::string Endpoint() const { return "folder-delete-sync"; }
  std::string Desc() const override { return "Delete folder sync"; }
  std::vector<client::PathActedUnder> PathsActedUnder() const override {
    return {{"--name", FolderName, "folder name is required"}};
  }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// The folder's sync configurations upserted for the named connectors (or,
// without names, every stored configuration again); the first error ends it.
Result<std::vector<types::FolderQJNSyncInput>> resolveFolderSyncQJNs(
    sdk::Client* client, int64_t folderId, types::ItemAccessibility accessibility,
    const std::vector<types::FolderQJNSyncConfig>& existing, const std::string& qjnNames,
    const std::string& namespace_, const std::string& engineName, std::optional<bool> deleteRemote);
// Every static and rotated secret directly in the folder, page after page.
Result<std::vector<types::Item>> listFolderSyncItems(sdk::Client* client, const std::string& folderPath,
                                                     types::ItemAccessibility accessibility);

}  // namespace morvelin::commands
