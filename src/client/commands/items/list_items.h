// list-items: the items the caller may see, filtered and paged; get-tags:
// the tags of one item.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "core/duration.h"
#include "core/error.h"
#include "infra/cache_frontend/cache.h"
#include "infra/types/item_operations.h"

namespace morvelin::client {
class Registry;
}
namespace morvelin::gateway::requests {
class SubClaimsProvider;
}

namespace morvelin::commands {

struct ListItems : client::Command<ListItems>,
                   client::RunnerCommand,
                   client::PreRunner,
                   client::ItemAccessibility,
                   client::Profile,
                   client::Cmd {
  std::vector<std::string> Types;
  std::vector<types::ItemType> ItemsTypes;
  std::vector<std::string> SubTypesV2;
  std::vector<std::string> SubTypes;
  std::vector<types::ItemSubType> ItemsSubTypes;
  std::string Filter;
  std::string MultiFieldFilter;
  std::string Tag;
  std::string Path;
  bool CurrentFolder = false;
  bool TvxOnly = false;
  bool KvtOnly = false;
  bool BasicData = false;
  int64_t ModifiedAfterDate = 0;
  std::string PaginationToken;
  std::string AutoPagination = "enabled";

  void Reflect(reflect::DeferredFields auto& f) {
    f("Types", Types,
      R"(cli:"t,type" usage:"The item types list of the requested items. In case it is empty, all types of items will be returned. options: [key, static-secret, dynamic-secret, rotated-secret, ssh-cert-issuer, pki-cert-issuer, classic-key, oidc-app, certificate, wdx]" json:"type")");
    f("SubTypesV2", SubTypesV2, R"(cli:"sub-types" usage:"Optional the items sub types" json:"sub-types")");
    f("SubTypes", SubTypes,
      R"(cli:"sub-types-bc" hidden:"true" usage:"Optional the items sub types" json:"sub_types")");
    f("Filter", Filter, R"(cli:"filter" usage:"Filter by item name or part of it " json:"filter")");
    f("MultiFieldFilter", MultiFieldFilter,
      R"(cli:"advanced-filter" usage:"Filter by item name/username/website or part of it " json:"advanced-filter")");
    f("Tag", Tag, R"(cli:"tag" usage:"Filter by item tag" json:"tag")");
    f("Path", Path, R"(cli:"path" usage:"Path to folder " json:"path")");
    f("CurrentFolder", CurrentFolder,
      R"x(cli:"current-folder" dft:"false" usage:"List only items in the current folder (excludes subfolders)" json:"current-folder")x");
    f("TvxOnly", TvxOnly,
      R"(cli:"tvx-only" dft:"false" usage:"Filter by items with TVX functionality enabled" json:"tvx-only")");
    f("KvtOnly", KvtOnly,
      R"(cli:"kvt-only" dft:"false" usage:"Filter by items with KVT functionality enabled" json:"kvt-only")");
    f("BasicData", BasicData,
      R"(cli:"minimal-view" dft:"false" usage:"Show only basic information of the items" json:"minimal-view")");
    f("ModifiedAfterDate", ModifiedAfterDate,
      R"x(cli:"modified-after" usage:"List only secrets modified after specified date (in unix time)" json:"modified-after")x");
    f.Embed("ItemAccessibility", static_cast<client::ItemAccessibility&>(*this));
    f("PaginationToken", PaginationToken,
      R"(cli:"pagination-token" usage:"Next page reference" json:"pagination-token")");
    f("AutoPagination", AutoPagination,
      R"(cli:"auto-pagination" dft:"enabled" usage:"Retrieve all items using pagination, when disabled retrieving only first 1000 items" json:"auto-pagination")");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "list-items"; }
  std::string Endpoint() const { return "list-items"; }
  std::string Desc() const override { return "List items"; }
  std::string Text() const override { return "List of all accessible items"; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;

  // The offline list: the names this caller has values cached under, or
  // under the proactive cache the cached items the caller may list.
  Result<types::ListItemsOutput> listItemsFromCache(sdk::Client* client);
  Result<types::ListItemsOutput> listItemsFromNewProactiveCache(gateway::requests::SubClaimsProvider& who);

  // Set by PreRun where the program prints the listing itself: a joined
  // listing's pages are then encoded as they come (EncodedItemsOutput).
  bool encodePagesAsTheyCome_ = false;
};

// The proactive cache's index of cached items, kept for
// LIST_ITEM_OFFLINE_CACHE_TTL (default 30 minutes; 0: rebuilt every time)
// between offline lists; an online list drops it.
void applyListItemOfflineCacheTTLFromEnv();
void configureListItemOfflineCache(Duration ttl);
Result<std::map<std::string, cache::RedisCacheItemMetadata>> getOrWarmListItemOfflineIndex();
void clearOfflineListIndexAfterOnlineList();

struct GetTags : client::Command<GetTags>, client::RunnerCommand, client::Profile, client::Cmd {
  std::string ItemName;

  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemName", ItemName, R"(cli:"*n,name" nonBlank:"true" usage:"The item name" json:"name" prefixed:"true")");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "get-tags"; }
  std::string Endpoint() const { return "get-tags"; }
  std::string Desc() const override { return "Get tags"; }
  std::string Text() const override { return ""; }

  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

void RegisterListItems(client::Registry& r);

}  // namespace morvelin::commands
