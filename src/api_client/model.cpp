/*
 * Reads one date-time member from its raw JSON token, and builds the list of record tables by
 * passing one vector through the group functions in turn.
 */
#include "api_client/model.h"

#include "api_client/models.h"

namespace morvelin::api_client {

Result<void> DateTime::UnmarshalJSON(std::string_view data) {
  if (data == "null") return {};
  // The length test keeps a lone quote, which is both front and back, from reaching the substr
  // below with a wrapped length.
  if (data.size() < 2 || data.front() != '"' || data.back() != '"') {
    char c = data.empty() ? 'n' : data.front();
    std::string kind = c == '{' ? "object" : c == '[' ? "array" : (c == 't' || c == 'f') ? "bool" : "number";
    return Fail(Error::WithPayload("not a date-time", json::UnmarshalTypeError{.value = kind}));
  }
  auto t = ParseRFC3339(data.substr(1, data.size() - 2));
  if (!t) return Fail(Error::WithPayload(t.error().Message(), json::UnmarshalTypeError{.value = "string"}));
  static_cast<Time&>(*this) = *t;
  return {};
}

std::vector<RecordTable> AllRecordTables() {
  std::vector<RecordTable> out;
#define MV_API_GROUP(fn) fn(out);
  MV_API_MODEL_GROUPS
#undef MV_API_GROUP
  return out;
}

}  // namespace morvelin::api_client
