/*
 * Shortens HTML, CSS, JavaScript, JSON, XML and SVG by dropping comments and white space that
 * carry no meaning. Minify picks the routine by media type; the three markup formats run through
 * the Markup class, whose flavour decides where a blank shows. Markup in turn hands scripts and
 * style sheets back to Minify, style and event attributes to the CSS and JavaScript routines, and
 * an embedded picture to MinifySVG. The CSS, JavaScript and markup passes only remember a blank
 * when they read it and decide whether to write it when the next token arrives. Nothing here
 * reports an error: an unclosed comment or element content runs to the end of the input.
 */
#include "noti_forwarder/email/minify.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace morvelin::noti_forwarder::email {
namespace {

// Covers ASCII white space only. A non-breaking space is two other bytes in UTF-8, so it is kept
// as text.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Changes ASCII letters only and does not depend on the locale, so the bytes of UTF-8 characters
// pass through untouched.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The prefix has to be in lower case, since only s is folded. A position past the end leaves 0
// characters, so a non-empty prefix fails here before substr could throw.
bool startsWithNoCase(std::string_view s, size_t at, std::string_view prefix) {
  if (s.size() - std::min(at, s.size()) < prefix.size()) return false;
  return lower(s.substr(at, prefix.size())) == prefix;
}

// The index of `needle` (lower case) in s from `from`, case ignored; npos when absent.
size_t findNoCase(std::string_view s, size_t from, std::string_view needle) {
  for (size_t i = from; i + needle.size() <= s.size(); ++i) {
    if (startsWithNoCase(s, i, needle)) return i;
  }
  return std::string_view::npos;
}

// Runs of white space as one blank, and none at either end.
std::string collapse(std::string_view s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (isSpace(c)) {
      space = true;
      continue;
    }
    // The blank waits until another character follows, which keeps both ends free: "  a \n b "
    // becomes "a b".
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// A quoted string of CSS or JavaScript from s[i] (the quote) through its
// closing quote, escapes included; to the end when it is not closed.
size_t quotedEnd(std::string_view s, size_t i) {
  const char q = s[i];
  for (size_t j = i + 1; j < s.size(); ++j) {
    // Skips the escaped character, so an escaped quote does not end the string. A backslash as the
    // very last character moves j past the end, and the size is returned.
    if (s[j] == '\\') {
      ++j;
      continue;
    }
    if (s[j] == q) return j + 1;
  }
  return s.size();
}

// ---- CSS ----------------------------------------------------------------------

bool groupsRules(std::string_view prelude) {
  // At-rules whose block holds further rules. The block of any other prelude, a selector as well
  // as @font-face, is read as declarations.
  static constexpr std::string_view kGroups[] = {"@media", "@supports", "@document", "@-moz-document", "@container",
                                                 "@layer", "@keyframes", "@-webkit-keyframes", "@scope"};
  const std::string p = lower(prelude);
  return std::any_of(std::begin(kGroups), std::end(kGroups), [&](std::string_view g) { return p.starts_with(g); });
}

// Copies token by token and keeps track of whether it stands among declarations or among
// selectors, because the same blank can matter in one and not in the other. A style attribute
// starts among declarations, a sheet among selectors.
std::string minifyCss(std::string_view in, bool declarationsOnly) {
  std::string out;
  std::vector<bool> outer;  // the enclosing blocks' kinds
  bool decl = declarationsOnly;
  size_t prelude = 0;  // where the current rule's prelude began in out
  // Open parentheses; inside them a plus sign can be arithmetic, where the blanks around it are
  // needed.
  int parens = 0;
  bool pending = false;
  // Whether a blank is needed between `prev` and `next`.
  const auto needsBlank = [&](char prev, char next) {
    // A blank before an opening parenthesis is kept: without it "and (" in a media query would
    // read as a function call.
    if (std::strchr("{};,(:", prev) != nullptr || std::strchr("{};,)", next) != nullptr) return false;
    // Among declarations "color : red" can lose the blank before the colon. In a selector it has
    // to stay, since "a :hover" and "a:hover" match different elements.
    if (decl && (next == ':' || next == '!')) return false;
    // Turns ".a > .b" into ".a>.b". Among declarations the blanks stay, as calc(1px + 2px) is
    // invalid without them.
    if (!decl && parens == 0 && (std::strchr(">~+", prev) != nullptr || std::strchr(">~+", next) != nullptr)) {
      return false;
    }
    return true;
  };
  // The token must not be empty. Only its first character and the last one written decide on the
  // blank.
  const auto emit = [&](std::string_view token) {
    if (pending && !out.empty() && needsBlank(out.back(), token.front())) out += ' ';
    pending = false;
    out += token;
  };
  size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (isSpace(c)) {
      pending = true;
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
      const size_t end = in.find("*/", i + 2);
      i = end == std::string_view::npos ? in.size() : end + 2;
      pending = true;  // a comment still parts the tokens around it
      continue;
    }
    if (c == '"' || c == '\'') {
      const size_t end = quotedEnd(in, i);
      emit(in.substr(i, end - i));
      i = end;
      continue;
    }
    // An escaped character is copied together with its backslash, so an escaped brace or colon is
    // not taken for syntax.
    if (c == '\\' && i + 1 < in.size()) {
      emit(in.substr(i, 2));
      i += 2;
      continue;
    }
    switch (c) {
      case '(':
        ++parens;
        break;
      case ')':
        // Stops at 0, so a stray closing parenthesis does not leave the count negative and switch
        // off the combinator rule for the rest of the sheet.
        parens = std::max(0, parens - 1);
        break;
      case '{': {
        pending = false;
        // Reads the prelude back from the output. For "@media (max-width:600px)" the block holds
        // rules, so decl becomes false, and the ".a" block inside it sets it to true again. A
        // block nested in declarations counts as declarations.
        const bool inner = decl ? true : !groupsRules(collapse(std::string_view(out).substr(prelude)));
        // The kind of the surrounding block is saved before decl changes, and the matching closing
        // brace restores it.
        outer.push_back(decl);
        decl = inner;
        out += '{';
        prelude = out.size();
        ++i;
        continue;
      }
      // The last semicolon of a block is not needed, so "margin : 0 ; }" ends as "margin:0}".
      case '}':
        pending = false;
        while (!out.empty() && (out.back() == ';' || out.back() == ' ')) out.pop_back();
        out += '}';
        // A closing brace without an open block leaves the state as it is.
        if (!outer.empty()) {
          decl = outer.back();
          outer.pop_back();
        }
        prelude = out.size();
        ++i;
        continue;
      case ';':
        pending = false;
        // Looks at the output and not the input, so repeated semicolons shrink to one even with
        // blanks or comments between them.
        if (!out.empty() && out.back() == ';') {
          ++i;
          continue;
        }
        out += ';';
        // Outside declarations a semicolon ends a statement such as @import, so the next prelude
        // starts after it.
        if (!decl) prelude = out.size();
        ++i;
        continue;
      default:
        break;
    }
    emit(in.substr(i, 1));
    ++i;
  }
  // A style attribute has no closing brace to remove its last semicolon, so that is done here.
  if (declarationsOnly) {
    while (!out.empty() && (out.back() == ';' || out.back() == ' ')) out.pop_back();
  }
  return out;
}

// ---- JavaScript -----------------------------------------------------------------

bool identChar(char c) {
  // Bytes from 0x80 up belong to UTF-8 characters and count as part of a name, which keeps such
  // names in one token.
  return isAlpha(c) || isDigit(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// Whether a "/" after what `out` ends with starts a regular expression
// rather than a division.
bool regexMayFollow(const std::string& out) {
  size_t end = out.size();
  while (end > 0 && isSpace(out[end - 1])) --end;
  // At the start of a script there is nothing to divide, so a slash can only open a regular
  // expression.
  if (end == 0) return true;
  const char last = out[end - 1];
  if (std::strchr("(,=:[!&|?{};+-*%<>~^", last) != nullptr) return true;
  // After a closing parenthesis, a closing bracket or a quote there is a value, so the slash
  // divides.
  if (!identChar(last)) return false;
  size_t begin = end;
  while (begin > 0 && identChar(out[begin - 1])) --begin;
  static constexpr std::string_view kBefore[] = {"return", "typeof", "instanceof", "in", "of", "new", "delete",
                                                 "void", "throw", "case", "do", "else", "yield", "await"};
  // A name is a value, as in "x / 2", unless it is one of the words above: in "return /x/" the
  // slash opens an expression.
  const std::string_view word = std::string_view(out).substr(begin, end - begin);
  return std::find(std::begin(kBefore), std::end(kBefore), word) != std::end(kBefore);
}

// The end of the regular expression that starts at s[i] (its "/"), flags included.
size_t regexEnd(std::string_view s, size_t i) {
  // True inside square brackets, where a slash does not end the expression.
  bool cls = false;
  size_t j = i + 1;
  for (; j < s.size(); ++j) {
    const char c = s[j];
    if (c == '\\') {
      ++j;
      continue;
    }
    if (c == '\n') return j;  // not a regular expression after all: leave the rest to the tokens
    if (c == '[') cls = true;
    if (c == ']') cls = false;
    if (c == '/' && !cls) break;
  }
  // Steps over the closing slash and then over the flags. If the input ended first, j is already
  // past the end, which the final min corrects.
  ++j;
  while (j < s.size() && identChar(s[j])) ++j;
  return std::min(j, s.size());
}

// Emits names and numbers, quoted strings and regular expressions as whole tokens and everything
// else one character at a time. Blanks and line breaks are remembered separately, because only a
// line break can end a statement.
std::string minifyJs(std::string_view in) {
  std::string out;
  bool blank = false, newline = false;
  const auto emit = [&](std::string_view token) {
    const char next = token.front();
    if (!out.empty() && (blank || newline)) {
      const char prev = out.back();
      // A blank stays where joining would make another token: "var a", "a + +b", a slash before
      // another slash or a star, and "1 .toFixed()", whose dot would otherwise belong to the
      // number.
      const bool join = (identChar(prev) && identChar(next)) || (prev == next && (next == '+' || next == '-')) ||
                        (prev == '/' && (next == '/' || next == '*')) || (isDigit(prev) && next == '.');
      // A line break is dropped only after a character that cannot end a statement or has already
      // ended it, or before one that closes or continues something. So "a;\nb" becomes "a;b", but
      // a break between a closing brace and "var" is kept.
      if (newline && std::strchr("{;,([", prev) == nullptr && std::strchr("}),;]", next) == nullptr) {
        out += '\n';  // it may end a statement
      } else if (join) {
        out += ' ';
      }
    }
    blank = newline = false;
    out += token;
  };
  size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (isSpace(c)) {
      (c == '\n' || c == '\r' ? newline : blank) = true;
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < in.size() && in[i + 1] == '/') {
      const size_t end = in.find('\n', i);
      // Stops at the line break and not after it, so the break is still seen and can end the
      // statement before the comment.
      i = end == std::string_view::npos ? in.size() : end;
      continue;
    }
    if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
      const size_t end = in.find("*/", i + 2);
      // A block comment that spans lines counts as a line break, as the language itself treats it;
      // one within a line counts as a blank.
      const size_t stop = end == std::string_view::npos ? in.size() : end + 2;
      (in.substr(i, stop - i).find('\n') != std::string_view::npos ? newline : blank) = true;
      i = stop;
      continue;
    }
    // Quoted text is copied from its quote to the next unescaped one of the same kind, with the
    // blanks inside.
    if (c == '"' || c == '\'' || c == '`') {
      const size_t end = quotedEnd(in, i);
      emit(in.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '/' && regexMayFollow(out)) {
      const size_t end = regexEnd(in, i);
      emit(in.substr(i, end - i));
      i = end;
      continue;
    }
    size_t j = i + 1;
    // Takes a whole name or number at once. An operator such as += goes out as two tokens, which
    // stay joined because no blank was seen between them.
    if (identChar(c)) {
      while (j < in.size() && identChar(in[j])) ++j;
    }
    emit(in.substr(i, j - i));
    i = j;
  }
  return out;
}

// ---- JSON -----------------------------------------------------------------------

std::string minifyJson(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    // Strings are copied whole, as blanks inside them are data. Elsewhere JSON separates its
    // values with punctuation, so every blank can go.
    if (in[i] == '"') {
      const size_t end = quotedEnd(in, i);
      out += in.substr(i, end - i);
      i = end;
      continue;
    }
    if (!isSpace(in[i])) out += in[i];
    ++i;
  }
  return out;
}

// ---- character references of attribute values -------------------------------------

void appendUtf8(std::string& out, uint32_t cp) {
  // Expects a code point of at most 0x10FFFF, which the caller checks. For 0xA0 the second branch
  // writes 0xC2 and 0xA0.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The value with its character references read; nullopt for one this does
// not know (the value is then kept as written).
std::optional<std::string> decodeReferences(std::string_view v) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '&') {
      out += v[i];
      continue;
    }
    const size_t semi = v.find(';', i);
    // Gives up on an ampersand with no semicolon within 10 characters. The longest code point in
    // hexadecimal, &#x10FFFF;, has it at distance 9 and still fits.
    if (semi == std::string_view::npos || semi - i > 10) return std::nullopt;
    const std::string_view name = v.substr(i + 1, semi - i - 1);
    if (name.size() > 1 && name[0] == '#') {
      // For &#x41; the name is "#x41", the digits are "41" and the result is 65, the letter A.
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      if (digits.empty()) return std::nullopt;
      uint32_t cp = 0;
      for (char d : digits) {
        const int n = isDigit(d) ? d - '0' : (hex && d >= 'a' && d <= 'f') ? d - 'a' + 10
                                            : (hex && d >= 'A' && d <= 'F') ? d - 'A' + 10
                                                                            : -1;
        if (n < 0) return std::nullopt;
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(n);
        // Checked after every digit, so the value is at most 0x10FFFF before it is multiplied by
        // 16 and cannot overflow 32 bits.
        if (cp > 0x10FFFF) return std::nullopt;
      }
      appendUtf8(out, cp);
    } else {
      const auto* it = std::find_if(std::begin(kNamed), std::end(kNamed), [&](const auto& e) { return e.first == name; });
      if (it == std::end(kNamed)) return std::nullopt;
      out += it->second;
    }
    // Moves to the semicolon; the loop then steps past it.
    i = semi;
  }
  return out;
}

// The result is written between double quotes, so an apostrophe needs no escape while a double
// quote does.
std::string encodeAttribute(std::string_view v) {
  std::string out;
  for (char c : v) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// ---- markup ---------------------------------------------------------------------

enum class Flavour { Html, Svg, Xml };

// Compares exactly. HTML names are put in lower case before they get here, whereas SVG names are
// compared as written, since names like textPath depend on case.
bool inSet(std::string_view name, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

// Elements at whose tags white space shows nothing.
bool htmlBlock(std::string_view n) {
  return inSet(n, {"address", "article", "aside", "blockquote", "body", "br", "caption", "center", "col", "colgroup",
                   "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer",
                   "form", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "legend", "li",
                   "main", "menu", "nav", "ol", "optgroup", "option", "p", "pre", "section", "summary", "table", "tbody",
                   "td", "tfoot", "th", "thead", "tr", "ul"});
}
// Elements that show nothing and leave the text around them as it was.
bool htmlInvisible(std::string_view n) {
  return inSet(n, {"base", "link", "meta", "script", "style", "template", "noscript", "param", "source", "track",
                   "title"});
}
// Inline elements with content of their own: a blank after them shows.
bool htmlAtomic(std::string_view n) {
  return inSet(n, {"img", "input", "svg", "math", "iframe", "object", "embed", "video", "audio", "canvas", "select",
                   "textarea", "button", "picture", "wbr"});
}
// Elements inside a run of SVG text, where a blank beside the tag shows; at the tags of other SVG
// elements white space is dropped.
bool svgInline(std::string_view n) { return inSet(n, {"tspan", "textPath", "a", "tref", "altGlyph"}); }

// A missing value differs from an empty one: the first is written as the bare name, the second
// with empty quotes.
struct Attr {
  std::string name;
  std::optional<std::string> value;  // as written, references unread
  char quote = '"';
};

// Makes one pass over the input with a cursor and two flags about white space. The flags outlive
// the single tag, so blanks on both sides of an inline tag are judged together. An object serves
// for one run, and the input must stay alive until Run returns.
class Markup {
 public:
  Markup(std::string_view in, Flavour f) : in_(in), f_(f) {}

  std::string Run() {
    while (i_ < in_.size()) {
      if (in_[i_] == '<' && markupAt()) continue;
      // The search starts one further on, so a bracket that is no markup is itself taken as text
      // and the loop moves ahead, as with "a < b".
      const size_t next = in_.find('<', i_ + 1);
      const size_t end = next == std::string_view::npos ? in_.size() : next;
      text(in_.substr(i_, end - i_));
      i_ = end;
    }
    return out_;
  }

 private:
  // Handles the markup at i_ ("<"); false when the "<" is text.
  bool markupAt() {
    const std::string_view rest = in_.substr(i_);
    if (rest.starts_with("<!--")) {
      const size_t end = in_.find("-->", i_ + 4);
      const size_t stop = end == std::string_view::npos ? in_.size() : end + 3;
      // Conditional comments steer some mail programs: they stay.
      if (f_ == Flavour::Html && (rest.starts_with("<!--[if") || rest.starts_with("<!--<![endif]"))) {
        boundary(in_.substr(i_, stop - i_));
      }
      // A dropped comment leaves both flags alone, so the blanks before and after it still merge
      // into one.
      i_ = stop;
      return true;
    }
    if (rest.starts_with("<![CDATA[")) {
      const size_t end = in_.find("]]>", i_);
      const size_t stop = end == std::string_view::npos ? in_.size() : end + 3;
      flushBlankBefore();
      out_ += in_.substr(i_, stop - i_);
      // What follows comes after shown text, so a blank there has to be kept.
      atBoundary_ = false;
      i_ = stop;
      return true;
    }
    if (rest.starts_with("<![endif]")) {
      const size_t end = in_.find('>', i_);
      const size_t stop = end == std::string_view::npos ? in_.size() : end + 1;
      boundary(in_.substr(i_, stop - i_));
      i_ = stop;
      return true;
    }
    // Has to come after the comment and CDATA cases, which begin with the same characters.
    if (rest.starts_with("<!") || rest.starts_with("<?")) {
      const std::string_view close = rest.starts_with("<?") ? "?>" : ">";
      const size_t end = in_.find(close, i_ + 2);
      const size_t stop = end == std::string_view::npos ? in_.size() : end + close.size();
      // A processing instruction is copied as written, while a declaration such as the document
      // type has its blanks joined.
      boundary(rest.starts_with("<?") ? std::string(in_.substr(i_, stop - i_)) : collapse(in_.substr(i_, stop - i_)));
      i_ = stop;
      return true;
    }
    if (rest.size() > 2 && rest[1] == '/' && isAlpha(rest[2])) {
      endTag();
      return true;
    }
    // A tag needs a letter right after the bracket; anything else falls through to false and is
    // treated as text.
    if (rest.size() > 1 && isAlpha(rest[1])) {
      startTag();
      return true;
    }
    return false;
  }

  std::string name() {
    const size_t b = i_;
    while (i_ < in_.size() && !isSpace(in_[i_]) && in_[i_] != '/' && in_[i_] != '>') ++i_;
    return std::string(in_.substr(b, i_ - b));
  }

  void skipSpace() {
    while (i_ < in_.size() && isSpace(in_[i_])) ++i_;
  }

  void endTag() {
    i_ += 2;
    const std::string n = name();
    const size_t end = in_.find('>', i_);
    // Whatever stands between the name and the closing bracket of an end tag is dropped.
    i_ = end == std::string_view::npos ? in_.size() : end + 1;
    place(n, "</" + n + ">", false);
  }

  // Reads the name and attributes, writes the tag again with single blanks between them, and then
  // deals with content that must not be read as markup. When it returns, i_ is behind the tag or,
  // for such content, at its closing tag, which Run handles next.
  void startTag() {
    const size_t start = i_;
    ++i_;
    const std::string n = name();
    std::vector<Attr> attrs;
    bool selfClosing = false;
    for (;;) {
      skipSpace();
      if (i_ >= in_.size()) break;
      if (in_[i_] == '>') {
        ++i_;
        break;
      }
      if (in_[i_] == '/') {
        ++i_;
        if (i_ < in_.size() && in_[i_] == '>') {
          selfClosing = true;
          ++i_;
          break;
        }
        // A slash that does not end the tag is skipped and the attributes go on.
        continue;
      }
      Attr a;
      const size_t b = i_;
      // An equals sign is accepted as the first character of a name, so at least one character is
      // read each time and the loop cannot stand still.
      while (i_ < in_.size() && !isSpace(in_[i_]) && in_[i_] != '/' && in_[i_] != '>' &&
             (in_[i_] != '=' || i_ == b)) {
        ++i_;
      }
      a.name = std::string(in_.substr(b, i_ - b));
      skipSpace();
      if (i_ < in_.size() && in_[i_] == '=') {
        ++i_;
        skipSpace();
        if (i_ < in_.size() && (in_[i_] == '"' || in_[i_] == '\'')) {
          a.quote = in_[i_];
          const size_t end = in_.find(a.quote, i_ + 1);
          const size_t stop = end == std::string_view::npos ? in_.size() : end;
          a.value = std::string(in_.substr(i_ + 1, stop - i_ - 1));
          // An unclosed value ends at the end of the input, and the min keeps the cursor from
          // going beyond it.
          i_ = std::min(in_.size(), stop + 1);
        } else {
          const size_t vb = i_;
          while (i_ < in_.size() && !isSpace(in_[i_]) && in_[i_] != '>') ++i_;
          a.value = std::string(in_.substr(vb, i_ - vb));
        }
      }
      attrs.push_back(std::move(a));
    }
    // Used for comparing only; an ordinary tag keeps the case it was written in.
    const std::string ln = lower(n);
    if (f_ == Flavour::Html && (ln == "svg" || ln == "math") && !selfClosing) {
      // The picture as a document of its own, through its closing tag.
      const size_t stop = foreignEnd(ln);
      place(ln, MinifySVG(in_.substr(start, stop - start)), true);
      i_ = stop;
      return;
    }
    std::string tag = "<" + n;
    for (const auto& a : attrs) tag += attribute(a);
    // In XML and SVG the slash closes the element and must stay. In HTML it is left out.
    if (selfClosing && f_ != Flavour::Html) tag += "/";
    tag += ">";
    place(n, tag, true);
    if (selfClosing) return;
    if (f_ == Flavour::Xml) return;
    // Both may contain brackets that are not tags, so their content is taken up to the closing tag
    // without looking for markup.
    if (ln == "script" || ln == "style") {
      rawContent(ln, attrs);
    } else if (f_ == Flavour::Html && (ln == "textarea" || ln == "pre" || ln == "xmp")) {
      verbatimContent(ln);
    } else if (f_ == Flavour::Html && ln == "title") {
      const size_t end = findNoCase(in_, i_, "</title");
      const size_t stop = end == std::string_view::npos ? in_.size() : end;
      // Trims the title by itself, without touching the flags, as it is not part of the text flow
      // around it.
      out_ += collapse(in_.substr(i_, stop - i_));
      i_ = stop;
    }
  }

  // Where the foreign element that began before i_ ends: after its
  // closing tag, nested ones of the same name counted.
  size_t foreignEnd(const std::string& n) {
    int depth = 1;
    size_t j = i_;
    while (depth > 0) {
      // Whichever comes first decides: an opening tag before the next closing one raises the
      // depth, so an element nested in another of the same name needs two closing tags.
      const size_t open = findNoCase(in_, j, "<" + n);
      const size_t close = findNoCase(in_, j, "</" + n);
      if (close == std::string_view::npos) return in_.size();
      if (open != std::string_view::npos && open < close) {
        ++depth;
        j = open + n.size() + 1;
        continue;
      }
      --depth;
      const size_t gt = in_.find('>', close);
      j = gt == std::string_view::npos ? in_.size() : gt + 1;
    }
    return j;
  }

  // A script or a style sheet, minified by its type when that has a minifier.
  void rawContent(const std::string& ln, const std::vector<Attr>& attrs) {
    const std::string close = "</" + ln;
    const size_t end = findNoCase(in_, i_, close);
    const size_t stop = end == std::string_view::npos ? in_.size() : end;
    std::string_view body = in_.substr(i_, stop - i_);
    // The type that applies when the tag names none; a type attribute with a blank value is
    // ignored too.
    std::string type = ln == "style" ? "text/css" : "text/javascript";
    for (const auto& a : attrs) {
      if (lower(a.name) == "type" && a.value && !collapse(*a.value).empty()) type = lower(collapse(*a.value));
    }
    if (type == "module") type = "text/javascript";
    std::string_view prefix, suffix;
    if (f_ == Flavour::Svg) {
      std::string_view trimmed = body;
      while (!trimmed.empty() && isSpace(trimmed.front())) trimmed.remove_prefix(1);
      while (!trimmed.empty() && isSpace(trimmed.back())) trimmed.remove_suffix(1);
      if (trimmed.starts_with("<![CDATA[") && trimmed.ends_with("]]>")) {
        prefix = "<![CDATA[";
        suffix = "]]>";
        // Takes off the wrapper, 9 characters in front and 3 behind, so the minifier sees only the
        // code. The wrapper is written back around the result.
        body = trimmed.substr(9, trimmed.size() - 12);
      }
    }
    auto minified = Minify(type, body);
    out_ += prefix;
    // A type without a minifier, such as text/template, keeps its content as it is.
    out_ += minified ? *minified : std::string(body);
    out_ += suffix;
    i_ = stop;
  }

  void verbatimContent(const std::string& ln) {
    const size_t end = findNoCase(in_, i_, "</" + ln);
    const size_t stop = end == std::string_view::npos ? in_.size() : end;
    out_ += in_.substr(i_, stop - i_);
    i_ = stop;
    // The content counts as shown text, so a blank after a closing textarea tag is kept.
    atBoundary_ = false;
  }

  std::string attribute(const Attr& a) const {
    if (!a.value) return " " + a.name;
    const std::string ln = lower(a.name);
    std::optional<std::string> minified;
    if (ln == "style" || (f_ == Flavour::Html && ln.starts_with("on"))) {
      // The minifiers need the real characters, so &quot; is turned into a quote first and encoded
      // again afterwards. When a reference is not known, the whole value stays as written.
      if (auto decoded = decodeReferences(*a.value)) {
        minified = encodeAttribute(ln == "style" ? MinifyCSSDeclarations(*decoded) : MinifyJS(*decoded));
      }
    } else if (f_ != Flavour::Xml && ln == "class") {
      minified = collapse(*a.value);
    } else if (f_ == Flavour::Svg && inSet(a.name, {"d", "points", "viewBox", "transform"})) {
      std::string v = collapse(*a.value);
      std::string tight;
      for (size_t k = 0; k < v.size(); ++k) {
        // Blanks are already single at this point, so looking at the direct neighbours is enough:
        // "L 10 , 10" becomes "L 10,10".
        if (v[k] == ' ' && ((k > 0 && v[k - 1] == ',') || (k + 1 < v.size() && v[k + 1] == ','))) continue;
        tight += v[k];
      }
      minified = tight;
    }
    if (minified) return " " + a.name + "=\"" + *minified + "\"";
    // The value is written with its references unread, so one that contains a double quote has to
    // go between single quotes.
    const char q = a.value->find('"') != std::string::npos ? '\'' : '"';
    return " " + a.name + "=" + q + *a.value + q;
  }

  // A tag (or a whole foreign element) in the text flow.
  void place(const std::string& n, const std::string& markup, bool opening) {
    const std::string ln = lower(n);
    if (f_ == Flavour::Xml) {
      out_ += markup;
      return;
    }
    if (f_ == Flavour::Svg) {
      if (!svgInline(n)) return boundary(markup);
      flushBlankBefore();
      out_ += markup;
      return;
    }
    // Neither flag changes here, so a blank seen before a script is still pending and is written
    // after it if text follows.
    if (htmlInvisible(ln)) {
      out_ += markup;
      return;
    }
    if (htmlBlock(ln)) return boundary(markup);
    // For an inline tag the pending blank goes in front of it. In "x </span> y" it lands inside
    // the span, and the blank before y is then dropped as a second one.
    flushBlankBefore();
    out_ += markup;
    // An image or a form control shows something itself, so a blank right after it has to be kept.
    if (opening && htmlAtomic(ln)) atBoundary_ = false;
  }

  // Markup where the text flow starts again: white space before it goes.
  void boundary(std::string_view markup) {
    blank_ = false;
    out_ += markup;
    atBoundary_ = true;
  }

  // A blank that shows; one more right after it would not.
  void flushBlankBefore() {
    if (blank_ && !atBoundary_) {
      out_ += ' ';
      // Set after writing a blank as well, so the next one in the same flow is swallowed.
      atBoundary_ = true;
    }
    blank_ = false;
  }

  void text(std::string_view t) {
    if (f_ == Flavour::Xml) {
      // Text with any visible character is copied exactly; only text that is all white space is
      // dropped.
      if (!collapse(t).empty()) out_ += t;
      return;
    }
    for (char c : t) {
      if (isSpace(c)) {
        blank_ = true;
        continue;
      }
      flushBlankBefore();
      out_ += c;
      atBoundary_ = false;
    }
  }

  std::string_view in_;
  Flavour f_;
  size_t i_ = 0;
  std::string out_;
  bool blank_ = false;       // white space seen and not yet written
  bool atBoundary_ = true;   // the text flow starts here: a blank would show nothing
};

}  // namespace

// An empty optional means that no routine fits the type, and the caller then keeps the content
// itself.
std::optional<std::string> Minify(std::string_view mediaType, std::string_view content) {
  // Cuts off parameters such as the charset; without a semicolon the whole string is taken.
  std::string t = lower(mediaType.substr(0, mediaType.find(';')));
  t = collapse(t);
  if (t == "text/html") return MinifyHTML(content);
  if (t == "text/css") return MinifyCSS(content);
  // Must come before the +xml rule at the end, which would treat a picture as plain XML and keep
  // the blanks inside its texts.
  if (t == "image/svg+xml") return MinifySVG(content);
  for (std::string_view top : {"application/", "text/"}) {
    if (!t.starts_with(top)) continue;
    std::string_view sub = std::string_view(t).substr(top.size());
    if (sub.starts_with("x-")) sub.remove_prefix(2);
    // Compared as a whole name, so a longer one such as javascript2 does not match.
    if (sub == "javascript" || sub == "ecmascript") return MinifyJS(content);
  }
  if (t.ends_with("/json") || t.ends_with("+json")) return MinifyJSON(content);
  if (t.ends_with("/xml") || t.ends_with("+xml")) return MinifyXML(content);
  return std::nullopt;
}

std::string MinifyHTML(std::string_view page) { return Markup(page, Flavour::Html).Run(); }
std::string MinifyCSS(std::string_view sheet) { return minifyCss(sheet, false); }
// Meant for the content of a style attribute, which has no selector or braces around it.
std::string MinifyCSSDeclarations(std::string_view declarations) { return minifyCss(declarations, true); }
std::string MinifyJS(std::string_view script) { return minifyJs(script); }
std::string MinifyJSON(std::string_view text) { return minifyJson(text); }
std::string MinifyXML(std::string_view document) { return Markup(document, Flavour::Xml).Run(); }
std::string MinifySVG(std::string_view document) { return Markup(document, Flavour::Svg).Run(); }

}  // namespace morvelin::noti_forwarder::email
