// A query of 10,000 rows of five columns (INTEGER, DECIMAL, two NVARCHAR,
// TIMESTAMP) from the tests' HANA server on loopback: our client against
// the independent client (the npm peer that tests/hana_peer/setup.sh
// installs), each on one open connection, the same query run `runs` times.
//   hana_query_bench <peer dir> [runs]
// Prints "ours median <ms> cpu <ms>" and "peer median <ms>", then
// "ours-rows median <ms> cpu <ms>": our client's rows read one by one with
// their kinds, as the engine reads them (cpu: our calling thread's).
#include <cstdio>
#include <string>

#include "fake/hana/hana_server.h"
#include "query_bench.h"
#include "remote/sqldb/hana/hana.h"

int main(int argc, char** argv) {
  namespace sqldb = morvelin::sqldb;
  namespace hana = morvelin::sqldb::testing::hana_codes;
  namespace bench = morvelin::bench;
  bench::QueryBenchArgs args;
  if (!bench::ParseQueryBenchArgs(argc, argv, "hana_query_bench", &args)) return 2;
  const std::string sql = "SELECT ID, AMOUNT, NAME, NOTE, CREATED FROM BENCH_ROWS";
  sqldb::testing::FakeHana server;
  sqldb::testing::HanaTestStatement st;
  st.columns = {{"ID", hana::kInt, 0, 10},
                {"AMOUNT", hana::kDecimal, 2, 12},
                {"NAME", hana::kNVarChar, 0, 40},
                {"NOTE", hana::kNVarChar, 0, 200},
                {"CREATED", hana::kLongDate, 7, 27}};
  auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
  for (int i = 1; i <= 10000; ++i) {
    st.rows.push_back({std::to_string(i), std::to_string(i % 977) + "." + two(i % 100), "customer " + std::to_string(i),
                       "a note of some forty characters, row " + std::to_string(i),
                       "2024-" + two(1 + i % 12) + "-" + two(1 + i % 28) + " " + two(i % 24) + ":" + two(i % 60) +
                           ":" + two(i % 60) + ".1234567"});
  }
  server.statements[sql] = st;

  auto connector = sqldb::HanaConnector::New(sqldb::HanaConnectionString(
      sqldb::testing::kHanaUser, sqldb::testing::kHanaPassword, "127.0.0.1", server.Port()));
  if (!connector) {
    std::fprintf(stderr, "our client: %s\n", connector.error().Message().c_str());
    return 1;
  }
  return bench::RunQueryBench(args, connector->Connect(), sql, 10000,
                              server.Port() + " " + sqldb::testing::kHanaUser + " '" +
                                  sqldb::testing::kHanaPassword + "' '" + sql + "'",
                              "tests/hana_peer/setup.sh");
}
