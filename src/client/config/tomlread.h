// Reading the program's TOML files into plain text maps: keys and table
// names lower-cased (lookups ignore case), every scalar as its text form.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::config {

struct TomlScalar {
  enum class Kind { String, Bool, Integer, Float, Other };
  Kind kind = Kind::Other;
  std::string text;  // "true"/"false" for booleans, decimal for numbers
  bool boolean = false;
  int64_t integer = 0;
};

using TomlKeys = std::map<std::string, std::string>;  // lower-case key -> text

struct TomlDoc {
  std::map<std::string, TomlScalar> top;   // top-level scalars
  std::map<std::string, TomlKeys> tables;  // top-level tables' scalars
};

// Parses TOML text; a syntax error reads like the TOML reader's own message
// with the source name.
Result<TomlDoc> ParseToml(std::string_view text, std::string_view sourceName);

// Lower-cases ASCII letters.
std::string AsciiLower(std::string_view s);

}  // namespace morvelin::config
