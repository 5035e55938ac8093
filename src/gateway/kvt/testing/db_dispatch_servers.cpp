// The shared database servers of the dispatch tests, compiled once.
#include "gateway/kvt/testing/db_dispatch_servers.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "core/json.h"
#include "gateway/requests/target_lookup.h"
#include "infra/redis_utils/testing/redis_server.h"
#include "remote/sqldb/mysql/mariadb_testing.h"
#include "remote/sqldb/postgres/postgres_testing.h"

namespace morvelin::kvt::testing {

std::string CredentialsJSON(const std::string& user, const std::string& password) {
  gateway::requests::common_util::Credentials c;
  c.User = user;
  c.Password = password;
  return json::Marshal(c).value();
}

types::GetTargetDetailsOutput DbTarget(const std::string& port, const std::string& database) {
  types::GetTargetDetailsOutput out;
  out.Value.emplace();
  out.Value->DbTargetDetails = types::DbTargetDetails{.DbHostName = "127.0.0.1", .DbPort = port, .DbName = database};
  return out;
}

DbServers& DbServers::Get() {
  static DbServers s;
  return s;
}

DbServers::DbServers() {
  try {
    pg_ = std::make_unique<sqldb::testing::PostgresServer>();
    postgres = DbTarget(std::to_string(pg_->port()), sqldb::testing::kPgDatabase);
    postgresCreds = CredentialsJSON(sqldb::testing::kPgUser, sqldb::testing::kPgPassword);
    for (const char* sql : {
             "CREATE SCHEMA sales",
             "CREATE TABLE sales.orders (id integer PRIMARY KEY, item text NOT NULL, amount numeric(10,2))",
             "INSERT INTO sales.orders VALUES (1, 'lamp', 12.50), (2, 'desk', 180.00)",
             "CREATE TABLE public.blobs (id integer, data bytea)",
             "INSERT INTO public.blobs VALUES (1, '\\x00ff68690a'::bytea)",
             "CREATE TABLE public.big AS SELECT g AS n FROM generate_series(1, 10001) AS g",
             "CREATE SEQUENCE public.produced",
         }) {
      Postgres(sql);
    }
    // Databases of other settings, written in ASCII alone so that what they
    // hold does not depend on the session's encoding.
    const std::string port = std::to_string(pg_->port());
    Postgres("CREATE DATABASE latin ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
    postgresLatin1 = DbTarget(port, "latin");
    for (const char* sql : {"CREATE TABLE words (U&\"\\00e9t\\00e9\" text)",
                            "INSERT INTO words VALUES (U&'caf\\00e9')"}) {
      Run("postgres", postgresLatin1, postgresCreds, sql);
    }
    Postgres("CREATE DATABASE escaped");
    Postgres("ALTER DATABASE escaped SET bytea_output = 'escape'");
    postgresEscape = DbTarget(port, "escaped");
    for (const char* sql : {"CREATE TABLE blobs (data bytea)", "INSERT INTO blobs VALUES ('\\x00ff5c68690a'::bytea)"}) {
      Run("postgres", postgresEscape, postgresCreds, sql);
    }
  } catch (const std::exception& e) {
    error = std::string("postgres: ") + e.what();
    return;
  }
  try {
    maria_ = std::make_unique<sqldb::testing::MariaDbServer>();
    mariadb = DbTarget(std::to_string(maria_->port()), sqldb::testing::kDatabase);
    mariadbCreds = CredentialsJSON(sqldb::testing::kUser, sqldb::testing::kPassword);
    for (const char* sql : {
             "CREATE TABLE appdb.orders (id INT PRIMARY KEY, item VARCHAR(40) NOT NULL)",
             "INSERT INTO appdb.orders VALUES (1, 'lamp'), (2, 'desk')",
             "CREATE DATABASE sales",
             "CREATE TABLE sales.orders (id INT PRIMARY KEY, region VARCHAR(20))",
             "CREATE TABLE appdb.blobs (id INT, data VARBINARY(16))",
             "INSERT INTO appdb.blobs VALUES (1, x'68690a')",
             "CREATE TABLE appdb.big (n INT)",
             "INSERT INTO appdb.big SELECT seq FROM seq_1_to_10001",
             "CREATE TABLE appdb.`odd``name` (a INT)",
             "CREATE DATABASE typed",
             "CREATE TABLE typed.kinds (flag BIT(1), yes BOOLEAN, bits BIT(3))",
             "INSERT INTO typed.kinds VALUES (b'1', TRUE, NULL), (b'0', FALSE, b'101')",
             // 2023-11-14 22:13:21 UTC and on, a second a row.
             "CREATE TABLE typed.stamped (a INT PRIMARY KEY, t TIMESTAMP NULL) "
             "SELECT seq AS a, FROM_UNIXTIME(1700000000 + seq) AS t FROM seq_1_to_10000",
         }) {
      MariaDb(sql);
    }
  } catch (const std::exception& e) {
    error = std::string("mariadb: ") + e.what();
    return;
  }
  dir_ = redis_testing::TempDir();
  redis_ = std::make_unique<redis_testing::RedisServer>(dir_ + "/redis", redis_testing::ServerOptions{});
  if (!redis_->Start()) {
    error = "redis-server did not start";
    return;
  }
  redis_->Cli({"SET", "greeting", "hello"});
  redis_->Cli({"RPUSH", "basket", "apple", "pear"});
  redis = DbTarget(std::to_string(redis_->Port()), "");
  redisCreds = CredentialsJSON("", redis_testing::ServerOptions{}.password);
}
DbServers::~DbServers() {
  redis_.reset();
  if (!dir_.empty()) redis_testing::RemoveAll(dir_);
}

void DbServers::Run(const std::string& type, const types::GetTargetDetailsOutput& target, const std::string& creds,
                  const std::string& sql) {
  auto d = *target.Value->DbTargetDetails;
  gateway::requests::common_util::Credentials login;
  if (!json::Unmarshal(creds, login)) throw std::runtime_error("bad credentials JSON");
  d.DbUserName = login.User;
  d.DbPwd = login.Password;
  auto conn = DefaultDbConnectors().sql(http_ex::CancelContext::Background(), type, d);
  if (!conn) throw std::runtime_error(conn.error().Message());
  auto r = conn->query(http_ex::CancelContext::Background(), sql);
  conn->release();
  if (!r) throw std::runtime_error(sql + ": " + r.error().Message());
}

}  // namespace morvelin::kvt::testing
