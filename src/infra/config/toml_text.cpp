#include "infra/config/toml_text.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/strconv.h"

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

bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where byte `at` of `text` stands: line and column from 1, columns in
// characters (a UTF-8 continuation byte starts none).
std::pair<size_t, size_t> PositionOf(std::string_view text, size_t at) {
  const std::string_view before = text.substr(0, at);
  const size_t lineStart = before.rfind('\n');
  const std::string_view inLine = lineStart == std::string_view::npos ? before : before.substr(lineStart + 1);
  return {static_cast<size_t>(std::count(before.begin(), before.end(), '\n')) + 1,
          static_cast<size_t>(std::count_if(inLine.begin(), inLine.end(), [](char c) { return !Continuation(c); })) +
              1};
}

// The byte at line `line`, column `column` (from 1, columns in characters)
// of `text`, if the text reaches there (its end included).
std::optional<size_t> OffsetOf(std::string_view text, size_t line, size_t column) {
  size_t at = 0;
  for (size_t l = 1; l < line; ++l) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
  }
  for (size_t c = 1; c < column; ++c) {
    if (at >= text.size() || text[at] == '\n') return std::nullopt;
    ++at;
    while (at < text.size() && Continuation(text[at])) ++at;
  }
  return at;
}

// The character at line `line`, column `column` (from 1, columns in
// characters) of `text`, if the text holds one there and it is whole.
std::optional<char32_t> CharacterAt(std::string_view text, size_t line, size_t column) {
  const std::optional<size_t> found = OffsetOf(text, line, column);
  if (!found || *found >= text.size()) return std::nullopt;
  const size_t at = *found;
  const auto b = static_cast<unsigned char>(text[at]);
  const size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || at + n > text.size()) return std::nullopt;
  char32_t c = n == 1 ? b : b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if (!Continuation(text[at + k])) return std::nullopt;
    c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  }
  return c;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Whether a value's text is a date, a blank and a time begun with no more
// than its hours' digits ("1979-05-27 0"): a date-time cut short.
bool DateTimeCutShort(std::string_view v) {
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (v.size() < 12 || v[4] != '-' || v[7] != '-' || v[10] != ' ') return false;
  for (const size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!Digit(v[i])) return false;
  }
  return std::all_of(v.begin() + 11, v.end(), Digit);
}

// What to write in place of a character that looks like a blank or a line
// end and is neither in TOML, where the parse failed at it; else nothing.
std::string FixFor(std::optional<char32_t> c) {
  if (!c) return "";
  const char32_t v = *c;
  if (v == 0x85 || v == 0x2028 || v == 0x2029) {
    return fmt::format(" (U+{:04X} is no line end in TOML: where a line end is meant, write a newline)",
                       static_cast<uint32_t>(v));
  }
  if (v == 0xA0 || v == 0x1680 || v == 0x180E || (v >= 0x2000 && v <= 0x200B) || v == 0x202F || v == 0x205F ||
      v == 0x2060 || v == 0x3000 || v == 0xFEFF) {
    return fmt::format(" (U+{:04X} is no blank in TOML: where a blank is meant, write a space or a tab)",
                       static_cast<uint32_t>(v));
  }
  return "";
}

// The character at the parser's place where a check of the library about
// it failed, as the library's own refusals name one: ", saw '!'", a control
// character by its escape; nothing where the text holds no whole character
// there.
std::string Saw(std::optional<char32_t> c) {
  if (!c) return "";
  std::string shown;
  if (*c <= 0x1F) {
    shown = toml::impl::control_char_escapes[*c];
  } else if (*c == 0x7F) {
    shown = "\\u007F";
  } else {
    strconv::AppendRune(shown, *c);
  }
  return ", saw '" + shown + "'";
}

// One pass over the text, every step moving on at least one character, so
// that the scan is linear; arrays and inline tables are kept on a stack of
// its own, never on the thread's.
class KeyScan {
 public:
  // `at`: an offset whose plain value (a number, a date, a boolean: no
  // string, array or inline table) Around() then tells.
  KeyScan(std::string_view text, size_t bound, size_t valueBound, size_t at = std::string_view::npos)
      : t_(text), bound_(bound), valueBound_(valueBound), at_(at) {}

  TomlKeyDepth Run() {
    if (t_.starts_with("\xEF\xBB\xBF")) i_ = 3;
    size_t base = 0;  // the keys of the table header in force
    while (!result_.over) {
      Gaps();
      if (End()) break;
      if (Cur() == '[') {
        const bool arrayOfTables = At(1, '[');
        i_ += arrayOfTables ? 2 : 1;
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

  // The plain value that holds `at`, or ends where it stands: its first
  // byte and the byte past it.
  std::optional<std::pair<size_t, size_t>> Around() const { return around_; }

 private:
  bool End() const { return i_ >= t_.size(); }
  char Cur() const { return t_[i_]; }
  bool At(size_t ahead, char c) const { return i_ + ahead < t_.size() && t_[i_ + ahead] == c; }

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
  // comments from the rest: only text that is no TOML gets here, and the
  // library fails there or earlier, before it builds what lies past.
  void Lost() { i_ = t_.size(); }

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
  // may follow up to two more that belong to the text. A single-line
  // string without its closing quote leaves the rest of the text
  // unfollowed (false).
  bool String() {
    const char q = Cur();
    if (At(1, q) && At(2, q)) {
      i_ += 3;
      while (!End()) {
        if (q == '"' && Cur() == '\\') {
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
  // deeper than the bound, or the scan lost the text.
  bool Keys(size_t& depth) {
    for (;;) {
      Blanks();
      if (End()) return true;
      const size_t begin = i_;
      if (Cur() == '"' || Cur() == '\'') {
        if (!String()) return false;
      } else {
        while (!End() && !EndsBareKey(Cur())) ++i_;
      }
      if (i_ == begin) return true;
      ++depth;
      result_.deepest = std::max(result_.deepest, depth);
      if (depth > bound_) {
        result_.over = true;
        std::tie(result_.line, result_.column) = PositionOf(t_, begin);
        return false;
      }
      Blanks();
      if (End() || Cur() != '.') return true;
      ++i_;
    }
  }

  // The value after a key `depth` keys deep, with what it holds; false once
  // a key in it lies deeper than the bound, or the scan lost the text.
  // Where the text stops looking like a value, the scan of the value ends.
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
          // The value lies as deep as the arrays and inline tables it is
          // in, and one more.
          if (open.size() + 1 > valueBound_) {
            result_.over = true;
            result_.values = true;
            std::tie(result_.line, result_.column) = PositionOf(t_, i_);
            return false;
          }
          if (Cur() == '"' || Cur() == '\'') {
            if (!String()) return false;
          } else if (Cur() == '[' || Cur() == '{') {
            open.push_back(Open{Cur() == '{', depth});
            ++i_;
            next = Next::kFirstInside;
            break;
          } else {
            const size_t begin = i_;
            while (!End() && !EndsPlainValue(Cur())) ++i_;
            if (begin <= at_ && at_ <= i_) around_ = {begin, i_};
          }
          next = Next::kAfterValue;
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

  std::string_view t_;
  size_t bound_;
  size_t valueBound_;
  size_t at_;
  size_t i_ = 0;
  TomlKeyDepth result_;
  std::optional<std::pair<size_t, size_t>> around_;
};

// Where a refusal whose check failed past a value it could not tell
// (toml_library.h, `Words::value`) stands, the parser at byte `at`: the
// start of the plain value that holds `at` or ends there, with its text;
// nothing where the scan finds none.
std::optional<std::pair<size_t, std::string_view>> ValueBefore(std::string_view text, size_t at) {
  KeyScan scan(text, kTomlMaxKeyDepth, kTomlMaxValueDepth, at);
  (void)scan.Run();
  const auto around = scan.Around();
  if (!around) return std::nullopt;
  return std::pair{around->first, text.substr(around->first, around->second - around->first)};
}

}  // namespace

TomlKeyDepth MeasureTomlKeys(std::string_view text, size_t bound, size_t valueBound) {
  return KeyScan(text, bound, valueBound).Run();
}

Result<toml::table> ParseTomlText(std::string_view text, std::string_view sourceName) {
  // The file's name and the library's words, which quote the text, as a
  // message shows them.
  const std::string source = strconv::EscapeUnprintable(sourceName);
  const TomlKeyDepth depth = MeasureTomlKeys(text);
  if (depth.over) {
    if (depth.values) {
      return Fail("toml: line {}, column {} of {}: values nested deeper than {} levels", depth.line, depth.column,
                  source, kTomlMaxValueDepth);
    }
    return Fail("toml: line {}, column {} of {}: exceeded maximum key depth of {}", depth.line, depth.column,
                source, kTomlMaxKeyDepth);
  }
  // The library's failed checks of this parse, and none of another's
  // (infra/config/toml_library.h).
  namespace checks = toml::morvelin_checks;
  checks::Reset();
  struct ResetAfter {
    ~ResetAfter() { checks::Reset(); }
  } resetAfter;
  try {
    toml::table root = toml::parse(text, sourceName);
    if (!checks::state.failed) return root;
    // A check of the reader's failed and no check of the parser's came
    // after it: the text is refused where it ends, or where the value the
    // reader could not give back begins.
    size_t at = text.size();
    if (checks::state.first.value) {
      if (const auto value = ValueBefore(text, at)) at = value->first;
    }
    const auto [line, column] = PositionOf(text, at);
    return Fail("toml: line {}, column {} of {}: {}", line, column, source, checks::FailedWords());
  } catch (const toml::parse_error& e) {
    const auto& b = e.source().begin;
    const checks::State& failed = checks::state;
    // Past a value the parser could not tell, the refusal names where the
    // value begins.
    std::optional<std::pair<size_t, std::string_view>> value;
    if (failed.failed && failed.first.value) {
      if (const std::optional<size_t> at = OffsetOf(text, b.line, b.column)) value = ValueBefore(text, *at);
    }
    // After a check of the reader's failed, the parser read what the
    // reader gave it, no longer the text: its own words would be of that.
    if (failed.readerFailed) {
      const auto [line, column] =
          value ? PositionOf(text, value->first) : std::pair<size_t, size_t>{b.line, b.column};
      return Fail("toml: line {}, column {} of {}: {}", line, column, source, failed.first.text);
    }
    if (value && DateTimeCutShort(value->second)) {
      const auto [line, column] = PositionOf(text, value->first);
      return Fail("toml: line {}, column {} of {}: Error while parsing date-time: a date-time cut short (its time "
                  "is hours, minutes and seconds, as 07:32:00)",
                  line, column, source);
    }
    const std::optional<char32_t> at = CharacterAt(text, b.line, b.column);
    return Fail("toml: line {}, column {} of {}: {}{}{}", b.line, b.column, source,
                strconv::EscapeUnprintable(e.description()),
                failed.failed && failed.first.character ? Saw(at) : "", FixFor(at));
  } catch (const std::exception& e) {
    return Fail("toml: {}: {}", source, strconv::EscapeUnprintable(e.what()));
  }
}

}  // namespace morvelin::infra_config
