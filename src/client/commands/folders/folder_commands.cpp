#include "client/commands/folders/folder_commands.h"

#include <set>
#include <utility>

#include "client/commands/common/families.h"
#include "client/commands/common/util.h"
#include "client/commands/folders/create_qjn.h"
#include "client/commands/folders/esm_commands.h"
#include "client/commands/folders/printable.h"
#include "client/registry.h"
#include "core/page_tokens.h"
#include "core/strconv.h"
#include "infra/http_ex/retry.h"
#include "infra/utils/utils.h"
#include "sdk/folders.h"

namespace morvelin::commands {

namespace {

constexpr int64_t kFolderItemsPerPage = 1000;

std::string withLeadingSlash(std::string name) {
  if (!name.empty() && name.front() != '/') name.insert(name.begin(), '/');
  return name;
}

// The folder or connector name of the sync commands: trimmed, with a leading
// "/"; empty or "/" alone fails with `missing`.
Result<std::string> normalizedSyncName(const std::string& given, const char* missing) {
  std::string name = withLeadingSlash(utils::TrimSpace(given));
  if (name.empty() || name == "/") return Fail(Error(missing));
  return name;
}

// Create and update refuse a delete protection that is not a boolean word
// instead of leaving it out unseen.
Result<std::optional<bool>> deleteProtection(const client::ObjectProtected& p) {
  MORVELIN_TRY_VOID(validateInputIsBool("delete-protection", p.GetObjectProtected()));
  return p.GetObjectProtectedPtr();
}

Result<types::FolderQJNSyncInput> upsertFolderQJNSyncConfig(sdk::Client* client, int64_t folderId,
                                                            types::ItemAccessibility accessibility,
                                                            const std::string& qjnName,
                                                            std::optional<bool> deleteRemote,
                                                            const std::string& namespace_,
                                                            const std::string& engineName) {
  types::FolderQJNSyncInput in;
  in.FolderID = folderId;
  in.Accessibility = accessibility;
  in.QJNItemName = qjnName;
  in.DeleteRemote = deleteRemote;
  in.Namespace = namespace_;
  in.EngineName = engineName;
  MORVELIN_TRY_VOID(client->UpsertFolderQJNSync(in));
  return in;
}

}  // namespace

Result<void> FolderObjectType::Validate() {
  if (FolderType.empty()) FolderType = "items";
  if (FolderType != "items") return Fail("only '{}' folder type is supported", "items");
  return {};
}

// ---- create, update, get, delete -----------------------------------------------

Result<void> folderCreate::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY_VOID(Validate());
  return validateInputIsBool("delete-protection", GetObjectProtected());
}

client::RunResult folderCreate::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(protection, deleteProtection(*this));
  types::CreateFolderInput in;
  in.FolderName = FolderName;
  in.Accessibility = GetItemAccessibility();
  in.Metadata = GetDescription();
  in.Tags = Tags;
  in.DeleteProtection = protection;
  MORVELIN_TRY(created, client->CreateFolder(in));
  out = folderCreateOutput{created.FolderID};
  return client::RunResult::Of(*out);
}

Result<void> folderCreate::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), fctx));
  fctx.Printf("Folder created successfully. Folder ID: {}\n", fctx.Color().Bold(std::to_string(out->FolderID)));
  return {};
}

Result<void> folderUpdate::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY_VOID(Validate());
  return validateInputIsBool("delete-protection", GetObjectProtected());
}

client::RunResult folderUpdate::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(protection, deleteProtection(*this));
  types::UpdateFolderInput in;
  in.FolderName = FolderName;
  in.Accessibility = GetItemAccessibility();
  in.Metadata = GetDescription();
  in.AddTags = AddTags;
  in.RemoveTags = RemoveTags;
  in.DeleteProtection = protection;
  MORVELIN_TRY_VOID(client->UpdateFolder(in));
  out = folderEmptyOutput{};
  return client::RunResult::Of(*out);
}

Result<void> folderUpdate::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), fctx));
  fctx.Printf("Folder updated successfully.\n");
  return {};
}

client::RunResult folderGet::Run(const client::RunContext&, sdk::Client* client, bool) {
  types::GetFolderInput in;
  in.FolderName = FolderName;
  in.Accessibility = GetItemAccessibility();
  auto folder = client->GetFolder(in);
  if (!folder) return Error(Wrapf(folder.error(), "failed to get folder: {}"));
  return client::RunResult::Of(folderGetOutput{std::move(*folder)});
}

// The name passes the same check as the other folder operations: "/" or a
// blank name would address the whole tree.
client::RunResult folderDelete::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY_VOID(sdk::validateFolderName(FolderName));
  types::DeleteItemsInPathInput in;
  in.Path = FolderName;
  in.ItemAccessibility = GetItemAccessibility();
  if (auto r = client->DeleteItemsInPath(in); !r) return Error(Wrapf(r.error(), "failed to delete folder: {}"));
  out = folderEmptyOutput{};
  return client::RunResult::Of(*out);
}

Result<void> folderDelete::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), fctx));
  fctx.Printf("Folder deleted successfully.\n");
  return {};
}

// ---- sync --------------------------------------------------------------------

Result<std::vector<types::FolderQJNSyncInput>> resolveFolderSyncQJNs(
    sdk::Client* client, int64_t folderId, types::ItemAccessibility accessibility,
    const std::vector<types::FolderQJNSyncConfig>& existing, const std::string& qjnNames,
    const std::string& namespace_, const std::string& engineName, std::optional<bool> deleteRemote) {
  std::map<std::string, const types::FolderQJNSyncConfig*> byName;
  for (const auto& c : existing) byName.emplace(withLeadingSlash(c.QJNItemName), &c);

  std::vector<types::FolderQJNSyncInput> sent;
  if (!utils::TrimSpace(qjnNames).empty()) {
    std::set<std::string> seen;
    for (const auto& part : parseCommaSeparatedList(qjnNames)) {
      std::string name = withLeadingSlash(part);
      if (!seen.insert(name).second) continue;
      std::string ns = namespace_;
      std::string engine = engineName;
      if (auto it = byName.find(name); it != byName.end()) {
        if (ns.empty()) ns = it->second->Namespace;
        if (engine.empty()) engine = it->second->EngineName;
      }
      MORVELIN_TRY(in, upsertFolderQJNSyncConfig(client, folderId, accessibility, name, deleteRemote, ns, engine));
      sent.push_back(std::move(in));
    }
    return sent;
  }
  for (const auto& c : existing) {
    std::optional<bool> remote = deleteRemote ? deleteRemote : std::optional<bool>(c.DeleteRemote);
    MORVELIN_TRY(in, upsertFolderQJNSyncConfig(client, folderId, accessibility, withLeadingSlash(c.QJNItemName),
                                               remote, c.Namespace, c.EngineName));
    sent.push_back(std::move(in));
  }
  return sent;
}

client::RunResult folderSync::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(folder, normalizedSyncName(FolderName, "folder name is required"));
  const std::string engine = utils::TrimSpace(EngineName);
  if (!engine.empty() && engine.back() != '/') return Error("engine-name must end with /");
  const auto accessibility = GetItemAccessibility();
  types::GetFolderInput get;
  get.FolderName = folder;
  get.Accessibility = accessibility;
  MORVELIN_TRY(stored, client->GetFolder(get));
  MORVELIN_TRY_VOID(resolveFolderSyncQJNs(client, stored.FolderID, accessibility, stored.QJNSyncConfigs, QJNName,
                                          Namespace, engine, DeleteRemote.Ptr()));
  out = folderSyncOutput{folder};
  return client::RunResult::Of(*out);
}

Result<void> folderSync::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), fctx));
  fctx.Printf("Folder {} sync request submitted\n", fctx.Color().Bold(out->FolderName));
  return {};
}

client::RunResult folderSyncAll::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(folder, normalizedSyncName(FolderName, "folder name is required"));
  MORVELIN_TRY_VOID(client->QJNSyncAllFolder(folder, GetItemAccessibility()));
  out = folderSyncOutput{folder};
  return client::RunResult::Of(*out);
}

Result<void> folderSyncAll::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), fctx));
  fctx.Printf("Folder {} sync-all request submitted\n", fctx.Color().Bold(out->FolderName));
  return {};
}

// ---- delete-sync -------------------------------------------------------------

Result<std::vector<types::Item>> listFolderSyncItems(sdk::Client* client, const std::string& folderPath,
                                                     types::ItemAccessibility accessibility) {
  std::vector<types::Item> items;
  types::ListItemsInPathInput in;
  in.Path = folderPath;
  in.ItemTypes = {types::ItemType("STATIC_SECRET"), types::ItemType("ROTATED_SECRET")};
  in.CurrentFolder = true;
  in.ItemAccessibility = accessibility;
  in.ItemsPerPage = kFolderItemsPerPage;
  PageTokens seen;
  for (;;) {
    MORVELIN_TRY(page, client->ListItemsInPath(in));
    for (auto& it : page.Items) items.push_back(std::move(it));
    if (page.NextPage.empty()) return items;
    MORVELIN_TRY_VOID(seen.Next(page.NextPage, "list the items of " + folderPath));
    in.PaginationToken = page.NextPage;
  }
}

client::RunResult folderDeleteSync::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(folder, normalizedSyncName(FolderName, "folder name is required"));
  MORVELIN_TRY(qjn, normalizedSyncName(QJNName, "qjn-name is required"));
  const auto accessibility = GetItemAccessibility();
  types::GetFolderInput get;
  get.FolderName = folder;
  get.Accessibility = accessibility;
  MORVELIN_TRY(stored, client->GetFolder(get));
  MORVELIN_TRY(items, listFolderSyncItems(client, folder, accessibility));

  folderDeleteSyncOutput result{folder, qjn, {}, {}};
  for (const auto& item : items) {
    types::DescribeItemInput describe;
    describe.Name = item.ItemName;
    describe.WithQJNSyncDetails = true;
    auto described = client->DescribeItem(describe);
    if (!described || !described->Item) {
      result.FailedItems[item.ItemName] =
          described ? "failed to describe item: <nil>" : "failed to describe item: " + described.error().Message();
      continue;
    }
    const types::Item& full = *described->Item;
    for (const auto& assoc : full.QJNSyncAssociatedItems) {
      if (assoc.ItemName != qjn) continue;
      const std::string& remote = assoc.Attributes.RemoteSecretInfo.SecretName;
      if (!RemoteSecretName.empty() && RemoteSecretName != remote) continue;
      if (remote.empty()) {
        result.FailedItems[item.ItemName] = "missing remote secret name for qjn association";
        continue;
      }
      deleteSecretSyncRequest req;
      req.client = client;
      req.gatewayUrl = GatewayUrl;
      req.qjnName = qjn;
      req.secretName = item.ItemName;
      req.remoteSecretName = remote;
      req.deleteRemote = DeleteFromQJN;
      req.path = full.ItemType == "ROTATED_SECRET" ? "/config/rotated_secret/sync-qjn" : "/config/sync-qjn";
      req.description = "delete folder secret sync";
      req.status = 200;
      const std::string key = item.ItemName + " -> " + qjn;
      if (auto r = runDeleteSecretSync(std::move(req)); !r) {
        result.FailedItems[key] = r.error().Message();
      } else {
        result.Deleted.push_back(key);
      }
    }
  }

  if (RemoteSecretName.empty() && result.FailedItems.empty()) {
    types::FolderQJNSyncInput del;
    del.FolderID = stored.FolderID;
    del.Accessibility = accessibility;
    del.QJNItemName = qjn;
    if (auto r = client->DeleteFolderQJNSync(del); !r && http_ex::GetStatusCodeByErr(r.error().Message()) != 404)
      return r.error();
  }
  out = std::move(result);
  // The report is shown either way; a run that could not remove every sync
  // still fails.
  if (!out->FailedItems.empty()) {
    return client::RunResult(Any::Of(*out),
                             Error(fmt::format("failed to delete {} of the folder's secret syncs",
                                               out->FailedItems.size())));
  }
  return client::RunResult::Of(*out);
}

Result<void> folderDeleteSync::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), fctx));
  const auto& c = fctx.Color();
  fctx.Printf("Folder {} sync for QJN {} deleted (deleted: {}, failed: {})\n", c.Bold(out->FolderName),
              c.Bold(out->QJNName), out->Deleted.size(), out->FailedItems.size());
  for (const auto& [key, message] : out->FailedItems)
    fctx.Printf("  Failed {}: {}\n", c.Bold(key), strconv::EscapeUnprintable(message));
  if (!out->FailedItems.empty() && RemoteSecretName.empty())
    fctx.Printf("  Warning: folder sync config not removed due to failed deletions.\n");
  return {};
}

// ---- registration --------------------------------------------------------------

void RegisterFolderCommands(client::Registry& r) {
  r.Register("folder", [] { return std::make_unique<folderCommand>(); });
  r.RegisterMember({"folder", "create"}, [] { return std::make_unique<folderCreate>(); }, {"folder-create"});
  r.RegisterMember({"folder", "update"}, [] { return std::make_unique<folderUpdate>(); }, {"folder-update"});
  r.RegisterMember({"folder", "get"}, [] { return std::make_unique<folderGet>(); }, {"folder-get"});
  r.RegisterMember({"folder", "delete"}, [] { return std::make_unique<folderDelete>(); }, {"folder-delete"});
  r.RegisterMember({"folder", "sync"}, [] { return std::make_unique<folderSync>(); }, {"folder-sync"});
  r.RegisterMember({"folder", "sync-all"}, [] { return std::make_unique<folderSyncAll>(); }, {"folder-sync-all"});
  r.RegisterMember({"folder", "delete-sync"}, [] { return std::make_unique<folderDeleteSync>(); },
                   {"folder-delete-sync"});
  r.Register("create-qjn", [] { return std::make_unique<createQJN>(); });
  r.Register("create-esm", [] { return std::make_unique<CreateESM>(); });
  r.Register("esm", [] { return std::make_unique<esmCommand>(); });
  r.RegisterMember({"esm", "create"}, [] { return std::make_unique<esmCreate>(); }, {"esm-create"});
  r.RegisterMember({"esm", "update"}, [] { return std::make_unique<esmUpdate>(); }, {"esm-update"});
  r.RegisterMember({"esm", "list"}, [] { return std::make_unique<esmList>(); }, {"esm-list"});
  r.RegisterMember({"esm", "get"}, [] { return std::make_unique<esmGet>(); }, {"esm-get"});
  r.RegisterMember({"esm", "delete"}, [] { return std::make_unique<esmDelete>(); }, {"esm-delete"});
}

}  // namespace morvelin::commands
