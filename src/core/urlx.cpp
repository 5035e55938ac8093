/*
 * Builds and reads query strings, cleans paths, resolves a reference against a base URL,
 * normalises header names and codes base64. Escaping goes to EscapeURLPart and UnescapeURLPart
 * with a URLPart that picks the rules, and the query functions stand on the QueryComponent pair.
 * The base64 entry points share one encoder and one decoder, which take whole groups through
 * tables built at compile time and finish the rest symbol by symbol. ResolveReference joins paths
 * and has them cleaned by PathClean. Nothing here keeps state between calls.
 */
#include "core/urlx.h"

#include <cstring>
#include <optional>

#include "core/strconv.h"
#include "core/url.h"

namespace morvelin::urlx {

std::string QueryEscape(std::string_view s) { return EscapeURLPart(s, URLPart::QueryComponent); }
std::string PathEscape(std::string_view s) { return EscapeURLPart(s, URLPart::PathSegment); }
Result<std::string> QueryUnescape(std::string_view s) { return UnescapeURLPart(s, URLPart::QueryComponent); }
Result<std::string> PathUnescape(std::string_view s) { return UnescapeURLPart(s, URLPart::PathSegment); }

std::string Encode(const Values& v) {
  std::string out;
  for (const auto& [k, vals] : v) {
    // The key is escaped once and reused for each of its values; a key with an empty list writes
    // nothing.
    std::string key = QueryEscape(k);
    for (const auto& val : vals) {
      // A written pair holds at least its '=', so an empty out can only mean that this is the
      // first pair.
      if (!out.empty()) out.push_back('&');
      out += key;
      out.push_back('=');
      out += QueryEscape(val);
    }
  }
  return out;
}

Result<void> ParseQueryInto(Values& m, std::string_view query) {
  std::optional<Error> err;
  while (!query.empty()) {
    // The pair is cut off the front of query before any check, so that each continue below moves
    // on to the next pair.
    std::string_view key = query;
    if (size_t amp = query.find('&'); amp != std::string_view::npos) {
      key = query.substr(0, amp);
      query.remove_prefix(amp + 1);
    } else {
      query = {};
    }
    // A pair with a ';' is dropped whole before it is split: "a=1;b=2&c=3" stores only c=3.
    if (key.find(';') != std::string_view::npos) {
      err = Error("invalid semicolon separator in query");
      continue;
    }
    if (key.empty()) continue;
    // Stays empty for a pair without '=', so "c" is stored as c with an empty value. The split is
    // at the first '=', so "a=b=c" gives a the value "b=c".
    std::string_view value;
    if (size_t eq = key.find('='); eq != std::string_view::npos) {
      value = key.substr(eq + 1);
      key = key.substr(0, eq);
    }
    // Unescaping comes after the splits, so an escaped '&' or '=' ("%26", "%3D") stays data and
    // separates nothing.
    auto k = QueryUnescape(key);
    if (!k) {
      if (!err) err = k.error();
      continue;
    }
    auto v = QueryUnescape(value);
    if (!v) {
      if (!err) err = v.error();
      continue;
    }
    m[*k].push_back(std::move(*v));
  }
  if (err) return Fail(*err);
  return {};
}

Result<Values> ParseQuery(std::string_view query) {
  Values m;
  MORVELIN_TRY_VOID(ParseQueryInto(m, query));
  return m;
}

// Works on the text alone, building out segment by segment, with r as the next byte to read. A
// separator is written before a segment rather than after it, so the result has no trailing slash
// unless it is the root.
std::string PathClean(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  size_t n = path.size();
  std::string out;
  // dotdot is the length below which ".." may not cut out. It is 1 for a rooted path, which
  // protects the leading '/', and moves up past each ".." that a relative path has to keep.
  size_t r = 0, dotdot = 0;
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      // A final "." was taken by the branch before, so path[r + 1] exists when this condition
      // reads it.
      r += 2;
      if (out.size() > dotdot) {
        // Walks back to the slash before the last segment, or to the floor, and cuts there: "/a/b"
        // becomes "/a", and "/a" becomes "/".
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        // Nothing is left to remove in a relative path, so the step up is kept. For "a/b/../../.."
        // out goes "a", "a/b", "a", "", ".."; under a root the extra step is simply dropped.
        if (!out.empty()) out.push_back('/');
        out += "..";
        dotdot = out.size();
      }
    } else {
      // A rooted out of size 1 is the '/' itself, which already separates.
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      for (; r < n && path[r] != '/'; ++r) out.push_back(path[r]);
    }
  }
  // Reached by a relative path whose segments cancel out, such as "a/..".
  if (out.empty()) return ".";
  return out;
}

namespace {

// The bytes of an HTTP token: ASCII letters, digits and the marks below. A space, a ':' and any
// byte from 0x80 up are refused.
bool ValidHeaderFieldByte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view s) {
  // One byte outside the token set returns the whole name as it came, so this check has to finish
  // before any letter is changed.
  for (char c : s) {
    if (!ValidHeaderFieldByte(static_cast<unsigned char>(c))) return std::string(s);
  }
  std::string out(s);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') {
      // Upper and lower case ASCII letters are 32 apart.
      c = static_cast<char>(c - 32);
    } else if (!upper && c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
    // Only '-' starts a new word: "X-FOO-bar" becomes "X-Foo-Bar", but "a_b" becomes "A_b".
    upper = c == '-';
  }
  return out;
}

// ---- base64 ----

namespace {

constexpr char kStdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURLAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The two symbols of every 12-bit value, so that a group of three bytes is
// written with two lookups.
struct b64Pairs {
  char pair[4096][2];
};
constexpr b64Pairs makeB64Pairs(const char* alphabet) {
  b64Pairs t{};
  for (int v = 0; v < 4096; ++v) {
    // The upper six bits choose the first symbol and the lower six the second.
    t.pair[v][0] = alphabet[v >> 6];
    t.pair[v][1] = alphabet[v & 0x3F];
  }
  return t;
}
constexpr b64Pairs kStdPairs = makeB64Pairs(kStdAlphabet);
constexpr b64Pairs kURLPairs = makeB64Pairs(kURLAlphabet);

std::string B64Encode(std::string_view src, const char* alphabet, bool pad) {
  std::string out;
  // Room for the last, partial group too, so the appends after the loop need no new allocation.
  out.reserve((src.size() + 2) / 3 * 4);
  size_t i = 0;
  auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(src[k])); };
  // Whole groups written in place: large values (files) are encoded here.
  out.resize(src.size() / 3 * 4);
  {
    // The table is chosen by the address of the alphabet, not its text: any pointer but
    // kStdAlphabet gets the URL table. Callers must pass one of the two constants.
    const b64Pairs& t = alphabet == kStdAlphabet ? kStdPairs : kURLPairs;
    const auto* in = reinterpret_cast<const unsigned char*>(src.data());
    char* o = out.data();
    const size_t groups = src.size() / 3;
    for (size_t g = 0; g < groups; ++g) {
      const unsigned char* q = in + 3 * g;
      // "hi?" gives 0x68693F. Its upper twelve bits, 0x686, are symbols 26 and 6 ("aG"), and its
      // lower twelve, 0x93F, are 36 and 63 ("k/", or "k_" in the URL alphabet).
      const uint32_t v = uint32_t{q[0]} << 16 | uint32_t{q[1]} << 8 | q[2];
      std::memcpy(o + 4 * g, t.pair[v >> 12], 2);
      std::memcpy(o + 4 * g + 2, t.pair[v & 0xFFF], 2);
    }
    i = 3 * groups;
  }
  size_t rem = src.size() - i;
  if (rem == 0) return out;
  // One or two bytes remain, placed at the top of a 24-bit group with zeros below. "a" gives
  // 0x610000, hence symbols 24 and 16, "YQ", and "==" when padded.
  uint32_t v = byte(i) << 16;
  if (rem == 2) v |= byte(i + 1) << 8;
  out.push_back(alphabet[v >> 18 & 0x3F]);
  out.push_back(alphabet[v >> 12 & 0x3F]);
  if (rem == 2) {
    out.push_back(alphabet[v >> 6 & 0x3F]);
    if (pad) out.push_back('=');
  } else if (pad) {
    out += "==";
  }
  return out;
}

// The offset counts bytes of the input from its start, skipped line breaks included.
Error Corrupt(size_t at) { return Error("illegal base64 data at input byte " + std::to_string(at)); }

// Go's decoder: '\r' and '\n' are skipped anywhere; the error offset is the
// byte where the input stopped making sense.
// Each symbol's value already shifted to its place in a group of four, so a
// group is four lookups and three ORs; kBad marks a byte outside the alphabet.
constexpr uint32_t kBad = 1u << 24;
// shifted serves the whole-group loop and value the general one, where -1 marks a foreign byte.
// Real symbols fill only bits 0 to 23, so the kBad bit survives the ORs and a single test covers
// four symbols.
struct b64Tables {
  uint32_t shifted[4][256];
  int8_t value[256];
};
constexpr b64Tables makeB64Tables(const char* alphabet) {
  b64Tables t{};
  for (int c = 0; c < 256; ++c) {
    t.value[c] = -1;
    for (int k = 0; k < 4; ++k) t.shifted[k][c] = kBad;
  }
  for (int i = 0; i < 64; ++i) {
    auto c = static_cast<unsigned char>(alphabet[i]);
    t.value[c] = static_cast<int8_t>(i);
    // The shifts are 18, 12, 6 and 0 for places 0 to 3: 'G', value 6, in place 1 is 6 << 12.
    for (int k = 0; k < 4; ++k) t.shifted[k][c] = static_cast<uint32_t>(i) << (18 - 6 * k);
  }
  return t;
}
constexpr b64Tables kStdTables = makeB64Tables(kStdAlphabet);
constexpr b64Tables kURLTables = makeB64Tables(kURLAlphabet);

// Two stages share si, the next input byte. The fast loop stops at the first group it can't take
// whole, and the general loop then handles everything after it, even groups that are well formed.
Result<std::string> B64Decode(std::string_view src, const char* alphabet, bool pad) {
  const b64Tables& t = alphabet == kStdAlphabet ? kStdTables : kURLTables;
  const int8_t* map = t.value;
  std::string out;
  size_t si = 0;
  // Whole groups of four symbols decoded in place; anything else (line
  // breaks, padding, a bad symbol) is left to the general loop below, which
  // starts where this stops.
  out.resize(src.size() / 4 * 3);
  size_t o = 0;
  {
    const auto* in = reinterpret_cast<const unsigned char*>(src.data());
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    const size_t groups = src.size() / 4;
    size_t g = 0;
    for (; g < groups; ++g) {
      const unsigned char* q = in + 4 * g;
      const uint32_t val = t.shifted[0][q[0]] | t.shifted[1][q[1]] | t.shifted[2][q[2]] | t.shifted[3][q[3]];
      // Leaves before writing, so the general loop reads this group again from its first symbol
      // and can report the exact offset.
      if (val & kBad) break;
      dst[3 * g] = static_cast<unsigned char>(val >> 16);
      dst[3 * g + 1] = static_cast<unsigned char>(val >> 8);
      dst[3 * g + 2] = static_cast<unsigned char>(val);
    }
    si = 4 * g;
    o = 3 * g;
  }
  // Drops the unused tail, since the general loop appends: in "aGlhaGk=" the first group leaves
  // three bytes, and "aGk=" is still to come.
  out.resize(o);
  while (true) {
    uint8_t dbuf[4] = {0, 0, 0, 0};
    size_t dlen = 4;
    bool end = false;
    for (size_t j = 0; j < 4;) {
      if (si == src.size()) {
        // The input ended between groups. One symbol alone holds six bits, too few for a byte, and
        // the padded form accepts no short group: "aGlhaGk" fails at 7 - 3 = 4, where its group
        // starts.
        if (j == 0) return out;
        if (j == 1 || pad) return Fail(Corrupt(si - j));
        dlen = j;
        end = true;
        break;
      }
      char in = src[si];
      ++si;
      int8_t v = map[static_cast<unsigned char>(in)];
      if (v >= 0) {
        dbuf[j++] = static_cast<uint8_t>(v);
        continue;
      }
      if (in == '\n' || in == '\r') continue;
      // Without padding '=' is a foreign byte like any other. si has already moved on, hence the -
      // 1.
      if (!pad || in != '=') return Fail(Corrupt(si - 1));
      // Padding: only after two or three symbols.
      if (j == 0 || j == 1) return Fail(Corrupt(si - 1));
      // Two symbols need a second '=', possibly after line breaks. "YQ=" fails at the end of the
      // input, 3, and "aG=k" at 2.
      if (j == 2) {
        while (si < src.size() && (src[si] == '\n' || src[si] == '\r')) ++si;
        if (si == src.size()) return Fail(Corrupt(src.size()));
        if (src[si] != '=') return Fail(Corrupt(si - 1));
        ++si;
      }
      while (si < src.size() && (src[si] == '\n' || src[si] == '\r')) ++si;
      // Only line breaks may follow the padding.
      if (si < src.size()) return Fail(Corrupt(si));
      dlen = j;
      end = true;
      break;
    }
    // Missing symbols count as zero, and two, three or four symbols give one, two or three bytes.
    // Spare bits in the last symbol are ignored, so "YQ==" and "YR==" both give "a".
    uint32_t val = uint32_t{dbuf[0]} << 18 | uint32_t{dbuf[1]} << 12 | uint32_t{dbuf[2]} << 6 | dbuf[3];
    if (dlen >= 2) out.push_back(static_cast<char>(val >> 16));
    if (dlen >= 3) out.push_back(static_cast<char>(val >> 8 & 0xFF));
    if (dlen >= 4) out.push_back(static_cast<char>(val & 0xFF));
    if (end) return out;
  }
}

}  // namespace

std::string Base64StdEncode(std::string_view data) { return B64Encode(data, kStdAlphabet, true); }
Result<std::string> Base64StdDecode(std::string_view text) { return B64Decode(text, kStdAlphabet, true); }
std::string Base64RawURLEncode(std::string_view data) { return B64Encode(data, kURLAlphabet, false); }
Result<std::string> Base64RawURLDecode(std::string_view text) { return B64Decode(text, kURLAlphabet, false); }
std::string Base64URLEncode(std::string_view data) { return B64Encode(data, kURLAlphabet, true); }
Result<std::string> Base64URLDecode(std::string_view text) { return B64Decode(text, kURLAlphabet, true); }
std::string Base64RawStdEncode(std::string_view data) { return B64Encode(data, kStdAlphabet, false); }
Result<std::string> Base64RawStdDecode(std::string_view text) { return B64Decode(text, kStdAlphabet, false); }

namespace {

// A dot-free path; a trailing slash (or a last "." or ".." segment) keeps
// the path a directory.
std::string CleanRefPath(const std::string& p) {
  std::string out = PathClean(p);
  // Asked of p, because PathClean has already removed the ending: "/a/b/.." cleans to "/a" and is
  // returned as "/a/".
  const bool dir = p.ends_with('/') || p.ends_with("/.") || p.ends_with("/..");
  if (dir && !out.ends_with('/')) out += '/';
  return out;
}

}  // namespace

Result<std::string> ResolveReference(std::string_view base, std::string_view ref) {
  auto r = URL::Parse(ref);
  // Only a bad reference gets this wording; an error in the base is passed on as it is.
  if (!r) return Fail("failed to parse Location header {}: {}", strconv::Quote(ref), r.error().Message());
  auto b = URL::Parse(base);
  if (!b) return Fail(b.error());
  // Starts from the reference and fills in parts of the base in order, returning as soon as the
  // reference has a part of its own: a scheme first, then a host or user.
  URL out = *r;
  if (!r->Scheme.empty()) return out.String();
  out.Scheme = b->Scheme;
  if (!r->Host.empty() || r->User) return out.String();
  out.Host = b->Host;
  out.User = b->User;
  if (r->Path.empty()) {
    out.Path = b->Path;
    out.RawPath = b->RawPath;
    // The base's query goes with the base's path, and only when the reference brings no query and
    // does not set ForceQuery.
    if (!r->ForceQuery && r->RawQuery.empty()) {
      out.RawQuery = b->RawQuery;
      out.ForceQuery = b->ForceQuery;
    }
  } else {
    std::string path = r->Path;
    if (!path.starts_with('/')) {
      // The last segment of the base is replaced: "../d" against "/a/b/c" is joined as "/a/b/../d"
      // and cleaned to "/a/d".
      const auto slash = b->Path.rfind('/');
      path = (slash == std::string::npos ? std::string("/") : b->Path.substr(0, slash + 1)) + path;
    }
    out.Path = CleanRefPath(path);
    // Still the reference's own value, which does not belong to the joined path.
    out.RawPath.clear();
  }
  return out.String();
}

}  // namespace morvelin::urlx
