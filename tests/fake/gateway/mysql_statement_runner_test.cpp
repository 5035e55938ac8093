// The MySQL producer's default statements, exactly as the commands send
// them, run on a real MariaDB server the way a gateway runs them: the new
// user logs in and can read, the revocation removes it, and hostile names
// are stored literally, never run as SQL.
#include "fake/gateway/mysql_statement_runner.h"

#include <gtest/gtest.h>

#include <memory>

#include "client/commands/dynamic_secrets/mysql_producer.h"
#include "core/testing/skip.h"
#include "remote/sqldb/mysql/mariadb_testing.h"

namespace morvelin::fake {
namespace {

namespace mt = sqldb::testing;

// Each test gets its own server and an administrator's handle; Create and Revoke run the commands'
// statement constants through that handle.
class MySqlStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      server_ = std::make_unique<mt::MariaDbServer>();
    } catch (const std::exception& e) {
      MORVELIN_SKIP_UNLESS_CI(std::string("mariadb-server cannot start: ") + e.what());
    }
    admin_ = Open(mt::kUser, mt::kPassword);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use admin_
    // without a check.
    ASSERT_NE(admin_, nullptr);
  }
  std::shared_ptr<sqldb::SqlDB> Open(const std::string& user, const std::string& password) {
    sqldb::MySqlOptions o;
    o.host = "127.0.0.1";
    o.port = static_cast<unsigned>(server_->port());
    o.user = user;
    o.password = password;
    o.database = mt::kDatabase;
    o.connectTimeoutSeconds = 5;
    return sqldb::OpenMySQL(o);
  }
  // Gives -1 when the query fails or returns no value, so neither an expected 0 nor an expected 1
  // can pass by accident. The name is escaped here too, so a hostile one is compared literally.
  int64_t UsersNamed(const std::string& name) {
    auto row = admin_->QueryRow("SELECT COUNT(*) FROM mysql.user WHERE User = '" + EscapeMySqlLiteral(name) + "'");
    EXPECT_TRUE(row) << row.error().Message();
    return row && !row->empty() && (*row)[0] ? std::stoll(*(*row)[0]) : -1;
  }
  Result<void> Create(const std::string& name, const std::string& password) {
    MORVELIN_TRY(sql, FillMySqlStatements(commands::kMySQLCreationStatements,
                                          {{"name", name}, {"password", password}}));
    return RunMySqlStatements(*admin_, sql);
  }
  Result<void> Revoke(const std::string& name) {
    MORVELIN_TRY(sql, FillMySqlStatements(commands::kMySQLRevocationStatements, {{"name", name}}));
    return RunMySqlStatements(*admin_, sql);
  }
  // Declared before admin_ so that it is destroyed after it: the fixture lets go of its handle
  // while the server still exists.
  std::unique_ptr<mt::MariaDbServer> server_;
  std::shared_ptr<sqldb::SqlDB> admin_;
};

TEST_F(MySqlStatements, TheDefaultsCreateAUserThatReadsAndTheRevocationRemovesIt) {
  const std::string name = "tmp_u7Hq2Kx9", password = "Pw1e2cRj0IxI6rNx";
  auto created = Create(name, password);
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_EQ(UsersNamed(name), 1);
  auto user = Open(name, password);
  ASSERT_NE(user, nullptr);
  auto row = user->QueryRow("SELECT COUNT(*) FROM mysql.db");
  ASSERT_TRUE(row) << row.error().Message();
  // The login works and the SELECT above succeeds, so a failure here comes from the missing write
  // privilege.
  auto write = user->Exec("CREATE TABLE appdb.t (i INT)");
  EXPECT_FALSE(write) << "the default grant is read-only";
  // Drops the test's handle on the new user before that user is revoked.
  user.reset();
  ASSERT_TRUE(Revoke(name));
  EXPECT_EQ(UsersNamed(name), 0);
}

TEST_F(MySqlStatements, HostileNamesAreStoredLiterallyNeverRun) {
  // The names try to close the literal, end the statement or misuse the escape character. The last
  // starts f\' and must become f\\\'; escaping only the quote would give f\\', where the
  // backslashes pair up and the quote closes the literal.
  for (const std::string name : {"a'b", "x\"y", "c\\d", "e';DROP USER 'tester'@'%';--", "f\\';SELECT 1;"}) {
    auto created = Create(name, "Pw1e2cRj0IxI6rNx");
    ASSERT_TRUE(created) << name << ": " << created.error().Message();
    EXPECT_EQ(UsersNamed(name), 1) << name;
    // The revocation must handle the same name, since it fills its own template with it.
    ASSERT_TRUE(Revoke(name)) << name;
    EXPECT_EQ(UsersNamed(name), 0) << name;
    // The administrator the name tried to drop is still there.
    EXPECT_EQ(UsersNamed(mt::kUser), 1) << name;
  }
}

// Needs no server, as it looks only at the text produced.
TEST(MySqlStatementFill, PlaceholdersOnlyInsideSingleQuotedLiterals) {
  auto filled = FillMySqlStatements("CREATE USER '{{name}}'@'%';", {{"name", "a'b\\c"}});
  ASSERT_TRUE(filled);
  EXPECT_EQ(*filled, "CREATE USER 'a\\'b\\\\c'@'%';");
  EXPECT_FALSE(FillMySqlStatements("CREATE USER {{name}};", {{"name", "x"}}));
  EXPECT_FALSE(FillMySqlStatements("CREATE USER '{{other}}';", {{"name", "x"}}));
  // Quoted semicolons do not split, the blank piece between the two semicolons is dropped, and C
  // counts without a closing one.
  EXPECT_EQ(SplitMySqlStatements("A 'x;y'; B \"p;q\" ;; C"),
            (std::vector<std::string>{"A 'x;y'", "B \"p;q\"", "C"}));
}

}  // namespace
}  // namespace morvelin::fake
