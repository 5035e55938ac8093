// delete-item, delete-items and delete-personal-folder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "core/error.h"
#include "infra/types/item_operations.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

// Has no PreRun: Run copies the flags into the request as they are and leaves judging them to the
// platform. ItemAccessibility is a base here, which is why Run can call GetItemAccessibility()
// directly.
struct DeleteItem : client::Command<DeleteItem>,
                    client::RunnerCommand,
                    client::Outputter,
                    client::ItemAccessibility,
                    client::Profile,
                    client::Cmd {
  std::string ItemName;
  // -1: the whole item; 0: the last version; N: version N.
  int32_t Version = -1;
  // Stands in the tag as dft:"7" too, and delete-items sends the same number by hand; keep the
  // three in step.
  int64_t DeleteInDays = 7;
  // Goes with DeleteInDays: to skip the waiting period, set that to -1 and this to true.
  bool DeleteImmediately = false;

  // Filled by a successful Run. While it is empty, Output answers with the "not executed" error
  // instead of printing.
  std::optional<types::DeleteItemOutput> out;

  // The result member out is left off on purpose: what is listed here becomes a flag and a JSON
  // key.
  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemName", ItemName, R"(cli:"*n,name" nonBlank:"true" usage:"Item name" json:"name" prefixed:"true")");
    f("Version", Version,
      R"x(cli:"version" dft:"-1" usage:"The specific version you want to delete - 0=last version, -1=entire item with all versions (default)" json:"version")x");
    f("DeleteInDays", DeleteInDays,
      R"x(cli:"delete-in-days" dft:"7" usage:"The number of days to wait before deleting the item (relevant for keys only)" json:"delete-in-days")x");
    f("DeleteImmediately", DeleteImmediately,
      R"(cli:"delete-immediately" dft:"false" usage:"When delete-in-days=-1, must be set" json:"delete-immediately")");
    f.Embed("ItemAccessibility", static_cast<client::ItemAccessibility&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "delete-item"; }
  std::string Endpoint() const { return "delete-item"; }
  std::string Desc() const override { return "Delete an item or an item version"; }
  std::string Text() const override { return ""; }

  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Reports a mixed outcome, since some names may succeed while others fail. Empty parts are left
// out of the JSON, so a run without failures shows no failure key.
struct deleteItemsOutput {
  std::string Path;
  std::vector<std::string> DeletedItems;
  // From item name to the message for the user. Being a map, it keeps one entry per name, so a
  // name listed twice that fails twice counts once, and the names print in sorted order.
  std::map<std::string, std::string> FailedDeletedItems;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Path", Path, R"(json:"path,omitempty")");
    f("DeletedItems", DeletedItems, R"(json:"deleted_items,omitempty")");
    f("FailedDeletedItems", FailedDeletedItems, R"(json:"failed_deleted_items,omitempty")");
  }
};

// Takes names, a path or both, and PreRun refuses neither. ActsUnderAPath makes it declare the
// path it works on through PathsActedUnder().
struct DeleteItems : client::Command<DeleteItems>,
                     client::RunnerCommand,
                     client::PreRunner,
                     client::Outputter,
                     client::ActsUnderAPath,
                     client::Profile,
                     client::Cmd {
  std::string Path;
  // Deleted one by one in this order, each with its own request, whereas Path is handled by a
  // single request for everything beneath it.
  std::vector<std::string> Items;

  // Set even when some names failed, so Output can list them. A null client or a failed path
  // deletion returns earlier and leaves it empty.
  std::optional<deleteItemsOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("Path", Path, R"(cli:"p,path" usage:"Path to delete the items from" json:"path")");
    f("Items", Items, R"(cli:"item" nonBlank:"true" usage:"List of items to delete" json:"item")");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "delete-items"; }
  std::string Endpoint() const { return "delete-items"; }
  std::string Desc() const override { return "Delete multiple items from a given path"; }
  // An empty path with items named is no path step (PreRun refuses the two
  // both empty).
  std::vector<client::PathActedUnder> PathsActedUnder() const override {
    if (Path.empty()) return {};
    // Pairs the flag's name with its value, so --path /app yields {"--path", "/app"}. The first
    // part has to follow the flag if that is renamed in Reflect.
    return {{"--path", Path}};
  }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Run returns this with Deleted true and only on success; a failure travels as an error, not as
// false.
struct deletePersonalFolderOutput {
  bool Deleted = false;
  void Reflect(reflect::DeferredFields auto& f) { f("Deleted", Deleted, ""); }
};

// PreRun asks for confirmation before Run sends anything, because this deletion cannot be undone.
// Run does not look at the confirmation itself, so PreRun has to come first.
struct DeletePersonalFolder : client::Command<DeletePersonalFolder>,
                              client::RunnerCommand,
                              client::PreRunner,
                              client::Outputter,
                              client::Profile,
                              client::Cmd {
  // Does double duty: it selects the account in the request and is the text the user must type
  // again to confirm.
  std::string UniqueIdentifier;
  std::string AccessId;
  // True once the identifier was typed correctly. It is reflected under a hidden flag so that the
  // answer can travel with the parameters, and PreRun accepts it in place of a prompt when curl is
  // set.
  bool FromCli = false;

  // A plain flag is enough, as Output prints only the identifier it already has and needs to know
  // just that Run succeeded.
  bool ran = false;

  void Reflect(reflect::DeferredFields auto& f) {
    f("UniqueIdentifier", UniqueIdentifier,
      R"(cli:"unique-id" nonBlank:"true" usage:"The unique identifier of the account whose personal folder is to be deleted" json:"unique-id")");
    f("AccessId", AccessId,
      R"(cli:"access-id" nonBlank:"true" usage:"The Access ID of the user whose personal folder is targeted for deletion by the administrator" json:"access-id")");
    f("FromCli", FromCli,
      R"(cli:"from-cli" hidden:"true" dft:"false" usage:"Inner use to indicate that we came from cli and we pass the prompt validation" json:"from-cli")");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "delete-personal-folder"; }
  std::string Endpoint() const { return "delete-personal-folder"; }
  std::string Desc() const override { return "Delete personal folder"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// The platform's refusal of a deletion as the message shown to the user.
// Deletes every classic key under the path, page by page from the token.
Result<void> deleteClassicKeysFromPath(const std::string& path, const std::string& pageToken, sdk::Client* client);
// Works on text alone and sends nothing. Known refusals are cut down to their readable part or
// replaced by a fixed sentence; others are passed on whole after the item's name.
std::string deleteItemErrorMessage(const std::string& itemName, const std::string& serviceText);

// The confirmation prompt of delete-personal-folder (the console prompt
// unless replaced; empty restores it).
using ConfirmPrompt = std::function<Result<std::string>(std::string_view question)>;
// Applies to the whole process and may be called from any thread. A question already being asked
// keeps the prompt it started with.
void SetDeletePersonalFolderPrompt(ConfirmPrompt p);

// Registers the three commands under the same strings their Name() methods return; keep the two in
// step.
void RegisterDeleteItems(client::Registry& r);

}  // namespace morvelin::commands
