// Number, boolean and string-literal conversions with the texts and rules of
// Go's strconv package: users see these messages, so they match byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::strconv {

inline constexpr std::string_view kErrSyntax = "invalid syntax";
inline constexpr std::string_view kErrRange = "value out of range";

// Payload of every parse error: Func is "ParseInt", "Atoi"...; Num the input;
// Err "invalid syntax", "value out of range" or an "invalid base N" text.
// The message reads `strconv.Func: parsing "num": err`.
struct NumError {
  std::string func;
  std::string num;
  std::string err;
  bool IsSyntax() const { return err == kErrSyntax; }
  bool IsRange() const { return err == kErrRange; }
};

// Accepts 1 t T TRUE true True / 0 f F FALSE false False.
Result<bool> ParseBool(std::string_view s);
// base 0 reads 0x/0o/0b/0 prefixes and `_` separators; bitSize 0 means 64.
Result<int64_t> ParseInt(std::string_view s, int base, int bitSize);
Result<uint64_t> ParseUint(std::string_view s, int base, int bitSize);
// ParseInt(s, 10, 0) reported as "Atoi".
Result<int64_t> Atoi(std::string_view s);
// bitSize 32 or 64; accepts Go's forms (sign, exponent, hex mantissa, inf, nan).
Result<double> ParseFloat(std::string_view s, int bitSize);

std::string FormatBool(bool b);
std::string FormatInt(int64_t v, int base);
std::string FormatUint(uint64_t v, int base);
inline std::string Itoa(int64_t v) { return FormatInt(v, 10); }
// fmt is 'e', 'E', 'f', 'g' or 'G'; prec -1 gives the shortest text that reads
// back to the same value (of the given bitSize, 32 or 64).
std::string FormatFloat(double v, char fmt, int prec, int bitSize);

// Go's strconv.Quote / %q: a double-quoted literal with Go escapes.
std::string Quote(std::string_view s);
// A word of outside text (of the command line, a file, a peer's reply) as
// a message shows it without quotes: each character Quote escapes written
// as Quote writes it (`\x1b`, `\a`, `\n`, `\u200b`, `\xff` for a byte that
// begins no character), every other one as it is, the double quote and the
// backslash included; so a word shown moves no terminal's cursor, sets no
// title and begins no line of its own, an ordinary word is shown as it is,
// and text escaped once is not changed by escaping it again.
//
//   EscapeUnprintable("--x\x1b]0;T\a")  --x\x1b]0;T\a   (the backslashes as text)
std::string EscapeUnprintable(std::string_view s);
// The same for the whole text of a message, whose own lines are kept: its
// line ends and tabs as they are.
std::string EscapeUnprintableKeepingLines(std::string_view s);
// The same for a PEM handed over (a key, a certificate), printed as a PEM
// reader takes it: a CR before an LF kept with it, a lone CR made an LF;
// every other control byte escaped as above.
std::string EscapeUnprintableKeepingLineEnds(std::string_view s);
// Reads a double-quoted, back-quoted or single-quoted Go literal; the error
// text is "invalid syntax".
Result<std::string> Unquote(std::string_view s);

// UTF-8 helpers shared by the quoting, formatting and JSON code.
inline constexpr char32_t kRuneError = 0xFFFD;
// Decodes the rune at s[0..]; on invalid input returns kRuneError with size 1
// (size 0 for empty input).
char32_t DecodeRune(std::string_view s, size_t* size);
void AppendRune(std::string& out, char32_t r);
bool ValidUTF8(std::string_view s);
// Go's unicode.IsPrint (letters, marks, numbers, punctuation, symbols and
// the ASCII space).
bool IsPrint(char32_t r);
// Go's unicode.IsSpace.
bool IsSpace(char32_t r);

}  // namespace morvelin::strconv
