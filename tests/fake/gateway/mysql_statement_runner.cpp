/*
 * Turns a statement template into SQL and runs it in two passes that track quotes the same way.
 * Filling comes first and puts escaped values inside single-quoted literals; splitting then works
 * on the filled text, where the escapes keep a quote or semicolon from a value inside its literal.
 * Execution goes through the caller's handle and stops at the first error, leaving earlier
 * statements in effect.
 */
#include "fake/gateway/mysql_statement_runner.h"

namespace morvelin::fake {

std::string EscapeMySqlLiteral(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\'': out += "\\'"; break;
      case '\\': out += "\\\\"; break;
      case '\0': out += "\\0"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

Result<std::string> FillMySqlStatements(std::string_view statements, const std::map<std::string, std::string>& values) {
  std::string out;
  char quote = 0;  // the quote we are inside, or 0
  for (size_t i = 0; i < statements.size();) {
    // Tested before the quote tracking. The escaped value goes straight to the output and is not
    // scanned again, so a value containing {{x}} stays as text and its quotes cannot change the
    // state.
    if (statements.substr(i, 2) == "{{") {
      size_t end = statements.find("}}", i + 2);
      if (end == std::string_view::npos) return Fail("unclosed placeholder");
      const std::string name(statements.substr(i + 2, end - i - 2));
      auto it = values.find(name);
      if (it == values.end()) return Fail("unknown placeholder {{{{{}}}}}", name);
      if (quote != '\'') return Fail("placeholder {{{{{}}}}} outside a single-quoted literal", name);
      out += EscapeMySqlLiteral(it->second);
      i = end + 2;
      continue;
    }
    const char c = statements[i];
    // The backslash and the next character are copied as a pair, so \' does not end the literal.
    if (quote != 0 && c == '\\' && i + 1 < statements.size()) {
      out += statements.substr(i, 2);
      i += 2;
      continue;
    }
    // Another kind of quote inside a literal is plain text. A doubled '' closes and reopens, which
    // ends in the same state.
    if (quote == 0 && (c == '\'' || c == '"' || c == '`')) {
      quote = c;
    } else if (quote != 0 && c == quote) {
      quote = 0;
    }
    out += c;
    ++i;
  }
  if (quote != 0) return Fail("unterminated quoted literal");
  return out;
}

std::vector<std::string> SplitMySqlStatements(std::string_view sql) {
  std::vector<std::string> out;
  std::string cur;
  char quote = 0;
  auto flush = [&] {
    size_t b = cur.find_first_not_of(" \t\r\n");
    size_t e = cur.find_last_not_of(" \t\r\n");
    if (b != std::string::npos) out.push_back(cur.substr(b, e - b + 1));
    cur.clear();
  };
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote != 0 && c == '\\' && i + 1 < sql.size()) {
      cur += c;
      cur += sql[++i];
      continue;
    }
    if (quote == 0 && c == ';') {
      flush();
      continue;
    }
    if (quote == 0 && (c == '\'' || c == '"' || c == '`')) {
      quote = c;
    } else if (quote != 0 && c == quote) {
      quote = 0;
    }
    cur += c;
  }
  // The last statement may lack a semicolon.
  flush();
  return out;
}

Result<void> RunMySqlStatements(sqldb::SqlDB& db, std::string_view sql) {
  for (const auto& statement : SplitMySqlStatements(sql)) {
    if (auto r = db.Exec(statement); !r) return Fail(Wrapf(r.error(), "statement failed: {}"));
  }
  return {};
}

}  // namespace morvelin::fake
