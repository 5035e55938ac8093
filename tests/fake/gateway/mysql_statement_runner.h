// What a gateway does with a MySQL producer's statements, for the tests that
// run the statements a command sends on a real server: every placeholder
// ({{name}}, {{password}}, ...) is filled with its value escaped for the
// single-quoted literal it stands in, and the statements are run one by one
// through the MySQL handle. A placeholder outside a quoted literal is
// refused, so no value can ever become SQL.
//
//   MORVELIN_TRY(sql, fake::FillMySqlStatements(sent, {{"name", user}, {"password", pw}}));
//   MORVELIN_TRY_VOID(fake::RunMySqlStatements(*db, sql));
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "remote/sqldb/db.h"

namespace morvelin::fake {

// A MySQL single-quoted string literal's content: ' and \ escaped (NUL and
// line breaks too).
std::string EscapeMySqlLiteral(std::string_view value);

// The statements with each placeholder replaced; an unknown placeholder or
// one outside a single-quoted literal fails.
Result<std::string> FillMySqlStatements(std::string_view statements, const std::map<std::string, std::string>& values);

// The statements between the semicolons that stand outside quotes, trimmed;
// empty ones are dropped.
std::vector<std::string> SplitMySqlStatements(std::string_view sql);

// Runs each statement in order; the first failure stops.
Result<void> RunMySqlStatements(sqldb::SqlDB& db, std::string_view sql);

}  // namespace morvelin::fake
