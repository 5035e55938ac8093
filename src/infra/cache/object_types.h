// The vocabulary of values the gateway cache writes to Redis: every stored
// value carries the name of its record so that another instance (or this one
// after a restart) decodes it back into the same record.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "infra/types/item_lookup.h"
#include "infra/types/items.h"

namespace morvelin::cache {

// A describe-item reply cached by the item-metadata cache.
struct ItemMetadataEntry {
  std::optional<types::DescribeItemOutput> Out;
  int64_t FetchedAtUnixNano = 0;
  int64_t Gen = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Out", Out, "");
    f("FetchedAtUnixNano", FetchedAtUnixNano, "");
    f("Gen", Gen, "");
  }
};

// The object-type name of the value's exact record; empty for any other type.
std::string getObjectType(const Any& value);
// An empty value of the named type (an empty text for an unknown name).
Any Casting(std::string_view name);
// The value's Version for the four versioned kinds; nullopt for others.
std::optional<int32_t> objectVersion(const Any& value);
// The classic-key value's KeyType; nullopt for other values.
std::optional<std::string> objectKeyType(const Any& value);
// The value as serialised before encryption: the RBAC matrix through its
// codec, anything else as JSON.
Result<std::string> serialiseObject(const Any& value);
// A decrypted payload back into its record (typed decoding); nullopt on
// failure, after the warning.
std::optional<Any> decodeObject(const std::string& fullKey, const std::map<std::string, std::string>& fields,
                                const std::string& plain);

// The value's JSON form decoded into a new value of the same type: a copy
// that shares nothing with the stored one.
Result<Any> copyThroughJSON(const Any& value);

// A record of a layer above this one joins the vocabulary under the name the
// table reserves for it, "SdkClientConfig" (the SDK's client configuration);
// until one is registered a value stored under that name decodes as a generic
// map. The latest registration wins. false for any other name.
bool registerObjectType(std::string_view name, const reflect::TypeInfo* type, std::function<Any()> make);
template <class T>
bool RegisterObjectType(std::string_view name) {
  return registerObjectType(name, reflect::TypeOf<T>(), [] { return Any::Of(T{}); });
}

// Every name of the table, in table order.
const std::vector<std::string>& objectTypeNames();

}  // namespace morvelin::cache
