// Compares a value of our SQL Server client (text, nullopt for NULL) with
// the same value as the independent client printed it in JSON (tests/
// tds_peer/peer.mjs: numbers, booleans, strings, {"hex"} for bytes and
// {"time"} for times in UTC with milliseconds).
#pragma once

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace fake {

// Milliseconds since 1970 of an RFC 3339 time, with its offset applied; a
// time of day alone (year 1, as our client writes a time column) counts from
// 1970-01-01 as the independent client's does.
inline std::optional<long long> EpochMillis(const std::string& t) {
  int y, mo, d, h, mi, s;
  if (std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6) return std::nullopt;
  size_t at = 19;
  long long ms = 0;
  if (at < t.size() && t[at] == '.') {
    int digits = 0;
    for (++at; at < t.size() && std::isdigit(static_cast<unsigned char>(t[at])); ++at, ++digits) {
      if (digits < 3) ms = ms * 10 + (t[at] - '0');
    }
    for (; digits < 3; ++digits) ms *= 10;
  }
  long long offset = 0;
  if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    int oh, om;
    if (std::sscanf(t.c_str() + at + 1, "%2d:%2d", &oh, &om) != 2) return std::nullopt;
    offset = (t[at] == '+' ? 1 : -1) * (oh * 60LL + om);
  } else if (at >= t.size() || t[at] != 'Z') {
    return std::nullopt;
  }
  if (y == 1 && mo == 1 && d == 1) y = 1970;
  // Days from civil (proleptic Gregorian).
  const int yy = y - (mo <= 2);
  const int era = (yy >= 0 ? yy : yy - 399) / 400;
  const unsigned yoe = unsigned(yy - era * 400);
  const unsigned doy = (153 * unsigned(mo + (mo > 2 ? -3 : 9)) + 2) / 5 + unsigned(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = era * 146097LL + doe - 719468;
  return ((days * 24 + h) * 60 + mi - offset) * 60000LL + s * 1000LL + ms;
}

inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string o;
  for (unsigned char c : bytes) {
    o += digits[c >> 4];
    o += digits[c & 15];
  }
  return o;
}

// "" when the two agree, else why not. Whole numbers compare digit for
// digit. The independent client reads decimal, money and float values as
// doubles (decimals in steps, so not always the double nearest to them):
// with `exact`, the text of the value the wire holds, ours must be that
// text and the peer's double within a few units of the last place of it;
// without it, ours must be the shortest text of a double (trailing zeros
// of a fraction aside) equal to the peer's, so that every digit counts.
inline std::string SameValue(const nlohmann::json& peer, const std::optional<std::string>& ours,
                             const std::string& exact = "") {
  const std::string shown = ours ? "\"" + *ours + "\"" : "NULL";
  if (peer.is_null()) return ours ? "the peer read NULL, ours " + shown : "";
  if (!ours) return "ours read NULL, the peer " + peer.dump();
  if (peer.is_boolean()) return *ours == (peer.get<bool>() ? "1" : "0") ? "" : "bit " + peer.dump() + " vs " + shown;
  if (peer.is_number()) {
    // Ours without the trailing zeros of a fraction ("12.5000" is 12.5).
    std::string trimmed = *ours;
    if (trimmed.find('.') != std::string::npos) {
      while (trimmed.back() == '0') trimmed.pop_back();
      if (trimmed.back() == '.') trimmed.pop_back();
    }
    if (peer.is_number_integer() && exact.empty()) return trimmed == peer.dump() ? "" : peer.dump() + " vs " + shown;
    char* end = nullptr;
    const double v = std::strtod(ours->c_str(), &end);
    if (end == ours->c_str() || *end != '\0') return peer.dump() + " vs " + shown;
    const double theirs = peer.get<double>();
    if (!exact.empty()) {
      if (*ours != exact) return "the wire holds " + exact + ", ours " + shown;
      const double ulp = std::nextafter(std::fabs(v), INFINITY) - std::fabs(v);
      return std::fabs(v - theirs) <= 4 * ulp ? "" : peer.dump() + " vs " + shown;
    }
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (std::string(buf, r.ptr) != trimmed) return "more digits than a double holds: " + shown;
    return v == theirs ? "" : peer.dump() + " vs " + shown;
  }
  if (peer.is_string()) return peer.get<std::string>() == *ours ? "" : peer.dump() + " vs " + shown;
  if (peer.is_object() && peer.contains("hex"))
    return peer["hex"].get<std::string>() == Hex(*ours) ? "" : peer.dump() + " vs " + Hex(*ours);
  if (peer.is_object() && peer.contains("time")) {
    const auto a = EpochMillis(peer["time"].get<std::string>()), b = EpochMillis(*ours);
    return a && b && *a == *b ? "" : peer.dump() + " vs " + shown;
  }
  return "the peer printed " + peer.dump();
}

}  // namespace fake
