#include "core/duration.h"

#include <limits>

#include "core/json.h"
#include "core/strconv.h"

namespace morvelin {

namespace {

// Writes v/10^prec with the fraction's trailing zeros dropped (and no point
// when the fraction is zero), as digits before `out`'s current front.
void PrependFrac(std::string& rev, uint64_t& v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) rev.push_back(static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) rev.push_back('.');
}

void PrependInt(std::string& rev, uint64_t v) {
  if (v == 0) {
    rev.push_back('0');
    return;
  }
  while (v > 0) {
    rev.push_back(static_cast<char>('0' + v % 10));
    v /= 10;
  }
}

// The time package's own quoting in its error texts: non-ASCII and control
// bytes as \xNN.
std::string TimeQuote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c < ' ') {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string Duration::String() const {
  // Built back to front, then reversed.
  std::string rev;
  uint64_t u = static_cast<uint64_t>(ns);
  bool neg = ns < 0;
  if (neg) u = 0 - u;
  if (u < static_cast<uint64_t>(kSecond.ns)) {
    int prec = 0;
    if (u == 0) return "0s";
    rev.push_back('s');
    if (u < static_cast<uint64_t>(kMicrosecond.ns)) {
      prec = 0;
      rev.push_back('n');
    } else if (u < static_cast<uint64_t>(kMillisecond.ns)) {
      prec = 3;
      rev += "\xB5\xC2";  // U+00B5, reversed
    } else {
      prec = 6;
      rev.push_back('m');
    }
    PrependFrac(rev, u, prec);
    PrependInt(rev, u);
  } else {
    rev.push_back('s');
    PrependFrac(rev, u, 9);
    PrependInt(rev, u % 60);
    u /= 60;
    if (u > 0) {
      rev.push_back('m');
      PrependInt(rev, u % 60);
      u /= 60;
      if (u > 0) {
        rev.push_back('h');
        PrependInt(rev, u);
      }
    }
  }
  if (neg) rev.push_back('-');
  return std::string(rev.rbegin(), rev.rend());
}

Result<std::string> Duration::MarshalJSON() const { return std::to_string(ns); }

Result<void> Duration::UnmarshalJSON(std::string_view data) {
  // Decoded like the int64 it is in the wire format.
  return json::UnmarshalValue(data, &ns, reflect::TypeOf<int64_t>());
}

Result<void> Duration::Decode(std::string_view text) {
  MORVELIN_TRY(v, strconv::ParseInt(text, 10, 64));
  ns = v;
  return {};
}

std::string Duration::Encode() const { return std::to_string(ns); }

Result<Duration> ParseDuration(std::string_view orig) {
  auto invalid = [&] { return Fail(Error("time: invalid duration " + TimeQuote(orig))); };
  std::string_view s = orig;
  uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration(0);
  if (s.empty()) return invalid();
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return invalid();
    // [0-9]*
    uint64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (v > kLimit / 10) return invalid();
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kLimit) return invalid();
    }
    bool pre = i > 0;
    s.remove_prefix(i);
    // (\.[0-9]*)?
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool overflow = false;
      i = 0;
      for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (overflow) continue;
        if (f > (kLimit - 1) / 10) {
          overflow = true;
          continue;
        }
        uint64_t y = f * 10 + static_cast<uint64_t>(s[i] - '0');
        if (y > kLimit) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      post = i > 0;
      s.remove_prefix(i);
    }
    if (!pre && !post) return invalid();
    // unit
    i = 0;
    for (; i < s.size(); ++i) {
      if (s[i] == '.' || (s[i] >= '0' && s[i] <= '9')) break;
    }
    if (i == 0) return Fail(Error("time: missing unit in duration " + TimeQuote(orig)));
    std::string_view u = s.substr(0, i);
    s.remove_prefix(i);
    uint64_t unit;
    if (u == "ns")
      unit = 1;
    else if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs")
      unit = 1000;
    else if (u == "ms")
      unit = 1000000;
    else if (u == "s")
      unit = 1000000000;
    else if (u == "m")
      unit = 60000000000;
    else if (u == "h")
      unit = 3600000000000;
    else
      return Fail(Error("time: unknown unit " + TimeQuote(u) + " in duration " + TimeQuote(orig)));
    if (v > kLimit / unit) return invalid();
    v *= unit;
    if (f > 0) {
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kLimit) return invalid();
    }
    d += v;
    if (d > kLimit) return invalid();
  }
  if (neg) return Duration(static_cast<int64_t>(0 - d));
  if (d > kLimit - 1) return invalid();
  return Duration(static_cast<int64_t>(d));
}

}  // namespace morvelin
