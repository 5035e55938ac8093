#include "remote/winrm/windows_utils.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "infra/types/text_ops.h"

namespace morvelin {
namespace {

using types::textops::Split;
using types::textops::TrimSpace;

std::string Upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

namespace winrm {

std::string ExtractDomainFromDN(std::string_view dn) {
  std::string text = std::string(TrimSpace(dn));
  if (text.empty()) return "";
  std::string upper = Upper(text);
  if (upper.find("DC=") != std::string::npos) {
    for (auto piece : Split(upper, ",")) {
      std::string p = std::string(TrimSpace(piece));
      if (p.starts_with("DC=")) {
        std::string value = std::string(TrimSpace(std::string_view(p).substr(3)));
        if (!value.empty()) return value;
      }
    }
  }
  if (text.find('.') != std::string::npos) {
    std::string label = Upper(text.substr(0, text.find('.')));
    if (!label.empty()) return label;
  }
  return upper;
}

std::string NormalizeWinRMUsername(std::string_view username) {
  std::string domain, name;
  if (size_t at = username.find('\\'); at != std::string_view::npos) {
    std::string dom = std::string(TrimSpace(username.substr(0, at)));
    name = std::string(TrimSpace(username.substr(at + 1)));
    // ".\name" is the local machine's account: NTLM takes it as it is.
    if (dom.empty() || name.empty() || dom == ".") return std::string(username);
    if (Upper(dom).find("DC=") != std::string::npos || dom.find('.') != std::string::npos) {
      domain = ExtractDomainFromDN(dom);
    } else {
      domain = Upper(dom);
    }
  } else if (size_t at = username.find('@'); at != std::string_view::npos) {
    name = std::string(TrimSpace(username.substr(0, at)));
    std::string dom = std::string(TrimSpace(username.substr(at + 1)));
    if (name.empty() || dom.empty()) return std::string(username);
    domain = ExtractDomainFromDN(dom);
  } else {
    return std::string(username);
  }
  return fmt::format("{}\\{}", domain, name);
}

}  // namespace winrm

namespace windows_utils {
namespace {

// Reads `min`..`max` digits at pos.
std::optional<int> Digits(std::string_view s, size_t& pos, size_t min, size_t max) {
  size_t start = pos;
  int v = 0;
  while (pos < s.size() && pos - start < max && std::isdigit(static_cast<unsigned char>(s[pos]))) {
    v = v * 10 + (s[pos] - '0');
    ++pos;
  }
  if (pos - start < min) return std::nullopt;
  return v;
}

bool Lit(std::string_view s, size_t& pos, std::string_view lit) {
  if (s.substr(pos, lit.size()) != lit) return false;
  pos += lit.size();
  return true;
}

// A fraction of a second right after the seconds, as time.Parse accepts it.
int Fraction(std::string_view s, size_t& pos) {
  if (pos >= s.size() || (s[pos] != '.' && s[pos] != ',')) return 0;
  size_t start = ++pos;
  int64_t ns = 0;
  int digits = 0;
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
    if (digits < 9) {
      ns = ns * 10 + (s[pos] - '0');
      ++digits;
    }
    ++pos;
  }
  if (pos == start) {
    --pos;
    return 0;
  }
  while (digits++ < 9) ns *= 10;
  return static_cast<int>(ns);
}

// The calendar fields go through the RFC 3339 reader, which checks them.
std::optional<Time> Make(int y, int mo, int d, int h, int mi, int sec, int ns) {
  auto t = ParseRFC3339(fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}Z", y, mo, d, h, mi, sec, ns));
  if (!t) return std::nullopt;
  return *t;
}

// "2006-01-02 15:04:05"
std::optional<Time> ParseDateTime(std::string_view s) {
  size_t p = 0;
  auto y = Digits(s, p, 4, 4);
  if (!y || !Lit(s, p, "-")) return std::nullopt;
  auto mo = Digits(s, p, 2, 2);
  if (!mo || !Lit(s, p, "-")) return std::nullopt;
  auto d = Digits(s, p, 2, 2);
  if (!d || !Lit(s, p, " ")) return std::nullopt;
  auto h = Digits(s, p, 2, 2);
  if (!h || !Lit(s, p, ":")) return std::nullopt;
  auto mi = Digits(s, p, 2, 2);
  if (!mi || !Lit(s, p, ":")) return std::nullopt;
  auto sec = Digits(s, p, 2, 2);
  if (!sec) return std::nullopt;
  int ns = Fraction(s, p);
  if (p != s.size()) return std::nullopt;
  return Make(*y, *mo, *d, *h, *mi, *sec, ns);
}

// "1/2/2006 3:04:05 PM"
std::optional<Time> ParseUSTime(std::string_view s) {
  size_t p = 0;
  auto mo = Digits(s, p, 1, 2);
  if (!mo || !Lit(s, p, "/")) return std::nullopt;
  auto d = Digits(s, p, 1, 2);
  if (!d || !Lit(s, p, "/")) return std::nullopt;
  auto y = Digits(s, p, 4, 4);
  if (!y || !Lit(s, p, " ")) return std::nullopt;
  auto h = Digits(s, p, 1, 2);
  if (!h || *h > 12 || !Lit(s, p, ":")) return std::nullopt;
  auto mi = Digits(s, p, 2, 2);
  if (!mi || !Lit(s, p, ":")) return std::nullopt;
  auto sec = Digits(s, p, 2, 2);
  if (!sec) return std::nullopt;
  int ns = Fraction(s, p);
  int hour = *h;
  if (Lit(s, p, " PM")) {
    if (hour < 12) hour += 12;
  } else if (Lit(s, p, " AM")) {
    if (hour == 12) hour = 0;
  } else {
    return std::nullopt;
  }
  if (p != s.size()) return std::nullopt;
  return Make(*y, *mo, *d, hour, *mi, *sec, ns);
}

}  // namespace

Result<Time> ParseNotAfterTime(std::string_view text) {
  // RFC 3339 covers both the plain form and .NET's round-trip form.
  if (auto t = ParseRFC3339(text)) return *t;
  if (auto t = ParseDateTime(text)) return *t;
  if (auto t = ParseUSTime(text)) return *t;
  return Fail("failed to parse time: {}", text);
}

std::string ExtractCommonName(std::string_view subject) {
  for (auto piece : Split(subject, ",")) {
    std::string p = std::string(TrimSpace(piece));
    if (p.starts_with("CN=")) return p.substr(3);
  }
  return "";
}

long findJSONEnd(std::string_view text) {
  if (text.empty() || (text[0] != '[' && text[0] != '{')) return -1;
  const char open = text[0];
  const char close = open == '[' ? ']' : '}';
  long depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // Brackets inside strings are data, and so is an escaped quote.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == open) {
      ++depth;
    } else if (c == close && --depth == 0) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

std::string CleanCommandOutput(std::string_view output) {
  std::string_view text = output;
  if (size_t start = text.find_first_of("[{"); start != std::string_view::npos) text = text.substr(start);
  if (!text.empty()) {
    long end = findJSONEnd(text);
    if (end > 0 && static_cast<size_t>(end) < text.size() - 1) text = text.substr(0, end + 1);
  }
  return std::string(text);
}

std::string CleanServicePathName(std::string_view path) {
  static constexpr std::string_view kWrappers[] = {"nssm.exe", "srvany.exe", "winsw.exe"};
  std::string lower = types::textops::ToLower(path);
  for (auto w : kWrappers) {
    if (lower.find(w) != std::string::npos) return "";
  }
  return std::string(path);
}

}  // namespace windows_utils
}  // namespace morvelin
