/*
 * Parses dotted OID text, checks requested certificate extensions against an allowed list, and
 * converts between OID-to-string maps and X.509 extension lists. JSON input goes through
 * ParseOidMap, which checks the keys but keeps their spelling; Validate then compares parsed arcs
 * with KnownOids and the raw text with the allowed map. ToExtensionList encodes entries through
 * MarshalIA5StringExtension, while CopyExtraExtensions goes the other way and reads more string
 * types than are ever written.
 */
#include "infra/pki_utils/extra_extensions.h"

#include <limits>

#include "core/json.h"
#include "infra/pki_utils/text.h"

namespace morvelin::pki_utils {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "^[12](\.\d+)*$"
bool MatchesOidPattern(std::string_view s) {
  // The first arc is one digit, so "10.5" fails in the loop: a dot is required where its '0'
  // stands. A lone "1" passes without entering the loop.
  if (s.empty() || (s[0] != '1' && s[0] != '2')) return false;
  size_t i = 1;
  while (i < s.size()) {
    if (s[i] != '.') return false;
    ++i;
    const size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    // A dot needs at least one digit after it, which refuses "1.2." and "1..2".
    if (i == start) return false;
  }
  return true;
}

bool IsPrintableChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view(" '()+,-./:=?").find(static_cast<char>(c)) != std::string_view::npos ||
         c == '*' || c == '&';  // accepted when reading, as many issuers write them
}

// Expects a code point up to 0x10FFFF with surrogates already replaced, as the BMPString branch
// does. For 0xE9 the two-byte form gives 0xc0 | 3 and 0x80 | 0x29, that is c3 a9.
void AppendUTF8(std::string& out, uint32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xc0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3f));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xe0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (r & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (r & 0x3f));
  }
}

// One DER character string of any universal string type, as text.
std::optional<std::string> DecodeCharacterString(ByteView value) {
  auto e = der::Read(value);
  if (!e) return std::nullopt;
  const std::string s(reinterpret_cast<const char*>(e->content.data()), e->content.size());
  switch (e->tag) {
    case der::kIA5String:
      // The loop variable is unsigned because bytes from 0x80 up would be negative in a signed
      // char and pass the test.
      for (unsigned char c : s) {
        if (c > 127) return std::nullopt;
      }
      return s;
    case der::kPrintableString:
      for (unsigned char c : s) {
        if (!IsPrintableChar(c)) return std::nullopt;
      }
      return s;
    case der::kNumericString:
      for (char c : s) {
        if (!IsDigit(c) && c != ' ') return std::nullopt;
      }
      return s;
    case der::kUTF8String:
      if (!text::ValidUTF8(s)) return std::nullopt;
      return s;
    // These two types come back byte for byte, so the result need not be valid UTF-8.
    case der::kT61String:
    case der::kGeneralString:
      return s;
    case der::kBMPString: {
      if (s.size() % 2 != 0) return std::nullopt;
      std::string out;
      for (size_t i = 0; i < s.size(); i += 2) {
        uint32_t u = (static_cast<unsigned char>(s[i]) << 8) | static_cast<unsigned char>(s[i + 1]);
        // A surrogate pair needs four bytes from i on. The units d83d de00 give 0x10000 + (0x3d <<
        // 10) + 0x200 = 0x1f600.
        if (u >= 0xd800 && u <= 0xdbff && i + 3 < s.size()) {
          const uint32_t lo = (static_cast<unsigned char>(s[i + 2]) << 8) | static_cast<unsigned char>(s[i + 3]);
          if (lo >= 0xdc00 && lo <= 0xdfff) {
            u = 0x10000 + ((u - 0xd800) << 10) + (lo - 0xdc00);
            i += 2;
          } else {
            // The next unit is not a low surrogate, so i is not moved past it and the loop decodes
            // it by itself.
            u = 0xfffd;
          }
        } else if (u >= 0xd800 && u <= 0xdfff) {
          u = 0xfffd;
        }
        AppendUTF8(out, u);
      }
      return out;
    }
    default:
      return std::nullopt;
  }
}

template <class Map>
Result<Map> ParseOidMap(std::string_view json) {
  Map m;
  MORVELIN_TRY_VOID(json::Unmarshal(json, m));
  for (const auto& [oid, value] : m) {
    // Only the success of the parse matters here; keys stay as typed, so "1.2.3" and "1.2.03"
    // remain two entries.
    MORVELIN_TRY_VOID(ParseOID(oid));
  }
  return m;
}

}  // namespace

Result<Oid> ParseOID(std::string_view text) {
  // The pattern check ensures non-empty, all-digit parts, so c - '0' below stays within 0 to 9.
  if (!MatchesOidPattern(text)) return Fail("{} is not a valid oid", text);
  Oid oid;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    int64_t v = 0;
    for (char c : part) {
      v = v * 10 + (c - '0');
      // Tested after each digit, so v never grows past ten times the 32-bit maximum plus nine, and
      // int64_t cannot overflow however long the arc is.
      if (v > std::numeric_limits<int32_t>::max()) return Fail("failed to parse OID: {}", text);
    }
    oid.push_back(static_cast<int>(v));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return oid;
}

const std::vector<Oid>& KnownOids() {
  static const std::vector<Oid> oids{
      {2, 5, 29, 14}, {2, 5, 29, 15}, {2, 5, 29, 37}, {2, 5, 29, 35}, {2, 5, 29, 19},
      {2, 5, 29, 17}, {2, 5, 29, 32}, {2, 5, 29, 30}, {2, 5, 29, 31}, {1, 3, 6, 1, 5, 5, 7, 1, 1},
  };
  return oids;
}

bool IsKnownOid(const Oid& oid) {
  for (const Oid& known : KnownOids()) {
    if (known == oid) return true;
  }
  return false;
}

bool GlobMatch(std::string_view pattern, std::string_view value) {
  // Iterative match with one backtrack point: the last '*' seen.
  size_t p = 0, v = 0, star = std::string_view::npos, mark = 0;
  while (v < value.size()) {
    // Tested before the literal comparison, so a '*' in the pattern is a wildcard even where the
    // value also holds a '*'.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = v;
    } else if (p < pattern.size() && pattern[p] == value[v]) {
      ++p;
      ++v;
    } else if (star != std::string_view::npos) {
      // Lets the last star take one more character and retries from there. Going back to an
      // earlier star is not needed, since the text before the last one has already matched as
      // early as possible.
      p = star + 1;
      v = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Result<void> Validate(const AllowedExtraExtensions& allowed, const ExtraExtensions& requested) {
  for (const auto& [oidText, value] : requested) {
    MORVELIN_TRY(oid, ParseOID(oidText));
    if (IsKnownOid(oid)) return Fail("{} invalid: uses a known oid", oidText);
    auto it = allowed.find(oidText);
    if (it == allowed.end()) return Fail("{} is not in allowed extensions list", oidText);
    // Stays false for an empty pattern list, which therefore refuses even an empty value.
    bool ok = false;
    for (const std::string& pattern : it->second) {
      if (GlobMatch(pattern, value)) {
        ok = true;
        break;
      }
    }
    if (!ok) return Fail("invalid value for oid {}", oidText);
  }
  return {};
}

Result<AllowedExtraExtensions> ParseAllowedExtraExtensions(std::string_view json) {
  return ParseOidMap<AllowedExtraExtensions>(json);
}

Result<ExtraExtensions> ParseExtraExtensions(std::string_view json) {
  return ParseOidMap<ExtraExtensions>(json);
}

Result<ExtraExtensions> CopyExtraExtensions(const std::vector<Extension>& extensions) {
  ExtraExtensions out;
  for (const Extension& ext : extensions) {
    if (IsKnownOid(ext.Id)) continue;
    // Values that do not decode are skipped. The key is rebuilt from the numbers, without leading
    // zeros, and a repeated OID keeps its last decodable value.
    if (auto value = DecodeCharacterString(ext.Value)) out[OidString(ext.Id)] = *value;
  }
  return out;
}

Result<Extension> MarshalIA5StringExtension(std::string_view oidText, std::string_view value, bool critical) {
  MORVELIN_TRY(oid, ParseOID(oidText));
  for (unsigned char c : value) {
    if (c > 127) return Fail("failed to parse value for OID: {}", oidText);
  }
  return Extension{std::move(oid), critical, der::TLV(der::kIA5String, value)};
}

Result<std::vector<Extension>> ToExtensionList(const ExtraExtensions& extensions) {
  std::vector<Extension> out;
  for (const auto& [oid, value] : extensions) {
    MORVELIN_TRY(ext, MarshalIA5StringExtension(oid, value, false));
    out.push_back(std::move(ext));
  }
  return out;
}

}  // namespace morvelin::pki_utils
