#include "fake/platform/targets.h"

#include "core/json.h"
#include "fake/platform/replies.h"

namespace morvelin::fake::platform {

Reply ServeTargetSecretAccess(Store& store, Objects& objects, const RecordedRequest& r) {
  const OpPlan* get = nullptr;
  for (const auto& p : objects.Plans()) {
    if (p.info->name == "GetTarget") get = &p;
  }
  if (get == nullptr) return Refuse(500, "InternalError", "targets are not kept");
  // The same request names the target as a get does ("target_name").
  Reply target = objects.Serve(*get, r);
  if (target.status != 200) return target;
  auto shown = json::ParseAny(target.body);
  auto stored = store.GetObject("target", Query(r, "target_name"));
  if (!shown || !stored || !*stored) return Refuse(500, "InternalError", "target record unreadable");
  auto record = json::ParseAny((*stored)->record);
  const AnyMap* fields = record ? record->As<AnyMap>() : nullptr;
  std::string details;
  if (fields != nullptr) {
    if (auto it = fields->find("target_details"); it != fields->end()) {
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

}  // namespace morvelin::fake::platform
