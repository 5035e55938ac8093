/*
 * Turns a libjq error message into one that shows a value only where the expression wrote it. Told
 * tries the run formats in order; for the first that fits, Match has cut the message into hole
 * contents, kept in `took`. Rendered then splits the same format again and pairs its holes with
 * `took` by position, so both sides depend on PiecesOf giving the same pieces. What may be shown
 * is asked of ExpressionWords, which reads the expression in its constructor, Expression and
 * String calling each other for interpolations. The jv values passed in are borrowed: a libjq call
 * that consumes its argument gets a jv_copy.
 */
#include "infra/utils/jq_words.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>

namespace morvelin::utils::jqwords {
namespace {

// libjq's messages of a failed run, as the linked libjq writes them (a
// test makes it write each one). The more particular come first.
constexpr std::string_view kRunFormats[] = {
    // Indexing, iterating, paths.
    "Cannot index %k with string \"%t\"",
    "Cannot index %k with %k",
    "Cannot iterate over %k (%v)",
    "Cannot use %k (%v) as object key",
    "Cannot check whether %k has a %k key",
    "Cannot delete %k field of %k",
    "Cannot delete %k element of %k",
    "Cannot delete fields from %k",
    "Cannot update field at object index of %k",
    "Invalid path expression with result %v",
    "Invalid path expression near attempt to iterate through %v",
    "Invalid path expression near attempt to access element %v of %v",
    "Out of bounds negative array index",
    "Start and end indices of an %k slice must be numbers",
    "A slice of an array can only be assigned another array",
    "Path must be specified as an array",
    "Paths must be specified as an array",
    "Path must be specified as array, not %k",
    // Two values that do not go together.
    "%k (%v) and %k (%v) cannot be added",
    "%k (%v) and %k (%v) cannot be subtracted",
    "%k (%v) and %k (%v) cannot be multiplied",
    "%k (%v) and %k (%v) cannot be divided because the divisor is zero",
    "%k (%v) and %k (%v) cannot be divided (remainder) because the divisor is zero",
    "%k (%v) and %k (%v) cannot be divided",
    "%k (%v) and %k (%v) cannot have their containment checked",
    "%k (%v) and %k (%v) cannot be iterated over",
    // One value of a kind a builtin does not take.
    "%k (%v) cannot be negated",
    "%k (%v) number required",
    "%k (%v) has no keys",
    "%k (%v) has no length",
    "%k (%v) only strings have UTF-8 byte length",
    "%k (%v) cannot be parsed as a number",
    "%k (%v) only strings can be parsed",
    "%k (%v) cannot be matched, as it is not a string",
    "%k (%v) is not a string",
    "%k (%v) is not valid base64 data",
    "%k (%v) cannot be csv-formatted, only array",
    "%k (%v) cannot be tsv-formatted, only array",
    "%k (%v) is not valid in a csv row",
    "%k (%v) can not be escaped for shell",
    "%k (%v) cannot be sorted, as it is not an array",
    "%k (%v) halt_error/1: number required",
    "%k not a string or array",
    "implode input must be an array",
    "explode input must be a string",
    "split input and separator must be strings",
    "startswith() requires string inputs",
    "endswith() requires string inputs",
    "Range bounds must be numeric",
    "flatten depth must not be negative",
    "nth doesn't support negative indices",
    // Texts jq could not take.
    "%t is not a valid format",
    "%t is not a valid modifier string",
    "module not found: %t",
    "Regex failure: %r",
    "%p at EOF at line %d, column %d (while parsing '%t')",
    "%p at line %d, column %d (while parsing '%t')",
    "%p (while parsing '%t')",
    // Dates.
    "date \"%t\" does not match format \"%t\"",
    "strptime/1 requires string inputs and arguments",
    "strftime/1 requires parsed datetime inputs",
    "strflocaltime/1 requires parsed datetime inputs",
    "mktime requires array inputs",
    "mktime requires parsed datetime inputs",
    "gmtime() requires numeric inputs",
    "localtime() requires numeric inputs",
    // The filter's one input.
    "No more inputs",
    "Unknown input line number",
};

// The holes here are all %n. A %r hole is matched against this table, so an entry with %r of its
// own would let the matching recurse into itself.
constexpr std::string_view kRegexFormats[] = {
    "undefined name <%n> reference",
    "undefined group <%n> reference",
    "invalid group name <%n>",
    "invalid char in group name <%n>",
    "invalid backref number/name",
    "multiplex definition name <%n> call",
    "invalid character property name {%n}",
    "end pattern with unmatched parenthesis",
    "end pattern at escape",
    "premature end of char-class",
    "upper is smaller than lower in repeat range",
    "too big number for repeat range",
    "target of repeat operator is not specified",
    "undefined group option",
    "empty range in char class",
    "unmatched close parenthesis",
    "invalid POSIX bracket type",
};

constexpr std::string_view kParserWords[] = {
    "Invalid numeric literal",
    "Invalid literal",
    "Unfinished JSON term",
    "Unfinished string",
    "Unmatched ']'",
    "Unmatched '}'",
    "Objects must consist of key:value pairs",
    "Expected separator between values",
    "Expected another key-value pair",
    "Expected another array element",
    "Expected value before ','",
    "Expected string key before ':'",
    "':' not as part of an object",
    "Invalid escape",
    "Invalid \\uXXXX escape",
    "Invalid \\uXXXX\\uXXXX surrogate pair escape",
    "Invalid string: control characters from U+0000 through U+001F must be escaped",
    "Exceeds depth limit for parsing",
    "Unexpected extra JSON values",
};

constexpr std::string_view kKindNames[] = {"null", "boolean", "number", "string", "array", "object"};
constexpr std::string_view kCut = "...";

// One piece of a format: a text of its own, or a hole (its letter).
struct Piece {
  // A view into the format, which must outlive the pieces; empty for a hole.
  std::string_view text;
  // 0 marks a text piece.
  char hole = 0;
};

// "Cannot index %k with %k" gives four pieces: "Cannot index ", k, " with ", k. A '%' that is the
// last byte has no letter after it and stays part of the text.
std::vector<Piece> PiecesOf(std::string_view format) {
  std::vector<Piece> pieces;
  size_t from = 0;
  for (size_t at = 0; at + 1 < format.size(); ++at) {
    if (format[at] != '%') continue;
    if (at > from) pieces.push_back({format.substr(from, at - from), 0});
    pieces.push_back({{}, format[at + 1]});
    from = at + 2;
    // With the loop's own step this passes both the '%' and its letter.
    ++at;
  }
  if (from < format.size()) pieces.push_back({format.substr(from), 0});
  return pieces;
}

// One leading minus is allowed, then 1 to 20 digits. The value is never converted, so its size
// cannot overflow anything.
bool Digits(std::string_view s) {
  if (s.starts_with('-')) s.remove_prefix(1);
  return !s.empty() && s.size() <= 20 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether the text parses as one JSON value.
bool Parses(std::string_view s) {
  // jv_parse_sized takes an int length; a longer text would be given a wrong one by the cast
  // below.
  if (s.size() > static_cast<size_t>(INT32_MAX)) return false;
  jv v = jv_parse_sized(s.data(), static_cast<int>(s.size()));
  const bool valid = jv_is_valid(v);
  jv_free(v);
  return valid;
}

// Equality with a whole entry; a text that merely begins with one does not count.
bool WordOf(std::span<const std::string_view> words, std::string_view s) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

// Declared early because the calls form a ring: Fills, OfRegexFormat, MatchFormat, Match and Fills
// again.
bool OfRegexFormat(std::string_view message);

// Whether `s` may fill the hole.
bool Fills(char hole, std::string_view s) {
  switch (hole) {
    case 'k':
      return WordOf(kKindNames, s);
    case 'd':
      return Digits(s);
    case 'p':
      return WordOf(kParserWords, s);
    case 'r':
      return OfRegexFormat(s);
    case 'v':
      // A value that was cut short no longer parses as JSON, so the "..." at its end is enough to
      // accept it. CutValue relies on this: a %v that does not parse must end in kCut.
      return !s.empty() && (s.ends_with(kCut) || Parses(s));
    case 'n':
      return !s.empty();
    case 't':
      return true;
    default:
      return false;
  }
}

// Matches pieces[i...] against message[at...], what each hole took put in
// `took`; `budget` bounds the tries (a message past it is of no format).
bool Match(const std::vector<Piece>& pieces, size_t i, std::string_view message, size_t at,
           std::vector<std::string_view>& took, int& budget) {
  // Each call costs one try, so a message that repeats a format's words many times cannot make the
  // backtracking run without end.
  if (--budget < 0) return false;
  // The format is used up; it fits only if the message is too, so trailing words make it fail.
  if (i == pieces.size()) return at == message.size();
  const Piece& p = pieces[i];
  if (p.hole == 0) {
    if (message.substr(at, p.text.size()) != p.text) return false;
    return Match(pieces, i + 1, message, at + p.text.size(), took, budget);
  }
  const auto tryEnd = [&](size_t end) {
    const std::string_view s = message.substr(at, end - at);
    if (!Fills(p.hole, s)) return false;
    // Pushed before the rest is tried, so `took` keeps the order of the holes, and popped on
    // failure, so a wrong guess leaves nothing behind for the next one.
    took.push_back(s);
    if (Match(pieces, i + 1, message, end, took, budget)) return true;
    took.pop_back();
    return false;
  };
  // A hole at the very end must take the whole rest of the message.
  if (i + 1 == pieces.size()) return tryEnd(message.size());
  const std::string_view next = pieces[i + 1].text;  // no two holes are neighbours
  // Before the format's last words, the hole takes all up to them.
  if (i + 2 == pieces.size()) {
    // The length check keeps the last words from overlapping what is already matched. For `Cannot
    // index object with string "` the opening quote would otherwise pass as the closing one, and
    // the hole would end before it starts.
    return message.size() >= at + next.size() && message.ends_with(next) && tryEnd(message.size() - next.size());
  }
  // Tries the shortest filling first and moves on when it fails. In `string ("a) and b") and
  // number (5) cannot be added` the first ") and " leaves `"a`, which does not parse; the second
  // leaves `"a) and b"`, which does.
  for (size_t end = message.find(next, at); end != std::string_view::npos && budget > 0;
       end = message.find(next, end + 1)) {
    if (tryEnd(end)) return true;
  }
  return false;
}

// Counted afresh for each format, and again for a regular expression message nested in one.
constexpr int kMatchBudget = 4096;

// On success `took` holds one view for each hole, in order. The views point into the message, so
// it must outlive them. Clearing first lets callers reuse one vector over a whole table.
bool MatchFormat(std::string_view format, std::string_view message, std::vector<std::string_view>& took) {
  took.clear();
  int budget = kMatchBudget;
  return Match(PiecesOf(format), 0, message, 0, took, budget);
}

bool OfRegexFormat(std::string_view message) {
  std::vector<std::string_view> took;
  for (const std::string_view f : kRegexFormats) {
    if (MatchFormat(f, message, took)) return true;
  }
  return false;
}

// Adds an s unless n is 1: "0 bytes", "1 byte", "6 bytes".
std::string Counted(uint64_t n, std::string_view one) {
  return std::to_string(n) + " " + std::string(one) + (n == 1 ? "" : "s");
}

// The cast matters: std::isalnum is undefined for a negative char, which a byte of UTF-8 may be.
bool IsNameByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A value libjq wrote in JSON and cut short: its kind by its first byte,
// and the bytes of it shown.
std::string CutValue(std::string_view shown) {
  // `shown` must end in kCut, or the subtraction could wrap. For `"abc...` the head is `"abc`,
  // told as "a text of more than 4 bytes of JSON"; the quote counts, since this is the size of the
  // JSON and not of the text.
  const std::string_view head = shown.substr(0, shown.size() - kCut.size());
  const std::string more = " of more than " + Counted(head.size(), "byte") + " of JSON";
  // front() on an empty view is undefined, hence the '\0' when nothing stands before the dots.
  switch (head.empty() ? '\0' : head.front()) {
    case '"':
      return "a text" + more;
    case '[':
      return "a list" + more;
    case '{':
      return "a record" + more;
    case 't':
    case 'f':
      return "a boolean";
    case 'n':
      return "null";
    default:
      return "a number" + more;
  }
}

// A hole's value as it is shown.
std::string HoleTold(char hole, std::string_view s, const ExpressionWords& words) {
  // Kinds, counts and parser words pass unchanged, as Fills has already held them to fixed lists
  // or digits. The other holes may carry data and are checked against the expression.
  switch (hole) {
    case 'k':
    case 'd':
    case 'p':
      return std::string(s);
    case 'v': {
      if (!Parses(s)) return CutValue(s);
      jv v = jv_parse_sized(s.data(), static_cast<int>(s.size()));
      std::string told;
      // Only whether OwnValue gives a value matters here; what is shown is the message's own
      // spelling of it.
      if (OwnValue(v, words)) {
        told = std::string(s);
      } else {
        told = KindAndSize(v);
      }
      jv_free(v);
      return told;
    }
    case 't':
      // The whole text must equal a literal or a name. With `.foo` in the expression, "foo" is
      // shown; if it came from the data alone, it becomes "a text of 3 bytes".
      if (words.HoldsLiteral(s) || words.HoldsName(s)) return std::string(s);
      return "a text of " + Counted(s.size(), "byte");
    case 'n':
      // The brackets are part of the search, so a name is not shown for turning up by chance
      // inside a longer word: "a" is within "banana", but "<a>" is not.
      if (words.HoldsLiteral(s) || words.HoldsName(s) || words.HoldsWithinALiteral("<" + std::string(s) + ">") ||
          words.HoldsWithinALiteral("{" + std::string(s) + "}"))
        return std::string(s);
      // For "abc..." this tells "a name of more than 3 bytes"; the dots are not counted.
      if (s.ends_with(kCut)) return "a name of more than " + Counted(s.size() - kCut.size(), "byte");
      return "a name of " + Counted(s.size(), "byte");
    default:
      return "(left out)";
  }
}

// The format with each hole's value as it is shown; a text told by its
// size loses jq's quotes around it (it is no longer what jq quoted).
std::string Rendered(std::string_view format, const std::vector<std::string_view>& took,
                     const ExpressionWords& words) {
  std::string out;
  size_t next = 0;
  bool dropQuote = false;
  for (const Piece& p : PiecesOf(format)) {
    if (p.hole == 0) {
      std::string_view text = p.text;
      if (dropQuote && !text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
      dropQuote = false;
      out += text;
      continue;
    }
    // Falls back to an empty text should `took` hold fewer entries than the format has holes,
    // rather than read past its end.
    const std::string_view s = next < took.size() ? took[next] : std::string_view();
    ++next;
    if (p.hole != 'r') {
      const std::string told = HoleTold(p.hole, s, words);
      // `string "foo"` becomes `string a text of 3 bytes`: the opening quote is already in `out`
      // and is popped here, and the flag makes the next text piece drop the closing one.
      if ((p.hole == 't' || p.hole == 'n') && told != s && !out.empty() && (out.back() == '"' || out.back() == '\'')) {
        out.pop_back();
        dropQuote = true;
      }
      out += told;
      continue;
    }
    std::vector<std::string_view> inner;
    // `took` holds the library's message as one piece, so it is matched again to find the names
    // inside it. The order is that of OfRegexFormat, which accepted it, so the same entry is
    // found.
    for (const std::string_view f : kRegexFormats) {
      if (MatchFormat(f, s, inner)) {
        out += Rendered(f, inner, words);
        break;
      }
    }
  }
  return out;
}

// True only if strtod used the whole token: for "1.2.3" it stops after "1.2" and the result is
// false. The copy gives strtod the terminating null that a view may lack.
bool ParseNumber(std::string_view token, double& d) {
  const std::string t(token);
  char* end = nullptr;
  d = std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size();
}

// Bounds the recursion of Own. The outermost value has depth 0, and one nested beyond the limit
// counts as not the expression's own.
constexpr int kMostDepth = 1000;

// One part that is not the expression's own rules out the whole value: [1,2] needs both 1 and 2 to
// be written there. An empty array or object has no such part and passes.
bool Own(jv v, const ExpressionWords& words, int depth) {  // borrows v
  if (depth > kMostDepth) return false;
  switch (jv_get_kind(v)) {
    case JV_KIND_STRING:
      // The length is passed on because a jq string may hold null bytes, where a plain C string
      // would end early.
      return words.HoldsLiteral(
          std::string_view(jv_string_value(v), static_cast<size_t>(jv_string_length_bytes(jv_copy(v)))));
    case JV_KIND_NUMBER:
      // Compared as doubles, so 100 matches a written 1e2. The reader skips a minus sign, so -5 is
      // not found even where the expression says -5, and is told by its size.
      return words.HoldsNumber(jv_number_value(v));
    case JV_KIND_TRUE:
      return words.HoldsName("true");
    case JV_KIND_FALSE:
      return words.HoldsName("false");
    case JV_KIND_NULL:
      return words.HoldsName("null");
    case JV_KIND_ARRAY: {
      const int n = jv_array_length(jv_copy(v));
      for (int i = 0; i < n; ++i) {
        jv e = jv_array_get(jv_copy(v), i);
        const bool own = Own(e, words, depth + 1);
        jv_free(e);
        if (!own) return false;
      }
      return true;
    }
    case JV_KIND_OBJECT: {
      for (int it = jv_object_iter(v); jv_object_iter_valid(v, it); it = jv_object_iter_next(v, it)) {
        jv key = jv_object_iter_key(v, it);
        const std::string_view k(jv_string_value(key), static_cast<size_t>(jv_string_length_bytes(jv_copy(key))));
        const bool ownKey = words.HoldsLiteral(k) || words.HoldsName(k);
        // `k` points into the key, so the key may be released only after both lookups.
        jv_free(key);
        if (!ownKey) return false;
        jv e = jv_object_iter_value(v, it);
        const bool own = Own(e, words, depth + 1);
        jv_free(e);
        if (!own) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// The spans cover static tables and stay valid for the whole run of the program.
std::span<const std::string_view> RunFormats() { return kRunFormats; }
std::span<const std::string_view> RegexFormats() { return kRegexFormats; }
std::span<const std::string_view> ParserWords() { return kParserWords; }

bool OfFormat(std::string_view format, std::string_view message) {
  std::vector<std::string_view> took;
  return MatchFormat(format, message, took);
}

// The view returned is of the static table, not of the message. No format in it is empty, so an
// empty result can only mean that none fits.
std::string_view FormatOf(std::string_view message) {
  std::vector<std::string_view> took;
  for (const std::string_view f : kRunFormats) {
    if (MatchFormat(f, message, took)) return f;
  }
  return {};
}

// All reading is done here. The lookups use the copied strings and numbers and not text_, so the
// expression need not outlive the constructor.
ExpressionWords::ExpressionWords(std::string_view expression) : text_(expression) { Expression(0, false); }

bool ExpressionWords::HoldsLiteral(std::string_view text) const {
  return std::find(literals_.begin(), literals_.end(), text) != literals_.end();
}
// Names are stored without what leads them: `.foo` and `$foo` both give "foo".
bool ExpressionWords::HoldsName(std::string_view name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}
bool ExpressionWords::HoldsWithinALiteral(std::string_view piece) const {
  return std::any_of(literals_.begin(), literals_.end(), [&](const std::string& l) { return l.contains(piece); });
}
bool ExpressionWords::HoldsNumber(double d) const {
  return std::find(numbers_.begin(), numbers_.end(), d) != numbers_.end();
}

// From `at`, up to the end of the text or, within an interpolation, past
// the parenthesis that closes it: where it ended.
size_t ExpressionWords::Expression(size_t at, bool interpolated) {
  // Parentheses opened inside the interpolation and not yet closed. For `\(f(1))` the first ')'
  // brings the count from 1 back to 0, and the second finds it at 0 and ends the interpolation.
  int open = 0;
  while (at < text_.size()) {
    const char c = text_[at];
    if (c == '#') {
      // Jumps over the comment, so a quote or a parenthesis in it cannot upset the reading of what
      // follows.
      const size_t end = text_.find('\n', at);
      at = end == std::string_view::npos ? text_.size() : end + 1;
    } else if (c == '"') {
      // A string inside an interpolation comes through here as well and is recorded as a literal
      // of its own.
      at = String(at + 1);
    } else if (interpolated && c == '(') {
      ++open;
      ++at;
    } else if (interpolated && c == ')') {
      ++at;
      if (open-- == 0) return at;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const size_t start = at;
      while (at < text_.size() && IsNameByte(text_[at])) ++at;
      // The name branch comes before the number branch and takes digits too, so `x1` is one name
      // and adds no number.
      names_.emplace_back(text_.substr(start, at - start));
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && at + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at + 1])))) {
      const size_t start = at;
      while (at < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at])) || text_[at] == '.')) ++at;
      if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
        // Looks ahead before taking the exponent: 1.5e3 is read whole as 1500, but in `2else` no
        // digit follows the e, so the number is 2 and `else` is left to be read as a name.
        size_t e = at + 1;
        if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) ++e;
        if (e < text_.size() && std::isdigit(static_cast<unsigned char>(text_[e]))) {
          at = e;
          while (at < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at]))) ++at;
        }
      }
      double d = 0;
      if (ParseNumber(text_.substr(start, at - start), d)) numbers_.push_back(d);
    } else {
      ++at;
    }
  }
  return at;
}

// From `at`, just past a string's opening quote, to just past its close.
size_t ExpressionWords::String(size_t at) {
  std::string decoded;
  bool whole = true;  // no interpolation, every escape read
  while (at < text_.size() && text_[at] != '"') {
    if (text_[at] != '\\') {
      // Takes plain bytes in one go up to the next backslash or quote; min turns "not found" into
      // the end of the text.
      const size_t end = std::min(text_.find_first_of("\\\"", at), text_.size());
      decoded.append(text_.substr(at, end - at));
      at = end;
    } else if (at + 1 < text_.size() && text_[at + 1] == '(') {
      // The text is known only when the expression runs, so `"a\(.b)c"` records no literal, though
      // Expression still records the name b.
      whole = false;
      at = Expression(at + 2, true);
    } else {
      // A run of escapes, each a backslash and a byte other than u or
      // (, or \u and up to four letters or digits.
      const size_t start = at;
      while (at + 1 < text_.size() && text_[at] == '\\' && text_[at + 1] != '(') {
        if (text_[at + 1] != 'u') {
          // Passing both bytes keeps an escaped quote from being taken for the end of the string.
          at += 2;
          continue;
        }
        at += 2;
        for (int n = 0; n < 4 && at < text_.size() && std::isalnum(static_cast<unsigned char>(text_[at])); ++n)
          ++at;
      }
      // Without this step `at` would stay where it is and the outer loop would never end.
      if (at == start) at = start + 1;  // a lone backslash at the end
      const std::string quoted = "\"" + std::string(text_.substr(start, at - start)) + "\"";
      jv read = jv_parse_sized(quoted.data(), static_cast<int>(quoted.size()));
      if (jv_get_kind(read) == JV_KIND_STRING) {
        decoded.append(jv_string_value(read), static_cast<size_t>(jv_string_length_bytes(jv_copy(read))));
      } else {
        // An escape the JSON reader refuses leaves the text uncertain, so the string is not
        // recorded and cannot make a value be shown.
        whole = false;
      }
      jv_free(read);
    }
  }
  if (whole) literals_.push_back(std::move(decoded));
  // Passes the closing quote, or stays at the end of the text if there is none.
  return std::min(at + 1, text_.size());
}

std::optional<std::string> OwnValue(jv v, const ExpressionWords& words) {
  if (!Own(v, words, 0)) return std::nullopt;
  // jv_dump_string consumes its argument, so it gets a copy and the caller keeps v. Flags of 0
  // give compact JSON on one line.
  jv dumped = jv_dump_string(jv_copy(v), 0);
  std::string out(jv_string_value(dumped), static_cast<size_t>(jv_string_length_bytes(jv_copy(dumped))));
  jv_free(dumped);
  return out;
}

std::string KindAndSize(jv v) {
  switch (jv_get_kind(v)) {
    case JV_KIND_NUMBER: {
      // A number has no length of its own, so its size is that of its JSON text: 123456 is "a
      // number of 6 bytes".
      jv dumped = jv_dump_string(jv_copy(v), 0);
      const auto n = static_cast<uint64_t>(jv_string_length_bytes(jv_copy(dumped)));
      jv_free(dumped);
      return "a number of " + Counted(n, "byte");
    }
    case JV_KIND_STRING:
      return "a text of " + Counted(static_cast<uint64_t>(jv_string_length_bytes(jv_copy(v))), "byte");
    case JV_KIND_ARRAY:
      // Counts direct members only: [[1,2],3] is "a list of 2 members".
      return "a list of " + Counted(static_cast<uint64_t>(jv_array_length(jv_copy(v))), "member");
    case JV_KIND_OBJECT:
      return "a record of " + Counted(static_cast<uint64_t>(jv_object_length(jv_copy(v))), "member");
    case JV_KIND_TRUE:
    case JV_KIND_FALSE:
      return "a boolean";
    default:
      return "null";
  }
}

std::string Told(std::string_view message, std::string_view expression) {
  std::vector<std::string_view> took;
  for (const std::string_view f : kRunFormats) {
    if (!MatchFormat(f, message, took)) continue;
    // The expression is read only once a format fits; a message of no known form never needs it.
    std::string out = Rendered(f, took, ExpressionWords(expression));
    // The limit is applied after rendering, since the expression's own literals can be of any
    // length.
    if (out.size() > kMostWords) out.resize(kMostWords);
    return out;
  }
  // Nothing of the message itself is repeated: "oops" gives "the expression failed: 4 bytes of
  // words left out".
  return "the expression failed: " + Counted(message.size(), "byte") + " of words left out";
}

}  // namespace morvelin::utils::jqwords
