// What every part of a gateway cluster's configuration document shares: the
// encrypt/decrypt hook that callers supply, the in-place field walk, the
// scan of a stored column value, the part-name table and the cluster
// identity.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/json.h"
#include "core/reflect.h"
#include "infra/types/text_types.h"

namespace morvelin::voduv {

using Bytes = std::vector<uint8_t>;

// One secret value in, one value out. The value is stored even when an
// error comes with it, so a caller sees exactly what the function gave.
struct EncDecOut {
  std::string value;
  std::optional<Error> err;
};
using EncDecFunc = std::function<EncDecOut(const std::string&)>;

// A field handed to Process: a text or byte-string field of some record.
struct FieldRef {
  void* ptr;
  const reflect::TypeInfo* type;
};
template <class T>
FieldRef Ref(T& field) {
  return FieldRef{&field, reflect::TypeOf<T>()};
}

// Passes each field through f in order, storing what f returns; the first
// error of f is returned unchanged and the later fields stay as they were.
Result<void> Process(const EncDecFunc& f, std::initializer_list<FieldRef> fields);
// The same for one field that is passed only when it is not empty.
Result<void> ProcessIfSet(const EncDecFunc& f, std::string& field);

// A list or map that keeps "absent" apart from "empty": both are left out
// of JSON by omitempty, but they mean different things to their readers.
template <class C>
struct Nilable {
  std::optional<C> value;
  bool IsZero() const { return !value || value->empty(); }
  Result<std::string> MarshalJSON() const {
    if (!value) return std::string("null");
    return json::Marshal(*value);
  }
  Result<void> UnmarshalJSON(std::string_view data) {
    if (data == "null") {
      value.reset();
      return {};
    }
    if (!value) value.emplace();
    return json::Unmarshal(data, *value);
  }
  friend bool operator==(const Nilable&, const Nilable&) = default;
};

// How a record treats a stored value that is absent or an empty byte string.
enum class ScanAbsent { Error, Keep, Reset };
enum class ScanEmpty { DecodeError, Reset };

// Fills a record from a stored column value: a byte string of JSON is
// decoded into it (merging), anything else fails naming its type.
Result<void> ScanValue(const Any& value, void* record, const reflect::TypeInfo* type, ScanAbsent absent,
                       ScanEmpty empty);
template <class T>
Result<void> ScanRecord(const Any& value, T& record, ScanAbsent absent = ScanAbsent::Error,
                        ScanEmpty empty = ScanEmpty::DecodeError) {
  return ScanValue(value, &record, reflect::TypeOf<T>(), absent, empty);
}

// n characters of the 62 letters and digits, for configuration ids.
using RandomText = std::function<Result<std::string>(int n)>;
// The process-wide cryptographic random source.
RandomText SharedRandomText();

// The part name of a part record type ("Admins" for AdminsConfigPart), or
// empty for a type that is no named part.
std::string_view PartName(const std::type_info& partType);
template <class T>
std::string_view PartNameOf() {
  return PartName(typeid(T));
}

struct ClusterIdentity {
  std::string AccountId;
  std::string AccessId;
  std::string ClusterName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccountId, R"(json:"account_id")");
    MV_FIELD(AccessId, R"(json:"access_id")");
    MV_FIELD(ClusterName, R"(json:"cluster_name")");
  }
  // "account/access/cluster"; the builder's error when a field is empty.
  Result<std::string> CreateClusterId() const;
  bool IsIdentityValid() const { return !AccountId.empty() && !AccessId.empty() && !ClusterName.empty(); }
};

}  // namespace morvelin::voduv
