/*
 * Serves the policy operations from records kept as JSON text in the object store. The request
 * body is parsed before the operation is looked at, so a malformed one gets 400 even on a read.
 * Create and list return early; get, delete and update share one lookup by the id in the path, and
 * an unknown id gives each the same 404.
 */
#include "fake/platform/policies.h"

#include <algorithm>

#include "core/json.h"
#include "core/urlx.h"
#include "fake/platform/credentials.h"
#include "fake/platform/replies.h"

namespace morvelin::fake::platform {

namespace {

constexpr const char* kKind = "policy";

// Empty text and a JSON null both give an empty map; a list, number or string fails. Stored
// records are read through here too.
Result<AnyMap> RecordOf(const std::string& text) {
  if (text.empty()) return AnyMap{};
  MORVELIN_TRY(any, json::ParseAny(text));
  if (const auto* m = any.As<AnyMap>()) return *m;
  if (any.IsNil()) return AnyMap{};
  return Fail("the request body is not a JSON object");
}

std::string IdOf(const RecordedRequest& r) {
  const std::string prefix = "/policy/";
  return r.path.starts_with(prefix) ? urlx::PathUnescape(r.path.substr(prefix.size())).value_or("") : "";
}

std::string Text(const AnyMap& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return "";
  const auto* s = it->second.As<std::string>();
  return s != nullptr ? *s : "";
}

// A missing member or one that is not a bool counts as false, so the string "true" does not pass.
bool Enforced(const AnyMap& m, const std::string& key) {
  auto it = m.find(key);
  return it != m.end() && it->second.As<bool>() != nullptr && *it->second.As<bool>();
}

Reply NotFound(const std::string& id) { return Refuse(404, "PolicyNotFound", "policy " + id + " not found"); }

}  // namespace

Reply ServePolicy(Store& store, std::string_view op, const RecordedRequest& r) {
  auto body = RecordOf(r.body);
  if (!body) return Refuse(400, "BadRequest", body.error().Message());
  if (op == "CreatePolicy") {
    if (Text(*body, "path").empty()) return Refuse(400, "BadRequest", "policy path is missing");
    // Replaces any "id" the request carries, so the record agrees with its name in the store.
    const std::string id = "pol-" + RandomHex(6);
    (*body)["id"] = Any::Of(id);
    const int64_t now = UnixNow();
    auto created = store.CreateObject({kKind, id, 0, json::Marshal(*body).value_or("{}"), now, now});
    if (!created) return Refuse(500, "InternalError", created.error().Message());
    return Reply::Json(201, json::Marshal(AnyMap{{"id", Any::Of(id)}}).value_or("{}"));
  }
  if (op == "ListPolicies") {
    auto all = store.ListObjects(kKind);
    if (!all) return Refuse(500, "InternalError", all.error().Message());
    // Unescaped before the split, so an escaped comma separates paths too.
    const auto paths = SplitComma(urlx::QueryUnescape(Query(r, "paths")).value_or(""));
    const auto types = SplitComma(Query(r, "types"));
    const auto objectTypes = SplitComma(Query(r, "object_types"));
    AnyList out;
    for (const StoredObject& o : *all) {
      auto rec = RecordOf(o.record);
      // A record that does not parse is left out and the rest are still listed.
      if (!rec) continue;
      auto in = [](const std::vector<std::string>& filter, const std::string& v) {
        return filter.empty() || std::find(filter.begin(), filter.end(), v) != filter.end();
      };
      if (!in(paths, Text(*rec, "path")) || !in(types, Text(*rec, "type"))) continue;
      // One enforced type is enough: "user,host" keeps a record whose only true flag is
      // enforce_on_host.
      if (!objectTypes.empty() &&
          !std::any_of(objectTypes.begin(), objectTypes.end(), [&](const std::string& t) {
            return Enforced(*rec, "enforce_on_" + t);
          }))
        continue;
      out.push_back(Any::Of(std::move(*rec)));
    }
    return Reply::Json(200, json::Marshal(AnyMap{{"policies", Any::Of(std::move(out))}}).value_or("{}"));
  }
  const std::string id = IdOf(r);
  auto found = store.GetObject(kKind, id);
  if (!found) return Refuse(500, "InternalError", found.error().Message());
  // The outer check above is a store failure; this one is a lookup that found nothing.
  if (!*found) return NotFound(id);
  StoredObject o = **found;
  if (op == "GetPolicy") return Reply::Json(200, o.record);
  if (op == "DeletePolicy") {
    if (auto done = store.DeleteObject(kKind, id); !done) return Refuse(500, "InternalError", done.error().Message());
    return Reply{204};
  }
  // UpdatePolicy: the members the request carries replace the stored ones.
  auto rec = RecordOf(o.record);
  if (!rec) return Refuse(500, "InternalError", rec.error().Message());
  // Members are replaced whole, not merged in depth: {"type":"b"} over {"path":"/x","type":"a"}
  // leaves the path and changes the type.
  for (auto& [k, v] : *body) (*rec)[k] = std::move(v);
  o.record = json::Marshal(*rec).value_or("{}");
  o.modified = UnixNow();
  if (auto done = store.UpdateObject(o, id); !done) return Refuse(500, "InternalError", done.error().Message());
  return Reply{204};
}

}  // namespace morvelin::fake::platform
