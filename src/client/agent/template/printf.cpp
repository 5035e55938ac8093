/*
 * Scans a format string once, left to right, copying plain bytes and parsing each % sequence into
 * flags, width, precision and verb. The chosen argument is then read as the type its verb needs,
 * turned into digits or text, given a sign if numeric, and padded last. Arguments are taken
 * strictly in order, with no way to address one by position. Mismatches have no error path: they
 * show up as markers inside the returned text.
 */
#include "client/agent/template/printf.h"

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/gofmt.h"

namespace morvelin::agent::tmpl {
namespace {

struct verbSpec {
  bool minus = false, plus = false, zero = false, space = false;
  // Empty means not written, which differs from 0: "%f" falls back to six decimals, while "%.0f"
  // prints none.
  std::optional<int> width, precision;
};

// Width is a minimum, so longer text comes back uncut. The minus flag is tested first and so
// overrides zero.
std::string pad(std::string s, const verbSpec& sp, bool numeric) {
  if (!sp.width || static_cast<int>(s.size()) >= *sp.width) return s;
  size_t n = static_cast<size_t>(*sp.width) - s.size();
  if (sp.minus) return s + std::string(n, ' ');
  if (sp.zero && numeric) {
    // Zeros go after a sign: "-42" at width 6 becomes "-00042", not "000-42".
    size_t at = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    return s.insert(at, std::string(n, '0'));
  }
  return std::string(n, ' ') + s;
}

std::string bad(char verb, const Any& a) {
  if (a.IsNil()) return fmt::format("%!{}(<nil>)", verb);
  return fmt::format("%!{}({}={})", verb, gofmt::TypeName(a), gofmt::FormatV(a));
}

// Takes the magnitude without its sign; plus wins over blank when both flags are set.
std::string signed_(std::string digits, bool negative, const verbSpec& sp) {
  if (negative) return "-" + digits;
  if (sp.plus) return "+" + digits;
  if (sp.space) return " " + digits;
  return digits;
}

std::string one(char verb, const verbSpec& sp, const Any& a) {
  switch (verb) {
    case 'v':
      return pad(a.IsNil() ? "<nil>" : gofmt::FormatV(a), sp, false);
    case 's': {
      if (a.IsNil()) return "%!s(<nil>)";
      std::string s = gofmt::FormatV(a);
      if (sp.precision && static_cast<size_t>(*sp.precision) < s.size()) s.resize(static_cast<size_t>(*sp.precision));
      return pad(s, sp, false);
    }
    case 'q': {
      auto s = a.As<std::string>();
      if (!s) return bad(verb, a);
      return pad(Q(*s), sp, false);
    }
    case 't': {
      auto b = a.As<bool>();
      if (!b) return bad(verb, a);
      return pad(*b ? "true" : "false", sp, false);
    }
    case 'd': {
      auto i = a.As<int64_t>();
      if (!i) return bad(verb, a);
      // Negating in unsigned arithmetic keeps the smallest int64_t valid; its magnitude, 2^63,
      // does not fit in the signed type.
      uint64_t mag = *i < 0 ? 0 - static_cast<uint64_t>(*i) : static_cast<uint64_t>(*i);
      return pad(signed_(std::to_string(mag), *i < 0, sp), sp, true);
    }
    case 'x':
    case 'X': {
      // Text is tried before integers and dumped byte by byte, two digits each, so "hi" gives
      // 6869.
      if (auto s = a.As<std::string>()) {
        std::string out;
        for (unsigned char c : *s) out += (verb == 'x' ? fmt::format("{:02x}", c) : fmt::format("{:02X}", c));
        return pad(out, sp, false);
      }
      auto i = a.As<int64_t>();
      if (!i) return bad(verb, a);
      uint64_t mag = *i < 0 ? 0 - static_cast<uint64_t>(*i) : static_cast<uint64_t>(*i);
      return pad(signed_((verb == 'x' ? fmt::format("{:x}", mag) : fmt::format("{:X}", mag)), *i < 0, sp), sp, true);
    }
    case 'f':
    case 'F':
    case 'e':
    case 'g': {
      auto d = a.As<double>();
      if (!d) return bad(verb, a);
      double v = *d;
      std::string body;
      if (std::isnan(v)) {
        body = "NaN";
      } else if (std::isinf(v)) {
        body = v < 0 ? "-Inf" : "+Inf";
      } else if (verb == 'g' && !sp.precision) {
        body = gofmt::FormatV(Any::Of(std::fabs(v)));
        // The sign comes from signbit rather than a comparison with 0, so negative zero keeps its
        // minus.
        return pad(signed_(body, std::signbit(v), sp), sp, true);
      } else {
        int prec = sp.precision.value_or(6);
        char f = verb == 'F' ? 'f' : verb;
        // The inner call builds the format itself, such as "{:.2f}" for precision 2, hence the
        // runtime wrapper.
        body = fmt::format(fmt::runtime(fmt::format("{{:.{}{}}}", prec, f)), std::fabs(v));
        return pad(signed_(body, std::signbit(v), sp), sp, true);
      }
      // Only NaN and the infinities get here; they are padded with blanks even under the zero
      // flag.
      return pad(body, sp, false);
    }
    default:
      return fmt::format("%!{}({}={})", verb, a.IsNil() ? "<nil>" : gofmt::TypeName(a),
                         a.IsNil() ? "" : gofmt::FormatV(a));
  }
}

}  // namespace

std::string Sprintf(std::string_view f, const std::vector<Any>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      out += f[i];
      continue;
    }
    if (++i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    verbSpec sp;
    // Flags may repeat and come in any order. Leading zeros are consumed here, so "%05d" yields
    // the zero flag and width 5.
    for (; i < f.size(); ++i) {
      char c = f[i];
      if (c == '-') sp.minus = true;
      else if (c == '+') sp.plus = true;
      else if (c == '0') sp.zero = true;
      else if (c == ' ') sp.space = true;
      else break;
    }
    auto digits = [&]() -> std::optional<int> {
      if (i >= f.size() || f[i] < '0' || f[i] > '9') return std::nullopt;
      int n = 0;
      while (i < f.size() && f[i] >= '0' && f[i] <= '9' && n < 100000) n = n * 10 + (f[i++] - '0');
      return n;
    };
    sp.width = digits();
    if (i < f.size() && f[i] == '.') {
      ++i;
      // A dot without digits means precision 0, so "%.s" prints empty text.
      sp.precision = digits().value_or(0);
    }
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = f[i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += fmt::format("%!{}(MISSING)", verb);
      continue;
    }
    // The argument is used up even when the verb rejects it, which keeps later verbs matched to
    // their own arguments.
    out += one(verb, sp, args[next++]);
  }
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += args[k].IsNil() ? "<nil>" : gofmt::TypeName(args[k]) + "=" + gofmt::FormatV(args[k]);
    }
    out += ")";
  }
  return out;
}

}  // namespace morvelin::agent::tmpl
