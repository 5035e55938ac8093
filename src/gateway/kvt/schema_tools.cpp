/*
 * Builds one catalogue payload per target type, sends it through DispatchTargetQuery and turns the
 * rows into a short text. SchemaTools copies its inputs into one schemaTarget that all tools of
 * the set hold, so they draw on the same budget. An Execute call first builds its payload, where
 * no value means unsupported, then passes it to dispatchSchemaQuery, which takes a query from the
 * budget before anything is sent. Describing a table adds a step in front: the requested name is
 * looked up in a fresh listing, and only the spelling found there goes into the second payload.
 */
#include "gateway/kvt/schema_tools.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/gofmt.h"
#include "core/json.h"
#include "gateway/kvt/db_dispatch.h"
#include "gateway/kvt/prompt.h"

namespace morvelin::kvt {

namespace {

// Counted in bytes and inclusive: a name of 256 bytes passes validTableName, one of 257 does not.
constexpr size_t kMaxTableNameBytes = 256;

// For values placed between single quotes in a SQL text: it's becomes it''s, so the quote stays
// inside the literal. Names used as identifiers go through quoteSQLIdentifier instead.
std::string doubledQuotes(std::string_view s) {
  std::string out;
  for (char c : s) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

std::string mongoPayload(AnyMap m) { return json::Marshal(m).value_or("{}"); }

// Each optional link on the way to the name may be absent, and any gap gives "". Callers read that
// as "no default database", the same as a target whose name is empty.
std::string dbName(const types::GetTargetDetailsOutput* details) {
  if (details == nullptr || !details->Value || !details->Value->DbTargetDetails) return "";
  return details->Value->DbTargetDetails->DbName;
}

std::string mongoName(const types::GetTargetDetailsOutput* details) {
  if (details == nullptr || !details->Value || !details->Value->MongoDBTargetDetails) return "";
  return details->Value->MongoDBTargetDetails->MongoDBName;
}

bool validTableName(std::string_view name) {
  if (name.empty() || name.size() > kMaxTableNameBytes) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == ':' || c == '-';
  });
}

// A null or non-string value gives "", which the callers treat as "no name here" and skip.
std::string textOf(const Any& v) {
  const std::string* s = v.As<std::string>();
  return s != nullptr ? *s : "";
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// The size check has to come first: std::equal is given no end for b and would read past it if b
// were shorter. The casts matter too, since tolower is undefined for a negative char.
bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The names a listing gave. A Redis SCAN answers with two rows, the next
// cursor and the page of keys: the keys are the names, not the cursor.
std::vector<std::string> catalogueNames(std::string_view type, const std::vector<ResultRow>& rows) {
  if (type != "redis") return extractTableNamesFromResults(rows);
  std::vector<std::string> keys;
  for (const auto& row : rows) {
    auto it = row.find("value");
    // A row without a "value" column, or whose value is not a list, gives null here and is passed
    // over.
    const AnyList* page = it == row.end() ? nullptr : it->second.As<AnyList>();
    if (page == nullptr) continue;
    for (const auto& k : *page)
      if (std::string name = textOf(k); !name.empty()) keys.push_back(std::move(name));
  }
  return keys;
}

// What the three tools share: the target, the credentials and the budget.
struct schemaTarget {
  // The parent of every query's own deadline, so cancelling it ends the whole set's work.
  http_ex::CancelContext ctx;
  std::string type;
  types::GetTargetDetailsOutput details;
  std::string dsValue;
  // Held by pointer because the tools see this struct as const, while take() has to change the
  // counters.
  std::shared_ptr<schemaToolBudget> budget;

  // Rows, or the answer to give instead.
  std::pair<std::vector<ResultRow>, std::optional<std::string>> dispatchSchemaQuery(const std::string& payload) const {
    // Taken before the dispatch, so a query that then fails or times out still counts.
    if (!budget->take())
      return {{}, fmt::format("Schema introspection limit reached ({} queries).", kSchemaQueryBudget)};
    // The ten seconds are for one query. A describe that needs a listing as well may therefore
    // take two such spans.
    auto out = DispatchTargetQuery(ctx.WithTimeout(Seconds(10)), type, &details, dsValue, payload);
    // The error text is dropped on purpose of the fixed sentence: a driver message can name
    // accounts or hosts, and this string goes to the model.
    if (out.err) return {{}, "Schema lookup failed."};
    return {std::move(out.rows), std::nullopt};
  }
};

// Empty arguments, unreadable JSON and a missing field all end as "", which the payload builders
// take as the default database. A listing is thus answered rather than refused.
std::string readDatabase(const std::string& arguments) {
  if (arguments.empty()) return "";
  struct Args {
    std::string Database;
    void Reflect(reflect::Fields& f) { f("Database", Database, R"(json:"database")"); }
  } a;
  if (!json::Unmarshal(arguments, a)) return "";
  return a.Database;
}

// Joins two unrelated bases: Tool is what the agent calls, schemaBudgeted is what
// schemaRoundTripsUsed looks for to reach the counters.
class schemaTool : public llm::agent::Tool, public schemaBudgeted {
 public:
  explicit schemaTool(std::shared_ptr<const schemaTarget> t) : t_(std::move(t)) {}
  std::shared_ptr<schemaToolBudget> schemaBudget() const override { return t_->budget; }

 protected:
  std::shared_ptr<const schemaTarget> t_;
};

class listTablesTool final : public schemaTool {
 public:
  using schemaTool::schemaTool;
  std::string Name() const override { return "list_tables"; }
  std::string Description() const override {
    return "List all tables, collections, or sample keys. Optionally pass a database name to list tables from a "
           "specific database instead of the default.";
  }
  std::map<std::string, llm::agent::ParameterSpec> Parameters() const override {
    return {{"database",
             {"string", "Optional database or schema name. If omitted, uses the target's default database.", false}}};
  }
  Result<std::string> Execute(const llm::agent::RunContext&, const std::string& arguments) override {
    // No budget is touched until a payload exists, so a mysql target without any database name
    // gets its refusal for free.
    auto payload = listTablesPayload(t_->type, &t_->details, readDatabase(arguments));
    if (!payload) return std::string("Listing tables is not supported for this database type.");
    auto [rows, answer] = t_->dispatchSchemaQuery(*payload);
    if (answer) return *answer;
    auto names = catalogueNames(t_->type, rows);
    if (names.empty()) return std::string("No tables found.");
    return "Tables: " + joined(names);
  }
};

class listDatabasesTool final : public schemaTool {
 public:
  using schemaTool::schemaTool;
  std::string Name() const override { return "list_databases"; }
  std::string Description() const override { return "List all databases or schemas on the server."; }
  std::map<std::string, llm::agent::ParameterSpec> Parameters() const override { return {}; }
  Result<std::string> Execute(const llm::agent::RunContext&, const std::string&) override {
    auto payload = listDatabasesPayload(t_->type);
    if (!payload) return std::string("Listing databases is not supported for this database type.");
    auto [rows, answer] = t_->dispatchSchemaQuery(*payload);
    if (answer) return *answer;
    // The redis handling of catalogueNames is not needed, as listDatabasesPayload has nothing for
    // redis. A column named neither "name" nor "schema_name", such as mysql's "Database", is found
    // by the last fallback of nameFromRow.
    auto names = extractTableNamesFromResults(rows);
    if (names.empty()) return std::string("No databases found.");
    return "Databases: " + joined(names);
  }
};

class describeTableTool final : public schemaTool {
 public:
  using schemaTool::schemaTool;
  std::string Name() const override { return "describe_table"; }
  std::string Description() const override {
    return fmt::format(
        "Describe the structure of a specific table, collection, or key. Call list_tables first to see what is "
        "available. Limited to {} calls.",
        kDescribeTableCalls);
  }
  std::map<std::string, llm::agent::ParameterSpec> Parameters() const override {
    return {{"table_name",
             {"string", "Name of the table, collection, or key to describe. May be qualified as database.table.",
              true}},
            {"database",
             {"string",
              "Optional database or schema name. If omitted, uses the target's default database. Call list_databases "
              "/ list_tables first to see what is available.",
              false}}};
  }
  // Runs in a fixed order: count the call, parse it, settle the database, resolve the name, then
  // describe. With a listing this costs two queries of the shared budget, without one it costs a
  // single query.
  Result<std::string> Execute(const llm::agent::RunContext&, const std::string& arguments) override {
    {
      // The lock covers the counter alone, so parallel calls do not wait for each other's database
      // work. Counting comes before parsing, so malformed calls use up the allowance too: after
      // ten of them the eleventh is refused.
      std::lock_guard lock(mu_);
      if (callCount_ >= kDescribeTableCalls)
        return fmt::format("Limit reached: already described {} tables.", kDescribeTableCalls);
      ++callCount_;
    }
    struct Args {
      std::string TableName, Database;
      void Reflect(reflect::Fields& f) {
        f("TableName", TableName, R"(json:"table_name")");
        f("Database", Database, R"(json:"database")");
      }
    } a;
    if (!json::Unmarshal(arguments, a) || a.TableName.empty())
      return std::string("Missing required parameter: table_name");
    std::string table = a.TableName, database = a.Database;
    // The name is split only when no database was given: "sales.orders" becomes sales and orders.
    // With an explicit database the dot is kept as part of the table name.
    if (database.empty()) {
      auto [db, t] = splitQualifiedTable(table);
      database = db;
      table = t;
    }
    // The name as the catalogue spells it.
    if (auto listing = listTablesPayload(t_->type, &t_->details, database)) {
      auto [rows, answer] = t_->dispatchSchemaQuery(*listing);
      if (answer) return *answer;
      std::optional<std::string> known;
      for (const auto& name : catalogueNames(t_->type, rows)) {
        // Case is ignored because the model may write ORDERS for a table listed as orders, and an
        // exact comparison in the next payload would then find no columns.
        if (equalFold(name, table)) {
          known = name;
          break;
        }
      }
      if (!known) return fmt::format("Table {} not found. Call list_tables to see available tables.", Q(table));
      // From here on both the payload and the heading of the answer use the server's own spelling,
      // not the model's.
      table = *known;
    } else if (!validTableName(table)) {
      return fmt::format("Invalid table name: {}", Q(table));
    }
    auto payload = describeTablePayload(t_->type, &t_->details, table, database);
    // A type can have a listing and still stop here: cassandra does, after its listing query has
    // been spent.
    if (!payload) return std::string("Describe is not supported for this database type.");
    auto [rows, answer] = t_->dispatchSchemaQuery(*payload);
    if (answer) return *answer;
    return formatSchemaResults(table, rows);
  }

 private:
  // Guards callCount_ only. The shared budget has a mutex of its own.
  std::mutex mu_;
  int callCount_ = 0;
};

}  // namespace

// Test and decrement share one lock; otherwise two threads could both see the last query and both
// take it. The two counters always add up to kSchemaQueryBudget.
bool schemaToolBudget::take() {
  std::lock_guard lock(mu_);
  if (remaining_ <= 0) return false;
  --remaining_;
  ++consumed_;
  return true;
}

int schemaToolBudget::consumed() const {
  std::lock_guard lock(mu_);
  return consumed_;
}

std::vector<std::shared_ptr<llm::agent::Tool>> SchemaTools(const http_ex::CancelContext& ctx,
                                                           std::string_view targetType,
                                                           const types::GetTargetDetailsOutput* details,
                                                           std::string_view credentialsJSON) {
  const TargetKind kind = classifyTarget(targetType);
  // The null check must stay ahead of the copy below, which dereferences details.
  if (kind == TargetKind::Service || isRemoteKind(kind) || details == nullptr || credentialsJSON.empty()) return {};
  // Details and strings are copied, so the tools do not depend on the caller's pointer or views
  // staying alive. A new budget is made per call, so two sets never share one.
  auto target = std::make_shared<schemaTarget>(schemaTarget{ctx, std::string(targetType), *details,
                                                            std::string(credentialsJSON),
                                                            std::make_shared<schemaToolBudget>()});
  std::vector<std::shared_ptr<llm::agent::Tool>> tools = {std::make_shared<listTablesTool>(target),
                                                          std::make_shared<describeTableTool>(target)};
  // Offered only where a payload exists, so the model is not shown a tool that could do nothing
  // but refuse.
  if (listDatabasesPayload(targetType)) tools.push_back(std::make_shared<listDatabasesTool>(target));
  return tools;
}

int schemaRoundTripsUsed(const std::vector<std::shared_ptr<llm::agent::Tool>>& tools) {
  for (const auto& t : tools) {
    // Tool and schemaBudgeted are unrelated types, hence the dynamic_cast; tools without a budget
    // are passed over. The first hit is enough for a set from SchemaTools, since its tools share
    // one counter.
    if (auto* b = dynamic_cast<const schemaBudgeted*>(t.get())) return b->schemaBudget()->consumed();
  }
  return 0;
}

// Doubling the quote character keeps it inside the identifier: for mysql, we`ird becomes
// `we``ird`. Other types use the double quote in the same way.
std::string quoteSQLIdentifier(std::string_view targetType, std::string_view name) {
  const char q = targetType == "mysql" ? '`' : '"';
  std::string out(1, q);
  for (char c : name) {
    out.push_back(c);
    if (c == q) out.push_back(q);
  }
  out.push_back(q);
  return out;
}

// No value has two causes: a type without a listing, or a mysql or mongodb target with no database
// name from either source. describe_table relies on this to choose between the lookup and the
// character check.
std::optional<std::string> listTablesPayload(std::string_view t, const types::GetTargetDetailsOutput* details,
                                             const std::string& database) {
  if (t == "mssql")
    return "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME";
  if (t == "mysql") {
    const std::string db = !database.empty() ? database : dbName(details);
    if (db.empty()) return std::nullopt;
    return "SHOW TABLES FROM " + quoteSQLIdentifier(t, db);
  }
  // One SCAN step from the start. COUNT is a hint to the server, so the reply is a sample of the
  // keys, not the whole key space.
  if (t == "redis") return "SCAN 0 COUNT 100";
  if (t == "hanadb") return "SELECT TABLE_NAME FROM TABLES WHERE SCHEMA_NAME = CURRENT_SCHEMA ORDER BY TABLE_NAME";
  if (t == "oracle") return "SELECT table_name FROM user_tables ORDER BY table_name";
  if (t == "mongodb") {
    const std::string db = !database.empty() ? database : mongoName(details);
    if (db.empty()) return std::nullopt;
    return mongoPayload({{"database", Any::Of(db)}, {"operation", Any::Of(std::string("listcollections"))}});
  }
  if (t == "postgres" || t == "redshift") {
    // Here the database parameter means a schema, with public as the default. It sits in a string
    // literal, hence doubledQuotes.
    return "SELECT table_name FROM information_schema.tables WHERE table_schema = '" +
           doubledQuotes(database.empty() ? "public" : database) + "' ORDER BY table_name";
  }
  if (t == "cassandra") return "DESCRIBE TABLES";
  if (t == "snowflake") return "SHOW TABLES";
  return std::nullopt;
}

// How a name is escaped follows its place in the text: doubledQuotes inside a literal,
// quoteSQLIdentifier where it stands as an identifier.
std::optional<std::string> describeTablePayload(std::string_view t, const types::GetTargetDetailsOutput* details,
                                                const std::string& table, const std::string& database) {
  if (t == "mssql") {
    return "SELECT COLUMN_NAME, DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = '" +
           doubledQuotes(table) + "' ORDER BY ORDINAL_POSITION";
  }
  if (t == "mysql") {
    // Both parts are quoted separately so that the dot between them stays a separator:
    // `sales`.`orders`. Quoted in one piece it would name a single table.
    if (!database.empty()) return "DESCRIBE " + quoteSQLIdentifier(t, database) + "." + quoteSQLIdentifier(t, table);
    return "DESCRIBE " + quoteSQLIdentifier(t, table);
  }
  if (t == "redis") return "TYPE " + table;
  if (t == "hanadb") {
    return "SELECT COLUMN_NAME, DATA_TYPE_NAME FROM TABLE_COLUMNS WHERE SCHEMA_NAME = CURRENT_SCHEMA AND TABLE_NAME = '" +
           doubledQuotes(table) + "' ORDER BY POSITION";
  }
  if (t == "oracle") {
    return "SELECT column_name, data_type FROM user_tab_columns WHERE table_name = UPPER('" + doubledQuotes(table) +
           "') ORDER BY column_id";
  }
  if (t == "mongodb") {
    const std::string db = !database.empty() ? database : mongoName(details);
    if (db.empty()) return std::nullopt;
    // A collection has no declared columns to ask for, so up to five of its documents are fetched
    // to show the structure.
    AnyMap limit{{"$limit", Any::Of(int64_t{5})}};
    return mongoPayload({{"collection", Any::Of(table)},
                         {"database", Any::Of(db)},
                         {"operation", Any::Of(std::string("aggregate"))},
                         {"pipeline", Any::Of(AnyList{Any::Of(std::move(limit))})}});
  }
  if (t == "postgres" || t == "redshift") {
    return "SELECT column_name, data_type FROM information_schema.columns WHERE table_schema = '" +
           doubledQuotes(database.empty() ? "public" : database) + "' AND table_name = '" + doubledQuotes(table) +
           "' ORDER BY ordinal_position";
  }
  if (t == "snowflake") return "DESCRIBE TABLE " + quoteSQLIdentifier(t, table);
  return std::nullopt;
}

// Also decides which sets contain list_databases: a type added here gains the tool in SchemaTools.
std::optional<std::string> listDatabasesPayload(std::string_view t) {
  if (t == "mssql") return "SELECT name FROM sys.databases ORDER BY name";
  if (t == "mysql") return "SHOW DATABASES";
  if (t == "mongodb") return mongoPayload({{"operation", Any::Of(std::string("listdatabases"))}});
  // Schemas rather than databases, because that is what the other payloads of these types accept
  // as their database.
  if (t == "postgres" || t == "redshift")
    return "SELECT schema_name FROM information_schema.schemata ORDER BY schema_name";
  return std::nullopt;
}

// Three passes from the most to the least specific column. An empty or non-text value does not end
// the search: {table_name: "", name: "n"} gives n.
std::string nameFromRow(const ResultRow& row) {
  for (const char* key : {"table_name", "TABLE_NAME", "name", "schema_name", "SCHEMA_NAME"}) {
    auto it = row.find(key);
    if (it != row.end()) {
      if (std::string s = textOf(it->second); !s.empty()) return s;
    }
  }
  for (const auto& [k, v] : row) {
    // MySQL names this column after the database, as in Tables_in_appdb, so only the prefix can be
    // matched.
    if (k.starts_with("Tables_in_")) {
      if (std::string s = textOf(v); !s.empty()) return s;
    }
  }
  // The row is ordered by column name: the first text column.
  for (const auto& [k, v] : row) {
    if (std::string s = textOf(v); !s.empty()) return s;
  }
  return "";
}

std::vector<std::string> extractTableNamesFromResults(const std::vector<ResultRow>& rows) {
  std::vector<std::string> names;
  for (const auto& row : rows) {
    // Rows without any text are dropped, so the result can be shorter than the rows.
    if (std::string n = nameFromRow(row); !n.empty()) names.push_back(std::move(n));
  }
  return names;
}

std::pair<std::string, std::string> splitQualifiedTable(const std::string& name) {
  const size_t dot = name.find('.');
  // A leading, trailing or second dot leaves the split ambiguous, so the name is returned whole
  // with no database: a.b.c, .orders and sales. all stay as they are.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size() || name.find('.', dot + 1) != std::string::npos)
    return {"", name};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string formatSchemaResults(const std::string& table, const std::vector<ResultRow>& rows) {
  if (rows.empty()) return "Table " + table + ": (no columns returned)\n";
  std::string out = "Table " + table + ":\n";
  for (const auto& row : rows) {
    std::string line;
    for (const auto& [k, v] : row) {
      // The first column already writes its indent, so an empty line marks the first column. Each
      // later one keeps its two spaces after the comma, giving "  column_name: id,   data_type:
      // integer". Columns come in the row's name order, not the query's.
      if (!line.empty()) line += ", ";
      line += "  " + k + ": " + gofmt::FormatV(v);
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace morvelin::kvt
