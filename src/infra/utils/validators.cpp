/*
 * Checks and decodes values that users type: addresses, access ids, durations with days, shareable
 * tokens and the limits of file items. Text checks rest on patterns built once, while the day
 * reader rewrites its input and leaves the grammar to ParseDuration. Failures come back as Result
 * errors or plain false.
 */
#include "infra/utils/validators.h"

#include <cctype>

#include "core/urlx.h"
#include "infra/regex/regex.h"

namespace morvelin::utils {
namespace {

// The longest address a mail path can carry.
constexpr size_t kMaxEmailLength = 254;

const rx::Pattern& EmailPattern() {
  static const rx::Pattern re(R"(^[a-zA-Z0-9._%+\-]+@[a-zA-Z0-9.\-]+\.[a-z]{2,4}$)");
  return re;
}
const rx::Pattern& AccessIdPattern() {
  // No anchors here, so that FindAccessId can hit an id inside a longer text.
  static const rx::Pattern re("p-([A-Za-z0-9]{14}|[A-Za-z0-9]{12})");
  return re;
}

// RFC 5322 dot-atom: atoms separated by single dots.
bool DotAtom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  return s.find("..") == std::string_view::npos;
}

}  // namespace

bool IsValidEmail(std::string_view text) {
  if (text.size() > kMaxEmailLength || !EmailPattern().Matches(text)) return false;
  auto at = text.find('@');
  return DotAtom(text.substr(0, at)) && DotAtom(text.substr(at + 1));
}

bool IsValidAccessId(std::string_view text) { return AccessIdPattern().Matches(text); }

std::optional<std::string> FindAccessId(std::string_view text) { return AccessIdPattern().Find(text); }

Result<Duration> ParseTtlWithDays(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find('d') == std::string::npos) return ParseDuration(lower);
  // Each "<number>d" becomes the same span in nanoseconds, so the rest of
  // the text is read by the ordinary duration grammar.
  std::string rewritten;
  size_t i = 0;
  while (i < lower.size()) {
    size_t d = lower.find('d', i);
    if (d == std::string::npos) {
      rewritten += lower.substr(i);
      break;
    }
    size_t numStart = d;
    // Walks back from the "d" over its number. A sign or earlier units before it are copied
    // unchanged, so "-2d" becomes "-172800000000000ns".
    while (numStart > i &&
           (std::isdigit(static_cast<unsigned char>(lower[numStart - 1])) || lower[numStart - 1] == '.')) {
      --numStart;
    }
    std::string number = lower.substr(numStart, d - numStart);
    // Reading the number as hours lets fractions work: "1.5d" is read as 1.5 h and then multiplied
    // by 24.
    auto hours = ParseDuration(number + "h");
    // An empty number is a "d" with nothing to count. The limit is tested before the
    // multiplication below, which could otherwise overflow.
    if (number.empty() || !hours || hours->ns > INT64_MAX / 24) {
      return Fail("time: invalid duration \"{}\"", text);
    }
    rewritten += lower.substr(i, numStart - i);
    rewritten += std::to_string(hours->ns * 24) + "ns";
    i = d + 1;
  }
  // "1d12h" arrives here as "86400000000000ns12h", which adds up to 36 h. Errors quote the text as
  // typed, not this rewritten form.
  auto parsed = ParseDuration(rewritten);
  if (!parsed) return Fail("time: invalid duration \"{}\"", text);
  return parsed;
}

Result<std::string> DecodeShareableToken(std::string_view text) {
  if (!text.starts_with("s-")) return Fail("invalid shareable token: {}", text);
  auto decoded = urlx::Base64StdDecode(text.substr(2));
  if (!decoded) {
    // The decoding error is passed along as the cause as well as quoted in the message.
    return Fail(Error(
        fmt::format("invalid shareable token: {}. failed to decode: {}", text, decoded.error().Message()),
        decoded.error()));
  }
  return *decoded;
}

Result<void> ValidatePlainSize(int64_t size) {
  if (size < kFileItemMaxSize + 1) return {};
  return Fail("file is larger than the allowed limit of {} bytes", kFileItemMaxSize);
}

const Error& ErrFileItemAccessibility() {
  // One instance, built on first use, so the returned reference stays valid for later callers.
  static const Error e("file items currently support personal accessibility only");
  return e;
}

Result<void> ValidateAccessibility(int64_t accessibility) {
  if (accessibility == kPersonalAccessibility) return {};
  return Fail(ErrFileItemAccessibility());
}

}  // namespace morvelin::utils
