// The time zone a MySQL statement gives its own TIMESTAMP values, as its
// text says before it runs: MariaDB's leading `SET STATEMENT var = value
// [, ...] FOR statement` sets variables for that statement alone, and the
// server writes the statement's TIMESTAMP values in the time_zone it names.
// Built into the MySQL module; the tests call it directly.
//
//   StatementZone z = StatementZoneOf("SET STATEMENT time_zone='+09:00' FOR SELECT ts FROM t");
//   z.kind == StatementZone::Kind::Own, z.zone == "+09:00"
#pragma once

#include <string>
#include <string_view>

namespace morvelin::sqldb {

struct StatementZone {
  enum class Kind {
    // The statement names no time_zone of its own: the session's holds.
    Session,
    // Its SET STATEMENT clause sets time_zone to `zone` (the last value
    // where it is named twice, as the server takes it).
    Own,
    // Its zone cannot be told from its text (`why` says what stands in the
    // way): an executable comment before it, a value that is no plain
    // name, a text whose reading depends on the session's sql_mode.
    Unclear,
  };
  Kind kind = Kind::Session;
  std::string zone;
  std::string why;
  // Whether the statement begins with a SET STATEMENT clause (understood).
  // One that sets a tracked variable marks the session's variables as
  // changed while it runs; one of untracked variables alone marks nothing.
  bool setStatement = false;
};

StatementZone StatementZoneOf(std::string_view sql);

}  // namespace morvelin::sqldb
