/*
 * Carries out the three deletion commands: one item or version, a list of items and/or a path, and
 * a user's personal folder. Named items go through one helper that evicts the cached value, sends
 * the request, handles classic keys with target associations and rewords refusals. Deleting by
 * path has its own way round the classic-key refusal: it deletes those keys page by page and then
 * repeats the request. Each command's Run keeps its outcome in the object, and Output refuses to
 * print when that outcome is missing. The confirmation prompt is state shared by the whole
 * process, guarded by a mutex.
 */
#include "client/commands/items/delete_items.h"

#include <fmt/format.h>

#include <mutex>

#include "cli/context.h"
#include "client/cache/cache.h"
#include "client/cache/item_metadata.h"
#include "client/commands/common/classic_key_assoc.h"
#include "client/common/prompts.h"
#include "client/registry.h"
#include "client/runner.h"
#include "core/page_tokens.h"
#include "core/strconv.h"

namespace morvelin::commands {

namespace {

// Matched as a substring of the platform's message, for single items and paths alike. If the
// wording differs, the classic-key handling does not start and the refusal goes to the user.
constexpr std::string_view kClassicKeyAssociated =
    "Deleting classic key can be performed only after removing association with targets";

// The text from the first occurrence of phrase to the end; "" without it.
std::string tailFrom(const std::string& text, std::string_view phrase) {
  // For example, "code 7: This item is protected" with the phrase "This item" gives "This item is
  // protected".
  auto pos = text.find(phrase);
  return pos == std::string::npos ? std::string() : text.substr(pos);
}

// Drops this caller's cached value of the item (when this process keeps any).
void evictCachedValue(client::Profile& profile, sdk::Client* client, const std::string& name) {
  if (!client::cache::Enabled()) return;
  auto callerKey = profile.GetSecretCacheKey(client);
  // Eviction is best effort: without a caller key the entry cannot be found, and the deletion goes
  // ahead regardless.
  if (!callerKey) return;
  // The key is made of the reading command's name, the caller and the list of item names. All
  // three must equal those used when the value was stored, or a different entry is addressed.
  client::cache::Remove(client::cache::CalcGetSecretCacheKey("get-secret-value", *callerKey, {name}));
}

// One deletion: eviction, the request, and the user's form of a refusal.
Result<types::DeleteItemOutput> deleteOne(client::Profile& profile, sdk::Client* client,
                                          const types::DeleteItemInput& in) {
  // Done before the request, so no later step can return early and leave the value behind. A
  // refused deletion costs only the cached copy.
  evictCachedValue(profile, client, in.Name);
  auto res = client->DeleteItem(in);
  // A classic key still pushed to key stores: remove its target
  // associations, then delete it.
  if (!res && res.error().Message().find(kClassicKeyAssociated) != std::string::npos) {
    // Replaces the first result, so what follows judges the second attempt: its success counts as
    // the deletion, and its error is the one reported.
    res = commands::DeleteClassicKey(*client, in);
  }
  if (!res) return Fail(Error(deleteItemErrorMessage(in.Name, res.error().Message())));
  // Only after success, since a refused deletion leaves the item's metadata as it was.
  client::cache::InvalidateItemMetadata({in.Name});
  return *res;
}

// Guards the function held by promptSlot(); hold it for every read or write of that slot.
std::mutex promptMu;
// A function-local static, built on first use, so the slot is ready whenever it is first asked
// for.
ConfirmPrompt& promptSlot() {
  static ConfirmPrompt p;
  return p;
}

Result<std::string> confirm(std::string_view question) {
  ConfirmPrompt p;
  {
    // Copies the prompt under the lock and calls it after release. Waiting for an answer therefore
    // blocks nobody, and a prompt that itself sets a new prompt does not deadlock on this
    // non-recursive mutex.
    std::lock_guard lock(promptMu);
    p = promptSlot();
  }
  if (p) return p(question);
  return clicommon::PromptBasic(question, true);
}

}  // namespace

// A failed listing or key deletion ends the walk at once; keys from earlier pages stay deleted.
Result<void> deleteClassicKeysFromPath(const std::string& path, const std::string& pageToken, sdk::Client* client) {
  std::string token = pageToken;
  // Starts from the first token and is given each following one before it is used. An error from
  // it ends the loop, which otherwise stops only at an empty NextPage.
  PageTokens seen(pageToken);
  while (true) {
    types::ListItemsInPathInput in;
    in.Path = path;
    in.ItemTypes = {types::ItemType("CLASSIC_KEY")};
    in.PaginationToken = token;
    auto page = client->ListItemsInPath(in);
    if (!page) return Fail(Wrapf(page.error(), "failed to perform list operation for path '{}': {}", path));
    if (auto r = commands::DeleteClassicKeys(*client, page->Items); !r) {
      return Fail(Wrapf(r.error(), "failed to delete classic key: {}"));
    }
    if (page->NextPage.empty()) return {};
    MORVELIN_TRY_VOID(seen.Next(page->NextPage, fmt::format("failed to perform list operation for path '{}'", path)));
    token = page->NextPage;
  }
}

// Each test overwrites detail, so the last match wins. When a code matches but its phrase is
// missing, tailFrom gives "" and the full text is shown instead: a bare "InvalidKeyDeletion" for
// item k becomes "failed to delete item k: InvalidKeyDeletion".
std::string deleteItemErrorMessage(const std::string& itemName, const std::string& text) {
  std::string detail;
  if (text.find("InvalidKeyStateUpdate") != std::string::npos)
    detail = tailFrom(text, "This key is used as a protection key for account");
  if (text.find("InvalidKeyDeletion") != std::string::npos)
    detail = tailFrom(text, "This key is used as a protection key for account");
  if (text.find("ItemProtectedDeletion") != std::string::npos)
    detail = tailFrom(text, "This item is protected from deletion");
  if (text.find("Can't delete managed secret. Managed secret must be deleted by rotated-secret command or API") !=
      std::string::npos)
    detail = "Error: managed secret must be deleted by rotated-secret command";
  if (!detail.empty()) return fmt::format("failed to delete item {}. {}", itemName, detail);
  return fmt::format("failed to delete item {}: {}", itemName, text);
}

void SetDeletePersonalFolderPrompt(ConfirmPrompt p) {
  std::lock_guard lock(promptMu);
  promptSlot() = std::move(p);
}

// ---- delete-item ------------------------------------------------------------------

client::RunResult DeleteItem::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::DeleteItemInput in;
  in.Name = ItemName;
  in.Version = Version;
  in.DeleteInDays = DeleteInDays;
  in.DeleteImmediately = DeleteImmediately;
  in.ItemAccessibility = GetItemAccessibility();
  auto res = deleteOne(*this, client, in);
  if (!res) return res.error();
  // Kept for Output, which runs as a separate call and has no other access to the answer.
  out = *res;
  return Any::Of(*out);
}

Result<void> DeleteItem::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  // The version appears only if the platform named one: item k with version 2 reads "Item k
  // version 2 was successfully deleted".
  std::string version = out->VersionDeleted ? fmt::format(" version {}", *out->VersionDeleted) : std::string();
  // A deletion date means the item is only scheduled to go, so the wording must not claim it is
  // gone.
  if (out->DeletionDate) {
    fctx.Printf("Item {}{} set to be deleted on {}\n", fctx.Color().Bold(out->ItemName), version,
                out->DeletionDate->GoString());
  } else {
    fctx.Printf("Item {}{} was successfully deleted\n", fctx.Color().Bold(out->ItemName), version);
  }
  return {};
}

// ---- delete-items -----------------------------------------------------------------

Result<void> DeleteItems::PreRun(const client::RunContext&, cli::Context&, bool) {
  // Either one is enough. With both, Run handles the named items first and the path after them.
  if (Path.empty() && Items.empty()) return Fail("failed to delete items, path or items names must be specify");
  return {};
}

client::RunResult DeleteItems::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  deleteItemsOutput result;
  result.Path = Path;
  for (const auto& name : Items) {
    types::DeleteItemInput in;
    in.Name = name;
    // The whole item, with seven days to wait: the same values delete-item uses when its flags are
    // left out.
    in.Version = -1;
    in.DeleteInDays = 7;
    client::Profile noProfile;
    auto res = deleteOne(noProfile, client, in);
    if (res) {
      result.DeletedItems.push_back(name);
    } else {
      // A failure is noted and the loop goes on, so one bad name does not keep the rest from being
      // deleted.
      result.FailedDeletedItems[name] = res.error().Message();
    }
  }
  if (!Path.empty()) {
    types::DeleteItemsInPathInput in;
    in.Path = Path;
    auto res = client->DeleteItemsInPath(in);
    if (!res && res.error().Message().find(kClassicKeyAssociated) != std::string::npos) {
      // Clears the classic keys that blocked the path, then sends the same request once more. A
      // second refusal is final, so this cannot loop.
      if (auto keys = deleteClassicKeysFromPath(Path, "", client); !keys) return keys.error();
      res = client->DeleteItemsInPath(in);
    }
    if (!res) return Wrapf(res.error(), "failed to delete items from path '{}': {}", Path);
  }
  // Set before the failure check, so the names that did and did not go are kept for Output either
  // way. With one failure among three items the error reads "failed to delete 1 of 3 items".
  out = result;
  if (!result.FailedDeletedItems.empty())
    return client::RunResult(Any::Of(result),
                             Errorf("failed to delete {} of {} items", result.FailedDeletedItems.size(), Items.size()));
  return Any::Of(result);
}

Result<void> DeleteItems::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  // The message can contain text from the platform, so unprintable characters are escaped before
  // they reach the terminal.
  for (const auto& [name, err] : out->FailedDeletedItems)
    fctx.Printf("Failed to delete item {} with error: {}\n", fctx.Color().Bold(name),
                strconv::EscapeUnprintable(err));
  // Success lines only when nothing failed.
  if (!out->FailedDeletedItems.empty()) return {};
  if (!out->DeletedItems.empty()) {
    std::string joined;
    // Puts the comma before every name but the first: a and b give "a,b".
    for (const auto& n : out->DeletedItems) joined += (joined.empty() ? "" : ",") + n;
    fctx.Printf("Successfully deleted the following items: {}\n", strconv::EscapeUnprintable(joined));
  }
  fctx.Printf("Item(s) deleted successfully from {}\n", fctx.Color().Bold(out->Path));
  return {};
}

// ---- delete-personal-folder --------------------------------------------------------

Result<void> DeletePersonalFolder::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  // With curl set no question is asked; the confirmation has to be in the parameters already.
  if (curl) {
    if (FromCli) return {};
    return Fail(Errorf("you must pass the prompt validation to confirm deletion for unique identifier {}",
                       UniqueIdentifier));
  }
  auto answer = confirm(fmt::format(
      "Are you sure you want to delete the personal folder for the account identified by {} This action is "
      "irreversible. To confirm, please re-enter the unique identifier:",
      UniqueIdentifier));
  if (!answer) return Fail(answer.error());
  // An exact comparison: a difference in case or a stray space counts as no confirmation.
  if (*answer != UniqueIdentifier)
    return Fail(Errorf("the unique identifier you entered: {}, is not equal to the unique identifier in the "
                       "command input: {}",
                       *answer, UniqueIdentifier));
  // Records the confirmation in a reflected field, so it goes along with the command's parameters.
  FromCli = true;
  return {};
}

client::RunResult DeletePersonalFolder::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::DeletePersonalFolderByAdminInput in;
  in.UniqueIdentifier = UniqueIdentifier;
  in.AccessId = AccessId;
  if (auto r = client->DeletePersonalFolderByAdmin(in); !r) return r.error();
  // Reached only when the platform accepted the deletion; Output relies on that.
  ran = true;
  return Any::Of(deletePersonalFolderOutput{true});
}

Result<void> DeletePersonalFolder::Output(const client::RunContext&, cli::Context& fctx) {
  if (!ran) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("The personal folder for the account identified by {} has been successfully deleted.",
              fctx.Color().Bold(UniqueIdentifier));
  return {};
}

void RegisterDeleteItems(client::Registry& r) {
  // Each factory builds a fresh object, so out and ran start unset for every invocation.
  r.Register("delete-item", [] { return std::make_unique<DeleteItem>(); });
  r.Register("delete-items", [] { return std::make_unique<DeleteItems>(); });
  r.Register("delete-personal-folder", [] { return std::make_unique<DeletePersonalFolder>(); });
}

}  // namespace morvelin::commands
