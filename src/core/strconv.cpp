/*
 * Converts between text and booleans, integers, floats, UTF-8 code points and quoted literals,
 * following the rules of Go's strconv package. The integer parsers meet in ParseUintCore, with
 * ParseIntCore adding sign and signed range; ParseFloat checks the whole string against Go's
 * grammar before the C library converts it. Formatting of floats goes through Digits, a decimal
 * form that FmtE and FmtF lay out. Quoting and escaping decode with DecodeRune and ask IsPrint
 * what may stay as it is, and Unquote reads such literals back. Failures of the number and boolean
 * parsers carry a NumError payload built by NumErr, which itself relies on Quote.
 */
#include "core/strconv.h"

#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace morvelin::strconv {

namespace {

// The message has the form strconv.Atoi: parsing "12a": followed by the error text. The input goes
// through Quote, so control characters and broken bytes in it appear as escapes. The payload keeps
// the three parts apart, which lets ParseIntCore tell a range error from others without reading
// the message.
Error NumErr(std::string_view func, std::string_view num, std::string_view err) {
  std::string msg = "strconv.";
  msg += func;
  msg += ": parsing ";
  msg += Quote(num);
  msg += ": ";
  msg += err;
  return Error::WithPayload(std::move(msg), NumError{std::string(func), std::string(num), std::string(err)});
}

// ASCII only and independent of the locale; bytes from 0x80 up come back unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Go's underscoreOK: underscores may only separate digits (or follow a base
// prefix) when the base came from the prefix.
bool UnderscoreOK(std::string_view s) {
  // A small state machine over the last character seen. An underscore is accepted straight after
  // '0' only, and whatever follows an underscore must be a digit: "1_000" passes, while "_1",
  // "1__0" and "1_" fail.
  char saw = '^';  // '^' start, '0' digit or prefix, '_' underscore, '!' other
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    char b = Lower(s[1]);
    if (b == 'b' || b == 'o' || b == 'x') {
      hex = b == 'x';
      i = 2;
      // The prefix counts as a digit, so "0x_ff" is accepted.
      saw = '0';
    }
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    // In a float this refuses an underscore next to the point or the exponent sign: in "1_.5" the
    // point comes while saw is still '_'.
    if (saw == '_') return false;
    saw = '!';
  }
  // A trailing underscore has no digit after it to reset the state, so it is caught here.
  return saw != '_';
}

// The unsigned parse shared by ParseInt/ParseUint/Atoi. On failure returns the
// error text only; the caller builds the NumError with its own name and input.
Result<uint64_t> ParseUintCore(std::string_view s, int base, int bitSize, std::string_view func,
                               std::string_view orig) {
  // No sign is accepted here: '+' and '-' are neither digits nor letters and end as syntax errors.
  // ParseIntCore strips one sign first, so "+-5" still fails. `orig` is the caller's whole input
  // and is used for error reports.
  if (s.empty()) return Fail(NumErr(func, orig, kErrSyntax));
  bool base0 = base == 0;
  // Kept with its base prefix, since UnderscoreOK needs to see the prefix to allow an underscore
  // after it.
  std::string_view s0 = s;
  if (base == 0) {
    base = 10;
    if (s[0] == '0') {
      // At least one character must follow a prefix. A bare "0x" falls to the octal branch, where
      // 'x' has the digit value 33 and is refused.
      if (s.size() >= 3 && Lower(s[1]) == 'b') {
        base = 2;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
        base = 8;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
        base = 16;
        s.remove_prefix(2);
      } else {
        base = 8;
        // For "0" this leaves an empty string; the loop below does not run and the result is 0.
        s.remove_prefix(1);
      }
    }
  } else if (base < 2 || base > 36) {
    return Fail(NumErr(func, orig, "invalid base " + std::to_string(base)));
  }
  if (bitSize == 0) bitSize = 64;
  if (bitSize < 0 || bitSize > 64)
    return Fail(NumErr(func, orig, "invalid bit size " + std::to_string(bitSize)));
  // For 8 bits this gives 255. The 64-bit case stands apart because shifting a 64-bit value by 64
  // is undefined.
  uint64_t maxVal = bitSize == 64 ? std::numeric_limits<uint64_t>::max() : ((uint64_t{1} << bitSize) - 1);
  // The smallest n for which n * base no longer fits 64 bits. For base 10 it is
  // 1844674407370955162, whose tenfold is just past 18446744073709551615.
  uint64_t cutoff = std::numeric_limits<uint64_t>::max() / static_cast<uint64_t>(base) + 1;
  bool underscores = false;
  uint64_t n = 0;
  for (char c : s) {
    int d;
    // Underscores are skipped only where the caller passed base 0; with an explicit base they fall
    // through to a syntax error. Whether they stand in allowed places is checked after the loop.
    if (c == '_' && base0) {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = Lower(c) - 'a' + 10;
    } else {
      return Fail(NumErr(func, orig, kErrSyntax));
    }
    // Letters are mapped up to 35 whatever the base, so this line is what refuses '8' in octal or
    // 'g' in hex.
    if (d >= base) return Fail(NumErr(func, orig, kErrSyntax));
    // Like Go, an overflow is reported at once, before the rest is checked.
    if (n >= cutoff) return Fail(NumErr(func, orig, kErrRange));
    n *= static_cast<uint64_t>(base);
    uint64_t n1 = n + static_cast<uint64_t>(d);
    // The multiplication cannot wrap after the cutoff test, but adding the digit can:
    // 18446744073709551610 + 6 wraps to 0, which n1 < n detects. The second test holds the result
    // to bitSize, as with 256 for 8 bits.
    if (n1 < n || n1 > maxVal) return Fail(NumErr(func, orig, kErrRange));
    n = n1;
  }
  if (underscores && !UnderscoreOK(s0)) return Fail(NumErr(func, orig, kErrSyntax));
  return n;
}

// Parses the magnitude as unsigned with the full bitSize, then applies the narrower signed limits.
// The sign is taken off before the base prefix is looked for, so "-0x10" with base 0 gives -16.
Result<int64_t> ParseIntCore(std::string_view s, int base, int bitSize, std::string_view func) {
  if (s.empty()) return Fail(NumErr(func, s, kErrSyntax));
  std::string_view orig = s;
  bool neg = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  if (bitSize == 0) bitSize = 64;
  if (bitSize < 0 || bitSize > 64)
    return Fail(NumErr(func, orig, "invalid bit size " + std::to_string(bitSize)));
  auto un = ParseUintCore(s, base, bitSize, func, orig);
  if (!un) {
    // Errors other than range are passed on as they are; they already name `func` and the signed
    // input, because both were handed to ParseUintCore.
    const NumError* ne = un.error().Payload<NumError>();
    if (ne == nullptr || !ne->IsRange()) return Fail(un.error());
    return Fail(NumErr(func, orig, kErrRange));
  }
  // The negative side reaches one further than the positive. For 8 bits the cutoff is 128: "128"
  // is out of range, "-128" is accepted and "-129" is not. bitSize must be at least 1 here, which
  // the checks above ensure.
  uint64_t cutoff = uint64_t{1} << (bitSize - 1);
  if (!neg && *un >= cutoff) return Fail(NumErr(func, orig, kErrRange));
  if (neg && *un > cutoff) return Fail(NumErr(func, orig, kErrRange));
  // Negation is done in unsigned arithmetic, since the magnitude of the least int64_t, 2^63, has
  // no positive int64_t to negate.
  return neg ? static_cast<int64_t>(0 - *un) : static_cast<int64_t>(*un);
}

// Folds ASCII letters alone, which is enough for the words ParseFloat compares with.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// strtod takes its decimal point from the locale; under one with a decimal comma it would stop at
// the '.' of "1.5". The locale is made once, on first use, and kept for the life of the process.
locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

// Go's syntax check for decimal and hex floats (readFloat), so strings that
// strtod would partly accept are refused as a whole.
bool FloatSyntaxOK(std::string_view s, std::string* cleaned) {
  // `cleaned` receives the text for strtod: the same number without underscores, at which strtod
  // would stop, so "1_000.5" becomes "1000.5". Its content is meaningful only when the result is
  // true.
  size_t i = 0;
  cleaned->clear();
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) cleaned->push_back(s[i++]);
  bool hex = false;
  bool underscores = false;
  if (i + 2 <= s.size() && s[i] == '0' && i + 1 < s.size() && Lower(s[i + 1]) == 'x') {
    hex = true;
    cleaned->append("0x");
    i += 2;
  }
  bool sawdot = false, sawdigits = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c == '.') {
      if (sawdot) return false;
      sawdot = true;
      cleaned->push_back(c);
      continue;
    }
    // In hex, 'e' is a digit and is consumed here, which is why the exponent is marked by 'p':
    // "0x1e5p0" has the mantissa 1e5 in hex.
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      sawdigits = true;
      cleaned->push_back(c);
      continue;
    }
    break;
  }
  // One digit on either side of the point is enough, so ".5" and "5." pass and "." does not.
  if (!sawdigits) return false;
  if (i < s.size() && Lower(s[i]) == (hex ? 'p' : 'e')) {
    cleaned->push_back(s[i++]);
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) cleaned->push_back(s[i++]);
    bool expDigits = false;
    for (; i < s.size(); ++i) {
      char c = s[i];
      if (c == '_') {
        underscores = true;
        continue;
      }
      if (c < '0' || c > '9') break;
      expDigits = true;
      cleaned->push_back(c);
    }
    if (!expDigits) return false;
  } else if (hex) {
    return false;  // a hex mantissa needs a 'p' exponent
  }
  // Anything left over, such as a trailing space or a second point after the exponent, refuses the
  // whole string.
  if (i != s.size()) return false;
  // Checked on the original text, since `cleaned` no longer has the underscores.
  if (underscores && !UnderscoreOK(s)) return false;
  return true;
}

}  // namespace

// The spellings are matched exactly: "tRUE", " true" and "yes" are syntax errors.
Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return Fail(NumErr("ParseBool", s, kErrSyntax));
}

Result<int64_t> ParseInt(std::string_view s, int base, int bitSize) {
  return ParseIntCore(s, base, bitSize, "ParseInt");
}

Result<uint64_t> ParseUint(std::string_view s, int base, int bitSize) {
  return ParseUintCore(s, base, bitSize, "ParseUint", s);
}

// Base 10 is explicit here, so "0x10" and "1_000" are refused and "010" is 10, unlike ParseInt
// with base 0.
Result<int64_t> Atoi(std::string_view s) { return ParseIntCore(s, 10, 0, "Atoi"); }

Result<double> ParseFloat(std::string_view s, int bitSize) {
  std::string_view t = s;
  bool neg = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  // The infinities are handled before the syntax check, which knows digits only; a sign is allowed
  // with them.
  if (EqualFold(t, "inf") || EqualFold(t, "infinity")) {
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // Equal sizes mean that no sign was stripped: "nan" is accepted, while "+nan" goes on to
  // FloatSyntaxOK and fails.
  if (EqualFold(t, "nan") && t.size() == s.size()) return std::numeric_limits<double>::quiet_NaN();
  std::string cleaned;
  if (!FloatSyntaxOK(s, &cleaned)) return Fail(NumErr("ParseFloat", s, kErrSyntax));
  // The C functions set errno on a range error but do not clear it on success, so a value left by
  // an earlier call would mislead the tests below.
  errno = 0;
  char* end = nullptr;
  if (bitSize == 32) {
    // Converted straight to float: going through double would round twice and could give a
    // neighbouring float. The widening on return is exact.
    float f = strtof_l(cleaned.c_str(), &end, CLocale());
    if (errno == ERANGE && std::isinf(f)) return Fail(NumErr("ParseFloat", s, kErrRange));
    return static_cast<double>(f);
  }
  double d = strtod_l(cleaned.c_str(), &end, CLocale());
  // ERANGE is also reported for underflow, so isinf tells the two apart: "1e400" is a range error,
  // while "1e-400" is returned as the tiny or zero value.
  if (errno == ERANGE && std::isinf(d)) return Fail(NumErr("ParseFloat", s, kErrRange));
  return d;
}

std::string FormatBool(bool b) { return b ? "true" : "false"; }

std::string FormatUint(uint64_t v, int base) {
  if (base < 2 || base > 36) base = 10;
  // Base 2 is the longest case, with 64 digits, so to_chars has room for each value and its error
  // code need not be looked at.
  char buf[72];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  return std::string(buf, r.ptr);
}

std::string FormatInt(int64_t v, int base) {
  if (base < 2 || base > 36) base = 10;
  // Room for a sign and 64 binary digits. Negative values are written as a minus and the
  // magnitude: -255 in base 16 is "-ff".
  char buf[72];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  return std::string(buf, r.ptr);
}

namespace {

// Decimal digits and the position of the decimal point: value = 0.d1d2... x 10^dp.
struct Digits {
  // Holds neither sign nor point. It is empty for a zero that came out as the single digit "0"; a
  // zero rounded to more digits keeps them, as "000" for three. The formatters accept both.
  std::string d;
  int dp = 0;
};

// Shortest (prec < 0) or rounded to `sig` significant digits, via the
// scientific form of to_chars.
Digits ToDigits(double v, int sig, int bitSize) {
  char buf[64];
  std::to_chars_result r;
  if (sig < 0) {
    // A 32-bit value must be narrowed before the shortest form is sought: 0.1f gives "1e-01" as a
    // float, but 0.10000000149011612 as a double.
    r = bitSize == 32
            ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::scientific)
            : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  } else {
    // The precision of to_chars counts the digits after the point, one fewer than the significant
    // digits.
    int p = sig > 0 ? sig - 1 : 0;
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, p);
  }
  std::string_view s(buf, r.ptr);
  // The sign is dropped here because FormatFloat has already written it.
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  Digits out;
  size_t e = s.find('e');
  std::string_view mant = s.substr(0, e);
  // Copied to a string because atoi needs a terminator, which the characters in `buf` do not have.
  int exp = std::atoi(std::string(s.substr(e + 1)).c_str());
  for (char c : mant) {
    if (c != '.') out.d.push_back(c);
  }
  // Scientific form has one digit before the point, Digits has none. 1234.5 is written
  // "1.2345e+03", which gives the digits "12345" and dp 4, as 0.12345 x 10^4.
  out.dp = exp + 1;
  if (sig < 0) {
    while (out.d.size() > 1 && out.d.back() == '0') out.d.pop_back();
  }
  if (out.d == "0") {
    out.d.clear();
    out.dp = 0;
  }
  return out;
}

// d.ddde±XX from digits already rounded to the wanted count.
void FmtE(std::string& out, const Digits& dg, int prec, char fmt) {
  // first digit
  out.push_back(dg.d.empty() ? '0' : dg.d[0]);
  if (prec > 0) {
    out.push_back('.');
    int i = 1;
    // Takes the digits at hand and pads with zeros up to prec. With "12345", dp 4 and prec 4 the
    // result is "1.2345e+03"; with prec 6 it is "1.234500e+03".
    int m = std::min(static_cast<int>(dg.d.size()), prec + 1);
    if (i < m) {
      out.append(dg.d, i, m - i);
      i = m;
    }
    for (; i <= prec; ++i) out.push_back('0');
  }
  out.push_back(fmt);
  int exp = dg.dp - 1;
  if (dg.d.empty()) exp = 0;
  if (exp < 0) {
    out.push_back('-');
    exp = -exp;
  } else {
    out.push_back('+');
  }
  // The exponent has at least two digits, as in e+05, and three where needed, as in e+100.
  if (exp < 10) {
    out.push_back('0');
    out.push_back(static_cast<char>('0' + exp));
  } else {
    out += std::to_string(exp);
  }
}

// ddd.ddd with prec digits after the point.
void FmtF(std::string& out, const Digits& dg, int prec) {
  // Digits up to dp form the whole part, padded with zeros if there are too few: "12" with dp 4
  // gives 1200. With dp at or below 0 the whole part is a single 0.
  if (dg.dp > 0) {
    int m = std::min(static_cast<int>(dg.d.size()), dg.dp);
    out.append(dg.d, 0, m);
    for (; m < dg.dp; ++m) out.push_back('0');
  } else {
    out.push_back('0');
  }
  if (prec > 0) {
    out.push_back('.');
    for (int i = 1; i <= prec; ++i) {
      // Maps the i-th decimal place to a digit; indexes outside the string read as '0'. For 0.005
      // the digits are "5" and dp is -2, so places 1 to 3 map to -2, -1 and 0 and give "0.005".
      int j = dg.dp + i - 1;
      char ch = '0';
      if (j >= 0 && j < static_cast<int>(dg.d.size())) ch = dg.d[j];
      out.push_back(ch);
    }
  }
}

}  // namespace

std::string FormatFloat(double v, char fmt, int prec, int bitSize) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  std::string out;
  // signbit rather than v < 0, so that negative zero keeps its minus. What is appended afterwards
  // must therefore be unsigned.
  if (std::signbit(v)) out.push_back('-');
  bool shortest = prec < 0;
  Digits dg;
  if (shortest) {
    dg = ToDigits(v, -1, bitSize);
  } else if (fmt == 'f') {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(bitSize == 32 ? static_cast<float>(v) : v),
                           std::chars_format::fixed, prec);
    out.append(buf, r.ptr);
    return out;
  } else if (fmt == 'e' || fmt == 'E') {
    dg = ToDigits(std::fabs(v), prec + 1, bitSize);
  } else {
    dg = ToDigits(std::fabs(v), prec == 0 ? 1 : prec, bitSize);
  }
  switch (fmt) {
    case 'e':
    case 'E':
      // In the shortest form the precision is derived from the digits found, so no padding zeros
      // are added.
      FmtE(out, dg, shortest ? std::max(static_cast<int>(dg.d.size()) - 1, 0) : prec, fmt);
      return out;
    case 'f':
      // Just enough places to show each digit: "12345" with dp 4 needs one, and "12" with dp 4
      // needs none.
      FmtF(out, dg, std::max(static_cast<int>(dg.d.size()) - dg.dp, 0));
      return out;
    case 'g':
    case 'G': {
      int eprec = prec;
      int nd = static_cast<int>(dg.d.size());
      if (eprec > nd && nd >= dg.dp) eprec = nd;
      // The shortest form switches to an exponent at 10^6, however many digits the value has:
      // 100000 stays plain, 1000000 becomes "1e+06".
      if (shortest) eprec = 6;
      int exp = dg.dp - 1;
      if (dg.d.empty()) exp = 0;
      // At the small end 0.0001 has the exponent -4 and stays plain, while 0.00001 becomes
      // "1e-05".
      if (exp < -4 || exp >= eprec) {
        if (!shortest) {
          // %g with explicit precision drops trailing zeros of the digits
          while (dg.d.size() > 1 && dg.d.back() == '0') dg.d.pop_back();
        }
        FmtE(out, dg, std::max(static_cast<int>(dg.d.size()) - 1, 0), fmt == 'g' ? 'e' : 'E');
        return out;
      }
      if (!shortest) {
        while (dg.d.size() > 1 && dg.d.back() == '0') dg.d.pop_back();
        if (dg.d == "0") dg.d.clear();
      }
      FmtF(out, dg, std::max(static_cast<int>(dg.d.size()) - dg.dp, 0));
      return out;
    }
    default:
      // An unknown format letter yields a text such as "%z" in place of the number; no error is
      // raised.
      return "%" + std::string(1, fmt);
  }
}

// ---- UTF-8 ----

char32_t DecodeRune(std::string_view s, size_t* size) {
  // A malformed sequence gives kRuneError with size 1, so a caller steps one byte and tries again;
  // empty input gives size 0. Callers tell a broken byte by the two results together, never by the
  // rune alone.
  if (s.empty()) {
    *size = 0;
    return kRuneError;
  }
  auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    *size = 1;
    return b0;
  }
  auto cont = [&](size_t i) { return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
  // Does no bounds check of its own: each use comes after cont() has confirmed the index.
  auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  *size = 1;
  // C0 and C1 are left out because they could only encode ASCII in two bytes. For C3 A9 the result
  // is 0x03 << 6 | 0x29, that is U+00E9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return kRuneError;
    *size = 2;
    return (char32_t(b0 & 0x1F) << 6) | (at(1) & 0x3F);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return kRuneError;
    if (b0 == 0xE0 && at(1) < 0xA0) return kRuneError;  // overlong
    if (b0 == 0xED && at(1) > 0x9F) return kRuneError;  // surrogates
    *size = 3;
    return (char32_t(b0 & 0x0F) << 12) | (char32_t(at(1) & 0x3F) << 6) | (at(2) & 0x3F);
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return kRuneError;
    // Below 0x90 the value would be under U+10000 and fit three bytes, an overlong form; after F4,
    // a second byte above 0x8F would pass U+10FFFF.
    if (b0 == 0xF0 && at(1) < 0x90) return kRuneError;
    if (b0 == 0xF4 && at(1) > 0x8F) return kRuneError;
    *size = 4;
    return (char32_t(b0 & 0x07) << 18) | (char32_t(at(1) & 0x3F) << 12) | (char32_t(at(2) & 0x3F) << 6) |
           (at(3) & 0x3F);
  }
  // Reached by lead bytes that can start no sequence: stray continuation bytes, C0, C1 and F5 to
  // FF. The size is already 1.
  return kRuneError;
}

void AppendRune(std::string& out, char32_t r) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so kRuneError is written in their
  // place. U+20AC, in the three-byte branch, becomes E2 82 AC.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

bool ValidUTF8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t n;
    char32_t r = DecodeRune(s.substr(i), &n);
    // The size is tested too, so that a properly encoded kRuneError character in the text still
    // counts as valid.
    if (r == kRuneError && n == 1) return false;
    i += n;
  }
  return true;
}

namespace {

struct Range {
  // Both ends are inclusive.
  char32_t lo, hi;
};

// Format characters, separators other than the ASCII space, private use and
// surrogates: not printable for Go although a C library may call them so.
constexpr Range kNotPrint[] = {
    {0x00A0, 0x00A0},    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x1680, 0x1680},   {0x180E, 0x180E},
    {0x2000, 0x200F},    {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
    {0xD800, 0xF8FF},    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F},  {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    {0xF0000, 0x10FFFF},
};

locale_t Utf8Locale() {
  // newlocale gives a null locale where the system lacks C.UTF-8; IsPrint checks for that. As a
  // static it is made once and never freed.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

bool IsPrint(char32_t r) {
  // ASCII is decided without the locale: space to '~' is printable, DEL is not. The next line
  // refuses the C1 controls, 0x80 to 0x9F.
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r < 0xA0) return false;
  if (r > 0x10FFFF) return false;
  for (const Range& g : kNotPrint) {
    if (r >= g.lo && r <= g.hi) return false;
  }
  // The mask picks the last two code points of each plane: 0x1FFFE and 0x1FFFF both give 0xFFFE.
  if ((r & 0xFFFE) == 0xFFFE || (r >= 0xFDD0 && r <= 0xFDEF)) return false;  // noncharacters
  // Unassigned code points: ask the C library's Unicode tables when present.
  if (locale_t loc = Utf8Locale(); loc != static_cast<locale_t>(0)) {
    return iswprint_l(static_cast<wint_t>(r), loc) != 0;
  }
  // Without the locale, a code point that passed the checks above counts as printable, even if it
  // is unassigned.
  return true;
}

// ---- quoting ----

namespace {

// What AppendEscaped writes as it is.
enum class EscapeForm {
  Quoted,        // inside a Go literal: the quote and the backslash escaped
  Word,          // a word shown bare: both as they are
  KeepingLines,  // a message's text: line ends and tabs as they are too
  LineEnds,      // a PEM handed over: its CRLF line ends kept too, a lone CR made LF
};

// `s` with each character Go's %q escapes written as %q writes it.
void AppendEscaped(std::string& out, std::string_view s, EscapeForm form) {
  static constexpr char kHex[] = "0123456789abcdef";
  size_t i = 0;
  while (i < s.size()) {
    size_t n;
    char32_t r = DecodeRune(s.substr(i), &n);
    if (r == kRuneError && n == 1) {
      // A byte that is not part of valid UTF-8 is written by its value, as \xff, and one byte is
      // skipped, so the next character is decoded afresh.
      auto b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
      i += 1;
      continue;
    }
    // Comes before the IsPrint test because both characters are printable and would otherwise be
    // copied without their backslash. In the forms other than Quoted, a backslash in the result
    // may be the text's own.
    if (r == '"' || r == '\\') {
      if (form == EscapeForm::Quoted) out.push_back('\\');
      out.push_back(static_cast<char>(r));
    } else if (IsPrint(r) || (form != EscapeForm::Quoted && form != EscapeForm::Word && (r == '\n' || r == '\t'))) {
      out.append(s.substr(i, n));
    } else if (form == EscapeForm::LineEnds && r == '\r') {
      // A CR before LF is kept and the LF is appended by the next round; a CR elsewhere, the last
      // character included, turns into LF.
      out += i + 1 < s.size() && s[i + 1] == '\n' ? "\r" : "\n";
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r < ' ' || r == 0x7F) {
            out += "\\x";
            out.push_back(kHex[(r >> 4) & 0xF]);
            out.push_back(kHex[r & 0xF]);
          } else if (r < 0x10000) {
            out += "\\u";
            for (int sh = 12; sh >= 0; sh -= 4) out.push_back(kHex[(r >> sh) & 0xF]);
          } else {
            out += "\\U";
            // Eight digits, most significant first: U+E0001 is written \U000e0001.
            for (int sh = 28; sh >= 0; sh -= 4) out.push_back(kHex[(r >> sh) & 0xF]);
          }
      }
    }
    i += n;
  }
}

std::string Escaped(std::string_view s, EscapeForm form) {
  std::string out;
  out.reserve(s.size());
  AppendEscaped(out, s, form);
  return out;
}

}  // namespace

// Unquote turns the result back into the same bytes, broken UTF-8 included, because such bytes are
// written as \x escapes.
std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  AppendEscaped(out, s, EscapeForm::Quoted);
  out.push_back('"');
  return out;
}

std::string EscapeUnprintable(std::string_view s) { return Escaped(s, EscapeForm::Word); }

std::string EscapeUnprintableKeepingLines(std::string_view s) { return Escaped(s, EscapeForm::KeepingLines); }
std::string EscapeUnprintableKeepingLineEnds(std::string_view s) { return Escaped(s, EscapeForm::LineEnds); }

namespace {

// -1 marks a character that is not a hex digit; callers test for it before shifting the value in.
int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Error SyntaxErr() { return Error(std::string(kErrSyntax)); }

}  // namespace

// Accepts the three Go literal forms: raw in backquotes, interpreted in double quotes, and a
// single character in single quotes. Both ends must be the same quote.
Result<std::string> Unquote(std::string_view s) {
  if (s.size() < 2) return Fail(SyntaxErr());
  char q = s[0];
  if (q != s.back()) return Fail(SyntaxErr());
  std::string_view body = s.substr(1, s.size() - 2);
  if (q == '`') {
    if (body.find('`') != std::string_view::npos) return Fail(SyntaxErr());
    std::string out;
    for (char c : body) {
      // Go drops carriage returns from raw literals; backslashes have no special meaning in them
      // and are copied.
      if (c != '\r') out.push_back(c);
    }
    return out;
  }
  if (q != '"' && q != '\'') return Fail(SyntaxErr());
  if (body.find('\n') != std::string_view::npos) return Fail(SyntaxErr());
  std::string out;
  size_t runes = 0;
  size_t i = 0;
  while (i < body.size()) {
    char c = body[i];
    if (c == q && q == '\'') return Fail(SyntaxErr());
    if (c == q) return Fail(SyntaxErr());
    if (c != '\\') {
      size_t n;
      // Decoded for its length alone: the bytes are copied as they stand, so a broken byte passes
      // through and counts as one character.
      DecodeRune(body.substr(i), &n);
      out.append(body.substr(i, n));
      i += n;
      ++runes;
      continue;
    }
    // Catches a literal whose closing quote is itself escaped: for "abc\" the body ends in a lone
    // backslash.
    if (i + 1 >= body.size()) return Fail(SyntaxErr());
    char e = body[i + 1];
    i += 2;
    switch (e) {
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '\'':
      case '"':
        // Only the literal's own quote may be escaped: \' is refused within double quotes, and \"
        // within single ones.
        if (e != q) return Fail(SyntaxErr());
        out.push_back(e);
        break;
      case 'x':
      case 'u':
      case 'U': {
        size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        // `i` is already past the escape letter, so exactly n digits must remain in the body: two,
        // four or eight. Eight hex digits just fill the 32 bits of v.
        if (i + n > body.size()) return Fail(SyntaxErr());
        uint32_t v = 0;
        for (size_t k = 0; k < n; ++k) {
          int h = Unhex(body[i + k]);
          if (h < 0) return Fail(SyntaxErr());
          v = v << 4 | static_cast<uint32_t>(h);
        }
        i += n;
        if (e == 'x') {
          out.push_back(static_cast<char>(v));
        } else {
          if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return Fail(SyntaxErr());
          AppendRune(out, v);
        }
        break;
      }
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7': {
        // Octal escapes have exactly three digits, of which `e` is the first. \101 gives 65, the
        // letter A; \400 would be 256 and is refused, as it does not fit a byte.
        if (i + 2 > body.size()) return Fail(SyntaxErr());
        uint32_t v = static_cast<uint32_t>(e - '0');
        for (size_t k = 0; k < 2; ++k) {
          char d = body[i + k];
          if (d < '0' || d > '7') return Fail(SyntaxErr());
          v = v * 8 + static_cast<uint32_t>(d - '0');
        }
        if (v > 255) return Fail(SyntaxErr());
        i += 2;
        out.push_back(static_cast<char>(v));
        break;
      }
      default:
        return Fail(SyntaxErr());
    }
    ++runes;
  }
  // Counts characters and escapes, not bytes: a literal character of several bytes is accepted,
  // while '' and two \x escapes in a row are refused.
  if (q == '\'' && runes != 1) return Fail(SyntaxErr());
  return out;
}

// Expects a decoded code point, not a byte: 0x85 and 0xA0 also occur as continuation bytes in
// UTF-8, so testing raw bytes would find spaces inside other characters.
bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

}  // namespace morvelin::strconv
