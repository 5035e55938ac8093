#include "client/agent/template/template.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "client/agent/template/printf.h"
#include "core/gofmt.h"
#include "core/reflect.h"
#include "core/strconv.h"

namespace morvelin::agent::tmpl {

// ---- the lexer ----------------------------------------------------------------------

namespace {

enum class Tok {
  Text,
  Open,    // {{
  Close,   // }}
  Ident,   // a word: keyword or function name
  Field,   // .Name
  Dot,     // .
  Var,     // $ or $name
  String,  // "..." or `...` (value unquoted)
  Number,
  LParen,
  RParen,
  Pipe,
  Declare,  // :=
  Assign,   // =
  Comma,
};

struct Token {
  Tok kind;
  std::string text;  // the value: unquoted string, name, number text
  int line = 1;
  size_t col = 0;  // byte offset in its line
  size_t pos = 0;  // offset in the source
  size_t end = 0;
  bool spaceBefore = false;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The error of a parse or run that a stop ended.
Error stopped(std::string_view name) { return Errorf("template: {}: context canceled", name); }

class Lexer {
 public:
  Lexer(std::string_view name, std::string_view src, std::stop_token stop)
      : name_(name), src_(src), stop_(std::move(stop)) {}

  Result<std::vector<Token>> Run() {
    while (pos_ < src_.size()) {
      if (stop_.stop_requested()) return Fail(stopped(name_));
      size_t open = src_.find("{{", pos_);
      std::string_view text = src_.substr(pos_, open == std::string_view::npos ? std::string_view::npos : open - pos_);
      bool trimLeft = open != std::string_view::npos && open + 3 < src_.size() && src_[open + 2] == '-' &&
                      isSpace(src_[open + 3]);
      std::string_view kept = text;
      if (trimRight_) {
        size_t i = 0;
        while (i < kept.size() && isSpace(kept[i])) ++i;
        kept.remove_prefix(i);
        trimRight_ = false;
      }
      if (trimLeft) {
        while (!kept.empty() && isSpace(kept.back())) kept.remove_suffix(1);
      }
      if (!kept.empty()) push(Tok::Text, std::string(kept), pos_, pos_ + text.size());
      countLines(pos_, pos_ + text.size());
      if (open == std::string_view::npos) {
        pos_ = src_.size();
        break;
      }
      pos_ = open + 2;
      if (trimLeft) {
        if (src_[open + 3] == '\n') newline(open + 3);
        pos_ += 2;
      }
      MORVELIN_TRY_VOID(action());
    }
    return std::move(out_);
  }

 private:
  Error fail(std::string msg) const { return Errorf("template: {}:{}: {}", name_, line_, msg); }

  void push(Tok k, std::string text, size_t start, size_t end) {
    // The column comes from the line's start, kept as the lexer goes; only
    // the opening of an action whose trim marker ends its line lies before
    // it.
    size_t col = start - lineStart_;
    if (start < lineStart_) {
      size_t nl = start == 0 ? std::string_view::npos : src_.rfind('\n', start - 1);
      col = nl == std::string_view::npos ? start : start - nl - 1;
    }
    out_.push_back(Token{k, std::move(text), line_, col, start, end, space_});
    space_ = false;
  }
  void newline(size_t at) {
    ++line_;
    lineStart_ = at + 1;
  }
  // The line breaks in src_[from, to).
  void countLines(size_t from, size_t to) {
    for (std::string_view rest = src_.substr(from, to - from);;) {
      size_t nl = rest.find('\n');
      if (nl == std::string_view::npos) return;
      newline(static_cast<size_t>(rest.data() - src_.data()) + nl);
      rest.remove_prefix(nl + 1);
    }
  }

  // The quoted literal from `start` to pos_, unquoted as Go does (a raw one
  // loses its carriage returns).
  Result<void> pushLiteral(size_t start) {
    auto v = strconv::Unquote(src_.substr(start, pos_ - start));
    if (!v) return Fail(fail(std::string(strconv::kErrSyntax)));
    push(Tok::String, std::move(*v), start, pos_);
    return {};
  }

  // Whether the action ends at pos_: "}}" or " -}}" (the blank already read).
  bool atClose(bool& trim) const {
    if (src_.substr(pos_, 2) == "}}") {
      trim = false;
      return true;
    }
    if (src_.substr(pos_, 3) == "-}}" && pos_ > 0 && isSpace(src_[pos_ - 1])) {
      trim = true;
      return true;
    }
    return false;
  }

  Result<void> action() {
    // A comment fills the whole action.
    {
      if (src_.substr(pos_, 2) == "/*") {
        size_t endc = src_.find("*/", pos_ + 2);
        if (endc == std::string_view::npos) return Fail(fail("unclosed comment"));
        countLines(pos_, endc);
        pos_ = endc + 2;
        bool trim = false;
        if (src_.substr(pos_, 2) == "}}") {
          pos_ += 2;
        } else if (pos_ < src_.size() && isSpace(src_[pos_]) && src_.substr(pos_ + 1, 3) == "-}}") {
          if (src_[pos_] == '\n') newline(pos_);
          pos_ += 4;
          trim = true;
        } else {
          return Fail(fail("comment ends before closing delimiter"));
        }
        trimRight_ = trim;
        return {};
      }
    }
    size_t openPos = pos_ - 2;
    push(Tok::Open, "", openPos, pos_);
    int parens = 0;
    for (;;) {
      if (pos_ >= src_.size()) return Fail(fail("unclosed action"));
      bool trim = false;
      if (atClose(trim)) {
        if (parens > 0) return Fail(fail("unclosed left paren"));
        size_t s = pos_;
        pos_ += trim ? 3 : 2;
        push(Tok::Close, "", s, pos_);
        trimRight_ = trim;
        return {};
      }
      char c = src_[pos_];
      size_t start = pos_;
      if (isSpace(c)) {
        // An action may span lines.
        if (c == '\n') newline(pos_);
        ++pos_;
        space_ = true;
        continue;
      }
      switch (c) {
        case '(':
          ++parens;
          ++pos_;
          push(Tok::LParen, "(", start, pos_);
          continue;
        case ')':
          if (--parens < 0) return Fail(fail("unexpected right paren"));
          ++pos_;
          push(Tok::RParen, ")", start, pos_);
          continue;
        case '|':
          ++pos_;
          push(Tok::Pipe, "|", start, pos_);
          continue;
        case ',':
          ++pos_;
          push(Tok::Comma, ",", start, pos_);
          continue;
        case '=':
          ++pos_;
          push(Tok::Assign, "=", start, pos_);
          continue;
        case ':':
          if (src_.substr(pos_, 2) != ":=") return Fail(fail("expected :="));
          pos_ += 2;
          push(Tok::Declare, ":=", start, pos_);
          continue;
        case '"': {
          // To the closing quote, an escaped character skipped; the literal
          // then reads as a Go string literal (\n, \xNN, \NNN, \uNNNN,
          // \UNNNNNNNN, ...).
          ++pos_;
          for (;;) {
            if (pos_ >= src_.size() || src_[pos_] == '\n') return Fail(fail("unterminated quoted string"));
            char d = src_[pos_++];
            if (d == '"') break;
            if (d == '\\') {
              if (pos_ >= src_.size() || src_[pos_] == '\n') return Fail(fail("unterminated quoted string"));
              ++pos_;
            }
          }
          MORVELIN_TRY_VOID(pushLiteral(start));
          continue;
        }
        case '`': {
          size_t endq = src_.find('`', pos_ + 1);
          if (endq == std::string_view::npos) return Fail(fail("unterminated raw quoted string"));
          pos_ = endq + 1;
          MORVELIN_TRY_VOID(pushLiteral(start));
          countLines(start, endq);
          continue;
        }
        case '$': {
          ++pos_;
          while (pos_ < src_.size() && isAlnum(src_[pos_])) ++pos_;
          push(Tok::Var, std::string(src_.substr(start, pos_ - start)), start, pos_);
          continue;
        }
        case '.': {
          if (pos_ + 1 < src_.size() && (src_[pos_ + 1] >= '0' && src_[pos_ + 1] <= '9')) break;  // a number
          ++pos_;
          if (pos_ < src_.size() && isAlnum(src_[pos_])) {
            while (pos_ < src_.size() && isAlnum(src_[pos_])) ++pos_;
            push(Tok::Field, std::string(src_.substr(start + 1, pos_ - start - 1)), start, pos_);
          } else {
            push(Tok::Dot, ".", start, pos_);
          }
          continue;
        }
        default:
          break;
      }
      if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
        ++pos_;
        while (pos_ < src_.size() &&
               (isAlnum(src_[pos_]) || src_[pos_] == '.' ||
                ((src_[pos_] == '-' || src_[pos_] == '+') && (src_[pos_ - 1] == 'e' || src_[pos_ - 1] == 'E'))))
          ++pos_;
        push(Tok::Number, std::string(src_.substr(start, pos_ - start)), start, pos_);
        continue;
      }
      if (isAlnum(c)) {
        while (pos_ < src_.size() && isAlnum(src_[pos_])) ++pos_;
        push(Tok::Ident, std::string(src_.substr(start, pos_ - start)), start, pos_);
        continue;
      }
      return Fail(fail(fmt::format("unexpected {} in command", Q(std::string(1, c)))));
    }
  }

  std::string_view name_;
  std::string_view src_;
  std::stop_token stop_;
  size_t pos_ = 0;
  int line_ = 1;
  size_t lineStart_ = 0;  // where line_ begins in src_
  bool trimRight_ = false;
  bool space_ = false;
  std::vector<Token> out_;
};

}  // namespace

// ---- the tree -----------------------------------------------------------------------

enum class NK { List, Text, Action, If, With, Range, Pipe, Cmd, Field, Var, Dot, Nil, Literal, Func, Chain };

struct Node {
  NK kind = NK::List;
  int line = 1;
  int col = 0;                              // the byte offset in its line, from 0
  std::string text;                         // Text: the text; Var, Func: the name; Literal: its source
  std::vector<std::string> fields;          // Field, Var, Chain: the chain of names
  Any literal;                              // Literal
  std::vector<std::shared_ptr<Node>> kids;  // List: nodes; Pipe: commands; Cmd: operands; Chain: [pipe]
  std::vector<std::string> decl;            // Pipe: the variables declared or assigned
  bool assign = false;                      // Pipe: "=" rather than ":="
  std::shared_ptr<Node> pipe, list, elseList;
  // If, With, Range: the branches of its {{else if}} and {{else with}}
  // links in order, each an If or With of its own pipe and list, held side
  // by side rather than one inside the other, so that a long chain takes
  // no stack. elseList is the chain's last {{else}}.
  std::vector<std::shared_ptr<Node>> chain;
};

using NodeP = std::shared_ptr<Node>;

namespace {

// Parsing and execution recurse once per nesting level (a control's body,
// a parenthesised pipeline): the bound keeps a hostile template from
// exhausting the stack. The links of an else-if chain are no deeper than
// its first branch.
constexpr int kMaxDepth = 200;
const std::string kDepthError = fmt::format("max depth exceeded: templates nest at most {} levels deep", kMaxDepth);

bool isBuiltin(std::string_view n) {
  static constexpr std::string_view kBuiltins[] = {"and", "eq", "index", "len", "ne", "not", "or", "printf"};
  return std::find(std::begin(kBuiltins), std::end(kBuiltins), n) != std::end(kBuiltins);
}

class Parser {
 public:
  Parser(std::string_view name, std::string_view src, std::vector<Token> toks, const Funcs& funcs,
         std::stop_token stop)
      : name_(name), src_(src), toks_(std::move(toks)), funcs_(funcs), stop_(std::move(stop)) {}

  Result<NodeP> Run() {
    vars_.push_back("$");
    std::string stop;
    MORVELIN_TRY(list, parseList(stop));
    if (!stop.empty()) return Fail(fail(line(), fmt::format("unexpected {{{{{}}}}}", stop)));
    return list;
  }

 private:
  Error fail(int line, std::string msg) const { return Errorf("template: {}:{}: {}", name_, line, msg); }

  // A node's place is that of a token: its line, and its byte offset in
  // that line, which execution errors show.
  static void place(Node& n, const Token& t) {
    n.line = t.line;
    n.col = static_cast<int>(t.col);
  }

  // One level deeper while it lives; `Deeper` refuses the level past the
  // bound.
  struct Level {
    int& depth;
    explicit Level(int& d) : depth(++d) {}
    ~Level() { --depth; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
  };
  bool tooDeep() const { return depth_ > kMaxDepth; }
  void placeHere(Node& n) const {
    if (i_ < toks_.size()) place(n, toks_[i_]);
  }

  int line() const { return i_ < toks_.size() ? toks_[i_].line : (toks_.empty() ? 1 : toks_.back().line); }
  bool at(Tok k) const { return i_ < toks_.size() && toks_[i_].kind == k; }
  bool atWord(std::string_view w) const { return at(Tok::Ident) && toks_[i_].text == w; }

  // Nodes up to the end of the text or to an {{else}} or {{end}}, whose word
  // lands in `stop` (the tokens after it are left unread).
  Result<NodeP> parseList(std::string& stop) {
    auto list = std::make_shared<Node>();
    list->kind = NK::List;
    stop.clear();
    while (i_ < toks_.size()) {
      if (stop_.stop_requested()) return Fail(stopped(name_));
      const Token& t = toks_[i_];
      if (t.kind == Tok::Text) {
        auto n = std::make_shared<Node>();
        n->kind = NK::Text;
        n->text = t.text;
        list->kids.push_back(n);
        ++i_;
        continue;
      }
      // An action.
      ++i_;
      if (atWord("end") || atWord("else")) {
        stop = toks_[i_].text;
        ++i_;
        return list;
      }
      MORVELIN_TRY(n, parseAction());
      list->kids.push_back(std::move(n));
    }
    return list;
  }

  Result<void> expectClose() {
    if (!at(Tok::Close)) return Fail(fail(line(), fmt::format("unexpected {} in end", Q(tokText()))));
    ++i_;
    return {};
  }

  std::string tokText() const {
    if (i_ >= toks_.size()) return "EOF";
    return std::string(src_.substr(toks_[i_].pos, toks_[i_].end - toks_[i_].pos));
  }

  Result<NodeP> parseAction() {
    int ln = line();
    for (std::string_view w : {"if", "with", "range"}) {
      if (atWord(w)) {
        ++i_;
        return parseControl(w == "if" ? NK::If : w == "with" ? NK::With : NK::Range, ln);
      }
    }
    // An action's variables live to the end of the enclosing control.
    MORVELIN_TRY(pipe, parsePipe(false));
    MORVELIN_TRY_VOID(expectClose());
    auto n = std::make_shared<Node>();
    n->kind = NK::Action;
    n->line = ln;
    n->pipe = std::move(pipe);
    return n;
  }

  // A control and the branches of its else-if chain, up to its {{end}}.
  Result<NodeP> parseControl(NK kind, int ln) {
    Level level(depth_);
    if (tooDeep()) return Fail(fail(ln, kDepthError));
    size_t mark = vars_.size();
    auto n = std::make_shared<Node>();
    n->kind = kind;
    n->line = ln;
    Node* branch = n.get();
    std::string stop;
    for (;;) {
      MORVELIN_TRY(pipe, parsePipe(branch->kind == NK::Range));
      if (pipe->kids.empty()) return Fail(fail(branch->line, "missing value for command"));
      branch->pipe = std::move(pipe);
      MORVELIN_TRY_VOID(expectClose());
      MORVELIN_TRY(list, parseList(stop));
      branch->list = std::move(list);
      if (stop.empty()) return Fail(fail(line(), "unexpected EOF"));
      if (stop != "else") break;
      // {{else if ...}} and, after a with, {{else with ...}} add a branch.
      if (atWord("if") || (branch->kind == NK::With && atWord("with"))) {
        auto next = std::make_shared<Node>();
        next->kind = atWord("if") ? NK::If : NK::With;
        next->line = line();
        ++i_;
        vars_.resize(mark);
        branch = next.get();
        n->chain.push_back(std::move(next));
        continue;
      }
      MORVELIN_TRY_VOID(expectClose());
      vars_.resize(mark);
      MORVELIN_TRY(elseList, parseList(stop));
      n->elseList = std::move(elseList);
      if (stop != "end") return Fail(fail(line(), stop.empty() ? "unexpected EOF" : "expected end; found {{else}}"));
      break;
    }
    MORVELIN_TRY_VOID(expectClose());
    vars_.resize(mark);
    return n;
  }

  // [$a[, $b] := | $a =] command [| command]...
  Result<NodeP> parsePipe(bool rangeDecl) {
    auto pipe = std::make_shared<Node>();
    pipe->kind = NK::Pipe;
    pipe->line = line();
    placeHere(*pipe);
    if (at(Tok::Var)) {
      size_t save = i_;
      std::vector<std::string> names{toks_[i_].text};
      ++i_;
      if (rangeDecl && at(Tok::Comma)) {
        ++i_;
        if (!at(Tok::Var)) return Fail(fail(line(), "range can only initialize variables"));
        names.push_back(toks_[i_].text);
        ++i_;
      }
      if (at(Tok::Declare) || (at(Tok::Assign) && names.size() == 1)) {
        pipe->assign = at(Tok::Assign);
        ++i_;
        if (pipe->assign) {
          if (std::find(vars_.begin(), vars_.end(), names[0]) == vars_.end())
            return Fail(fail(line(), fmt::format("undefined variable {}", Q(names[0]))));
        }
        pipe->decl = names;
      } else if (names.size() > 1) {
        return Fail(fail(line(), "expected :="));
      } else {
        i_ = save;
      }
    }
    for (;;) {
      MORVELIN_TRY(cmd, parseCommand());
      pipe->kids.push_back(std::move(cmd));
      if (at(Tok::Pipe)) {
        ++i_;
        continue;
      }
      break;
    }
    // A later stage receives the value before it, so it must be a call.
    for (size_t k = 1; k < pipe->kids.size(); ++k) {
      NK first = pipe->kids[k]->kids[0]->kind;
      if (first == NK::Literal || first == NK::Dot || first == NK::Nil)
        return Fail(fail(line(), fmt::format("non executable command in pipeline stage {}", k + 1)));
    }
    if (!pipe->assign)
      for (const auto& d : pipe->decl) vars_.push_back(d);
    return pipe;
  }

  Result<NodeP> parseCommand() {
    auto cmd = std::make_shared<Node>();
    cmd->kind = NK::Cmd;
    cmd->line = line();
    placeHere(*cmd);
    while (i_ < toks_.size() && !at(Tok::Close) && !at(Tok::RParen) && !at(Tok::Pipe)) {
      if (stop_.stop_requested()) return Fail(stopped(name_));
      MORVELIN_TRY(op, parseOperand());
      cmd->kids.push_back(std::move(op));
    }
    if (cmd->kids.empty()) return Fail(fail(line(), "missing value for command"));
    return cmd;
  }

  Result<NodeP> parseOperand() {
    const Token& t = toks_[i_];
    auto n = std::make_shared<Node>();
    place(*n, t);
    switch (t.kind) {
      case Tok::Ident:
        if (t.text == "true" || t.text == "false") {
          n->kind = NK::Literal;
          n->text = t.text;
          n->literal = Any::Of(t.text == "true");
        } else if (t.text == "nil") {
          n->kind = NK::Nil;
        } else if (t.text == "if" || t.text == "else" || t.text == "end" || t.text == "range" ||
                   t.text == "with") {
          return Fail(fail(t.line, fmt::format("unexpected <{}> in command", t.text)));
        } else {
          if (!isBuiltin(t.text) && funcs_.find(t.text) == funcs_.end())
            return Fail(fail(t.line, fmt::format("function {} not defined", Q(t.text))));
          n->kind = NK::Func;
          n->text = t.text;
        }
        ++i_;
        break;
      case Tok::Dot:
        n->kind = NK::Dot;
        ++i_;
        break;
      case Tok::Field:
        n->kind = NK::Field;
        n->fields.push_back(t.text);
        ++i_;
        break;
      case Tok::Var:
        if (std::find(vars_.begin(), vars_.end(), t.text) == vars_.end())
          return Fail(fail(t.line, fmt::format("undefined variable {}", Q(t.text))));
        n->kind = NK::Var;
        n->text = t.text;
        ++i_;
        break;
      case Tok::String:
        n->kind = NK::Literal;
        n->text = tokText();
        n->literal = Any::Of(t.text);
        ++i_;
        break;
      case Tok::Number: {
        MORVELIN_TRY(v, number(t));
        n->kind = NK::Literal;
        n->text = t.text;
        n->literal = std::move(v);
        ++i_;
        break;
      }
      case Tok::LParen: {
        Level level(depth_);
        if (tooDeep()) return Fail(fail(t.line, kDepthError));
        ++i_;
        MORVELIN_TRY(pipe, parsePipe(false));
        if (!at(Tok::RParen)) return Fail(fail(line(), "unclosed left paren"));
        ++i_;
        n->kind = NK::Chain;
        n->kids.push_back(std::move(pipe));
        break;
      }
      default:
        return Fail(fail(t.line, fmt::format("unexpected {} in operand", Q(tokText()))));
    }
    // Fields written right after the operand continue its chain, which
    // takes the place of its first such field.
    if (at(Tok::Field) && !toks_[i_].spaceBefore) place(*n, toks_[i_]);
    while (at(Tok::Field) && !toks_[i_].spaceBefore) {
      if (n->kind == NK::Literal || n->kind == NK::Nil)
        return Fail(fail(line(), fmt::format("unexpected . after term {}", Q(n->kind == NK::Nil ? "nil" : n->text))));
      if (n->kind == NK::Func)
        return Fail(fail(line(), fmt::format("unexpected . after term {}", Q(tokText()))));
      if (n->kind == NK::Dot) n->kind = NK::Field;
      n->fields.push_back(toks_[i_].text);
      ++i_;
    }
    return n;
  }

  Result<Any> number(const Token& t) const {
    std::string s = t.text;
    std::erase(s, '_');
    bool neg = !s.empty() && s[0] == '-';
    std::string_view body = s;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) body.remove_prefix(1);
    bool hex = body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
    if (!hex && body.find_first_of(".eE") == std::string_view::npos) {
      int64_t v = 0;
      auto r = std::from_chars(body.data(), body.data() + body.size(), v, 10);
      if (r.ec == std::errc() && r.ptr == body.data() + body.size()) return Any::Of(neg ? -v : v);
    } else if (hex) {
      int64_t v = 0;
      auto r = std::from_chars(body.data() + 2, body.data() + body.size(), v, 16);
      if (r.ec == std::errc() && r.ptr == body.data() + body.size()) return Any::Of(neg ? -v : v);
    } else {
      char* endp = nullptr;
      std::string copy(s);
      double d = std::strtod(copy.c_str(), &endp);
      if (endp == copy.c_str() + copy.size() && std::isfinite(d)) return Any::Of(d);
    }
    return Fail(fail(t.line, fmt::format("bad number syntax: {}", Q(t.text))));
  }

  std::string_view name_;
  std::string_view src_;
  std::vector<Token> toks_;
  const Funcs& funcs_;
  std::stop_token stop_;
  size_t i_ = 0;
  int depth_ = 0;
  std::vector<std::string> vars_;
};

// ---- the evaluator ------------------------------------------------------------------

// A value, or the mark of a key a map lacked (printed "<no value>").
struct Val {
  Any v;
  bool missing = false;
};

bool absent(const Val& x) { return x.missing || x.v.IsNil(); }

bool truth(const Val& x) {
  if (absent(x)) return false;
  const Any& a = x.v;
  if (auto b = a.As<bool>()) return *b;
  if (auto d = a.As<double>()) return *d != 0;
  if (auto i = a.As<int64_t>()) return *i != 0;
  if (auto s = a.As<std::string>()) return !s->empty();
  if (auto l = a.As<AnyList>()) return !l->empty();
  if (auto m = a.As<AnyMap>()) return !m->empty();
  return true;
}

std::string printed(const Val& x) {
  if (absent(x)) return "<no value>";
  if (auto s = x.v.As<std::string>()) return *s;
  return gofmt::FormatV(x.v);
}

// The type of a value as messages name it: whole numbers of a template are
// the engine's plain integers.
std::string typeName(const Any& a) {
  if (a.As<int64_t>()) return "int";
  return gofmt::TypeName(a);
}

// A node as messages show it: a command's words one space apart, a
// parenthesised pipeline in its parentheses, literals as written.
std::string str(const Node& n);

std::string fieldsOf(const Node& n) {
  std::string out;
  for (const auto& f : n.fields) out += "." + f;
  return out;
}

std::string str(const Node& n) {
  switch (n.kind) {
    case NK::Field:
      return fieldsOf(n);
    case NK::Var:
      return n.text + fieldsOf(n);
    case NK::Dot:
      return ".";
    case NK::Nil:
      return "nil";
    case NK::Literal:
    case NK::Func:
      return n.text;
    case NK::Chain:
      return "(" + str(*n.kids[0]) + ")" + fieldsOf(n);
    case NK::Cmd: {
      std::string out;
      for (const auto& k : n.kids) {
        if (!out.empty()) out += ' ';
        out += str(*k);
      }
      return out;
    }
    case NK::Pipe: {
      std::string out;
      for (const auto& d : n.decl) out += (out.empty() ? "" : ", ") + d;
      if (!n.decl.empty()) out += " := ";
      for (size_t i = 0; i < n.kids.size(); ++i) out += (i > 0 ? " | " : "") + str(*n.kids[i]);
      return out;
    }
    default:
      return "";
  }
}

// What a parameter takes: any value; a value handed to a built-in as it is;
// a text.
enum class Param { Any, Value, Text };

std::string_view paramName(Param p) {
  switch (p) {
    case Param::Text:
      return "string";
    case Param::Value:
      return "reflect.Value";
    default:
      return "interface {}";
  }
}

// The parameters of a built-in: `fixed` of them, then as many more as given
// when `variadic`; `first` is the type of the first, `rest` of the others.
struct Signature {
  size_t fixed;
  bool variadic;
  Param first, rest;
};

std::optional<Signature> builtinSignature(std::string_view fn) {
  if (fn == "and" || fn == "or" || fn == "eq" || fn == "index") return Signature{1, true, Param::Value, Param::Value};
  if (fn == "not" || fn == "len") return Signature{1, false, Param::Value, Param::Value};
  if (fn == "ne") return Signature{2, false, Param::Value, Param::Value};
  if (fn == "printf") return Signature{1, true, Param::Text, Param::Any};
  return std::nullopt;
}

class Exec {
 public:
  Exec(const std::string& name, const Funcs& funcs, bool missingKeyError, std::stop_token stop)
      : name_(name), funcs_(funcs), missingKeyError_(missingKeyError), stop_(std::move(stop)) {}

  Result<void> Walk(const Node& n, const Val& dot) {
    switch (n.kind) {
      case NK::List:
        for (const auto& k : n.kids) {
          if (stop_.stop_requested()) return Fail(stopped(name_));
          MORVELIN_TRY_VOID(Walk(*k, dot));
        }
        return {};
      case NK::Text:
        out += n.text;
        return {};
      case NK::Action: {
        MORVELIN_TRY(v, pipe(*n.pipe, dot));
        if (n.pipe->decl.empty()) out += printed(v);
        return {};
      }
      case NK::If:
      case NK::With:
        return choose(n, true, dot);
      case NK::Range:
        return range(n, dot);
      default:
        return Fail(fail("unknown node"));
    }
  }

  std::string out;

 private:
  // Errors name the place and the text of the node being evaluated when the
  // error arose: the innermost term reached, not the whole action.
  void at(const Node& n) { at_ = &n; }
  Error fail(std::string_view msg) const {
    if (at_ == nullptr) return Errorf("template: {}: {}", name_, msg);
    return Errorf("template: {}:{}:{}: executing {} at <{}>: {}", name_, at_->line, at_->col, Q(name_), str(*at_),
                  msg);
  }
  template <class... A>
  Result<Val> failf(fmt::format_string<A...> f, A&&... a) const {
    return Fail(fail(fmt::format(f, std::forward<A>(a)...)));
  }

  void setVar(const std::string& name, Val v) {
    for (auto it = vars_.rbegin(); it != vars_.rend(); ++it)
      if (it->first == name) {
        it->second = std::move(v);
        return;
      }
  }

  // The first branch of a control whose value is true (the control's own
  // when `own`, then those of its else-if chain), else its {{else}}. The
  // variables of every pipeline run live to the end of the control.
  Result<void> choose(const Node& n, bool own, const Val& dot) {
    size_t mark = vars_.size();
    Result<void> r;
    bool taken = false;
    for (size_t k = own ? 0 : 1; k <= n.chain.size() && !taken; ++k) {
      const Node& b = k == 0 ? n : *n.chain[k - 1];
      auto v = pipe(*b.pipe, dot);
      if (!v) {
        vars_.resize(mark);
        return Fail(v.error());
      }
      if (truth(*v)) {
        taken = true;
        r = Walk(*b.list, b.kind == NK::With ? *v : dot);
      }
    }
    if (!taken && n.elseList) r = Walk(*n.elseList, dot);
    vars_.resize(mark);
    return r;
  }

  Result<void> range(const Node& n, const Val& dot) {
    at(n);
    size_t mark = vars_.size();
    // The range's own variables are bound per element, not to the pipeline.
    Node plain = *n.pipe;
    std::vector<std::string> decl = std::move(plain.decl);
    plain.decl.clear();
    auto got = pipe(plain, dot);
    // An error names the range's own pipeline, not this copy of it.
    if (at_ == &plain) at_ = n.pipe.get();
    if (!got) return Fail(got.error());
    Val v = std::move(*got);
    auto bindAndWalk = [&](Val key, Val elem) -> Result<void> {
      if (stop_.stop_requested()) return Fail(stopped(name_));
      vars_.resize(mark);
      if (decl.size() == 1) vars_.emplace_back(decl[0], elem);
      if (decl.size() == 2) {
        vars_.emplace_back(decl[0], std::move(key));
        vars_.emplace_back(decl[1], elem);
      }
      return Walk(*n.list, elem);
    };
    size_t count = 0;
    Result<void> r;
    if (absent(v)) {
    } else if (auto l = v.v.As<AnyList>()) {
      for (size_t i = 0; i < l->size() && r; ++i, ++count)
        r = bindAndWalk(Val{Any::Of(static_cast<int64_t>(i))}, Val{(*l)[i]});
    } else if (auto m = v.v.As<AnyMap>()) {
      for (auto it = m->begin(); it != m->end() && r; ++it, ++count)
        r = bindAndWalk(Val{Any::Of(it->first)}, Val{it->second});
    } else {
      vars_.resize(mark);
      return Fail(fail(fmt::format("range can't iterate over {}", printed(v))));
    }
    vars_.resize(mark);
    if (!r) return r;
    if (count == 0) r = choose(n, false, dot);
    vars_.resize(mark);
    return r;
  }

  Result<Val> pipe(const Node& p, const Val& dot) {
    at(p);
    std::optional<Val> final;
    for (const auto& c : p.kids) {
      MORVELIN_TRY(v, command(*c, dot, final));
      final = std::move(v);
    }
    Val v = final.value_or(Val{});
    // A pipeline's nil result is no value: fields below it print
    // "<no value>" (or fail as missing keys).
    if (v.v.IsNil()) v.missing = true;
    if (!p.decl.empty()) {
      if (p.assign) {
        setVar(p.decl[0], v);
      } else {
        for (const auto& d : p.decl) vars_.emplace_back(d, v);
      }
    }
    return v;
  }

  Result<void> notAFunction(const Node& c, const std::optional<Val>& final) {
    if (c.kids.size() > 1 || final) return Fail(fail(fmt::format("can't give argument to non-function {}", str(*c.kids[0]))));
    return {};
  }

  Result<Val> variable(const Node& n) {
    auto it = std::find_if(vars_.rbegin(), vars_.rend(), [&](const auto& p) { return p.first == n.text; });
    if (it == vars_.rend()) return failf("undefined variable: {}", n.text);
    return it->second;
  }

  // The command's first word: a function is called with the other words; any
  // other word takes none.
  Result<Val> command(const Node& c, const Val& dot, const std::optional<Val>& final) {
    const Node& first = *c.kids[0];
    bool hasArgs = c.kids.size() > 1 || final;
    switch (first.kind) {
      case NK::Field:
        at(first);
        return fieldChain(dot, first.fields, hasArgs);
      case NK::Chain: {
        if (first.fields.empty()) {
          MORVELIN_TRY_VOID(notAFunction(c, final));
          return pipe(*first.kids[0], dot);
        }
        at(first);
        MORVELIN_TRY(base, pipe(*first.kids[0], dot));
        return fieldChain(base, first.fields, hasArgs);
      }
      case NK::Func:
        return function(c, first, c.kids.size() - 1, dot, final);
      case NK::Var: {
        at(first);
        MORVELIN_TRY(v, variable(first));
        if (first.fields.empty()) {
          MORVELIN_TRY_VOID(notAFunction(c, final));
          return v;
        }
        return fieldChain(v, first.fields, hasArgs);
      }
      default:
        break;
    }
    at(first);
    MORVELIN_TRY_VOID(notAFunction(c, final));
    switch (first.kind) {
      case NK::Nil:
        return failf("nil is not a command");
      case NK::Literal:
        return Val{first.literal};
      case NK::Dot:
        return dot;
      default:
        return failf("can't evaluate command {}", Q(str(first)));
    }
  }

  // An argument of a call, checked against what its parameter takes.
  Result<Val> arg(const Node& n, Param p, const Val& dot) {
    at(n);
    Val v;
    switch (n.kind) {
      case NK::Dot:
        v = dot;
        break;
      case NK::Nil:
        if (p == Param::Any) return Val{};
        return failf("cannot assign nil to {}", paramName(p));
      case NK::Field: {
        MORVELIN_TRY(f, fieldChain(dot, n.fields, false));
        v = std::move(f);
        break;
      }
      case NK::Var: {
        MORVELIN_TRY(x, variable(n));
        v = std::move(x);
        if (!n.fields.empty()) {
          MORVELIN_TRY(f, fieldChain(v, n.fields, false));
          v = std::move(f);
        }
        break;
      }
      case NK::Chain: {
        MORVELIN_TRY(base, pipe(*n.kids[0], dot));
        v = std::move(base);
        if (!n.fields.empty()) {
          MORVELIN_TRY(f, fieldChain(v, n.fields, false));
          v = std::move(f);
        }
        break;
      }
      case NK::Func: {
        MORVELIN_TRY(r, function(n, n, 0, dot, std::nullopt));
        v = std::move(r);
        break;
      }
      case NK::Literal:
        if (p == Param::Text && !n.literal.As<std::string>()) return failf("expected string; found {}", n.text);
        return Val{n.literal};
      default:
        return failf("can't handle {} for arg of type {}", str(n), paramName(p));
    }
    return check(std::move(v), p);
  }

  Result<Val> check(Val v, Param p) {
    if (p != Param::Text || (!v.missing && v.v.As<std::string>())) return v;
    if (v.missing) return failf("invalid value; expected string");
    return failf("wrong type for value; expected string; got {}", v.v.IsNil() ? "interface {}" : typeName(v.v));
  }

  Result<Val> fieldChain(Val recv, const std::vector<std::string>& names, bool hasArgs) {
    for (size_t i = 0; i < names.size(); ++i) {
      MORVELIN_TRY(next, field(recv, names[i], hasArgs && i + 1 == names.size()));
      recv = std::move(next);
    }
    return recv;
  }

  Result<Val> field(const Val& recv, const std::string& name, bool hasArgs) {
    // No value at all (a key a map lacked, or the template's own data): no
    // value again, unless missing keys are errors.
    if (recv.missing) {
      if (missingKeyError_) return failf("nil data; no entry for key {}", Q(name));
      return Val{Any(), true};
    }
    // A value that is there but nil has no fields.
    if (recv.v.IsNil()) return failf("nil pointer evaluating interface {{}}.{}", name);
    if (auto m = recv.v.As<AnyMap>()) {
      if (hasArgs) return failf("{} is not a method but has arguments", name);
      auto it = m->find(name);
      if (it != m->end()) return Val{it->second};
      if (missingKeyError_) return failf("map has no entry for key {}", Q(name));
      return Val{Any(), true};
    }
    const reflect::TypeInfo* t = recv.v.Type();
    if (t->kind == reflect::Kind::Record && t->fields) {
      struct finder : reflect::FieldVisitor {
        std::string_view want;
        std::optional<Any> found;
        void Visit(const reflect::Field& f) override {
          if (!found && f.name == want && f.Exported()) found = Any::FromTyped(f.ptr, f.type);
        }
      } fv;
      fv.want = name;
      reflect::VisitFields(t, const_cast<void*>(recv.v.Ptr()), fv);
      if (fv.found) {
        if (hasArgs) return failf("{} has arguments but cannot be invoked as function", name);
        return Val{*fv.found};
      }
    }
    return failf("can't evaluate field {} in type {}", name, typeName(recv.v));
  }

  // Calls the function `ident` names with the `argc` words after it in
  // `where` (a command, or the identifier alone as an argument) and the
  // pipeline's value; a failure of the call itself names `where`.
  Result<Val> function(const Node& where, const Node& ident, size_t argc, const Val& dot,
                       const std::optional<Val>& final) {
    at(ident);
    const std::string& fn = ident.text;
    Signature sig{argc + (final ? 1 : 0), false, Param::Any, Param::Any};
    const Func* custom = nullptr;
    if (auto b = builtinSignature(fn)) {
      sig = *b;
    } else {
      custom = &funcs_.find(fn)->second;
      if (custom->texts) sig = Signature{*custom->texts, custom->moreTexts, Param::Text, Param::Text};
    }
    size_t numIn = argc + (final ? 1 : 0);
    if (sig.variadic && numIn < sig.fixed)
      return failf("wrong number of args for {}: want at least {} got {}", fn, sig.fixed, argc);
    if (!sig.variadic && numIn != sig.fixed) return failf("wrong number of args for {}: want {} got {}", fn, sig.fixed, numIn);
    auto paramOf = [&](size_t i) { return i == 0 ? sig.first : sig.rest; };

    if (fn == "and" || fn == "or") {
      // They stop at the first argument that decides.
      Val v;
      for (size_t i = 0; i < argc; ++i) {
        MORVELIN_TRY(a, arg(*where.kids[i + 1], Param::Value, dot));
        v = std::move(a);
        if (truth(v) == (fn == "or")) return v;
      }
      if (final) v = *final;
      return v;
    }
    std::vector<Val> args;
    for (size_t i = 0; i < argc; ++i) {
      if (stop_.stop_requested()) return Fail(stopped(name_));
      MORVELIN_TRY(a, arg(*where.kids[i + 1], paramOf(i), dot));
      args.push_back(std::move(a));
    }
    if (final) {
      MORVELIN_TRY(a, check(*final, paramOf(argc)));
      args.push_back(std::move(a));
    }
    auto r = custom ? callCustom(*custom, args) : builtin(fn, args);
    if (!r) {
      at(where);
      return failf("error calling {}: {}", fn, r.error().Message());
    }
    return r;
  }

  static Result<Val> callCustom(const Func& f, const std::vector<Val>& args) {
    std::vector<Any> plain;
    for (const auto& a : args) plain.push_back(a.v);
    MORVELIN_TRY(v, f(plain));
    return Val{std::move(v)};
  }

  // The built-ins after their arguments were checked; an error is the
  // call's own.
  static Result<Val> builtin(const std::string& fn, const std::vector<Val>& args) {
    if (fn == "not") return Val{Any::Of(!truth(args[0]))};
    if (fn == "len") {
      const Any& a = args[0].v;
      if (auto s = a.As<std::string>()) return Val{Any::Of(static_cast<int64_t>(s->size()))};
      if (auto l = a.As<AnyList>()) return Val{Any::Of(static_cast<int64_t>(l->size()))};
      if (auto m = a.As<AnyMap>()) return Val{Any::Of(static_cast<int64_t>(m->size()))};
      if (args[0].missing) return Fail("len of nil pointer");
      return Fail("len of type {}", typeName(a));
    }
    if (fn == "index") return index(args);
    if (fn == "eq" || fn == "ne") {
      if (args.size() < 2) return Fail("missing argument for comparison");
      for (size_t i = 1; i < args.size(); ++i) {
        MORVELIN_TRY(same, equal(args[0], args[i]));
        if (same) return Val{Any::Of(fn == "eq")};
      }
      return Val{Any::Of(fn == "ne")};
    }
    // printf: its format is a text (checked with its arguments).
    std::vector<Any> rest;
    for (size_t i = 1; i < args.size(); ++i) rest.push_back(args[i].v);
    return Val{Any::Of(Sprintf(*args[0].v.As<std::string>(), rest))};
  }

  static Result<Val> index(const std::vector<Val>& args) {
    Val cur = args[0];
    if (absent(cur)) return Fail("index of untyped nil");
    for (size_t i = 1; i < args.size(); ++i) {
      if (absent(cur)) return Fail("index of nil pointer");
      const Any& key = args[i].v;
      if (auto m = cur.v.As<AnyMap>()) {
        if (absent(args[i])) return Fail("value is nil; should be of type string");
        auto k = key.As<std::string>();
        if (!k) return Fail("value has type {}; should be string", typeName(key));
        auto it = m->find(*k);
        cur = it == m->end() ? Val{Any(), true} : Val{it->second};
        continue;
      }
      auto l = cur.v.As<AnyList>();
      auto s = cur.v.As<std::string>();
      if (!l && !s) return Fail("can't index item of type {}", typeName(cur.v));
      if (absent(args[i])) return Fail("cannot index slice/array with nil");
      auto n = key.As<int64_t>();
      if (!n) return Fail("cannot index slice/array with type {}", typeName(key));
      size_t size = l ? l->size() : s->size();
      if (*n < 0 || static_cast<size_t>(*n) > size) return Fail("index out of range: {}", *n);
      if (static_cast<size_t>(*n) == size) return Fail("reflect: {} index out of range", l ? "slice" : "string");
      auto at = static_cast<size_t>(*n);
      // A text's element is its byte, a number.
      cur = l ? Val{(*l)[at]} : Val{Any::Of(static_cast<int64_t>(static_cast<unsigned char>((*s)[at])))};
    }
    return cur;
  }

  // Values of one basic kind compare; a whole number never equals a
  // fractional one, and values of two kinds are an error unless one of them
  // is absent.
  static Result<bool> equal(const Val& a, const Val& b) {
    enum class K { Bool, Int, Float, String, Other };
    auto kind = [](const Val& x) {
      if (absent(x)) return K::Other;
      if (x.v.As<bool>()) return K::Bool;
      if (x.v.As<int64_t>()) return K::Int;
      if (x.v.As<double>()) return K::Float;
      if (x.v.As<std::string>()) return K::String;
      return K::Other;
    };
    K ka = kind(a), kb = kind(b);
    if (ka != kb) {
      if (!absent(a) && !absent(b)) return Fail("incompatible types for comparison");
      return false;
    }
    switch (ka) {
      case K::Bool:
        return *a.v.As<bool>() == *b.v.As<bool>();
      case K::Int:
        return *a.v.As<int64_t>() == *b.v.As<int64_t>();
      case K::Float:
        return *a.v.As<double>() == *b.v.As<double>();
      case K::String:
        return *a.v.As<std::string>() == *b.v.As<std::string>();
      default:
        break;
    }
    if (absent(a) || absent(b)) return absent(a) && absent(b);
    if (a.v.As<AnyMap>() || a.v.As<AnyList>()) return Fail("non-comparable type {}: {}", ReceivedV(a.v), typeName(a.v));
    if (b.v.As<AnyMap>() || b.v.As<AnyList>()) return Fail("non-comparable type {}: {}", ReceivedV(b.v), typeName(b.v));
    if (typeName(a.v) != typeName(b.v)) return Fail("incompatible types for comparison");
    return printed(a) == printed(b);
  }

  const std::string& name_;
  const Funcs& funcs_;
  bool missingKeyError_;
  std::stop_token stop_;
  const Node* at_ = nullptr;
  std::vector<std::pair<std::string, Val>> vars_{{"$", Val{Any(), true}}};
};

}  // namespace

Result<Template> Template::Parse(std::string name, std::string_view text, Funcs funcs, std::stop_token stop) {
  Lexer lx(name, text, stop);
  MORVELIN_TRY(toks, lx.Run());
  Parser p(name, text, std::move(toks), funcs, std::move(stop));
  MORVELIN_TRY(root, p.Run());
  Template t;
  t.name_ = std::move(name);
  t.funcs_ = std::move(funcs);
  t.root_ = std::move(root);
  return t;
}

Result<std::string> Template::Execute(std::stop_token stop) const {
  Exec e(name_, funcs_, missingKeyError_, std::move(stop));
  // The template runs with no data: the dot holds no value.
  MORVELIN_TRY_VOID(e.Walk(*root_, Val{Any(), true}));
  return std::move(e.out);
}

}  // namespace morvelin::agent::tmpl
