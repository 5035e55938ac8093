// Item operations with work of their own on the client: the listings that
// join pages, the update that normalises the new name and joins the tags,
// and the replies handed out as an empty record when the service answers
// null.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/page_tokens.h"
#include "core/paged_list.h"
#include "infra/utils/utils.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/ops_helpers.h"

namespace morvelin::sdk::internal {

namespace {

// The page size asked for when joining pages and the caller gave none.
constexpr int64_t kJoinedPageSize = 1000;

// What a joined listing of items may hold before it gives up, in bytes: what
// decoding its pages holds (the items' records, their texts, lists and
// boxes), charged as it is allocated, so that no page, however small its
// reply, holds more than what is left. An account of 400,000 items with
// general information holds some 715 MB (two thirds of the bound) and
// lists in full; pages of ever new large items stop near 1 GiB, with room
// left in a 2 GiB address space for the printing.
constexpr size_t kJoinedMaxBytes = size_t{1} << 30;

bool pageEmpty(const types::ListItemsOutput& p) { return p.Items.empty(); }
bool pageEmpty(const types::ListItemsInPathOutput& p) { return p.Items.empty() && p.Folders.empty(); }

// The pages' lists as one list: a single page as it came, several moved
// into one, each page's room going back as the list fills.
template <class T>
std::vector<T> joinedList(PagedList<T>& pages) {
  auto& held = pages.Pages();
  std::vector<T> out;
  if (held.size() == 1) {
    out = std::move(held.front());
  } else if (!held.empty()) {
    out.reserve(pages.size());
    for (auto& page : held) {
      out.insert(out.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
      std::vector<T>().swap(page);
    }
  }
  pages.clear();
  return out;
}

// The lists of the pages joined so far, each page's list kept as it came:
// appending a page moves nothing, so a listing that grows to its bound never
// holds a list being copied into one twice its size. The items go to the
// caller's pages where it gave them, and are then never joined into one, or
// to the caller's taker of pages, and are then not kept at all.
struct Joined {
  template <class In>
  explicit Joined(In& in)
      : items(in.ItemPages != nullptr ? in.ItemPages : &own), take(std::move(in.TakeItemsPage)) {}
  Joined(const Joined&) = delete;
  Joined& operator=(const Joined&) = delete;

  Result<void> Add(types::ListItemsOutput& page) { return AddItems(page.Items); }
  Result<void> Add(types::ListItemsInPathOutput& page) {
    folders.AddPage(std::move(page.Folders));
    return AddItems(page.Items);
  }
  Result<void> AddItems(std::vector<types::Item>& page) {
    if (take) {
      MORVELIN_TRY_VOID(take(page));
      std::vector<types::Item>().swap(page);
      return {};
    }
    items->AddPage(std::move(page));
    return {};
  }
  void Into(types::ListItemsOutput& out) {
    if (items == &own) out.Items = joinedList(own);
  }
  void Into(types::ListItemsInPathOutput& out) {
    if (items == &own) out.Items = joinedList(own);
    out.Folders = joinedList(folders);
  }

  PagedList<types::Item> own;
  PagedList<types::Item>* items;
  std::function<Result<void>(std::vector<types::Item>&)> take;
  PagedList<std::string> folders;
};

// Asks for page after page until the service has no more: an empty page, no
// next token, no next page announced, or the token just sent handed back
// (that page is kept). `fetch(in)` asks for the page `in` names. One failing
// page fails the whole, and so do an older token handed back again (the
// pages would go round for ever), more pages than PageTokens allows, and
// more than kJoinedMaxBytes held by the pages' records: every page is
// decoded within what the pages before it left (what a taker of pages let
// go of too, so that the bound is the same whoever keeps the items). What
// the taker of pages returns as an error is the listing's.
template <class Out, class In, class Fetch>
Result<Out> joinPages(In in, Fetch&& fetch) {
  if (in.ItemsPerPage == 0) in.ItemsPerPage = kJoinedPageSize;
  Out out;
  Joined joined(in);
  const auto done = [&]() -> Result<Out> {
    joined.Into(out);
    return std::move(out);
  };
  json::DecodeBudget budget(kJoinedMaxBytes);
  in.ReplyBudget = &budget;
  PageTokens seen(in.PaginationToken);
  seen.HoldAtMost(SIZE_MAX, kJoinedMaxBytes);
  for (;;) {
    auto page = fetch(in);
    if (!page) {
      if (As<json::DecodeBudgetSpent>(page.error()) != nullptr)
        return Fail(seen.BytesBoundMet("failed to obtain items list"));
      return Fail(Wrapf(std::move(page).error(), "failed to obtain items list: {}"));
    }
    if (!*page || pageEmpty(**page)) return done();
    auto& p = **page;
    const bool last = p.NextPage.empty() || !p.HasNext || p.NextPage == in.PaginationToken;
    MORVELIN_TRY_VOID(joined.Add(p));
    out.NextPage = p.NextPage;
    if (last) return done();
    MORVELIN_TRY_VOID(seen.Next(p.NextPage, "failed to obtain items list"));
    in.PaginationToken = p.NextPage;
  }
}

// The reply as the service gave it; a null reply is an empty record.
template <class Out, class R>
Result<Out> orEmpty(R&& r) {
  if (!r) return Fail(std::move(r).error());
  if (!*r) return Out{};
  return std::move(**r);
}

// A single page, decoded within the bound of a joined listing unless the
// caller gave a budget of its own.
template <class Out, class In, class Fetch>
Result<Out> onePage(const In& in, Fetch&& fetch) {
  if (in.ReplyBudget != nullptr) return orEmpty<Out>(fetch(in));
  json::DecodeBudget budget(kJoinedMaxBytes);
  In bounded = in;
  bounded.ReplyBudget = &budget;
  return orEmpty<Out>(fetch(bounded));
}

}  // namespace

Result<types::UpdateItemOutput> ClientImpl::UpdateItem(const types::UpdateItemInput& in) {
  std::string newName = in.NewName;
  utils::TrimSpacesInObjectName(newName);
  MORVELIN_TRY(creds, GetDUZCreds());
  duz::UpdateItemRequestParams params;
  params.ItemID = in.ItemID;
  params.CurrentItemName = in.Name;
  params.NewItemName = newName;
  params.ItemMetadata = in.Metadata;
  params.ProtectionKeyName = in.ProtectionKey;
  params.AddTags = joinTags(in.AddTags);
  params.RemoveTags = joinTags(in.RemoveTags);
  params.ItemProtected = in.ItemProtected;
  params.ItemAccessibility = in.ItemAccessibility;
  params.ItemCustomFieldsDetails = in.ItemCustomFieldsDetails;
  params.InternalUse = in.InternalUse;
  return duzApi_->UpdateItem(creds, params, in.Body);
}

Result<types::DeleteItemOutput> ClientImpl::DeleteItem(const types::DeleteItemInput& in) {
  // The forced deletion and the KMIP mark are not part of the request.
  duz::DeleteItemRequestParams params;
  params.ItemName = in.Name;
  params.ItemVersion = in.Version;
  params.DeleteInDays = in.DeleteInDays;
  params.DeleteImmediately = in.DeleteImmediately;
  params.ItemAccessibility = in.ItemAccessibility;
  params.DeletedInProvider = in.DeletedInProvider;
  MORVELIN_TRY(creds, GetDUZCreds());
  return orEmpty<types::DeleteItemOutput>(duzApi_->DeleteItem(params, creds));
}

Result<types::ListItemsOutput> ClientImpl::ListItems(const types::ListItemsInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  const auto fetch = [&](const types::ListItemsInput& page) { return duzApi_->ListItems(creds, page); };
  if (!in.WithPagination) return onePage<types::ListItemsOutput>(in, fetch);
  return joinPages<types::ListItemsOutput>(in, fetch);
}

Result<types::ListItemsInPathOutput> ClientImpl::ListItemsInPath(const types::ListItemsInPathInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  const auto fetch = [&](const types::ListItemsInPathInput& page) { return duzApi_->ListItemsInPath(creds, page); };
  if (!in.WithPagination) return onePage<types::ListItemsInPathOutput>(in, fetch);
  return joinPages<types::ListItemsInPathOutput>(in, fetch);
}

Result<types::GetTagsOutput> ClientImpl::GetTags(const types::GetTagsInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  return orEmpty<types::GetTagsOutput>(duzApi_->GetTags(creds, in.ItemName, in.ItemAccessibility));
}

}  // namespace morvelin::sdk::internal
