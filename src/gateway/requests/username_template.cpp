/*
 * Checks username templates written in Go's template syntax and supplies the functions such
 * templates may call. Checking only parses: the lexer turns one action at a time into tokens, and
 * a recursive-descent parser verifies its structure, variables and function names without
 * evaluating anything. Open blocks and variable scopes carry over from action to action, which is
 * how a missing end is noticed. The template functions are independent of the parser, which knows
 * them by name alone. Two further helpers read an identifier from JSON and check permission names.
 */
#include "gateway/requests/username_template.h"

#include <openssl/sha.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <set>

#include "core/any.h"
#include "core/gotime.h"
#include "core/json.h"
#include "core/sysrandom.h"
#include "core/urlx.h"
#include "fmt/format.h"
#include "infra/regex/regex.h"

namespace morvelin::gateway::requests {

namespace {

// ---- the grammar's lexer and parser (parse only) ---------------------------------

enum class Tok {
  // Not produced by the lexer; peek() returns it once the tokens of the action are used up.
  Eof,
  // Kept as a token because spacing carries meaning: "$x.Name" is one operand with a field chain,
  // "$x .Name" is two operands.
  Space,
  Ident,     // a name: keyword or function
  Field,     // .Name
  Dot,       // .
  Variable,  // $ or $name
  String,    // "..." or `...`
  Char,      // 'x'
  Number,
  Bool,
  Nil,
  LeftParen,
  RightParen,
  Pipe,
  Declare,  // :=
  Assign,   // =
  Comma,
};

struct Token {
  Tok kind = Tok::Eof;
  // The source spelling, with the quotes still around strings and characters and the sign still on
  // numbers.
  std::string text;
};

// One parse: the text, the position, the line, the names callable.
class Parser {
 public:
  // The text and the function set are only referenced, so both must outlive the parser; the name
  // is copied.
  Parser(std::string_view name, std::string_view text, const std::set<std::string, std::less<>>& funcs)
      : name_(name), text_(text), funcs_(funcs) {}

  Result<void> Run() {
    // The base scope holds "$", the root variable, which is therefore declared everywhere.
    vars_.push_back({"$"});
    while (pos_ < text_.size()) {
      // Text outside the delimiters is not examined beyond its line breaks, so a stray "}}" there
      // is ordinary text.
      size_t open = text_.find("{{", pos_);
      if (open == std::string_view::npos) break;
      countLines(pos_, open);
      pos_ = open + 2;
      MORVELIN_TRY_VOID(action());
      if (done_) break;
    }
    // Anything left on the stack is a block whose end did not come before the text ran out.
    if (!stack_.empty()) return fail(fmt::format("unexpected EOF"));
    return {};
  }

 private:
  // A block waiting for its end. sawElse is set by a plain else, after which no further else may
  // follow.
  struct Frame {
    std::string word;  // if, range, with, define, block
    bool sawElse = false;
  };

  std::unexpected<Error> fail(const std::string& what) const {
    // Gives for example "template: template:2: unexpected EOF" for a template named "template"
    // that fails on its second line.
    return Fail(Error(fmt::format("template: {}:{}: {}", name_, line_, what)));
  }

  void countLines(size_t from, size_t to) {
    line_ += static_cast<int>(std::count(text_.begin() + from, text_.begin() + to, '\n'));
  }

  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  // After "{{": a trim marker, a comment, or the tokens of one action up to "}}".
  Result<void> action() {
    // The dash is a trim marker only with white space behind it; in "{{-3}}" it is left for the
    // lexer as the sign of a number.
    if (pos_ + 1 < text_.size() && text_[pos_] == '-' && isSpace(text_[pos_ + 1])) pos_ += 2;
    while (pos_ < text_.size() && isSpace(text_[pos_])) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
    if (text_.substr(pos_, 2) == "/*") {
      size_t end = text_.find("*/", pos_ + 2);
      if (end == std::string_view::npos) return fail("unclosed comment");
      countLines(pos_, end);
      pos_ = end + 2;
      if (text_.substr(pos_, 2) == "}}") {
        pos_ += 2;
        return {};
      }
      if (text_.substr(pos_, 4) == " -}}") {
        pos_ += 4;
        return {};
      }
      return fail("comment ends before closing delimiter");
    }
    // The token list is reused, so it is emptied and the read index reset for each action.
    tokens_.clear();
    MORVELIN_TRY_VOID(lexAction());
    idx_ = 0;
    return statement();
  }

  Result<void> lexAction() {
    int depth = 0;
    for (;;) {
      if (pos_ >= text_.size()) return fail("unclosed action");
      char c = text_[pos_];
      // Tested only between tokens. A "}}" inside a quoted string does not end the action, because
      // the string is consumed whole further down.
      if (text_.substr(pos_, 2) == "}}") {
        if (depth > 0) return fail("unclosed left paren");
        pos_ += 2;
        return {};
      }
      if (isSpace(c)) {
        size_t start = pos_;
        while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
        // The closing trim marker needs the white space just skipped; in "x-}}" the dash is an
        // unexpected character instead.
        if (text_.substr(pos_, 3) == "-}}") {
          countLines(start, pos_);
          if (depth > 0) return fail("unclosed left paren");
          pos_ += 3;
          return {};
        }
        countLines(start, pos_);
        // A run of white space of any length becomes one token.
        push(Tok::Space, " ");
        continue;
      }
      if (c == '(') {
        ++depth;
        push(Tok::LeftParen, "(");
        ++pos_;
        continue;
      }
      if (c == ')') {
        // Parentheses are balanced here already, so the parser does not meet a closing one without
        // its opener.
        if (--depth < 0) return fail("unexpected right paren");
        push(Tok::RightParen, ")");
        ++pos_;
        continue;
      }
      if (c == '|') {
        push(Tok::Pipe, "|");
        ++pos_;
        continue;
      }
      if (c == ',') {
        push(Tok::Comma, ",");
        ++pos_;
        continue;
      }
      if (text_.substr(pos_, 2) == ":=") {
        push(Tok::Declare, ":=");
        pos_ += 2;
        continue;
      }
      if (c == '=') {
        push(Tok::Assign, "=");
        ++pos_;
        continue;
      }
      if (c == '"') {
        MORVELIN_TRY_VOID(lexQuote('"', "unterminated quoted string"));
        continue;
      }
      if (c == '\'') {
        MORVELIN_TRY_VOID(lexQuote('\'', "unterminated character constant"));
        continue;
      }
      if (c == '`') {
        // A raw string has no escapes and may span lines, hence the line count.
        size_t end = text_.find('`', pos_ + 1);
        if (end == std::string_view::npos) return fail("unterminated raw quoted string");
        countLines(pos_, end);
        push(Tok::String, std::string(text_.substr(pos_, end + 1 - pos_)));
        pos_ = end + 1;
        continue;
      }
      if (c == '$') {
        // A lone "$" is a valid token too, the root variable.
        size_t start = pos_++;
        while (pos_ < text_.size() && isAlnum(text_[pos_])) ++pos_;
        push(Tok::Variable, std::string(text_.substr(start, pos_ - start)));
        continue;
      }
      if (c == '.') {
        // The next character decides: ".5" is a number, ".Name" a field, and a dot on its own the
        // current value.
        if (pos_ + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_ + 1]))) {
          lexNumber();
          continue;
        }
        size_t start = pos_++;
        while (pos_ < text_.size() && isAlnum(text_[pos_])) ++pos_;
        push(pos_ - start == 1 ? Tok::Dot : Tok::Field, std::string(text_.substr(start, pos_ - start)));
        continue;
      }
      // A sign counts only when a digit or a dot follows it; the grammar has no arithmetic
      // operators, so any other "+" or "-" is refused below.
      if (std::isdigit(static_cast<unsigned char>(c)) ||
          ((c == '-' || c == '+') && pos_ + 1 < text_.size() &&
           (std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])) || text_[pos_ + 1] == '.'))) {
        lexNumber();
        continue;
      }
      if (isAlnum(c)) {
        size_t start = pos_;
        while (pos_ < text_.size() && isAlnum(text_[pos_])) ++pos_;
        std::string word(text_.substr(start, pos_ - start));
        if (word == "true" || word == "false") {
          push(Tok::Bool, word);
        } else if (word == "nil") {
          push(Tok::Nil, word);
        } else {
          // Keywords such as "if" arrive as plain names too; statement() tells them apart by their
          // position at the start of an action.
          push(Tok::Ident, word);
        }
        continue;
      }
      return fail(fmt::format("unexpected \"{}\" in command", c));
    }
  }

  // Bytes with the high bit set count as name characters, which keeps multi-byte UTF-8 letters
  // together.
  static bool isAlnum(char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)) || (c & 0x80); }

  Result<void> lexQuote(char quote, const char* unterminated) {
    size_t start = pos_++;
    while (pos_ < text_.size() && text_[pos_] != quote) {
      if (text_[pos_] == '\n') return fail(unterminated);
      // Steps over the backslash here and the escaped character below, so an escaped quote does
      // not end the literal. A backslash at the very end moves past the text, which the bounds
      // check after the loop reports as unterminated.
      if (text_[pos_] == '\\') ++pos_;
      ++pos_;
    }
    if (pos_ >= text_.size()) return fail(unterminated);
    ++pos_;
    push(quote == '"' ? Tok::String : Tok::Char, std::string(text_.substr(start, pos_ - start)));
    return {};
  }

  void lexNumber() {
    size_t start = pos_;
    if (text_[pos_] == '+' || text_[pos_] == '-') ++pos_;
    // Takes more than a valid number on purpose, leaving the verdict to validNumber(): "12ab" is
    // one token and is refused as a whole. A sign inside belongs to the number only after an
    // exponent letter, so "1e-3" is one token and "1-3" is two.
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.' ||
                                   text_[pos_] == '_' ||
                                   ((text_[pos_] == '+' || text_[pos_] == '-') &&
                                    (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E' || text_[pos_ - 1] == 'p' ||
                                     text_[pos_ - 1] == 'P')))) {
      ++pos_;
    }
    push(Tok::Number, std::string(text_.substr(start, pos_ - start)));
  }

  void push(Tok k, std::string t) { tokens_.push_back({k, std::move(t)}); }

  // ---- statements ----

  const Token& peek() {
    while (idx_ < tokens_.size() && tokens_[idx_].kind == Tok::Space) ++idx_;
    // Static because peek() returns a reference, which must stay valid when there is no token to
    // point at.
    static const Token eof{};
    return idx_ < tokens_.size() ? tokens_[idx_] : eof;
  }
  // Returns a copy and stops advancing at the end, so reading past the last token keeps giving
  // Eof.
  Token next() {
    Token t = peek();
    if (idx_ < tokens_.size()) ++idx_;
    return t;
  }
  bool atEnd() { return peek().kind == Tok::Eof; }

  Result<void> statement() {
    if (atEnd()) return fail("missing value for command");
    const Token first = peek();
    if (first.kind == Tok::Ident) {
      const std::string& w = first.text;
      if (w == "if" || w == "with" || w == "range") {
        next();
        // The scope opens before the pipeline is read, so a variable declared in the condition, as
        // in "{{if $x := .Name}}", lives until the matching end. Scope and stack frame are added
        // as a pair and removed as a pair.
        vars_.push_back({});
        MORVELIN_TRY_VOID(pipeline(w, w == "range"));
        stack_.push_back({w});
        return {};
      }
      if (w == "else") {
        next();
        // An else needs an open if, with or range; the bodies of define and block take none.
        if (stack_.empty() || stack_.back().word == "define" || stack_.back().word == "block")
          return fail("unexpected {{else}}");
        if (stack_.back().sawElse) return fail(fmt::format("expected end; found {{{{else}}}}"));
        // "else if" stays in the frame of the block it continues and leaves sawElse unset. One end
        // closes the whole chain, and more branches may follow.
        if (peek().kind == Tok::Ident && (peek().text == "if" || peek().text == "with")) {
          next();
          return pipeline(stack_.back().word, false);
        }
        if (!atEnd()) return fail(fmt::format("unexpected \"{}\" in else", peek().text));
        stack_.back().sawElse = true;
        return {};
      }
      if (w == "end") {
        next();
        if (!atEnd()) return fail(fmt::format("unexpected \"{}\" in end", peek().text));
        if (stack_.empty()) return fail("unexpected {{end}}");
        stack_.pop_back();
        // The base scope with "$" is kept whatever happens.
        if (vars_.size() > 1) vars_.pop_back();
        return {};
      }
      if (w == "break" || w == "continue") {
        next();
        // Any enclosing range will do, so a break inside an if inside a range is accepted.
        bool inRange = std::any_of(stack_.begin(), stack_.end(), [](const Frame& f) { return f.word == "range"; });
        if (!inRange) return fail(fmt::format("{{{{{}}}}} outside {{{{range}}}}", w));
        if (!atEnd()) return fail(fmt::format("unexpected \"{}\" in {}", peek().text, w));
        return {};
      }
      if (w == "define" || w == "block" || w == "template") {
        next();
        Token nameTok = next();
        // The name must be a string literal, quoted or raw.
        if (nameTok.kind != Tok::String) return fail(fmt::format("unexpected \"{}\" in {} clause", nameTok.text, w));
        if (w == "define") {
          if (!atEnd()) return fail(fmt::format("unexpected \"{}\" in define clause", peek().text));
          stack_.push_back({w});
          vars_.push_back({});
          return {};
        }
        if (!atEnd()) MORVELIN_TRY_VOID(pipeline(w, false));
        // A block has a body and needs an end, so it gets a frame and a scope; a template call has
        // neither.
        if (w == "block") {
          stack_.push_back({w});
          vars_.push_back({});
        }
        return {};
      }
    }
    // Whatever does not begin with one of the keywords above is an ordinary pipeline, including
    // one that begins with a function name.
    return pipeline("command", false);
  }

  bool declared(const std::string& v) const {
    // Scopes are searched from the outermost inwards; the order is irrelevant because only
    // existence matters.
    for (const auto& scope : vars_) {
      if (scope.count(v)) return true;
    }
    return false;
  }

  // [decl] command { "|" command } up to the end of the action or a ")".
  Result<void> pipeline(const std::string& context, bool allowTwoVars) {
    // Declarations: $x := or $x = or $x, $y :=
    size_t save = idx_;
    if (peek().kind == Tok::Variable) {
      // A leading variable may start a declaration or be a plain operand, and only the token after
      // it tells which.
      Token v = next();
      if (peek().kind == Tok::Declare || peek().kind == Tok::Assign) {
        bool decl = next().kind == Tok::Declare;
        if (decl) {
          // ":=" adds the variable to the innermost scope, while "=" requires that it exists in
          // some open scope.
          vars_.back().insert(v.text);
        } else if (!declared(v.text)) {
          return fail(fmt::format("undefined variable \"{}\"", v.text));
        }
      } else if (peek().kind == Tok::Comma && allowTwoVars) {
        next();
        Token v2 = next();
        if (v2.kind != Tok::Variable) return fail(fmt::format("range can only initialize variables"));
        if (peek().kind != Tok::Declare && peek().kind != Tok::Assign)
          return fail("range can only initialize variables");
        next();
        vars_.back().insert(v.text);
        vars_.back().insert(v2.text);
      } else {
        // Not a declaration after all: go back so that the variable is read again as the first
        // operand.
        idx_ = save;
      }
    }
    bool any = false;
    for (;;) {
      // Copied because parsing a command moves the read position on.
      const Token t = peek();
      if (t.kind == Tok::Eof || t.kind == Tok::RightParen) break;
      MORVELIN_TRY_VOID(command());
      any = true;
      if (peek().kind == Tok::Pipe) {
        next();
        continue;
      }
      break;
    }
    if (!any) return fail(fmt::format("missing value for {}", context));
    const Token t = peek();
    // A closing parenthesis is left unread for operand(), which opened the nested pipeline and
    // checks for it.
    if (t.kind != Tok::Eof && t.kind != Tok::RightParen)
      return fail(fmt::format("unexpected \"{}\" in {}", t.text, context));
    return {};
  }

  // Operands up to "|", ")" or the end.
  Result<void> command() {
    bool any = false;
    for (;;) {
      const Token t = peek();
      if (t.kind == Tok::Eof || t.kind == Tok::RightParen || t.kind == Tok::Pipe) break;
      // These tokens belong to declarations, which pipeline() has already consumed where they are
      // allowed.
      if (t.kind == Tok::Comma || t.kind == Tok::Declare || t.kind == Tok::Assign)
        return fail(fmt::format("unexpected \"{}\" in operand", t.text));
      MORVELIN_TRY_VOID(operand());
      any = true;
    }
    if (!any) return fail("empty command");
    return {};
  }

  Result<void> operand() {
    Token t = next();
    switch (t.kind) {
      case Tok::Ident:
        // A keyword out of place ends here too: it is not in the function set, so "print if"
        // reports that the function "if" is not defined.
        if (!funcs_.count(t.text)) return fail(fmt::format("function \"{}\" not defined", t.text));
        break;
      case Tok::Variable:
        if (!declared(t.text)) return fail(fmt::format("undefined variable \"{}\"", t.text));
        break;
      case Tok::LeftParen: {
        // Recursion handles nesting: the inner pipeline stops at its closing parenthesis, which is
        // then consumed here.
        MORVELIN_TRY_VOID(pipeline("parenthesized pipeline", false));
        if (next().kind != Tok::RightParen) return fail("unclosed left paren");
        break;
      }
      case Tok::Number:
        if (!validNumber(t.text)) return fail(fmt::format("bad number syntax: \"{}\"", t.text));
        break;
      case Tok::Field:
      case Tok::Dot:
      case Tok::String:
      case Tok::Char:
      case Tok::Bool:
      case Tok::Nil:
        break;
      default:
        return fail(fmt::format("unexpected \"{}\" in operand", t.text));
    }
    // A field chain right after a term: (x).Field, $x.Field.
    while (idx_ < tokens_.size() && tokens_[idx_].kind == Tok::Field) ++idx_;
    return {};
  }

  static bool validNumber(const std::string& s) {
    // Underscores are dropped as digit separators, so "1_000" is judged as "1000"; one leading
    // sign is dropped as well.
    std::string t = s;
    t.erase(std::remove(t.begin(), t.end(), '_'), t.end());
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.erase(0, 1);
    if (t.empty()) return false;
    char* end = nullptr;
    if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X' || t[1] == 'b' || t[1] == 'B' ||
                                         t[1] == 'o' || t[1] == 'O')) {
      int base = (t[1] == 'x' || t[1] == 'X') ? 16 : (t[1] == 'b' || t[1] == 'B') ? 2 : 8;
      // A bare prefix has to be refused before strtoull, which would stop at the end of the empty
      // rest and make "0x" look valid.
      if (t.size() == 2) return false;
      std::strtoull(t.c_str() + 2, &end, base);
      // The conversion halts at the first digit foreign to the base, so "0b102" stops at the 2 and
      // is refused. Only syntax is checked, not whether the value fits.
      return *end == '\0';
    }
    std::strtod(t.c_str(), &end);
    return end != nullptr && *end == '\0';
  }

  std::string name_;
  std::string_view text_;
  const std::set<std::string, std::less<>>& funcs_;
  size_t pos_ = 0;
  int line_ = 1;
  bool done_ = false;
  std::vector<Token> tokens_;
  size_t idx_ = 0;
  std::vector<Frame> stack_;
  // One set of declared names per open scope, innermost last.
  std::vector<std::set<std::string>> vars_;
};

// The grammar's own functions.
constexpr std::string_view kBuiltins[] = {"and", "call", "html", "index", "slice", "js", "len", "not", "or",
                                          "print", "printf", "println", "urlquery", "eq", "ge", "gt", "le",
                                          "lt", "ne"};

constexpr std::string_view kAlphanumeric = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string hex(const unsigned char* p, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    // High half first, so byte 0x3f becomes "3f".
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

}  // namespace

Result<void> ParseTemplate(std::string_view name, std::string_view text,
                           const std::vector<std::string_view>& callable) {
  // The set owns copies of the names and allows look-up by string_view. It is declared before the
  // parser, which keeps a reference to it while running.
  std::set<std::string, std::less<>> funcs(std::begin(kBuiltins), std::end(kBuiltins));
  for (auto f : callable) funcs.emplace(f);
  return Parser(name, text, funcs).Run();
}

const std::vector<std::string_view>& UsernameTemplateFunctionNames() {
  // The names as templates write them. "default" is a C++ keyword, so its function here is called
  // default_. A function added below can be used in a validated template only once it is listed
  // here.
  static const std::vector<std::string_view> names{
      "unix_time", "unix_time_millis", "timestamp", "truncate", "truncate_sha256", "sha256",  "base64",
      "uppercase", "lowercase",        "replace",   "uuid",     "random",          "restricted_chars", "default"};
  return names;
}

Result<void> ValidateUsernameTemplate(std::string_view tmpl) {
  // An empty template is valid.
  if (tmpl.empty()) return {};
  // Checked before parsing, which bounds the work and the nesting the parser can meet. A template
  // of exactly the limit passes; size() counts bytes.
  if (tmpl.size() > kMaxUsernameTemplateLength) {
    return Fail(Error(fmt::format("template length exceeds maximum allowed length of {} characters",
                                  kMaxUsernameTemplateLength)));
  }
  // Success means the syntax holds and the names are known. Argument counts and types are not
  // looked at, so "{{truncate}}" without arguments passes.
  if (auto r = ParseTemplate("template", tmpl, UsernameTemplateFunctionNames()); !r) {
    return Fail(Wrapf(r.error(), "unable to parse template: {}"));
  }
  return {};
}

namespace tmplfuncs {

// Integer division drops the fraction: 1999 ms gives 1.
std::string unix_time() { return std::to_string(Time::Now().UnixMilliseconds() / 1000); }

std::string unix_time_millis() { return std::to_string(Time::Now().UnixMilliseconds()); }

std::string timestamp(std::string_view layout) {
  // The layout is a strftime pattern.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[256];
  // The result uses the machine's local time zone. strftime returns 0 when the output does not fit
  // the buffer, and the caller then gets an empty string.
  size_t n = std::strftime(buf, sizeof buf, std::string(layout).c_str(), &local);
  return std::string(buf, n);
}

Result<std::string> truncate(int64_t maxLength, std::string_view text) {
  if (maxLength <= 0) return Fail(Error(fmt::format("max length must be greater than 0, received: {}", maxLength)));
  // Lengths are in bytes. With a limit of 5, "username" becomes "usern", and a text of 5 bytes or
  // fewer is returned as it is.
  if (static_cast<int64_t>(text.size()) <= maxLength) return std::string(text);
  return std::string(text.substr(0, static_cast<size_t>(maxLength)));
}

Result<std::string> truncate_sha256(int64_t maxLength, std::string_view text) {
  constexpr int64_t kHashLen = 8;
  // The eight hash digits need room and at least one byte of the text has to remain, so 9 is the
  // smallest limit accepted.
  if (maxLength <= kHashLen) {
    return Fail(Error(fmt::format("max length must be greater than {}, received: {}", kHashLen, maxLength)));
  }
  if (static_cast<int64_t>(text.size()) <= maxLength) return std::string(text);
  const size_t keep = static_cast<size_t>(maxLength - kHashLen);
  // The hash covers only the part cut off. For a limit of 12 and a text of 20 bytes, the first 4
  // bytes stay and 8 hex digits of the hash of the other 16 follow, 12 in all. Long names with a
  // common start thus get different endings.
  return std::string(text.substr(0, keep)) + sha256(text.substr(keep)).substr(0, kHashLen);
}

std::string sha256(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return hex(digest, sizeof digest);
}

std::string base64(std::string_view text) { return urlx::Base64StdEncode(text); }

std::string uppercase(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is required: toupper is undefined for the negative values a plain
  // char can hold.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string replace(std::string_view oldText, std::string_view newText, std::string_view text) {
  // Handled apart because an empty search text matches at every position and the loop below would
  // not advance. Putting "-" into "ab" gives "-a-b-".
  if (oldText.empty()) {
    // Like Go: the new text before every byte and at the end.
    std::string out;
    for (char c : text) {
      out += newText;
      out += c;
    }
    out += newText;
    return out;
  }
  std::string out;
  size_t at = 0;
  // Matches are taken left to right without overlap, and inserted text is not searched again:
  // replacing "aa" by "b" in "aaa" gives "ba".
  for (size_t hit; (hit = text.find(oldText, at)) != std::string_view::npos; at = hit + oldText.size()) {
    out += text.substr(at, hit - at);
    out += newText;
  }
  out += text.substr(at);
  return out;
}

Result<std::string> uuid() {
  uuid_t id;
  if (uuid_generate_time_safe(id) < 0) {
    // Not a failure: the id is unique, only not guaranteed safe across processes.
  }
  // 36 characters of text and the terminating zero.
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text);
}

Result<std::string> random(int64_t length) {
  if (length <= 0) return Fail(Error(fmt::format("length must be greater than 0, received: {}", length)));
  std::string out;
  out.reserve(static_cast<size_t>(length));
  unsigned char buf[64];
  while (static_cast<int64_t>(out.size()) < length) {
    // A failed read discards what was gathered so far, so the caller gets the full length or an
    // error.
    if (!ReadKernelRandom(buf, sizeof buf)) {
      return Fail(Error("failed to generate random string: the random source cannot be read"));
    }
    for (unsigned char b : buf) {
      // 248 = 4 * 62: no bias.
      if (b < 248 && static_cast<int64_t>(out.size()) < length) out += kAlphanumeric[b % 62];
    }
  }
  return out;
}

Result<std::string> restricted_chars(std::string_view pattern, std::string_view text) {
  rx::Pattern re(pattern);
  if (auto err = re.CompileError(); !err.empty()) {
    return Fail(Error(fmt::format("failed to compile regex {}. error: {}", pattern, err)));
  }
  // The pattern names what to remove, not what to keep: "[^a-z]" turns "a-b1" into "ab".
  return re.ReplaceAll(text, "");
}

std::string default_(std::string_view fallback, bool isText, std::string_view value) {
  // The value is used only if it is a non-empty text; with isText false the fallback is returned
  // whatever value holds.
  return isText && !value.empty() ? std::string(value) : std::string(fallback);
}

}  // namespace tmplfuncs

std::string GetUserIdentifierFromPrepData(std::string_view prepData) {
  // Each way of not finding the identifier gives an empty string: invalid JSON, a top level that
  // is no object, a missing key, or a value that is not text. Callers cannot tell these apart, nor
  // from an identifier that is itself empty.
  auto any = json::ParseAny(prepData);
  if (!any) return "";
  const AnyMap* m = any->As<AnyMap>();
  if (m == nullptr) return "";
  auto it = m->find("identifier");
  if (it == m->end()) return "";
  const std::string* s = it->second.As<std::string>();
  return s ? *s : "";
}

Result<void> VerifyAllowedTokenPermissions(const std::map<std::string, std::string>& permissions) {
  static const std::set<std::string, std::less<>> kNames{
      "actions", "administration", "blocking", "checks", "contents", "content_references", "deployments",
      "emails", "environments", "followers", "issues", "metadata", "members", "organization_administration",
      "organization_hooks", "organization_plan", "organization_pre_receive_hooks", "organization_projects",
      "organization_secrets", "organization_self_hosted_runners", "organization_user_blocking", "packages",
      "pages", "pull_requests", "repository_hooks", "repository_projects", "repository_pre_receive_hooks",
      "secrets", "secret_scanning_alerts", "security_events", "single_file", "statuses", "team_discussions",
      "vulnerability_alerts", "workflows"};
  for (const auto& [key, level] : permissions) {
    // Keys are compared in lower case, so "Issues" passes, while the error quotes the key as it
    // was given. The level is not examined, an empty map passes, and the first unknown key in map
    // order is the one reported.
    if (!kNames.count(tmplfuncs::lowercase(key))) return Fail(Error(fmt::format("no such permission name {}", key)));
  }
  return {};
}

}  // namespace morvelin::gateway::requests
