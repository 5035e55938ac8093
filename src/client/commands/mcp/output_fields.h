// The output fields of the listing tools as data: for each requested name,
// the keys it writes and where each value comes from (with the value used
// when the source is absent), walked by one filter routine.
//
//   static const OutputTable<api_client::Role> roles = {
//       {"RoleName", {{"RoleName", [](const api_client::Role& r) { return TextOr(r.RoleName); }}}}, ...};
//   AnyMap entry = FilterByOutputFields(roles, role, {"RoleName"});
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api_client/model.h"
#include "core/any.h"
#include "core/error.h"
#include "core/gotime.h"
#include "core/json.h"

namespace morvelin::commands::mcptools {

template <class R>
struct OutputKey {
  const char* key;
  // The value written; nothing writes no key.
  std::function<std::optional<Any>(const R&)> get;
};
template <class R>
struct OutputField {
  const char* name;
  std::vector<OutputKey<R>> keys;
};
template <class R>
using OutputTable = std::vector<OutputField<R>>;

// The values of absent sources: the empty text, 0, false, the zero date,
// null for a list, the empty record (RecordOr) or null (RecordOrNull).
inline Any TextOr(const std::optional<std::string>& v) { return Any::Of(v.value_or("")); }
template <class N>
Any NumberOr(const std::optional<N>& v) {
  return Any::Of(v.value_or(N{}));
}
inline Any BoolOr(const std::optional<bool>& v) { return Any::Of(v.value_or(false)); }
inline Any DateOr(const std::optional<api_client::DateTime>& v) {
  return Any::Of(v ? v->FormatRFC3339Nano() : Time().FormatRFC3339Nano());
}
// A list as a JSON value: a present empty list is written as [], not null.
template <class T>
Any ListValue(const std::vector<T>& v) {
  return Any::Of(std::optional<std::vector<T>>(v));
}
template <class T>
Result<std::string> ListJson(const std::vector<T>& v) {
  return json::Marshal(std::optional<std::vector<T>>(v));
}
template <class T>
Any ListOr(const std::optional<std::vector<T>>& v) {
  return v ? ListValue(*v) : Any();
}
template <class T>
Any RecordOr(const std::optional<T>& v) {
  return Any::Of(v.value_or(T{}));
}
template <class T>
Any RecordOrNull(const std::optional<T>& v) {
  return v ? Any::Of(*v) : Any();
}

// One entry: the output fields walked in the order given; a name outside
// the table writes nothing, a name given twice writes its keys again.
template <class R>
AnyMap FilterByOutputFields(const OutputTable<R>& table, const R& rec, const std::vector<std::string>& fields) {
  AnyMap entry;
  for (const std::string& f : fields) {
    auto row = std::find_if(table.begin(), table.end(), [&](const OutputField<R>& r) { return f == r.name; });
    if (row == table.end()) continue;
    for (const OutputKey<R>& k : row->keys) {
      if (auto v = k.get(rec)) entry[k.key] = std::move(*v);
    }
  }
  return entry;
}

// The entries of the records as a JSON array; with the count, the object
// {countKey: number of records, listKey: entries}.
template <class R>
Result<std::string> FilterRecords(const OutputTable<R>& table, const std::vector<R>& records,
                                  const std::vector<std::string>& fields, bool withCount, const char* countKey,
                                  const char* listKey) {
  AnyList entries;
  entries.reserve(records.size());
  for (const R& r : records) entries.push_back(Any::Of(FilterByOutputFields(table, r, fields)));
  if (!withCount) return json::Marshal(Any::Of(std::move(entries)));
  AnyMap wrapped;
  wrapped[countKey] = Any::Of(static_cast<int64_t>(records.size()));
  wrapped[listKey] = Any::Of(std::move(entries));
  return json::Marshal(Any::Of(std::move(wrapped)));
}

}  // namespace morvelin::commands::mcptools
