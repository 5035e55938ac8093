// The engine's MySQL and Postgres roads against the real MariaDB and
// PostgreSQL servers of the tests (started on loopback):
//   db_query_bench <mysql|postgres> <peer dir> [runs]
// 1. A query of 10,000 rows of five columns (an integer, a decimal, two
//    texts, a timestamp), run `runs` times on one open connection: read
//    by the engine's road as the engine reads it (the rows taken one by
//    one, each value with its kind, and kept), then by the engine's
//    statement execution (which also makes each row the map of its names
//    and counts its JSON bytes); and by the independent npm client that
//    tests/mysql_peer or tests/pg_peer installs, on one of its own, whose
//    rows are arrays of values. Prints "ours median <ms> cpu <ms>" (the
//    road), "peer median <ms>" and "engine median <ms> cpu <ms>".
//    MySQL also reads the same rows with a TIMESTAMP column in place of
//    the DATETIME one, in the session's zone SYSTEM (the servers' default),
//    whose values the server converts: by the road and by the npm client,
//    "stamped median <ms> cpu <ms>" and "stamped-peer median <ms>".
//    MySQL, first of all in the process: one dispatched query of 60,000
//    rows of a TIMESTAMP and small values, which fails at the engine's
//    10,000 rows, and one of the first 10,000 of them, each in a child
//    forked from the same process: how far each child's resident size rose
//    above its size at the start, "memory-rows peak <bytes> within
//    <bytes>". Then 50 queries of the same TIMESTAMP
//    rows through the whole dispatch (a connection each, as the engine
//    opens them), the server's count of logins (its Connections status)
//    read before and after: "logins <n> queries 50". Then 20 queries of
//    TIMESTAMP values in 20 different years, new to the process, the same
//    way: "logins-years <n> queries 20".
// 2. A query whose result is ten times the engine's byte limit, through
//    the whole dispatch: it must fail with the limit's message. Prints
//    "memory peak <bytes> limit <bytes>": how far the process's peak
//    resident memory rose above its peak before the query.
// 3. One row of five (MySQL) or ten (Postgres) times the byte limit, the
//    same way but from the resident size just before it; prints
//    "memory-row peak <bytes> limit <bytes>". MySQL then the result of
//    step 2 with a TIMESTAMP value in each row, which the server converts,
//    the same way: "memory-stamped peak <bytes> limit <bytes>".
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "gateway/kvt/db_dispatch.h"
#include "gateway/kvt/testing/db_dispatch_servers.h"
#include "gateway/requests/target_lookup.h"
#include "query_bench.h"

namespace {

namespace kvt = morvelin::kvt;
namespace bench = morvelin::bench;
using morvelin::http_ex::CancelContext;

// A word for the shell, in single quotes.
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int64_t PeakRssBytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return int64_t{u.ru_maxrss} * 1024;
}

// A line of /proc/self/status ("VmRSS", "VmHWM") in bytes; -1 unread.
int64_t StatusBytes(const std::string& key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  int64_t kib = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::string(line).rfind(key + ":", 0) == 0) kib = std::strtoll(line + key.size() + 1, nullptr, 10);
  }
  std::fclose(f);
  return kib < 0 ? -1 : kib * 1024;
}

// Starts the resident high-water mark again from the size now; false when
// the kernel does not let it.
bool ResetPeakRss() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// The rise of the resident size over `run` in a child forked from this
// process (each such child starts from the same memory), or -1 where it
// could not be told or `run` failed (it says why on standard error).
int64_t RiseInChild(const std::function<bool()>& run) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    close(fds[0]);
    int64_t rise = -1;
    if (ResetPeakRss()) {
      const int64_t before = StatusBytes("VmRSS");
      if (run()) rise = StatusBytes("VmHWM") - before;
    }
    const bool written = write(fds[1], &rise, sizeof rise) == static_cast<ssize_t>(sizeof rise);
    std::fflush(stderr);
    _exit(written && rise >= 0 ? 0 : 1);
  }
  close(fds[1]);
  int64_t rise = -1;
  if (read(fds[0], &rise, sizeof rise) != static_cast<ssize_t>(sizeof rise)) rise = -1;
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return rise;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::string(argv[1]) != "mysql" && std::string(argv[1]) != "postgres")) {
    std::fprintf(stderr, "usage: db_query_bench <mysql|postgres> <peer dir> [runs]\n");
    return 2;
  }
  const std::string type = argv[1];
  const bool mysql = type == "mysql";
  bench::QueryBenchArgs args;
  if (!bench::ParseQueryBenchArgs(argc - 1, argv + 1, "db_query_bench", &args)) return 2;

  auto& s = kvt::testing::DbServers::Get();
  if (!s.error.empty()) {
    std::fprintf(stderr, "the test servers: %s\n", s.error.c_str());
    return 1;
  }
  const auto& target = mysql ? s.mariadb : s.postgres;
  const std::string& creds = mysql ? s.mariadbCreds : s.postgresCreds;
  const std::string sql = "SELECT id, amount, name, note, created FROM bench_rows ORDER BY id";
  try {
    if (mysql) {
      s.MariaDb(
          "CREATE TABLE bench_rows (id INT PRIMARY KEY, amount DECIMAL(12,2), name VARCHAR(40), note VARCHAR(200), "
          "created DATETIME(6), stamped TIMESTAMP(6) NULL)");
      s.MariaDb(
          "INSERT INTO bench_rows SELECT seq, (seq % 977) + (seq % 100) / 100, CONCAT('customer ', seq), "
          "CONCAT('a note of some forty characters, row ', seq), "
          "TIMESTAMP('2024-01-01 00:00:00.123456') + INTERVAL seq SECOND, "
          "TIMESTAMP('2024-01-01 00:00:00.123456') + INTERVAL seq SECOND FROM seq_1_to_10000");
      // 60,000 rows of small values and a TIMESTAMP, a minute apart.
      s.MariaDb(
          "CREATE TABLE bench_many (id INT PRIMARY KEY, n INT, tag VARCHAR(8), stamped TIMESTAMP NULL) SELECT seq "
          "AS id, seq % 100 AS n, CONCAT('t', seq % 10) AS tag, TIMESTAMP('2024-01-01 00:00:00') + INTERVAL seq "
          "MINUTE AS stamped FROM seq_1_to_60000");
      // 500 values of each year from 2001 to 2020, a minute apart.
      s.MariaDb(
          "CREATE TABLE bench_years (id INT PRIMARY KEY, yr INT, stamped TIMESTAMP(6) NULL) SELECT seq AS id, "
          "2001 + seq DIV 500 AS yr, TIMESTAMP(CONCAT(2001 + seq DIV 500, '-06-01 00:00:00.5')) + INTERVAL "
          "(seq MOD 500) MINUTE AS stamped FROM seq_0_to_9999");
    } else {
      s.Postgres(
          "CREATE TABLE public.bench_rows AS SELECT g AS id, ((g % 977) + (g % 100) / 100.0)::numeric(12,2) AS amount, "
          "'customer ' || g AS name, 'a note of some forty characters, row ' || g AS note, "
          "timestamp '2024-01-01 00:00:00.123456' + g * interval '1 second' AS created "
          "FROM generate_series(1, 10000) AS g");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the bench table: %s\n", e.what());
    return 1;
  }

  // The server's count of logins so far, its own included; -1 unread.
  const auto logins = [&] {
    auto out = kvt::DispatchTargetQuery(CancelContext::Background(), type, &target, creds,
                                        "SHOW GLOBAL STATUS LIKE 'Connections'");
    const std::string* n = out.err || out.rows.size() != 1 ? nullptr : out.rows[0]["Value"].As<std::string>();
    return n == nullptr ? -1 : std::strtoll(n->c_str(), nullptr, 10);
  };
  // The server's count of logins over the dispatched queries `sql` (each
  // giving `rows` rows), less the second count's own login: printed as
  // "<name> <n> queries <queries>"; false where a query or a count fails.
  const auto countLogins = [&](const char* name, const char* what, const std::vector<std::string>& sqls,
                               size_t rows) {
    const int64_t before = logins();
    for (const std::string& query : sqls) {
      auto out = kvt::DispatchTargetQuery(CancelContext::Background(), type, &target, creds, query);
      if (out.err || out.rows.size() != rows) {
        std::fprintf(stderr, "%s: %s\n", what, out.err ? out.err->Message().c_str() : "rows missing");
        return false;
      }
    }
    const int64_t after = logins();
    if (before < 0 || after < 0) {
      std::fprintf(stderr, "%s: the server's count of logins cannot be read\n", what);
      return false;
    }
    std::printf("%s %lld queries %zu\n", name, static_cast<long long>(after - before - 1), sqls.size());
    return true;
  };
  if (mysql) {
    // The dispatched query `query` gives `rows` rows, or fails with `fails`.
    const auto dispatched = [&](const std::string& query, size_t rows, const std::string& fails) {
      return [&, query, rows, fails] {
        auto out = kvt::DispatchTargetQuery(CancelContext::Background(), type, &target, creds, query);
        const std::string got = out.err ? out.err->Message() : "";
        if (got != fails || (fails.empty() && out.rows.size() != rows)) {
          std::fprintf(stderr, "%s: %s (%zu rows)\n", query.c_str(), got.empty() ? "no error" : got.c_str(),
                       out.rows.size());
          return false;
        }
        return true;
      };
    };
    const int64_t many = RiseInChild(dispatched("SELECT id, n, tag, stamped FROM bench_many", 0,
                                                "result set exceeded maximum of 10000 rows"));
    const int64_t within = RiseInChild(dispatched("SELECT id, n, tag, stamped FROM bench_many WHERE id <= 10000",
                                                  10000, ""));
    if (many < 0 || within < 0) {
      std::fprintf(stderr, "the 60,000-row query: its peak could not be told\n");
      return 1;
    }
    std::printf("memory-rows peak %lld within %lld\n", static_cast<long long>(many), static_cast<long long>(within));
    const std::vector<std::string> same(50, "SELECT id, stamped FROM bench_rows ORDER BY id");
    std::vector<std::string> years;
    for (int year = 2001; year <= 2020; ++year)
      years.push_back("SELECT id, stamped FROM bench_years WHERE yr = " + std::to_string(year) + " ORDER BY id");
    if (!countLogins("logins", "the TIMESTAMP queries", same, 10000) ||
        !countLogins("logins-years", "the TIMESTAMP queries of new years", years, 500))
      return 1;
  }

  morvelin::gateway::requests::common_util::Credentials login;
  if (!morvelin::json::Unmarshal(creds, login)) return 1;
  auto d = *target.Value->DbTargetDetails;
  d.DbUserName = login.User;
  d.DbPwd = login.Password;
  auto conn = kvt::DefaultDbConnectors().sql(morvelin::http_ex::CancelContext::Background(), type, d);
  if (!conn) {
    std::fprintf(stderr, "our client: %s\n", conn.error().Message().c_str());
    return 1;
  }
  // The road: the rows taken one by one with their kinds, and kept.
  const auto road = [&](const std::string& query) {
    return [&conn, query] {
      auto reader = conn->rows(CancelContext::Background(), query);
      if (!reader) {
        std::fprintf(stderr, "our client's rows: %s\n", reader.error().Message().c_str());
        return false;
      }
      kvt::SqlRows& rows = **reader;
      std::vector<morvelin::sqldb::ValueRow> got;
      std::string failed;
      if (auto columns = rows.Columns(); !columns) failed = columns.error().Message();
      for (morvelin::sqldb::ValueRow row; failed.empty() && rows.Next();) {
        if (auto scanned = rows.Scan(&row); !scanned) {
          failed = scanned.error().Message();
        } else {
          got.push_back(std::move(row));
        }
      }
      if (auto err = rows.Err(); failed.empty() && err) failed = err->Message();
      if (failed.empty() && got.size() != 10000) failed = "read " + std::to_string(got.size()) + " rows";
      if (!failed.empty()) std::fprintf(stderr, "our client's rows: %s\n", failed.c_str());
      return failed.empty();
    };
  };
  const std::string stampedSql = "SELECT id, amount, name, note, stamped FROM bench_rows ORDER BY id";
  bench::Timings ours, engine, stamped;
  const bool ran = bench::TimeRuns(args.runs, road(sql), &ours) && bench::TimeRuns(
      args.runs,
      [&] {
        auto rows = kvt::executeSQLQuery(CancelContext::Background(), *conn, sql);
        if (!rows || rows->size() != 10000) {
          std::fprintf(stderr, "our client: %s\n",
                       rows ? ("read " + std::to_string(rows->size()) + " rows").c_str() : rows.error().Message().c_str());
          return false;
        }
        return true;
      },
      &engine) && (!mysql || bench::TimeRuns(args.runs, road(stampedSql), &stamped));
  conn->release();
  if (!ran) return 1;
  std::vector<double> peer;
  const std::string peerArgs =
      d.DbPort + " " + Quoted(login.User) + " " + Quoted(login.Password) + " " + Quoted(d.DbName) + " " + Quoted(sql);
  if (!bench::PeerRuns(args, peerArgs, mysql ? "tests/mysql_peer/setup.sh" : "tests/pg_peer/setup.sh", &peer)) return 1;
  bench::ReportMedians(ours, peer);
  std::printf("engine median %.3f cpu %.3f\n", bench::Median(engine.wall), bench::Median(engine.cpu));
  if (mysql) {
    std::vector<double> stampedPeer;
    const std::string stampedArgs = d.DbPort + " " + Quoted(login.User) + " " + Quoted(login.Password) + " " +
                                    Quoted(d.DbName) + " " + Quoted(stampedSql);
    if (!bench::PeerRuns(args, stampedArgs, "tests/mysql_peer/setup.sh", &stampedPeer)) return 1;
    std::printf("stamped median %.3f cpu %.3f\nstamped-peer median %.3f\n", bench::Median(stamped.wall),
                bench::Median(stamped.cpu), bench::Median(stampedPeer));
  }

  // 100 rows of 1 MiB: ten times the byte limit.
  const std::string huge = mysql ? "SELECT seq, REPEAT('x', 1048576) AS pad FROM seq_1_to_100"
                                 : "SELECT g, repeat('x', 1048576) AS pad FROM generate_series(1, 100) AS g";
  const int64_t before = PeakRssBytes();
  auto out = kvt::DispatchTargetQuery(CancelContext::Background(), type, &target, creds, huge);
  const int64_t peak = PeakRssBytes() - before;
  const std::string want = "result set exceeded maximum size of 10485760 bytes";
  if (!out.err || out.err->Message() != want) {
    std::fprintf(stderr, "the large query: %s\n", out.err ? out.err->Message().c_str() : "no error");
    return 1;
  }
  std::printf("memory peak %lld limit %lld\n", static_cast<long long>(peak), 10485760LL);
  // One row: MySQL's of five times the limit, which its test server is set
  // to send whole (it allows 1 GiB), Postgres's of ten times; measured from
  // the resident size just before it, since the peaks before would hide a
  // rise below them.
  if (!ResetPeakRss()) {
    std::fprintf(stderr, "the large row: cannot reset the peak resident size\n");
    return 1;
  }
  const int64_t rowBefore = StatusBytes("VmRSS");
  auto row = kvt::DispatchTargetQuery(CancelContext::Background(), type, &target, creds,
                                      mysql ? "SELECT REPEAT('x', 52428800) AS big"
                                            : "SELECT repeat('x', 104857600) AS big");
  const int64_t rowPeak = StatusBytes("VmHWM") - rowBefore;
  if (!row.err || row.err->Message() != want) {
    std::fprintf(stderr, "the large row: %s\n", row.err ? row.err->Message().c_str() : "no error");
    return 1;
  }
  std::printf("memory-row peak %lld limit %lld\n", static_cast<long long>(rowPeak), 10485760LL);
  if (mysql) {
    // The 100 rows of 1 MiB with a TIMESTAMP value each, which the server
    // converts, from the resident size just before them.
    if (!ResetPeakRss()) {
      std::fprintf(stderr, "the large TIMESTAMP query: cannot reset the peak resident size\n");
      return 1;
    }
    const int64_t stampedBefore = StatusBytes("VmRSS");
    auto stampedOut = kvt::DispatchTargetQuery(CancelContext::Background(), type, &target, creds,
                                               "SELECT id, REPEAT('x', 1048576) AS pad, stamped FROM bench_rows "
                                               "WHERE id <= 100 ORDER BY id");
    const int64_t stampedPeak = StatusBytes("VmHWM") - stampedBefore;
    if (!stampedOut.err || stampedOut.err->Message() != want) {
      std::fprintf(stderr, "the large TIMESTAMP query: %s\n",
                   stampedOut.err ? stampedOut.err->Message().c_str() : "no error");
      return 1;
    }
    std::printf("memory-stamped peak %lld limit %lld\n", static_cast<long long>(stampedPeak), 10485760LL);
  }
  return 0;
}
