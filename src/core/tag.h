// Go's reflect.StructTag.Get / Lookup over a field's tag text
// (`json:"name,omitempty" cli:"n"`).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvelin::reflect {

// The value for key, or nullopt when the tag has no such key (or is malformed
// before reaching it).
std::optional<std::string> TagLookup(std::string_view tag, std::string_view key);
// The value for key, "" when absent.
std::string TagGet(std::string_view tag, std::string_view key);

}  // namespace morvelin::reflect
