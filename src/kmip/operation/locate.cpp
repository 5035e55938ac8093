// Locate: the objects of this server by Name or Unique Identifier, each
// shown only when the caller may locate it.
#include "core/urlx.h"
#include "infra/morvelin_api/common/api_error.h"
#include "kmip/operation/dispatcher.h"
#include "kmip/protocol/kmip20.h"

namespace morvelin::kmip::operation {

namespace {

struct locateRequest {
  std::string UniqueIdentifier;
  std::string Name;
};

// Both protocol generations carry the same Attributes type, so only the place to find the list
// differs and the rest reads one list. An absent attribute, or one holding another variant type,
// leaves its field empty, and empty means "not constrained by this" to locate.
Result<locateRequest> extractLocateRequest(const RequestBatchItem& item) {
  const Attributes* list = nullptr;
  if (const auto* v1 = dynamic_cast<const kmip::LocateRequest*>(item.RequestPayload.get())) {
    list = &v1->Attributes;
  } else if (const auto* v2 = dynamic_cast<const kmip20::LocateRequest*>(item.RequestPayload.get())) {
    list = &v2->Attributes.Values;
  } else {
    return Fail(Wrapf(ErrInvalidRequestPayload(), "locate has type '{}': {}",
                      item.RequestPayload ? std::string(item.RequestPayload->TypeName()) : "<nil>"));
  }
  locateRequest req;
  const Value name = Get(*list, "Name");
  if (const auto* n = std::get_if<Name>(&name)) req.Name = n->Value;
  const Value uid = Get(*list, "Unique Identifier");
  if (const auto* s = std::get_if<std::string>(&uid)) req.UniqueIdentifier = *s;
  return req;
}

// Only an ApiError with the not-found code counts. Other failures stay errors, so an outage is not
// reported as an empty result.
bool isNotFound(const Error& e) {
  const auto* api = As<common::ApiError>(e);
  return api != nullptr && api->ErrorCode == common::ErrCodeNotFound;
}

// The items a request names. A name or identifier that names nothing finds
// nothing, as one the caller may not see does.
Result<std::vector<types::Item>> locate(const dispatcher& d, const locateRequest& req) {
  std::string itemName;
  if (!req.UniqueIdentifier.empty()) {
    // The lookup needs the bare identifier: a request for "<id>_pub" is described as "<id>".
    const auto fixedId = extractKeyFixedIdAndType(req.UniqueIdentifier).first;
    types::DescribeItemInput in;
    in.DisplayId = fixedId;
    auto out = d.Client->DescribeItem(in);
    if (!out) {
      if (isNotFound(out.error())) return std::vector<types::Item>{};
      return Fail(Wrapf(out.error(), "failed to get object with id '{}': {}", req.UniqueIdentifier));
    }
    // Requiring the same DisplayId rejects an answer about another item. Returning on an empty
    // name lets the code below read an empty itemName as "no identifier was given".
    if (out->Item && out->Item->DisplayId == fixedId) itemName = out->Item->ItemName;
    if (itemName.empty()) return std::vector<types::Item>{};
  }
  auto root = d.Authorizer->Root();
  if (!root) return Fail(Wrapf(root.error(), "can't determine server root path: {}"));
  // A root of "/kmip/srv" gives "/kmip/srv/data"; an empty root gives the relative path "data".
  const std::string data = urlx::PathClean(root->empty() ? "data" : *root + "/data");
  if (!req.Name.empty()) {
    const std::string named = urlx::PathClean(data + "/" + req.Name);
    // With both fields given they must agree: the path built from the name has to equal the path
    // found by identifier, or the result is empty.
    if (!req.UniqueIdentifier.empty() && itemName != named) return std::vector<types::Item>{};
    itemName = named;
  }
  if (!itemName.empty()) {
    types::DescribeItemInput in;
    // An identifier request arrives here too and is described again by path; the item returned
    // comes from this second answer.
    in.Name = itemName;
    auto out = d.Client->DescribeItem(in);
    if (!out) {
      if (isNotFound(out.error())) return std::vector<types::Item>{};
      return Fail(Wrapf(out.error(), "failed to get object '{}': {}", itemName));
    }
    if (out->Item && out->Item->ItemName == itemName) return std::vector<types::Item>{*out->Item};
    return std::vector<types::Item>{};
  }
  // Reached only when the request gave neither a name nor an identifier.
  types::ListItemsInput list;
  list.Filter = data;
  auto listed = d.Client->ListItems(list);
  if (!listed) return Fail(Wrapf(listed.error(), "failed to list objects: {}"));
  return listed->Items;
}

}  // namespace

Response dispatcher::Locate(const RequestContext& ctx, const RequestBatchItem& batchItem) const {
  log("KMIP: locate");
  auto req = extractLocateRequest(batchItem);
  if (!req) return Fail(Wrapf(req.error(), "invalid locate request: {}"));
  log("KMIP: locate " + req->UniqueIdentifier + " " + req->Name);
  auto items = locate(*this, *req);
  if (!items) return Fail(Wrapf(items.error(), "failed to locate objects: {}"));
  auto resp = std::make_shared<LocateResponse>();
  // Authorization runs per item after the lookup, on the item's full path. A refusal only drops
  // the item, so the caller gets a successful response with fewer identifiers.
  for (const auto& item : *items)
    if (Authorizer->Authorize(item.ItemName, std::string(AuthorizeName(8)), ctx.SessionAuth))
      resp->UniqueIdentifiers.push_back(item.DisplayId);
  log(fmt::format("KMIP: locate complete id: {}, name: {}, items found {}", req->UniqueIdentifier, req->Name,
                  resp->UniqueIdentifiers.size()));
  return std::shared_ptr<Payload>(std::move(resp));
}

}  // namespace morvelin::kmip::operation
