// What a gateway does with a PostgreSQL producer's statements, for the tests
// that run the statements a command sends on a real server: each
// placeholder is filled for the place it stands in (inside '...' the value
// with ' doubled, inside "..." with " doubled, outside quotes as a whole
// double-quoted identifier), and the statements run one by one, each sent
// alone so that no value can add a statement.
//
//   MORVELIN_TRY(sql, fake::FillPostgresStatements(sent, {{"name", user}, {"password", pw}}));
//   MORVELIN_TRY(pg, fake::PgConn::Connect(opts));
//   MORVELIN_TRY_VOID(fake::RunPostgresStatements(*pg, sql));
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

struct pg_conn;

namespace morvelin::fake {

// ' doubled, for a '...' literal.
std::string EscapePgLiteral(std::string_view value);
// The value as one double-quoted identifier.
std::string QuotePgIdentifier(std::string_view value);

// The statements with each placeholder replaced. An unknown placeholder, a
// value with a NUL byte, and a placeholder inside an E'...' string or a
// dollar-quoted body (whose escaping rules differ) fail.
Result<std::string> FillPostgresStatements(std::string_view statements,
                                           const std::map<std::string, std::string>& values);

// The statements between the semicolons outside quotes, trimmed; empty ones
// are dropped.
std::vector<std::string> SplitPostgresStatements(std::string_view sql);

struct PgOptions {
  std::string host = "127.0.0.1";
  int port = 5432;
  std::string user;
  std::string password;
  std::string database = "postgres";
};

// One libpq connection.
class PgConn {
 public:
  static Result<std::unique_ptr<PgConn>> Connect(const PgOptions& o);
  ~PgConn();
  PgConn(const PgConn&) = delete;
  PgConn& operator=(const PgConn&) = delete;

  // One statement; several in one text are refused by the server.
  Result<void> Exec(const std::string& sql);
  // The rows of one statement with its parameters ($1, $2, ...) sent apart.
  Result<std::vector<std::vector<std::optional<std::string>>>> Query(const std::string& sql,
                                                                     const std::vector<std::string>& params = {});

 private:
  explicit PgConn(pg_conn* c) : conn_(c) {}
  pg_conn* conn_;
};

// Runs each statement in order; the first failure stops.
Result<void> RunPostgresStatements(PgConn& db, std::string_view sql);

}  // namespace morvelin::fake
