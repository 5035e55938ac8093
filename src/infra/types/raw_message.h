// RawMessage: a JSON value carried as its text and written back as it came
// (compacted, like every value the encoder writes).
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/reflect.h"

namespace morvelin::types {

// Empty text is "no value": written as null and left out by omitempty.
struct RawMessage {
  std::string text;
  RawMessage() = default;
  RawMessage(std::string t) : text(std::move(t)) {}
  Result<std::string> MarshalJSON() const { return text.empty() ? std::string("null") : text; }
  Result<void> UnmarshalJSON(std::string_view data) {
    text = std::string(data);
    return {};
  }
  size_t HeldBytes() const { return json::HeldRoom(text); }
  bool IsZero() const { return text.empty(); }
  std::string GoString() const { return text; }
  bool operator==(const RawMessage&) const = default;
};

}  // namespace morvelin::types
