#include "remote/sqldb/mysql/statement_zone.h"

#include <cstring>
#include <optional>

namespace morvelin::sqldb {
namespace {

bool wordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$' ||
         u >= 0x80;
}

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Whether `text` holds `word` in any case.
bool mentions(std::string_view text, std::string_view word) {
  for (size_t i = 0; i + word.size() <= text.size(); ++i)
    if (sameWord(text.substr(i, word.size()), word)) return true;
  return false;
}

// The statement's text read token by token, as the server's parser reads
// the part before the statement proper. The first thing it cannot read
// safely is kept in `unclear`.
class Reader {
 public:
  explicit Reader(std::string_view sql) : s_(sql) {}

  std::optional<std::string> unclear;

  bool AtEnd() {
    Skip();
    return at_ >= s_.size();
  }
  // White space and comments; an executable comment (`/*!`, `/*M!`),
  // whose text the server runs, stops the reading.
  void Skip() {
    while (at_ < s_.size() && !unclear) {
      const char c = s_[at_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++at_;
      } else if (c == '#') {
        lineEnd();
      } else if (c == '-' && at_ + 2 <= s_.size() && s_[at_ + 1] == '-' &&
                 (at_ + 2 == s_.size() || static_cast<unsigned char>(s_[at_ + 2]) <= ' ')) {
        lineEnd();
      } else if (c == '/' && at_ + 1 < s_.size() && s_[at_ + 1] == '*') {
        if (s_.substr(at_, 3) == "/*!" || s_.substr(at_, 4) == "/*M!") {
          unclear = "it begins with a comment the server runs";
          return;
        }
        const size_t end = s_.find("*/", at_ + 2);
        at_ = end == std::string_view::npos ? s_.size() : end + 2;
      } else {
        return;
      }
    }
  }
  // The next token if it is a word (letters, digits, _ and $), taken.
  std::optional<std::string_view> Word() {
    Skip();
    size_t end = at_;
    while (end < s_.size() && wordChar(s_[end])) ++end;
    if (end == at_ || unclear) return std::nullopt;
    const std::string_view w = s_.substr(at_, end - at_);
    at_ = end;
    return w;
  }
  bool Keyword(std::string_view k) {
    const size_t from = at_;
    const auto w = Word();
    if (w && sameWord(*w, k)) return true;
    at_ = from;
    return false;
  }
  // The next character, not taken; '\0' at the end.
  char Peek() {
    Skip();
    return at_ < s_.size() && !unclear ? s_[at_] : '\0';
  }
  bool Punct(std::string_view p) {
    Skip();
    if (unclear || s_.substr(at_, p.size()) != p) return false;
    at_ += p.size();
    return true;
  }
  // A quoted text ('...', "...", `...`) at the next token, taken, its
  // doubled quotes made one. A backslash in a '...' or "..." text is an
  // escape or a character as the session's sql_mode (NO_BACKSLASH_ESCAPES)
  // says, which its text does not: the reading stops there.
  std::optional<std::string> Quoted() {
    const char q = Peek();
    if (q != '\'' && q != '"' && q != '`') return std::nullopt;
    std::string out;
    for (size_t i = at_ + 1; i < s_.size(); ++i) {
      if (s_[i] == '\\' && q != '`') {
        unclear = "a quoted text in its SET STATEMENT clause holds a backslash, which the session's sql_mode reads";
        return std::nullopt;
      }
      if (s_[i] != q) {
        out += s_[i];
        continue;
      }
      if (i + 1 < s_.size() && s_[i + 1] == q) {
        out += q;
        ++i;
        continue;
      }
      at_ = i + 1;
      return out;
    }
    unclear = "a quoted text in its SET STATEMENT clause does not end";
    return std::nullopt;
  }
  // One token of an expression, taken: false at the end.
  bool Any() {
    if (AtEnd() || unclear) return false;
    if (Quoted() || unclear) return !unclear;
    if (Word()) return true;
    ++at_;
    return true;
  }

 private:
  void lineEnd() {
    const size_t end = s_.find('\n', at_);
    at_ = end == std::string_view::npos ? s_.size() : end + 1;
  }

  std::string_view s_;
  size_t at_ = 0;
};

StatementZone unclearBecause(std::string why) {
  StatementZone z;
  z.kind = StatementZone::Kind::Unclear;
  z.why = std::move(why);
  return z;
}

// An optimizer hint (`/*+ ... */`) that names time_zone: a SET_VAR of it
// sets the statement's zone on servers that take hints.
bool hintNamesTheZone(std::string_view sql) {
  for (size_t at = sql.find("/*+"); at != std::string_view::npos; at = sql.find("/*+", at + 3)) {
    const size_t end = sql.find("*/", at + 3);
    if (mentions(sql.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at), "time_zone"))
      return true;
  }
  return false;
}

}  // namespace

StatementZone StatementZoneOf(std::string_view sql) {
  if (hintNamesTheZone(sql)) return unclearBecause("an optimizer hint of it names time_zone");
  Reader r(sql);
  const auto unclearOr = [&](const char* why) { return unclearBecause(r.unclear ? *r.unclear : why); };
  if (!r.Keyword("SET")) return r.unclear ? unclearBecause(*r.unclear) : StatementZone{};
  if (!r.Keyword("STATEMENT")) return r.unclear ? unclearBecause(*r.unclear) : StatementZone{};
  StatementZone out;
  out.setStatement = true;
  static constexpr const char* kUnread = "its SET STATEMENT clause could not be read";
  for (;;) {
    // The variable: a name, or a quoted one, perhaps of a structure
    // (`cache.key_buffer_size`).
    std::string name;
    if (r.Peek() == '`') {
      if (auto q = r.Quoted()) name = *q;
    } else if (auto w = r.Word()) {
      name = std::string(*w);
    }
    if (name.empty()) return unclearOr(kUnread);
    bool zone = sameWord(name, "time_zone");
    if (r.Punct(".")) {
      zone = false;
      if (!r.Word() && !r.Quoted()) return unclearOr(kUnread);
    }
    if (!r.Punct(":=") && !r.Punct("=")) return unclearOr(kUnread);
    if (zone) {
      // A plain name or a quoted text: anything else (an expression, a
      // variable, DEFAULT, a text with an introducer) is the server's to
      // work out.
      std::optional<std::string> value;
      if (r.Peek() == '\'' || r.Peek() == '"') {
        value = r.Quoted();
      } else if (auto w = r.Word(); w && !sameWord(*w, "DEFAULT")) {
        value = std::string(*w);
      } else if (w) {
        return unclearBecause("its SET STATEMENT clause sets time_zone to DEFAULT");
      }
      const char next = r.Peek();
      if (value && next == '\0') return unclearOr(kUnread);
      if (!value || r.unclear || !(next == ',' || r.Keyword("FOR"))) {
        return unclearOr("its SET STATEMENT clause sets time_zone to an expression");
      }
      out.kind = StatementZone::Kind::Own;
      out.zone = *value;
      if (next != ',') return out;
      r.Punct(",");
      continue;
    }
    // Another variable's value, to the comma or FOR outside parentheses.
    int depth = 0;
    for (;;) {
      if (r.unclear || r.AtEnd()) return unclearOr(kUnread);
      const char c = r.Peek();
      if (depth == 0 && c == ',') {
        r.Punct(",");
        break;
      }
      if (depth == 0 && r.Keyword("FOR")) return out;
      if (c == '(') ++depth;
      if (c == ')') --depth;
      r.Any();
    }
  }
}

}  // namespace morvelin::sqldb
