/*
 * Wraps the generic object store with the handling that target connection details need. A write
 * replaces encrypted details with a JSON object under "target_details" and passes the rewritten
 * request to Objects::Serve; a secret access reads that field from the stored record and returns
 * it as text. Details stored as {"port":1} thus come back as the string form of that object.
 */
#include "fake/platform/targets.h"

#include "core/json.h"
#include "fake/platform/replies.h"

namespace morvelin::fake::platform {

Reply ServeTargetSecretAccess(Store& store, Objects& objects, const RecordedRequest& r) {
  const OpPlan* get = objects.PlanOf("GetTarget");
  if (get == nullptr) return Refuse(500, "InternalError", "targets are not kept");
  // The same request names the target as a get does ("target_name").
  Reply target = objects.Serve(*get, r);
  // A refusal, such as for an unknown target, goes back unchanged.
  if (target.status != 200) return target;
  auto shown = json::ParseAny(target.body);
  auto stored = store.GetObject("target", Query(r, "target_name"));
  if (!shown || !stored || !*stored) return Refuse(500, "InternalError", "target record unreadable");
  auto record = json::ParseAny((*stored)->record);
  const AnyMap* fields = record ? record->As<AnyMap>() : nullptr;
  std::string details;
  if (fields != nullptr) {
    if (auto it = fields->find("target_details"); it != fields->end()) {
      // Details already kept as text are returned as they are; other JSON is serialised.
      if (const auto* text = it->second.As<std::string>()) {
        details = *text;
      } else {
        details = json::Marshal(it->second).value_or("");
      }
    }
  }
  AnyMap reply{{"target", std::move(*shown)}};
  if (!details.empty()) reply["target_details"] = Any::Of(details);
  return JsonReply(200, reply);
}

Reply ServeTargetWrite(Objects& objects, const OpPlan& plan, const RecordedRequest& r, const OpenTargetDetails& open) {
  auto parsed = r.body.empty() ? Result<Any>(Any::Of(AnyMap{})) : json::ParseAny(r.body);
  if (!parsed || parsed->As<AnyMap>() == nullptr) return Refuse(400, "BadRequest", "request body is not a JSON object");
  AnyMap body = *parsed->As<AnyMap>();
  // A missing or non-string value reads as "", so details sent as a JSON object skip the parsing
  // below and stay in the body untouched.
  auto text = [&body](const std::string& key) {
    auto it = body.find(key);
    const std::string* v = it == body.end() ? nullptr : it->second.As<std::string>();
    return v ? *v : std::string();
  };
  // A create names the target in "new_target_name"; an update in the query.
  std::string name = Query(r, "target_name");
  if (plan.verb == Verb::Create) {
    name = Query(r, "new_target_name");
    if (name.empty()) name = text("new_target_name");
  }
  std::string details = text("target_details");
  // Encrypted details win over plain ones. The name is required only here, because opening them
  // depends on it.
  if (const std::string enc = text("enc_target_details"); !enc.empty()) {
    if (name.empty()) return Refuse(400, "BadRequest", "target name is missing");
    auto plain = open(name, text("upload_secret_creds"), enc);
    if (!plain) return plain.error();
    details = std::move(*plain);
  }
  // Erased for plain writes too, so neither field reaches the stored record.
  body.erase("enc_target_details");
  body.erase("upload_secret_creds");
  if (!details.empty()) {
    auto record = json::ParseAny(details);
    if (!record || record->As<AnyMap>() == nullptr)
      return Refuse(400, "BadRequest", "target details are not a JSON object");
    body["target_details"] = std::move(*record);
  }
  auto rewritten = json::Marshal(Any::Of(std::move(body)));
  if (!rewritten) return Refuse(500, "InternalError", rewritten.error().Message());
  RecordedRequest opened = r;
  opened.body = std::move(*rewritten);
  return objects.Serve(plan, opened);
}

}  // namespace morvelin::fake::platform
