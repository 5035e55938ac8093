#include "fake/platform/user_events.h"

#include <algorithm>
#include <cctype>

#include "core/gotime.h"
#include "core/json.h"
#include "fake/platform/credentials.h"
#include "fake/platform/replies.h"

namespace morvelin::fake::platform {

namespace {

constexpr const char* kKind = "user_event";

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string WithSlash(std::string name) {
  if (name.empty() || name.front() != '/') name.insert(name.begin(), '/');
  return name;
}

std::string Text(const AnyMap& m, const std::string& key) {
  auto it = m.find(key);
  const auto* s = it == m.end() ? nullptr : it->second.As<std::string>();
  return s != nullptr ? *s : "";
}

}  // namespace

Reply ServeUserEvent(Store& store, std::string_view op, const RecordedRequest& r) {
  if (op == "CreateNotification") {
    auto body = json::ParseAny(r.body);
    const auto* m = body ? body->As<AnyMap>() : nullptr;
    if (m == nullptr) return Refuse(400, "BadRequest", "the request body is not a JSON object");
    AnyList ids;
    auto names = m->find("event_item_names");
    const auto* list = names == m->end() ? nullptr : names->second.As<AnyList>();
    for (const Any& n : list != nullptr ? *list : AnyList{}) {
      const auto* name = n.As<std::string>();
      if (name == nullptr) continue;
      AnyMap rec = *m;
      rec["event_item_name"] = Any::Of(WithSlash(*name));
      rec["status"] = Any::Of(std::string("pending"));
      // An access request waits for its approval.
      if (Text(*m, "event_type") == "request-access") rec["access_status"] = Any::Of(std::string("pending"));
      const int64_t now = UnixNow();
      auto created = store.CreateObject({kKind, "ue-" + RandomHex(6), 0, json::Marshal(rec).value_or("{}"), now, now});
      if (!created) return Refuse(500, "InternalError", created.error().Message());
      ids.push_back(Any::Of(created->id));
    }
    return Reply::Json(201, json::Marshal(AnyMap{{"EventIds", Any::Of(std::move(ids))}}).value_or("{}"));
  }
  // GetLastUserEventStatus: the newest event of the item, type and source.
  auto all = store.ListObjects(kKind);
  if (!all) return Refuse(500, "InternalError", all.error().Message());
  const StoredObject* last = nullptr;
  AnyMap lastRec;
  for (const StoredObject& o : *all) {
    auto any = json::ParseAny(o.record);
    const auto* rec = any ? any->As<AnyMap>() : nullptr;
    if (rec == nullptr) continue;
    if (Text(*rec, "event_item_name") != WithSlash(Query(r, "item_name")) ||
        Lower(Text(*rec, "item_type")) != Lower(Query(r, "item_type")) ||
        Text(*rec, "event_type") != Query(r, "event_type") || Text(*rec, "source") != Query(r, "event_source"))
      continue;
    if (last == nullptr || o.id > last->id) {
      last = &o;
      lastRec = *rec;
    }
  }
  if (last == nullptr) return Refuse(404, "EventNotFound", "no user event found");
  AnyMap out{{"status", Any::Of(Text(lastRec, "status"))},
             {"event_created_at", Any::Of(Time::Unix(last->created).FormatRFC3339())}};
  if (auto access = Text(lastRec, "access_status"); !access.empty()) out["access_status"] = Any::Of(access);
  return Reply::Json(200, json::Marshal(out).value_or("{}"));
}

}  // namespace morvelin::fake::platform
