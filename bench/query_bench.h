// What the query benches share: their command line, the timed runs of our
// client's query on one open connection, the runs of the independent client
// (its bench.mjs prints the milliseconds of each run, one a line) and the
// report whose medians bench/run.sh reads ("ours median <ms> ...",
// "peer median <ms>").
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "remote/sqldb/driver.h"

namespace morvelin::bench {

struct QueryBenchArgs {
  std::string peerDir;  // where the peer's setup.sh installed it
  int runs = 9;
};

// <peer dir> [runs]; false, with the usage printed, without a folder.
inline bool ParseQueryBenchArgs(int argc, char** argv, const char* name, QueryBenchArgs* out) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <peer dir> [runs]\n", name);
    return false;
  }
  out->peerDir = argv[1];
  out->runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  return true;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Our client's runs: the milliseconds each took, and the CPU time of the
// calling thread in them (the client's own work: the tests' servers answer
// on threads of their own), which a loaded machine moves less.
struct Timings {
  std::vector<double> wall, cpu;
};

inline double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// `runs` calls of `run`, timed; false as soon as one fails (it has said why).
inline bool TimeRuns(int runs, const std::function<bool()>& run, Timings* out) {
  for (int i = 0; i < runs; ++i) {
    const double cpu0 = ThreadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    if (!run()) return false;
    out->wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    out->cpu.push_back(ThreadCpuMs() - cpu0);
  }
  return true;
}

// `runs` timed runs of `sql` on `conn`, each of which must read `rows` rows.
inline bool TimeQuery(sqldb::Conn& conn, const std::string& sql, size_t rows, int runs, Timings* out) {
  return TimeRuns(
      runs,
      [&] {
        sqldb::Rows got;
        std::string err;
        if (!conn.Query(sql, &got, &err) || got.values.size() != rows) {
          std::fprintf(stderr, "our client: %s\n",
                       err.empty() ? ("read " + std::to_string(got.values.size()) + " rows").c_str() : err.c_str());
          return false;
        }
        return true;
      },
      out);
}

// The same, read as the engine reads a query: the rows taken one by one
// through QueryRows and Scan, each value with its kind, and kept.
inline bool TimeRowReads(sqldb::Conn& conn, const std::string& sql, size_t rows, int runs, Timings* out) {
  return TimeRuns(
      runs,
      [&] {
        const auto ctx = sqldb::StatementContext::Background();
        std::string err;
        std::vector<std::string> columns;
        std::vector<sqldb::ValueRow> got;
        auto reader = conn.QueryRows(ctx, sql, &err);
        if (reader != nullptr && reader->Columns(&columns, &err)) {
          for (sqldb::ValueRow row; reader->Next(&err) && reader->Scan(&row, &err);) got.push_back(std::move(row));
        }
        if (!err.empty() || reader == nullptr || got.size() != rows) {
          std::fprintf(stderr, "our client's rows: %s\n",
                       err.empty() ? ("read " + std::to_string(got.size()) + " rows").c_str() : err.c_str());
          return false;
        }
        return true;
      },
      out);
}

// `runs` runs of the peer: `cd <peer dir> && node bench.mjs <args> <runs>`;
// false, saying so, unless it ended well with a figure for each run.
inline bool PeerRuns(const QueryBenchArgs& a, const std::string& args, const char* setup, std::vector<double>* ms) {
  const std::string command = "cd '" + a.peerDir + "' && node bench.mjs " + args + " " + std::to_string(a.runs);
  FILE* p = popen(command.c_str(), "r");
  char line[128];
  while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) ms->push_back(std::atof(line));
  if (p == nullptr || pclose(p) != 0 || ms->size() != static_cast<size_t>(a.runs)) {
    std::fprintf(stderr, "the peer did not run (is %s installed by %s?)\n", a.peerDir.c_str(), setup);
    return false;
  }
  return true;
}

// "ours median <ms> cpu <ms>", "peer median <ms>" and, when measured,
// "ours-rows median <ms> cpu <ms>".
inline void ReportMedians(const Timings& ours, const std::vector<double>& peer, const Timings& oursRows = {}) {
  std::printf("ours median %.3f cpu %.3f\npeer median %.3f\n", Median(ours.wall), Median(ours.cpu), Median(peer));
  if (!oursRows.wall.empty())
    std::printf("ours-rows median %.3f cpu %.3f\n", Median(oursRows.wall), Median(oursRows.cpu));
}

// The bench once its server is up: our client's runs of both reads on the
// connection opened (closed before the peer's runs), the peer's runs of
// bench.mjs with `peerArgs`, the report; the exit status.
inline int RunQueryBench(const QueryBenchArgs& a, Result<std::unique_ptr<sqldb::Conn>> conn, const std::string& sql,
                         size_t rows, const std::string& peerArgs, const char* setup) {
  if (!conn) {
    std::fprintf(stderr, "our client: %s\n", conn.error().Message().c_str());
    return 1;
  }
  Timings ours, oursRows;
  if (!TimeQuery(**conn, sql, rows, a.runs, &ours) || !TimeRowReads(**conn, sql, rows, a.runs, &oursRows)) return 1;
  conn->reset();
  std::vector<double> peer;
  if (!PeerRuns(a, peerArgs, setup, &peer)) return 1;
  ReportMedians(ours, peer, oursRows);
  return 0;
}

}  // namespace morvelin::bench
