/*
 * Answers API operations from records held in memory as JSON maps. Tests seed them with the Add
 * methods, and Answer picks a branch by the operation's name, reading and changing the same
 * records under mu_. Secret values live apart from the items, in values_, keyed by item name, so a
 * branch that renames or removes an item has to update both. List does the name filter and the
 * paging for the list operations, except those for gateways and qjn secrets.
 */
#include "fake/gateway/v2_store.h"

#include <algorithm>

#include "core/json.h"

namespace morvelin::fake {
namespace {

// Text that is not a JSON object gives an empty map, so a malformed seed becomes a record without
// a name and raises no error.
AnyMap Parse(const std::string& json) {
  auto v = json::ParseAny(json);
  const AnyMap* m = v ? v->As<AnyMap>() : nullptr;
  return m != nullptr ? *m : AnyMap();
}

// A missing key and a value that is not a string both read as "", so callers cannot tell them from
// an empty string.
std::string Text(const AnyMap& m, const std::string& key) {
  auto it = m.find(key);
  const std::string* s = it == m.end() ? nullptr : it->second.As<std::string>();
  return s != nullptr ? *s : "";
}

// Only a JSON true counts; the string "true" reads as false here.
bool Flag(const AnyMap& m, const std::string& key) {
  auto it = m.find(key);
  const bool* b = it == m.end() ? nullptr : it->second.As<bool>();
  return b != nullptr && *b;
}

// Elements that are not strings are skipped, and the others keep their order.
std::vector<std::string> Texts(const AnyMap& m, const std::string& key) {
  std::vector<std::string> out;
  auto it = m.find(key);
  const AnyList* l = it == m.end() ? nullptr : it->second.As<AnyList>();
  if (l != nullptr)
    for (const Any& e : *l)
      if (const std::string* s = e.As<std::string>()) out.push_back(*s);
  return out;
}

Reply JsonReply(int status, const Any& v) { return Reply::Json(status, json::Marshal(v).value_or("{}")); }
Reply Error(int status, const std::string& message) {
  return Reply::Json(status, json::Marshal(Any::Of(AnyMap{{"error", Any::Of(message)}})).value_or("{}"));
}
Reply NotFound(const std::string& what) { return Error(404, what + " not found"); }

AnyList TextList(const std::vector<std::string>& v) {
  AnyList out;
  for (const auto& s : v) out.push_back(Any::Of(s));
  return out;
}

// The pointer leads into the vector, so it holds only while mu_ is held and no record is added or
// erased. With duplicate names the first record wins.
AnyMap* Find(std::vector<AnyMap>& records, const std::string& key, const std::string& name) {
  for (AnyMap& r : records)
    if (Text(r, key) == name) return &r;
  return nullptr;
}

}  // namespace

void FakeV2Store::AddItem(const std::string& json) {
  std::lock_guard lock(mu_);
  AnyMap m = Parse(json);
  // An id in the seed is kept. Others get the next number, stored as a double because DescribeItem
  // compares ids as doubles.
  if (m.find("item_id") == m.end()) m["item_id"] = Any::Of(static_cast<double>(++nextId_));
  items_.push_back(std::move(m));
}
void FakeV2Store::AddAuthMethod(const std::string& json) {
  std::lock_guard lock(mu_);
  authMethods_.push_back(Parse(json));
}
void FakeV2Store::AddRole(const std::string& json) {
  std::lock_guard lock(mu_);
  roles_.push_back(Parse(json));
}
void FakeV2Store::AddTarget(const std::string& json) {
  std::lock_guard lock(mu_);
  targets_.push_back(Parse(json));
}
void FakeV2Store::AddGroup(const std::string& json) {
  std::lock_guard lock(mu_);
  groups_.push_back(Parse(json));
}
void FakeV2Store::AddGateway(const std::string& json) {
  std::lock_guard lock(mu_);
  gateways_.push_back(Parse(json));
}
void FakeV2Store::AddQjnSecret(const std::string& qjnName, const std::string& json) {
  std::lock_guard lock(mu_);
  // The first secret creates the entry; for a name without one, QjnList answers 404.
  qjnSecrets_[qjnName].push_back(Parse(json));
}
void FakeV2Store::SetPageSize(size_t n) {
  std::lock_guard lock(mu_);
  // With a size of 0 each page would be empty and still announce a next one, so a client that
  // follows the pages would never finish.
  pageSize_ = n == 0 ? 1 : n;
}

std::string FakeV2Store::Item(const std::string& name) const {
  std::lock_guard lock(mu_);
  for (const AnyMap& r : items_)
    if (Text(r, "item_name") == name) return json::Marshal(Any::Of(r)).value_or("");
  return "";
}

// An item seeded by AddItem has no value until UpdateSecretVal sets one, and reads as "" here,
// just like an empty value.
std::string FakeV2Store::Value(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = values_.find(name);
  return it == values_.end() ? "" : it->second;
}

// Takes no lock itself: Answer calls it with mu_ held, and locking again would deadlock.
Reply FakeV2Store::List(const std::vector<AnyMap>& records, const AnyMap& body, const std::string& listKey,
                        const std::string& nameKey, const std::string& filter) {
  std::vector<const AnyMap*> matching;
  for (const AnyMap& r : records)
    if (filter.empty() || Text(r, nameKey).find(filter) != std::string::npos) matching.push_back(&r);
  size_t page = 1;
  // Pages count from 1. A missing token, or one without the prefix, means the first page.
  if (std::string token = Text(body, "pagination-token"); token.starts_with("page-")) {
    page = std::max<size_t>(1, std::stoul(token.substr(5)));
  }
  // With a page size of 2 and 5 matches, page-2 starts at 2, returns records 2 and 3 and names
  // page-3, as 4 < 5. Page 3 returns record 4 and no next_page, as 6 is past the end.
  const size_t from = (page - 1) * pageSize_;
  AnyList list;
  for (size_t i = from; i < matching.size() && i < from + pageSize_; ++i) list.push_back(Any::Of(*matching[i]));
  AnyMap reply;
  reply[listKey] = Any::Of(std::move(list));
  if (from + pageSize_ < matching.size()) reply["next_page"] = Any::Of("page-" + std::to_string(page + 1));
  return JsonReply(200, Any::Of(reply));
}

Reply FakeV2Store::Answer(const std::string& op, const RecordedRequest& req) {
  auto parsed = json::ParseAny(req.body);
  const AnyMap* bodyMap = parsed ? parsed->As<AnyMap>() : nullptr;
  if (bodyMap == nullptr) return Error(400, "malformed request body");
  // Refers into parsed, which therefore has to live until the reply is built.
  const AnyMap& body = *bodyMap;
  if (Text(body, "token").empty()) return Error(401, "token is required");
  // Held for the rest of the call, so a lookup and the change that follows it are one step for
  // other threads.
  std::lock_guard lock(mu_);
  const std::string name = Text(body, "name");

  if (op == "CreateSecret") {
    if (Find(items_, "item_name", name) != nullptr) return Error(409, "item already exists");
    AnyMap item;
    item["item_name"] = Any::Of(name);
    item["item_type"] = Any::Of(std::string("STATIC_SECRET"));
    item["item_id"] = Any::Of(static_cast<double>(++nextId_));
    // Without tags the key is left out, and GetTags then answers null.
    if (auto tags = Texts(body, "tags"); !tags.empty()) item["item_tags"] = Any::Of(TextList(tags));
    if (std::string d = Text(body, "description"); !d.empty()) item["item_metadata"] = Any::Of(d);
    // The request carries the flag as text, but it is stored as a bool, which is what Flag reads
    // in DeleteItem.
    item["delete_protection"] = Any::Of(Text(body, "delete_protection") == "true");
    items_.push_back(item);
    values_[name] = Text(body, "value");
    return JsonReply(200, Any::Of(AnyMap{{"name", Any::Of(name)}}));
  }
  if (op == "DeleteItem") {
    auto it = std::find_if(items_.begin(), items_.end(), [&](const AnyMap& r) { return Text(r, "item_name") == name; });
    if (it == items_.end()) return NotFound("item");
    if (Flag(*it, "delete_protection")) return Error(403, "item is protected from deletion");
    // Built before the erase below, which invalidates it.
    AnyMap reply{{"item_name", Any::Of(name)}, {"item_id", (*it)["item_id"]}};
    if (auto v = body.find("version"); v != body.end()) {
      // A single version is just reported back; the item and its value stay.
      reply["version_deleted"] = v->second;
    } else if (body.find("delete-in-days") == body.end() || Flag(body, "delete-immediately")) {
      // Reached without delete-in-days, or with delete-immediately set. With delete-in-days alone
      // the item stays and the reply is still 200.
      items_.erase(it);
      values_.erase(name);
    }
    return JsonReply(200, Any::Of(reply));
  }
  if (op == "DescribeItem") {
    for (const AnyMap& r : items_) {
      auto id = r.find("item_id");
      auto want = body.find("item-id");
      const double* a = id != r.end() ? id->second.As<double>() : nullptr;
      const double* b = want != body.end() ? want->second.As<double>() : nullptr;
      // The id counts only when no name is given, so a wrong name is not rescued by a right id.
      if ((!name.empty() && Text(r, "item_name") == name) || (name.empty() && a && b && *a == *b)) {
        return JsonReply(200, Any::Of(r));
      }
    }
    return NotFound("item");
  }
  if (op == "GetAnalyticsData") {
    AnyMap data{{"items_count", Any::Of(static_cast<double>(items_.size()))},
                {"auth_methods_count", Any::Of(static_cast<double>(authMethods_.size()))}};
    return JsonReply(200, Any::Of(data));
  }
  if (op == "GetAuthMethod") {
    if (AnyMap* r = Find(authMethods_, "auth_method_name", name)) return JsonReply(200, Any::Of(*r));
    return NotFound("auth method");
  }
  if (op == "GetRole") {
    if (AnyMap* r = Find(roles_, "role_name", name)) return JsonReply(200, Any::Of(*r));
    return NotFound("role");
  }
  if (op == "GetTags") {
    AnyMap* r = Find(items_, "item_name", name);
    if (r == nullptr) return NotFound("item");
    auto tags = r->find("item_tags");
    // An item never tagged gives null, while one whose last tag was removed by UpdateItem gives an
    // empty list.
    return Reply::Json(200, tags == r->end() ? "null" : json::Marshal(tags->second).value_or("null"));
  }
  if (op == "ListAuthMethods") return List(authMethods_, body, "auth_methods", "auth_method_name", Text(body, "filter"));
  if (op == "ListRoles") return List(roles_, body, "roles", "role_name", Text(body, "filter"));
  if (op == "ListTargets") return List(targets_, body, "targets", "target_name", Text(body, "filter"));
  if (op == "ListGroups") return List(groups_, body, "groups", "group_name", Text(body, "filter"));
  if (op == "ListGateways") {
    // Without gateways the reply has no clusters key at all, rather than an empty list.
    if (gateways_.empty()) return Reply::Json(200, "{}");
    AnyList clusters;
    for (const AnyMap& g : gateways_) clusters.push_back(Any::Of(g));
    return JsonReply(200, Any::Of(AnyMap{{"clusters", Any::Of(clusters)}}));
  }
  if (op == "ListItems") {
    const std::string path = Text(body, "path");
    const auto types = Texts(body, "type");
    const std::string tag = Text(body, "tag");
    // Path prefix, type and tag must all match, and an empty one matches everything. The narrowing
    // comes before List, so pages are counted over the matches and not over all items.
    std::vector<AnyMap> matching;
    for (const AnyMap& r : items_) {
      if (!path.empty() && !Text(r, "item_name").starts_with(path)) continue;
      if (!types.empty() && std::find(types.begin(), types.end(), Text(r, "item_type")) == types.end()) continue;
      if (!tag.empty()) {
        auto tags = Texts(r, "item_tags");
        if (std::find(tags.begin(), tags.end(), tag) == tags.end()) continue;
      }
      matching.push_back(r);
    }
    return List(matching, body, "items", "item_name", Text(body, "filter"));
  }
  if (op == "MoveObjects") {
    const std::string source = Text(body, "source"), target = Text(body, "target");
    int moved = 0;
    // Other object types move nothing and still get a 200, with a count of 0.
    if (Text(body, "objects-type") == "item") {
      for (AnyMap& r : items_) {
        std::string n = Text(r, "item_name");
        if (!n.starts_with(source)) continue;
        // Only the prefix changes: with source /a and target /b, /a/x becomes /b/x.
        std::string renamed = target + n.substr(source.size());
        // Indexing values_ for an item without a value would add an empty entry, hence the check.
        if (values_.count(n)) {
          values_[renamed] = values_[n];
          values_.erase(n);
        }
        r["item_name"] = Any::Of(renamed);
        ++moved;
      }
    }
    return JsonReply(200, Any::Of(AnyMap{{"moved", Any::Of(static_cast<double>(moved))}}));
  }
  if (op == "TargetGet") {
    if (AnyMap* r = Find(targets_, "target_name", name)) return JsonReply(200, Any::Of(*r));
    return NotFound("target");
  }
  if (op == "UpdateItem") {
    AnyMap* r = Find(items_, "item_name", name);
    if (r == nullptr) return NotFound("item");
    // An empty description reads like a missing one, so it leaves the old text in place.
    if (std::string d = Text(body, "description"); !d.empty()) (*r)["item_metadata"] = Any::Of(d);
    // This can only switch the protection on; any other value leaves it as it was.
    if (Text(body, "delete_protection") == "true") (*r)["delete_protection"] = Any::Of(true);
    auto tags = Texts(*r, "item_tags");
    for (const auto& t : Texts(body, "add-tag"))
      if (std::find(tags.begin(), tags.end(), t) == tags.end()) tags.push_back(t);
    // Removal runs after the additions, so a tag named in both lists ends up removed.
    for (const auto& t : Texts(body, "rm-tag")) tags.erase(std::remove(tags.begin(), tags.end(), t), tags.end());
    // Written only when the request names tags, so an update of something else does not turn
    // missing tags into an empty list.
    if (body.count("add-tag") || body.count("rm-tag")) (*r)["item_tags"] = Any::Of(TextList(tags));
    std::string newName = Text(body, "new-name");
    if (!newName.empty()) {
      (*r)["item_name"] = Any::Of(newName);
      if (values_.count(name)) {
        values_[newName] = values_[name];
        values_.erase(name);
      }
    }
    return JsonReply(200, Any::Of(AnyMap{{"updated", Any::Of(true)}}));
  }
  if (op == "UpdateSecretVal") {
    // Only an existing item can take a value; otherwise values_ would hold one that belongs to no
    // item.
    if (Find(items_, "item_name", name) == nullptr) return NotFound("item");
    values_[name] = Text(body, "value");
    return JsonReply(200, Any::Of(AnyMap{{"name", Any::Of(name)}}));
  }
  if (op == "QjnList") {
    auto it = qjnSecrets_.find(Text(body, "qjn-name"));
    if (it == qjnSecrets_.end()) return NotFound("qjn");
    AnyList list;
    for (const AnyMap& s : it->second) list.push_back(Any::Of(s));
    return JsonReply(200, Any::Of(AnyMap{{"secrets_list", Any::Of(list)}}));
  }
  // An operation not handled above succeeds with an empty object.
  return Reply::Json(200, "{}");
}

}  // namespace morvelin::fake
