// The zone a statement's own text gives its TIMESTAMP values: a leading
// SET STATEMENT clause in the forms the server takes, and each text whose
// zone cannot be read from it with the reason given.
#include "remote/sqldb/mysql/statement_zone.h"

#include <gtest/gtest.h>

namespace morvelin::sqldb {
namespace {

using Kind = StatementZone::Kind;

TEST(StatementZone, TheLeadingClauseNamesTheStatementsZone) {
  const std::string kUnread = "its SET STATEMENT clause could not be read";
  const std::string kExpression = "its SET STATEMENT clause sets time_zone to an expression";
  const std::string kBackslash =
      "a quoted text in its SET STATEMENT clause holds a backslash, which the session's sql_mode reads";
  const std::string kRuns = "it begins with a comment the server runs";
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
      {"SET STATEMENT time_zone=SYSTEM FOR CALL p()", Kind::Own, "SYSTEM", true},
      {"SET STATEMENT time_zone='Odd''s/Zone' FOR SELECT 1", Kind::Own, "Odd's/Zone", true},
      // Comments of every kind between the tokens.
      {"-- first\n# second\n/* third */SET/**/STATEMENT /* x */ time_zone /* y */ = /* z */ '+05:45' -- w\n FOR "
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
      {"SET STATEMENT /*! time_zone='+09:00', */ sql_mode='' FOR SELECT 1", Kind::Unclear, kRuns, false},
      {"SELECT /*+ SET_VAR(time_zone = '+09:00') */ ts FROM t", Kind::Unclear,
       "an optimizer hint of it names time_zone", false},
      {"SELECT /*+ MAX_EXECUTION_TIME(100) */ ts FROM t", Kind::Session, "", false},
  };
  for (const auto& c : cases) {
    const StatementZone z = StatementZoneOf(c.sql);
    EXPECT_EQ(z.kind, c.kind) << c.sql;
    EXPECT_EQ(c.kind == Kind::Unclear ? z.why : z.zone, c.zoneOrWhy) << c.sql;
    if (c.kind != Kind::Unclear) {
      EXPECT_EQ(z.setStatement, c.setStatement) << c.sql;
    }
  }
}

}  // namespace
}  // namespace morvelin::sqldb
