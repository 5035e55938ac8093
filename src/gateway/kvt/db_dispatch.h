// Running an accepted payload against its target: the database kinds run it
// through their connectors with the same row and size limits, the service
// kinds hand it to the service executor, and the remote-host kinds and
// every unknown type are refused as the caller's input.
//
//   auto out = DispatchTargetQuery(ctx, "postgres", &details, credentialsJSON, "select 1");
//   if (out.err) ...   // out.rows may still hold what a service executor gave
//
// The statement is not restricted here: what may run was decided by the
// policy before, and by the rights of the secret's database account.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "gateway/kvt/service_executor.h"
#include "infra/http_ex/context.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/target_details.h"
#include "infra/types/targets.h"
#include "remote/sqldb/driver.h"

namespace morvelin::kvt {

inline constexpr int kMaxQueryRows = 10000;
inline constexpr int64_t kMaxQueryBytes = 10485760;

ExecutorOutcome DispatchTargetQuery(const http_ex::CancelContext& ctx, std::string_view targetType,
                                    const types::GetTargetDetailsOutput* details, std::string_view credentialsJSON,
                                    const std::string& payload);

// The credentials JSON of a rotated secret's value: "user", "password"
// (when set), "ttl_in_minutes" and "id" (both empty), "private_key" (when
// set).
Result<std::string> RotatedSecretValueToCredentialsJSON(const types::RotatedSecretValue& value);

// Gives a cloud's fresh credentials time to take effect: 10 seconds for
// "azure", 5 for every other type, less when the context ends first.
void WaitForCloudCredsPropagation(const http_ex::CancelContext& ctx, std::string_view targetType);

// How a SQL column's text is read into a row value (sqldb::Value's kinds).
using SqlValueKind = sqldb::ValueKind;

// What one statement returned whole: the column names, how each is read,
// and the rows as the driver's text (nullopt: SQL NULL; Bytes in
// PostgreSQL's hex form or as they are).
struct SqlResult {
  std::vector<std::string> columns;
  std::vector<SqlValueKind> kinds;  // Text for every column when empty
  std::vector<std::vector<std::optional<std::string>>> values;
};

// A statement's rows as the driver reads them: the column names, then one
// row at a time. Next is false at the end of the rows and when they cannot
// be read on (Err then says why).
class SqlRows {
 public:
  virtual ~SqlRows() = default;
  virtual Result<std::vector<std::string>> Columns() = 0;
  virtual bool Next() = 0;
  // The row Next moved to, each value with its kind, into *row (whose
  // room is kept from row to row).
  virtual Result<void> Scan(sqldb::ValueRow* row) = 0;
  virtual std::optional<Error> Err() = 0;
  // True when Next ended on a row the driver refused for being longer than
  // the byte limit allows.
  virtual bool PastByteLimit() { return false; }
};

// A connection opened for one statement: its rows returned whole (`query`)
// or read one by one (`rows`, which the executor takes when it is set).
// `release` closes it whatever the statement's outcome, after the rows are
// gone.
struct SqlConnection {
  std::function<Result<SqlResult>(const http_ex::CancelContext&, const std::string&)> query;
  std::function<Result<std::unique_ptr<SqlRows>>(const http_ex::CancelContext&, const std::string&)> rows;
  std::function<void()> release;
};

// The connectors behind the dispatch. The defaults are the target
// connectors; tests put recording stubs in their place.
struct DbConnectors {
  // The connection of a SQL type, its failure already worded
  // ("failed to connect to Postgres: ...").
  // Its login and first ping run under the caller's context.
  std::function<Result<SqlConnection>(const http_ex::CancelContext&, std::string_view type,
                                      const types::DbTargetDetails&)>
      sql;
  std::function<Result<std::vector<ResultRow>>(const http_ex::CancelContext&, const types::MongoDBTargetDetails&,
                                               const std::string&, int, int64_t)>
      mongo;
  std::function<Result<std::vector<ResultRow>>(const http_ex::CancelContext&, const types::DbTargetDetails&,
                                               const std::string&, int, int64_t)>
      redis, cassandra;
  std::function<ExecutorOutcome(const http_ex::CancelContext&, std::string_view, const types::TargetTypeDetailsInput*,
                                std::string_view, const std::string&)>
      service;
  std::function<void(const http_ex::CancelContext&, std::string_view)> waitForCloud;
};
DbConnectors DefaultDbConnectors();
// Replaces the connectors; returns the ones before.
DbConnectors SetDbConnectorsForTests(DbConnectors c);

// Runs one statement on an opened connection with the row and size limits.
Result<std::vector<ResultRow>> executeSQLQuery(const http_ex::CancelContext& ctx, SqlConnection& conn,
                                               const std::string& payload);

}  // namespace morvelin::kvt
