// A value received from a peer, as an error message quotes it: bounded, so
// that a message about a huge value is not itself huge.
//
//   QuoteReceived("2024-01-01")      "2024-01-01"
//   QuoteReceived(<a 70-byte value>) "<its first 64 bytes>"... (70 bytes)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvelin {

// The most of a received value a message quotes, in bytes.
inline constexpr size_t kReceivedQuotedBytes = 64;

// The length of `value`'s first bytes, at most `most`, that end at a
// character's start (no fewer than `most` - 3: a longer run of bytes that
// are no character's first is cut at `most`).
size_t CharacterCut(std::string_view value, size_t most);

// The value quoted as strconv::Quote quotes it, whole when it has at most
// kReceivedQuotedBytes bytes; else its first kReceivedQuotedBytes bytes
// (fewer where the cut would fall within a character), quoted, followed by
// `... (N bytes)`, N the length of the whole value. The cut is made in the
// value's bytes before quoting, so that no escape is ever cut.
std::string QuoteReceived(std::string_view value);
// The same for a value a message writes unquoted (a number's literal, a
// server's error text): the value, or its first `most` bytes (fewer where
// the cut would fall within a character) followed by `... (N bytes)`, its
// control characters escaped (strconv::EscapeUnprintable) after the cut.
std::string CutReceived(std::string_view value, size_t most = kReceivedQuotedBytes);
// The same for a value of which only its first bytes, `head`, were kept,
// `length` its whole length: the N of `... (N bytes)`.
std::string CutReceivedHead(std::string_view head, uint64_t length, size_t most);

// The most of a server's error text (an error record's texts, a reply's
// body) a message quotes, in bytes.
inline constexpr size_t kServerTextQuotedBytes = 1024;
// A server's error text as a message writes it: whole up to 1 KiB, else
// its first 1 KiB cut at a character's start and `... (N bytes)`; escaped.
inline std::string CutServerText(std::string_view text) { return CutReceived(text, kServerTextQuotedBytes); }

// The most of a server's lines that a message shows as lines (the lines a
// gateway's command printed as it failed, which are the whole of that
// failure's message), in bytes.
inline constexpr size_t kServerLinesQuotedBytes = size_t{16} << 10;
// Those lines as a message writes them: whole up to 16 KiB, else their
// first 16 KiB cut at a character's start and `... (N bytes)`; escaped
// with their line ends and tabs kept (strconv::EscapeUnprintableKeepingLines).
std::string CutServerLines(std::string_view text);

}  // namespace morvelin
