#include "client/commands/items/list_items.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "client/cache/cache.h"
#include "client/commands/items/describe_item.h"
#include "client/commands/common/proactive_roads.h"
#include "client/registry.h"
#include "client/runner.h"
#include "core/env_count.h"
#include "core/json_stream.h"
#include "core/page_tokens.h"
#include "core/paged_list.h"
#include "core/strconv.h"
#include "infra/log/log.h"
#include "infra/utils/utils.h"
#include "sdk/internal/caches.h"

namespace morvelin::commands {

namespace {

constexpr int64_t kItemsPerPage = 1000;

// The platform item types each --type word stands for.
const std::map<std::string, std::vector<std::string>>& typeWords() {
  static const std::map<std::string, std::vector<std::string>> m = {
      {"key",
       {"AES128GCM", "AES256GCM", "AES128SIV", "AES256SIV", "AES128CBC", "AES256CBC", "RSA1024", "RSA2048", "RSA3072",
        "RSA4096"}},
      {"static-secret", {"STATIC_SECRET"}},
      {"dynamic-secret", {"DYNAMIC_SECRET"}},
      {"rotated-secret", {"ROTATED_SECRET"}},
      {"ssh-cert-issuer", {"SSH_CERT_ISSUER"}},
      {"pki-cert-issuer", {"PKI_CERT_ISSUER"}},
      {"classic-key", {"CLASSIC_KEY"}},
      {"oidc-app", {"OIDC_CLIENT"}},
      {"oidc-client", {"OIDC_CLIENT"}},
      {"certificate", {"CERTIFICATE"}},
      {"wdx", {"ESM"}},
      {"qjn", {"ESM"}},
  };
  return m;
}

void updateItemsDisplay(std::vector<types::Item>& items) {
  for (auto& item : items) updateItemDisplay(item);
}
void updateItemsDisplay(PagedList<types::Item>& items) { items.ForEach(updateItemDisplay); }

// A joined listing as it prints: the record of a listing at a path, its
// items kept in the pages they came in, so that none is held twice.
struct JoinedItemsOutput : types::ItemsInPathListing<PagedList<types::Item>> {};
// The same as the program prints it itself: its items kept as their text,
// each page encoded as it comes and its records let go, so that what the
// listing holds is less than what it prints. Its text is that of the
// record above.
struct EncodedItemsOutput : types::ItemsInPathListing<json::EncodedList> {};

// A joined listing the client's own rules stopped (more than it may hold,
// more pages than it reads) already says "failed to obtain items list"; it
// is told once, with the way to list the rest a page at a time.
std::optional<Error> stoppedListing(const Error& e) {
  const auto* stopped = e.As<ListingStopped>();
  if (stopped == nullptr) return std::nullopt;
  if (stopped->verdict == PageTokenSet::Verdict::Repeated) return e;
  return Error(e.Message() +
               "; list the items a page at a time instead: run list-items with --auto-pagination disabled, then "
               "again with --pagination-token set to each \"next_page\" it prints");
}

}  // namespace

Result<void> ListItems::PreRun(const client::RunContext&, cli::Context& fctx, bool curl) {
  // What the program prints itself may be kept as its text; a jq
  // expression is run over the listing's records, and a gateway's reply
  // is encoded as it chooses.
  encodePagesAsTheyCome_ = !curl && fctx.HTTPResponse() == nullptr && JQExpression.empty();
  if (!SubTypesV2.empty()) SubTypes = SubTypesV2;
  for (const auto& word : Types) {
    auto it = typeWords().find(word);
    if (it == typeWords().end())
      return Fail(Errorf(
          "invalid requested type '{}'; valid options are: [key, static-secret, dynamic-secret, rotated-secret, "
          "ssh-cert-issuer, pki-cert-issuer, classic-key, oidc-app, certificate, wdx]",
          word));
    for (const auto& t : it->second) ItemsTypes.emplace_back(t);
  }
  std::transform(AutoPagination.begin(), AutoPagination.end(), AutoPagination.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (AutoPagination.empty()) AutoPagination = "enabled";
  if (AutoPagination != "enabled" && AutoPagination != "disabled")
    return Fail("AutoPagination parameter must be \"enabled\" or \"disabled\"");
  for (const auto& word : SubTypes) {
    if (word != "generic" && word != "password" && word != "file")
      return Fail(Errorf("invalid requested sub type '{}'; valid options are: [generic, password, file]", word));
    ItemsSubTypes.emplace_back(word);
  }
  if (ModifiedAfterDate != 0) {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    if (ModifiedAfterDate > now.count()) return Fail("modified-after is not a valid - timestamp is in the future");
  }
  return {};
}

namespace {

using offlineIndex = std::map<std::string, cache::RedisCacheItemMetadata>;
constexpr const char* kOfflineIndexKey = "list-item-offline-index";

// One entry with an expiry; no store at all when the lifetime is 0.
struct offlineIndexStore {
  std::mutex mu;
  bool enabled = true;
  Duration ttl = Minutes(30);
  std::optional<offlineIndex> entry;
  std::chrono::steady_clock::time_point expires;
  // Concurrent rebuilds become one; nothing of a result is kept by it.
  sdk::internal::Funnel<offlineIndex> rebuilds{Duration(0)};

  std::optional<offlineIndex> Get() {
    std::lock_guard lock(mu);
    if (entry && std::chrono::steady_clock::now() >= expires) entry.reset();
    return entry;
  }
  void Set(offlineIndex index) {
    std::lock_guard lock(mu);
    entry = std::move(index);
    expires = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ttl.ns);
  }
  void Remove() {
    std::lock_guard lock(mu);
    entry.reset();
  }
  bool Enabled() {
    std::lock_guard lock(mu);
    return enabled;
  }
};

offlineIndexStore& indexState() {
  static offlineIndexStore s;
  return s;
}

}  // namespace

void configureListItemOfflineCache(Duration ttl) {
  auto& s = indexState();
  std::lock_guard lock(s.mu);
  s.ttl = ttl;
  s.enabled = ttl.ns > 0;
  s.entry.reset();
}

void applyListItemOfflineCacheTTLFromEnv() {
  Duration ttl = Minutes(30);
  const char* v = std::getenv("LIST_ITEM_OFFLINE_CACHE_TTL");
  if (v != nullptr && *v != '\0') {
    if (auto d = ParseDuration(utils::TrimSpace(v))) ttl = d->ns < 0 ? Duration(0) : *d;
    // Far above honest use (a week): past it, the bound is taken.
    std::string warning;
    ttl = WithinEnvBound("LIST_ITEM_OFFLINE_CACHE_TTL", v, ttl, Hours(7 * 24), &warning);
    if (!warning.empty()) log::Warn(warning);
  }
  configureListItemOfflineCache(ttl);
}

Result<offlineIndex> getOrWarmListItemOfflineIndex() {
  auto& s = indexState();
  if (!s.Enabled()) return gateway::requests::CachedSecretsMetadata();
  if (auto hit = s.Get()) return *hit;
  return s.rebuilds.Execute(kOfflineIndexKey, [&s]() -> Result<offlineIndex> {
    if (auto hit = s.Get()) return *hit;
    // A failed scan is handed on and nothing is kept: an index short of
    // what the scan did not reach would be served for its whole lifetime.
    MORVELIN_TRY(index, gateway::requests::CachedSecretsMetadata());
    s.Set(index);
    return index;
  });
}

void clearOfflineListIndexAfterOnlineList() {
  if (!client::cache::Enabled() || !gateway::requests::IsNewProActiveCacheEnabled()) return;
  indexState().Remove();
}

Result<types::ListItemsOutput> ListItems::listItemsFromNewProactiveCache(gateway::requests::SubClaimsProvider& who) {
  types::ListItemsOutput out;
  // The index knows no modification dates.
  if (ModifiedAfterDate != 0) return out;
  std::string path = utils::TrimSpace(Path);
  std::string filter = utils::TrimSpace(Filter);
  if (path.empty() && filter.size() > 1 && filter.front() == '/') {
    path = filter;
    filter.clear();
  }
  if (!path.empty() && path.front() != '/') path.insert(0, "/");

  Result<offlineIndex> index =
      path.empty() ? getOrWarmListItemOfflineIndex() : gateway::requests::ListItemsByPathFromCache(path);
  if (!index) return Fail(index.error());
  auto allowed = gateway::requests::FilterAllowedSecretsFromCache(who, *index);
  if (!allowed) return Fail(allowed.error());
  for (const auto& [itemPath, info] : *allowed) {
    if (!path.empty() && !itemPath.starts_with(path)) continue;
    if (!filter.empty() && itemPath.find(filter) == std::string::npos) continue;
    if (!MultiFieldFilter.empty() && itemPath.find(MultiFieldFilter) == std::string::npos) continue;
    if (info.ItemType == "CLASSIC_KEY" && !Tag.empty() &&
        std::find(info.Tags.begin(), info.Tags.end(), Tag) == info.Tags.end())
      continue;
    if (!ItemsTypes.empty() && std::none_of(ItemsTypes.begin(), ItemsTypes.end(),
                                            [&](const types::ItemType& t) { return t == info.ItemType; }))
      continue;
    types::Item item;
    item.ItemName = itemPath;
    item.ItemType = types::ItemType(info.ItemType);
    item.ItemID = info.ItemID;
    item.DisplayId = info.DisplayId;
    item.Tags = info.Tags;
    out.Items.push_back(std::move(item));
  }
  return out;
}

Result<types::ListItemsOutput> ListItems::listItemsFromCache(sdk::Client* client) {
  if (gateway::requests::IsNewProActiveCacheEnabled()) {
    clientSubClaims who(client);
    return listItemsFromNewProactiveCache(who);
  }
  std::string path = Path;
  if (!path.empty() && path.front() != '/') path.insert(0, "/");
  auto callerKey = GetSecretCacheKey(client);
  if (!callerKey) return Fail(callerKey.error());
  types::ListItemsOutput out;
  MORVELIN_TRY(keys, client::cache::Keys());
  for (const auto& [key, _] : keys) {
    if (key.find(*callerKey) == std::string::npos) continue;
    auto parts = client::cache::UnCalcGetSecretCacheKey(key);
    if (!parts) continue;
    size_t start = 0;
    while (start <= parts->names.size()) {
      size_t pos = parts->names.find(',', start);
      if (pos == std::string::npos) pos = parts->names.size();
      std::string name = parts->names.substr(start, pos - start);
      start = pos + 1;
      if (!path.empty() && ("/" + name).rfind(path, 0) != 0) continue;
      if (!Filter.empty() && name.find(Filter) == std::string::npos) continue;
      if (!MultiFieldFilter.empty() && name.find(MultiFieldFilter) == std::string::npos) continue;
      types::Item item;
      item.ItemName = name.starts_with("/") ? name.substr(1) : name;
      item.ItemType = types::ItemType(parts->valueType);
      out.Items.push_back(std::move(item));
    }
  }
  return out;
}

client::RunResult ListItems::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client::cache::Enabled() && !client::cache::HasDUZConnectivity()) {
    auto cached = listItemsFromCache(client);
    if (!cached) return cached.error();
    return Any::Of(*cached);
  }
  clearOfflineListIndexAfterOnlineList();
  if (client == nullptr) return Error("no platform client");
  const bool withPagination = AutoPagination == "enabled";
  // A joined listing's items, page by page, as records or as their text.
  PagedList<types::Item> pages;
  json::EncodedList encoded;
  const auto encodePage = [&encoded](std::vector<types::Item>& page) -> Result<void> {
    for (auto& item : page) {
      updateItemDisplay(item);
      MORVELIN_TRY_VOID(encoded.Append(item));
    }
    return {};
  };
  const bool encoding = withPagination && encodePagesAsTheyCome_;

  // The filters and paging both listings take.
  auto fillCommon = [&](auto& in) {
    in.ItemTypes = ItemsTypes;
    in.ItemSubTypes = ItemsSubTypes;
    in.Filter = Filter;
    in.Tag = Tag;
    in.PaginationToken = PaginationToken;
    in.ItemAccessibility = GetItemAccessibility();
    in.BasicData = BasicData;
    in.TvxOnly = TvxOnly;
    in.KvtOnly = KvtOnly;
    in.MultiFieldFilter = MultiFieldFilter;
    in.ModifiedAfterDate = ModifiedAfterDate;
    in.ItemsPerPage = kItemsPerPage;
    in.WithPagination = withPagination;
    in.ItemPages = withPagination && !encoding ? &pages : nullptr;
    if (encoding) in.TakeItemsPage = encodePage;
  };

  if (!Path.empty()) {
    types::ListItemsInPathInput in;
    fillCommon(in);
    in.Path = Path;
    in.IncludesFolders = true;
    in.CurrentFolder = CurrentFolder;
    auto res = client->ListItemsInPath(in);
    if (!res) {
      if (auto stopped = stoppedListing(res.error())) return Wrapf(*stopped, "failed to obtain items in path list: {}");
      return Wrapf(res.error(), "failed to obtain items in path list: {}");
    }
    if (encoded.size() > 0) {
      return Any::Of(
          EncodedItemsOutput{{std::move(encoded), std::move(res->Folders), std::move(res->NextPage), res->HasNext}});
    }
    if (!pages.empty()) {
      updateItemsDisplay(pages);
      return Any::Of(JoinedItemsOutput{{std::move(pages), std::move(res->Folders), std::move(res->NextPage), res->HasNext}});
    }
    if (!res->Items.empty() || !res->Folders.empty()) {
      updateItemsDisplay(res->Items);
      return Any::Of(std::move(*res));
    }
    return Any::Of(types::ListItemsInPathOutput{});
  }

  types::ListItemsInput in;
  fillCommon(in);
  auto res = client->ListItems(in);
  if (!res) {
    if (auto stopped = stoppedListing(res.error())) return *stopped;
    return Wrapf(res.error(), "failed to obtain items list: {}");
  }
  if (encoded.size() > 0) return Any::Of(EncodedItemsOutput{{std::move(encoded), {}, std::move(res->NextPage), false}});
  if (!pages.empty()) {
    updateItemsDisplay(pages);
    return Any::Of(JoinedItemsOutput{{std::move(pages), {}, std::move(res->NextPage), false}});
  }
  types::ListItemsInPathOutput out;
  if (!res->Items.empty()) {
    out.Items = std::move(res->Items);
    updateItemsDisplay(out.Items);
    out.NextPage = std::move(res->NextPage);
  }
  return Any::Of(std::move(out));
}

client::RunResult GetTags::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::GetTagsInput in;
  in.ItemName = ItemName;
  auto res = client->GetTags(in);
  if (!res) return Wrapf(res.error(), "failed to obtain tags: {}");
  return Any::Of(res->Tags);
}

void RegisterListItems(client::Registry& r) {
  r.Register("list-items", [] { return std::make_unique<ListItems>(); });
  applyListItemOfflineCacheTTLFromEnv();
  r.Register("get-tags", [] { return std::make_unique<GetTags>(); });
}

}  // namespace morvelin::commands
