/*
 * Turns a statement template into texts for a PostgreSQL server and sends them. Scan cuts a text
 * into pieces; FillPostgresStatements escapes each value by the kind of piece it stands in, and
 * SplitPostgresStatements cuts at the semicolons in Code pieces. Filling comes first, so the split
 * scans the finished text with the values already quoted. RunPostgresStatements hands the
 * statements one at a time to PgConn, which wraps libpq and returns the server's message on
 * failure.
 */
#include "fake/gateway/postgres_statement_runner.h"

#include <libpq-fe.h>

#include <cctype>

namespace morvelin::fake {

namespace {

// The pieces of a PostgreSQL text, so that each placeholder and each
// semicolon is read for where it stands.
enum class Piece { Code, Literal, Identifier, EscapeLiteral, Dollar, Comment };

// The text keeps its quotes, tags and comment marks, so joining the tokens of a scan gives the
// input back.
struct Token {
  Piece kind;
  std::string text;
};

bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$'; }

// The end of a quoted piece opened at i by q: a doubled q stays inside;
// with backslashes, a backslash takes the next character along.
size_t QuotedEnd(std::string_view s, size_t i, char q, bool backslashes) {
  for (size_t j = i + 1; j < s.size(); ++j) {
    if (backslashes && s[j] == '\\') {
      ++j;
    } else if (s[j] == q) {
      // For 'a''b' opened at 0, the quote at 2 is followed by another, so j skips to 3, and the
      // quote at 5 makes the result 6.
      if (j + 1 < s.size() && s[j + 1] == q) {
        ++j;
      } else {
        return j + 1;
      }
    }
  }
  return std::string_view::npos;
}

Result<std::vector<Token>> Scan(std::string_view s) {
  std::vector<Token> out;
  std::string code;
  auto piece = [&](Piece kind, size_t from, size_t to) {
    if (!code.empty()) out.push_back({Piece::Code, std::move(code)});
    code.clear();
    out.push_back({kind, std::string(s.substr(from, to - from))});
  };
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    const bool wordBefore = i > 0 && IdentChar(s[i - 1]);
    // The E must be a word of its own: in name'x' the e follows an m, so the literal is a plain
    // one. The prefix stays in the Code piece before it.
    if (c == '\'' || c == '"') {
      // E'...' takes backslash escapes.
      const bool e = c == '\'' && !code.empty() && (code.back() == 'E' || code.back() == 'e') &&
                     (code.size() == 1 || !IdentChar(code[code.size() - 2]));
      size_t end = QuotedEnd(s, i, c, e);
      if (end == std::string_view::npos) return Fail("unterminated quoted text");
      piece(c == '"' ? Piece::Identifier : e ? Piece::EscapeLiteral : Piece::Literal, i, end);
      i = end;
    } else if (c == '-' && s.substr(i, 2) == "--") {
      size_t end = s.find('\n', i);
      end = end == std::string_view::npos ? s.size() : end;
      piece(Piece::Comment, i, end);
      i = end;
    } else if (c == '/' && s.substr(i, 2) == "/*") {
      int depth = 0;
      size_t j = i;
      for (; j < s.size(); ++j) {
        if (s.substr(j, 2) == "/*") {
          ++depth;
          ++j;
        } else if (s.substr(j, 2) == "*/") {
          ++j;
          if (--depth == 0) break;
        }
      }
      if (depth != 0) return Fail("unterminated comment");
      piece(Piece::Comment, i, j + 1);
      i = j + 1;
    } else if (c == '$' && !wordBefore) {
      // $tag$ ... $tag$ (a $ followed by digits is a parameter).
      size_t close = s.find('$', i + 1);
      bool tag = close != std::string_view::npos;
      for (size_t j = i + 1; tag && j < close; ++j) {
        // An empty tag passes, which makes $$ a delimiter. In "$1, $2" the digit after the first $
        // rules a tag out, and that $ is kept as code.
        tag = IdentChar(s[j]) && s[j] != '$' && !(j == i + 1 && std::isdigit(static_cast<unsigned char>(s[j])));
      }
      if (!tag) {
        code += c;
        ++i;
        continue;
      }
      // In $t$a$t$ the delimiter is $t$, the search from 3 finds it again at 4, and scanning goes
      // on at 7.
      const std::string_view delim = s.substr(i, close - i + 1);
      size_t end = s.find(delim, close + 1);
      if (end == std::string_view::npos) return Fail("unterminated dollar-quoted text");
      piece(Piece::Dollar, i, end + delim.size());
      i = end + delim.size();
    } else {
      code += c;
      ++i;
    }
  }
  if (!code.empty()) out.push_back({Piece::Code, std::move(code)});
  return out;
}

std::string Doubled(std::string_view value, char q) {
  std::string out;
  for (char c : value) {
    out += c;
    if (c == q) out += q;
  }
  return out;
}

}  // namespace

std::string EscapePgLiteral(std::string_view value) { return Doubled(value, '\''); }

std::string QuotePgIdentifier(std::string_view value) { return "\"" + Doubled(value, '"') + "\""; }

Result<std::string> FillPostgresStatements(std::string_view statements,
                                           const std::map<std::string, std::string>& values) {
  MORVELIN_TRY(tokens, Scan(statements));
  std::string out;
  for (const auto& t : tokens) {
    const std::string& text = t.text;
    // Values go straight to out and are not read again, so a value that contains {{name}} stays as
    // it is.
    for (size_t i = 0; i < text.size();) {
      if (text.compare(i, 2, "{{") != 0) {
        out += text[i++];
        continue;
      }
      // The search stays inside one token, so a placeholder cut by the border of a piece counts as
      // unclosed.
      size_t end = text.find("}}", i + 2);
      if (end == std::string::npos) return Fail("unclosed placeholder");
      const std::string name = text.substr(i + 2, end - i - 2);
      auto it = values.find(name);
      if (it == values.end()) return Fail("unknown placeholder {{{{{}}}}}", name);
      const std::string& v = it->second;
      // The statement reaches libpq as a C string, which would end at the NUL.
      if (v.find('\0') != std::string::npos) return Fail("placeholder {{{{{}}}}}: a NUL byte", name);
      switch (t.kind) {
        case Piece::Code: out += QuotePgIdentifier(v); break;
        case Piece::Literal: out += EscapePgLiteral(v); break;
        case Piece::Identifier: out += Doubled(v, '"'); break;
        default: return Fail("placeholder {{{{{}}}}} inside a comment or an escaped or dollar-quoted text", name);
      }
      i = end + 2;
    }
  }
  return out;
}

std::vector<std::string> SplitPostgresStatements(std::string_view sql) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    size_t b = cur.find_first_not_of(" \t\r\n");
    size_t e = cur.find_last_not_of(" \t\r\n");
    if (b != std::string::npos) out.push_back(cur.substr(b, e - b + 1));
    cur.clear();
  };
  auto tokens = Scan(sql);
  if (!tokens) {
    // Left whole: the server refuses what it cannot read.
    out.emplace_back(sql);
    return out;
  }
  for (const auto& t : *tokens) {
    if (t.kind != Piece::Code) {
      cur += t.text;
      continue;
    }
    for (char c : t.text) {
      if (c == ';') {
        flush();
      } else {
        cur += c;
      }
    }
  }
  flush();
  return out;
}

Result<std::unique_ptr<PgConn>> PgConn::Connect(const PgOptions& o) {
  // Named so that the pointer in vals stays valid through the connect call.
  const std::string port = std::to_string(o.port);
  const char* keys[] = {"host", "port", "user", "password", "dbname", "connect_timeout", "sslmode", nullptr};
  const char* vals[] = {o.host.c_str(), port.c_str(), o.user.c_str(), o.password.c_str(), o.database.c_str(),
                        "5",            "disable",    nullptr};
  // The 0 turns off dbname expansion: a database name with = in it is not read as a connection
  // string.
  pg_conn* c = PQconnectdbParams(keys, vals, 0);
  if (c == nullptr) return Fail("out of memory");
  if (PQstatus(c) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish, which a failed
    // connection needs too.
    std::string why = PQerrorMessage(c);
    PQfinish(c);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return Fail("connect: {}", why);
  }
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<PgConn>(new PgConn(c));
}

PgConn::~PgConn() { PQfinish(conn_); }

Result<void> PgConn::Exec(const std::string& sql) {
  MORVELIN_TRY_VOID(Query(sql));
  return {};
}

Result<std::vector<std::vector<std::optional<std::string>>>> PgConn::Query(const std::string& sql,
                                                                           const std::vector<std::string>& params) {
  std::vector<const char*> p;
  for (const auto& v : params) p.push_back(v.c_str());
  // The extended protocol: one statement per call.
  PGresult* r = PQexecParams(conn_, sql.c_str(), static_cast<int>(p.size()), nullptr, p.data(), nullptr, nullptr, 0);
  const ExecStatusType st = PQresultStatus(r);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
    // libpq gives a null result when it could not send the command or ran out of memory;
    // PQresultStatus reports that as a fatal error, and the reason is then on the connection.
    std::string why = r != nullptr ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
    PQclear(r);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return Fail("{}", why);
  }
  std::vector<std::vector<std::optional<std::string>>> rows;
  for (int i = 0; i < PQntuples(r); ++i) {
    auto& row = rows.emplace_back();
    for (int j = 0; j < PQnfields(r); ++j) {
      // PQgetvalue gives an empty string for NULL as well, so the two are told apart here.
      if (PQgetisnull(r, i, j)) {
        row.emplace_back(std::nullopt);
      } else {
        row.emplace_back(std::string(PQgetvalue(r, i, j), PQgetlength(r, i, j)));
      }
    }
  }
  PQclear(r);
  return rows;
}

Result<void> RunPostgresStatements(PgConn& db, std::string_view sql) {
  for (const auto& statement : SplitPostgresStatements(sql)) {
    // Statements that ran before the failure keep their effect, unless the text itself opened a
    // transaction.
    if (auto r = db.Exec(statement); !r) return Fail(Wrapf(r.error(), "statement failed: {}"));
  }
  return {};
}

}  // namespace morvelin::fake
