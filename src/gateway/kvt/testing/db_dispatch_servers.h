// Real database targets for the tests of the dispatch and the schema tools:
// one PostgreSQL, one MariaDB and one Redis server per test program, started
// on first use on 127.0.0.1 and loaded with a small schema:
//   PostgreSQL: sales.orders (id, item, amount), public.blobs (a bytea
//     column), public.big (10001 rows), the sequence public.produced; the
//     database latin (encoding LATIN1) with words ("été" text) holding
//     'café', and the database escaped (bytea_output = 'escape') with
//     blobs (data bytea) holding the bytes 00 ff 5c 68 69 0a
//   MariaDB: appdb.orders, sales.orders, appdb.blobs (a varbinary column),
//     appdb.big (10001 rows), appdb.`odd``name`, typed.kinds (BIT(1),
//     BOOLEAN and BIT(3) columns)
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

#include "gateway/kvt/db_dispatch.h"
#include "infra/types/targets.h"

namespace morvelin::sqldb::testing {
class PostgresServer;
class MariaDbServer;
}  // namespace morvelin::sqldb::testing
namespace morvelin::redis_testing {
class RedisServer;
}  // namespace morvelin::redis_testing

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

std::string CredentialsJSON(const std::string& user, const std::string& password);

types::GetTargetDetailsOutput DbTarget(const std::string& port, const std::string& database);

class DbServers {
 public:
  static DbServers& Get();

  std::string error;  // why a server could not start or be loaded
  types::GetTargetDetailsOutput postgres, mariadb, redis;
  types::GetTargetDetailsOutput postgresLatin1, postgresEscape;  // the databases latin and escaped
  std::string postgresCreds, mariadbCreds, redisCreds;

  // Runs one statement as the test user, failing loudly (set-up only).
  void Postgres(const std::string& sql) { Run("postgres", postgres, postgresCreds, sql); }
  void MariaDb(const std::string& sql) { Run("mysql", mariadb, mariadbCreds, sql); }

 private:
  DbServers();
  ~DbServers();

  static void Run(const std::string& type, const types::GetTargetDetailsOutput& target, const std::string& creds,
                  const std::string& sql);

  std::unique_ptr<sqldb::testing::PostgresServer> pg_;
  std::unique_ptr<sqldb::testing::MariaDbServer> maria_;
  std::string dir_;
  std::unique_ptr<redis_testing::RedisServer> redis_;
};

}  // namespace morvelin::kvt::testing
