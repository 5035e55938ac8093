// Item operations with work of their own on the client: the listings that
// join pages, the update that normalises the new name and joins the tags,
// and the replies handed out as an empty record when the service answers
// null.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/json.h"
#include "core/page_tokens.h"
#include "infra/utils/utils.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/ops_helpers.h"

namespace morvelin::sdk::internal {

namespace {

// The page size asked for when joining pages and the caller gave none.
constexpr int64_t kJoinedPageSize = 1000;

// What a joined listing of items holds before it gives up. An item's record
// takes some 8 KiB in memory beside its own bytes, so twenty-five thousand
// of them (more than an account lists in one run) are some 200 MB, and with
// at most 128 MiB of their bytes and the growth of the list that holds them
// the process stays near half a gigabyte.
constexpr size_t kJoinedMaxItems = 25000;
constexpr size_t kJoinedMaxBytes = size_t{128} << 20;

// Room for `more` records: doubled as usual, but never far past what the
// listing may hold, since growing copies the records into a new block while
// the old one is still held.
template <class T>
void growFor(std::vector<T>& v, size_t more) {
  const size_t need = v.size() + more;
  if (need <= v.capacity()) return;
  v.reserve(std::max(need, std::min(2 * v.capacity(), kJoinedMaxItems + more)));
}

bool pageEmpty(const types::ListItemsOutput& p) { return p.Items.empty(); }
bool pageEmpty(const types::ListItemsInPathOutput& p) { return p.Items.empty() && p.Folders.empty(); }

size_t pageItems(const types::ListItemsOutput& p) { return p.Items.size(); }
size_t pageItems(const types::ListItemsInPathOutput& p) { return p.Items.size() + p.Folders.size(); }

// The bytes a page's items (and folders) take, as the service would encode
// them: what the joined listing holds of it beyond the records themselves.
// Items that cannot be encoded fail the listing rather than count as none.
Result<size_t> pageBytes(const types::ListItemsOutput& p) {
  MORVELIN_TRY(text, json::Marshal(p.Items));
  return text.size();
}
Result<size_t> pageBytes(const types::ListItemsInPathOutput& p) {
  MORVELIN_TRY(text, json::Marshal(p.Items));
  size_t n = text.size();
  for (const auto& f : p.Folders) n += f.size();
  return n;
}

void appendPage(types::ListItemsOutput& out, types::ListItemsOutput& page) {
  growFor(out.Items, page.Items.size());
  for (auto& it : page.Items) out.Items.push_back(std::move(it));
}
void appendPage(types::ListItemsInPathOutput& out, types::ListItemsInPathOutput& page) {
  growFor(out.Items, page.Items.size());
  for (auto& it : page.Items) out.Items.push_back(std::move(it));
  for (auto& f : page.Folders) out.Folders.push_back(std::move(f));
}

// Asks for page after page until the service has no more: an empty page, no
// next token, no next page announced, or the token just sent handed back
// (that page is kept). `fetch(in)` asks for the page `in` names. One failing
// page fails the whole, and so do an older token handed back again (the
// pages would go round for ever) and a listing past PageTokens' bounds of
// pages, items or bytes.
template <class Out, class In, class Fetch>
Result<Out> joinPages(In in, Fetch&& fetch) {
  if (in.ItemsPerPage == 0) in.ItemsPerPage = kJoinedPageSize;
  Out out;
  PageTokens seen(in.PaginationToken);
  seen.HoldAtMost(kJoinedMaxItems, kJoinedMaxBytes);
  for (;;) {
    auto page = fetch(in);
    if (!page) return Fail(Wrapf(std::move(page).error(), "failed to obtain items list: {}"));
    if (!*page || pageEmpty(**page)) return out;
    auto& p = **page;
    const bool last = p.NextPage.empty() || !p.HasNext || p.NextPage == in.PaginationToken;
    // The last page is not measured: nothing is asked after it.
    const size_t items = pageItems(p);
    size_t bytes = 0;
    if (!last) {
      auto measured = pageBytes(p);
      if (!measured) return Fail(Wrapf(std::move(measured).error(), "failed to obtain items list: {}"));
      bytes = *measured;
    }
    appendPage(out, p);
    out.NextPage = p.NextPage;
    if (last) return out;
    MORVELIN_TRY_VOID(seen.Next(p.NextPage, "failed to obtain items list"));
    MORVELIN_TRY_VOID(seen.Hold(items, bytes, "failed to obtain items list"));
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
  if (!in.WithPagination) return orEmpty<types::ListItemsOutput>(duzApi_->ListItems(creds, in));
  return joinPages<types::ListItemsOutput>(
      in, [&](const types::ListItemsInput& page) { return duzApi_->ListItems(creds, page); });
}

Result<types::ListItemsInPathOutput> ClientImpl::ListItemsInPath(const types::ListItemsInPathInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  if (!in.WithPagination) return orEmpty<types::ListItemsInPathOutput>(duzApi_->ListItemsInPath(creds, in));
  return joinPages<types::ListItemsInPathOutput>(
      in, [&](const types::ListItemsInPathInput& page) { return duzApi_->ListItemsInPath(creds, page); });
}

Result<types::GetTagsOutput> ClientImpl::GetTags(const types::GetTagsInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  return orEmpty<types::GetTagsOutput>(duzApi_->GetTags(creds, in.ItemName, in.ItemAccessibility));
}

}  // namespace morvelin::sdk::internal
