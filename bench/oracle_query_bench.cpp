// A query of 10,000 rows of five columns (two NUMBER, two VARCHAR2, one
// DATE) from the tests' Oracle listener on loopback: our client against the
// independent client (the npm peer that tests/oracle_peer/setup.sh installs),
// each on one open connection, the same query run `runs` times.
//   oracle_query_bench <peer dir> [runs]
// Prints "ours median <ms>" and "peer median <ms>".
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fake/tns/tns_server.h"
#include "remote/sqldb/oracle.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: oracle_query_bench <peer dir> [runs]\n");
    return 2;
  }
  const std::string peerDir = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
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

  std::vector<double> ours;
  {
    morvelin::sqldb::OracleOptions o{.host = "127.0.0.1", .port = server.Port(), .service = "BENCHPDB",
                                     .user = "BENCH", .password = "bench password"};
    auto conn = morvelin::sqldb::ConnectOracle(o);
    if (!conn) {
      std::fprintf(stderr, "our client: %s\n", conn.error().Message().c_str());
      return 1;
    }
    for (int i = 0; i < runs; ++i) {
      morvelin::sqldb::Rows rows;
      std::string err;
      const auto t0 = std::chrono::steady_clock::now();
      if (!(*conn)->Query(sql, &rows, &err) || rows.values.size() != 10000) {
        std::fprintf(stderr, "our client: %s\n", err.c_str());
        return 1;
      }
      ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  }

  std::vector<double> peer;
  const std::string cmd = "cd '" + peerDir + "' && node bench.mjs " + server.Port() +
                          " BENCHPDB BENCH 'bench password' '" + sql + "' " + std::to_string(runs);
  FILE* p = popen(cmd.c_str(), "r");
  char line[128];
  while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) peer.push_back(std::atof(line));
  if (p == nullptr || pclose(p) != 0 || peer.size() != static_cast<size_t>(runs)) {
    std::fprintf(stderr, "the peer did not run (is %s installed by tests/oracle_peer/setup.sh?)\n", peerDir.c_str());
    return 1;
  }
  std::printf("ours median %.3f\npeer median %.3f\n", median(ours), median(peer));
  return 0;
}
