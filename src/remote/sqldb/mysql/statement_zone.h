// The time zone a MySQL statement gives its own TIMESTAMP values, as its
// text says before it runs: MariaDB's leading `SET STATEMENT var = value
// [, ...] FOR statement` sets variables for that statement alone, and the
// server writes the statement's TIMESTAMP values in the time_zone it names.
// What follows FOR is read positively: only a statement that runs no other
// statement but through stored functions takes the clause's zone. Built
// into the MySQL module; the tests call it directly.
//
//   StatementZone z = StatementZoneOf("SET STATEMENT time_zone='+09:00' FOR SELECT ts FROM t", "time_zone");
//   z.kind == StatementZone::Kind::Own, z.zone == "+09:00"
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
    // name, a text whose reading depends on the session's sql_mode, a
    // clause that sets time_zone over a statement that may run others (a
    // procedure, a compound statement, a text EXECUTE runs, a statement it
    // does not know), a clause of a variable that turns the server's
    // reports of the session on or off, or of one the session reports
    // (whose mark hides a change of the zone), a statement EXECUTE runs
    // other than a quoted text where the session does not report its zone.
    Unclear,
  };
  Kind kind = Kind::Session;
  std::string zone;
  std::string why;
  // Whether the statement begins with a SET STATEMENT clause (understood).
  // One that sets a tracked variable marks the session's variables as
  // changed while it runs; one of untracked variables alone marks nothing.
  bool setStatement = false;
  // The variables that clause sets, as written (a structured one as
  // "name.component"), in order.
  std::vector<std::string> sets;
};

// `tracked`: what the session reports of its variables, as last asked (its
// session_track_system_variables; empty where the server sends no reports).
StatementZone StatementZoneOf(std::string_view sql, std::string_view tracked);

// Whether a session whose session_track_system_variables is `tracked` (the
// server's list, names parted by commas; "*" for every variable) reports
// changes of `variable`. Names compare in any case.
bool TracksVariable(std::string_view tracked, std::string_view variable);

}  // namespace morvelin::sqldb
