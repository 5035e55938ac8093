#include "infra/config/toml_text.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace morvelin::infra_config {

namespace {

// A character that ends a bare key (or stands where none is): what TOML
// puts around keys. Anything else is taken into the key; the parse refuses
// what TOML does not allow there.
bool EndsBareKey(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '.':
    case '=':
    case '[':
    case ']':
    case '{':
    case '}':
    case ',':
    case '#':
    case '"':
    case '\'':
      return true;
    default:
      return false;
  }
}

// A character that ends a value other than a string, an array or an
// inline table: numbers, booleans and dates hold none of them (a date may
// hold a blank, "1979-05-27 07:32:00").
bool EndsPlainValue(char c) { return c == ',' || c == ']' || c == '}' || c == '#' || c == '\n' || c == '\r'; }

// The library (3.3) asks of every character it meets outside strings and
// comments whether it is a blank, and its table of blanks beyond ASCII is
// wrong: for these it runs off the end of a switch whose default the
// compiler is told is never reached, which is undefined behaviour. Line
// and paragraph separators and NEL it takes for line ends, and one of them
// where an array's element begins breaks an assumption of the same kind
// (an assumption the compiler is told holds). TOML allows none of them
// outside strings and comments.
static_assert(TOML_LIB_MAJOR == 3 && TOML_LIB_MINOR == 3,
              "a new TOML library: check its blank tables again over every character (see Unreadable)");
bool Unreadable(char32_t c) {
  return c == 0x85 || (c >= 0xA1 && c <= 0x499) || c == 0x2028 || c == 0x2029 || (c >= 0x2C5E && c <= 0x2FFF) ||
         (c >= 0x3001 && c <= 0x3057) || (c >= 0xFB26 && c <= 0xFEFE);
}

// Where byte `at` of `text` stands: line and column from 1, columns in
// characters (a UTF-8 continuation byte starts none).
std::pair<size_t, size_t> PositionOf(std::string_view text, size_t at) {
  const std::string_view before = text.substr(0, at);
  const size_t lineStart = before.rfind('\n');
  const std::string_view inLine = lineStart == std::string_view::npos ? before : before.substr(lineStart + 1);
  return {static_cast<size_t>(std::count(before.begin(), before.end(), '\n')) + 1,
          static_cast<size_t>(std::count_if(inLine.begin(), inLine.end(),
                                            [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; })) +
              1};
}

// What may begin the first key of a table header, after its brackets and
// blanks: the library assumes a bare-key character or a quote there, and
// checks for ']' (and, after a lone '[', for a second one) itself.
bool BeginsHeaderKey(char c, bool arrayOfTables) {
  return c == '"' || c == '\'' || c == ']' || (c == '[' && !arrayOfTables) || c == '_' || c == '-' ||
         (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool LineBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The characters beyond ASCII the library takes for blanks (and, after a
// line-ending backslash in a multi-line string, passes over).
bool WideBlank(char32_t c) {
  return c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F ||
         c == 0x2060 || c == 0x3000 || c == 0xFEFF;
}

// What the library takes for the end of a value, at byte `at` of `t`:
// blanks and line ends (its own beyond ASCII too), ']', '}', ',' and '#'.
// A character of Unreadable is counted in as well.
char32_t CodePointAt(std::string_view t, size_t i, size_t& length);
bool EndsValueForTheLibrary(std::string_view t, size_t at) {
  size_t length = 0;
  const char32_t c = CodePointAt(t, at, length);
  return c == ' ' || c == '\t' || (c >= '\n' && c <= '\r') || c == ']' || c == '}' || c == ',' || c == '#' ||
         c == 0x85 || c == 0x2028 || c == 0x2029 || WideBlank(c) || Unreadable(c);
}

// At the blank at byte `blank` of `t`: a date's digits and dashes before it,
// one digit after it and then the end of a value. The library, taking the
// date for the start of a date-time, reads on past the digit assuming no
// end of a value there. TOML has no such value.
bool LoneDigitAfterDate(std::string_view t, size_t blank) {
  if (blank == 0 || blank + 2 >= t.size() || t[blank] != ' ') return false;
  const char before = t[blank - 1];
  const bool dateChar = before == '-' || before == '_' || (before >= '0' && before <= '9');
  return dateChar && t[blank + 1] >= '0' && t[blank + 1] <= '9' && EndsValueForTheLibrary(t, blank + 2);
}

bool Decimal(char c) { return c >= '0' && c <= '9'; }
bool Hex(char c) { return Decimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool Octal(char c) { return c >= '0' && c <= '7'; }
bool Binary(char c) { return c == '0' || c == '1'; }

// Digits of the kind `digit` tells from v[i] on, one '_' at most between
// two of them; at least one digit.
bool Digits(std::string_view v, size_t& i, bool (*digit)(char)) {
  if (i >= v.size() || !digit(v[i])) return false;
  ++i;
  while (i < v.size() && (digit(v[i]) || (v[i] == '_' && i + 1 < v.size() && digit(v[i + 1])))) i += v[i] == '_' ? 2 : 1;
  return true;
}
// `n` decimal digits from v[i] on, then `after` (unless it is 0).
bool Fixed(std::string_view v, size_t& i, size_t n, char after = 0) {
  for (size_t k = 0; k < n; ++k, ++i) {
    if (i >= v.size() || !Decimal(v[i])) return false;
  }
  if (after == 0) return true;
  if (i >= v.size() || v[i] != after) return false;
  ++i;
  return true;
}
bool Time(std::string_view v, size_t& i) {
  if (!Fixed(v, i, 2, ':') || !Fixed(v, i, 2, ':') || !Fixed(v, i, 2)) return false;
  if (i < v.size() && v[i] == '.') {
    ++i;
    if (i >= v.size() || !Decimal(v[i])) return false;
    while (i < v.size() && Decimal(v[i])) ++i;
  }
  return true;
}

// A value of TOML other than a string, an array or an inline table, as
// TOML writes it: a boolean, an integer (decimal, 0x, 0o, 0b), a float
// (inf and nan too), an offset or local date-time, a local date or time.
// The library finds the kind of such a value from the characters it holds
// and then parses it assuming what that kind implies; text of no kind
// (such as "1979-05-27T:") can break those assumptions.
bool PlainValue(std::string_view v) {
  if (v == "true" || v == "false") return true;
  size_t i = 0;
  if (Fixed(v, i, 4, '-') && Fixed(v, i, 2, '-') && Fixed(v, i, 2)) {
    if (i == v.size()) return true;
    if (v[i] != 'T' && v[i] != 't' && v[i] != ' ') return false;
    ++i;
    if (!Time(v, i)) return false;
    if (i < v.size() && (v[i] == 'Z' || v[i] == 'z')) {
      ++i;
    } else if (i < v.size() && (v[i] == '+' || v[i] == '-')) {
      ++i;
      if (!Fixed(v, i, 2, ':') || !Fixed(v, i, 2)) return false;
    }
    return i == v.size();
  }
  i = 0;
  if (Time(v, i) && i == v.size()) return true;
  i = 0;
  const bool sign = !v.empty() && (v[0] == '+' || v[0] == '-');
  if (sign) i = 1;
  const std::string_view rest = v.substr(i);
  if (rest == "inf" || rest == "nan") return true;
  if (!sign && rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'o' || rest[1] == 'b')) {
    i = 2;
    return Digits(v, i, rest[1] == 'x' ? Hex : rest[1] == 'o' ? Octal : Binary) && i == v.size();
  }
  if (i < v.size() && v[i] == '0') {
    ++i;
    if (i < v.size() && (Decimal(v[i]) || v[i] == '_')) return false;
  } else if (!Digits(v, i, Decimal)) {
    return false;
  }
  if (i < v.size() && v[i] == '.') {
    ++i;
    if (!Digits(v, i, Decimal)) return false;
  }
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
    if (!Digits(v, i, Decimal)) return false;
  }
  return i == v.size();
}

// The code point whose UTF-8 begins at t[i], and in `length` its bytes.
// Lenient, so that nothing the library could decode escapes the check: an
// overlong form counts as the character it spells; a byte that begins no
// whole sequence is one byte of no character (the library refuses it).
char32_t CodePointAt(std::string_view t, size_t i, size_t& length) {
  const auto b = static_cast<unsigned char>(t[i]);
  length = 1;
  size_t n = 0;
  char32_t c = 0;
  if (b < 0x80) return b;
  if (b >= 0xC0 && b < 0xE0) {
    n = 2;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b < 0xF0) {
    n = 3;
    c = b & 0x0F;
  } else if (b >= 0xF0 && b < 0xF8) {
    n = 4;
    c = b & 0x07;
  } else {
    return 0xFFFFFFFF;
  }
  if (i + n > t.size()) return 0xFFFFFFFF;
  for (size_t k = 1; k < n; ++k) {
    const auto cb = static_cast<unsigned char>(t[i + k]);
    if ((cb & 0xC0) != 0x80) return 0xFFFFFFFF;
    c = (c << 6) | (cb & 0x3F);
  }
  length = n;
  return c;
}

// One pass over the text, every step moving on at least one character, so
// that the scan is linear; arrays and inline tables are kept on a stack of
// its own, never on the thread's.
class KeyScan {
 public:
  KeyScan(std::string_view text, size_t bound) : t_(text), bound_(bound) {}

  TomlKeyDepth Run() {
    if (t_.starts_with("\xEF\xBB\xBF")) i_ = 3;
    size_t base = 0;  // the keys of the table header in force
    while (!Stopped()) {
      Gaps();
      if (End()) break;
      if (Cur() == '[') {
        bool arrayOfTables = false;
        if (!HeaderOpening(arrayOfTables)) break;
        size_t depth = 0;
        if (!Keys(depth)) break;
        base = depth;
        Blanks();
        if (!End() && Cur() == ']') ++i_;
        if (arrayOfTables && !End() && Cur() == ']') ++i_;
        LineTail();
        continue;
      }
      size_t depth = base;
      if (!Keys(depth)) break;
      Blanks();
      if (!End() && Cur() == '=') {
        ++i_;
        if (!Value(depth)) break;
      }
      LineTail();
    }
    return result_;
  }

 private:
  bool End() const { return i_ >= t_.size(); }
  char Cur() const { return t_[i_]; }
  bool At(size_t ahead, char c) const { return i_ + ahead < t_.size() && t_[i_ + ahead] == c; }
  bool Stopped() const { return result_.over || result_.hazard != TomlHazard::kNone; }

  void Blanks() {
    while (!End() && (Cur() == ' ' || Cur() == '\t')) ++i_;
  }
  void RestOfLine() {
    while (!End() && Cur() != '\n') ++i_;
  }
  // After a header or a key's value: blanks, then a comment or the line's
  // end; anything else is text the scan does not follow.
  void LineTail() {
    Blanks();
    if (End() || Cur() == '\n' || Cur() == '\r' || Cur() == '#') return;
    Lost();
  }

  // The text from here on, where the scan can no longer tell strings and
  // comments from the rest (only text that is no TOML gets here, and the
  // library fails there or earlier): a character of Unreadable anywhere in
  // it, a '}' after a '[' or ',' with only blanks, line ends and comments
  // between, after any '[' what no header's key may begin with, and a lone
  // digit after a date and a blank, are refused all the same
  // (ParseTomlText then reports a fault the library finds before them).
  void Lost() {
    bool afterOpen = false, comment = false;
    while (!End()) {
      if (!comment && Cur() == '[') {
        bool arrayOfTables = false;
        if (!HeaderOpening(arrayOfTables)) return;
        afterOpen = true;
        continue;
      }
      size_t length = 0;
      const char32_t c = CodePointAt(t_, i_, length);
      if (Unreadable(c)) {
        RefuseCharacter(i_, c);
        return;
      }
      if (c == U'}' && afterOpen && !comment) {
        RefuseCharacter(i_, c, TomlHazard::kBraceInArray);
        return;
      }
      if (LoneDigitAfterDate(t_, i_)) {
        RefuseCharacter(i_ + 1, t_[i_ + 1], TomlHazard::kDigitAfterDate);
        return;
      }
      if (comment) {
        comment = c != U'\n';
      } else if (c == U'#') {
        comment = true;
      } else if (c == U'[' || c == U',') {
        afterOpen = true;
      } else if (c > 0x7F || !LineBlank(static_cast<char>(c))) {
        afterOpen = false;
      }
      i_ += length;
    }
  }

  // Steps over [i_, end of what `more` accepts), refusing a character of
  // Unreadable; false once one is found.
  template <typename More>
  bool Span(More more) {
    while (!End() && more(Cur())) {
      size_t length = 0;
      const char32_t c = CodePointAt(t_, i_, length);
      if (Unreadable(c)) {
        RefuseCharacter(i_, c);
        return false;
      }
      i_ += length;
    }
    return true;
  }

  // Blanks, line ends and comments.
  void Gaps() {
    for (;;) {
      Blanks();
      if (End()) return;
      if (Cur() == '\n' || Cur() == '\r') {
        ++i_;
      } else if (Cur() == '#') {
        RestOfLine();
      } else {
        return;
      }
    }
  }

  // A string at its opening quote: basic ("...", with escapes), literal
  // ('...'), and the multi-line forms of both, whose closing three quotes
  // may follow up to two more that belong to the text. In a multi-line
  // basic string the library asks of the first character after a
  // backslash, past blanks (its own beyond ASCII too) and line ends,
  // whether it is a blank: one of Unreadable there is refused. A
  // single-line string without its closing quote leaves the rest of the
  // text unfollowed. False once the scan stopped.
  bool String() {
    const char q = Cur();
    if (At(1, q) && At(2, q)) {
      i_ += 3;
      while (!End()) {
        if (q == '"' && Cur() == '\\') {
          for (size_t j = i_ + 1, length = 0; j < t_.size(); j += length) {
            const char32_t c = CodePointAt(t_, j, length);
            if (c < 0x80 ? LineBlank(static_cast<char>(c)) : WideBlank(c)) continue;
            if (Unreadable(c)) {
              RefuseCharacter(j, c);
              return false;
            }
            break;
          }
          i_ += 2;
        } else if (Cur() == q && At(1, q) && At(2, q)) {
          size_t run = 0;
          while (i_ + run < t_.size() && t_[i_ + run] == q) ++run;
          i_ += std::min<size_t>(run, 5);
          return true;
        } else {
          ++i_;
        }
      }
      return true;
    }
    ++i_;
    while (!End()) {
      const char c = Cur();
      if (c == '\n') {  // no closing quote on its line
        Lost();
        return false;
      }
      if (q == '"' && c == '\\') {
        i_ += 2;
        continue;
      }
      ++i_;
      if (c == q) return true;
    }
    return true;
  }

  // A dotted key, its keys counted on from `depth`; false once one lies
  // deeper than the bound.
  bool Keys(size_t& depth) {
    for (;;) {
      Blanks();
      if (End()) return true;
      const size_t begin = i_;
      if (Cur() == '"' || Cur() == '\'') {
        if (!String()) return false;
      } else if (!Span([](char c) { return !EndsBareKey(c); })) {
        return false;
      }
      if (i_ == begin) return true;
      ++depth;
      result_.deepest = std::max(result_.deepest, depth);
      if (depth > bound_) {
        Refuse(begin);
        return false;
      }
      Blanks();
      if (End() || Cur() != '.') return true;
      ++i_;
    }
  }

  // The value after a key `depth` keys deep, with what it holds; false once
  // a key in it lies deeper than the bound. Where the text stops looking
  // like a value, the scan of the value ends there.
  bool Value(size_t depth) {
    struct Open {
      bool table;    // an inline table, else an array
      size_t depth;  // the keys on the way to it
    };
    std::vector<Open> open;
    enum class Next { kValue, kAfterValue, kFirstInside, kKey } next = Next::kValue;
    for (;;) {
      switch (next) {
        case Next::kValue:
          Blanks();
          if (End()) return true;
          if (Cur() == '"' || Cur() == '\'') {
            if (!String()) return false;
            next = Next::kAfterValue;
          } else if (Cur() == '[' || Cur() == '{') {
            open.push_back(Open{Cur() == '{', depth});
            ++i_;
            next = Next::kFirstInside;
          } else if (Cur() == '}' && !open.empty() && !open.back().table) {
            // Where an array's element begins, the library assumes no '}'.
            RefuseCharacter(i_, U'}', TomlHazard::kBraceInArray);
            return false;
          } else {
            // Refused where it begins, before anything it holds (such as
            // a character of Unreadable, or a lone digit after a date).
            const size_t begin = i_;
            while (!End() && !EndsPlainValue(Cur())) ++i_;
            std::string_view value = t_.substr(begin, i_ - begin);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            if (!value.empty() && !PlainValue(value)) {
              size_t length = 0;
              const char32_t c = CodePointAt(t_, begin, length);
              RefuseCharacter(begin, c, Unreadable(c) ? TomlHazard::kCharacter : TomlHazard::kPlainValue);
              return false;
            }
            next = Next::kAfterValue;
          }
          break;
        case Next::kFirstInside:
        case Next::kAfterValue: {
          if (open.empty()) return true;
          const Open inside = open.back();
          Gaps();
          if (End()) return true;
          const char close = inside.table ? '}' : ']';
          if (Cur() == close) {
            ++i_;
            open.pop_back();
            next = Next::kAfterValue;
          } else if (next == Next::kFirstInside) {
            depth = inside.depth;
            next = inside.table ? Next::kKey : Next::kValue;
          } else if (Cur() == ',') {
            ++i_;
            depth = inside.depth;
            // An array may end in a comma.
            next = inside.table ? Next::kKey : Next::kFirstInside;
          } else {
            Lost();
            return false;
          }
          break;
        }
        case Next::kKey:
          Gaps();
          if (!Keys(depth)) return false;
          Blanks();
          if (End()) return true;
          if (Cur() != '=') {
            Lost();
            return false;
          }
          ++i_;
          next = Next::kValue;
          break;
      }
    }
  }

  void Refuse(size_t at) {
    result_.over = true;
    Locate(at);
  }
  void RefuseCharacter(size_t at, char32_t c, TomlHazard hazard = TomlHazard::kCharacter) {
    result_.hazard = hazard;
    result_.character = c;
    Locate(at);
  }
  // At the opening '[' of a table header (or of what may be one, in text
  // the scan does not follow): steps over the brackets and blanks, refusing
  // a character the header's first key cannot begin with; false once the
  // scan stopped. `arrayOfTables` tells whether there were two brackets.
  bool HeaderOpening(bool& arrayOfTables) {
    ++i_;
    arrayOfTables = !End() && Cur() == '[';
    if (arrayOfTables) ++i_;
    Blanks();
    if (End() || BeginsHeaderKey(Cur(), arrayOfTables)) return true;
    size_t length = 0;
    RefuseCharacter(i_, CodePointAt(t_, i_, length), TomlHazard::kHeaderKeyStart);
    return false;
  }
  void Locate(size_t at) {
    result_.at = at;
    std::tie(result_.line, result_.column) = PositionOf(t_, at);
  }

  std::string_view t_;
  size_t bound_;
  size_t i_ = 0;
  TomlKeyDepth result_;
};

}  // namespace

TomlKeyDepth MeasureTomlKeys(std::string_view text, size_t bound) { return KeyScan(text, bound).Run(); }

Result<toml::table> ParseTomlText(std::string_view text, std::string_view sourceName) {
  const TomlKeyDepth keys = MeasureTomlKeys(text);
  if (keys.over) {
    return Fail("toml: line {}, column {}: exceeded maximum key depth of {}", keys.line, keys.column,
                kTomlMaxKeyDepth);
  }
  if (keys.hazard != TomlHazard::kNone) {
    // The text before the character is safe to read: where the library
    // finds a fault of its own there, before the last character, that
    // fault comes first and is the one told (a fault at the last character
    // or past it is only the text's end, cut short here).
    if (const std::string_view before = text.substr(0, keys.at); !before.empty()) {
      size_t last = before.size() - 1;
      while (last > 0 && (static_cast<unsigned char>(before[last]) & 0xC0) == 0x80) --last;
      const auto [lastLine, lastColumn] = PositionOf(text, last);
      try {
        (void)toml::parse(before, sourceName);
      } catch (const toml::parse_error& e) {
        const auto& b = e.source().begin;
        if (b.line < lastLine || (b.line == lastLine && b.column < lastColumn)) {
          return Fail("toml: line {}, column {}: {}", b.line, b.column, e.description());
        }
      } catch (const std::exception&) {
      }
    }
    switch (keys.hazard) {
      case TomlHazard::kHeaderKeyStart:
        return Fail("toml: line {}, column {}: a table header's key cannot begin with the character U+{:04X}",
                    keys.line, keys.column, static_cast<uint32_t>(keys.character));
      case TomlHazard::kBraceInArray:
        return Fail("toml: line {}, column {}: expected a value or ']', saw '}}'", keys.line, keys.column);
      case TomlHazard::kPlainValue:
        return Fail("toml: line {}, column {}: expected a string, a number, a boolean, a date or a time, an array or "
                    "an inline table",
                    keys.line, keys.column);
      case TomlHazard::kDigitAfterDate:
        return Fail("toml: line {}, column {}: expected a time of day after the date, saw one digit", keys.line,
                    keys.column);
      default:
        return Fail("toml: line {}, column {}: the character U+{:04X} cannot be read", keys.line, keys.column,
                    static_cast<uint32_t>(keys.character));
    }
  }
  try {
    return toml::parse(text, sourceName);
  } catch (const toml::parse_error& e) {
    const auto& b = e.source().begin;
    return Fail("toml: line {}, column {}: {}", b.line, b.column, e.description());
  } catch (const std::exception& e) {
    return Fail("toml: {}", e.what());
  }
}

}  // namespace morvelin::infra_config
