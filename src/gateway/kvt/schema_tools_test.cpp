/*
 * Checks the tools at three depths. The payload builders and row helpers are called directly and
 * compared with exact strings. Whole tool calls run against a Recorder, which replaces the SQL
 * connector, notes each statement and gives a canned answer, so budget, call limit and refusals
 * can be counted without a database. The HANA, Postgres, MariaDB and Redis tests then run the same
 * tools over the default connectors, where the name lookup and the quoting have to work on an
 * actual catalogue.
 */
#include "gateway/kvt/schema_tools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/testing/skip.h"
#include "fake/hana/hana_server.h"
#include "gateway/kvt/db_dispatch.h"
#include "gateway/kvt/testing/db_dispatch_servers.h"

namespace morvelin::kvt {
namespace {

using testing::DbServers;
using testing::ScopedDbConnectors;
using Tools = std::vector<std::shared_ptr<llm::agent::Tool>>;

const http_ex::CancelContext bg = http_ex::CancelContext::Background();

// Keeps the set's order, so the expected lists below fix the order of the tools as well as their
// presence.
std::vector<std::string> namesOf(const Tools& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t->Name());
  return out;
}

// Gives null for a name the set lacks, and run dereferences the result, so ask only for tools that
// the target type gets.
std::shared_ptr<llm::agent::Tool> tool(const Tools& tools, const std::string& name) {
  for (const auto& t : tools)
    if (t->Name() == name) return t;
  return nullptr;
}

// Refusals and lookup errors are expected as ordinary text. An error result fails the test, and
// its message is returned only so that the comparison shows what happened.
std::string run(const Tools& tools, const std::string& name, const std::string& args) {
  auto r = tool(tools, name)->Execute(llm::agent::RunContext{}, args);
  EXPECT_TRUE(r) << "the tools never fail";
  return r ? *r : r.error().Message();
}

// A SQL connector that records each statement and answers with `rows` (or
// fails with `failure`).
struct Recorder {
  // In order of arrival, failed statements included, so its size is the number of queries that got
  // as far as the connector.
  std::vector<std::string> sent;
  // The same answer for every statement: within one describe_table call both the listing and the
  // column query receive it.
  std::vector<ResultRow> rows;
  std::string failure;
  std::mutex mu;
  // Only the SQL connector is replaced. The lambdas capture this, so the Recorder must outlive the
  // connectors in use; the tests declare it before the ScopedDbConnectors. They also read rows and
  // failure at query time, so later changes take effect.
  DbConnectors connectors() {
    DbConnectors c = DefaultDbConnectors();
    c.sql = [this](const http_ex::CancelContext&, std::string_view,
                   const types::DbTargetDetails&) -> Result<SqlConnection> {
      SqlConnection conn;
      conn.query = [this](const http_ex::CancelContext&, const std::string& sql) -> Result<SqlResult> {
        // Needed by the budget test, where several threads query at once and append to sent.
        std::lock_guard lock(mu);
        sent.push_back(sql);
        // Comes after the recording, so a failing statement is still seen.
        if (!failure.empty()) return Fail(Errorf(failure));
        SqlResult r;
        for (const auto& row : rows) {
          // Column names come from the first row alone, so all rows need the same keys. With no
          // rows the result has no columns either.
          if (r.columns.empty())
            for (const auto& [k, v] : row) r.columns.push_back(k);
          std::vector<std::optional<std::string>> values;
          // The cell is dereferenced without a check, so rows may hold nothing but strings.
          for (const auto& [k, v] : row) values.emplace_back(*v.As<std::string>());
          r.values.push_back(values);
        }
        return r;
      };
      conn.release = [] {};
      return conn;
    };
    return c;
  }
};

ResultRow named(const std::string& key, const std::string& value) { return {{key, Any::Of(value)}}; }

// The first argument is a port, as the HANA test shows. Nothing dials it here: the tests using
// this target either stop before a query or have a Recorder in place.
types::GetTargetDetailsOutput target(const std::string& db) { return testing::DbTarget("1", db); }

TEST(SchemaTools, WhichToolsATargetGets) {
  auto details = target("app");
  // Three groups: types that get no tools at all, postgres with one input missing, and the
  // supported types. Credentials of "{}" count as present, since only an empty string is refused.
  const struct {
    std::string type;
    const types::GetTargetDetailsOutput* details;
    std::string creds;
    std::vector<std::string> names;
  } cases[] = {
      {"aws", &details, "{}", {}},
      {"custom-mcp", &details, "{}", {}},
      {"github", &details, "{}", {}},
      {"ssh", &details, "{}", {}},
      {"windows", &details, "{}", {}},
      {"postgres", &details, "", {}},
      {"postgres", nullptr, "{}", {}},
      {"postgres", &details, "{}", {"list_tables", "describe_table", "list_databases"}},
      {"redshift", &details, "{}", {"list_tables", "describe_table", "list_databases"}},
      {"mysql", &details, "{}", {"list_tables", "describe_table", "list_databases"}},
      {"mssql", &details, "{}", {"list_tables", "describe_table", "list_databases"}},
      {"mongodb", &details, "{}", {"list_tables", "describe_table", "list_databases"}},
      {"oracle", &details, "{}", {"list_tables", "describe_table"}},
      {"hanadb", &details, "{}", {"list_tables", "describe_table"}},
      {"snowflake", &details, "{}", {"list_tables", "describe_table"}},
      {"redis", &details, "{}", {"list_tables", "describe_table"}},
      {"cassandra", &details, "{}", {"list_tables", "describe_table"}},
  };
  // The last five types lack list_databases because listDatabasesPayload has no value for them.
  for (const auto& c : cases) EXPECT_EQ(namesOf(SchemaTools(bg, c.type, c.details, c.creds)), c.names) << c.type;
}

TEST(SchemaTools, DescribeTheirParametersToTheModel) {
  auto details = target("app");
  auto tools = SchemaTools(bg, "postgres", &details, "{}");
  auto describe = tool(tools, "describe_table");
  // The 10 comes from kDescribeTableCalls, so changing that constant means changing this text.
  EXPECT_EQ(describe->Description(),
            "Describe the structure of a specific table, collection, or key. Call list_tables first to see what is "
            "available. Limited to 10 calls.");
  auto params = describe->Parameters();
  EXPECT_TRUE(params.at("table_name").Required);
  EXPECT_FALSE(params.at("database").Required);
  EXPECT_FALSE(tool(tools, "list_tables")->Parameters().at("database").Required);
  EXPECT_TRUE(tool(tools, "list_databases")->Parameters().empty());
}

TEST(SchemaTools, OneBudgetOfCatalogueQueriesPerSet) {
  Recorder rec;
  // This single row serves as listing and as column result, which is why the description below
  // reads "table_name: orders".
  rec.rows = {named("table_name", "orders")};
  ScopedDbConnectors stub(rec.connectors());
  auto details = target("app");
  auto tools = SchemaTools(bg, "postgres", &details, "{}");
  // Building a set sends nothing.
  EXPECT_EQ(schemaRoundTripsUsed(tools), 0);
  // A described table costs two queries: its listing and its columns.
  EXPECT_EQ(run(tools, "describe_table", R"({"table_name":"orders"})"), "Table orders:\n  table_name: orders\n");
  EXPECT_EQ(schemaRoundTripsUsed(tools), 2);
  // The rest of the budget, spent from several threads at once.
  std::vector<std::jthread> workers;
  std::atomic<int> limited = 0;
  // Four threads with six calls each make 24, one more than the 23 queries left after the
  // describe. Exactly one call must be refused, whichever thread makes it.
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&] {
      for (int j = 0; j < 6; ++j) {
        // Both tools cost one query per call, so alternating them shows that they draw on one
        // counter.
        auto r = tool(tools, j % 2 ? "list_tables" : "list_databases")->Execute({}, "");
        if (*r == "Schema introspection limit reached (25 queries).") ++limited;
      }
    });
  }
  // Destroying a jthread joins it. This has to happen before limited and rec.sent are read, or the
  // checks would race with the workers.
  workers.clear();
  EXPECT_EQ(limited.load(), 1) << "24 calls fit into the 23 queries left";
  // Two from the describe and 23 from the threads.
  EXPECT_EQ(rec.sent.size(), 25u) << "the 26th query never reached the database";
  EXPECT_EQ(run(tools, "list_tables", ""), "Schema introspection limit reached (25 queries).");
  // Only the second describe call of this set, so the answer comes from the shared budget and not
  // from the limit of ten calls.
  EXPECT_EQ(run(tools, "describe_table", R"({"table_name":"orders"})"),
            "Schema introspection limit reached (25 queries).");
  EXPECT_EQ(schemaRoundTripsUsed(tools), 25);
  EXPECT_EQ(schemaRoundTripsUsed(SchemaTools(bg, "postgres", &details, "{}")), 0) << "a fresh set, a fresh budget";
}

TEST(SchemaTools, TheEleventhDescribeIsRefusedEvenWithBadArguments) {
  Recorder rec;
  ScopedDbConnectors stub(rec.connectors());
  // Without a database name mysql has no listing, so each valid describe sends one query and skips
  // the name lookup. With a listing, the empty rows would make every table unknown.
  auto details = target("");
  auto tools = SchemaTools(bg, "mysql", &details, "{}");
  // Empty input, cut-off JSON, an empty name, a number for the name and no name at all share one
  // answer. Each still uses one of the ten calls.
  for (const char* bad : {"", "{", R"({"table_name":""})", R"({"table_name":7})", R"({"database":"x"})"})
    EXPECT_EQ(run(tools, "describe_table", bad), "Missing required parameter: table_name") << bad;
  // Five valid calls after the five bad ones reach the limit exactly.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(run(tools, "describe_table", R"({"table_name":"t"})"), "Table t: (no columns returned)\n");
  EXPECT_EQ(run(tools, "describe_table", R"({"table_name":"t"})"), "Limit reached: already described 10 tables.");
  // Unreadable arguments now get the limit message, which shows that the count is checked before
  // parsing.
  EXPECT_EQ(run(tools, "describe_table", "{"), "Limit reached: already described 10 tables.");
}

TEST(SchemaTools, WhatTheCatalogueQueriesSend) {
  // Left without rows, so each query that is sent ends in a "nothing found" answer and the
  // statement itself is the point of the case.
  Recorder rec;
  ScopedDbConnectors stub(rec.connectors());
  // The pair differs only in the database name: with it mysql can build a listing, without it the
  // character check takes over.
  auto app = target("app"), none = target("");
  const struct {
    std::string type;
    const types::GetTargetDetailsOutput* details;
    // An empty sent means that the call must be refused before any query.
    std::string toolName, args, answer, sent;
  } cases[] = {
      {"postgres", &app, "list_tables", "", "No tables found.",
       "SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' ORDER BY table_name"},
      {"postgres", &app, "list_tables", R"({"database":"it's"})", "No tables found.",
       "SELECT table_name FROM information_schema.tables WHERE table_schema = 'it''s' ORDER BY table_name"},
      {"postgres", &app, "list_tables", "not json", "No tables found.",
       "SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' ORDER BY table_name"},
      {"mysql", &app, "list_tables", "", "No tables found.", "SHOW TABLES FROM `app`"},
      {"mysql", &app, "list_tables", R"({"database":"we`ird"})", "No tables found.", "SHOW TABLES FROM `we``ird`"},
      {"mysql", &none, "list_tables", "", "Listing tables is not supported for this database type.", ""},
      {"mysql", &none, "describe_table", R"({"table_name":"x`y"})", "Invalid table name: \"x`y\"", ""},
      {"mysql", &none, "describe_table", R"({"table_name":"a.b.c"})", "Table a.b.c: (no columns returned)\n",
       "DESCRIBE `a.b.c`"},
      {"mysql", &none, "describe_table", R"({"table_name":".orders"})", "Table .orders: (no columns returned)\n",
       "DESCRIBE `.orders`"},
      {"mssql", &app, "list_databases", "", "No databases found.", "SELECT name FROM sys.databases ORDER BY name"},
      {"oracle", &app, "list_tables", "", "No tables found.", "SELECT table_name FROM user_tables ORDER BY table_name"},
      {"snowflake", &app, "list_tables", "", "No tables found.", "SHOW TABLES"},
      {"hanadb", &app, "list_tables", "", "No tables found.",
       "SELECT TABLE_NAME FROM TABLES WHERE SCHEMA_NAME = CURRENT_SCHEMA ORDER BY TABLE_NAME"},
  };
  for (const auto& c : cases) {
    // The recorder is shared by all cases. Without the reset, a statement of the case before would
    // show up where none is expected.
    rec.sent.clear();
    // A new set per case keeps the budget and the describe count from running on through the
    // table.
    auto tools = SchemaTools(bg, c.type, c.details, "{}");
    EXPECT_EQ(run(tools, c.toolName, c.args), c.answer) << c.type << " " << c.args;
    EXPECT_EQ(rec.sent.empty() ? "" : rec.sent.back(), c.sent) << c.type << " " << c.args;
  }
}

TEST(SchemaTools, CatalogueErrorsReachTheModelAsOneSentence) {
  Recorder rec;
  // Names an account, so the exact comparisons below would fail if any part of the driver's
  // message came through.
  rec.failure = "password authentication failed for user \"secret-admin\"";
  ScopedDbConnectors stub(rec.connectors());
  auto details = target("app");
  auto tools = SchemaTools(bg, "postgres", &details, "{}");
  EXPECT_EQ(run(tools, "list_tables", ""), "Schema lookup failed.");
  EXPECT_EQ(run(tools, "list_databases", ""), "Schema lookup failed.");
  // Fails at the listing already, so the column query is not sent.
  EXPECT_EQ(run(tools, "describe_table", R"({"table_name":"orders"})"), "Schema lookup failed.");
}

TEST(SchemaTools, PayloadsOfTheOtherKinds) {
  types::GetTargetDetailsOutput mongo;
  // The outer optional has to be filled before the MongoDB part can be assigned.
  mongo.Value.emplace();
  mongo.Value->MongoDBTargetDetails = types::MongoDBTargetDetails{.MongoDBName = "shop"};
  EXPECT_EQ(listTablesPayload("mongodb", &mongo, ""), R"({"database":"shop","operation":"listcollections"})");
  // An explicit database wins over the "shop" of the details.
  EXPECT_EQ(describeTablePayload("mongodb", &mongo, "carts", "other"),
            R"({"collection":"carts","database":"other","operation":"aggregate","pipeline":[{"$limit":5}]})");
  // Neither details nor a parameter names a database, so there is no payload rather than one with
  // an empty name.
  EXPECT_EQ(listTablesPayload("mongodb", nullptr, ""), std::nullopt);
  EXPECT_EQ(describeTablePayload("mongodb", nullptr, "carts", ""), std::nullopt);
  EXPECT_EQ(listDatabasesPayload("mongodb"), R"({"operation":"listdatabases"})");
  EXPECT_EQ(listTablesPayload("redis", nullptr, ""), "SCAN 0 COUNT 100");
  EXPECT_EQ(describeTablePayload("redis", nullptr, "user:1 x", ""), "TYPE user:1 x");
  EXPECT_EQ(listTablesPayload("cassandra", nullptr, ""), "DESCRIBE TABLES");
  EXPECT_EQ(describeTablePayload("cassandra", nullptr, "t", ""), std::nullopt);
  // The quote is doubled within the literal, while the snowflake case below doubles the double
  // quote of an identifier.
  EXPECT_EQ(describeTablePayload("oracle", nullptr, "o'x", ""),
            "SELECT column_name, data_type FROM user_tab_columns WHERE table_name = UPPER('o''x') ORDER BY column_id");
  EXPECT_EQ(describeTablePayload("snowflake", nullptr, "a\"b", ""), "DESCRIBE TABLE \"a\"\"b\"");
  // The database argument leaves no trace in this payload.
  EXPECT_EQ(describeTablePayload("mssql", nullptr, "o'x", "ignored"),
            "SELECT COLUMN_NAME, DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'o''x' ORDER BY "
            "ORDINAL_POSITION");
}

TEST(SchemaTools, NamesFromCatalogueRows) {
  // One case per rule, in order: an exact key beats its upper-case form, an empty value is passed
  // over, the Tables_in_ prefix beats an earlier column, the first text column skips the integer
  // under alpha, and a row without text gives "".
  const struct {
    ResultRow row;
    std::string name;
  } cases[] = {
      {{{"TABLE_NAME", Any::Of(std::string("T1"))}, {"table_name", Any::Of(std::string("t1"))}}, "t1"},
      {{{"table_name", Any::Of(std::string(""))}, {"name", Any::Of(std::string("n"))}}, "n"},
      {{{"Tables_in_appdb", Any::Of(std::string("orders"))}, {"a", Any::Of(std::string("first"))}}, "orders"},
      {{{"zeta", Any::Of(std::string("z"))}, {"beta", Any::Of(std::string("b"))}, {"alpha", Any::Of(int64_t{1})}},
       "b"},
      {{{"n", Any::Of(int64_t{1})}, {"m", Any()}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(nameFromRow(c.row), c.name);
  // The middle row has no text and disappears, while the others keep their order.
  EXPECT_EQ(extractTableNamesFromResults({cases[0].row, cases[4].row, cases[2].row}),
            (std::vector<std::string>{"t1", "orders"}));
}

TEST(SchemaTools, QualifiedTableNames) {
  // Only the first name has a single inner dot; the other four must come back whole with an empty
  // database.
  const struct {
    std::string name, db, table;
  } cases[] = {{"sales.orders", "sales", "orders"}, {"a.b.c", "", "a.b.c"}, {".orders", "", ".orders"},
               {"sales.", "", "sales."},             {"orders", "", "orders"}};
  for (const auto& c : cases) {
    EXPECT_EQ(splitQualifiedTable(c.name), std::make_pair(c.db, c.table)) << c.name;
  }
}

// The catalogue of a HANA target, from the HANA test server.
TEST(HanaSchemaTools, ListAndDescribeTables) {
  namespace hana = sqldb::testing::hana_codes;
  // No Recorder here: the tools connect to this server's port. Its answers are keyed by the
  // statement text, so a change to the hanadb payloads has to be repeated below.
  sqldb::testing::FakeHana server;
  server.statements["SELECT TABLE_NAME FROM TABLES WHERE SCHEMA_NAME = CURRENT_SCHEMA ORDER BY TABLE_NAME"] = {
      .columns = {{"TABLE_NAME", hana::kNVarChar, 0, 256}}, .rows = {{"ORDERS"}, {"USERS"}}};
  // Registered for 'ORDERS' only. The call below asks for "orders" and can succeed only after the
  // listing has supplied the upper-case spelling.
  server.statements["SELECT COLUMN_NAME, DATA_TYPE_NAME FROM TABLE_COLUMNS WHERE SCHEMA_NAME = CURRENT_SCHEMA AND "
                    "TABLE_NAME = 'ORDERS' ORDER BY POSITION"] = {
      .columns = {{"COLUMN_NAME", hana::kNVarChar, 0, 256}, {"DATA_TYPE_NAME", hana::kVarChar, 0, 16}},
      .rows = {{"ID", "INTEGER"}, {"ITEM", "NVARCHAR"}}};
  auto target = testing::DbTarget(server.Port(), "HDB");
  const std::string creds = std::string(R"({"user":"SYSTEM","password":")") + sqldb::testing::kHanaPassword + "\"}";
  auto tools = SchemaTools(bg, "hanadb", &target, creds);
  EXPECT_EQ(namesOf(tools), (std::vector<std::string>{"list_tables", "describe_table"}));
  EXPECT_EQ(run(tools, "list_tables", ""), "Tables: ORDERS, USERS");
  EXPECT_EQ(run(tools, "describe_table", R"({"table_name":"orders"})"),
            "Table ORDERS:\n  COLUMN_NAME: ID,   DATA_TYPE_NAME: INTEGER\n"
            "  COLUMN_NAME: ITEM,   DATA_TYPE_NAME: NVARCHAR\n");
  // Missing from the listing, so the call ends there and no statement for its columns is needed on
  // the server.
  EXPECT_EQ(run(tools, "describe_table", R"({"table_name":"PARTS"})"),
            "Table \"PARTS\" not found. Call list_tables to see available tables.");
}

class RealSchemaTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs ahead of each test body, so a problem with the servers is reported before their targets
    // are used.
    if (!DbServers::Get().error.empty()) MORVELIN_SKIP_UNLESS_CI(DbServers::Get().error);
  }
  // Each call builds a new set, so every test starts with a full budget and a describe count of
  // zero.
  static Tools postgres() {
    auto& s = DbServers::Get();
    return SchemaTools(bg, "postgres", &s.postgres, s.postgresCreds);
  }
  static Tools mariadb() {
    auto& s = DbServers::Get();
    // MariaDB is reached under the type "mysql" and so gets the backtick quoting and the SHOW
    // statements.
    return SchemaTools(bg, "mysql", &s.mariadb, s.mariadbCreds);
  }
};

TEST_F(RealSchemaTools, Postgres) {
  auto tools = postgres();
  EXPECT_EQ(run(tools, "list_tables", ""), "Tables: big, blobs");
  EXPECT_EQ(run(tools, "list_tables", R"({"database":"sales"})"), "Tables: orders");
  // An empty listing rather than "Schema lookup failed.": the doubled quote keeps the statement
  // valid, and no schema has that name.
  EXPECT_EQ(run(tools, "list_tables", R"({"database":"sa'les"})"), "No tables found.");
  const std::string orders =
      "Table orders:\n  column_name: id,   data_type: integer\n  column_name: item,   data_type: text\n"
      "  column_name: amount,   data_type: numeric\n";
  // The same table by two routes: split from the qualified name, then with an explicit schema and
  // the wrong case.
  EXPECT_EQ(run(tools, "describe_table", R"({"table_name":"sales.orders"})"), orders);
  EXPECT_EQ(run(tools, "describe_table", R"({"table_name":"ORDERS","database":"sales"})"), orders);
  // Without a schema the lookup goes to public, which holds only big and blobs.
  EXPECT_EQ(run(tools, "describe_table", R"({"table_name":"orders"})"),
            "Table \"orders\" not found. Call list_tables to see available tables.");
  auto databases = run(tools, "list_databases", "");
  EXPECT_TRUE(databases.starts_with("Databases: ")) << databases;
  // Searched for as a fragment, because the server lists schemas of its own too. The two stand
  // side by side as the query sorts by name.
  EXPECT_NE(databases.find("public, sales"), std::string::npos) << databases;
}

TEST_F(RealSchemaTools, MariaDb) {
  auto tools = mariadb();
  EXPECT_EQ(run(tools, "list_tables", ""), "Tables: big, blobs, odd`name, orders");
  EXPECT_EQ(run(tools, "list_tables", R"({"database":"sales"})"), "Tables: orders");
  // The character check would refuse this name. It passes because the listing contains it, and the
  // backtick is doubled in the DESCRIBE statement. In the answer a null Default prints as <nil>,
  // while an empty Extra prints as nothing.
  EXPECT_EQ(run(tools, "describe_table", R"({"table_name":"odd`name"})"),
            "Table odd`name:\n  Default: <nil>,   Extra: ,   Field: a,   Key: ,   Null: YES,   Type: int(11)\n");
  // The split and the case-insensitive lookup work together: sales becomes the database, and
  // ORDERS is corrected to orders.
  EXPECT_EQ(run(tools, "describe_table", R"({"table_name":"sales.ORDERS"})"),
            "Table orders:\n  Default: <nil>,   Extra: ,   Field: id,   Key: PRI,   Null: NO,   Type: int(11)\n"
            "  Default: <nil>,   Extra: ,   Field: region,   Key: ,   Null: YES,   Type: varchar(20)\n");
  auto databases = run(tools, "list_databases", "");
  EXPECT_NE(databases.find("appdb"), std::string::npos) << databases;
  EXPECT_NE(databases.find("sales"), std::string::npos) << databases;
}

TEST_F(RealSchemaTools, RedisKeysAndTheirTypes) {
  auto& s = DbServers::Get();
  auto tools = SchemaTools(bg, "redis", &s.redis, s.redisCreds);
  const std::string keys = run(tools, "list_tables", "");
  // SCAN promises no order, so each key is looked for on its own.
  EXPECT_NE(keys.find("greeting"), std::string::npos) << keys;
  EXPECT_NE(keys.find("basket"), std::string::npos) << keys;
  // The lookup finds the key in the SCAN page, and TYPE then answers with a single value, shown
  // under the column "result".
  EXPECT_EQ(run(tools, "describe_table", R"({"table_name":"basket"})"), "Table basket:\n  result: list\n");
}

}  // namespace
}  // namespace morvelin::kvt
