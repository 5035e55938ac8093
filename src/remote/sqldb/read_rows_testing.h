// Tests: every row of a query on a pool, read as the engine reads them
// (QueryRowsContext), each value with its kind.
//
//   auto rows = sqldb::testing::ReadValueRows(*pool, "SELECT 1");
//   EXPECT_EQ(rows->values[0][0], sqldb::Value::Of(sqldb::ValueKind::Integer, "1"));
#pragma once

#include <string>

#include "core/error.h"
#include "remote/sqldb/db.h"

namespace morvelin::sqldb::testing {

inline Result<ValueRows> ReadValueRows(SqlDB& pool, const std::string& sql,
                                       const http_ex::CancelContext& ctx = http_ex::CancelContext::Background()) {
  MORVELIN_TRY(rows, pool.QueryRowsContext(ctx, sql));
  ValueRows out;
  std::string err;
  if (!rows->Columns(&out.columns, &err)) return Fail(Errorf(err));
  while (rows->Next(&err)) {
    ValueRow row;
    if (!rows->Scan(&row, &err)) return Fail(Errorf(err));
    out.values.push_back(std::move(row));
  }
  if (!err.empty()) return Fail(Errorf(err));
  return out;
}

}  // namespace morvelin::sqldb::testing
