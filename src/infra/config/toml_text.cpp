#include "infra/config/toml_text.h"

#include <algorithm>
#include <exception>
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

// One pass over the text, every step moving on at least one character, so
// that the scan is linear; arrays and inline tables are kept on a stack of
// its own, never on the thread's.
class KeyScan {
 public:
  KeyScan(std::string_view text, size_t bound) : t_(text), bound_(bound) {}

  TomlKeyDepth Run() {
    if (t_.starts_with("\xEF\xBB\xBF")) i_ = 3;
    size_t base = 0;  // the keys of the table header in force
    while (!Over()) {
      Gaps();
      if (End()) break;
      if (Cur() == '[') {
        ++i_;
        if (!End() && Cur() == '[') ++i_;
        size_t depth = 0;
        if (!Keys(depth)) break;
        base = depth;
        RestOfLine();
        continue;
      }
      size_t depth = base;
      if (!Keys(depth)) break;
      Blanks();
      if (!End() && Cur() == '=') {
        ++i_;
        if (!Value(depth)) break;
      }
      RestOfLine();
    }
    return result_;
  }

 private:
  bool End() const { return i_ >= t_.size(); }
  char Cur() const { return t_[i_]; }
  bool At(size_t ahead, char c) const { return i_ + ahead < t_.size() && t_[i_ + ahead] == c; }
  bool Over() const { return result_.over; }

  void Blanks() {
    while (!End() && (Cur() == ' ' || Cur() == '\t')) ++i_;
  }
  void RestOfLine() {
    while (!End() && Cur() != '\n') ++i_;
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
  // may follow up to two more that belong to the text.
  void String() {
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
          return;
        } else {
          ++i_;
        }
      }
      return;
    }
    ++i_;
    while (!End()) {
      const char c = Cur();
      if (c == '\n') return;  // no closing quote on its line
      if (q == '"' && c == '\\') {
        i_ += 2;
        continue;
      }
      ++i_;
      if (c == q) return;
    }
  }

  // A dotted key, its keys counted on from `depth`; false once one lies
  // deeper than the bound.
  bool Keys(size_t& depth) {
    for (;;) {
      Blanks();
      if (End()) return true;
      const size_t begin = i_;
      if (Cur() == '"' || Cur() == '\'') {
        String();
      } else {
        while (!End() && !EndsBareKey(Cur())) ++i_;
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
            String();
            next = Next::kAfterValue;
          } else if (Cur() == '[' || Cur() == '{') {
            open.push_back(Open{Cur() == '{', depth});
            ++i_;
            next = Next::kFirstInside;
          } else {
            while (!End() && !EndsPlainValue(Cur())) ++i_;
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
            return true;
          }
          break;
        }
        case Next::kKey:
          Gaps();
          if (!Keys(depth)) return false;
          Blanks();
          if (End() || Cur() != '=') return true;
          ++i_;
          next = Next::kValue;
          break;
      }
    }
  }

  void Refuse(size_t at) {
    result_.over = true;
    const std::string_view before = t_.substr(0, at);
    const size_t lineStart = before.rfind('\n');
    result_.line = static_cast<size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::string_view inLine = lineStart == std::string_view::npos ? before : before.substr(lineStart + 1);
    // Characters, not bytes: a UTF-8 continuation byte starts none.
    result_.column = static_cast<size_t>(std::count_if(inLine.begin(), inLine.end(), [](char c) {
                       return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                     })) +
                     1;
  }

  std::string_view t_;
  size_t bound_;
  size_t i_ = 0;
  TomlKeyDepth result_;
};

}  // namespace

TomlKeyDepth MeasureTomlKeys(std::string_view text, size_t bound) { return KeyScan(text, bound).Run(); }

Result<toml::table> ParseTomlText(std::string_view text, std::string_view sourceName) {
  if (const TomlKeyDepth keys = MeasureTomlKeys(text); keys.over) {
    return Fail("toml: line {}, column {}: exceeded maximum key depth of {}", keys.line, keys.column,
                kTomlMaxKeyDepth);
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
