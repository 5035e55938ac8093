// A query of 10,000 rows of five columns (two NUMBER, two VARCHAR2, one
// DATE) from the tests' Oracle listener on loopback: our client against the
// independent client (the npm peer that tests/oracle_peer/setup.sh installs),
// each on one open connection, the same query run `runs` times.
//   oracle_query_bench <peer dir> [runs]
// Prints "ours median <ms> cpu <ms>" and "peer median <ms>", then
// "ours-rows median <ms> cpu <ms>": our client's rows read one by one with
// their kinds, as the engine reads them (cpu: our calling thread's).
#include <string>

#include "fake/tns/tns_server.h"
#include "query_bench.h"
#include "remote/sqldb/oracle/oracle.h"

int main(int argc, char** argv) {
  namespace bench = morvelin::bench;
  bench::QueryBenchArgs args;
  if (!bench::ParseQueryBenchArgs(argc, argv, "oracle_query_bench", &args)) return 2;
  const std::string sql = "SELECT ID, AMOUNT, NAME, NOTE, CREATED FROM BENCH_ROWS";
  fake::TnsServer server("BENCH", "bench password", "BENCHPDB", morvelin::sqldb::tns::kVerifierPbkdf2);
  fake::TnsServer::Statement st;
  st.columns = {{.name = "ID", .type = 2, .csfrm = 0, .size = 22},
                {.name = "AMOUNT", .type = 2, .csfrm = 0, .size = 22},
                {.name = "NAME", .type = 1, .size = 40},
                {.name = "NOTE", .type = 1, .size = 200},
                {.name = "CREATED", .type = 12, .csfrm = 0, .size = 7}};
  for (int i = 1; i <= 10000; ++i) {
    st.rows.push_back({fake::ora::Number(std::to_string(i)),
                       fake::ora::Number(std::to_string(i % 977) + "." + std::to_string(i % 100)),
                       "customer " + std::to_string(i), "a note of some forty characters, row " + std::to_string(i),
                       fake::ora::Date(2024, 1 + i % 12, 1 + i % 28, i % 24, i % 60, i % 60)});
  }
  server.statements[sql] = st;

  morvelin::sqldb::OracleOptions o{.host = "127.0.0.1", .port = server.Port(), .service = "BENCHPDB",
                                   .user = "BENCH", .password = "bench password"};
  return bench::RunQueryBench(args, morvelin::sqldb::ConnectOracle(o), sql, 10000,
                              server.Port() + " BENCHPDB BENCH 'bench password' '" + sql + "'",
                              "tests/oracle_peer/setup.sh");
}
