#include "remote/sqldb/mysql/statement_zone.h"

#include <cstring>
#include <optional>

namespace morvelin::sqldb {
namespace {

// Letters, digits, _ and $: the bytes of a plain name. A byte above 0x7F
// is a character of the session's character set, which the text does not
// say: no name is read through it.
bool wordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$';
}

// The server's white space among the ASCII bytes.
bool space(unsigned char u) { return u == ' ' || (u >= '\t' && u <= '\r'); }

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

// The words that, as a value, are no name but what the server makes of
// them.
constexpr const char* kValueWords[] = {
    // No value, a truth value.
    "DEFAULT", "NULL", "TRUE", "FALSE",
    // The user.
    "CURRENT_USER", "CURRENT_ROLE",
    // The clock.
    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "LOCALTIME", "LOCALTIMESTAMP", "UTC_DATE",
    "UTC_TIME", "UTC_TIMESTAMP"};

// The statement's text read token by token, as the server's parser reads
// the part before the statement proper. The first thing it cannot read
// safely is kept in `unclear`. Outside quotes it reads white space, the
// comments and printable ASCII; any other byte (a control byte, DEL, a
// byte above 0x7F, which a character set may take as white space or as
// the start of a character) stops the reading.
class Reader {
 public:
  explicit Reader(std::string_view sql) : s_(sql) {}

  std::optional<std::string> unclear;

  // From here on the reading is within a SET STATEMENT clause, which the
  // reasons name.
  void InClause() { inClause_ = true; }

  bool AtEnd() {
    Skip();
    return at_ >= s_.size();
  }
  // White space and comments; an executable comment (`/*!`, `/*M!`),
  // whose text the server runs, stops the reading. `--` begins a comment
  // before a space, a control byte (DEL among them) or the end.
  void Skip() {
    while (at_ < s_.size() && !unclear) {
      const auto c = static_cast<unsigned char>(s_[at_]);
      if (space(c)) {
        ++at_;
      } else if (c == '#') {
        lineEnd();
      } else if (c == '-' && at_ + 1 < s_.size() && s_[at_ + 1] == '-') {
        if (at_ + 2 == s_.size()) {
          at_ = s_.size();
          return;
        }
        const auto after = static_cast<unsigned char>(s_[at_ + 2]);
        if (after == 0 || after > 0x7f) {
          stray();
          return;
        }
        if (after > ' ' && after < 0x7f) return;  // two minus signs
        lineEnd();
      } else if (c == '/' && at_ + 1 < s_.size() && s_[at_ + 1] == '*') {
        if (s_.substr(at_, 3) == "/*!" || s_.substr(at_, 4) == "/*M!") {
          unclear = inClause_ ? "its SET STATEMENT clause holds a comment the server runs"
                              : "it begins with a comment the server runs";
          return;
        }
        const size_t end = s_.find("*/", at_ + 2);
        at_ = end == std::string_view::npos ? s_.size() : end + 2;
      } else if (c <= ' ' || c >= 0x7f) {
        stray();
        return;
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
    afterName_ = false;
    return true;
  }
  // A quoted text ('...', "...", `...`) at the next token, taken, its
  // doubled quotes made one. A backslash in a '...' or "..." text is an
  // escape or a character as the session's sql_mode (NO_BACKSLASH_ESCAPES)
  // says, which its text does not: the reading stops there. In a `...`
  // name, a byte above 0x7F may begin a character whose next byte is the
  // backquote (in the Chinese and Japanese character sets): the reading
  // stops there too. `what` names the text in the reasons.
  std::optional<std::string> Quoted(std::string_view what = "a quoted text in its SET STATEMENT clause") {
    const char q = Peek();
    if (q != '\'' && q != '"' && q != '`') return std::nullopt;
    std::string out;
    for (size_t i = at_ + 1; i < s_.size(); ++i) {
      if (s_[i] == '\\' && q != '`') {
        unclear = std::string(what) + " holds a backslash, which the session's sql_mode reads";
        return std::nullopt;
      }
      if (q == '`' && static_cast<unsigned char>(s_[i]) > 0x7f) {
        unclear =
            "a quoted name in its SET STATEMENT clause holds a byte above 0x7F, which the session's "
            "character set reads";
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
    unclear = std::string(what) + " does not end";
    return std::nullopt;
  }
  // One token of an expression, taken: false at the end. A user variable
  // (`@name`, `@'name'`, its name perhaps holding dots) and a system one
  // (`@@name`) are one token each, as the word after a dot is a name: a
  // reserved word there (`@FOR`, `t.FOR`) is no keyword.
  bool Any() {
    if (AtEnd() || unclear) return false;
    afterName_ = false;
    if (Quoted() || unclear) return !unclear;
    if (Word()) return true;
    const char c = s_[at_++];
    if (c == '@' || c == '.') afterName_ = true;
    if (c == '@') {
      if (at_ < s_.size() && s_[at_] == '@') ++at_;
      while (at_ < s_.size() && (wordChar(s_[at_]) || s_[at_] == '.')) ++at_;
    }
    return true;
  }
  // Whether the token just taken by Any was `@` or `.`, after which a word
  // is a name.
  bool AfterName() const { return afterName_; }
  // The text from the next token on, not taken; empty at the end or once
  // the reading stopped.
  std::string_view Rest() {
    Skip();
    return unclear ? std::string_view() : s_.substr(at_);
  }
  // Takes n bytes of Rest().
  void Take(size_t n) {
    at_ += n;
    afterName_ = false;
  }

 private:
  // A byte outside quotes that the server may read otherwise.
  void stray() {
    unclear = inClause_
                  ? "its SET STATEMENT clause holds a control byte, DEL or a byte above 0x7F outside quotes"
                  : "it begins with a control byte, DEL or a byte above 0x7F";
  }
  // To the next line end: a comment of `#` or `--`, which a NUL ends for
  // the server.
  void lineEnd() {
    const size_t end = s_.find('\n', at_);
    const size_t nul =
        s_.substr(at_, end == std::string_view::npos ? std::string_view::npos : end - at_).find('\0');
    if (nul != std::string_view::npos) {
      at_ += nul;
      stray();
      return;
    }
    at_ = end == std::string_view::npos ? s_.size() : end + 1;
  }

  std::string_view s_;
  size_t at_ = 0;
  bool inClause_ = false;
  bool afterName_ = false;
};

StatementZone unclearBecause(std::string why) {
  StatementZone z;
  z.kind = StatementZone::Kind::Unclear;
  z.why = std::move(why);
  return z;
}

// An optimizer hint (`/*+ ... */`) that names time_zone: a SET_VAR of it
// sets the statement's zone on servers that take hints. One pass: a `/*+`
// within a hint ends where that hint ends, so the next hint is looked for
// after it, and a hint that does not end runs to the end of the text.
bool hintNamesTheZone(std::string_view sql) {
  for (size_t at = sql.find("/*+"); at != std::string_view::npos;) {
    const size_t end = sql.find("*/", at + 3);
    if (end == std::string_view::npos) return mentions(sql.substr(at), "time_zone");
    if (mentions(sql.substr(at, end - at), "time_zone")) return true;
    at = sql.find("/*+", end + 1);
  }
  return false;
}

// The quotes of a text (a backquote quotes a name).
bool textQuote(char c) { return c == '\'' || c == '"'; }

bool digit(char c) { return c >= '0' && c <= '9'; }
bool hexDigit(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool bitDigit(char c) { return c == '0' || c == '1'; }

// The length of the number `s` begins with, as the server's lexer reads the
// longest one there: 0x and hexadecimal digits, 0b and binary digits (the
// x and b in lower case alone), or decimal digits with perhaps a point and
// more (or a point and digits), then perhaps an exponent (e or E, a sign
// perhaps, digits). 0 where none begins. What follows is the caller's: a
// letter right after it makes the whole a name (0x1g, 1e, 12ab), which the
// caller refuses as it refuses any token but a comma or the end there.
size_t numberLength(std::string_view s) {
  const auto run = [&](size_t i, bool (*of)(char)) {
    while (i < s.size() && of(s[i])) ++i;
    return i;
  };
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'b')) {
    const size_t end = run(2, s[1] == 'x' ? hexDigit : bitDigit);
    return end > 2 ? end : 0;
  }
  size_t i = run(0, digit);
  size_t digits = i;
  if (i < s.size() && s[i] == '.') {
    const size_t end = run(i + 1, digit);
    digits += end - i - 1;
    i = end;
  }
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && digit(s[j])) i = run(j, digit);
  }
  return i;
}

// The length of the x'..' (an even count of hexadecimal digits) or b'..'
// (binary digits) text `s` begins with, its letter in either case; 0 where
// none begins.
size_t digitTextLength(std::string_view s) {
  if (s.size() < 2 || s[1] != '\'') return 0;
  bool (*of)(char) = nullptr;
  if (s[0] == 'x' || s[0] == 'X') of = hexDigit;
  if (s[0] == 'b' || s[0] == 'B') of = bitDigit;
  if (of == nullptr) return 0;
  size_t i = 2;
  while (i < s.size() && of(s[i])) ++i;
  if (i >= s.size() || s[i] != '\'') return 0;
  if (of == hexDigit && (i - 2) % 2 != 0) return 0;
  return i + 1;
}

// The character sets a text may be introduced with (`_utf8mb4'..'`): the
// server's own (its information_schema.CHARACTER_SETS), utf8 (a name of
// utf8mb3 or utf8mb4 as its old_mode says) and filename, which it takes
// there too. Any other word after _ is a name.
constexpr const char* kCharsets[] = {
    "armscii8", "ascii",  "big5",     "binary",  "cp1250",  "cp1251",  "cp1256", "cp1257", "cp850",
    "cp852",    "cp866",  "cp932",    "dec8",    "eucjpms", "euckr",   "gb2312", "gbk",    "geostd8",
    "greek",    "hebrew", "hp8",      "keybcs2", "koi8r",   "koi8u",   "latin1", "latin2", "latin5",
    "latin7",   "macce",  "macroman", "sjis",    "swe7",    "tis620",  "ucs2",   "ujis",   "utf16",
    "utf16le",  "utf32",  "utf8mb3",  "utf8mb4", "utf8",    "filename"};

// Quoted texts side by side (which the server reads as one), taken: false
// where none is there or one does not end.
bool texts(Reader& r) {
  if (!textQuote(r.Peek())) return false;
  while (textQuote(r.Peek()))
    if (!r.Quoted()) return false;
  return !r.unclear;
}

// A literal at the reader, taken, as the server reads one: signs (+, -)
// before it perhaps, then a number (digits, a point, an exponent;
// hexadecimal 0x..; binary 0b..), x'..' or b'..', NULL (or \N), TRUE,
// FALSE, quoted texts side by side (N'..' first perhaps), a character
// set's introducer before texts, x'..', b'..', 0x.. or 0b.., or DATE, TIME
// or TIMESTAMP before one quoted text. Each runs nothing. Anything else
// (a name, a variable, a function, an operator but the signs, an ODBC
// escape, COLLATE) is not taken.
bool literal(Reader& r) {
  while (r.Punct("+") || r.Punct("-")) {
  }
  const std::string_view s = r.Rest();
  if (s.empty()) return false;
  if (textQuote(s[0])) return texts(r);
  if (const size_t n = numberLength(s)) {
    r.Take(n);
    return true;
  }
  if (const size_t n = digitTextLength(s)) {
    r.Take(n);
    return true;
  }
  if (s.starts_with("\\N")) {
    r.Take(2);
    return true;
  }
  if (s.size() >= 2 && (s[0] == 'N' || s[0] == 'n') && s[1] == '\'') {
    r.Take(1);
    return texts(r);
  }
  const std::optional<std::string_view> w = r.Word();
  if (!w) return false;
  for (const char* k : {"NULL", "TRUE", "FALSE"})
    if (sameWord(*w, k)) return true;
  for (const char* k : {"DATE", "TIME", "TIMESTAMP"})
    if (sameWord(*w, k)) return textQuote(r.Peek()) && r.Quoted() && !r.unclear;
  if (w->front() != '_') return false;
  bool charset = false;
  for (const char* k : kCharsets) charset = charset || sameWord(w->substr(1), k);
  if (!charset) return false;
  const std::string_view after = r.Rest();
  if (after.empty()) return false;
  if (textQuote(after[0])) return texts(r);
  size_t n = digitTextLength(after);
  if (n == 0 && after.size() >= 2 && after[0] == '0' && (after[1] == 'x' || after[1] == 'b'))
    n = numberLength(after);
  r.Take(n);
  return n > 0;
}

// The statements that run no other statement but through stored functions
// (besides a select in parentheses and a plain SET), and the first words
// of compound statements.
constexpr const char* kRunsNoOther[] = {"SELECT", "WITH", "VALUES", "TABLE", "DO"};
constexpr const char* kCompound[] = {"BEGIN", "IF", "CASE", "LOOP", "WHILE", "REPEAT", "FOR"};
constexpr const char* kExecute = "it runs a statement given as text, whose own clause cannot be read";

// A variable of the server's reports of the session
// (session_track_system_variables, session_track_state_change, ...).
bool trackingVariable(std::string_view name) {
  static constexpr std::string_view kPrefix = "session_track_";
  return name.size() >= kPrefix.size() && sameWord(name.substr(0, kPrefix.size()), kPrefix);
}

}  // namespace

bool TracksVariable(std::string_view tracked, std::string_view variable) {
  while (!tracked.empty()) {
    const size_t comma = tracked.find(',');
    std::string_view name = tracked.substr(0, comma);
    tracked = comma == std::string_view::npos ? std::string_view() : tracked.substr(comma + 1);
    while (!name.empty() && space(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
    while (!name.empty() && space(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    if (!name.empty() && (name == "*" || sameWord(name, variable))) return true;
  }
  return false;
}

namespace {

// The statement's zone as its text says, in a session that reports
// `tracked`.
StatementZone readStatement(std::string_view sql, std::string_view tracked) {
  if (hintNamesTheZone(sql)) return unclearBecause("an optimizer hint of it names time_zone");
  Reader r(sql);
  const auto unclearOr = [&](const char* why) { return unclearBecause(r.unclear ? *r.unclear : why); };
  if (!r.Keyword("SET")) {
    if (r.unclear) return unclearBecause(*r.unclear);
    // Where the session does not report its zone, a clause of the text
    // that EXECUTE IMMEDIATE runs sets it unseen: a quoted text (quoted
    // texts side by side, which the server reads as one) is read as the
    // statement itself, its parameters literals, which run nothing, and a
    // `;` perhaps at its end; anything else (an expression, a variable, a
    // prepared statement, a parameter of any other kind) cannot tell.
    if (!TracksVariable(tracked, "time_zone") && r.Keyword("EXECUTE")) {
      if (!r.Keyword("IMMEDIATE") || !textQuote(r.Peek())) return unclearOr(kExecute);
      std::string text;
      while (textQuote(r.Peek())) {
        const std::optional<std::string> part = r.Quoted("the text it runs");
        if (!part) return unclearOr(kExecute);
        text += *part;
      }
      if (r.unclear) return unclearBecause(*r.unclear);
      if (r.Keyword("USING")) {
        do {
          if (!literal(r)) return unclearBecause(kExecute);
        } while (r.Punct(","));
      }
      r.Punct(";");
      if (!r.AtEnd()) return unclearOr(kExecute);
      return StatementZoneOf(text, tracked);
    }
    return r.unclear ? unclearBecause(*r.unclear) : StatementZone{};
  }
  r.InClause();
  if (!r.Keyword("STATEMENT")) return r.unclear ? unclearBecause(*r.unclear) : StatementZone{};
  StatementZone out;
  out.setStatement = true;
  static constexpr const char* kUnread = "its SET STATEMENT clause could not be read";
  static constexpr const char* kTracking =
      "its SET STATEMENT clause sets a session_track_ variable, which decides what the server reports of the "
      "session";
  // The clause ends at its FOR. A statement after it that is itself a SET
  // STATEMENT is run by the server with the innermost clause's variables
  // alone (an outer time_zone is dropped where an inner clause sets only
  // sql_mode): the zone is not read from such a text.
  const auto end = [&]() -> StatementZone {
    const bool set = r.Keyword("SET");
    if (r.unclear) return unclearBecause(*r.unclear);
    if (set && r.Keyword("STATEMENT"))
      return unclearBecause(
          "it nests one SET STATEMENT clause in another, and the server runs the statement with the "
          "innermost clause's variables alone");
    if (r.unclear) return unclearBecause(*r.unclear);
    // A plain SET runs expressions alone.
    if (set) return out;
    // EXECUTE IMMEDIATE and EXECUTE of a prepared statement run a text,
    // whose own clause may set time_zone again for what it runs.
    if (r.Keyword("EXECUTE")) return unclearBecause(kExecute);
    if (r.unclear) return unclearBecause(*r.unclear);
    // Under a clause of other variables the server's reports and marks of
    // what the statement's code does tell. Under one of time_zone, whose
    // mark and report at the end are the clause's own, only a statement
    // that runs no other statement but through stored functions takes the
    // clause's zone; at the end the server gives the session its zone back
    // whatever that code set.
    if (out.kind != StatementZone::Kind::Own) return out;
    if (r.Punct("(")) return out;  // a select in parentheses
    const std::optional<std::string_view> w = r.Word();
    if (r.unclear) return unclearBecause(*r.unclear);
    if (!w) return unclearBecause(kUnread);
    for (const char* k : kRunsNoOther)
      if (sameWord(*w, k)) return out;
    if (sameWord(*w, "CALL"))
      return unclearBecause(
          "its SET STATEMENT clause sets time_zone for a procedure, whose statements may set it again");
    bool compound = r.Peek() == ':';  // a label
    for (const char* k : kCompound) compound = compound || sameWord(*w, k);
    if (r.unclear) return unclearBecause(*r.unclear);
    if (compound)
      return unclearBecause(
          "its SET STATEMENT clause sets time_zone for a compound statement, whose statements may set it "
          "again");
    return unclearBecause(
        "its SET STATEMENT clause sets time_zone for a statement other than SELECT, WITH, VALUES, TABLE, DO "
        "or SET, which may run statements of its own");
  };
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
    std::string variable = name;
    if (r.Punct(".")) {
      zone = false;
      std::string component;
      if (auto w = r.Word()) {
        component = std::string(*w);
      } else if (auto q = r.Quoted()) {
        component = *q;
      } else {
        return unclearOr(kUnread);
      }
      variable += "." + component;
      if (trackingVariable(component)) return unclearBecause(kTracking);
    }
    // What the server reports of the session while the statement runs is
    // then the statement's own to decide.
    if (trackingVariable(name)) return unclearBecause(kTracking);
    out.sets.push_back(std::move(variable));
    if (!r.Punct(":=") && !r.Punct("=")) return unclearOr(kUnread);
    if (zone) {
      // A quoted text (a backquoted name is its text too) or a plain name:
      // anything else (an expression, a variable, a number, a hexadecimal
      // text, a text with an introducer, a word the server makes a value
      // of) is the server's to work out.
      std::optional<std::string> value;
      const char first = r.Peek();
      if (first == '\'' || first == '"' || first == '`') {
        value = r.Quoted();
      } else if (first >= '0' && first <= '9') {
        return unclearBecause("its SET STATEMENT clause sets time_zone to a value that begins with a digit");
      } else if (auto w = r.Word()) {
        for (const char* k : kValueWords)
          if (sameWord(*w, k))
            return unclearBecause(std::string("its SET STATEMENT clause sets time_zone to ") + k);
        value = std::string(*w);
      }
      const char next = r.Peek();
      if (value && next == '\0') return unclearOr(kUnread);
      if (!value || r.unclear || !(next == ',' || r.Keyword("FOR"))) {
        return unclearOr("its SET STATEMENT clause sets time_zone to an expression");
      }
      out.kind = StatementZone::Kind::Own;
      out.zone = *value;
      if (next != ',') return end();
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
      if (depth == 0 && r.Keyword("FOR")) {
        // A FOR after `@` or `.` is a name, which the server reads on.
        if (r.AfterName()) return unclearBecause(kUnread);
        return end();
      }
      if (c == '(') ++depth;
      if (c == ')') --depth;
      r.Any();
    }
  }
}

}  // namespace

StatementZone StatementZoneOf(std::string_view sql, std::string_view tracked) {
  StatementZone z = readStatement(sql, tracked);
  // A clause of a variable the session reports leaves the server's mark of
  // the session's variables as changed at the statement's end, which then
  // says nothing of what the statement's code did to time_zone.
  if (z.kind == StatementZone::Kind::Session)
    for (const std::string& v : z.sets)
      if (TracksVariable(tracked, v))
        return unclearBecause(
            "its SET STATEMENT clause sets a variable the session reports, and the mark the server leaves "
            "for it hides a change of time_zone within the statement");
  return z;
}

}  // namespace morvelin::sqldb
