// Real database targets for the tests of the dispatch and the schema tools:
// one PostgreSQL, one MariaDB and one Redis server per test program, started
// on first use on 127.0.0.1 and loaded with a small schema:
//   PostgreSQL: sales.orders (id, item, amount), public.blobs (a bytea
//     column), public.big (10001 rows)
//   MariaDB: appdb.orders, sales.orders, appdb.blobs (a varbinary column),
//     appdb.big (10001 rows), appdb.`odd``name`
//   Redis: the keys greeting (a string) and basket (a list)
//
//   auto& s = kvt::testing::DbServers::Get();
//   if (!s.error.empty()) MORVELIN_SKIP_UNLESS_CI(s.error);
//   DispatchTargetQuery(ctx, "postgres", &s.postgres, s.postgresCreds, "select 1");
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"
#include "gateway/kvt/db_dispatch.h"
#include "gateway/requests/target_lookup.h"
#include "infra/redis_utils/testing/redis_server.h"
#include "infra/types/targets.h"
#include "remote/sqldb/mariadb_testing.h"
#include "remote/sqldb/postgres_testing.h"

namespace morvelin::kvt::testing {

// Replaces the dispatch's connectors for one test and puts the real ones
// back.
class ScopedDbConnectors {
 public:
  explicit ScopedDbConnectors(DbConnectors c) : before_(SetDbConnectorsForTests(std::move(c))) {}
  ~ScopedDbConnectors() { SetDbConnectorsForTests(std::move(before_)); }
  ScopedDbConnectors(const ScopedDbConnectors&) = delete;
  ScopedDbConnectors& operator=(const ScopedDbConnectors&) = delete;

 private:
  DbConnectors before_;
};

inline std::string CredentialsJSON(const std::string& user, const std::string& password) {
  gateway::requests::common_util::Credentials c;
  c.User = user;
  c.Password = password;
  return json::Marshal(c).value();
}

inline types::GetTargetDetailsOutput DbTarget(const std::string& port, const std::string& database) {
  types::GetTargetDetailsOutput out;
  out.Value.emplace();
  out.Value->DbTargetDetails = types::DbTargetDetails{.DbHostName = "127.0.0.1", .DbPort = port, .DbName = database};
  return out;
}

class DbServers {
 public:
  static DbServers& Get() {
    static DbServers s;
    return s;
  }

  std::string error;  // why a server could not start or be loaded
  types::GetTargetDetailsOutput postgres, mariadb, redis;
  std::string postgresCreds, mariadbCreds, redisCreds;

  // Runs one statement as the test user, failing loudly (set-up only).
  void Postgres(const std::string& sql) { Run("postgres", postgres, postgresCreds, sql); }
  void MariaDb(const std::string& sql) { Run("mysql", mariadb, mariadbCreds, sql); }

 private:
  DbServers() {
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
           }) {
        Postgres(sql);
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
  ~DbServers() {
    redis_.reset();
    if (!dir_.empty()) redis_testing::RemoveAll(dir_);
  }

  static void Run(const std::string& type, const types::GetTargetDetailsOutput& target, const std::string& creds,
                  const std::string& sql) {
    auto d = *target.Value->DbTargetDetails;
    gateway::requests::common_util::Credentials login;
    if (!json::Unmarshal(creds, login)) throw std::runtime_error("bad credentials JSON");
    d.DbUserName = login.User;
    d.DbPwd = login.Password;
    auto conn = DefaultDbConnectors().sql(type, d);
    if (!conn) throw std::runtime_error(conn.error().Message());
    auto r = conn->query(http_ex::CancelContext::Background(), sql);
    conn->release();
    if (!r) throw std::runtime_error(sql + ": " + r.error().Message());
  }

  std::unique_ptr<sqldb::testing::PostgresServer> pg_;
  std::unique_ptr<sqldb::testing::MariaDbServer> maria_;
  std::string dir_;
  std::unique_ptr<redis_testing::RedisServer> redis_;
};

}  // namespace morvelin::kvt::testing
