/*
 * Trims, splits, compares and checks small texts and lists, and hands out a run id that lasts for
 * the process. Most functions are pure: they take views or const lists and return new values,
 * reporting bad input through Result or an empty optional. TrimSpace is the common base of the
 * name, list, e-mail and printing helpers, so a change to what it counts as white space reaches
 * them all. The shared state is the cached run id, which a mutex guards.
 */
#include "infra/utils/utils.h"

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "core/any.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/strconv.h"
#include "infra/fsutil/fsutil.h"
#include "infra/log/standard_output.h"
#include "infra/log/std_output_log.h"
#include "infra/utils/random.h"

namespace morvelin::utils {
namespace {


// Go's error texts for JSON documents: a syntax fault with its offset, or
// another decoding fault.
Result<void> JsonCheck(std::string_view lead, const Result<void>& decoded) {
  // Success passes through without a text. On failure the lead goes in front of either wording, so
  // the caller can say which format was expected while the decoder supplies the detail.
  if (decoded) return {};
  const Error& err = decoded.error();
  if (const auto* syn = As<json::SyntaxError>(err)) {
    return Fail("{}JSON syntax error at offset {}: {}", lead, syn->offset, err.Message());
  }
  return Fail("{}JSON unmarshal error: {}", lead, err.Message());
}

// Lower-cases every letter, ASCII or not; bytes that are not UTF-8 stay.
std::string LowerUnicode(std::string_view s) {
  // Created once, on the first call, and kept for the process. If the locale cannot be had the
  // handle stays null, and the loop below then lower-cases ASCII letters alone.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t n = 0;
    char32_t r = strconv::DecodeRune(s.substr(i), &n);
    // A length of at most 1 marks a byte that does not decode. A genuine U+FFFD in the text is
    // three bytes long, so it takes the normal path and is not mistaken for a fault.
    if (r == strconv::kRuneError && n <= 1) {
      out += s[i++];
      continue;
    }
    if (utf8 != static_cast<locale_t>(0)) {
      r = static_cast<char32_t>(towlower_l(static_cast<wint_t>(r), utf8));
    } else if (r < 128) {
      r = static_cast<char32_t>(std::tolower(static_cast<int>(r)));
    }
    strconv::AppendRune(out, r);
    i += n;
  }
  return out;
}

std::mutex gUUIDMu;
std::string gUUID;

}  // namespace

// Works on whole UTF-8 sequences from both ends, so that wide blanks such as U+00A0 and U+3000 go
// too and no character is cut in half. Text of nothing but white space gives "".
std::string TrimSpace(std::string_view s) {
  size_t start = 0, end = s.size();
  while (start < end) {
    size_t n = 0;
    char32_t r = strconv::DecodeRune(s.substr(start), &n);
    if (!strconv::IsSpace(r) || n == 0) break;
    start += n;
  }
  while (end > start) {
    // Step back over one UTF-8 sequence.
    size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
    // The decoded rune must fill the whole span from b to end. For U+3000 (E3 80 80) b moves back
    // two bytes and n is 3, so it is trimmed. For a blank followed by a stray 0x80, n is 1 but the
    // span is 2, so trimming stops and the bytes stay.
    size_t n = 0;
    char32_t r = strconv::DecodeRune(s.substr(b, end - b), &n);
    if (!strconv::IsSpace(r) || n != end - b) break;
    end = b;
  }
  return std::string(s.substr(start, end - start));
}

Result<void> ValidateFormat(std::string_view format, std::string_view value) {
  if (format.empty() || format == "text") return {};
  if (format == "json") {
    Any any;
    return JsonCheck("", json::Unmarshal(value, any));
  }
  if (format == "key-value") {
    std::map<std::string, std::string> kv;
    return JsonCheck("The secret value can\u2019t be converted to key name and value pairs. ",
                     json::Unmarshal(value, kv));
  }
  return Fail("format {} is not valid", format);
}

void TrimSpacesInObjectName(std::string& name) {
  // Trims the whole first, then each piece between slashes: " /a b / c " becomes "/a b / c", whose
  // pieces "", "a b " and " c" are joined as "/a b/c".
  std::string whole = TrimSpace(name);
  std::string out;
  size_t start = 0;
  while (true) {
    size_t slash = whole.find('/', start);
    out += TrimSpace(std::string_view(whole).substr(
        start, slash == std::string::npos ? std::string::npos : slash - start));
    // The test comes after the piece is added, so the text behind the last slash is handled as
    // well, even when it is empty: "/ a /" keeps its final slash.
    if (slash == std::string::npos) break;
    out += '/';
    start = slash + 1;
  }
  name = std::move(out);
}

std::string GetUUID() { return GetUUIDAt(std::string(kUUIDFile)); }

std::string GetUUIDAt(const std::string& path) {
  // Held through the file work as well, so that two threads making the first call cannot each
  // generate an id and return different ones.
  std::lock_guard<std::mutex> lk(gUUIDMu);
  // The cache does not remember which path it came from: after the first success another path gets
  // the same id until ResetUUIDForTests clears it.
  if (!gUUID.empty()) return gUUID;
  std::string id;
  // Without a file the id is made here and stored for later runs. The result of the write is
  // discarded, so the id serves this process even where it could not be stored.
  if (!IsFileExist(path)) {
    auto made = RandomAlphaNumeric(8);
    if (!made) {
      log::Errorf("failed to generate run id {}", made.error().Message());
      return "";
    }
    id = *made;
    (void)fsutil::WriteRegularFile(path, id, 0644);
  } else {
    auto text = fsutil::ReadOwnFile(path);
    if (!text) {
      log::Errorf("failed to read uuid file {}", text.error().Message());
      return "";
    }
    // The text is taken exactly as the file holds it, a final newline included.
    id = std::move(*text);
  }
  // Reached on success alone. The failures above return "" and leave the cache empty, so the next
  // call tries again.
  gUUID = id;
  return gUUID;
}

void ResetUUIDForTests() {
  std::lock_guard<std::mutex> lk(gUUIDMu);
  gUUID.clear();
}

void PrintLineWithTimestamp(std::string_view tag, std::string_view message) {
  std::string line = log::LinePrefix(tag);
  line += ' ';
  // Trimming keeps a message that ends in a newline from printing an extra empty line.
  line += TrimSpace(message);
  line += '\n';
  log::WriteStandardOutputLine(line);
}

Result<std::string> GetCertificateFormat(std::string_view name) {
  if (name.empty()) return std::string("der");
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "der" || lower == "pem") return lower;
  // The message quotes the name as it was given, not its lower-case copy.
  return Fail("invalid certificate format: {}", name);
}

std::optional<std::string> ExtractPasswordFieldFromJson(std::string_view text) {
  AnyMap obj;
  // Malformed JSON, a document that is not an object, a missing member and a member that is not
  // text all give nullopt; the caller cannot tell them apart.
  if (!json::Unmarshal(text, obj)) return std::nullopt;
  auto it = obj.find("password");
  if (it == obj.end()) return std::nullopt;
  if (const auto* s = it->second.As<std::string>()) return *s;
  return std::nullopt;
}

Result<void> ValidateUrlFormat(std::string_view url) {
  // Every failure goes through this lambda, so each text quotes the URL before its reason.
  auto fail = [&](std::string_view why) {
    return Fail("invalid url format. parse {}: {}", Q(std::string(url)), why);
  };
  if (url.empty()) return fail("empty url");
  for (char c : url) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return fail("net/url: invalid control character in URL");
  }
  // Escapes are checked over the whole text before its shape is looked at, so a bad one is
  // reported for plain paths too.
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') continue;
    // The first test catches an escape cut off by the end: in "a%4" i is 1 and i + 2 equals the
    // size 3, so the two digits are never read out of range.
    if (i + 2 >= url.size() || !std::isxdigit(static_cast<unsigned char>(url[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
      std::string bad(url.substr(i, 3));
      return fail(fmt::format("invalid URL escape {}", Q(bad)));
    }
  }
  if (url.front() == '/') return {};
  // scheme ":" then a path that begins with "/" (an authority or a path).
  size_t i = 0;
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) {
    return url[0] == ':' ? fail("missing protocol scheme") : fail("invalid URI for request");
  }
  while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                            url[i] == '-' || url[i] == '.')) {
    ++i;
  }
  if (i >= url.size() || url[i] != ':') return fail("invalid URI for request");
  std::string_view rest = url.substr(i + 1);
  if (!rest.starts_with('/')) return fail("invalid URI for request");
  if (rest.starts_with("//")) {
    std::string_view authority = rest.substr(
        2, rest.find('/', 2) == std::string_view::npos ? std::string_view::npos : rest.find('/', 2) - 2);
    // The last "@" ends the user information. Dropping that part first keeps the colon of
    // "user:pass@host" from being read as the start of a port.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    size_t colon = authority.starts_with('[') ? authority.find("]:") : authority.rfind(':');
    if (colon != std::string_view::npos && !authority.starts_with('[') && authority.find(':') != colon) {
      colon = std::string_view::npos;
    }
    if (colon != std::string_view::npos) {
      // Both forms end up with port beginning at its colon. "h:8080" has the colon at 1 and is cut
      // there; "[::1]:8080" is found at "]:" (4) and cut one further. An empty port, as in "h:",
      // passes because no character is left to test.
      std::string_view port = authority.substr(colon + (authority.starts_with('[') ? 1 : 0));
      for (char c : port.substr(1)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
          return fail(fmt::format("invalid port {} after host", Q(std::string(port))));
        }
      }
    }
  }
  return {};
}

std::string Ordinal(int64_t n) {
  // Negating in unsigned arithmetic keeps the smallest int64_t defined, where -n would overflow.
  uint64_t mag = n < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const char* suffix = "th";
  // 11 to 13 take "th" in every hundred, so the last two digits decide first: 112 leaves 12 and
  // keeps "th", while 101 leaves 1 and goes on to the last digit for "st".
  if (mag % 100 < 11 || mag % 100 > 13) {
    switch (mag % 10) {
      case 1:
        suffix = "st";
        break;
      case 2:
        suffix = "nd";
        break;
      case 3:
        suffix = "rd";
        break;
      default:
        break;
    }
  }
  return std::to_string(n) + suffix;
}

std::vector<std::string> FilterNonEmptyStrings(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) {
    std::string t = TrimSpace(s);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

std::optional<std::vector<std::string>> SplitAndFilter(std::string_view text, std::string_view sep) {
  // nullopt stands for no text at all. Text that holds nothing but separators and blanks, such as
  // " , ", gives an empty list instead.
  if (text.empty()) return std::nullopt;
  std::vector<std::string> parts;
  if (sep.empty()) {
    // Go splits into UTF-8 sequences when the separator is empty.
    for (size_t i = 0; i < text.size();) {
      size_t n = 0;
      strconv::DecodeRune(text.substr(i), &n);
      // Moves at least one byte on, whatever the decoder reports, so the loop must end.
      n = std::max<size_t>(n, 1);
      parts.emplace_back(text.substr(i, n));
      i += n;
    }
  } else {
    size_t start = 0;
    while (true) {
      size_t at = text.find(sep, start);
      parts.emplace_back(
          text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
      if (at == std::string_view::npos) break;
      start = at + sep.size();
    }
  }
  return FilterNonEmptyStrings(parts);
}

std::string NormalizeEmailAddressToShare(std::string_view email) { return LowerUnicode(TrimSpace(email)); }

std::string EnsureLeadingSlash(std::string_view text) {
  if (text.empty() || text.front() == '/') return std::string(text);
  return "/" + std::string(text);
}

bool IsDefaultMorvelinUrl(std::string_view address) {
  return address.empty() || address == kDefaultMorvelinUrl;
}

bool IsGwEnvExistAndNotDefault() {
  const char* v = std::getenv("MORVELIN_URL");
  // The comparison is exact: the default address with a trailing slash counts as another address.
  return v != nullptr && *v != '\0' && std::string_view(v) != kDefaultMorvelinUrl;
}

bool IsPasswordSubType(std::string_view username, std::string_view password,
                       const std::vector<std::string>& websites, bool hasCustomFields) {
  return !username.empty() || !password.empty() || !websites.empty() || hasCustomFields;
}

std::vector<std::string> StringSliceOrNil(std::string_view text) {
  if (text.empty()) return {};
  return {std::string(text)};
}

bool IsFileExist(const std::string& path) {
  // stat follows symbolic links, so a dangling link counts as absent. A directory counts as
  // present, and any failure, such as a folder that may not be searched, reads as absent.
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> ToLowerSlice(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& s : list) out.push_back(LowerUnicode(s));
  return out;
}

std::vector<std::string> RemoveDuplicates(const std::vector<std::string>& list) {
  // This shortcut also keeps a lone empty text: {""} comes back as it is, while {"", ""} becomes
  // an empty list.
  if (list.size() < 2) return list;
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (const auto& s : list) {
    // The set only answers whether a text was seen before; out keeps the order of first
    // appearance.
    if (!s.empty() && seen.insert(s).second) out.push_back(s);
  }
  return out;
}

std::vector<std::string> SetIntersect(const std::vector<std::string>& first,
                                      const std::vector<std::string>& second) {
  // The result follows the order of first and names each common text once. Unlike in
  // RemoveDuplicates, an empty text found in both lists is kept.
  std::set<std::string> other(second.begin(), second.end());
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (const auto& s : first) {
    if (other.contains(s) && seen.insert(s).second) out.push_back(s);
  }
  return out;
}

bool SliceContainAll(const std::vector<std::string>& list, const std::vector<std::string>& wanted) {
  // An empty wanted list is contained in any list, even an empty one.
  return std::all_of(wanted.begin(), wanted.end(),
                     [&](const std::string& w) { return SliceContains(list, w); });
}

bool SliceContains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace morvelin::utils
