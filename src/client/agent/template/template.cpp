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
  size_t pos = 0;  // offset in the source
  size_t end = 0;
  bool spaceBefore = false;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

class Lexer {
 public:
  Lexer(std::string_view name, std::string_view src) : name_(name), src_(src) {}

  Result<std::vector<Token>> Run() {
    while (pos_ < src_.size()) {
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
      countLines(text);
      if (open == std::string_view::npos) {
        pos_ = src_.size();
        break;
      }
      pos_ = open + 2;
      if (trimLeft) {
        if (src_[open + 3] == '\n') ++line_;
        pos_ += 2;
      }
      MORVELIN_TRY_VOID(action());
    }
    return std::move(out_);
  }

 private:
  Error fail(std::string msg) const { return Errorf("template: {}:{}: {}", name_, line_, msg); }

  void push(Tok k, std::string text, size_t start, size_t end) {
    out_.push_back(Token{k, std::move(text), line_, start, end, space_});
    space_ = false;
  }
  void countLines(std::string_view s) { line_ += static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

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
        countLines(src_.substr(pos_, endc - pos_));
        pos_ = endc + 2;
        bool trim = false;
        if (src_.substr(pos_, 2) == "}}") {
          pos_ += 2;
        } else if (pos_ < src_.size() && isSpace(src_[pos_]) && src_.substr(pos_ + 1, 3) == "-}}") {
          if (src_[pos_] == '\n') ++line_;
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
        if (c == '\n') ++line_;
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
          int lines = static_cast<int>(std::count(src_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                                  src_.begin() + static_cast<std::ptrdiff_t>(endq), '\n'));
          pos_ = endq + 1;
          MORVELIN_TRY_VOID(pushLiteral(start));
          line_ += lines;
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
  size_t pos_ = 0;
  int line_ = 1;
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
  std::string text;                         // Text: the text; Var: the name; Func: the name
  std::string src;                          // the source of a command, for messages
  std::vector<std::string> fields;          // Field, Var, Chain: the chain of names
  Any literal;                              // Literal
  std::vector<std::shared_ptr<Node>> kids;  // List: nodes; Pipe: commands; Cmd: operands; Chain: [pipe]
  std::vector<std::string> decl;            // Pipe: the variables declared or assigned
  bool assign = false;                      // Pipe: "=" rather than ":="
  std::shared_ptr<Node> pipe, list, elseList;
};

using NodeP = std::shared_ptr<Node>;

namespace {

constexpr int kMaxDepth = 200;

bool isBuiltin(std::string_view n) {
  static constexpr std::string_view kBuiltins[] = {"and", "eq", "index", "len", "ne", "not", "or", "printf"};
  return std::find(std::begin(kBuiltins), std::end(kBuiltins), n) != std::end(kBuiltins);
}

// A command's or operand's source as messages show it: each run of blanks
// and line breaks outside quotes one space, so that an action spanning
// lines reads on one.
std::string oneLine(std::string_view src) {
  std::string out;
  char quote = 0;
  bool blank = false;
  for (size_t i = 0; i < src.size(); ++i) {
    char ch = src[i];
    if (quote == 0 && (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n')) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += ch;
    if (quote == 0) {
      if (ch == '"' || ch == '`') quote = ch;
    } else if (quote == '"' && ch == '\\' && i + 1 < src.size()) {
      out += src[++i];
    } else if (ch == quote) {
      quote = 0;
    }
  }
  return out;
}

class Parser {
 public:
  Parser(std::string_view name, std::string_view src, std::vector<Token> toks, const Funcs& funcs)
      : name_(name), src_(src), toks_(std::move(toks)), funcs_(funcs) {}

  Result<NodeP> Run() {
    vars_.push_back("$");
    std::string stop;
    MORVELIN_TRY(list, parseList(stop));
    if (!stop.empty()) return Fail(fail(line(), fmt::format("unexpected {{{{{}}}}}", stop)));
    return list;
  }

 private:
  Error fail(int line, std::string msg) const { return Errorf("template: {}:{}: {}", name_, line, msg); }
  int line() const { return i_ < toks_.size() ? toks_[i_].line : (toks_.empty() ? 1 : toks_.back().line); }
  bool at(Tok k) const { return i_ < toks_.size() && toks_[i_].kind == k; }
  bool atWord(std::string_view w) const { return at(Tok::Ident) && toks_[i_].text == w; }

  // Nodes up to the end of the text or to an {{else}} or {{end}}, whose word
  // lands in `stop` (the tokens after it are left unread).
  Result<NodeP> parseList(std::string& stop) {
    if (++depth_ > kMaxDepth) return Fail(fail(line(), "max depth exceeded"));
    auto list = std::make_shared<Node>();
    list->kind = NK::List;
    stop.clear();
    while (i_ < toks_.size()) {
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
        --depth_;
        return list;
      }
      MORVELIN_TRY(n, parseAction());
      list->kids.push_back(std::move(n));
    }
    --depth_;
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

  Result<NodeP> parseControl(NK kind, int ln) {
    size_t mark = vars_.size();
    auto n = std::make_shared<Node>();
    n->kind = kind;
    n->line = ln;
    MORVELIN_TRY(pipe, parsePipe(kind == NK::Range));
    if (pipe->kids.empty()) return Fail(fail(ln, "missing value for command"));
    n->pipe = std::move(pipe);
    MORVELIN_TRY_VOID(expectClose());
    std::string stop;
    MORVELIN_TRY(list, parseList(stop));
    n->list = std::move(list);
    if (stop.empty()) return Fail(fail(line(), "unexpected EOF"));
    if (stop == "else") {
      // {{else if ...}} and {{else with ...}} chain a control of their own.
      if (atWord("if") || (kind == NK::With && atWord("with"))) {
        NK inner = atWord("if") ? NK::If : NK::With;
        int l2 = line();
        ++i_;
        vars_.resize(mark);
        MORVELIN_TRY(chained, parseControl(inner, l2));
        auto el = std::make_shared<Node>();
        el->kind = NK::List;
        el->kids.push_back(std::move(chained));
        n->elseList = std::move(el);
        vars_.resize(mark);
        return n;
      }
      MORVELIN_TRY_VOID(expectClose());
      vars_.resize(mark);
      MORVELIN_TRY(elseList, parseList(stop));
      n->elseList = std::move(elseList);
      if (stop != "end") return Fail(fail(line(), stop.empty() ? "unexpected EOF" : "expected end; found {{else}}"));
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
    if (!pipe->assign)
      for (const auto& d : pipe->decl) vars_.push_back(d);
    return pipe;
  }

  Result<NodeP> parseCommand() {
    auto cmd = std::make_shared<Node>();
    cmd->kind = NK::Cmd;
    cmd->line = line();
    size_t start = i_ < toks_.size() ? toks_[i_].pos : src_.size();
    size_t end = start;
    while (i_ < toks_.size() && !at(Tok::Close) && !at(Tok::RParen) && !at(Tok::Pipe)) {
      MORVELIN_TRY(op, parseOperand());
      cmd->kids.push_back(std::move(op));
      end = toks_[i_ - 1].end;
    }
    if (cmd->kids.empty()) return Fail(fail(line(), "missing value for command"));
    cmd->src = oneLine(src_.substr(start, end - start));
    return cmd;
  }

  Result<NodeP> parseOperand() {
    if (++depth_ > kMaxDepth) return Fail(fail(line(), "max depth exceeded"));
    const Token& t = toks_[i_];
    auto n = std::make_shared<Node>();
    n->line = t.line;
    switch (t.kind) {
      case Tok::Ident:
        if (t.text == "true" || t.text == "false") {
          n->kind = NK::Literal;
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
        n->literal = Any::Of(t.text);
        ++i_;
        break;
      case Tok::Number: {
        MORVELIN_TRY(v, number(t));
        n->kind = NK::Literal;
        n->literal = std::move(v);
        ++i_;
        break;
      }
      case Tok::LParen: {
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
    // Fields written right after the operand continue its chain.
    while (at(Tok::Field) && !toks_[i_].spaceBefore) {
      if (n->kind == NK::Literal || n->kind == NK::Nil || n->kind == NK::Func)
        return Fail(fail(line(), fmt::format("unexpected . after term {}", Q(tokText()))));
      if (n->kind == NK::Dot) n->kind = NK::Field;
      n->fields.push_back(toks_[i_].text);
      ++i_;
    }
    n->src = oneLine(src_.substr(t.pos, toks_[i_ - 1].end - t.pos));
    --depth_;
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

bool truth(const Val& x) {
  if (x.missing || x.v.IsNil()) return false;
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
  if (x.missing || x.v.IsNil()) return "<no value>";
  if (auto s = x.v.As<std::string>()) return *s;
  return gofmt::FormatV(x.v);
}

class Exec {
 public:
  Exec(const std::string& name, const Funcs& funcs, bool missingKeyError)
      : name_(name), funcs_(funcs), missingKeyError_(missingKeyError) {}

  Result<void> Walk(const Node& n, const Val& dot) {
    switch (n.kind) {
      case NK::List:
        for (const auto& k : n.kids) MORVELIN_TRY_VOID(Walk(*k, dot));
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
      case NK::With: {
        size_t mark = vars_.size();
        MORVELIN_TRY(v, pipe(*n.pipe, dot));
        Result<void> r;
        if (truth(v)) {
          r = Walk(*n.list, n.kind == NK::With ? v : dot);
        } else if (n.elseList) {
          r = Walk(*n.elseList, dot);
        }
        vars_.resize(mark);
        return r;
      }
      case NK::Range:
        return range(n, dot);
      default:
        return Fail(Errorf("template: {}: unknown node", name_));
    }
  }

  std::string out;

 private:
  Error fail(const Node& at, std::string msg) const {
    return Errorf("template: {}:{}: executing {} at <{}>: {}", name_, at.line, Q(name_), at.src, msg);
  }

  void setVar(const std::string& name, Val v) {
    for (auto it = vars_.rbegin(); it != vars_.rend(); ++it)
      if (it->first == name) {
        it->second = std::move(v);
        return;
      }
  }

  Result<void> range(const Node& n, const Val& dot) {
    size_t mark = vars_.size();
    // The range's own variables are bound per element, not to the pipeline.
    Node plain = *n.pipe;
    std::vector<std::string> decl = std::move(plain.decl);
    plain.decl.clear();
    MORVELIN_TRY(v, pipe(plain, dot));
    auto bindAndWalk = [&](Val key, Val elem) -> Result<void> {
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
    if (v.missing || v.v.IsNil()) {
    } else if (auto l = v.v.As<AnyList>()) {
      for (size_t i = 0; i < l->size() && r; ++i, ++count)
        r = bindAndWalk(Val{Any::Of(static_cast<int64_t>(i))}, Val{(*l)[i]});
    } else if (auto m = v.v.As<AnyMap>()) {
      for (auto it = m->begin(); it != m->end() && r; ++it, ++count)
        r = bindAndWalk(Val{Any::Of(it->first)}, Val{it->second});
    } else {
      vars_.resize(mark);
      return Fail(fail(*n.pipe->kids.back(), fmt::format("range can't iterate over {}", printed(v))));
    }
    vars_.resize(mark);
    if (!r) return r;
    if (count == 0 && n.elseList) r = Walk(*n.elseList, dot);
    vars_.resize(mark);
    return r;
  }

  Result<Val> pipe(const Node& p, const Val& dot) {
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

  Result<Val> command(const Node& c, const Val& dot, const std::optional<Val>& final) {
    const Node& first = *c.kids[0];
    if (first.kind == NK::Func) return call(c, dot, final);
    if (c.kids.size() > 1 || final)
      return Fail(fail(c, fmt::format("can't give argument to non-function {}", c.src)));
    if (first.kind == NK::Nil) return Fail(fail(c, "nil is not a command"));
    return operand(c, first, dot);
  }

  Result<Val> operand(const Node& c, const Node& n, const Val& dot) {
    Val base;
    switch (n.kind) {
      case NK::Nil:
        return Val{};
      case NK::Literal:
        return Val{n.literal};
      case NK::Dot:
        return dot;
      case NK::Field:
        base = dot;
        break;
      case NK::Var: {
        auto it = std::find_if(vars_.rbegin(), vars_.rend(), [&](const auto& p) { return p.first == n.text; });
        if (it == vars_.rend()) return Fail(fail(c, fmt::format("undefined variable: {}", n.text)));
        base = it->second;
        break;
      }
      case NK::Chain: {
        MORVELIN_TRY(v, pipe(*n.kids[0], dot));
        base = std::move(v);
        break;
      }
      case NK::Func: {
        Node single = c;
        single.kids = {std::make_shared<Node>(n)};
        return call(single, dot, std::nullopt);
      }
      default:
        return Fail(fail(c, "can't evaluate operand"));
    }
    // A field fails at its operand, on the operand's line.
    for (const auto& f : n.fields) {
      MORVELIN_TRY(next, field(n, base, f));
      base = std::move(next);
    }
    return base;
  }

  Result<Val> field(const Node& c, const Val& recv, const std::string& name) {
    // No value at all (a key a map lacked, or the template's own data): no
    // value again, unless missing keys are errors.
    if (recv.missing) {
      if (missingKeyError_) return Fail(fail(c, fmt::format("nil data; no entry for key {}", Q(name))));
      return Val{Any(), true};
    }
    // A value that is there but nil has no fields.
    if (recv.v.IsNil()) return Fail(fail(c, fmt::format("nil pointer evaluating interface {{}}.{}", name)));
    if (auto m = recv.v.As<AnyMap>()) {
      auto it = m->find(name);
      if (it != m->end()) return Val{it->second};
      if (missingKeyError_) return Fail(fail(c, fmt::format("map has no entry for key {}", Q(name))));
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
      if (fv.found) return Val{*fv.found};
    }
    return Fail(fail(c, fmt::format("can't evaluate field {} in type {}", name, gofmt::TypeName(recv.v))));
  }

  Result<Val> call(const Node& c, const Val& dot, const std::optional<Val>& final) {
    const std::string& fn = c.kids[0]->text;
    auto arg = [&](size_t i) -> Result<Val> {
      if (i + 1 < c.kids.size()) return operand(c, *c.kids[i + 1], dot);
      return *final;
    };
    size_t argc = c.kids.size() - 1 + (final ? 1 : 0);
    auto callErr = [&](const Error& e) { return Fail(fail(c, fmt::format("error calling {}: {}", fn, e.Message()))); };
    if (fn == "and" || fn == "or") {
      if (argc < 1) return Fail(fail(c, fmt::format("wrong number of args for {}: want at least 1 got 0", fn)));
      Val v;
      for (size_t i = 0; i < argc; ++i) {
        MORVELIN_TRY(a, arg(i));
        v = std::move(a);
        if (truth(v) == (fn == "or")) break;
      }
      return v;
    }
    std::vector<Val> args;
    for (size_t i = 0; i < argc; ++i) {
      MORVELIN_TRY(a, arg(i));
      args.push_back(std::move(a));
    }
    auto want = [&](size_t n) -> Result<void> {
      if (args.size() == n) return {};
      return Fail(fail(c, fmt::format("wrong number of args for {}: want {} got {}", fn, n, args.size())));
    };
    if (fn == "not") {
      MORVELIN_TRY_VOID(want(1));
      return Val{Any::Of(!truth(args[0]))};
    }
    if (fn == "len") {
      MORVELIN_TRY_VOID(want(1));
      const Any& a = args[0].v;
      if (auto s = a.As<std::string>()) return Val{Any::Of(static_cast<int64_t>(s->size()))};
      if (auto l = a.As<AnyList>()) return Val{Any::Of(static_cast<int64_t>(l->size()))};
      if (auto m = a.As<AnyMap>()) return Val{Any::Of(static_cast<int64_t>(m->size()))};
      return callErr(Errorf("len of type {}", gofmt::TypeName(a)));
    }
    if (fn == "index") {
      if (args.empty()) return Fail(fail(c, "wrong number of args for index: want at least 1 got 0"));
      Val cur = args[0];
      for (size_t i = 1; i < args.size(); ++i) {
        if (cur.missing || cur.v.IsNil()) return callErr(Errorf("index of untyped nil"));
        if (auto m = cur.v.As<AnyMap>()) {
          auto k = args[i].v.As<std::string>();
          if (!k) return callErr(Errorf("value has type {}; should be string", gofmt::TypeName(args[i].v)));
          auto it = m->find(*k);
          cur = it == m->end() ? Val{Any(), true} : Val{it->second};
        } else if (auto l = cur.v.As<AnyList>()) {
          std::optional<int64_t> idx;
          if (auto n = args[i].v.As<int64_t>()) idx = *n;
          if (!idx) return callErr(Errorf("cannot index slice/array with type {}", gofmt::TypeName(args[i].v)));
          if (*idx < 0 || static_cast<size_t>(*idx) >= l->size())
            return callErr(Errorf("index out of range: {}", *idx));
          cur = Val{(*l)[static_cast<size_t>(*idx)]};
        } else {
          return callErr(Errorf("can't index item of type {}", gofmt::TypeName(cur.v)));
        }
      }
      return cur;
    }
    if (fn == "eq" || fn == "ne") {
      if (fn == "ne") MORVELIN_TRY_VOID(want(2));
      if (args.size() < 2) return Fail(fail(c, "missing argument for comparison"));
      for (size_t i = 1; i < args.size(); ++i) {
        MORVELIN_TRY(same, equal(args[0], args[i]));
        if (!same) continue;
        return Val{Any::Of(fn == "eq")};
      }
      return Val{Any::Of(fn == "ne")};
    }
    if (fn == "printf") {
      if (args.empty()) return Fail(fail(c, "wrong number of args for printf: want at least 1 got 0"));
      auto f = args[0].v.As<std::string>();
      if (!f) return Fail(fail(c, "wrong type for value; expected string"));
      std::vector<Any> rest;
      for (size_t i = 1; i < args.size(); ++i) rest.push_back(args[i].v);
      return Val{Any::Of(Sprintf(*f, rest))};
    }
    auto it = funcs_.find(fn);
    std::vector<Any> plain;
    for (auto& a : args) plain.push_back(a.v);
    auto r = it->second(plain);
    if (!r) return callErr(r.error());
    return Val{*r};
  }

  Result<bool> equal(const Val& a, const Val& b) {
    auto num = [](const Any& x) -> std::optional<double> {
      if (auto d = x.As<double>()) return *d;
      if (auto i = x.As<int64_t>()) return static_cast<double>(*i);
      return std::nullopt;
    };
    bool an = a.missing || a.v.IsNil(), bn = b.missing || b.v.IsNil();
    if (an || bn) return an && bn;
    if (auto x = num(a.v)) {
      if (auto y = num(b.v)) return *x == *y;
    }
    if (auto x = a.v.As<std::string>()) {
      if (auto y = b.v.As<std::string>()) return *x == *y;
    }
    if (auto x = a.v.As<bool>()) {
      if (auto y = b.v.As<bool>()) return *x == *y;
    }
    return Fail(Errorf("template: {}: error calling eq: incompatible types for comparison", name_));
  }

  const std::string& name_;
  const Funcs& funcs_;
  bool missingKeyError_;
  std::vector<std::pair<std::string, Val>> vars_{{"$", Val{Any(), true}}};
};

}  // namespace

Result<Template> Template::Parse(std::string name, std::string_view text, Funcs funcs) {
  Lexer lx(name, text);
  MORVELIN_TRY(toks, lx.Run());
  Parser p(name, text, std::move(toks), funcs);
  MORVELIN_TRY(root, p.Run());
  Template t;
  t.name_ = std::move(name);
  t.funcs_ = std::move(funcs);
  t.root_ = std::move(root);
  return t;
}

Result<std::string> Template::Execute() const {
  Exec e(name_, funcs_, missingKeyError_);
  // The template runs with no data: the dot holds no value.
  MORVELIN_TRY_VOID(e.Walk(*root_, Val{Any(), true}));
  return std::move(e.out);
}

}  // namespace morvelin::agent::tmpl
