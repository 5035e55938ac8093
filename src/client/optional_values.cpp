/*
 * Turns flag text and raw JSON into values that keep "not given" apart from a given one, and
 * writes them back. Two boolean readings stand side by side: OptionalBool::Decode uses the lenient
 * one and ParseOptionalBoolFlag the strict one, so "yes" passes the first and fails the second.
 * Flag text enters through Decode and JSON through UnmarshalJSON; where either can fail, the
 * stored value changes only after the parse has succeeded.
 */
#include "client/optional_values.h"

#include <algorithm>
#include <cctype>

#include "core/json.h"
#include "core/strconv.h"

namespace morvelin::client {

namespace {
std::string trimSpace(std::string_view s) {
  const char* ws = " \t\n\r\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}
}  // namespace

Result<bool> parseOptionalBool(std::string_view text) {
  std::string s = trimSpace(text);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  if (s.empty() || s == "true" || s == "yes" || s == "y") return true;
  if (s == "false" || s == "none" || s == "no" || s == "not" || s == "n") return false;
  // The words are tried first, so only the rest reaches the integer reading: "00" parses to 0 and
  // gives false, "-1" gives true, and "1.5" is refused.
  if (auto n = strconv::ParseInt(s, 10, 64)) return *n != 0;
  return Fail("couldn't convert `{}` to bool", strconv::EscapeUnprintable(s));
}

std::optional<bool> ParseStrictBool(std::string_view text) {
  auto b = strconv::ParseBool(text);
  if (!b) return std::nullopt;
  return *b;
}

Result<void> OptionalBool::Decode(std::string_view text) {
  MORVELIN_TRY(b, parseOptionalBool(text));
  value = b;
  return {};
}

std::string OptionalBool::Encode() const {
  if (!value) return "";
  return *value ? "true" : "false";
}

Result<std::string> OptionalBool::MarshalJSON() const {
  if (!value) return std::string("null");
  return std::string(*value ? "true" : "false");
}

Result<void> OptionalBool::UnmarshalJSON(std::string_view data) {
  if (data == "null") {
    value.reset();
    return {};
  }
  bool b = false;
  MORVELIN_TRY_VOID(json::Unmarshal(data, b));
  value = b;
  return {};
}

Result<void> OptionalString::Decode(std::string_view text) {
  if (text.empty()) {
    raw = "null";
    return {};
  }
  // Quoting keeps the typed word null apart from the cleared state: the word is stored with its
  // quotes, a clear as the bare null.
  raw = json::QuoteString(text);
  return {};
}

std::string OptionalString::Encode() const {
  if (raw.empty() || raw == "null") return "";
  std::string s;
  if (!json::Unmarshal(raw, s)) return "";
  return s;
}

Result<std::string> OptionalString::MarshalJSON() const {
  if (raw.empty()) return std::string("null");
  return raw;
}

Result<void> OptionalString::UnmarshalJSON(std::string_view data) {
  raw = std::string(data);
  return {};
}

Result<std::string> StringOrBool::MarshalJSON() const { return json::QuoteString(value); }

Result<void> StringOrBool::UnmarshalJSON(std::string_view data) {
  const std::string t = trimSpace(data);
  if (t == "null") {
    value.clear();
    return {};
  }
  // A malformed quoted string falls through on purpose of the error: its leading quote matches
  // none of the later branches.
  if (!t.empty() && t.front() == '"') {
    std::string s;
    if (json::Unmarshal(t, s)) {
      value = std::move(s);
      return {};
    }
  }
  if (t == "true" || t == "false") {
    value = t;
    return {};
  }
  // The first character keeps out arrays and objects, which json::Valid alone would accept. The
  // number is kept as spelled, so 1.50 stays "1.50".
  if (!t.empty() && (t.front() == '-' || std::isdigit(static_cast<unsigned char>(t.front()))) &&
      json::Valid(t)) {
    value = t;
    return {};
  }
  return Fail("expected string, boolean, or number, got {}", std::string(data));
}

Result<std::optional<bool>> ParseOptionalBoolFlag(std::string_view value, std::string_view flagName) {
  if (value.empty()) return std::optional<bool>();
  auto b = ParseStrictBool(value);
  if (!b) return Fail("{} is not a valid value for {}", value, flagName);
  return std::optional<bool>(*b);
}

Result<void> validateLockTTLBounds(int64_t minutes) {
  constexpr int64_t kMin = 1, kMax = 2880, kDefault = 60;
  // Both ends are allowed: 1 and 2880 pass, 0 and 2881 fail.
  if (minutes < kMin || minutes > kMax) {
    return Fail("lock TTL must be between {} and {} minutes (default {})", kMin, kMax, kDefault);
  }
  return {};
}

Result<std::optional<int64_t>> ParseOptionalLockTTL(std::string_view value) {
  if (value.empty()) return std::optional<int64_t>();
  auto n = strconv::ParseInt(value, 10, 64);
  if (!n) return Fail("{} is not a valid value for {}", value, "lock-ttl");
  MORVELIN_TRY_VOID(validateLockTTLBounds(*n));
  return std::optional<int64_t>(*n);
}

}  // namespace morvelin::client
