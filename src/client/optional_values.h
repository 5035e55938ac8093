// Flag values that tell "not given" apart from "given", as update commands
// need them, and the readers of optional boolean and lock flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::client {

// A boolean that may be unset. JSON: null, true or false.
struct OptionalBool {
  std::optional<bool> value;

  // Reads the flag text leniently (parseOptionalBool); an error leaves the
  // value as it was.
  Result<void> Decode(std::string_view text);
  // "true", "false", or "" when unset.
  std::string Encode() const;
  std::optional<bool> Ptr() const { return value; }
  Result<std::string> MarshalJSON() const;
  Result<void> UnmarshalJSON(std::string_view data);
  std::string GoString() const { return Encode(); }
};

// A text that may be unset (empty buffer), explicitly cleared (`null`) or set
// (a JSON string literal). The buffer holds raw JSON as it arrived.
struct OptionalString {
  std::string raw;

  // A non-empty text is stored as its JSON string; the empty text clears.
  Result<void> Decode(std::string_view text);
  void SetExplicitClear() { raw = "null"; }
  const std::string& Raw() const { return raw; }
  // The set text; "" when unset, cleared or not a JSON string.
  std::string Encode() const;
  Result<std::string> MarshalJSON() const;
  Result<void> UnmarshalJSON(std::string_view data);
  bool IsZero() const { return raw.empty(); }
  std::string GoString() const { return raw; }
};

// A text flag whose JSON form may also arrive as a boolean or a number.
struct StringOrBool {
  std::string value;

  Result<void> Decode(std::string_view text) {
    value = std::string(text);
    return {};
  }
  Result<std::string> MarshalJSON() const;
  Result<void> UnmarshalJSON(std::string_view data);
  bool IsZero() const { return value.empty(); }
  std::string GoString() const { return value; }
};

// The lenient boolean reading: "", true, yes, y / false, none, no, not, n
// (trimmed, any case), else a decimal integer (non-zero is true).
Result<bool> parseOptionalBool(std::string_view text);

// The strict boolean reading ("1", "t", "T", "TRUE", "true", "True" and the
// false forms; nothing else, no trimming).
std::optional<bool> ParseStrictBool(std::string_view text);

// "" gives nullopt; otherwise the strict reading, or
// "%s is not a valid value for %s".
Result<std::optional<bool>> ParseOptionalBoolFlag(std::string_view value, std::string_view flagName);
// "" gives nullopt; otherwise a decimal integer within 1..2880 minutes.
Result<std::optional<int64_t>> ParseOptionalLockTTL(std::string_view value);
// The lock-TTL bounds: 1 to 2880 minutes.
Result<void> validateLockTTLBounds(int64_t minutes);

}  // namespace morvelin::client
