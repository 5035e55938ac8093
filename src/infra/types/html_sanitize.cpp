/*
 * Turns untrusted HTML into a small allowed subset, or into escaped text, in one forward pass.
 * Sanitize pulls tokens from a Tokenizer, which decodes character references and lower-cases
 * names, so the allow-list checks see the decoded form. Whatever is kept is written anew from the
 * token and escaped; markup is not copied from the input. For elements dropped with their content,
 * Sanitize must call SkipTo straight after receiving the start token, because both methods share
 * the read position.
 */
#include "infra/types/html_sanitize.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/strconv.h"
#include "infra/types/tables.h"

namespace morvelin::types {
namespace {

// Plain ASCII tests, independent of the locale. Unlike the std::isspace family they are also
// defined for negative char values, which UTF-8 bytes can be.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerText(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

// The escaping of text and attribute values in the output.
std::string Escape(std::string_view s) {
  // Each input character is looked at once and the output is not rescanned, so the & of a produced
  // reference is not escaped again.
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      // An HTML parser turns a bare carriage return into a line feed; as a reference it survives.
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Character references of the input: numeric ones and the common named
// ones. Anything else stays as written.
std::string Unescape(std::string_view s) {
  static constexpr std::pair<std::string_view, char32_t> kNamed[] = {
      {"amp", '&'},      {"lt", '<'},       {"gt", '>'},     {"quot", '"'},     {"apos", '\''},
      {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},   {"trade", 0x2122}, {"hellip", 0x2026},
      {"mdash", 0x2014}, {"ndash", 0x2013}, {"laquo", 0xAB}, {"raquo", 0xBB},
  };
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    size_t semi = s.find(';', i + 1);
    // Limits a reference to 11 characters between & and ;, so a distant semicolon in ordinary text
    // does not count. &#x10FFFF; has 8 and fits.
    if (semi == std::string_view::npos || semi - i > 12) {
      out += s[i++];
      continue;
    }
    std::string_view name = s.substr(i + 1, semi - i - 1);
    char32_t r = 0;
    bool ok = false;
    if (name.size() > 1 && name[0] == '#') {
      bool hex = name[1] == 'x' || name[1] == 'X';
      std::string_view digits = name.substr(hex ? 2 : 1);
      if (!digits.empty()) {
        ok = true;
        uint32_t v = 0;
        for (char c : digits) {
          int d = (c >= '0' && c <= '9')        ? c - '0'
                  : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                : -1;
          // Testing v before the multiplication prevents overflow: at most 0x10FFFF * 16 + 15 is
          // computed, which fits in 32 bits.
          if (d < 0 || v > 0x10FFFF) {
            ok = false;
            break;
          }
          v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
        }
        // Zero, surrogates and values past the Unicode range become U+FFFD, the replacement
        // character, as they are no usable code points.
        r = (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) ? 0xFFFD : v;
      }
    } else {
      for (const auto& [n, c] : kNamed) {
        if (name == n) {
          r = c;
          ok = true;
        }
      }
    }
    if (!ok) {
      // Only the & is emitted and scanning resumes right after it, so a reference inside the
      // rejected stretch is still found: &x&lt; becomes &x<.
      out += s[i++];
      continue;
    }
    strconv::AppendRune(out, r);
    // Decoding is a single pass. &amp;lt; yields the text &lt; and not <, since the decoded & goes
    // to the output and is not read again.
    i = semi + 1;
  }
  return out;
}

struct Attr {
  std::string name, value;
};

enum class TokenKind { Text, Start, End, SelfClosing };

struct Token {
  TokenKind kind;
  std::string data;  // text (unescaped) or the lower-cased tag name
  std::vector<Attr> attrs;
};

// Elements dropped together with their content.
constexpr std::array<std::string_view, 10> kSkipContent = {
    "frameset", "iframe", "noembed", "noframes", "noscript", "nostyle", "object", "script", "style", "title"};
constexpr std::array<std::string_view, 7> kFooterElements = {"div", "p", "span", "br", "strong", "em", "a"};

// Exact, case-sensitive comparison: v must already be lower case, as the tag names from Tokenizer
// are.
template <size_t N>
bool In(const std::array<std::string_view, N>& set, std::string_view v) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// Holds a view and a position, so the input must outlive it. Every step moves pos_ forward, which
// ends the loops even on broken markup.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view in) : in_(in) {}

  bool Next(Token& t) {
    while (pos_ < in_.size()) {
      if (in_[pos_] == '<') {
        if (Tag(t)) return true;
        continue;
      }
      // A < that starts no markup stays in the run, so "a < b" is one text token.
      size_t end = pos_;
      while (end < in_.size() && !(in_[end] == '<' && MarkupAt(end))) ++end;
      t = Token{TokenKind::Text, Unescape(in_.substr(pos_, end - pos_)), {}};
      pos_ = end;
      return true;
    }
    return false;
  }

  // Drops everything up to and including the end tag of `name`.
  void SkipTo(std::string_view name) {
    // Nesting is not counted: the first matching end tag ends the skip. Without one, the rest of
    // the input is dropped.
    std::string closing = "</" + std::string(name);
    while (pos_ < in_.size()) {
      size_t at = pos_;
      while (at < in_.size() && !(in_[at] == '<' && LowerText(in_.substr(at, closing.size())) == closing))
        ++at;
      if (at >= in_.size()) {
        pos_ = in_.size();
        return;
      }
      size_t after = at + closing.size();
      // The name must end here, so </scripts> does not close script and the search goes on behind
      // it.
      if (after >= in_.size() || IsSpace(in_[after]) || in_[after] == '>' || in_[after] == '/') {
        size_t gt = in_.find('>', after);
        pos_ = gt == std::string_view::npos ? in_.size() : gt + 1;
        return;
      }
      pos_ = after;
    }
  }

 private:
  bool MarkupAt(size_t i) const {
    if (i + 1 >= in_.size()) return false;
    char c = in_[i + 1];
    return IsAlpha(c) || c == '/' || c == '!' || c == '?';
  }

  // A tag, comment or declaration at pos_; false when it yields no token.
  bool Tag(Token& t) {
    // Next also comes here for a < that opens no markup; it becomes literal text and consumes one
    // character.
    if (!MarkupAt(pos_)) {
      t = Token{TokenKind::Text, "<", {}};
      ++pos_;
      return true;
    }
    char c = in_[pos_ + 1];
    if (c == '!' || c == '?') {
      if (in_.substr(pos_, 4) == "<!--") {
        // An unclosed comment swallows the rest of the input.
        size_t end = in_.find("-->", pos_ + 4);
        pos_ = end == std::string_view::npos ? in_.size() : end + 3;
      } else {
        size_t end = in_.find('>', pos_);
        pos_ = end == std::string_view::npos ? in_.size() : end + 1;
      }
      return false;
    }
    bool closing = c == '/';
    size_t i = pos_ + (closing ? 2 : 1);
    if (closing && (i >= in_.size() || !IsAlpha(in_[i]))) {
      size_t end = in_.find('>', pos_);
      pos_ = end == std::string_view::npos ? in_.size() : end + 1;
      return false;
    }
    size_t nameStart = i;
    while (i < in_.size() && !IsSpace(in_[i]) && in_[i] != '/' && in_[i] != '>') ++i;
    t = Token{
        closing ? TokenKind::End : TokenKind::Start, LowerText(in_.substr(nameStart, i - nameStart)), {}};
    // Attributes, up to the closing '>'.
    while (i < in_.size() && in_[i] != '>') {
      if (IsSpace(in_[i])) {
        ++i;
        continue;
      }
      if (in_[i] == '/') {
        if (i + 1 < in_.size() && in_[i + 1] == '>' && !closing) t.kind = TokenKind::SelfClosing;
        ++i;
        continue;
      }
      size_t ns = i;
      // One character is taken unconditionally. Without this a stray = would match none of the
      // branches and the loop would not advance.
      ++i;
      while (i < in_.size() && !IsSpace(in_[i]) && in_[i] != '/' && in_[i] != '>' && in_[i] != '=') ++i;
      Attr a{LowerText(in_.substr(ns, i - ns)), ""};
      // Looks ahead with j, so that i stays at the end of the name when no = follows the blanks.
      size_t j = i;
      while (j < in_.size() && IsSpace(in_[j])) ++j;
      if (j < in_.size() && in_[j] == '=') {
        ++j;
        while (j < in_.size() && IsSpace(in_[j])) ++j;
        if (j < in_.size() && (in_[j] == '"' || in_[j] == '\'')) {
          char q = in_[j];
          // A > between quotes belongs to the value and does not end the tag; an unclosed quote
          // takes everything up to the end of the input.
          size_t end = in_.find(q, j + 1);
          if (end == std::string_view::npos) end = in_.size();
          a.value = Unescape(in_.substr(j + 1, end - j - 1));
          i = end < in_.size() ? end + 1 : end;
        } else {
          size_t vs = j;
          while (j < in_.size() && !IsSpace(in_[j]) && in_[j] != '>') ++j;
          a.value = Unescape(in_.substr(vs, j - vs));
          i = j;
        }
      }
      // The first of several attributes with the same name wins, as in HTML. End tags have theirs
      // parsed, to find the right >, but not stored.
      if (!closing &&
          std::none_of(t.attrs.begin(), t.attrs.end(), [&](const Attr& x) { return x.name == a.name; })) {
        t.attrs.push_back(std::move(a));
      }
    }
    pos_ = i < in_.size() ? i + 1 : i;
    return true;
  }

  std::string_view in_;
  size_t pos_ = 0;
};

std::string_view TrimBlanks(std::string_view u) {
  while (!u.empty() && IsSpace(u.front())) u.remove_prefix(1);
  while (!u.empty() && IsSpace(u.back())) u.remove_suffix(1);
  return u;
}

// An http or https address (blanks around it aside) without white space.
bool AllowedLink(std::string_view url) {
  std::string_view u = TrimBlanks(url);
  // Browsers drop tabs and line breaks inside an address, so a scheme split by them could
  // otherwise be read differently there than here.
  if (u.find_first_of(" \t\n\r\f") != std::string_view::npos) return false;
  size_t colon = u.find(':');
  // Relative addresses have no scheme and are refused. The test for a colon also guarantees that
  // u[0] exists.
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(u[0])) return false;
  for (char c : u.substr(0, colon)) {
    if (!IsAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  std::string scheme = LowerText(u.substr(0, colon));
  return scheme == "http" || scheme == "https";
}

bool AllowedAttr(std::string_view element, const Attr& a) {
  if (element != "a") return false;
  if (a.name == "href") return AllowedLink(a.value);
  if (a.name == "target") return MatchBlankTarget(a.value);
  if (a.name == "rel") return MatchNoopenerRel(a.value);
  return false;
}

std::string Sanitize(std::string_view html, bool keepElements) {
  Tokenizer tz(html);
  Token t;
  std::string out;
  while (tz.Next(t)) {
    switch (t.kind) {
      case TokenKind::Text:
        out += Escape(t.data);
        break;
      case TokenKind::Start:
      case TokenKind::SelfClosing:
        if (In(kSkipContent, t.data)) {
          // Continues behind the end tag, so the content does not reach Escape. For a self-closing
          // tag only the tag itself is dropped.
          if (t.kind == TokenKind::Start) tz.SkipTo(t.data);
          break;
        }
        // Only the tag is dropped here; the text inside arrives as later tokens and is kept.
        if (!keepElements || !In(kFooterElements, t.data)) break;
        out += '<';
        out += t.data;
        for (const Attr& a : t.attrs) {
          if (!AllowedAttr(t.data, a)) continue;
          // AllowedLink ignored the outer blanks when judging the address, so they are removed
          // before writing it too.
          std::string_view value = a.name == "href" ? TrimBlanks(a.value) : std::string_view(a.value);
          out += ' ' + a.name + "=\"" + Escape(value) + '"';
        }
        out += t.kind == TokenKind::SelfClosing ? "/>" : ">";
        break;
      case TokenKind::End:
        if (keepElements && In(kFooterElements, t.data)) out += "</" + t.data + ">";
        break;
    }
  }
  return out;
}

}  // namespace

// For example <P onclick="x">a < b<script>c</script></P> gives <p>a &lt; b</p> here and a &lt; b
// from StripHTML.
std::string SanitizeFooterHTML(std::string_view html) { return Sanitize(html, true); }
std::string StripHTML(std::string_view html) { return Sanitize(html, false); }

}  // namespace morvelin::types
