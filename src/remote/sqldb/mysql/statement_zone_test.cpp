// The zone a statement's own text gives its TIMESTAMP values: a leading
// SET STATEMENT clause in the forms the server takes, and each text whose
// zone cannot be read from it with the reason given.
#include "remote/sqldb/mysql/statement_zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "remote/sqldb/mysql/mariadb_testing.h"

namespace morvelin::sqldb {
namespace {

using Kind = StatementZone::Kind;
using namespace std::string_literals;

// What a MariaDB 10.11 session reports of its variables by default.
constexpr const char* kDefaultReports =
    "autocommit,character_set_client,character_set_connection,character_set_results,time_zone";
const std::string kExecute = "it runs a statement given as text, whose own clause cannot be read";
const std::string kProcedure =
    "its SET STATEMENT clause sets time_zone for a procedure, whose statements may set it again";
const std::string kCompound =
    "its SET STATEMENT clause sets time_zone for a compound statement, whose statements may set it again";
const std::string kOther =
    "its SET STATEMENT clause sets time_zone for a statement other than SELECT, WITH, VALUES, TABLE, DO or "
    "SET, which may run statements of its own";
const std::string kReported =
    "its SET STATEMENT clause sets a variable the session reports, and the mark the server leaves for it "
    "hides a change of time_zone within the statement";

TEST(StatementZone, TheLeadingClauseNamesTheStatementsZone) {
  const std::string kUnread = "its SET STATEMENT clause could not be read";
  const std::string kExpression = "its SET STATEMENT clause sets time_zone to an expression";
  const std::string kBackslash =
      "a quoted text in its SET STATEMENT clause holds a backslash, which the session's sql_mode reads";
  const std::string kRuns = "it begins with a comment the server runs";
  const std::string kRunsWithin = "its SET STATEMENT clause holds a comment the server runs";
  const std::string kNested =
      "it nests one SET STATEMENT clause in another, and the server runs the statement with the "
      "innermost clause's variables alone";
  const std::string kStray =
      "its SET STATEMENT clause holds a control byte, DEL or a byte above 0x7F outside quotes";
  const std::string kStrayFirst = "it begins with a control byte, DEL or a byte above 0x7F";
  const std::string kDigit = "its SET STATEMENT clause sets time_zone to a value that begins with a digit";
  const std::string kTracking =
      "its SET STATEMENT clause sets a session_track_ variable, which decides what the server reports of the "
      "session";
  // What the server reads past the clause of this test's rows.
  const std::string kThenUtc = " FOR SELECT 1\n, time_zone='+00:00' FOR SELECT ts FROM t";
  const struct {
    std::string sql;
    Kind kind;
    std::string zoneOrWhy;
    bool setStatement;
  } cases[] = {
      {"SELECT ts FROM t", Kind::Session, "", false},
      {"SET time_zone = '+09:00'", Kind::Session, "", false},
      {"  /* a note */ select ts from t", Kind::Session, "", false},
      {"SET STATEMENT time_zone = '+09:00' FOR SELECT ts FROM t", Kind::Own, "+09:00", true},
      {"set statement TIME_ZONE='Asia/Tokyo' for select ts from t", Kind::Own, "Asia/Tokyo", true},
      {"SET STATEMENT `time_zone` := \"-03:30\" FOR SELECT 1", Kind::Own, "-03:30", true},
      {"SET STATEMENT time_zone=SYSTEM FOR SELECT 1", Kind::Own, "SYSTEM", true},
      {"SET STATEMENT time_zone='Odd''s/Zone' FOR SELECT 1", Kind::Own, "Odd's/Zone", true},
      // Comments of every kind between the tokens.
      {"-- first\n# second\n/* third */SET/**/STATEMENT /* x */ time_zone /* y */ = /* z */ '+05:45' -- w\n "
       "FOR "
       "SELECT 1",
       Kind::Own, "+05:45", true},
      // Several variables, expressions and parentheses among them; the
      // last time_zone wins, as on the server.
      {"SET STATEMENT max_statement_time = (1 + 2), sql_mode = 'ANSI', time_zone = '+01:00', "
       "time_zone = '+07:00', optimizer_switch='index_merge=off' FOR SELECT 1",
       Kind::Own, "+07:00", true},
      {"SET STATEMENT max_statement_time = 10 FOR SELECT ts FROM t", Kind::Session, "", true},
      {"SET STATEMENT sql_mode = CONCAT(@@sql_mode, ',ANSI') FOR SELECT 1", Kind::Session, "", true},
      // A structured variable is not the zone.
      {"SET STATEMENT time_zone.x = '+09:00' FOR SELECT 1", Kind::Session, "", true},
      // What cannot be read from the text.
      {"SET STATEMENT time_zone = DEFAULT FOR SELECT 1", Kind::Unclear,
       "its SET STATEMENT clause sets time_zone to DEFAULT", false},
      {"SET STATEMENT time_zone = CONCAT('+0', '9:00') FOR SELECT 1", Kind::Unclear, kExpression, false},
      {"SET STATEMENT time_zone = @zone FOR SELECT 1", Kind::Unclear, kExpression, false},
      {"SET STATEMENT time_zone = _utf8mb4'+09:00' FOR SELECT 1", Kind::Unclear, kExpression, false},
      {"SET STATEMENT time_zone = '+09' ':00' FOR SELECT 1", Kind::Unclear, kExpression, false},
      {"SET STATEMENT time_zone = '+09:00'", Kind::Unclear, kUnread, false},
      {"SET STATEMENT time_zone = 'a\\'b' FOR SELECT 1", Kind::Unclear, kBackslash, false},
      {"SET STATEMENT sql_mode = 'a\\' FOR SELECT 1", Kind::Unclear, kBackslash, false},
      {"SET STATEMENT sql_mode = 'ANSI' SELECT 1", Kind::Unclear, kUnread, false},
      {"SET STATEMENT = 1 FOR SELECT 1", Kind::Unclear, kUnread, false},
      {"SET STATEMENT sql_mode = 'never ends FOR SELECT 1", Kind::Unclear,
       "a quoted text in its SET STATEMENT clause does not end", false},
      {"/*!100000 SET STATEMENT time_zone='+09:00' FOR */ SELECT ts FROM t", Kind::Unclear, kRuns, false},
      {"/*M!100000 SET STATEMENT time_zone='+09:00' FOR */ SELECT ts FROM t", Kind::Unclear, kRuns, false},
      {"SET STATEMENT /*! time_zone='+09:00', */ sql_mode='' FOR SELECT 1", Kind::Unclear, kRunsWithin,
       false},
      {"SET STATEMENT time_zone='+09:00' FOR /*!100000 SET STATEMENT sql_mode='' FOR */ SELECT 1",
       Kind::Unclear, kRunsWithin, false},
      // A SET STATEMENT after FOR: the server takes the innermost clause's
      // variables alone, whichever of them name time_zone.
      {"SET STATEMENT time_zone='+09:00' FOR SET STATEMENT time_zone='+01:00' FOR SELECT ts FROM t",
       Kind::Unclear, kNested, false},
      {"SET STATEMENT sql_mode='' FOR SET STATEMENT time_zone='+01:00' FOR SELECT ts FROM t", Kind::Unclear,
       kNested, false},
      {"SET STATEMENT time_zone='+09:00' FOR SET STATEMENT sql_mode='' FOR SELECT ts FROM t", Kind::Unclear,
       kNested, false},
      {"SET STATEMENT time_zone='+09:00' FOR SET STATEMENT time_zone='+05:00' FOR SET STATEMENT "
       "time_zone='-07:00' "
       "FOR SELECT ts FROM t",
       Kind::Unclear, kNested, false},
      {"SET STATEMENT max_statement_time=10 FOR -- the inner one\n/* c */ set\n# c\n Statement "
       "time_zone='+01:00' "
       "FOR SELECT ts FROM t",
       Kind::Unclear, kNested, false},
      // A plain SET after FOR is the statement, not a clause.
      {"SET STATEMENT time_zone='+09:00' FOR SET time_zone='+01:00'", Kind::Own, "+09:00", true},
      {"SET STATEMENT time_zone='+09:00' FOR SETTINGS", Kind::Unclear, kOther, false},
      // `--` begins a comment before white space, any control byte and DEL
      // (the server reads on to the line end), and before the end.
      {"SET STATEMENT max_statement_time=0 --\x7f" + kThenUtc, Kind::Own, "+00:00", true},
      {"SET STATEMENT max_statement_time=0 --\x01" + kThenUtc, Kind::Own, "+00:00", true},
      {"SET STATEMENT max_statement_time=0 --\x1f" + kThenUtc, Kind::Own, "+00:00", true},
      {"SET STATEMENT max_statement_time=0 --\t" + kThenUtc, Kind::Own, "+00:00", true},
      {"SET STATEMENT time_zone='+09:00' FOR SELECT 1 --", Kind::Own, "+09:00", true},
      // Before anything else it is two minus signs.
      {"SET STATEMENT max_statement_time=1--1, time_zone='+02:00' FOR SELECT 1", Kind::Own, "+02:00", true},
      // Before a byte above 0x7F it is one in latin1 (0xA0 is white space
      // there) and none in UTF-8; before NUL, the server's text ends.
      {"SET STATEMENT max_statement_time=0 --\xa0" + kThenUtc, Kind::Unclear, kStray, false},
      {"SET STATEMENT max_statement_time=0 --"s + '\0' + kThenUtc, Kind::Unclear, kStray, false},
      {"SET STATEMENT max_statement_time=0 # a NUL\0 ends it\n, time_zone='+00:00' FOR SELECT 1"s,
       Kind::Unclear, kStray, false},
      // Any other byte outside quotes that is neither printable ASCII nor
      // the server's white space.
      {"SET STATEMENT\x01time_zone='+09:00' FOR SELECT 1", Kind::Unclear, kStray, false},
      {"SET STATEMENT time_zone='+09:00'\x7f FOR SELECT 1", Kind::Unclear, kStray, false},
      {"SET STATEMENT time_zone='+09:00'\xa0"
       "FOR SELECT 1",
       Kind::Unclear, kStray, false},
      {"SET STATEMENT max_statement_time=0\xa0, time_zone='+09:00' FOR SELECT 1", Kind::Unclear, kStray,
       false},
      {"SET STATEMENT time_zone='+09:00' FOR\xa0SET STATEMENT sql_mode='' FOR SELECT 1", Kind::Unclear,
       kStray, false},
      {"\xa0SET STATEMENT time_zone='+09:00' FOR SELECT 1", Kind::Unclear, kStrayFirst, false},
      {"/* a note */\x0eSET STATEMENT time_zone='+09:00' FOR SELECT 1", Kind::Unclear, kStrayFirst, false},
      {"SET STATEMENT time_zone=\xc3\xa9 FOR SELECT 1", Kind::Unclear, kStray, false},
      {"SET STATEMENT `time_zone\x81` = '+09:00' FOR SELECT 1", Kind::Unclear,
       "a quoted name in its SET STATEMENT clause holds a byte above 0x7F, which the session's character set "
       "reads",
       false},
      // Bytes above 0x7F in a quoted text, past the clause, and the server's
      // white space are read.
      {"SET STATEMENT sql_mode='\xc3\xa9',\ftime_zone\v=\r'+09:00' FOR SELECT '\xa0' \x01", Kind::Own,
       "+09:00", true},
      {"SELECT ts FROM t WHERE c = '\xa0'", Kind::Session, "", false},
      // A value of time_zone that is neither a quoted text nor a plain name:
      // a number, a hexadecimal text (the server's text "+00:00"), a word
      // the server makes a value of.
      {"SET STATEMENT time_zone=0x2B30303A3030 FOR SELECT ts FROM t", Kind::Unclear, kDigit, false},
      {"SET STATEMENT time_zone=X'2B30303A3030' FOR SELECT ts FROM t", Kind::Unclear, kExpression, false},
      {"SET STATEMENT time_zone=5 FOR SELECT ts FROM t", Kind::Unclear, kDigit, false},
      {"SET STATEMENT time_zone=1e1, sql_mode='' FOR SELECT ts FROM t", Kind::Unclear, kDigit, false},
      {"SET STATEMENT time_zone=1abc FOR SELECT ts FROM t", Kind::Unclear, kDigit, false},
      {"SET STATEMENT time_zone=current_user FOR SELECT ts FROM t", Kind::Unclear,
       "its SET STATEMENT clause sets time_zone to CURRENT_USER", false},
      {"SET STATEMENT time_zone=Null FOR SELECT ts FROM t", Kind::Unclear,
       "its SET STATEMENT clause sets time_zone to NULL", false},
      // A backquoted name is its text.
      {"SET STATEMENT time_zone=`+09:00` FOR SELECT ts FROM t", Kind::Own, "+09:00", true},
      // FOR after `@` or `.` is a name the server reads on.
      {"SET STATEMENT max_statement_time=@FOR IS NULL, time_zone='+01:00' FOR SELECT ts FROM t", Kind::Own,
       "+01:00", true},
      {"SET STATEMENT max_statement_time=@a.FOR IS NULL, time_zone='+01:00' FOR SELECT ts FROM t", Kind::Own,
       "+01:00", true},
      {"SET STATEMENT max_statement_time=@ FOR IS NULL, time_zone='+01:00' FOR SELECT ts FROM t",
       Kind::Unclear, kUnread, false},
      {"SET STATEMENT max_statement_time=t.FOR IS NULL, time_zone='+01:00' FOR SELECT ts FROM t",
       Kind::Unclear, kUnread, false},
      {"SELECT /*+ SET_VAR(time_zone = '+09:00') */ ts FROM t", Kind::Unclear,
       "an optimizer hint of it names time_zone", false},
      {"SELECT /*+ MAX_EXECUTION_TIME(100) */ ts FROM t", Kind::Session, "", false},
      // A clause over a statement given as text, which may hold a clause
      // of its own; without a clause such a statement is the session's.
      {"SET STATEMENT time_zone='+09:00' FOR EXECUTE IMMEDIATE 'SET STATEMENT time_zone=''+01:00'' FOR "
       "SELECT ts FROM s'",
       Kind::Unclear, kExecute, false},
      {"SET STATEMENT max_statement_time=10 FOR -- the text\n/* c */ execute\tp", Kind::Unclear, kExecute,
       false},
      {"SET STATEMENT max_statement_time=10 FOR EXECUTE IMMEDIATE CONCAT('SELECT ', 'ts FROM t')",
       Kind::Unclear, kExecute, false},
      {"EXECUTE IMMEDIATE 'SET STATEMENT time_zone=''+01:00'' FOR SELECT ts FROM s'", Kind::Session, "",
       false},
      {"SET STATEMENT time_zone='+09:00' FOR EXECUTED", Kind::Unclear, kOther, false},
      // Under a clause that sets time_zone, only a statement that runs no
      // other statement but through stored functions takes its zone.
      {"SET STATEMENT time_zone='+09:00' FOR WITH s AS (SELECT ts FROM t) SELECT ts FROM s", Kind::Own,
       "+09:00", true},
      {"SET STATEMENT time_zone='+09:00' FOR (SELECT ts FROM t) UNION (SELECT ts FROM u)", Kind::Own,
       "+09:00", true},
      {"SET STATEMENT time_zone='+09:00' FOR values (1)", Kind::Own, "+09:00", true},
      {"SET STATEMENT time_zone='+09:00' FOR TABLE t", Kind::Own, "+09:00", true},
      {"SET STATEMENT time_zone='+09:00' FOR /* c */ Do f()", Kind::Own, "+09:00", true},
      {"SET STATEMENT time_zone='+09:00' FOR CALL p()", Kind::Unclear, kProcedure, false},
      {"SET STATEMENT time_zone='SYSTEM' FOR call/**/p", Kind::Unclear, kProcedure, false},
      {"SET STATEMENT time_zone='+09:00' FOR BEGIN NOT ATOMIC SET STATEMENT time_zone='+01:00' FOR SELECT ts "
       "FROM t; END",
       Kind::Unclear, kCompound, false},
      {"SET STATEMENT time_zone='+09:00' FOR IF 1 THEN SELECT ts FROM t; END IF", Kind::Unclear, kCompound,
       false},
      {"SET STATEMENT time_zone='+09:00' FOR outer_block : BEGIN NOT ATOMIC SELECT ts FROM t; END "
       "outer_block",
       Kind::Unclear, kCompound, false},
      {"SET STATEMENT time_zone='+09:00' FOR case 1 when 1 then select ts from t; end case", Kind::Unclear,
       kCompound, false},
      {"SET STATEMENT time_zone='+09:00' FOR LOOP SELECT ts FROM t; LEAVE; END LOOP", Kind::Unclear,
       kCompound, false},
      {"SET STATEMENT time_zone='+09:00' FOR WHILE 0 DO SELECT 1; END WHILE", Kind::Unclear, kCompound,
       false},
      {"SET STATEMENT time_zone='+09:00' FOR REPEAT SELECT 1; UNTIL 1 END REPEAT", Kind::Unclear, kCompound,
       false},
      {"SET STATEMENT time_zone='+09:00' FOR FOR i IN 1..2 DO SELECT ts FROM t; END FOR", Kind::Unclear,
       kCompound, false},
      // A data change with RETURNING fires triggers.
      {"SET STATEMENT time_zone='+09:00' FOR INSERT INTO t (ts) VALUES (NOW()) RETURNING ts", Kind::Unclear,
       kOther, false},
      {"SET STATEMENT time_zone='+09:00' FOR DELETE FROM t RETURNING ts", Kind::Unclear, kOther, false},
      {"SET STATEMENT time_zone='+09:00' FOR PREPARE s FROM 'SELECT 1'", Kind::Unclear, kOther, false},
      {"SET STATEMENT time_zone='+09:00' FOR", Kind::Unclear, kUnread, false},
      {"SET STATEMENT time_zone='+09:00' FOR ;", Kind::Unclear, kUnread, false},
      // Under a clause of other variables, the server's reports and marks
      // tell.
      {"SET STATEMENT max_statement_time=10 FOR CALL p()", Kind::Session, "", true},
      {"SET STATEMENT max_statement_time=10 FOR BEGIN NOT ATOMIC SELECT ts FROM t; END", Kind::Session, "",
       true},
      // A clause that decides what the server reports of the session.
      {"SET STATEMENT time_zone='+09:00', session_track_system_variables='' FOR CALL p()", Kind::Unclear,
       kTracking, false},
      {"SET STATEMENT session_track_system_variables = 'time_zone' FOR SELECT ts FROM t", Kind::Unclear,
       kTracking, false},
      {"SET STATEMENT `Session_Track_State_Change` = OFF, time_zone='+09:00' FOR SELECT 1", Kind::Unclear,
       kTracking, false},
      {"SET STATEMENT x.session_track_schema = OFF FOR SELECT 1", Kind::Unclear, kTracking, false},
      {"SET STATEMENT session_tracks = 1 FOR SELECT 1", Kind::Session, "", true},
  };
  for (const auto& c : cases) {
    const StatementZone z = StatementZoneOf(c.sql, kDefaultReports);
    EXPECT_EQ(z.kind, c.kind) << c.sql;
    EXPECT_EQ(c.kind == Kind::Unclear ? z.why : z.zone, c.zoneOrWhy) << c.sql;
    if (c.kind != Kind::Unclear) {
      EXPECT_EQ(z.setStatement, c.setStatement) << c.sql;
    }
  }
}

// The variables a clause sets, which tell whether the mark it leaves on the
// session is its own.
TEST(StatementZone, TheClauseSaysWhichVariablesItSets) {
  const struct {
    std::string sql;
    std::vector<std::string> sets;
  } cases[] = {
      {"SELECT ts FROM t", {}},
      {"SET time_zone = '+09:00'", {}},
      {"SET STATEMENT max_statement_time = (1 + 2), `sql_mode` = 'ANSI', TIME_ZONE := '+01:00', "
       "cache.key_buffer_size = 1, time_zone = SYSTEM FOR SELECT 1",
       {"max_statement_time", "sql_mode", "TIME_ZONE", "cache.key_buffer_size", "time_zone"}},
      {"set statement optimizer_switch='index_merge=off' for call p()", {"optimizer_switch"}},
  };
  for (const auto& c : cases) EXPECT_EQ(StatementZoneOf(c.sql, kDefaultReports).sets, c.sets) << c.sql;
}

// What the session reports of its variables: a clause of a variable it
// reports (other than the zone) cannot tell, as the server's mark at the
// end is then the clause's own; where it does not report time_zone, the
// text of EXECUTE IMMEDIATE is read as the statement when it is a quoted
// text, and anything else EXECUTE runs cannot tell.
TEST(StatementZone, TheSessionsReportsDecideWhatAClauseAndExecuteTell) {
  const struct {
    std::string tracked, sql;
    Kind kind;
    std::string zoneOrWhy;
  } cases[] = {
      {kDefaultReports, "SET STATEMENT character_set_results = utf8mb4 FOR SELECT ts FROM t", Kind::Unclear,
       kReported},
      {kDefaultReports, "SET STATEMENT max_statement_time = 1, `Character_Set_Client` = latin1 FOR CALL p()",
       Kind::Unclear, kReported},
      {kDefaultReports,
       "SET STATEMENT character_set_results = utf8mb4, time_zone = '+09:00' FOR SELECT ts FROM t", Kind::Own,
       "+09:00"},
      {kDefaultReports, "SET STATEMENT max_statement_time = 1 FOR SELECT ts FROM t", Kind::Session, ""},
      {"*", "SET STATEMENT max_statement_time = 1 FOR SELECT ts FROM t", Kind::Unclear, kReported},
      {"autocommit", "SET STATEMENT character_set_results = utf8mb4 FOR SELECT ts FROM t", Kind::Session, ""},
      {"autocommit,character_set_results",
       "SET STATEMENT character_set_results = utf8mb4 FOR SELECT ts FROM t", Kind::Unclear, kReported},
      // A session that reports its zone: the server marks what a text's
      // clause sets.
      {kDefaultReports, "EXECUTE IMMEDIATE 'SET STATEMENT time_zone = ''+09:00'' FOR SELECT v FROM st'",
       Kind::Session, ""},
      {kDefaultReports, "EXECUTE IMMEDIATE CONCAT('SELECT ', 'ts FROM t')", Kind::Session, ""},
      {"*", "EXECUTE s", Kind::Session, ""},
      // One that does not.
      {"autocommit",
       "EXECUTE IMMEDIATE 'SET STATEMENT time_zone = ''+09:00'' FOR SELECT v FROM st WHERE k = 1'", Kind::Own,
       "+09:00"},
      {"",
       "execute /* c */ IMMEDIATE\n\"SET STATEMENT time_zone = 'Asia/Tokyo' FOR SELECT ts FROM t\" -- end",
       Kind::Own, "Asia/Tokyo"},
      {"", "EXECUTE IMMEDIATE 'SELECT ts FROM t'", Kind::Session, ""},
      {"", "EXECUTE IMMEDIATE 'EXECUTE IMMEDIATE ''SET STATEMENT time_zone=''''-03:30'''' FOR SELECT 1'''",
       Kind::Own, "-03:30"},
      {"", "EXECUTE IMMEDIATE 'SET STATEMENT time_zone=''+09:00'' FOR CALL p()'", Kind::Unclear, kProcedure},
      {"",
       "EXECUTE IMMEDIATE 'SET STATEMENT time_zone=''+09:00'' FOR SET STATEMENT sql_mode='''' FOR SELECT 1'",
       Kind::Unclear,
       "it nests one SET STATEMENT clause in another, and the server runs the statement with the innermost "
       "clause's variables alone"},
      {"character_set_results",
       "EXECUTE IMMEDIATE 'SET STATEMENT character_set_results=utf8mb4 FOR SELECT ts FROM t'", Kind::Unclear,
       kReported},
      {"", "EXECUTE IMMEDIATE CONCAT('SET STATEMENT time_zone=''+09:00'' FOR ', 'SELECT ts FROM t')",
       Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE @text", Kind::Unclear, kExecute},
      {"", "EXECUTE s", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE _utf8mb4'SELECT ts FROM t'", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE `SELECT ts FROM t`", Kind::Unclear, kExecute},
      // Quoted texts side by side are one text, read whole: a zone, a
      // clause or a reason may lie across them.
      {"", "EXECUTE IMMEDIATE 'SELECT ' 'ts FROM t'", Kind::Session, ""},
      {"", "EXECUTE IMMEDIATE 'SET STATEMENT time_zone=''+09' ':00'' FOR ' \"SELECT v FROM st WHERE k = 1\"",
       Kind::Own, "+09:00"},
      {"", "EXECUTE IMMEDIATE 'SET STATEMENT time_zone=''+09:00'' FOR SELECT v FROM st '/* c */'WHERE k = 1'",
       Kind::Own, "+09:00"},
      {"", "EXECUTE IMMEDIATE 'SET STATEMENT time_zone=''+09:00'' F' -- c\n'OR CALL p()'", Kind::Unclear,
       kProcedure},
      {"", "EXECUTE IMMEDIATE 'SET STATEMENT time_zone=' '''+09:00''' 'FOR SELECT 1'", Kind::Own, "+09:00"},
      {"", "EXECUTE IMMEDIATE 'SET STATEMENT time_zone=' '''+09:00''' ' || ''x'' FOR SELECT 1'", Kind::Unclear,
       "its SET STATEMENT clause sets time_zone to an expression"},
      {"", "EXECUTE IMMEDIATE 'SELECT 1' 'x' `y`", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT 1' 'x\\'", Kind::Unclear,
       "the text it runs holds a backslash, which the session's sql_mode reads"},
      {"", "EXECUTE IMMEDIATE 'SELECT 1' 'x", Kind::Unclear, "the text it runs does not end"},
      {"", "EXECUTE IMMEDIATE 'SELECT 1' CONCAT('x')", Kind::Unclear, kExecute},
      // Parameters that are numbers or quoted texts run nothing.
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 1", Kind::Session, ""},
      {"", "EXECUTE IMMEDIATE 'SET STATEMENT time_zone = ''+09:00'' FOR SELECT v FROM st WHERE k = ?' USING 1",
       Kind::Own, "+09:00"},
      {"",
       "execute immediate 'SET STATEMENT time_zone=''-03:30'' FOR SELECT ?, ?, ?'using/**/'a''b' \"c\" 'd',0 , "
       "42",
       Kind::Own, "-03:30"},
      {"", "EXECUTE IMMEDIATE 'SET STATEMENT time_zone=''+09:00'' FOR CALL p(?)' USING 1", Kind::Unclear,
       kProcedure},
      // Every literal runs nothing: NULL, a number with signs, a point or
      // an exponent, hexadecimal and binary ones, TRUE and FALSE, texts
      // with an introducer, dates and times.
      {"", "EXECUTE IMMEDIATE 'SET STATEMENT time_zone=''+09:00'' FOR SELECT ?' USING NULL", Kind::Own, "+09:00"},
      {"", "EXECUTE IMMEDIATE 'SET STATEMENT time_zone=''+09:00'' FOR SELECT ?' USING 1.5", Kind::Own, "+09:00"},
      {"",
       "EXECUTE IMMEDIATE 'SET STATEMENT time_zone=''-03:30'' FOR SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
       "?, ?, ?, ?, ?, ?, ?, ?' USING \\N, -1, + - -/**/.5, 1., 1e3, 2.5E-07, -0x1aF, X'', x'0aFf', 0b101, "
       "b'', B'1', TRUE, false, N'n''1' \"t\", _utf8mb4'1', _BINARY 0x41, _latin1 /* c */ x'41', _utf8 b'1', "
       "DATE '2020-02-29', timestamp\"2020-01-01 10:00:00\"",
       Kind::Own, "-03:30"},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING -1", Kind::Session, ""},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 1e3", Kind::Session, ""},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 0x31", Kind::Session, ""},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING _utf8mb4'1'", Kind::Session, ""},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING - -- a comment to the line's end\n1", Kind::Session, ""},
      // A parameter of any other kind is not read: a variable, a function
      // (which the server refuses there), an expression, a name (what the
      // server reads as one: 0X31, 0x, 1e, 0b2, an introducer of no
      // character set, N or x apart from their text), a text with a
      // backslash, an ODBC escape, a collation, a number or text in a
      // form the server refuses.
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING f()", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING @v", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 1 + 1", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING ~1", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING `c`", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 0X31", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 0x", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 0x1g", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 0b2", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 1e", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 1.5e", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 1e5x", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 1..5", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING .e3", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING x'ABC'", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING x '41'", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING x\"41\"", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING x'41' 'b'", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING b'102'", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING N\"x\"", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 'x' N'y'", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING _nosuch'x'", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING _utf8mb4 0x", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING _utf8mb4 N'x'", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING _utf8mb4 0x41 'b'", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING DATE'2020-01-01' 'x'", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING {d '2020-01-01'}", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 'a' COLLATE utf8mb4_bin", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING \\NULL", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING -", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING -- 1", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING -/*!1*/", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING DEFAULT", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 'a\\'', 1", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 'a", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 1,", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 1 2", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT ?' USING 1--1", Kind::Unclear, kExecute},
      // A `;` may end it, before white space and comments alone.
      {"", "EXECUTE IMMEDIATE 'SET STATEMENT time_zone=''+09:00'' FOR SELECT v FROM st WHERE k = 1';", Kind::Own,
       "+09:00"},
      {"", "EXECUTE IMMEDIATE 'SET STATEMENT time_zone=''+09:00'' FOR SELECT ?' USING 1 ; -- end\n", Kind::Own,
       "+09:00"},
      {"", "EXECUTE IMMEDIATE 'SELECT 1';;", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT 1'; SET time_zone = '+09:00'", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SELECT 1' USING;", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE ;", Kind::Unclear, kExecute},
      {"", "EXECUTE IMMEDIATE 'SET STATEMENT time_zone=''a\\b'' FOR SELECT 1'", Kind::Unclear,
       "the text it runs holds a backslash, which the session's sql_mode reads"},
      {"", "EXECUTE IMMEDIATE 'SELECT 1", Kind::Unclear, "the text it runs does not end"},
      {"", "EXECUTED", Kind::Session, ""},
      {"", "SET STATEMENT max_statement_time = 1 FOR EXECUTE IMMEDIATE 'SELECT ts FROM t'", Kind::Unclear,
       kExecute},
  };
  for (const auto& c : cases) {
    const StatementZone z = StatementZoneOf(c.sql, c.tracked);
    EXPECT_EQ(z.kind, c.kind) << c.tracked << ": " << c.sql;
    EXPECT_EQ(c.kind == Kind::Unclear ? z.why : z.zone, c.zoneOrWhy) << c.tracked << ": " << c.sql;
  }
}

// Statements of a mebibyte in the shapes that cost most: optimizer hints
// begun again and again (each `/*+` within one ends where it ends, and one
// that does not end runs to the end of the text), the same as the text
// EXECUTE IMMEDIATE runs, a mebibyte of texts side by side and of
// parameters. Each is read whole, to the answer its end gives.
TEST(StatementZone, AMebibyteOfHintsTextsOrParametersIsReadWhole) {
  const auto times = [](const std::string& piece) {
    std::string out;
    while (out.size() < (size_t{1} << 20)) out += piece;
    return out;
  };
  const std::string kHint = "an optimizer hint of it names time_zone";
  const std::string hints = times("/*+");
  const struct {
    std::string tracked, sql;
    Kind kind;
    std::string zoneOrWhy;
  } cases[] = {
      {kDefaultReports, "SELECT ts FROM t " + hints, Kind::Session, ""},
      {kDefaultReports, "SELECT ts FROM t " + hints + " SET_VAR(time_zone = '+09:00') */", Kind::Unclear, kHint},
      {kDefaultReports, "SELECT ts FROM t " + hints + "*/ WHERE time_zone = 1", Kind::Session, ""},
      {kDefaultReports, "SELECT ts FROM t " + times("/*+ */") + "/*+ SET_VAR(time_zone = '+09:00') */",
       Kind::Unclear, kHint},
      {"", "EXECUTE IMMEDIATE 'SELECT ts FROM t " + hints + "'", Kind::Session, ""},
      {"", "EXECUTE IMMEDIATE 'SET STATEMENT time_zone = ''+09:00'' FOR SELECT ts FROM t " + hints + "'", Kind::Own,
       "+09:00"},
      {"", "EXECUTE IMMEDIATE 'SET STATEMENT time_zone = ''+09:00'' FOR SELECT ts FROM t' " + times("'' "),
       Kind::Own, "+09:00"},
      {"", "EXECUTE IMMEDIATE 'SET STATEMENT time_zone = ''+09:00'' FOR SELECT ts FROM t' USING " + times("1, ") + "1",
       Kind::Own, "+09:00"},
  };
  for (const auto& c : cases) {
    const StatementZone z = StatementZoneOf(c.sql, c.tracked);
    EXPECT_EQ(z.kind, c.kind) << c.sql.substr(c.sql.size() - 60);
    EXPECT_EQ(c.kind == Kind::Unclear ? z.why : z.zone, c.zoneOrWhy) << c.sql.substr(c.sql.size() - 60);
  }
}

// Which variables a session's reports name, as the server lists them.
TEST(StatementZone, TheSessionsReportsNameTheirVariables) {
  const struct {
    std::string tracked, variable;
    bool reported;
  } cases[] = {
      {"autocommit,character_set_client,character_set_connection,character_set_results,time_zone", "time_zone",
       true},
      {"autocommit,character_set_client", "time_zone", false},
      {"", "time_zone", false},
      {"*", "time_zone", true},
      {"*", "max_statement_time", true},
      {"TIME_ZONE", "time_zone", true},
      {" autocommit , time_zone ", "Time_Zone", true},
      {"time_zones,xtime_zone", "time_zone", false},
      {"time_zone", "", false},
      {",,", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TracksVariable(c.tracked, c.variable), c.reported) << c.tracked << " / " << c.variable;
}

// A seeded table of parameters for EXECUTE IMMEDIATE's USING: literals of
// every form the server's grammar has, written in the ways it allows
// (signs, white space and comments where tokens may part, letters in
// either case), and near misses made from them by one byte taken out, put
// in or changed. The forms hold no comma, line end, `#` or `-- ` outside
// quotes (one form to a line of the server's client), their quotes end,
// a backslash only as \N, and a sign only before the form or in an
// exponent: each is one parameter, never an expression of several.
class parameterForms {
 public:
  explicit parameterForms(uint32_t seed) : rng_(seed) {}

  std::string Literal() {
    std::string out;
    if (chance(3)) {
      for (int n = pick(1, 3); n > 0; --n) out += std::string(1, "+-"[pick(0, 1)]) + gap(false);
    }
    switch (pick(0, 10)) {
      case 0: return out + number();
      case 1: return out + "0x" + digits(pick(1, 12), "0123456789abcdefABCDEF");
      case 2: return out + "0b" + digits(pick(1, 12), "01");
      case 3: return out + std::string(1, "xX"[pick(0, 1)]) + "'" + asciiHex(pick(0, 5)) + "'";
      case 4: return out + std::string(1, "bB"[pick(0, 1)]) + "'" + digits(pick(0, 10), "01") + "'";
      case 5: return out + anyCase(std::vector<std::string>{"NULL", "TRUE", "FALSE", "\\N"}[pick(0, 3)]);
      case 6: return out + texts();
      case 7: return out + std::string(1, "Nn"[pick(0, 1)]) + quoted('\'') + (chance(2) ? gap(true) + texts() : "");
      case 8: return out + temporal();
      default: {
        out += "_" + anyCase(kIntroducers[pick(0, static_cast<int>(std::size(kIntroducers)) - 1)]) + gap(false);
        switch (pick(0, 4)) {
          case 0: return out + std::string(1, "xX"[pick(0, 1)]) + "'" + asciiHex(pick(0, 3)) + "'";
          case 1: return out + std::string(1, "bB"[pick(0, 1)]) + "'0" + digits(pick(0, 6), "01") + "'";
          case 2: return out + "0x" + asciiHex(pick(1, 3));
          case 3: return out + "0b0" + digits(pick(0, 6), "01");
          default: return out + texts();
        }
      }
    }
  }

  // A literal with one byte taken out, put in or changed; "" where that
  // breaks the rules above (a comment among them).
  std::string NearMiss() {
    std::string f = Literal();
    const size_t at = static_cast<size_t>(pick(0, static_cast<int>(f.size()) - 1));
    static constexpr std::string_view kBytes = "0123456789abcdefxXbBeEnN._$ '\"";
    const char c = kBytes[static_cast<size_t>(pick(0, static_cast<int>(kBytes.size()) - 1))];
    switch (pick(0, 2)) {
      case 0: f.erase(at, 1); break;
      case 1: f.insert(at, 1, c); break;
      default: f[at] = c;
    }
    return Fits(f) ? f : "";
  }

  // Whether `f` keeps the rules of the table.
  static bool Fits(const std::string& f) {
    if (f.empty() || f.find("-- ") != std::string::npos || f.find('\n') != std::string::npos) return false;
    char in = 0;  // the quote the scan is within
    size_t lead = 0;
    // The length of the comment at i, one of those gap() writes; 0 if none.
    const auto comment = [&](size_t i) -> size_t {
      if (f.compare(i, 4, "/**/") == 0) return 4;
      if (f.compare(i, 7, "/* c */") == 0) return 7;
      return 0;
    };
    while (lead < f.size() && (f[lead] == '+' || f[lead] == '-' || f[lead] == ' ' || comment(lead) > 0))
      lead += std::max<size_t>(comment(lead), 1);
    static const std::regex kMantissa("[0-9]*\\.?[0-9]*[eE]");
    for (size_t i = 0; i < f.size(); ++i) {
      const char c = f[i];
      if (in != 0) {
        if (c == in) in = 0;  // a doubled quote leaves and enters again
        continue;
      }
      if (c == '\'' || c == '"') in = c;
      if (const size_t n = comment(i)) {
        i += n - 1;
        continue;
      }
      // No comment but those, whole: a broken one would run on past the
      // form's line.
      if (c == ',' || c == '#' || c == '`' || c == '/' || c == '*') return false;
      if (c == '\\' && f.compare(i, 2, "\\N") != 0) return false;
      if ((c == '+' || c == '-') && i >= lead && !std::regex_match(f.substr(lead, i - lead), kMantissa)) return false;
    }
    return in == 0;
  }

 private:
  // The server's character sets, utf8 and filename, and names of none.
  static constexpr const char* kIntroducers[] = {
      "utf8mb4", "utf8mb3", "utf8", "latin1", "binary", "ascii", "ucs2", "utf16", "utf16le", "utf32",
      "cp1250", "cp932",   "sjis", "big5",   "gbk",    "koi8r", "swe7", "filename", "eucjpms", "armscii8",
      "geostd8", "utf8mb5", "latin9", "nosuch", "utf", "bin"};

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int in) { return pick(1, in) == 1; }

  std::string digits(int n, std::string_view of) {
    std::string out;
    for (int i = 0; i < n; ++i) out += of[static_cast<size_t>(pick(0, static_cast<int>(of.size()) - 1))];
    return out;
  }
  // Bytes of printable ASCII in hexadecimal: valid in every character set.
  std::string asciiHex(int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) {
      const int b = pick(0x30, 0x7a);
      out += "0123456789abcdefABCDEF"[b >> 4];
      out += "0123456789abcdef"[b & 15];
    }
    return out;
  }
  std::string anyCase(std::string w) {
    for (char& c : w)
      if (chance(2)) c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
    return w;
  }
  // Where two tokens may part: nothing, a space or a comment; `atLeastOne`
  // where they must part.
  std::string gap(bool atLeastOne) {
    switch (pick(atLeastOne ? 1 : 0, 3)) {
      case 0: return "";
      case 1: return " ";
      case 2: return "/**/";
      default: return " /* c */ ";
    }
  }
  std::string number() {
    std::string out;
    switch (pick(0, 3)) {
      case 0: out = digits(pick(1, 30), "0123456789"); break;
      case 1: out = digits(pick(1, 8), "0123456789") + "."; break;
      case 2: out = "." + digits(pick(1, 8), "0123456789"); break;
      default: out = digits(pick(1, 8), "0123456789") + "." + digits(pick(1, 8), "0123456789");
    }
    if (chance(2)) out += std::string(1, "eE"[pick(0, 1)]) + std::string(pick(0, 2) == 0 ? "" : std::string(1, "+-"[pick(0, 1)])) + digits(pick(1, 2), "0123456789");
    return out;
  }
  std::string quoted(char q) {
    static constexpr std::string_view kText = "abcXYZ019 _-+*/.,;:!?()[]{}<>=@%&|~^'\"`";
    std::string out(1, q);
    for (int n = pick(0, 12); n > 0; --n) {
      const char c = kText[static_cast<size_t>(pick(0, static_cast<int>(kText.size()) - 1))];
      out += c;
      if (c == q) out += q;
    }
    return out + q;
  }
  std::string texts() {
    std::string out = quoted("'\""[pick(0, 1)]);
    for (int n = pick(0, 2); n > 0; --n) out += gap(true) + quoted("'\""[pick(0, 1)]);
    return out;
  }
  std::string temporal() {
    const auto two = [&](int lo, int hi) {
      const int v = pick(lo, hi);
      return std::string(v < 10 ? "0" : "") + std::to_string(v);
    };
    const std::string date = std::to_string(pick(1000, 9999)) + "-" + two(1, 12) + "-" + two(1, 28);
    const std::string time = two(0, 23) + ":" + two(0, 59) + ":" + two(0, 59);
    const char q = "'\""[pick(0, 1)];
    switch (pick(0, 2)) {
      case 0: return anyCase("DATE") + gap(false) + q + date + q;
      case 1: return anyCase("TIME") + gap(false) + q + time + q;
      default: return anyCase("TIMESTAMP") + gap(false) + q + date + " " + time + q;
    }
  }

  std::mt19937 rng_;
};

// Each form of the table as a parameter of EXECUTE IMMEDIATE, through the
// reader and through a real MariaDB server: the reader takes what the
// server reads as a literal (it runs the statement, or refuses the
// literal's value: bytes its character set lacks, a double out of range, a
// date that is none) and refuses what the server reads otherwise (a name,
// or no parameter it can parse).
TEST(StatementZone, UsingTakesTheParametersTheServerReadsAsLiterals) {
  constexpr uint32_t kSeed = 20270102;
  parameterForms gen(kSeed);
  std::vector<std::string> forms;
  std::set<std::string> seen;
  for (int i = 0; forms.size() < 300 && i < 10000; ++i) {
    std::string f = i % 2 == 0 ? gen.Literal() : gen.NearMiss();
    if (!parameterForms::Fits(f) || !seen.insert(f).second) continue;
    forms.push_back(std::move(f));
  }
  ASSERT_EQ(forms.size(), 300u);

  constexpr const char* kDone = "the-forms-ended-Qm4Zt8Wv2Lx6";
  std::string script;
  for (const std::string& f : forms) script += "EXECUTE IMMEDIATE 'DO ?' USING " + f + ";\n";
  script += std::string("SELECT '") + kDone + "';\n";
  testing::MariaDbServer server;
  const std::string out = server.ReadEach(script);
  ASSERT_NE(out.find(kDone), std::string::npos) << out;
  std::map<size_t, int> failed;  // line, error code
  static const std::regex kError("ERROR ([0-9]+) \\([0-9A-Z]+\\) at line ([0-9]+):");
  for (auto m = std::sregex_iterator(out.begin(), out.end(), kError); m != std::sregex_iterator(); ++m)
    failed[std::stoul((*m)[2])] = std::stoi((*m)[1]);

  size_t taken = 0;
  for (size_t i = 0; i < forms.size(); ++i) {
    const auto it = failed.find(i + 1);
    const int code = it == failed.end() ? 0 : it->second;
    // Not a literal: an unknown column (a name) or a syntax error.
    const bool notLiteral = code == 1054 || code == 1064;
    EXPECT_TRUE(code == 0 || notLiteral || code == 1300 || code == 1367 || code == 1525)
        << "error " << code << " for: " << forms[i];
    const StatementZone z = StatementZoneOf(
        "EXECUTE IMMEDIATE 'SET STATEMENT time_zone=''+09:00'' FOR SELECT ?' USING " + forms[i], "");
    EXPECT_EQ(z.kind == Kind::Own, !notLiteral)
        << "seed " << kSeed << ", server's error " << code << ", the reader's " << z.why << ": " << forms[i];
    if (z.kind != Kind::Own) {
      EXPECT_EQ(z.why, kExecute) << forms[i];
    }
    taken += z.kind == Kind::Own ? 1 : 0;
  }
  // The table holds both, in numbers.
  EXPECT_GT(taken, 100u);
  EXPECT_LT(taken, 250u);
}

}  // namespace
}  // namespace morvelin::sqldb
