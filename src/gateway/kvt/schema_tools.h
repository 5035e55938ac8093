// The read-only catalogue tools a reviewing model may call while it judges
// a database payload: "list_tables", "describe_table" and "list_databases".
// They run catalogue queries on the same target with the same credentials
// through DispatchTargetQuery, never fail as tools (every problem is a short
// text for the model), and share one budget of catalogue queries per set.
//
//   auto tools = SchemaTools(ctx, "postgres", &details, credentialsJSON);
//   ValidateQuery(ctx, payload, "postgres", rules, {tools, [tools] { return schemaRoundTripsUsed(tools); }}, ...);
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/kvt/service_executor.h"
#include "infra/http_ex/context.h"
#include "infra/types/targets.h"
#include "llm/agent.h"

namespace morvelin::kvt {

inline constexpr int kSchemaQueryBudget = 25;
inline constexpr int kDescribeTableCalls = 10;

// The catalogue queries one tool set may still run, and those it ran.
class schemaToolBudget {
 public:
  // Takes one query from the budget; false when none is left.
  bool take();
  int consumed() const;

 private:
  mutable std::mutex mu_;
  int remaining_ = kSchemaQueryBudget;
  int consumed_ = 0;
};

// A tool that draws on a budget.
class schemaBudgeted {
 public:
  virtual ~schemaBudgeted() = default;
  virtual std::shared_ptr<schemaToolBudget> schemaBudget() const = 0;
};

// The tools for one validation, or none: none for the service and remote
// types, for absent target details and for empty credentials.
std::vector<std::shared_ptr<llm::agent::Tool>> SchemaTools(const http_ex::CancelContext& ctx,
                                                           std::string_view targetType,
                                                           const types::GetTargetDetailsOutput* details,
                                                           std::string_view credentialsJSON);
// The consumed count of the first tool with a budget; 0 without one.
int schemaRoundTripsUsed(const std::vector<std::shared_ptr<llm::agent::Tool>>& tools);

// The catalogue payloads of a type; none where the type has none.
std::optional<std::string> listTablesPayload(std::string_view targetType, const types::GetTargetDetailsOutput* details,
                                             const std::string& database);
std::optional<std::string> describeTablePayload(std::string_view targetType,
                                                const types::GetTargetDetailsOutput* details,
                                                const std::string& table, const std::string& database);
std::optional<std::string> listDatabasesPayload(std::string_view targetType);
std::string quoteSQLIdentifier(std::string_view targetType, std::string_view name);

// The names a catalogue listing gave, in row order.
std::vector<std::string> extractTableNamesFromResults(const std::vector<ResultRow>& rows);
std::string nameFromRow(const ResultRow& row);
// "db.table" as (db, table) when the name has exactly one inner dot.
std::pair<std::string, std::string> splitQualifiedTable(const std::string& name);
std::string formatSchemaResults(const std::string& table, const std::vector<ResultRow>& rows);

}  // namespace morvelin::kvt
