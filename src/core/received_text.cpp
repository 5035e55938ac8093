#include "core/received_text.h"

#include "core/json_internal.h"
#include "core/strconv.h"

namespace morvelin {

namespace {

// The value cut to its first bytes, or whole.
std::string_view Head(std::string_view value) { return value.substr(0, CharacterCut(value, kReceivedQuotedBytes)); }

std::string Length(std::string_view value) { return "... (" + std::to_string(value.size()) + " bytes)"; }

}  // namespace

size_t CharacterCut(std::string_view value, size_t most) {
  return json::detail::StringPieceEnd(value, 0, most);
}

std::string QuoteReceived(std::string_view value) {
  const std::string_view head = Head(value);
  if (head.size() == value.size()) return strconv::Quote(value);
  return strconv::Quote(head) + Length(value);
}

std::string CutReceived(std::string_view value, size_t most) {
  const std::string_view head = value.substr(0, CharacterCut(value, most));
  if (head.size() == value.size()) return strconv::EscapeUnprintable(value);
  return strconv::EscapeUnprintable(head) + Length(value);
}

}  // namespace morvelin
