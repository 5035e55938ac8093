// A query of 10,000 rows of five columns (INTEGER, DECIMAL, two NVARCHAR,
// TIMESTAMP) from the tests' HANA server on loopback: our client against
// the independent client (the npm peer that tests/hana_peer/setup.sh
// installs), each on one open connection, the same query run `runs` times.
//   hana_query_bench <peer dir> [runs]
// Prints "ours median <ms>" and "peer median <ms>".
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "remote/sqldb/hana.h"
#include "remote/sqldb/hana_testing.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  namespace sqldb = morvelin::sqldb;
  namespace hana = morvelin::sqldb::hana;
  if (argc < 2) {
    std::fprintf(stderr, "usage: hana_query_bench <peer dir> [runs]\n");
    return 2;
  }
  const std::string peerDir = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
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

  std::vector<double> ours;
  {
    auto connector = sqldb::HanaConnector::New(sqldb::HanaConnectionString(
        sqldb::testing::kHanaUser, sqldb::testing::kHanaPassword, "127.0.0.1", server.Port()));
    if (!connector) {
      std::fprintf(stderr, "our client: %s\n", connector.error().Message().c_str());
      return 1;
    }
    auto conn = connector->Connect();
    if (!conn) {
      std::fprintf(stderr, "our client: %s\n", conn.error().Message().c_str());
      return 1;
    }
    for (int i = 0; i < runs; ++i) {
      sqldb::Rows rows;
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
  const std::string cmd = "cd '" + peerDir + "' && node bench.mjs " + server.Port() + " " +
                          sqldb::testing::kHanaUser + " '" + sqldb::testing::kHanaPassword + "' '" + sql + "' " +
                          std::to_string(runs);
  FILE* p = popen(cmd.c_str(), "r");
  char line[128];
  while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) peer.push_back(std::atof(line));
  if (p == nullptr || pclose(p) != 0 || peer.size() != static_cast<size_t>(runs)) {
    std::fprintf(stderr, "the peer did not run (is %s installed by tests/hana_peer/setup.sh?)\n", peerDir.c_str());
    return 1;
  }
  std::printf("ours median %.3f\npeer median %.3f\n", median(ours), median(peer));
  return 0;
}
