// The PostgreSQL and Redshift producers' default statements, exactly as the
// commands send them, run on a real PostgreSQL server the way a gateway
// runs them: the new user logs in and can read in schema public, the
// revocation ends its session and removes it, and hostile names and
// passwords are stored literally, never run as SQL.
#include "fake/gateway/postgres_statement_runner.h"

#include <gtest/gtest.h>

#include <memory>

#include "client/commands/dynamic_secrets/sql_producers.h"
#include "core/testing/skip.h"
#include "remote/sqldb/postgres/postgres_testing.h"

namespace morvelin::fake {
namespace {

namespace st = sqldb::testing;

// One server serves the whole suite, while each test gets its own administrator connection. Roles
// and rows therefore outlive a test, and a test removes the roles it makes.
class PostgresStatements : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      server_ = new st::PostgresServer();
    } catch (const std::exception& e) {
      // The reason is kept for SetUp, which reports it in each test in place of a crash on a null
      // server.
      error_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // Must come first, since Open reads the port from server_.
    if (server_ == nullptr) MORVELIN_SKIP_UNLESS_CI("postgresql cannot start: " + error_);
    auto admin = Open(st::kPgUser, st::kPgPassword);
    ASSERT_TRUE(admin) << admin.error().Message();
    admin_ = std::move(*admin);
    // SetUp runs again for each test on the same server, hence IF NOT EXISTS. Each run adds one
    // more row, all of them 7, so a reader gets 7 whichever row comes first.
    ASSERT_TRUE(admin_->Exec("CREATE TABLE IF NOT EXISTS public.readable (i int)"));
    ASSERT_TRUE(admin_->Exec("INSERT INTO public.readable VALUES (7)"));
  }
  Result<std::unique_ptr<PgConn>> Open(const std::string& user, const std::string& password) {
    return PgConn::Connect({.port = server_->port(), .user = user, .password = password});
  }
  int64_t RolesNamed(const std::string& name) {
    // The name goes as a parameter, so a hostile one is compared as plain text and needs no
    // quoting here.
    auto rows = admin_->Query("SELECT count(*) FROM pg_roles WHERE rolname = $1", {name});
    EXPECT_TRUE(rows) << rows.error().Message();
    // A failed query gives -1, which matches neither the 0 nor the 1 that the tests expect.
    return rows && !rows->empty() && (*rows)[0][0] ? std::stoll(*(*rows)[0][0]) : -1;
  }
  // Fills the name under both keys, so a template may use either; values a template does not use
  // are ignored. The revocation is run without a password.
  Result<void> Run(std::string_view statements, const std::string& name, const std::string& password = "") {
    MORVELIN_TRY(sql, FillPostgresStatements(statements, {{"name", name},
                                                          {"username", name},
                                                          {"password", password},
                                                          {"userHost", st::kPgUser}}));
    return RunPostgresStatements(*admin_, sql);
  }
  static st::PostgresServer* server_;
  static std::string error_;
  std::unique_ptr<PgConn> admin_;
};

st::PostgresServer* PostgresStatements::server_ = nullptr;
std::string PostgresStatements::error_;

TEST_F(PostgresStatements, TheDefaultsCreateAReaderAndTheRevocationEndsItsSessionAndRemovesIt) {
  struct Case {
    std::string kind;
    std::string_view creation;
  };
  const std::vector<Case> cases{{"postgresql", commands::kPostgresCreationStatements},
                                {"redshift", commands::kRedshiftCreationStatements}};
  for (const auto& c : cases) {
    const std::string name = "tmp_" + c.kind + "_u7Hq2Kx9", password = "Pw1e2cRj0IxI6rNx";
    auto created = Run(c.creation, name, password);
    ASSERT_TRUE(created) << c.kind << ": " << created.error().Message();
    EXPECT_EQ(RolesNamed(name), 1) << c.kind;
    // This session stays open across the revocation, so that its end can be seen below.
    auto user = Open(name, password);
    ASSERT_TRUE(user) << c.kind << ": " << user.error().Message();
    auto read = (*user)->Query("SELECT i FROM public.readable LIMIT 1");
    ASSERT_TRUE(read) << c.kind << ": " << read.error().Message();
    EXPECT_EQ((*read)[0][0], "7");
    // The refused writes are tried before the revocation; afterwards they would fail just because
    // the session is gone.
    EXPECT_FALSE((*user)->Exec("INSERT INTO public.readable VALUES (1)")) << c.kind << ": the grant is read-only";
    EXPECT_FALSE((*user)->Exec("CREATE TABLE public.mine (i int)")) << c.kind;
    // Shows that the server checks passwords at all, without which the login above would prove
    // little.
    EXPECT_FALSE(Open(name, "wrong-password")) << c.kind;

    // The revocation runs while the user is still connected.
    auto revoked = Run(commands::kPostgresRevocationStatements, name);
    ASSERT_TRUE(revoked) << c.kind << ": " << revoked.error().Message();
    EXPECT_EQ(RolesNamed(name), 0) << c.kind;
    EXPECT_FALSE((*user)->Exec("SELECT 1")) << c.kind << ": the session is ended";
    EXPECT_FALSE(Open(name, password)) << c.kind;
  }
}

TEST_F(PostgresStatements, HostileNamesAndPasswordsAreStoredLiterallyNeverRun) {
  // Carries both kinds of quote, a semicolon and a comment mark, so it would break out of a
  // literal or an identifier if its quotes were not doubled.
  const std::string password = "pw'\";DROP ROLE tester;--";
  for (const std::string name : {"a'b", "x\"y", "e\";DROP ROLE tester;--", "f'; DROP ROLE tester; --", "semi;colon",
                                 "back\\slash", "$$q$$", "-- c", "/* c */"}) {
    // The filled text is scanned once more when it is split, so names such as $$q$$ or -- c also
    // test that they stay inside their quotes there.
    auto created = Run(commands::kPostgresCreationStatements, name, password);
    ASSERT_TRUE(created) << name << ": " << created.error().Message();
    EXPECT_EQ(RolesNamed(name), 1) << name;
    // Logging in under the exact name and password shows that both were stored unchanged.
    auto user = Open(name, password);
    ASSERT_TRUE(user) << name << ": " << user.error().Message();
    auto revoked = Run(commands::kPostgresRevocationStatements, name);
    ASSERT_TRUE(revoked) << name << ": " << revoked.error().Message();
    EXPECT_EQ(RolesNamed(name), 0) << name;
    // The administrator the name tried to drop is still there.
    EXPECT_EQ(RolesNamed(st::kPgUser), 1) << name;
  }
}

// Needs no server, so it stands outside the fixture and runs even where PostgreSQL cannot start.
TEST(PostgresStatementFill, EachPlaceholderIsFilledForWhereItStands) {
  auto filled = FillPostgresStatements(R"(CREATE USER "{{name}}" WITH PASSWORD '{{password}}'; ALTER x TO {{userHost}};)",
                                       {{"name", "a\"b"}, {"password", "p'q"}, {"userHost", "ad\"min"}});
  ASSERT_TRUE(filled) << filled.error().Message();
  EXPECT_EQ(*filled, R"(CREATE USER "a""b" WITH PASSWORD 'p''q'; ALTER x TO "ad""min";)");
  // Places whose escaping differs are refused, as are unknown names and NULs.
  for (const std::string bad : {"SELECT E'{{name}}'", "SELECT $$ {{name}} $$", "SELECT $t$ {{name}} $t$",
                                "SELECT 1 -- {{name}}", "SELECT /* {{name}} */ 1", "SELECT '{{other}}'"}) {
    EXPECT_FALSE(FillPostgresStatements(bad, {{"name", "x"}})) << bad;
  }
  // The length 3 keeps the NUL in the string; built from the literal alone it would be just "a".
  EXPECT_FALSE(FillPostgresStatements("SELECT '{{name}}'", {{"name", std::string("a\0b", 3)}}));
  // Covers a semicolon inside each kind of quote and a comment, the empty statement between ;; and
  // a $1 that opens no dollar quote. The comment stays with D, and the newline after it is
  // trimmed.
  EXPECT_EQ(SplitPostgresStatements("A 'x;y''z'; B \"p;q\" ;; C $$r;s$$; D -- e;f\n; E $1;"),
            (std::vector<std::string>{"A 'x;y''z'", "B \"p;q\"", "C $$r;s$$", "D -- e;f", "E $1"}));
}

}  // namespace
}  // namespace morvelin::fake
