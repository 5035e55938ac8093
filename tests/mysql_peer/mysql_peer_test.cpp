// The engine's MySQL road beside the independent MySQL client (the pinned
// npm package that tests/mysql_peer/setup.sh installs) on real MariaDB
// servers: a server at +05:30, where a statement computes in the server's
// zone for both and TIMESTAMP values name the same instants, and a server
// whose init_connect gives sessions latin1, whose text both read as stored.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/testing/skip.h"
#include "npm_peer/peer_install.h"
#include "npm_peer/peer_run.h"
#include "remote/sqldb/db.h"
#include "remote/sqldb/mysql/mariadb_testing.h"
#include "remote/sqldb/read_rows_testing.h"

namespace morvelin::sqldb {
namespace {

using nlohmann::json;

std::string PeerMissing() {
  return npm_peer::PeerMissing(MORVELIN_MYSQL_PEER_DIR, "mysql2/package.json", "the MySQL client is",
                               "tests/mysql_peer/setup.sh");
}

class MySqlPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = PeerMissing(); !why.empty()) MORVELIN_SKIP_UNLESS_CI(why);
  }

  static std::shared_ptr<SqlDB> Ours(const testing::MariaDbServer& server, const std::string& user,
                                     const std::string& password) {
    MySqlOptions o;
    o.host = "127.0.0.1";
    o.port = static_cast<unsigned>(server.port());
    o.user = user;
    o.password = password;
    o.database = testing::kDatabase;
    return OpenMySQL(o);
  }

  // The first row of each statement as the client reads it, every value
  // as text (a time as its instant in UTC), with `timezone` the server's.
  static std::vector<json> Theirs(const testing::MariaDbServer& server, const std::string& user,
                                  const std::string& password, const std::string& timezone,
                                  const std::vector<std::string>& sql) {
    json out = npm_peer::RunPeerScript(MORVELIN_NODE, std::string(MORVELIN_MYSQL_PEER_DIR) + "/peer.mjs",
                                       {{"port", server.port()},
                                        {"user", user},
                                        {"password", password},
                                        {"database", testing::kDatabase},
                                        {"timezone", timezone},
                                        {"sql", sql}});
    return out.value("rows", json::array()).get<std::vector<json>>();
  }

  // Our first row of a statement in the client's form.
  static json FirstRow(SqlDB& pool, const std::string& sql) {
    auto rows = testing::ReadValueRows(pool, sql);
    EXPECT_TRUE(rows) << sql << ": " << (rows ? "" : rows.error().Message());
    if (!rows || rows->values.empty()) return nullptr;
    json row = json::array();
    for (const Value& v : rows->values[0]) row.push_back(v.IsNull() ? json(nullptr) : json(v.text));
    return row;
  }
};

TEST_F(MySqlPeer, AServerInAnotherZoneComputesTheSameForBoth) {
  testing::MariaDbServer server(std::nullopt, {"--default-time-zone=+05:30"});
  auto pool = Ours(server, testing::kUser, testing::kPassword);
  ASSERT_TRUE(pool->Exec("CREATE TABLE stamps (ts TIMESTAMP(3) NULL)"));
  // 13:45:30.5, 14:00 and 20:00 UTC on 2024-02-29.
  ASSERT_TRUE(pool->Exec("INSERT INTO stamps VALUES (FROM_UNIXTIME(1709214330.5)), (FROM_UNIXTIME(1709215200)), "
                         "(FROM_UNIXTIME(1709236800))"));
  const std::vector<std::string> sql = {
      "SELECT ts FROM stamps ORDER BY ts",
      "SELECT MAX(ts) FROM stamps",
      "SELECT COUNT(*) FROM stamps WHERE ts >= '2024-02-29 19:00:00'",
      "SELECT CAST(DATE(MAX(ts)) AS CHAR) FROM stamps",
      "SELECT TIMESTAMPDIFF(MINUTE, UTC_TIMESTAMP(), NOW())",
  };
  const std::vector<json> theirs = Theirs(server, testing::kUser, testing::kPassword, "+05:30", sql);
  ASSERT_EQ(theirs.size(), sql.size());
  // What the client read, as the server's zone makes it.
  EXPECT_EQ(theirs[0], json::array({"2024-02-29T13:45:30.500Z"}));
  EXPECT_EQ(theirs[2], json::array({"3"}));
  EXPECT_EQ(theirs[3], json::array({"2024-03-01"}));
  for (size_t i = 0; i < sql.size(); ++i) EXPECT_EQ(FirstRow(*pool, sql[i]), theirs[i]) << sql[i];
}

TEST_F(MySqlPeer, TextOfALatin1SessionReadsAsStored) {
  testing::MariaDbServer server(std::nullopt, {"--init-connect=SET NAMES latin1"});
  server.Run(std::string("CREATE TABLE ") + testing::kDatabase +
             ".words (w VARCHAR(20) CHARACTER SET utf8mb4); INSERT INTO " + testing::kDatabase +
             ".words VALUES ('café'); CREATE USER 'reader'@'%' IDENTIFIED BY 'pw'; GRANT SELECT ON " +
             testing::kDatabase + ".* TO 'reader'@'%';");
  auto pool = Ours(server, "reader", "pw");
  const std::vector<std::string> sql = {"SELECT w, CHAR_LENGTH(w) FROM words"};
  const std::vector<json> theirs = Theirs(server, "reader", "pw", "Z", sql);
  ASSERT_EQ(theirs.size(), sql.size());
  EXPECT_EQ(theirs[0], json::array({"café", "4"}));
  for (size_t i = 0; i < sql.size(); ++i) EXPECT_EQ(FirstRow(*pool, sql[i]), theirs[i]) << sql[i];
}

}  // namespace
}  // namespace morvelin::sqldb
