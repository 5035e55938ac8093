// Small readers and builders of the dynamic JSON values (core/any.h) that
// the model clients send and receive.
#pragma once

#include <map>
#include <string>

#include "core/any.h"
#include "core/json.h"
#include "core/strconv.h"
#include "llm/agent.h"

namespace morvelin::llm::json_helpers {

inline Any S(std::string v) { return Any::Of(std::move(v)); }
// Numbers are stored as double, the type that the readers below ask for.
inline Any N(double v) { return Any::Of(v); }
inline Any B(bool v) { return Any::Of(v); }
inline Any M(AnyMap v) { return Any::Of(std::move(v)); }
inline Any L(AnyList v) { return Any::Of(std::move(v)); }

inline const AnyMap* obj(const Any& a) { return a.As<AnyMap>(); }
// Accepts null and returns null for a missing key or another type, so lookups can be chained
// without checks in between. The pointer leads into the map and is valid only as long as the map
// is.
inline const AnyMap* obj(const AnyMap* m, const std::string& key) {
  if (m == nullptr) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : it->second.As<AnyMap>();
}
inline const AnyList* list(const AnyMap* m, const std::string& key) {
  if (m == nullptr) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : it->second.As<AnyList>();
}
inline std::string str(const AnyMap* m, const std::string& key) {
  if (m == nullptr) return "";
  auto it = m->find(key);
  if (it == m->end()) return "";
  if (const auto* s = it->second.As<std::string>()) return *s;
  // A number is read as text too, so an error code of 429 compares equal to "429".
  if (const auto* d = it->second.As<double>()) return strconv::FormatFloat(*d, 'g', -1, 64);
  return "";
}
inline std::string marshal(const Any& a) {
  auto t = json::Marshal(a);
  // Falls back to an empty object, so the caller still gets valid JSON.
  return t ? *t : "{}";
}
// One required string parameter "host" without a description gives
// {"type":"object","properties":{"host":{"type":"string"}},"required":["host"]}. The "required"
// list is left out when it would be empty.
inline Any paramsSchema(const std::map<std::string, agent::ParameterSpec>& params) {
  AnyMap props;
  AnyList required;
  for (const auto& [name, spec] : params) {
    AnyMap p{{"type", S(spec.Type)}};
    if (!spec.Description.empty()) p["description"] = S(spec.Description);
    props[name] = M(std::move(p));
    if (spec.Required) required.push_back(S(name));
  }
  AnyMap schema{{"type", S("object")}, {"properties", M(std::move(props))}};
  if (!required.empty()) schema["required"] = L(std::move(required));
  return M(std::move(schema));
}


}  // namespace morvelin::llm::json_helpers
