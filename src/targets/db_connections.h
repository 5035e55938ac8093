// Connections to the database engines of database targets that only a
// gateway reaches (SQL Server, HANA). Each builder returns a connection that
// has answered a ping, or an error with nothing left open; the caller closes
// what it gets.
#pragma once

#include <memory>

#include "core/error.h"
#include "infra/types/target_details.h"
#include "remote/sqldb/db.h"

namespace morvelin::targets {

// The HANA handle of the record's configuration; close it with DB::Close.
Result<std::shared_ptr<sqldb::DB>> HanaDbConnectionFromTarget(const types::DbTargetDetails& d);

}  // namespace morvelin::targets
