/*
 * Bounds received text for messages: a prefix that splits no character is chosen first, then
 * quoted or escaped, and the whole length is appended when the prefix falls short of it. The
 * limits count raw bytes, so the escaped text may come out longer than the limit.
 */
#include "core/received_text.h"

#include "core/json_internal.h"
#include "core/strconv.h"

namespace morvelin {

namespace {

// The value cut to its first bytes, or whole.
std::string_view Head(std::string_view value) { return value.substr(0, CharacterCut(value, kReceivedQuotedBytes)); }

std::string Length(uint64_t length) { return "... (" + std::to_string(length) + " bytes)"; }

}  // namespace

size_t CharacterCut(std::string_view value, size_t most) {
  return json::detail::StringPieceEnd(value, 0, most);
}

std::string QuoteReceived(std::string_view value) {
  const std::string_view head = Head(value);
  if (head.size() == value.size()) return strconv::Quote(value);
  return strconv::Quote(head) + Length(value.size());
}

std::string CutReceived(std::string_view value, size_t most) { return CutReceivedHead(value, value.size(), most); }

std::string CutReceivedHead(std::string_view head, uint64_t length, size_t most) {
  const std::string_view shown = head.substr(0, CharacterCut(head, most));
  // Compared with the whole length, not with head.size(): a 64-byte head of a 1000-byte value,
  // shown in full, still gets "... (1000 bytes)".
  if (shown.size() == length) return strconv::EscapeUnprintable(shown);
  return strconv::EscapeUnprintable(shown) + Length(length);
}

std::string CutServerLines(std::string_view text) {
  const std::string_view shown = text.substr(0, CharacterCut(text, kServerLinesQuotedBytes));
  if (shown.size() == text.size()) return strconv::EscapeUnprintableKeepingLines(shown);
  return strconv::EscapeUnprintableKeepingLines(shown) + Length(text.size());
}

}  // namespace morvelin
